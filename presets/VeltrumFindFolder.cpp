/*
 * Creates the process-wide folder finder on demand and answers where files live. The settings
 * paths are fixed at construction, while the library root is resolved on the first request, with
 * the user's help if needed, and cached until setLibraryFolder drops it. Separate locks guard the
 * instance pointer, the dialog hooks and the cached state; none is held while a dialog is open.
 */
#include "presets/VeltrumFindFolder.h"

#include "platform/KRMDialogs.h"
#include "platform/Platform.h"

namespace VELTRUM
{
namespace
{
std::mutex gInstanceLock;
VeltrumFindFolder* gInstance = nullptr;

std::mutex gDialogsLock;
VeltrumFindFolder::LocateDialogs gDialogs;

bool defaultAskToLocate (const juce::String& title, const juce::String& message, juce::LookAndFeel* lookAndFeel)
{
    // Without a display (a headless host or render farm) the question is
    // answered "Cancel".
    return platform::dialogs::askChoice (title, message, { "Locate", "Cancel" }, lookAndFeel) == 0;
}

bool defaultChooseFolder (const juce::String& title, const juce::File& start, juce::File& chosen)
{
    // An empty File means that nothing was chosen; chosen is then left untouched.
    const auto folder = platform::dialogs::chooseFile (title, start, {}, false, true);
    if (folder == juce::File())
        return false;
    chosen = folder;
    return true;
}

// Returns a copy with the gaps filled by the defaults, so a caller may replace just one of the two
// questions, and resetting with an empty struct restores both.
VeltrumFindFolder::LocateDialogs currentDialogs()
{
    std::lock_guard<std::mutex> lock (gDialogsLock);
    auto d = gDialogs;
    if (! d.askToLocate)
        d.askToLocate = defaultAskToLocate;
    if (! d.chooseFolder)
        d.chooseFolder = defaultChooseFolder;
    return d;
}
} // namespace

//==============================================================================
void VeltrumFindFolder::createInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceLock);
    if (gInstance == nullptr)
        gInstance = new VeltrumFindFolder();
}

// The lock covers only the pointer; the returned object stays valid until deleteInstance, which
// callers must not outrun.
VeltrumFindFolder* VeltrumFindFolder::getInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceLock);
    if (gInstance == nullptr)
        gInstance = new VeltrumFindFolder();
    return gInstance;
}

void VeltrumFindFolder::deleteInstance()
{
    VeltrumFindFolder* old = nullptr;
    {
        // The pointer is detached under the lock and deleted outside it, so removing the temporary
        // folder does not block other callers. Without an instance, deleting null does nothing.
        std::lock_guard<std::mutex> lock (gInstanceLock);
        old = gInstance;
        gInstance = nullptr;
    }
    delete old;
}

bool VeltrumFindFolder::hasInstance()
{
    std::lock_guard<std::mutex> lock (gInstanceLock);
    return gInstance != nullptr;
}

juce::String VeltrumFindFolder::getRegistryKeyPath()
{
    return "HKEY_CURRENT_USER\\SOFTWARE\\" + getMakerName() + "\\" + getProductName() + "\\LIB_PATH";
}

void VeltrumFindFolder::setLocateDialogs (LocateDialogs dialogs)
{
    std::lock_guard<std::mutex> lock (gDialogsLock);
    gDialogs = std::move (dialogs);
}

void VeltrumFindFolder::resetLocateDialogs() { setLocateDialogs ({}); }

//==============================================================================
VeltrumFindFolder::VeltrumFindFolder()
{
    mSettingsFolder = platform::makerSettingsFolder(); // not created here

    // A folder of this process only: nobody else can plant files or links in it.
    if (const auto processTemp = platform::processTempFolder(); processTemp.getFullPathName().isNotEmpty())
    {
        mTempFolder = processTemp.getChildFile (getProductName());
        // Clears what an earlier finder in this process may have left. Without a process folder
        // mTempFolder stays empty, which the destructor checks before removing anything.
        platform::removeTreeNoFollow (mTempFolder);
        mTempFolder.createDirectory();
    }

    mStandalonePrefs = mSettingsFolder.getChildFile ("standalone.prefs");
    mLastPresetPrefs = mSettingsFolder.getChildFile ("last_preset.prefs");
    mPluginPrefs = mSettingsFolder.getChildFile ("plugin.prefs");
    mPresetEditPrefs = mSettingsFolder.getChildFile ("preset_edit.prefs");
    mMidiPrefs = mSettingsFolder.getChildFile ("midi.prefs");
    mResourcesFolder = mSettingsFolder.getChildFile ("Resources");
}

VeltrumFindFolder::~VeltrumFindFolder()
{
    if (mTempFolder.getFullPathName().isNotEmpty())
        platform::removeTreeNoFollow (mTempFolder);
}

juce::File VeltrumFindFolder::getLibraryFolder()
{
    {
        // The lock ends with this block because the code below calls setLibraryFolder and
        // getDialogLookAndFeel, which take the same non-recursive mutex, and may wait in a modal
        // dialog.
        std::lock_guard<std::mutex> lock (mLock);
        if (mLibraryResolved)
            return mLibraryFolder;
    }

    juce::File path;
    const auto stored = platform::readLibPath();
    // An empty or relative setting is ignored in favour of the default folder.
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
        path = juce::File (stored);
    else
        path = mSettingsFolder.getChildFile (getLibraryName());

    if (! path.isDirectory())
    {
        const auto dialogs = currentDialogs();
        // Closing the chooser without a folder leaves path as it was, so the question comes again;
        // only declining the question or a path that is a folder ends the loop.
        while (! path.isDirectory())
        {
            const auto message = kLibraryNotFoundText + path.getFullPathName();
            if (! dialogs.askToLocate ("Error", message, getDialogLookAndFeel()))
                break;

            juce::File chosen;
            if (dialogs.chooseFolder (kLibraryChooserTitle,
                                      juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), chosen)
                && chosen.getFullPathName().isNotEmpty())
            {
                path = chosen;
                juce::String error;
                // path already holds the choice, so this call uses it even if storing fails. It
                // also clears mLibraryResolved, which is why the cache is filled after the loop.
                setLibraryFolder (path.getFullPathName(), error);
            }
        }
    }

    std::lock_guard<std::mutex> lock (mLock);
    mLibraryFolder = path;
    mLibraryResolved = true;
    return mLibraryFolder;
}

bool VeltrumFindFolder::setLibraryFolder (const juce::String& path, juce::String& error)
{
    const bool written = platform::writeLibPath (path, error);
    std::lock_guard<std::mutex> lock (mLock);
    // Cleared even when writing failed, so the next getLibraryFolder reads the setting again.
    mLibraryResolved = false;
    return written;
}

bool VeltrumFindFolder::setLibraryFolder (const juce::String& path)
{
    juce::String error;
    return setLibraryFolder (path, error);
}

void VeltrumFindFolder::setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel)
{
    std::lock_guard<std::mutex> lock (mLock);
    mDialogLookAndFeel = lookAndFeel;
}

juce::LookAndFeel* VeltrumFindFolder::getDialogLookAndFeel() const
{
    std::lock_guard<std::mutex> lock (mLock);
    return mDialogLookAndFeel;
}

} // namespace VELTRUM
