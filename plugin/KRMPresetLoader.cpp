#include "plugin/KRMPresetLoader.h"

#include "platform/FileUtils.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

namespace VELTRUM
{
namespace
{
const char* const kThreadName = "Veraz Loader";
const char* const kNoName = "New Project";

// Copies a folder with its subfolders and checks that every file arrived
// whole; false at the first file that did not.
bool copyFolderVerified (const juce::File& source, const juce::File& target)
{
    if (! createDirectoryRecursively (target))
        return false;
    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        if (file.isSymbolicLink())
            continue; // a link could lead out of the folder
        const auto copy = target.getChildFile (file.getRelativePathFrom (source));
        if (file.isDirectory())
        {
            if (! createDirectoryRecursively (copy))
                return false;
            continue;
        }
        if (! createDirectoryRecursively (copy.getParentDirectory()) || ! file.copyFileTo (copy)
            || copy.getSize() != file.getSize())
            return false;
    }
    return true;
}
} // namespace

//==============================================================================
// The kernel keeps the listener of each sample request until it has reported
// it, which may be after the loader that issued it is gone. Each loader's
// relay therefore lives until the process ends (a few bytes per load) and
// forwards reports only while its loader lives.
class KRMPresetLoader::Relay final : public SampleLoaderListener
{
public:
    static Relay* make (KRMPresetLoader& loader)
    {
        static std::mutex poolLock;
        static std::vector<std::unique_ptr<Relay>> pool;
        const std::lock_guard<std::mutex> l (poolLock);
        pool.push_back (std::make_unique<Relay> (loader));
        return pool.back().get();
    }
    explicit Relay (KRMPresetLoader& loader) : mLoader (&loader) {}

    void detach()
    {
        const std::lock_guard<std::mutex> l (mLock);
        mLoader = nullptr;
    }
    void sampleLoaded() override
    {
        const std::lock_guard<std::mutex> l (mLock);
        if (mLoader != nullptr)
            mLoader->sampleLoaded();
    }
    void sampleFailed() override { sampleLoaded(); }
    void allSamplesLoaded() override
    {
        const std::lock_guard<std::mutex> l (mLock);
        if (mLoader != nullptr)
            mLoader->allSamplesLoaded();
    }

private:
    std::mutex mLock;
    KRMPresetLoader* mLoader;
};

void* KRMPresetLoader::sampleListener() { return static_cast<SampleLoaderListener*> (mRelay); }

bool KRMPresetLoader::onMessageThread (std::function<void()> change)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        change();
        return true;
    }
    struct Call
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false, cancelled = false;
        std::function<void()> change;
        // What the change threw, said again on the loader thread: the
        // message loop must not see it. Only its text crosses: the thrown
        // object stays on the thread that made it.
        bool faulted = false;
        std::string fault;
    };
    auto call = std::make_shared<Call>();
    call->change = std::move (change);
    juce::MessageManager::callAsync ([call] {
        // The change runs under the call's lock, so a stop cannot slip in
        // half way and the loader cannot end while it runs.
        const std::lock_guard<std::mutex> l (call->lock);
        if (call->cancelled)
            return;
        try
        {
            call->change();
        }
        catch (const std::exception& e)
        {
            call->faulted = true;
            call->fault = e.what();
        }
        catch (...)
        {
            call->faulted = true;
            call->fault = "an unknown fault";
        }
        call->finished = true;
        call->done.notify_all();
    });
    std::unique_lock<std::mutex> l (call->lock);
    while (! call->finished)
    {
        if (threadShouldExit())
        {
            call->cancelled = true;
            return false;
        }
        call->done.wait_for (l, std::chrono::milliseconds (20));
    }
    if (call->faulted)
        throw std::runtime_error (call->fault);
    return true;
}

//==============================================================================
KRMPresetLoader::KRMPresetLoader (Context context, int kind, int presetIndex, const juce::String& status, bool clearPatterns)
    : juce::Thread (kThreadName), mContext (context), mKind (kind), mClearPatterns (clearPatterns), mStatus (status),
      mRelay (Relay::make (*this)), mBusy (mContext.owner, mContext.busyTicket)
{
    auto& filter = mContext.browse != nullptr ? *mContext.browse : mContext.operations.getFilterManager();
    if (presetIndex >= 0)
        mPreset = dynamic_cast<KRMPreset*> (filter.getFilteredPreset (presetIndex));
    else if (presetIndex == -1)
        mPreset = mContext.operations.getCurrentPreset();
    sendProgress (0.0f);
}

KRMPresetLoader::~KRMPresetLoader()
{
    stopAndWait();
    mRelay->detach();
}

bool KRMPresetLoader::start()
{
    return startThread (juce::Thread::Priority::normal);
}

