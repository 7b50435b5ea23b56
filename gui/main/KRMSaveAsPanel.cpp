/*
 * Shows a small form that copies the current preset under a new name and saves the copy. The
 * constructor fills the form from the preset filter manager: a proposed name, the style choices
 * and the style on the button. An OK click goes through buttonClicked to confirm, which passes the
 * typed text through checkName, duplicates the preset under the stored name, writes the style into
 * the copy and only then saves it. The panel merely hides itself when it is finished or cancelled;
 * deleting it is left to its owner.
 */
#include "gui/main/KRMSaveAsPanel.h"

#include "gui/widgets/HackedTextEditor1.h"
#include "gui/widgets/KRMDialogPanelLook.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPresetFilterManager.h"

namespace VELTRUM
{
namespace
{
std::unique_ptr<juce::Label> makeLabel (const juce::String& name, const juce::String& text)
{
    auto label = std::make_unique<juce::Label> (name, text);
    if (auto* look = KRMLookAndFeel::getInstance())
        label->setFont (look->getFont().withHeight (12.0f));
    label->setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
    return label;
}
} // namespace

KRMSaveAsPanel::KRMSaveAsPanel (VJGuiInterface* gui, KRMPresetFilterManager* filter, KRMProjectOperations* operations)
    : mFilter (filter), mGui (gui), mOperations (operations)
{
    auto* current = mFilter != nullptr ? mFilter->getCurrentPreset() : nullptr;
    const auto currentName = current != nullptr ? current->getName() : juce::String();

    mHeader = makeLabel ("Project Title", "Project: " + currentName);
    mHeader->setJustificationType (juce::Justification::centred);
    mNameCaption = makeLabel ("Project Name", "Name :");
    mStyleCaption = makeLabel ("Project style", "Style :");
    mNameEditor.reset (createTextEditor ({}, 0));
    mNameEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::white.withAlpha (0.75f));
    mNameEditor->setColour (juce::TextEditor::textColourId, juce::Colour (0xFF000000));
    // The text is set without a change message. Without a filter manager there is no current
    // preset either, so the field starts empty.
    mNameEditor->setText (mFilter != nullptr ? mFilter->makeUniquePresetName (currentName) : currentName, false);

    if (mFilter != nullptr)
        mFilter->getAttributeValueChoices (kStyleAttribute, mStyles);
    const auto style = current != nullptr ? current->getAttribute (kStyleAttribute) : juce::String();
    // The button's text is the only record of the chosen style. A style of the preset that is not
    // among the choices is not taken over; the button then reads kNoStyle.
    mStyle = std::make_unique<KRMComboButton> (style.isNotEmpty() && mStyles.contains (style) ? style : juce::String (kNoStyle));
    mStyle->setLookAndFeel (KRMLookAndFeel::getInstance());
    mOk = std::make_unique<KRMDialogButton> ("OK");
    mCancel = std::make_unique<KRMDialogButton> ("Cancel");

    for (juce::Component* c : { (juce::Component*) mHeader.get(), (juce::Component*) mNameCaption.get(),
                                (juce::Component*) mNameEditor.get(), (juce::Component*) mStyleCaption.get(),
                                (juce::Component*) mStyle.get(), (juce::Component*) mOk.get(), (juce::Component*) mCancel.get() })
        addAndMakeVisible (c);
    for (auto* b : { (juce::Button*) mStyle.get(), (juce::Button*) mOk.get(), (juce::Button*) mCancel.get() })
        b->addListener (this);
}

KRMSaveAsPanel::~KRMSaveAsPanel()
{
    // The members are deleted only after this body has run, so the buttons are still valid here
    // and can let go of this listener and of the shared look.
    for (auto* b : { (juce::Button*) mStyle.get(), (juce::Button*) mOk.get(), (juce::Button*) mCancel.get() })
        b->removeListener (this);
    mStyle->setLookAndFeel (nullptr);
}

void KRMSaveAsPanel::setProjectName (const juce::String& name, bool showCancel)
{
    mNameEditor->setText (name, true);
    mCancel->setVisible (showCancel);
}

void KRMSaveAsPanel::resized()
{
    mHeader->setBounds (0, 5, getWidth(), 20);
    mNameCaption->setBounds (5, 30, 60, 20);
    mNameEditor->setBounds (50, 30, 100, 20);
    mStyleCaption->setBounds (5, 55, 60, 20);
    mStyle->setBounds (50, 55, 100, 20);
    mOk->setBounds (50, 80, 50, 30);
    mCancel->setBounds (100, 80, 50, 30);
}

