/*
 * Asks the user to confirm a project's deletion and carries it out. setProject has to come first:
 * it stores a non-owning pointer and offers the samples toggle only when there are samples. An OK
 * click runs confirm, which puts the project through checkDeletable and hands it to the filter
 * manager only when that returns an empty text. OK and Cancel both end by hiding the panel, so one
 * panel can serve several questions.
 */
#include "gui/main/KRMDeletePanel.h"

#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMDialogPanelLook.h"
#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPresetFilterManager.h"

namespace VELTRUM
{
KRMDeletePanel::KRMDeletePanel (KRMPresetFilterManager* filter, juce::Component* owner) : mFilter (filter), mOwner (owner)
{
    auto* look = KRMDialogLookAndFeel::getInstance();
    setLookAndFeel (look);
    mQuestion = std::make_unique<juce::Label> (juce::String(), juce::String());
    mQuestion->setFont (juce::Font (12.0f));
    mWarning = std::make_unique<juce::Label> (
        "Be Careful", "Be careful! You are about to delete samples that may be used by other projects.\n");
    mWarning->setFont (juce::Font (10.0f));
    mSamples = std::make_unique<juce::ToggleButton> ("Delete audio samples");
    mSamples->setClickingTogglesState (true);
    mOk = std::make_unique<juce::TextButton> ("OK");
    mOk->setLookAndFeel (look);
    mCancel = std::make_unique<juce::TextButton> ("Cancel");
    addAndMakeVisible (*mQuestion);
    addChildComponent (*mWarning);
    // Added after the warning, so it lies in front of it. The order matters because resized()
    // gives the two overlapping bounds: the toggle's rows 39 to 58 fall inside the warning's 38 to
    // 114, and the toggle has to stay clickable there.
    addChildComponent (*mSamples);
    addAndMakeVisible (*mOk);
    addAndMakeVisible (*mCancel);
    for (auto* b : { (juce::Button*) mSamples.get(), (juce::Button*) mOk.get(), (juce::Button*) mCancel.get() })
        b->addListener (this);
}

KRMDeletePanel::~KRMDeletePanel()
{
    for (auto* b : { (juce::Button*) mSamples.get(), (juce::Button*) mOk.get(), (juce::Button*) mCancel.get() })
        b->removeListener (this);
    mOk->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

void KRMDeletePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    mQuestion->setBounds (5, 10, w - 10, 25);
    mWarning->setBounds (5, 38, w - 10, 76);
    mSamples->setBounds (10, 39, w - 10, 19);
    mOk->setBounds (w - 130, h - 35, 60, 20);
    mCancel->setBounds (w - 70, h - 35, 60, 20);
}

void KRMDeletePanel::paint (juce::Graphics& g) { paintDialogPanel (g, getWidth(), getHeight()); }

void KRMDeletePanel::setProject (KRMPreset* project, const juce::String& name, bool hasSamples)
{
    mQuestion->setText ("Delete\n \"" + name + "\" project?", juce::dontSendNotification);
    mSamples->setVisible (hasSamples);
    mWarning->setVisible (hasSamples && mSamples->getToggleState());
    mProject = project;
}

juce::String KRMDeletePanel::checkDeletable (const KRMPreset& project, bool withSamples)
{
    if (! project.isUserPreset())
        return "\"" + project.getName() + "\" is a factory project: it cannot be deleted.";
    const auto* library = KRMPresetManager::getInstance();
    const auto root = library != nullptr ? library->getLibraryRoot() : juce::File();
    // Without a library, root and therefore user stay empty files; the test below then fails and
    // every user project is refused.
    const auto user = root.getFullPathName().isNotEmpty() ? root.getChildFile (krmattr::kUser) : juce::File();
    const auto file = project.getFile();
    // For user/Kit/a the folder is user/Kit, which may go along with the samples. For user/a the
    // folder is the user library itself, so the project passes only with withSamples false.
    const auto folder = file.getParentDirectory();
    // Links are followed: a project's place must lead into the user library,
    // and a folder that goes with its samples must be one below it.
    const bool inside = user != juce::File() && file.isAChildOf (user) && files::isInside (user, file)
                        && (! withSamples || (folder != user && files::isInside (user, folder) && folder.isAChildOf (user)));
    if (! inside)
        return "\"" + project.getName() + "\" is not kept in the user library (" + file.getFullPathName()
               + "): it is not deleted.";
    return {};
}

bool KRMDeletePanel::confirm()
{
    // Set before the check, so it records that OK was pressed even when the project is then
    // refused; only the return value tells whether a deletion was requested.
    mConfirmed = true;
    bool deleted = false;
    if (mProject != nullptr && mFilter != nullptr)
    {
        // The folder goes with the file when the samples go, or when the
        // project keeps none in it.
        const bool withSamples = mSamples->getToggleState() || ! mProject->hasStoredSamples();
        const auto problem = checkDeletable (*mProject, withSamples);
        if (problem.isNotEmpty())
        {
            platform::dialogs::showMessage ("Delete", problem, juce::MessageBoxIconType::WarningIcon);
        }
        else
        {
            // The flag is kept on the project, so it has to be set before deletePreset is called.
            if (mSamples->getToggleState())
                mProject->setDeleteSamples (true);
            mFilter->deletePreset (mProject, true);
            // Dropped so that the pointer is not used after the delete; another confirm without a
            // new setProject finds null and returns false.
            mProject = nullptr;
            deleted = true;
            selectOwnersFirstRow();
        }
    }
    setVisible (false);
    return deleted;
}

// STAND-IN(frame): KRMLibraryAllView::selectFirstRow, nobody this wave: the
// library page that owns the dialog puts its list back on the first row.
void KRMDeletePanel::selectOwnersFirstRow()
{
    if (mOwner != nullptr)
        mOwner->repaint();
}

void KRMDeletePanel::buttonClicked (juce::Button* b)
{
    if (b == mSamples.get())
        mWarning->setVisible (mSamples->getToggleState());
    else if (b == mOk.get())
        confirm();
    else if (b == mCancel.get())
        setVisible (false);
}
} // namespace VELTRUM