void KRMPresetLoader::stopAndWait()
{
    // Late sample reports go nowhere from here on: the subclass part that
    // they would reach is about to go.
    mRelay->detach();
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> l (mLock);
        mWake.notify_all();
    }
    // The job is never cut short, so this waits for its end.
    waitForThreadToExit (-1);
}

bool KRMPresetLoader::stop (int timeoutMs)
{
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> l (mLock);
        mWake.notify_all();
    }
    return waitForThreadToExit (timeoutMs);
}

void KRMPresetLoader::setSamplesRequested()
{
    const std::lock_guard<std::mutex> l (mLock);
    mRequested = true;
    mWake.notify_all();
}

void KRMPresetLoader::markRequested() { setSamplesRequested(); }

void KRMPresetLoader::addSamplesToLoad (int count)
{
    const std::lock_guard<std::mutex> l (mLock);
    if (mFinished)
        return;
    mRemaining = (double) count + mExtraSteps;
    mTotal += mRemaining;
}

void KRMPresetLoader::drumLoadsIssued (int)
{
    const std::lock_guard<std::mutex> report (mReportLock);
    float fraction;
    {
        const std::lock_guard<std::mutex> l (mLock);
        mRemaining -= 1.0;
        fraction = (float) ((mTotal - mRemaining) / mTotal);
        mWake.notify_all();
    }
    sendProgress (fraction);
}

void KRMPresetLoader::sampleLoaded()
{
    const std::lock_guard<std::mutex> report (mReportLock);
    float fraction;
    {
        const std::lock_guard<std::mutex> l (mLock);
        mRemaining -= 1.0;
        fraction = (float) std::min (1.0, (mTotal - mRemaining) / mTotal);
        mWake.notify_all();
    }
    sendProgress (fraction);
}

void KRMPresetLoader::allSamplesLoaded()
{
    const std::lock_guard<std::mutex> report (mReportLock);
    {
        const std::lock_guard<std::mutex> l (mLock);
        mFinished = true;
        mRemaining = 0.0;
        mWake.notify_all();
    }
    sendProgress (1.0f);
}

bool KRMPresetLoader::expectsSamples()
{
    const std::lock_guard<std::mutex> l (mLock);
    return mRemaining > 0.0;
}

juce::String KRMPresetLoader::getStatus()
{
    const std::lock_guard<std::mutex> l (mLock);
    return mStatus;
}

double KRMPresetLoader::getTotal()
{
    const std::lock_guard<std::mutex> l (mLock);
    return mTotal;
}

double KRMPresetLoader::getRemaining()
{
    const std::lock_guard<std::mutex> l (mLock);
    return mRemaining;
}

void KRMPresetLoader::setStatus (const juce::String& status)
{
    const std::lock_guard<std::mutex> l (mLock);
    mStatus = status;
}

void KRMPresetLoader::setExtraSteps (double steps)
{
    const std::lock_guard<std::mutex> l (mLock);
    mExtraSteps = steps;
}

void KRMPresetLoader::sendProgress (float fraction)
{
    mContext.owner.postProgress (fraction, getStatus());
    if (fraction >= 1.0f)
        mContext.owner.sendLoadFinished (mKind);
}

void KRMPresetLoader::sendDone()
{
    const std::lock_guard<std::mutex> report (mReportLock);
    mContext.owner.postProgress (-1.0f, getStatus());
}

void KRMPresetLoader::runJob()
{
    try
    {
        loadContent();
        return;
    }
    catch (const std::exception& e)
    {
        refuse (juce::String ("the job stopped half way: ") + e.what());
    }
    catch (...)
    {
        refuse ("the job stopped half way");
    }
}

void KRMPresetLoader::run()
{
    runJob();
    // The job's change (or its refusal) is made: the busy state goes back
    // to the owner, which keeps it while a reload the change asked for runs.
    mBusy.release();
    mContext.underWay.reset();
    {
        std::unique_lock<std::mutex> l (mLock);
        // Counted samples that went with a whole load are read only when
        // that load is complete.
        const auto settled = [this] { return ! mContext.loadSettled || mContext.loadSettled(); };
        while (! (mRequested && mRemaining <= 0.0 && settled()))
        {
            if (threadShouldExit())
            {
                l.unlock();
                sendDone();
                mUndoAction.reset(); // a stopped job registers nothing
                return;
            }
            mWake.wait_for (l, std::chrono::milliseconds (kPollMs));
        }
        mRequested = false;
    }
    sendDone();
    if (mUndoAction != nullptr)
        mContext.owner.registerUndoAction (std::move (mUndoAction));
}

