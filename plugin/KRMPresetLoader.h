// The "Veraz Loader" threads: each runs one library job (make a preset
// current, load a kit, a project's patterns, one pattern or bank, a drum job,
// a save, or nothing for an undo or redo), then waits until every sample load
// the job caused has been reported, loaded or failed, showing progress as GUI
// message 40 meanwhile, and at the end hands the job's undo action over.
//
// Counting: the owner reports the sample loads it issues (addSamplesToLoad),
// each finished drum and each sample report counts one step down, and the
// owner marks the requests issued once it has sent them all. The counters and
// the status text are shared by the loader thread, the message thread and the
// sample loader's thread, so they live under one lock.
//
// The changes a job makes to the project, the data image and the history's
// snapshots are made on the message thread, where everything else that reads
// or edits them runs; the loader thread asks for them and waits. Pattern and
// bank copies are the exception: their starter blocks the message thread
// until they end, so they change the pattern store from the loader itself.
//
// Stopping (a new load starts, the instance goes): a change is made whole or
// not at all; a stopped loader sends -1, registers no undo action and deletes
// the one its job made. The destructor waits for the thread, so no loader
// thread outlives its object. The kernel's sample loader reports through a
// relay that outlives the loader, so a late report finds no dead object.
#pragma once

#include "engine/samples/SampleLoader.h"
#include "kernel/KRMUIEventManager.h"
#include "kernel/KernelEventServices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace VELTRUM
{
class KRMPreset;
class KRMPresetFilterManager;
class KRMProjectOperations;

// What a loader asks of its owner (the UI event manager's library side).
class KRMLoaderOwner
{
public:
    virtual ~KRMLoaderOwner() = default;
    // GUI message 40 with the fraction (-1: done) and the status, posted to
    // the editor; nothing without one.
    virtual void postProgress (float fraction, const juce::String& status) = 0;
    // Kernel command 83/17 with the loader's kind.
    virtual void sendLoadFinished (int kind) = 0;
    // The job that held the busy state numbered ticket has ended (called
    // once per loader, from any thread).
    virtual void clearLoadBusy (int ticket) = 0;
    // Takes the finished job's undo action; called on the loader thread, so
    // it must carry the action to the message thread before the undo
    // manager sees it.
    virtual void registerUndoAction (std::unique_ptr<KRMUndoableAction> action) = 0;
};

// The undo actions a loader makes before its change; null when none can be made.
class KRMLoaderUndoActions
{
public:
    virtual ~KRMLoaderUndoActions() = default;
    // "Load Kit": the 16 drums and their data as they are now.
    virtual std::unique_ptr<KRMUndoableAction> makeLoadKitAction() = 0;
    // "Load Pattern" / "Load Bank": the pattern store as it is now.
    virtual std::unique_ptr<KRMUndoableAction> makePatternStoreAction (const juce::String& name) = 0;
    // One drum (drumB -1) or two drums as they are now.
    virtual std::unique_ptr<KRMUndoableAction> makeLoadInstrumentAction (int drumA, int drumB) = 0;
};

class KRMPresetLoader : public juce::Thread, public SampleLoaderListener, public UIEventLoader
{
public:
    enum Kind { kSaveOrUndo = 0, kLoadPreset = 1, kLoadKit = 2, kDrumJob = 3, kLoadPatterns = 4 };
    static constexpr double kDrumSteps = 16.0;
    static constexpr int kPollMs = 200;

    struct Context
    {
        KRMLoaderOwner& owner;
        KRMProjectOperations& operations;
        KRMLoaderUndoActions* undo = nullptr;
        // The filter manager whose list a preset index is in (null: the
        // operations' own, the main one).
        KRMPresetFilterManager* browse = nullptr;
        // Held while the job may still change the instrument (an offline
        // render waits for it); let go once the job's change is made.
        std::shared_ptr<void> underWay;
        // The owner's busy state this job carries on (none: it holds none).
        // The loader hands it back once its job has ended, however it ended.
        int busyTicket = KRMUIEventManager::kNoBusyTicket;
        // True once the loads the job caused are complete, their samples
        // read; the job's end waits for it too (none: always true).
        std::function<bool()> loadSettled;
        // Kept as long as the loader lives: what its job works on that might
        // otherwise go meanwhile (the current project a saver writes, when
        // another one becomes current).
        std::shared_ptr<void> keepAlive;

    };

    // preset index: 0 and up from the filter manager's list, -1 the current
    // preset, anything else none.
    KRMPresetLoader (Context context, int kind, int presetIndex, const juce::String& status, bool clearPatterns);
    ~KRMPresetLoader() override;

    bool start();

    // Called by the owner while the loader runs.
    void setSamplesRequested() override;
    void addSamplesToLoad (int count) override;
    void drumLoadsIssued (int drum);
    // Called by the sample loader (and by the owner for files it skipped).
    void sampleLoaded() override;
    void sampleFailed() override { sampleLoaded(); }
    void allSamplesLoaded() override;

    // UIEventLoader
    bool isRunning() override { return isThreadRunning(); }
    bool stop (int timeoutMs) override;
    bool expectsSamples() override;
    // A relay to this loader that stays valid after it is gone.
    void* sampleListener() override;

    int getKind() const noexcept { return mKind; }
    KRMPreset* getPreset() const noexcept { return mPreset; }
    juce::String getStatus();
    double getTotal();
    double getRemaining();

protected:
    // The job, on the loader thread.
    virtual void loadContent();
    void run() override;
    // Subclasses stop the thread in their destructors, before their part goes.
    void stopAndWait();
    void sendProgress (float fraction);
    void setStatus (const juce::String& status);
    void setExtraSteps (double steps);
    void markRequested();
    // A subclass's own steps and status, shown at 0.2.
    void announce (double extraSteps, const juce::String& status);
    // A pattern or bank copy: the store's undo snapshot, the change, done.
    void runPatternStoreJob (const char* undoName, const std::function<bool (const KRMPreset&)>& change);
    void setUndoAction (std::unique_ptr<KRMUndoableAction> action) { mUndoAction = std::move (action); }
    // Ends a job that changed nothing: the failure status is shown, the
    // reason logged, no step is registered, and the wait for samples ends.
    void refuse (const juce::String& why);
    // The status a job that failed shows ("Save failed" for a save).
    virtual const char* failureStatus() const { return "Load failed"; }
    // Runs change on the message thread and waits for it (at once when this
    // is the message thread); false, with change never run, when the loader
    // is asked to stop first.
    bool onMessageThread (std::function<void()> change);
    KRMLoaderUndoActions* undoActions() const noexcept { return mContext.undo; }
    KRMProjectOperations& operations() const noexcept { return mContext.operations; }
    KRMLoaderOwner& owner() const noexcept { return mContext.owner; }

private:
    class Relay;
    void sendDone();
    // The job, with whatever it throws turned into a refusal, so that a
    // fault half way ends the job like any other failure.
    void runJob();

    // The owner's busy state, held from the loader's making until its job
    // has ended, and handed back exactly once on every way out (done,
    // refused, returned early, thrown, stopped, never started).
    class BusyScope
    {
    public:
        BusyScope (KRMLoaderOwner& owner, int ticket) : mOwner (owner), mTicket (ticket) {}
        ~BusyScope() { release(); }
        void release()
        {
            if (! mReleased.exchange (true))
                mOwner.clearLoadBusy (mTicket);
        }

    private:
        KRMLoaderOwner& mOwner;
        const int mTicket;
        std::atomic<bool> mReleased { false };
    };

    Context mContext;
    KRMPreset* mPreset = nullptr;
    const int mKind;
    const bool mClearPatterns;

    // Held from a step's count to its report, and by the run loop before its
    // last message, so the final fraction always reaches the editor before -1.
    std::mutex mReportLock;
    std::mutex mLock; // counters, flags and status
    std::condition_variable mWake;
    bool mRequested = false;
    bool mFinished = false;
    double mTotal = kDrumSteps;
    double mRemaining = 0.0;
    double mExtraSteps = kDrumSteps;
    juce::String mStatus;

    std::unique_ptr<KRMUndoableAction> mUndoAction; // loader thread only
    Relay* mRelay; // kept until the process ends
    BusyScope mBusy;
};

class KRMPatternLoader final : public KRMPresetLoader
{
public:
    KRMPatternLoader (Context context, int presetIndex, int sourceBank, int targetBank, int sourcePattern, int targetPattern);
    ~KRMPatternLoader() override { stopAndWait(); }

private:
    void loadContent() override;
    const uint8_t mSourceBank, mTargetBank, mSourcePattern, mTargetPattern;
};

class KRMBankLoader final : public KRMPresetLoader
{
public:
    KRMBankLoader (Context context, int presetIndex, int sourceBank, int targetBank);
    ~KRMBankLoader() override { stopAndWait(); }

private:
    void loadContent() override;
    const uint8_t mSourceBank, mTargetBank;
};

class KRMInstrumentLoader final : public KRMPresetLoader
{
public:
    // Instrument kinds: 1 load a drum from a preset, 2 copy, 3 move, 4 swap.
    enum InstrumentKind { kLoadDrum = 1, kCopyDrum = 2, kMoveDrum = 3, kSwapDrums = 4 };
    KRMInstrumentLoader (Context context, int presetIndex, int sourceDrum, int targetDrum, int instrumentKind);
    ~KRMInstrumentLoader() override { stopAndWait(); }

private:
    void loadContent() override;
    const uint8_t mSourceDrum, mTargetDrum, mInstrumentKind;
};

class KRMPresetSaver final : public KRMPresetLoader
{
public:
    KRMPresetSaver (Context context, KRMPreset& preset, bool copySamples, bool makeCurrent);
    ~KRMPresetSaver() override { stopAndWait(); }

private:
    void loadContent() override;
    const char* failureStatus() const override { return "Save failed"; }
    void packSamples();
    KRMPreset& mSave;
    const bool mCopySamples, mMakeCurrent;
};

class KRMUndoRedoPresetLoader final : public KRMPresetLoader
{
public:
    explicit KRMUndoRedoPresetLoader (Context context);
    ~KRMUndoRedoPresetLoader() override { stopAndWait(); }

private:
    void loadContent() override {}
};

} // namespace VELTRUM
