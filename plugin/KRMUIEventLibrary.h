// The library side of the UI event manager: the loader starters, the sample
// paths and attributes of the current kit, the project operations and the
// loaders' owner (progress to the editor, undo registration on the message
// thread), adapted to the manager's UIEventLibrary interface.
//
// The loaders and the project operations work from loader threads; whatever
// they hand back to the UI event manager (filter events, the busy flag) is
// posted to the message thread, where the manager lives.
#pragma once

#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetLoader.h"
#include "plugin/KRMProjectOperations.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;
class KRMPresetFilterManager;
class KRMPresetManager;
class KRMInstrumentUndoOwner;
class VJGuiInterface;

class KRMUIEventLibrary final : public UIEventLibrary,
                                public KRMDrumAttributeAccess,
                                private KRMLoaderOwner,
                                private KRMLoaderUndoActions
{
public:
    struct Context
    {
        KRMPresetFilterManager* filter = nullptr; // the kind-0 manager
        KRMPresetManager* library = nullptr;
        // The instrument's data image as the library reaches it; whatever
        // reads a kit or a drum into it has the instrument pushed to the kernel.
        KRMPresetChunkInterface* chunk = nullptr;
        KRMPatternRecallInfoReader* patterns = nullptr;
        KRMInstrumentUndoOwner* undoOwner = nullptr;
        // Any thread: the action reaches the processor's undo history on the
        // message thread (the history takes it).
        std::function<void (juce::UndoableAction*, const juce::String&)> postUndo;
        std::function<void()> clearUndoHistory;
        // A mark that a job which may change the instrument is under way,
        // taken before the job starts (none without it).
        std::function<std::shared_ptr<void>()> jobUnderWay;
        // True once no load of the instrument is still being built or having
        // its samples read: a job is done only then (always, without it).
        std::function<bool()> loadSettled;
        // A load of the UI event manager has ended (the jog dial's browser
        // hears it); message thread.
        std::function<void()> loadFinished;
        // A value kept in the store by an edit that is no controller's (the
        // editor's, a load's): the jog dial's browser hears it; message thread.
        std::function<void (int id, float value)> keptValue;
        // The open editor's views take the current project again; message thread.
        std::function<void()> refreshEditor;
    };

    KRMUIEventLibrary();
    ~KRMUIEventLibrary() override;

    // Without a context no loader starts and the kit names no sample files.
    void connect (Context context, KRMUIEventManager& manager);
    // The open editor's hub, or null when it closes (message thread). The
    // loaders' progress reaches it as GUI message 40.
    void setGuiInterface (VJGuiInterface* gui) noexcept { mGui = gui; }
    // Ends the running loader's thread (a saver's too: its job finishes,
    // nothing more is registered); the owner calls it before what the jobs
    // use (the undo owner, the chunk manager) goes.
    void stopJobs();
    KRMProjectOperations* getOperations() noexcept { return mOperations.get(); }

    //==========================================================================
    std::unique_ptr<UIEventLoader> startInstrumentLoader (int preset, int sourceDrum, int targetDrum, int kind) override;
    std::unique_ptr<UIEventLoader> startPresetLoader (int mode, int preset, bool flag) override;
    std::unique_ptr<UIEventLoader> startPresetLoaderFor (KRMPresetFilterManager* filterManager, int mode, int preset,
                                                         bool flag) override;
    std::unique_ptr<UIEventLoader> startUndoLoader() override;
    void loadDrumFromPreset (int targetDrum, int sourceDrum) override;
    juce::String getSampleFilePath (int drum, int layer) override;
    juce::File findLayerSampleFile (const juce::File& folder, int value1, int value2, int layer) override;
    juce::String getDrumAttribute (int drum, const juce::String& name) override;
    void setDrumAttribute (int drum, const juce::String& name, const juce::String& value, bool notify) override;
    void refreshEditor (int drum) override;
    void presetLoadFinished() override;
    // From the message thread at once; from a loader's thread posted there.
    void wheelParameterChanged (int id, float value) override;
    void clearUndoHistory() override;
    std::unique_ptr<UIEventLoader> startInstrumentLoaderFor (KRMPresetFilterManager* filterManager, int preset,
                                                             int targetDrum) override;
    void storeDrumInUserPreset() override;

    // KRMDrumAttributeAccess: the value store's per-drum attribute values
    // (the generators 2480-2495 among them) read the current project.
    bool getDrumAttribute (int drum, const juce::String& name, juce::String& value) override;
    void setDrumAttribute (int drum, const juce::String& name, const juce::String& value) override
    {
        setDrumAttribute (drum, name, value, true);
    }
    bool lock (bool tryOnly) override;
    void unlock() override;
    bool hasCurrentPreset() override;

    // The pattern and bank starters (filterManager: the one whose list the
    // preset index is in; null for the main one).
    std::unique_ptr<UIEventLoader> startPatternLoader (KRMPresetFilterManager* filterManager, int preset, int bank0,
                                                       int bank1, int pattern0, int pattern1) override;
    std::unique_ptr<UIEventLoader> startBankLoader (KRMPresetFilterManager* filterManager, int preset, int bank0,
                                                    int bank1) override;
    std::unique_ptr<UIEventLoader> startPresetSaver (KRMPreset* preset, bool copySamples, bool makeCurrent) override;

private:
    // KRMLoaderOwner
    void postProgress (float fraction, const juce::String& status) override;
    void sendLoadFinished (int kind) override;
    void clearLoadBusy (int ticket) override;
    void registerUndoAction (std::unique_ptr<KRMUndoableAction> action) override;
    // KRMLoaderUndoActions
    std::unique_ptr<KRMUndoableAction> makeLoadKitAction() override;
    std::unique_ptr<KRMUndoableAction> makePatternStoreAction (const juce::String& name) override;
    std::unique_ptr<KRMUndoableAction> makeLoadInstrumentAction (int drumA, int drumB) override;

    // keepAlive: kept with the loader (see KRMPresetLoader::Context).
    template <typename Loader, typename... Args>
    std::unique_ptr<UIEventLoader> startLoader (KRMPresetFilterManager* browse, std::shared_ptr<void> keepAlive,
                                                Args&&... args);
    bool startSaver (KRMPreset& preset, bool copySamples, bool makeCurrent);
    // Runs f on the message thread with the manager, unless this adapter is
    // gone by then.
    void onMessageThread (std::function<void (KRMUIEventManager&)> f);
    KRMPreset* current();

    Context mContext;
    KRMUIEventManager* mManager = nullptr;
    VJGuiInterface* mGui = nullptr;
    std::unique_ptr<KRMProjectOperations> mOperations;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KRMUIEventLibrary)
    juce::WeakReference<KRMUIEventLibrary> mSelf;
};

} // namespace VELTRUM
