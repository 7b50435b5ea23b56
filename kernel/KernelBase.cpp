#include "kernel/KernelBase.h"

#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb2.h"
#include "engine/runtime/StageClock.h"
#include "platform/Platform.h"

#include <cstring>
#include <new>

namespace VELTRUM
{
using namespace KernelCommand;

//==============================================================================
KernelBase::KernelBase()
{
    for (int i = 0; i < kSharedBuffers; ++i)
    {
        mConstantSignals[i] = &mSilentConstant;
        mSharedBuffers[i] = mSilentSignal.values;
    }
    mModulePoolsReady = createModulePools (mModulePools);
}

KernelBase::~KernelBase()
{
    destroyModulePools (mModulePools);
}

bool KernelBase::eventFits (int byteCount, const void* payload) noexcept
{
    return byteCount >= 0 && byteCount <= kMaxPayloadBytes - 4 && (byteCount == 0 || payload != nullptr);
}

void KernelBase::writeEvent (int32_t* slot, uint32_t header, int byteCount, const void* payload) noexcept
{
    slot[kLengthWord] = byteCount + 8;
    slot[kHeaderWord] = (int32_t) header;
    if (byteCount > 0)
        std::memcpy (slot + kFirstPayloadWord, payload, (size_t) byteCount);
}

bool KernelBase::postEvent (uint32_t header, int byteCount, const void* payload)
{
    if (! eventFits (byteCount, payload))
        return false;
    int32_t* slot = allocateEvent (byteCount + 8);
    if (slot == nullptr)
        return false;
    writeEvent (slot, header, byteCount, payload);
    return true;
}

void KernelBase::init()
{
    mGlobals.mBlockStart = platform::highResolutionTicks();
    for (int i = 0; i < kSharedBuffers; ++i)
    {
        mConstantSignals[i] = &mSilentConstant;
        mSharedBuffers[i] = mSilentSignal.values;
    }
    mGlobals.mKernel[0] = mGlobals.mKernel[1] = this;

    setupTopProgram();
    if (mKernelId == 1)
    {
        takePoolSnapshot();
        mPoolUsageBaseline = mPoolUsage;
    }
    setupProgramPointers();

    for (int i = 0; i < kDrumPrograms; ++i)
    {
        std::memset (mProgramBuffers[i], 0, sizeof (mProgramBuffers[i]));
        std::memset (mProgramOutputs[i], 0, sizeof (mProgramOutputs[i]));
        if (KernelProgramInterface* p = program (i))
            p->init (i, mGlobals);
    }
}

void KernelBase::takePoolSnapshot() noexcept
{
    mPoolUsage.audioSignalsFree = (uint16_t) mSignalPools.audioFreeCount();
    mPoolUsage.controlSignalsFree = (uint16_t) mSignalPools.controlFreeCount();
    for (int i = 0; i < kModulePoolCount; ++i)
        mPoolUsage.modulePoolsInUse[i] = mModulePools.inUse (i);
}

//==============================================================================
PluginSoftwareKernel::PluginSoftwareKernel()
{
    for (int i = 0; i < kEventSlots; ++i)
        mEventCells[i].sequence.store ((uint32_t) i, std::memory_order_relaxed);
    mProxy = new (std::nothrow) AudioKernelProxy();
    mSignalPools.reset();
}

PluginSoftwareKernel::~PluginSoftwareKernel()
{
    finishInit();
    delete mProxy;
    mProxy = nullptr;
    mLongBuffers.freeMemory();
}

int32_t* PluginSoftwareKernel::claimEventCell (uint32_t& position) noexcept
{
    position = mEventClaimed.load (std::memory_order_relaxed);
    for (;;)
    {
        EventCell& cell = mEventCells[position % (uint32_t) kEventSlots];
        const uint32_t sequence = cell.sequence.load (std::memory_order_acquire);
        const auto difference = (int32_t) (sequence - position);
        if (difference == 0)
        {
            if (mEventClaimed.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
            {
                std::memset (cell.words, 0, sizeof (cell.words));
                return cell.words;
            }
        }
        else if (difference < 0)
        {
            // Every cell is reserved: 1024 events are waiting for the flush.
            mRefusedEvents.fetch_add (1, std::memory_order_relaxed);
            return nullptr;
        }
        else
            position = mEventClaimed.load (std::memory_order_relaxed);
    }
}

void PluginSoftwareKernel::publishEventCell (uint32_t position) noexcept
{
    mEventCells[position % (uint32_t) kEventSlots].sequence.store (position + 1, std::memory_order_release);
}

int32_t* PluginSoftwareKernel::allocateEvent (int length)
{
    if (length > kSlotBytes)
        return nullptr;
    if (mRenderThread.load (std::memory_order_acquire) != std::this_thread::get_id())
    {
        // The caller would fill the slot while the flush may read it.
        mRefusedEvents.fetch_add (1, std::memory_order_relaxed);
        return nullptr;
    }
    uint32_t position = 0;
    int32_t* slot = claimEventCell (position);
    // The flush runs on this same thread after the caller has filled the
    // slot, so the cell can count as complete at once.
    if (slot != nullptr)
        publishEventCell (position);
    return slot;
}

bool PluginSoftwareKernel::postEvent (uint32_t header, int byteCount, const void* payload)
{
    if (! eventFits (byteCount, payload))
        return false;
    uint32_t position = 0;
    int32_t* slot = claimEventCell (position);
    if (slot == nullptr)
        return false;
    writeEvent (slot, header, byteCount, payload);
    publishEventCell (position);
    return true;
}

void PluginSoftwareKernel::flushEvents()
{
    // Every complete event goes to the queue once, in order. When the queue
    // is full the flush stops: that event and the ones after it stay in the
    // reserve for the next flush, and the ones delivered before it are gone
    // from it, so nothing is sent twice or lost. Only an event holding the
    // free word, which no queue takes, is dropped and counted. A cell another
    // thread is still filling ends this flush too; it goes with the next one.
    // Nothing here prints, allocates or waits: this runs at the end of the block.
    uint32_t position = mEventFlushed.load (std::memory_order_relaxed);
    for (;;)
    {
        EventCell& cell = mEventCells[position % (uint32_t) kEventSlots];
        if (cell.sequence.load (std::memory_order_acquire) != position + 1)
            break;
        const auto& slot = *reinterpret_cast<const KernelCommandSlot*> (cell.words);
        if (mProxy == nullptr || slot.holdsFreeWord())
            mDroppedEvents.fetch_add (1, std::memory_order_relaxed);
        else if (! mProxy->eventQueue().push (slot))
            break;
        cell.sequence.store (position + (uint32_t) kEventSlots, std::memory_order_release);
        ++position;
        mEventFlushed.store (position, std::memory_order_release);
    }
}

void PluginSoftwareKernel::init()
{
    finishInit(); // a second init waits for the first one's memory
    mGlobals.mVoiceTable = &mVoices.table;
    for (auto& g : mGlobals.mVoiceGroups)
    {
        g[0] = 31;
        g[1] = 1;
    }
    mGlobals.mKernel[0] = mGlobals.mKernel[1] = this;
    mGlobals.mLevelsRecord = getTopParameterBlock (70);
    // The program table is filled again by the base's init; the globals need
    // the programs' images now.
    setupProgramPointers();
    for (int i = 0; i < kDrumPrograms; ++i)
        mGlobals.mProgramImages[i] = program (i) != nullptr ? &program (i)->parameterImage() : nullptr;
    mGlobals.mModulePools = &mModulePools;
    mGlobals.mSignalPools = &mSignalPools;
    mGlobals.mDrumProgramTable = &mProgramTable[1];
    mGlobals.mVoiceRecords[0] = mGlobals.mVoiceRecords[1] = &mVoices;

    mLongBuffers.init (&mGlobals);
    mGlobals.mLongBufferTable = &mLongBuffers;
    mGlobals.mDelayBlockPool = &mDelayBlocks;

    mGlobals.mControlWords[1] = 1;
    mGlobals.mBlockDurationMicros = 0;
    mGlobals.setSampleRate (44100.0);
    mGlobals.mTempo = 120.0f;
    if (mEffectMemoryBeside)
        mEffectMemory.start ([this] { prepareEffectMemory(); });
    else
        prepareEffectMemory();

    KernelBase::init();
}

void PluginSoftwareKernel::beginInit()
{
    mEffectMemoryBeside = true;
    init();
    mEffectMemoryBeside = false;
}

void PluginSoftwareKernel::finishInit() noexcept { mEffectMemory.finish(); }

void PluginSoftwareKernel::setSampleRate (double rate)
{
    finishInit();
    mGlobals.mSignalPools = &mSignalPools;
    mGlobals.setSampleRate (rate);
    prepareEffectMemory();
}

void PluginSoftwareKernel::prepareEffectMemory() noexcept
{
    // The Reverb2 in each of the four slots that offer it (two returns, two
    // master effects) takes its runs from the bottom of the delay blocks.
    constexpr int kReverb2Slots = 4;
    mDelayBlocks.commitBlocks (kReverb2Slots * reverb2::blocksAt (mGlobals.mSampleRate));
    mLongBuffers.commitMemory (mGlobals.mSampleRate);
    // The Plate's pool elements: the rings it carves at this rate.
    commitModulePoolElements (mModulePools, getModulePoolClass (kModulePlateReverb),
                              plate::bytesInUseAt (mGlobals.mSampleRate));
}

namespace
{
// The command ring's room for everything one slot can hold.
constexpr int kRoomForOneSlot = 2 * KernelCommand::kSlotWords;
} // namespace

void PluginSoftwareKernel::drainQueue (VKCommandQueue& queue) noexcept
{
    // A slot is taken only while the command ring has room for all it can
    // hold: a slot the ring cannot take would be cut short and lost, where
    // the ones left in the queue simply wait for the next block.
    KernelCommandSlot slot;
    while (mParser.freeCommandCells() >= kRoomForOneSlot && queue.pop (slot))
        if (mParser.parseSlot (slot.words, commandTarget()) < 0)
            break; // the parser asks to stop this queue for this block
}

bool PluginSoftwareKernel::loadInstrument (const KernelCommandSlot* slots, int count) noexcept
{
    // Events the load reserves (program states, parameter reports) go out
    // with the next block's flush, as if a block had made them.
    const RenderThreadMark thread (mRenderThread);
    KRMKernelCommandTarget& target = commandTarget();
    mParser.stopAllProgramsAtOnce (target);
    bool whole = true;
    for (int i = 0; i < count; ++i)
    {
        // Executed as the ring fills: a kit is many times what the ring holds.
        if (mParser.freeCommandCells() < kRoomForOneSlot)
            mParser.executeCommands (target);
        if (mParser.parseSlot (slots[i].words, target) < 0)
            whole = false;
    }
    mParser.executeCommands (target);
    mParser.runLoadedProgramsAtOnce();
    return whole;
}

int PluginSoftwareKernel::render (int, void*, int channelCount, float* outputs, int sampleCount)
{
    const RenderThreadMark renderThread (mRenderThread);
    const StageTimer blockTimer (mGlobals.mStageClock, StageClock::kBlock);

    // 1. Block timing.
    mGlobals.mBlockStart = platform::highResolutionTicks();
    ++mGlobals.mBlockCounter;
    mGlobals.mBlockDurationMicros = (int64_t) (mGlobals.mMsPerSample * 32000.0f);

    KRMKernelCommandTarget& target = commandTarget();

    // 2. Deferred note-offs of programs whose hold was released.
    mParser.drainNoteRings (target);

    // 3. The real-time queue, then the GUI queue, fed to the command parser.
    if (mProxy != nullptr)
    {
        drainQueue (mProxy->realtimeQueue());
        drainQueue (mProxy->guiQueue());
    }

    // 4. Voice assignment.
    for (int i = 0; i < kDrumPrograms; ++i)
        if (mParser.isProgramLoaded (i) && mParser.isProgramEnabled (i))
            if (KernelProgramInterface* p = program (i))
                p->assignVoices();

    // 5. Hook.
    hook15();

    // 6. Program pass 0.
    for (int i = 0; i < kDrumPrograms; ++i)
        if (mParser.isProgramLoaded (i) && mParser.isProgramEnabled (i))
            if (KernelProgramInterface* p = program (i))
                p->render (0, mProgramOutputs[i], &mSharedBuffers[4 * i]);

    // 7. The shared buffers start silent.
    for (int i = 0; i < kSharedBuffers; ++i)
        std::memset (mSharedBuffers[i], 0, sizeof (float) * kBlockSize);

    // 8-10. Voices, drum filters with insert effects, master stage.
    {
        const StageTimer timer (mGlobals.mStageClock, StageClock::kVoicePass);
        renderVoices (mSharedBuffers);
    }
    renderDualStereoFilters();
    {
        const StageTimer timer (mGlobals.mStageClock, StageClock::kMasterStage);
        renderGlobalStage();
    }

    // 11. Host outputs.
    writeOutputs (channelCount, outputs, sampleCount);

    // 12-14. Program life, deferred commands, voice retirement.
    bool changed[kDrumPrograms] = {};
    mParser.updateProgramStates (changed, target);
    mParser.executeCommands (target);
    mParser.retireVoices (target);
    bool loaded[kDrumPrograms];
    for (int i = 0; i < kDrumPrograms; ++i)
        loaded[i] = mParser.isProgramLoaded (i);
    releaseFinishedVoices (mVoices, loaded);

    // 15. Pool usage.
    takePoolSnapshot();

    // 16. Long buffers.
    mLongBuffers.transferBlock();

    // 17. The block's events go to the GUI.
    flushEvents();
    return 0;
}

void PluginSoftwareKernel::renderVoices (float* const*)
{
}

} // namespace VELTRUM
