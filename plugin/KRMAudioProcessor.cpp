#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMAudioExporter.h"

#include "engine/samples/SampleServer.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMParameterIds.h"
#include "midi/KRMHWMapper.h"
#include "midi/KRMMidiInputs.h"
#include "midi/KRMWheelHandler.h"

#include "plugin/KRMProcessWide.h"
#include "plugin/KRMHostEditRelay.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMKernelEventServices.h"
#include "plugin/KRMProcessorJogServices.h"
#include "plugin/KRMStartupPreset.h"
#include "plugin/KRMUIEventLibrary.h"
#include "plugin/KRMUIEventServices.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KernelTiming.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/ZlibStreams.h"
#include "presets/VeltrumPreferenceFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Process-wide objects, guarded by processWideLock(). The dialog look-and-feel
// is the framework's own until the product's look-and-feels are built. They
// live while any processor does: the count changes, and is tested for the
// first and the last processor, in one critical section each.
int sLiveProcessors = 0;
juce::LookAndFeel* sDialogLookAndFeel = nullptr;

constexpr bool in (int id, int first, int last) noexcept { return id >= first && id <= last; }

// Whether this is the message thread, without the framework's check, which
// takes a lock (host automation arrives on the audio thread too).
bool isMessageThread() noexcept
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace

//==============================================================================
KRMAudioProcessor* KRMAudioProcessor::createInstrumentProcessor (bool standalone)
{
    return finishCreation (new KRMAudioProcessor(), standalone);
}

KRMAudioProcessor* KRMAudioProcessor::finishCreation (KRMAudioProcessor* processor, bool standalone)
{
    std::unique_ptr<KRMAudioProcessor> owned (processor);
    if (owned == nullptr)
        return nullptr;
    owned->mStandalone = standalone;
    if (! owned->initialise())
        return nullptr; // the half-built processor goes with its destructor chain
    return owned.release();
}

juce::AudioProcessor::BusesProperties KRMAudioProcessor::makeBuses()
{
    // One bus per channel, named by its number, so that the host shows the
    // channels as "1" … "34" (inputs "1", "2").
    BusesProperties buses;
    for (int i = 0; i < kNumInputs; ++i)
        buses.addBus (true, juce::String (i + 1), juce::AudioChannelSet::mono(), true);
    for (int i = 0; i < kMaxOutputs; ++i)
        buses.addBus (false, juce::String (i + 1), juce::AudioChannelSet::mono(), true);
    return buses;
}

KRMAudioProcessor::KRMAudioProcessor() : VeltrumAudioFilter (makeBuses(), kNumHostParameters)
{
    {
        std::lock_guard<std::mutex> lock (processWideLock());
        if (sLiveProcessors++ == 0)
            createProcessWideObjects();
    }

    for (auto& f : mControllerFeedback)
        f = 0;
    for (int id = 7; id <= 38; ++id)
        mControllerFeedback[(size_t) id] = 1;
    mControllerFeedback[105] = 1;
    mModeManager = std::make_unique<KRMHWModeManager> (*this);

    // Every note the kernel takes, the sequencer's among them, is heard this
    // much after its time: the host lines the output up with its timeline.
    setLatencySamples (kerneltiming::kNoteLatencySamples);
    mMidiClock.setParameterReader (&mParameterReader);

    // Recording during playback: record (2527) on while the sequencer plays (2528 = 1).
    mUndoHistory.setHost ({ [this] { return getControlParameter (2527) != 0.0f && (int) getControlParameter (2528) == 1; },
                            [this] { return mEventServices != nullptr && mEventServices->isLoadRunning(); },
                            [this] (const juce::String& text) {
                                if (mKernel != nullptr)
                                    mKernel->sendDisplayText (text);
                            } });
}

KRMAudioProcessor::~KRMAudioProcessor()
{
    // An audio export and the library jobs drive the kernel, the
    // controller's feedback and the jog dial's browser from their own
    // threads: they end before any of those goes.
    if (mUIEvents != nullptr)
    {
        mUIEvents->manager().stopAudioExport();
        mUIEvents->library().stopJobs();
    }
    // The clock's port thread reads the values below: it stops first.
    mMidiClock.releaseDevice();
    // The jog dial's browser listens to the MIDI manager and the library
    // selections and works through the UI event manager: it goes before them.
    mWheelHandler.reset();
    mJogServices.reset();
    // So do the controller's threads: the send thread ends and the mapper
    // neither serves nor waits for this instance any more (a served one lets
    // the controller go); the kernel no longer steps the mode machine.
    if (auto* adapter = dynamic_cast<KRMKernelAdapter*> (mKernel.get()))
        adapter->kernel().setModeManager (nullptr);
    mControllerManager.reset();
    // The actions work through the services below: they go first.
    mUndoManager.clearUndoHistory();
    // Kernel events stop before what they act on goes.
    mEventDispatcher.reset();
    mInstrumentPush.reset();
    mHostEdits.reset();
    mEventServices.reset();
    mTimer.reset();

    // The kernel outlives this part of the object (the base deletes it): it
    // must not call back into members that are going.
    if (auto* adapter = dynamic_cast<KRMKernelAdapter*> (mKernel.get()))
    {
        adapter->kernel().setProcessorInterface (nullptr);
        adapter->kernel().setHostParameterMap (nullptr);
        adapter->kernel().setParameterReader (nullptr);
        adapter->kernel().setPatternInfoReader (nullptr);
        attachMidiOutput (false);
        // A copy the pattern copier may be making from the store ends before the store goes.
        for (int i = 0; i < 400 && ! adapter->kernel().isPatternCopyComplete(); ++i)
            juce::Thread::sleep (5);
    }
    // The kernel no longer reads values through the manager.
    if (mParameterHandler != nullptr)
        mParameterHandler->setPresetFilterManager (nullptr);
    mUIEvents.reset();

    if (! mStandalone && mSettings != nullptr)
    {
        juce::MemoryBlock block;
        writeCurrentPresetId (block);
        mSettings->setValue ("filterState", block.toBase64Encoding());
        juce::String error;
        if (! prefs::saveIfNeeded (*mSettings, error))
        {
            juce::ignoreUnused (error);
        }
    }
    mSettings.reset();

    if (mHostParameterMap != nullptr)
        mHostParameterMap->setChunkManager (nullptr);
    mChunkAccess.reset();
    // The browsers go before the chunk manager they read from; the kernel no
    // longer reads the pattern store (above).
    mSecondFilterManager.reset();
    mFilterManager.reset();
    mDataTarget.reset();
    mChunkManager.reset();
    mParameterHandler.reset();

    {
        std::lock_guard<std::mutex> lock (processWideLock());
        if (--sLiveProcessors == 0)
            releaseProcessWideObjects();
    }
    mUndoManager.clearUndoHistory();
}

