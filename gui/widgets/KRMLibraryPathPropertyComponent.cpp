/*
 * Shows the library folder on a button and runs the change of folder. A click leads through the
 * folder chooser and the confirmation to moveLibrary, which checks, copies, switches the stored
 * folder and rescans, in that order. The label is read from the folder finder each time, so
 * refresh needs no state of its own; it runs on construction, on a library change and after a
 * move.
 */
#include "gui/widgets/KRMLibraryPathPropertyComponent.h"

#include "gui/widgets/KRMPropertyRows.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"

namespace VELTRUM
{
KRMLibraryPathPropertyComponent::KRMLibraryPathPropertyComponent (bool tall)
    : juce::PropertyComponent ("Library Path", propertyrows::rowHeight (tall))
{
    if (auto* library = KRMPresetManager::getInstance())
        library->addListener (this);
    mButton.addListener (this);
    addAndMakeVisible (mButton);
    refresh();
}

KRMLibraryPathPropertyComponent::~KRMLibraryPathPropertyComponent()
{
    mButton.removeListener (this);
    if (auto* library = KRMPresetManager::getInstance())
        library->removeListener (this);
}

void KRMLibraryPathPropertyComponent::refresh()
{
    const auto folder = VeltrumFindFolder::getInstance()->getLibraryFolder();
    const auto label = folder.getVolumeLabel();
    mButton.setButtonText ((label.isNotEmpty() ? label + ":" : juce::String()) + folder.getFullPathName());
}

void KRMLibraryPathPropertyComponent::resized()
{
    mButton.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

void KRMLibraryPathPropertyComponent::buttonClicked (juce::Button*) { chooseNewFolder(); }

void KRMLibraryPathPropertyComponent::presetManagerChanged (int event, int, int, VeltrumPreset*)
{
    if (event == kLibraryChanged)
        refresh();
}

void KRMLibraryPathPropertyComponent::chooseNewFolder()
{
    using namespace platform::dialogs;
    const auto chosen = chooseFile ("Please choose the new folder for library",
                                    juce::File::getSpecialLocation (juce::File::userDesktopDirectory), "*", false, true);
    // An empty file means that no folder was chosen.
    if (chosen == juce::File())
        return;
    auto* look = getDefaultLookAndFeel();
    if (! askYesNo ("Move Library?", "Do you want to set this directory as your new library folder?", "Ok", "Cancel",
                    look))
        return;
    juce::String why;
    if (! moveLibrary (VeltrumFindFolder::getInstance()->getLibraryFolder(), chosen, why))
        showMessage ("Error", why, juce::MessageBoxIconType::WarningIcon, "Ok", look);
    // Runs after a failure too, and then shows the folder that is still in force.
    refresh();
}

bool KRMLibraryPathPropertyComponent::moveLibrary (const juce::File& from, const juce::File& to, juce::String& why)
{
    // Choosing the current folder counts as success, without a copy or a rescan.
    if (to == from)
        return true;
    // Copying into a nested folder would put the copies among the files being copied, so both
    // directions of nesting are refused.
    if (to.isAChildOf (from) || from.isAChildOf (to))
    {
        why = "The new library folder cannot be inside the library, nor hold it:\n" + to.getFullPathName();
        return false;
    }
    // The folder is created only if it does not exist yet; a plain file of that name is refused.
    if (to.existsAsFile() || (! to.isDirectory() && ! to.createDirectory()))
    {
        why = "Cannot use \"" + to.getFullPathName() + "\" as a folder";
        return false;
    }
    // Every file of the library, checked before the first one is copied.
    juce::Array<juce::File> files;
    // A missing source folder leaves the list empty, so the new folder is simply taken over. Only
    // files are listed, so empty subfolders are not recreated.
    if (from.isDirectory())
        files = from.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
    for (const auto& f : files)
        if (to.getChildFile (f.getRelativePathFrom (from)).exists())
        {
            why = "The new library folder already holds \"" + f.getRelativePathFrom (from) + "\"";
            return false;
        }
    for (const auto& f : files)
    {
        const auto target = to.getChildFile (f.getRelativePathFrom (from));
        // The relative path may lead through subfolders the target lacks, and these must exist
        // before the copy. The originals are left in place.
        if (! target.getParentDirectory().createDirectory() || ! f.copyFileTo (target))
        {
            why = "Cannot copy \"" + f.getFullPathName() + "\" into the new library folder";
            return false;
        }
    }
    // The switch comes after the last copy, so a failure above leaves the old folder stored. The
    // finder fills in the reason if it refuses.
    if (! VeltrumFindFolder::getInstance()->setLibraryFolder (to.getFullPathName(), why))
        return false;
    // Must follow the switch, so that the rescan finds the new folder.
    if (auto* library = KRMPresetManager::getInstance())
        library->rescanLibrary();
    return true;
}
} // namespace VELTRUM