void KRMPresetLoader::loadContent()
{
    if (mPreset == nullptr)
        return;
    const auto name = mPreset->getName().isNotEmpty() ? mPreset->getName() : juce::String (kNoName);
    auto& ops = mContext.operations;
    switch (mKind)
    {
        case kLoadPreset:
        {
            setStatus ("Loading Preset " + name);
            bool loaded = false;
            if (onMessageThread ([&] { loaded = ops.setCurrentPreset (*mPreset); }) && ! loaded)
                refuse ("the project \"" + name + "\" cannot be read");
            break;
        }
        case kLoadKit:
        {
            setStatus ("Loading Kit from " + name);
            bool loaded = true;
            onMessageThread ([&] {
                // The action records the kit as it is just before the change.
                if (mContext.undo != nullptr)
                    setUndoAction (mContext.undo->makeLoadKitAction());
                loaded = ops.loadKitFromPreset (*mPreset, mClearPatterns);
            });
            if (! loaded)
                refuse ("the kit's preset \"" + name + "\" cannot be read");
            break;
        }
        case kLoadPatterns:
        {
            setStatus ("Loading Patterns from " + name);
            bool loaded = false;
            if (onMessageThread ([&] { loaded = ops.loadPatternsFromPreset (*mPreset); }) && ! loaded)
            {
                refuse ("the patterns of \"" + name + "\" cannot be read");
                break;
            }
            // Patterns name no samples, so no sample step of the owner
            // follows to end the wait: the requests are all issued now.
            markRequested();
            break;
        }
        default:
            break;
    }
}

void KRMPresetLoader::refuse (const juce::String& why)
{
    const juce::String status (failureStatus());
    // Nothing changed, so no reload follows to end the wait.
    juce::Logger::writeToLog (status + ": " + why);
    setUndoAction (nullptr);
    setStatus (status);
    markRequested();
}

void KRMPresetLoader::announce (double extraSteps, const juce::String& status)
{
    setExtraSteps (extraSteps);
    setStatus (status);
    sendProgress (0.2f);
}

void KRMPresetLoader::runPatternStoreJob (const char* undoName, const std::function<bool (const KRMPreset&)>& change)
{
    // The starter waits for this job to end, so one without a preset ends
    // at once rather than waiting for samples that never come.
    if (mPreset != nullptr)
    {
        if (mContext.undo != nullptr)
            setUndoAction (mContext.undo->makePatternStoreAction (undoName));
        if (! change (*mPreset))
        {
            refuse ("the patterns of \"" + mPreset->getName() + "\" cannot be read");
            return;
        }
        sendProgress (1.0f);
    }
    markRequested();
}

//==============================================================================
KRMPatternLoader::KRMPatternLoader (Context context, int presetIndex, int sourceBank, int targetBank, int sourcePattern,
                                    int targetPattern)
    : KRMPresetLoader (context, kLoadPreset, presetIndex, "Loading ...", false),
      mSourceBank ((uint8_t) sourceBank), mTargetBank ((uint8_t) targetBank),
      mSourcePattern ((uint8_t) sourcePattern), mTargetPattern ((uint8_t) targetPattern)
{
    announce (0.0, "Loading Pattern");
}

void KRMPatternLoader::loadContent()
{
    runPatternStoreJob ("Load Pattern", [this] (const KRMPreset& preset) {
        return operations().loadPatternFromPreset (preset, mSourceBank, mTargetBank, mSourcePattern, mTargetPattern);
    });
}

KRMBankLoader::KRMBankLoader (Context context, int presetIndex, int sourceBank, int targetBank)
    : KRMPresetLoader (context, kLoadPreset, presetIndex, "Loading ...", false),
      mSourceBank ((uint8_t) sourceBank), mTargetBank ((uint8_t) targetBank)
{
    announce (0.0, "Loading Bank..");
}

void KRMBankLoader::loadContent()
{
    runPatternStoreJob ("Load Bank", [this] (const KRMPreset& preset) {
        return operations().loadBankFromPreset (preset, mSourceBank, mTargetBank);
    });
}

KRMInstrumentLoader::KRMInstrumentLoader (Context context, int presetIndex, int sourceDrum, int targetDrum,
                                          int instrumentKind)
    : KRMPresetLoader (context, kDrumJob, presetIndex, "Loading ...", false),
      mSourceDrum ((uint8_t) sourceDrum), mTargetDrum ((uint8_t) targetDrum), mInstrumentKind ((uint8_t) instrumentKind)
{
    announce (1.0, "Loading Drum");
}