void KRMAudioProcessor::createProcessWideObjects()
{
    // The main and mixer look-and-feels join here as they are built.
    KRMMidiInputs::createInstance();
    KRMHWMapper::createInstance(); // it listens through the multiplexer
    sDialogLookAndFeel = new juce::LookAndFeel_V2();
    VeltrumFindFolder::getInstance()->setDialogLookAndFeel (sDialogLookAndFeel);
    KRMPresetManager::createInstance();
}

void KRMAudioProcessor::releaseProcessWideObjects()
{
    KRMPresetManager::deleteInstance();
    if (VeltrumFindFolder::hasInstance())
        VeltrumFindFolder::getInstance()->setDialogLookAndFeel (nullptr);
    delete sDialogLookAndFeel;
    sDialogLookAndFeel = nullptr;
    KRMHWMapper::deleteInstance(); // says goodbye to the controller, before its ports' multiplexer goes
    KRMMidiInputs::deleteInstance();
}

juce::LookAndFeel* KRMAudioProcessor::getDialogLookAndFeel()
{
    std::lock_guard<std::mutex> lock (processWideLock());
    return sDialogLookAndFeel;
}

bool KRMAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    if (layout.inputBuses.size() > kNumInputs || layout.outputBuses.size() > kMaxOutputs)
        return false;
    for (const auto* set : { &layout.inputBuses, &layout.outputBuses })
        for (const auto& bus : *set)
            if (! bus.isDisabled() && bus != juce::AudioChannelSet::mono())
                return false;
    return true;
}

//==============================================================================
std::unique_ptr<VeltrumAudioFilter::Kernel> KRMAudioProcessor::createKernel()
{
    // The kernel is one aligned block; null when it cannot be had. Its
    // metronome clicks come from the folder finder's Resources folder, where
    // the instrument writes its own click sounds the first time it runs.
    const auto resources = VeltrumFindFolder::getInstance()->getResourcesFolder();
    juce::String error;
    if (! ClickSounds::ensureClickSoundFiles (resources, error))
        juce::Logger::writeToLog ("The metronome clicks cannot be written: " + error);
    setKernelResourcesFolder (resources);
    return KRMKernelAdapter::create();
}