void KRMSaveAsPanel::paint (juce::Graphics& g) { paintDialogPanel (g, getWidth(), getHeight()); }

juce::PopupMenu KRMSaveAsPanel::buildStyleMenu() const
{
    juce::PopupMenu menu;
    // Ids start at 1 because a popup menu reports 0 when it is dismissed. takeStyleChoice takes
    // the 1 off again: id 3 is mStyles[2].
    for (int i = 0; i < mStyles.size(); ++i)
        menu.addItem (i + 1, mStyles[i]);
    return menu;
}

void KRMSaveAsPanel::takeStyleChoice (int id)
{
    if (id >= 1 && id <= mStyles.size())
        mStyle->setButtonText (mStyles[id - 1]);
}

juce::String KRMSaveAsPanel::checkName (const juce::String& typed, juce::String& stored) const
{
    // Judged as it will be stored: "My?Kit" would otherwise pass beside a
    // "MyKit" and then be saved over it.
    stored = juce::File::createLegalFileName (typed.trim()).trim();
    if (stored.isEmpty())
        return "Please type a name for the project.";
    if (! files::isSafeName (stored) || stored == "." || stored == "..")
        return "\"" + typed.trim() + "\" cannot be the name of a project.";
    auto* current = mFilter != nullptr ? mFilter->getCurrentPreset() : nullptr;
    // The limit counts UTF-8 bytes and includes the extension, so "é" takes two and ".dat" takes
    // four of them. The message therefore gives the limit less the extension.
    const auto extension = current != nullptr ? current->getExtension() : juce::String (".dat");
    if ((int) (stored + extension).getNumBytesAsUTF8() > KRMPreset::kMaxFileNameBytes)
        return "The name is too long: a project's name holds at most "
               + juce::String (KRMPreset::kMaxFileNameBytes - (int) extension.getNumBytesAsUTF8()) + " bytes.";
    // A folder in the user library blocks the name even if the filter manager knows no such
    // preset. The lookup is skipped while the library has no root path.
    const auto* library = KRMPresetManager::getInstance();
    const bool folderTaken = library != nullptr && library->getLibraryRoot().getFullPathName().isNotEmpty()
                             && files::resolveUnder (library->getLibraryRoot().getChildFile (krmattr::kUser), stored).exists();
    // Both the typed and the stored spelling are looked up. A null filter manager is refused here
    // too, which is what lets confirm use mFilter without a test of its own.
    if (mFilter == nullptr || mFilter->isUserPresetName (typed.trim()) || mFilter->isUserPresetName (stored) || folderTaken)
        return "A user project named \"" + stored + "\" exists already. Please choose another name.";
    return {};
}

bool KRMSaveAsPanel::confirm()
{
    juce::String name;
    const auto problem = checkName (mNameEditor->getText(), name);
    if (problem.isNotEmpty())
    {
        platform::dialogs::showMessage ("Save as", problem, juce::MessageBoxIconType::WarningIcon);
        return false;
    }
    auto* current = mFilter->getCurrentPreset();
    auto* copy = dynamic_cast<KRMPreset*> (mFilter->duplicatePreset (current, false, name));
    if (copy == nullptr || mOperations == nullptr)
    {
        platform::dialogs::showMessage ("Save as", "The project could not be copied under the name \"" + name + "\".");
        return false;
    }
    const auto style = mStyle->getButtonText();
    copy->setAttribute (kStyleAttribute, style, true);
    copy->setAttribute (kBackgroundAttribute, style, true);
    // Both attributes are set before this call, so that the copy already carries the chosen style
    // when it is saved.
    mOperations->saveProject (*copy);
    setVisible (false);
    return true;
}

void KRMSaveAsPanel::buttonClicked (juce::Button* b)
{
    if (b == mStyle.get())
    {
        const auto menu = buildStyleMenu();
        takeStyleChoice (platform::dialogs::showMenu (menu));
    }
    else if (b == mOk.get())
    {
        // The result can be dropped: after a refusal the panel is simply still visible, with the
        // typed text in place for another try.
        confirm();
    }
    else if (b == mCancel.get())
    {
        setVisible (false);
    }
}
} // namespace VELTRUM
