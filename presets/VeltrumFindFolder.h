// The one place that knows where the instrument's files live: the library
// root, the settings folder with its preference files, the read-only
// Resources folder and a temporary folder of this process. Process-wide: the
// first processor instance creates it, the last one deletes it.
#pragma once

#include "tables/KRMProductNames.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <mutex>

namespace VELTRUM
{
class VeltrumFindFolder
{
public:
    static void createInstance();
    // Creates the finder first when no one has yet.
    static VeltrumFindFolder* getInstance();
    static void deleteInstance();
    static bool hasInstance();

    // The name of the library path setting, as a registry value path
    // (HKEY_CURRENT_USER, key SOFTWARE, Veltrum, Kelvo Ostrovan, value LIB_PATH);
    // on this platform the setting is the small file that
    // platform::libPathSettingsFile() names.
    static juce::String getRegistryKeyPath();
    static juce::String getProductName() { return kProductName; }
    static juce::String getMakerName() { return "Veltrum"; }
    static juce::String getLibraryName() { return kLibraryFolderName; }

    virtual ~VeltrumFindFolder();

    // The library root: the stored setting, else the settings folder / library
    // name. While it is not a folder the user is asked to locate it; a cancel
    // keeps (and caches) the invalid path.
    virtual juce::File getLibraryFolder();
    // Stores the path and forgets the cached root. False (with the reason in
    // error) when the setting cannot be written.
    virtual bool setLibraryFolder (const juce::String& path, juce::String& error);
    bool setLibraryFolder (const juce::String& path);

    virtual juce::File getStandalonePrefsFile() const { return mStandalonePrefs; }
    virtual juce::File getLastPresetPrefsFile() const { return mLastPresetPrefs; }
    virtual juce::File getPluginPrefsFile() const { return mPluginPrefs; }
    virtual juce::File getMidiPrefsFile() const { return mMidiPrefs; }
    virtual juce::File getPresetEditPrefsFile() const { return mPresetEditPrefs; }
    virtual juce::File getSettingsFolder() const { return mSettingsFolder; }
    virtual juce::File getResourcesFolder() const { return mResourcesFolder; }
    // Emptied when the finder is made, removed when it goes; private to this
    // process (below platform::processTempFolder()).
    virtual juce::File getTempFolder() const { return mTempFolder; }

    // The look of the locate alert; null means the framework's default.
    void setDialogLookAndFeel (juce::LookAndFeel* lookAndFeel);
    juce::LookAndFeel* getDialogLookAndFeel() const;

    // The two questions of the locate loop. Tests answer them headlessly; the
    // default shows the modal alert ("Locate" true, "Cancel" false) and the
    // native folder chooser (true with the chosen folder) on the message thread.
    struct LocateDialogs
    {
        std::function<bool (const juce::String& title, const juce::String& message, juce::LookAndFeel*)> askToLocate;
        std::function<bool (const juce::String& title, const juce::File& startFolder, juce::File& chosen)> chooseFolder;
    };
    static void setLocateDialogs (LocateDialogs dialogs);
    static void resetLocateDialogs();

private:
    VeltrumFindFolder();

    mutable std::mutex mLock; // guards the cached root and the look-and-feel
    juce::File mLibraryFolder;
    bool mLibraryResolved = false;
    juce::File mStandalonePrefs, mLastPresetPrefs, mPluginPrefs, mPresetEditPrefs, mMidiPrefs;
    juce::File mSettingsFolder, mTempFolder, mResourcesFolder;
    juce::LookAndFeel* mDialogLookAndFeel = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VeltrumFindFolder)
};

} // namespace VELTRUM