bool KRMAudioProcessor::initialise()
{
    if (! VeltrumAudioFilter::initialise())
        return false;

    // The host-parameter map comes first and goes to the kernel with this
    // processor; then the value store.
    auto* kernelAdapter = dynamic_cast<KRMKernelAdapter*> (mKernel.get());
    mHostParameterMap = std::make_unique<HostParameterMap> (kernelAdapter != nullptr ? &kernelAdapter->kernel().globals() : nullptr);
    if (kernelAdapter != nullptr)
    {
        kernelAdapter->kernel().setProcessorInterface (this);
        kernelAdapter->kernel().setHostParameterMap (mHostParameterMap.get());
        kernelAdapter->kernel().setModeManager (mModeManager.get());
    }
    mParameterHandler = std::make_unique<KRMParameterHandler> (mInstanceNumber);

    // The chunk manager (its project holds the pattern store the kernel
    // plays), the library's way into it and the two library selections.
    // Its pattern store is filled by the start-up kit or, failing that, the
    // defaults: not with the defaults first and the kit over them.
    mChunkManager = std::make_unique<KRMPresetChunkManager> (
        mParameterHandler.get(), std::make_unique<KRMPatternRecallInfoReader> (KRMPatternRecallInfoReader::FilledLater {}));
    mKernelAdapter = kernelAdapter;
    if (kernelAdapter != nullptr)
        mInstrumentPush = std::make_unique<KRMInstrumentPush> (
            *mChunkManager,
            [this] (int drum) {
                // The kinds are the current kit's drum attributes.
                auto* kit = dynamic_cast<KRMPreset*> (mFilterManager->getCurrentPreset());
                return kit != nullptr ? kit->getDrumAttribute (drum, "Drum").getIntValue() : 0;
            },
            [this] { pushLibraryChanges(); });
    // Host edits still on their way to the stored blocks go in before a set
    // is built from them (they are applied on the message thread only).
    if (mInstrumentPush != nullptr)
        mInstrumentPush->setBeforeBuild ([this] {
            if (mHostEdits != nullptr && isMessageThread())
                mHostEdits->applyPending();
        });
    // Library data reaching the images goes to the kernel whole: soon from
    // the message thread, or with the load that the reading operation makes.
    mDataTarget = std::make_unique<KRMInstrumentDataTarget> (*mChunkManager, [this] {
        if (mInstrumentPush != nullptr)
            mInstrumentPush->dataChanged();
    });
    auto* library = KRMPresetManager::getInstance();
    mFilterManager = std::make_unique<KRMPresetFilterManager>();
    mFilterManager->initialiseWithPreset (mDataTarget.get(), library, 0, nullptr);
    mSecondFilterManager = std::make_unique<KRMPresetFilterManager>();
    mSecondFilterManager->initialiseWithPreset (mDataTarget.get(), library, 1, nullptr);
    loadStartupInstrument();
    // The kernel committed its effect memory beside the kit's read.
    mKernel->finishInit();

    mChunkAccess = std::make_unique<KRMChunkManagerAccess> (*mChunkManager);
    mHostParameterMap->setChunkManager (mChunkAccess.get());
    mHostParameterMap->refreshDisplayEntries();

    // The command sender, the UI event manager, the kernel event dispatcher
    // (its program-state events also reach the instrument push) and the
    // 500 ms timer; the controller manager joins them when it is built.
    auto* adapter = dynamic_cast<KRMKernelAdapter*> (mKernel.get());
    if (adapter != nullptr && adapter->kernel().getProxy() != nullptr)
    {
        mEventServices = std::make_unique<KRMKernelEventServices> (*this, *adapter);
        mUIEvents = std::make_unique<KRMUIEventServices> (*adapter->kernel().getProxy(), *mParameterHandler,
                                                          mHostParameterMap.get(), *mChunkManager,
                                                          &adapter->kernel().globals());
        auto& manager = mUIEvents->manager();
        manager.setMidiManager (&mMidiManager);
        // The manager's kit and drum reloads ask for the whole instrument
        // here and load only the drums' samples themselves; a reload that
        // follows a library read finds that read loaded already.
        mUIEvents->setWholeInstrumentLoader ([this] (bool changedOnly) {
            if (changedOnly)
                pushLibraryChanges();
            else
                pushInstrumentToKernel();
        });
        // A host's edit reaches the stored blocks as an editor's edit does
        // (the kernel has it already, and shows it).
        mHostEdits = std::make_unique<KRMHostEditRelay> ([&manager] (int id, float value) {
            manager.storeKernelValue (id, value);
        });
        mEventDispatcher = std::make_unique<KRMKernelEventDispatcher> (*adapter->kernel().getProxy(), &mCmdSender,
                                                                       manager, *mEventServices);
        // The library side: project operations and loader threads on the
        // kind-0 browser, the chunk manager and this processor's undo history.
        KRMUIEventLibrary::Context libraryContext;
        libraryContext.filter = mFilterManager.get();
        libraryContext.library = library;
        libraryContext.chunk = mDataTarget.get(); // drum and kit reads push the instrument
        libraryContext.patterns = &getPatternStore();
        libraryContext.undoOwner = getUndoOwner();
        libraryContext.postUndo = [this] (juce::UndoableAction* a, const juce::String& n) { postUndoableAction (a, n); };
        libraryContext.clearUndoHistory = [this] { clearUndoHistory(); };
        libraryContext.jobUnderWay = [this] { return mInstrumentPush->markJobUnderWay(); };
        libraryContext.loadSettled = [this] { return ! mInstrumentPush->isLoadBeingMade(); };
        libraryContext.refreshEditor = [this] {
            if (mOpenEditor != nullptr)
                mOpenEditor->refreshCurrentPreset();
        };
        libraryContext.loadFinished = [this] {
            if (mWheelHandler != nullptr)
                mWheelHandler->presetLoadFinished();
        };
        // The on-screen wheel's dial and click (and the editor's drum choice)
        // are kept in the store, not reported by the kernel: the browser
        // hears them from here, as it hears the controller's from the MIDI
        // manager.
        libraryContext.keptValue = [this] (int id, float value) {
            if (mWheelHandler != nullptr)
                mWheelHandler->parameterChangedByMidi (id, value);
        };
        mUIEvents->library().connect (std::move (libraryContext), mUIEvents->manager());
        manager.makeAudioExporter = [this] (const juce::String& path, int bank, int pattern) {
            // The progress of an earlier export is gone before this one
            // starts, so that nobody takes it for this one's.
            setParameterFromControl (KRMAudioExporter::kProgressParameter, 0.0f, true, false, false, false, false,
                                     true, false, false, false);
            auto exporter = std::make_unique<KRMAudioExporter> (*this, path, bank, pattern);
            exporter->startThread();
            return exporter;
        };
        mParameterHandler->setPresetFilterManager (&mUIEvents->library());
        // The jog dial browses the library of the selections above; the
        // dial, its click and its long press reach it from the kernel's
        // parameter notices through the MIDI manager.
        mJogServices = std::make_unique<KRMProcessorJogServices> (manager);
        mWheelHandler = std::make_unique<KRMWheelHandler> (*mJogServices, mDataTarget.get(), library, *mFilterManager,
                                                           *mSecondFilterManager, mMidiManager);
    }
    // The controller's LEDs, display and send thread, through the
    // process-wide mapper (none without a MIDI input multiplexer).
    if (auto* mapper = KRMHWMapper::getInstance())
        mControllerManager = std::make_unique<KRMHWMsgManager> (*this, *mapper, mapper->getClock());
    mTimer = std::make_unique<KRMTimer> (500);
    // The kernel holds the start-up instrument before the host can ask for a
    // block: the host prepares nothing yet, so it goes in here and now.
    attachKernelReaders();
    pushInstrumentToKernel (false, true);
    return true;
}