void KRMInstrumentLoader::loadContent()
{
    if (mInstrumentKind < kLoadDrum || mInstrumentKind > kSwapDrums || (mInstrumentKind == kLoadDrum && getPreset() == nullptr))
        return;
    bool arrived = true;
    const bool done = onMessageThread ([this, &arrived] {
        auto& ops = operations();
        auto* undo = undoActions();
        switch (mInstrumentKind)
        {
            case kLoadDrum:
                if (undo != nullptr)
                    setUndoAction (undo->makeLoadInstrumentAction (mTargetDrum, -1));
                arrived = ops.loadInstrumentFromPreset (*getPreset(), mSourceDrum, mTargetDrum, true);
                break;
            case kCopyDrum:
                if (undo != nullptr)
                    setUndoAction (undo->makeLoadInstrumentAction (mTargetDrum, -1));
                arrived = ops.copyInstrument (mSourceDrum, mTargetDrum, true);
                break;
            case kMoveDrum:
                ops.moveInstrument (mSourceDrum, mTargetDrum);
                break;
            default:
                if (undo != nullptr)
                    setUndoAction (undo->makeLoadInstrumentAction (mSourceDrum, mTargetDrum));
                arrived = ops.swapInstruments (mSourceDrum, mTargetDrum);
                break;
        }
    });
    if (done && ! arrived)
        refuse ("the drum's source cannot be read");
    else if (done)
        sendProgress (1.0f);
}

KRMPresetSaver::KRMPresetSaver (Context context, KRMPreset& preset, bool copySamples, bool makeCurrent)
    : KRMPresetLoader (context, kSaveOrUndo, -1, "Saving ...", false),
      mSave (preset), mCopySamples (copySamples), mMakeCurrent (makeCurrent)
{
}

void KRMPresetSaver::packSamples()
{
    auto& ops = operations();
    auto& library = ops.getLibrary();
    for (int d = 0; d < KRMPreset::kNumDrums; ++d)
    {
        const auto generator = mSave.getDrumAttribute (d, krmattr::kGenerator);
        if (generator == krmattr::kSample)
        {
            for (int j = 0; j < krmattr::kNumSlots; ++j)
            {
                if (mSave.getDrumAttribute (d, krmattr::samplePacked (j)) == krmattr::kPackedInPreset)
                    continue; // already in the project's folder
                // In-library and full paths resolve as every reader does.
                const auto path = library.getSampleFilePath (mSave, d, j);
                if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
                    continue;
                const juce::File file (path);
                if (file.existsAsFile())
                    ops.packSample (mSave, file, d, j);
            }
        }
        else if (generator == krmattr::kPhysicalModel)
        {
            const auto root = library.getSampleFilePath (mSave, d, -1);
            if (root.isEmpty() || ! juce::File::isAbsolutePath (root)
                || mSave.getDrumAttribute (d, krmattr::kRootPacked) == krmattr::kPackedInPreset)
                continue;
            const juce::File source (root);
            const auto relative = juce::String ("Audio") + krmattr::kStoredSeparator + "Drum" + juce::String (d + 1);
            const auto target = mSave.getFolder().getChildFile ("Audio").getChildFile ("Drum" + juce::String (d + 1));
            if (! source.isDirectory() || target == source || target.isAChildOf (source))
                continue;
            // The drum keeps pointing at its own folder unless every file arrived.
            if (! copyFolderVerified (source, target))
                continue;
            mSave.setDrumAttribute (d, krmattr::kRootPath, relative, true);
            mSave.setDrumAttribute (d, krmattr::kRootPacked, krmattr::kPackedInPreset, true);
        }
    }
}

void KRMPresetSaver::loadContent()
{
    // The project's attributes and the data image are the message thread's;
    // the save runs there as one step (a stopped saver saves nothing).
    bool madeCurrent = false, saved = false;
    const bool done = onMessageThread ([&] {
        auto& ops = operations();
        if (mCopySamples)
            packSamples();
        mSave.setProductPreset (true);
        sendProgress (0.5f);
        ops.updatePresetFile (mSave);
        saved = ops.getLibrary().savePresetData (&ops.getChunk(), &mSave, ! mMakeCurrent);
        if (! saved)
            return;
        // Made current, the preset's reload reports its samples to this loader.
        if (mMakeCurrent)
            madeCurrent = ops.setCurrentPreset (mSave);
    });
    if (done && ! saved)
    {
        // No 1.0: a save that wrote no file is not done.
        refuse ("\"" + mSave.getFile().getFullPathName() + "\" could not be written");
        return;
    }
    if (done && ! madeCurrent)
    {
        if (! mMakeCurrent)
            sendProgress (1.0f);
        markRequested();
    }
}

KRMUndoRedoPresetLoader::KRMUndoRedoPresetLoader (Context context)
    : KRMPresetLoader (context, kSaveOrUndo, -1, "Undo...", false)
{
    setExtraSteps (0.0);
}

} // namespace VELTRUM
