// The operations that change the project held in the instrument or save it
// to the library: saving (with the question whether its samples are copied),
// a new project, a factory project saved as a user copy, single drums copied,
// moved, swapped and taken from other presets, patterns, banks and kits taken
// from other presets, and the header rewrite after a save.
//
// They act on the kind-0 filter manager's current preset (the project) and on
// the data image of the instrument. The preset loader threads ask for the
// drum, kit and project operations and have them made on the message thread;
// pattern and bank copies run on the loader itself while their starter waits.
// Their events (4 patterns changed, 9 kit loaded, 13 drums changed) go to the
// event sink, which delivers them on the message thread.
//
// A drum operation reads the other drum from a snapshot: a temporary preset
// file written from the instrument's data. Each snapshot lives in a folder of
// its own below the temporary folder, and only that folder is removed after
// the operation, so nothing else kept there (the New Project file, a restored
// state's preset) is touched.
#pragma once

#include "presets/KRMPreset.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;
class KRMPresetFilterManager;
class KRMPresetManager;
class ParameterReaderInterface;

class KRMProjectOperations
{
public:
    // Preferences and per-drum values read through the parameter reader.
    static constexpr int kCopySamplesPreference = 2379; // 0 never, 1 always, 2 ask
    static constexpr int kFirstGeneratorParameter = 2480;
    // The filter events this class posts.
    static constexpr int kEventPatternsChanged = 4, kEventKitLoaded = 9, kEventDrumsChanged = 13;
    static constexpr int kBanks = 4;

    struct Services
    {
        KRMPresetFilterManager& filter;
        KRMPresetManager& library;
        KRMPresetChunkInterface& chunk;
        KRMPatternRecallInfoReader* patterns = nullptr; // the project's pattern store
        ParameterReaderInterface& parameters;
        // (event, a, b, preset), to be delivered on the message thread.
        std::function<void (int, int, int, VeltrumPreset*)> postEvent;
        // Starts the preset saver: (preset, copy samples, make it current).
        std::function<bool (KRMPreset&, bool, bool)> startSaver;
        // The "Save a copy?" question, only while an editor is open: returns 1
        // (Yes) or 0 (No) and tells whether "Don't ask me again" was ticked.
        std::function<int (bool& dontAskAgain)> askCopySamples;
        // Changes a preference through the editor (kind 2, id, value, notify).
        std::function<void (int id, float value)> changePreference;
        // Progress of a package job (fraction, text), from the job's thread:
        // GUI message 40 while an editor is open.
        std::function<void (float, const juce::String&)> postProgress;
    };

    explicit KRMProjectOperations (Services services);

    // The modal "Save a copy?" window (message thread, an editor open):
    // "Yes" 1, "No" 0, and the "Don't ask me again" toggle. The editor hands
    // it in as askCopySamples with its dialog look-and-feel (null: the
    // framework's) and the toggle's text colour.
    static int runSaveCopyAlert (bool& dontAskAgain, juce::LookAndFeel* lookAndFeel, juce::Colour toggleText);

    //==========================================================================
    // Saving (message thread)
    void saveProject (KRMPreset& preset);
    void saveCurrentProject();
    void saveProjectWithSamples (KRMPreset& preset);
    void saveNewProjectAs (const juce::String& name);
    bool requestPresetSave (KRMPreset& preset, bool copySamples);
    void setProductPresetFlag (KRMPreset& preset, bool flag);
    // Preset saver thread
    bool updatePresetFile (KRMPreset& preset);
    juce::String packSample (KRMPreset& preset, const juce::File& sample, int drum, int slot);

    //==========================================================================
    // Project packages: the current project with its samples and author
    // image into a ".kpk" file, and a package into the user library as a new
    // project. The caller waits while a package thread does the work; false,
    // with the reason, when nothing was written or imported.
    bool exportProjectPackage (const juce::File& target, juce::String& why);
    bool importProjectPackage (const juce::File& package, juce::String& why);
    // The same, with the file choosers first (message thread).
    void exportProjectFile();
    void importProjectFile();

    //==========================================================================
    // Drums 0-15 (asked for by the loader threads)
    // True when the drum arrived at the target (both, for a swap); false,
    // with the project unchanged and no event, when its source did not read.
    bool copyInstrument (int sourceDrum, int targetDrum, bool notify);
    bool loadInstrumentFromPreset (const KRMPreset& source, int sourceDrum, int targetDrum, bool notify);
    bool swapInstruments (int drumA, int drumB);
    void moveInstrument (int sourceDrum, int targetDrum);

    // Patterns and kits (asked for by the loader threads)
    // False, with the patterns unchanged and no event, when the source's
    // file cannot be read.
    bool loadPatternFromPreset (const KRMPreset& preset, int a, int b, int c, int d);
    bool loadBankFromPreset (const KRMPreset& preset, int a, int b);
    // False, with no event, when the source's file is missing or cannot be read.
    bool loadPatternsFromPreset (const KRMPreset& preset);
    // False, with the project unchanged and no event, when the source's file
    // cannot be read.
    bool loadKitFromPreset (const KRMPreset& preset, bool resetPatterns);
    // Makes a preset current, which replaces the instrument's data, and asks
    // for the kit reload (event 9).
    bool setCurrentPreset (KRMPreset& preset);

    // The project, or null when the current preset is not a product preset.
    KRMPreset* getCurrentPreset();
    KRMPresetFilterManager& getFilterManager() noexcept { return mServices.filter; }
    KRMPresetManager& getLibrary() noexcept { return mServices.library; }
    KRMPresetChunkInterface& getChunk() noexcept { return mServices.chunk; }

private:
    // A folder of its own below the temporary folder, for one operation.
    juce::File makeScratchFolder();
    // The current project written to a preset file in folder; null when the
    // copy or its file cannot be made.
    std::unique_ptr<VeltrumPreset> snapshot (KRMPreset& current, const juce::File& folder);
    void post (int event, int a, int b, VeltrumPreset* preset);
    std::function<void (float, const juce::String&)> packageProgress();

    Services mServices;
};

} // namespace VELTRUM