void KRMAudioProcessor::loadStartupInstrument()
{
    // The selection of the last instance, else the library's preferred kit,
    // becomes the instrument (the defaults when neither can be read); the
    // load that follows puts it in the kernel, and a host's state may
    // replace it later.
    restoreSelection();
    loadStartupPreset (*mFilterManager, KRMPresetManager::getInstance(), *mChunkManager, mRestoredPresetId);
    // Every way through the start-up load fills the store; should one not,
    // the kernel still gets a store of empty patterns, never an unwritten one.
    if (! getPatternStore().isFilled())
        getPatternStore().initialisePatternStore();
}

void KRMAudioProcessor::pushInstrumentToKernel (bool valuesStand, bool showSampleErrors)
{
    if (mInstrumentPush == nullptr || mKernelAdapter == nullptr)
        return;
    // The controller's idle text names what is being loaded.
    publishPresetDisplayText();
    // An offline render that asks for a block meanwhile waits for the set.
    auto inProgress = mInstrumentPush->markLoadInProgress();
    const juce::ScopedLock sl (mKernelLoadLock);
    // Values queued for the kernel until now are in the set.
    discardPendingKernelParameters();
    auto set = mInstrumentPush->build (! valuesStand);
    // The delay lines the set's effects take are committed here, not by the
    // block that takes the set.
    mKernelAdapter->kernel().longBufferTable().commitSpares (set->spareStripes);
    // The kit's samples travel with its programs: read ahead by the sample
    // loader, taken by the kernel in the same step.
    if (mUIEvents != nullptr)
        mUIEvents->manager().collectKitSamples (*set->samples, showSampleErrors);
    auto& loader = mKernelAdapter->kernel().sampleServer()->loader();

    // While an audio export drives the kernel the set waits for the host's
    // first block after it.
    if (isExporting())
    {
        // (posted below)
    }
    else if (! mHostProcessing.load (std::memory_order_acquire))
    {
        if (loadOnceRead (set, loader))
            return;
    }
    else if (isSuspended())
    {
        // No block runs while the callback lock is held and processing stays suspended.
        const juce::ScopedLock callback (getCallbackLock());
        if (isSuspended() && loadOnceRead (set, loader))
            return;
    }
    // The old kit plays whole until the new one, samples and all, is taken
    // at the start of a block.
    mInstrumentPush->postWhenRead (std::move (set), loader, std::move (inProgress));
}

bool KRMAudioProcessor::loadOnceRead (std::unique_ptr<KRMInstrumentSet>& set, KRMSampleLoader& loader)
{
    // Nothing renders: the load waits for its files and returns complete.
    loader.stage (set->samples);
    if (! set->samples->waitUntilRead ((int) kSampleReadWaitMs))
    {
        juce::Logger::writeToLog ("The kit's samples were not read within " + juce::String (kSampleReadWaitMs / 1000.0, 0)
                                  + " s; the kit goes to the kernel once they are");
        return false;
    }
    loadInstrumentNow (*set);
    set.reset();
    return true;
}

void KRMAudioProcessor::pushLibraryChanges()
{
    // Asked under the load lock: a state restored meanwhile has built the
    // changes with its own values, and those stand.
    const juce::ScopedLock sl (mKernelLoadLock);
    if (mInstrumentPush != nullptr && mInstrumentPush->hasUnbuiltChanges())
        pushInstrumentToKernel();
}

void KRMAudioProcessor::loadInstrumentNow (const KRMInstrumentSet& set)
{
    // A set still waiting for a block, or still being read, is older than this one.
    mInstrumentPush->loadedNow (set);
    // This thread drives the kernel meanwhile: what the load changes through
    // the parameter path goes straight in.
    const auto previous = mAudioThread.exchange (juce::Thread::getCurrentThreadId(), std::memory_order_acq_rel);
    mKernelAdapter->loadInstrument (set.slots.data(), (int) set.slots.size(), set.values.data(), (int) set.values.size(),
                                    set.samples.get());
    mAudioThread.store (previous, std::memory_order_release);
}

void KRMAudioProcessor::takeWaitingInstrument() noexcept
{
    if (mInstrumentPush == nullptr || mKernelAdapter == nullptr)
        return;
    if (auto* set = mInstrumentPush->take())
    {
        mKernelAdapter->loadInstrument (set->slots.data(), (int) set->slots.size(), set->values.data(),
                                        (int) set->values.size(), set->samples.get());
        set->done.store (true, std::memory_order_release);
    }
}

void KRMAudioProcessor::waitForLoadUnderWay()
{
    // An offline render waits for a library job that is changing the
    // instrument, so that what it renders does not depend on how fast the
    // job ran. Not on the message thread: the job needs that thread.
    if (mInstrumentPush == nullptr || ! isNonRealtime() || ! mInstrumentPush->isLoadUnderWay() || isMessageThread())
        return;
    const double until = juce::Time::getMillisecondCounterHiRes() + kOfflineLoadWaitMs;
    while (mInstrumentPush->isLoadUnderWay())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= until)
        {
            juce::Logger::writeToLog ("The offline render waited " + juce::String (kOfflineLoadWaitMs / 1000.0, 0)
                                      + " s for a library load and goes on with the instrument it has");
            return;
        }
        juce::Thread::sleep (1);
    }
}

juce::pointer_sized_int KRMAudioProcessor::handleVstPluginCanDo (juce::int32, juce::pointer_sized_int, void* ptr, float)
{
    if (ptr == nullptr || std::strcmp (static_cast<const char*> (ptr), "krmInstrumentReady") != 0)
        return 0;
    return mInstrumentPush == nullptr || ! mInstrumentPush->isLoadUnderWay() ? 1 : -1;
}

bool KRMAudioProcessor::isInstrumentInKernel() const noexcept
{
    return mInstrumentPush != nullptr && ! mInstrumentPush->isSetWaiting() && ! mInstrumentPush->isLoadUnderWay();
}

void KRMAudioProcessor::restoreSelection()
{
    if (mStandalone)
        return; // the preferred preset becomes current

    mSettings = prefs::openPreferenceFile (VeltrumFindFolder::getInstance()->getLastPresetPrefsFile());
    const auto text = mSettings->getValue ("filterState");
    juce::MemoryBlock block;
    // A preset id is a short text; anything that does not decode falls back.
    constexpr size_t kMaxSelectionBytes = 4096;
    if (text.isNotEmpty() && prefs::decodeMemoryBlock (text, block, kMaxSelectionBytes) && block.getSize() > 0)
        restoreBrowserSelection (block.getData(), block.getSize());
}

void KRMAudioProcessor::restoreBrowserSelection (const void* data, size_t size)
{
    // One zero-terminated UTF-8 string: the preset id.
    const auto* bytes = static_cast<const char*> (data);
    size_t length = 0;
    while (length < size && bytes[length] != 0)
        ++length;
    mRestoredPresetId = juce::String::fromUTF8 (bytes, (int) length);
}

void KRMAudioProcessor::writeCurrentPresetId (juce::MemoryBlock& block) const
{
    const auto id = mRestoredPresetId.toRawUTF8();
    block.replaceAll (id, std::strlen (id) + 1);
}

//==============================================================================
void KRMAudioProcessor::prepareToPlay (double sampleRate, int estimatedBlockSize)
{
    const juce::ScopedLock sl (mKernelLoadLock);
    mPreparing = true;
    VeltrumAudioFilter::prepareToPlay (sampleRate, estimatedBlockSize);
    mPreparing = false;
    attachKernelReaders();
    if (std::exchange (mReloadAfterPrepare, false))
        reloadState();
    mHostProcessing.store (true, std::memory_order_release);
}

void KRMAudioProcessor::releaseResources()
{
    const juce::ScopedLock sl (mKernelLoadLock);
    mHostProcessing.store (false, std::memory_order_release);
}

void KRMAudioProcessor::attachKernelReaders()
{
    // With the pattern store and the value store the kernel and its player
    // run their block cycle: until then every block is silent and nothing
    // drains the kernel's queues.
    if (mKernelAdapter == nullptr)
        return;
    mKernelAdapter->kernel().setPatternInfoReader (&getPatternStore());
    attachMidiOutput (true);
    if (mUIEvents != nullptr)
        mKernelAdapter->kernel().setParameterReader (&mUIEvents->manager());
    else
        mKernelAdapter->kernel().setParameterReader (&mParameterReader);
}

KRMUIEventManager* KRMAudioProcessor::getUIEventManager() const noexcept
{
    return mUIEvents != nullptr ? &mUIEvents->manager() : nullptr;
}

KRMProjectOperations* KRMAudioProcessor::getProjectOperations() const noexcept
{
    return mUIEvents != nullptr ? mUIEvents->library().getOperations() : nullptr;
}

void KRMAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The flag goes up before anything else is looked at: an audio export
    // raises its own flag first and then waits for this one to fall, so
    // either this block sees the export (and is silent at once) or the
    // export waits for this block.
    mProcessing.store (true);
    if (mExporting.load() || isSuspended())
    {
        mProcessing.store (false, std::memory_order_release);
        buffer.clear();
        midi.clear();
        return;
    }

    mAudioThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    waitForLoadUnderWay();
    // A whole instrument that waits goes in before this block renders.
    takeWaitingInstrument();
    applyPendingKernelParameters();
    ++mHostBlockCount;
    if (mKernel != nullptr)
        mKernel->setHostBlockCount (mHostBlockCount);

    sendHeldNotices();
    mHostBlockSamples = buffer.getNumSamples();
    beginMidiOutput (updateTransport());
    VeltrumAudioFilter::processBlock (buffer, midi);
    endMidiOutput (midi, buffer.getNumSamples());

    mProcessing.store (false, std::memory_order_release);
}

void KRMAudioProcessor::flushPendingNoteOffs (int sampleOffset)
{
    for (size_t pad = 0; pad < mPadPending.size(); ++pad)
    {
        auto& pending = mPadPending[pad];
        const int status = pending.bytes[0] & 0xF0;
        const bool noteOff = pending.numBytes == 3 && (status == 0x80 || (status == 0x90 && pending.bytes[2] == 0));
        if (! noteOff)
            continue;
        juce::MidiMessageMetadata message (pending.bytes, pending.numBytes, sampleOffset);
        sendMidiToKernel (message, sampleOffset);
        pending = PendingPadMessage();
        mPadTime[pad] = sampleOffset;
    }
}

void KRMAudioProcessor::onEditorDeleted()
{
    mEditor = nullptr;
    VeltrumAudioFilter::onEditorDeleted();
}

namespace
{
std::atomic<KRMAudioProcessor::EditorFactory> gEditorFactory { nullptr };
}

void KRMAudioProcessor::setEditorFactory (EditorFactory factory) noexcept { gEditorFactory.store (factory); }

juce::AudioProcessorEditor* KRMAudioProcessor::createEditor()
{
    const auto factory = gEditorFactory.load();
    if (factory == nullptr)
        return nullptr;
    mEditor = factory (*this);
    return mEditor;
}

bool KRMAudioProcessor::hasEditor() const { return gEditorFactory.load() != nullptr; }

void KRMAudioProcessor::setOpenEditor (KRMOpenEditor* editor)
{
    mOpenEditor = editor;
    if (mUIEvents != nullptr)
        mUIEvents->library().setGuiInterface (editor != nullptr ? &editor->hub() : nullptr);
}

//==============================================================================
const juce::String KRMAudioProcessor::getParameterName (int index)
{
    if (mHostParameterMap == nullptr || ! juce::isPositiveAndBelow (index, kNumHostParameters))
        return {};
    return mHostParameterMap->getParameterName (index);
}

juce::String KRMAudioProcessor::getKernelParameterName (int id)
{
    return mHostParameterMap != nullptr ? mHostParameterMap->getParameterName (id) : juce::String();
}

bool KRMAudioProcessor::getParameterNameChars (int id, char* buffer, int& length)
{
    if (mHostParameterMap == nullptr)
    {
        length = 0;
        return false;
    }
    return mHostParameterMap->getParameterNameChars (id, buffer, length);
}

juce::String KRMAudioProcessor::getKernelParameterTextForValue (int id, float value)
{
    return mHostParameterMap != nullptr ? mHostParameterMap->getParameterTextForValue (id, value) : juce::String();
}

float KRMAudioProcessor::getParameter (int index)
{
    return mParameterHandler != nullptr ? mParameterHandler->getParameter (index) : 0.0f;
}

const juce::String KRMAudioProcessor::getParameterText (int index)
{
    if (mHostParameterMap == nullptr || ! juce::isPositiveAndBelow (index, kNumHostParameters))
        return {};
    return mHostParameterMap->getParameterText (index);
}

float KRMAudioProcessor::getControlParameter (int id) { return getParameter (id); }

namespace
{
// Set while this thread tells the host of a change: the framework hands the
// value straight back through setParameter, which must not apply it again.
thread_local bool tNotifyingHost = false;
} // namespace

void KRMAudioProcessor::setHostParameter (int index, float value)
{
    if (tNotifyingHost)
        return;
    if (index >= kNumHostParameters)
    {
        if (index == kHostKindParameter)
            setParameterFromControl (index, value, true, true, true, false, false, false, true, true, true);
        return;
    }
    if (index < 0 || ! std::isfinite (value))
        return;

    const bool editorOpen = mKernel != nullptr && mKernel->isEditorOpen();
    const bool updateController = mControllerFeedback[(size_t) index] != 0;
    if (mHostEdits != nullptr)
        mHostEdits->noteEdit (index, value);
    if (isMessageThread())
    {
        // Host automation on the message thread is applied whether or not an
        // editor is open: stored at once and handed to the kernel through its
        // GUI queue, so that the kernel takes it on its own thread.
        if (mParameterHandler != nullptr)
            mParameterHandler->setParameter (index, value);
        if (mHostEdits != nullptr)
            mHostEdits->applyPending();
        if (mKernel != nullptr)
            mKernel->queueParameter (index, value, editorOpen, updateController);
        return;
    }

    setParameterFromControl (index, value, editorOpen, true, updateController, false, false, false, true, true, true);
}

void KRMAudioProcessor::notifyHostParameter (int id, float value)
{
    if (! juce::isPositiveAndBelow (id, kNumHostParameters))
        return;
    tNotifyingHost = true;
    setParameterNotifyingHost (id, value);
    tNotifyingHost = false;
}

bool KRMAudioProcessor::isReportedParameter (int id) noexcept
{
    return in (id, 0, 2) || in (id, 7, 104) || id == 110 || in (id, 143, 238) || in (id, 287, 766)
           || in (id, 768, 815) || in (id, 832, 867) || in (id, 1635, 1637) || in (id, 1735, 1750)
           || in (id, 2376, 2421) || in (id, 2423, 2462) || id == 3177 || id == 3185;
}

bool KRMAudioProcessor::isUntimedParameter (int id) noexcept
{
    return in (id, 3, 4) || id == 6 || in (id, 109, 110);
}

void KRMAudioProcessor::clearReported (int id) noexcept
{
    if (juce::isPositiveAndBelow (id, parameters::kNumIds))
        mReported[(size_t) id].store (0, std::memory_order_release);
}

void KRMAudioProcessor::reapplyDrumParameter (int drum, int lane)
{
    const int id = KRMParameterIds::motionLaneBaseId (drum, lane);
    if (id >= 0 && mParameterHandler != nullptr)
        setParameterFromControl (id, mParameterHandler->getParameter (id), true, true, false, false, false, false, false,
                                 false, false);
}

void KRMAudioProcessor::setParameterFromControl (int id, float value, bool notifyGui, bool sendToKernel,
                                                 bool updateController, bool notifyHost, bool recordMotion,
                                                 bool force, bool allowEditMode, bool kernelFlag,
                                                 bool reportFirstChange)
{
    if (! juce::isPositiveAndBelow (id, parameters::kNumIds) || mParameterHandler == nullptr)
        return;
    // In the controller's erase mode a drum parameter that is touched names
    // the automation lane to erase; its value stays.
    if (allowEditMode && isDrumParameter (id) && mParameterHandler->getParameter (KRMParameterIds::kEditMode) == 1.0f)
    {
        mModeManager->handleItemPress (KRMHWModeManager::kAutomation, id);
        return;
    }

    const float old = mParameterHandler->getParameter (id);
    mParameterHandler->setParameter (id, value);

    if (mKernel == nullptr)
        return;
    if (updateController)
        controllerFeedback (id, value);
    if (sendToKernel)
        sendParameterToKernel (id, value, kernelFlag);

    const bool hostFlag = notifyHost && id < kNumHostParameters;
    const auto index = (size_t) id;

    if (mReported[index].load (std::memory_order_acquire) == 0 && (hostFlag || (reportFirstChange && isReportedParameter (id))))
    {
        // Event 83/34: id, the value before the change, the open-gesture flag.
        uint32_t oldBits = 0;
        std::memcpy (&oldBits, &old, sizeof (oldBits));
        const int32_t payload[3] = { id, (int32_t) oldBits, hostFlag ? 1 : 0 };
        if (mKernel->postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, KernelCommand::kEventEditStart, 0, 0),
                                (int) sizeof (payload), payload))
            mReported[index].store (1, std::memory_order_release);
    }

    if (notifyGui || hostFlag)
        noticeValue (id, value, (uint8_t) ((notifyGui ? 1u : 0u) | (hostFlag ? 2u : 0u)), force);

    if (recordMotion)
        mKernel->recordMotionValue (id, value);
}

bool KRMAudioProcessor::postValueNotice (int id, float value, uint8_t flags) noexcept
{
    // Event 12: id in header bytes 1-2, the GUI and host flags in byte 3, the value.
    uint32_t valueBits = 0;
    std::memcpy (&valueBits, &value, sizeof (valueBits));
    const uint32_t header = 12u + ((uint32_t) id << 8) + ((uint32_t) flags << 24);
    if (! mKernel->postEvent (header, 4, &valueBits))
        return false;
    // The window starts with a notice that went out.
    mLastNotifyBlock[(size_t) id].store (mKernel->getBlockCounter(), std::memory_order_relaxed);
    return true;
}

void KRMAudioProcessor::noticeValue (int id, float value, uint8_t flags, bool force) noexcept
{
    const auto index = (size_t) id;
    const uint32_t period = (uint32_t) (20.0 * mKernel->getBlocksPerMillisecond());
    const bool windowOpen = mLastNotifyBlock[index].load (std::memory_order_relaxed) + period >= mKernel->getBlockCounter();
    // A notice held back goes with this one.
    const uint8_t held = mHeldNotice[index].load (std::memory_order_relaxed);
    if ((force || ! windowOpen) && postValueNotice (id, value, (uint8_t) (flags | held)))
    {
        if (held != 0)
            mHeldNotice[index].fetch_and ((uint8_t) ~held, std::memory_order_relaxed);
        return;
    }
    // Within the window, or refused (the event reserve full): the value
    // store keeps the value, the notice follows when the window ends.
    mHeldNotice[index].fetch_or (flags, std::memory_order_relaxed);
    mHeldNoticeIds[index / 32].fetch_or (1u << (index % 32), std::memory_order_release);
}

void KRMAudioProcessor::sendHeldNotices() noexcept
{
    if (mKernel == nullptr || mParameterHandler == nullptr)
        return;
    const uint32_t now = mKernel->getBlockCounter();
    const uint32_t period = (uint32_t) (20.0 * mKernel->getBlocksPerMillisecond());
    for (size_t word = 0; word < mHeldNoticeIds.size(); ++word)
    {
        uint32_t bits = mHeldNoticeIds[word].exchange (0, std::memory_order_acquire);
        uint32_t keep = 0;
        while (bits != 0)
        {
            const int bit = juce::findHighestSetBit (bits);
            bits &= ~(1u << bit);
            const auto index = word * 32 + (size_t) bit;
            const uint8_t flags = mHeldNotice[index].load (std::memory_order_relaxed);
            if (flags == 0)
                continue;
            if (mLastNotifyBlock[index].load (std::memory_order_relaxed) + period < now
                && postValueNotice ((int) index, mParameterHandler->getParameter ((int) index), flags))
                mHeldNotice[index].fetch_and ((uint8_t) ~flags, std::memory_order_relaxed);
            else
                keep |= 1u << bit;
        }
        if (keep != 0)
            mHeldNoticeIds[word].fetch_or (keep, std::memory_order_release);
    }
}

void KRMAudioProcessor::sendParameterToKernel (int id, float value, bool kernelFlag)
{
    // The kernel's engine state belongs to the audio thread: a change from any
    // other thread (a host that automates from a thread of its own) waits for
    // the start of the next block.
    if (juce::Thread::getCurrentThreadId() == mAudioThread.load (std::memory_order_acquire))
    {
        mKernel->setParameter (id, value, kernelFlag);
        return;
    }
    mPendingKernelValues.leave (id, value);
}

void KRMAudioProcessor::discardPendingKernelParameters() noexcept
{
    mPendingKernelValues.discardAll();
}

void KRMAudioProcessor::applyPendingKernelParameters() noexcept
{
    if (mKernel == nullptr)
        return;
    mPendingKernelValues.takeAll ([this] (int id, float value) { mKernel->setParameter (id, value, true); });
}

void KRMAudioProcessor::queueControllerEvent (int kind, int id, int32_t value, int flags)
{
    if (mOfflineRender.load())
        return;
    const int32_t record[4] = { kind, id, value, flags };
    mControllerQueue.write (record, 4); // a full queue drops the event
}

void KRMAudioProcessor::processControllerInput()
{
    int32_t e[4];
    while (mControllerQueue.read (e, 4))
    {
        const int kind = e[0], id = e[1], flags = e[3];
        const int32_t value = e[2];
        if (kind < 0)
            continue;
        if (kind == 0 || kind == 1)
        {
            float v = (float) value;
            if (kind == 0)
                std::memcpy (&v, &value, sizeof (v));
            if (id != 3169)
                setParameterFromControl (3184, 0.0f, false, false, false, false, false, false, true, true, true);
            mModeManager->restartDisplayTimeout();
            setParameterFromControl (id, v, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
                                     (flags & 16) != 0, false, true, true, true);
        }
        else if (kind == 2)
        {
            setParameterFromControl (3184, 0.0f, false, false, false, false, false, false, true, true, true);
            mModeManager->restartDisplayTimeout();
            handleControlEvent (id, value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, 0, 0, 3);
        }
        else if (kind == 3)
        {
            sendPadPressure (id, value);
        }
    }
    if (mControllerManager == nullptr || mKernel == nullptr)
        return;
    mControllerManager->tick();
    // The controller's display, mirrored on the editor's screen.
    KRMHWScreenText text;
    while (mControllerManager->popScreenText (text))
        mKernel->sendEventToGui (kControllerDisplayEvent | (KRMHWScreenText::kBytes << 16), KRMHWScreenText::kBytes,
                                 text.bytes);
}

void KRMAudioProcessor::sendPadPressure (int pad, int pressure)
{
    if (getControlParameter (2531) != 0.0f) // roller on
        return;
    const uint8_t bytes[3] = { 0xA0, (uint8_t) (drumnotes::noteOfDrum (pad) & 0x7F), (uint8_t) (pressure & 0x7F) };
    sendMidiToKernel (juce::MidiMessageMetadata (bytes, 3, 0), 0);
}

//==============================================================================
void KRMAudioProcessor::performUndoableAction (juce::UndoableAction* action, const juce::String& name)
{
    mUndoHistory.perform (action, name);
}

void KRMAudioProcessor::postUndoableAction (juce::UndoableAction* action, const juce::String& name)
{
    mUndoHistory.post (action, name);
}

KRMInstrumentUndoOwner* KRMAudioProcessor::getUndoOwner() const noexcept { return mEventServices.get(); }

void KRMAudioProcessor::undo() { mUndoHistory.undo(); }
void KRMAudioProcessor::redo() { mUndoHistory.redo(); }

void KRMAudioProcessor::writeState (juce::MemoryBlock& block)
{
    if (mHostEdits != nullptr)
        mHostEdits->applyPending(); // the state holds every value the host set
    juce::MemoryOutputStream compressed (256);
    juce::String problem;
    {
        auto compressor = zstream::makeCompressor (compressed, zstream::kHostStatePieceBytes);
        if (mChunkManager != nullptr)
            zstream::useMemo (*compressor, mChunkManager->getHostStateMemo());
        if (mFilterManager != nullptr && mFilterManager->saveState (*compressor, problem)
            && compressor->getPosition() > kMaxStateBytes)
            problem = "it is larger than a state can be";
    } // the compressor ends the stream as it goes
    // A state the instrument would refuse to read is never handed out: the
    // host keeps no state rather than one that cannot be reopened.
    if (problem.isNotEmpty())
    {
        juce::Logger::writeToLog ("The instrument's state was not written: " + problem);
        block.reset();
        return;
    }
    block.replaceAll (compressed.getData(), compressed.getDataSize());
}

bool KRMAudioProcessor::readState (const void* data, int size)
{
    auto refuse = [this] (const juce::String& why)
    {
        mLastStateError = why;
        juce::Logger::writeToLog ("The host's state was not taken: " + why);
        return false;
    };
    if (mFilterManager == nullptr || mChunkManager == nullptr)
        return refuse ("the instrument is not initialised");
    if (data == nullptr || size <= 0)
        return refuse ("the state is empty");
    // Edits the host made before this state go in before it, never after.
    if (mHostEdits != nullptr)
        mHostEdits->applyPending();

    // Everything is read and checked before anything changes. The state lies
    // whole in memory, so it is inflated at once (on several threads when it
    // is made of the compressor's pieces) and read from there.
    auto& bytes = mChunkManager->getHostStateBuffer();
    size_t consumed = 0;
    juce::String error;
    if (! zstream::inflateWhole (static_cast<const uint8_t*> (data), (size_t) size, bytes, kMaxStateBytes, consumed,
                                 error))
        return refuse (error);
    // Bytes after the stream: the host handed over more than a state (two
    // blocks, or a wrong one).
    if (consumed < (size_t) size)
        return refuse ("the state has data after its end");
    // Kept until the state is taken: the staged image may stay in it.
    image::KeptMemoryInputStream in (bytes.data(), bytes.size());
    KRMPresetFilterManager::PendingState state;
    if (! mFilterManager->parseState (in, state, error))
    {
        mChunkManager->discardStagedData();
        return refuse (error);
    }

    // The images and values take the state here; the kernel keeps playing
    // its own copy of the old instrument until the whole new one replaces it
    // (at once, or at the start of the next block while the host processes).
    // Held until the state's set is built: a push of library data from the
    // message thread in between would take the effect controls back from the
    // effect blocks and lose the values the host saved.
    const juce::ScopedLock sl (mKernelLoadLock);
    if (! mFilterManager->applyState (state))
        return refuse ("the library is busy with a package");
    // The host's texts follow the restored kit at once, also for the values
    // that drive nothing in it (a macro without an assignment).
    mHostParameterMap->refreshDisplayEntries();
    // The values a host saved stand: an effect control it automated is in
    // them, not in the effect's block.
    pushInstrumentToKernel (true, true);
    mLastStateError.clear();
    return true;
}

void KRMAudioProcessor::reloadState()
{
    if (mPreparing)
    {
        mReloadAfterPrepare = true; // once the kernel has its new rate
        return;
    }
    suspendProcessing (true);
    while (isProcessing())
        juce::Thread::sleep (50);
    // The instrument as it stands goes into the kernel again, built at the
    // new rate and with its samples converted to it: what writing the state
    // and reading it back gives, without writing, inflating and keeping its
    // 38 MB image twice over. Edits the host made go in first, as a saved
    // state would hold them.
    if (mHostEdits != nullptr)
        mHostEdits->applyPending();
    pushInstrumentToKernel (true, true);
    suspendProcessing (false);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
