#include "kernel/KernelBase.h"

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

bool KernelBase::postEvent (uint32_t header, int byteCount, const void* payload)
{
    if (byteCount < 0 || byteCount > kMaxPayloadBytes - 4 || (byteCount > 0 && payload == nullptr))
        return false;
    int32_t* slot = allocateEvent (byteCount + 8);
    if (slot == nullptr)
        return false;
    // Events reserved inside the kernel count word 0 itself in their length.
    slot[kLengthWord] = byteCount + 8;
    slot[kHeaderWord] = (int32_t) header;
    if (byteCount > 0)
        std::memcpy (slot + kFirstPayloadWord, payload, (size_t) byteCount);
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
    mProxy = new (std::nothrow) AudioKernelProxy();
    mSignalPools.reset();
}

PluginSoftwareKernel::~PluginSoftwareKernel()
{
    delete mProxy;
    mProxy = nullptr;
    mLongBuffers.freeMemory();
}

int32_t* PluginSoftwareKernel::allocateEvent (int length)
{
    if (length > kSlotBytes || mEventCount >= kEventSlots)
        return nullptr;
    int32_t* slot = mEventSlots[mEventCount++];
    std::memset (slot, 0, sizeof (int32_t) * kSlotWords);
    return slot;
}

void PluginSoftwareKernel::flushEvents()
{
    // Every reserved event is offered once. One the queue refuses (full, or
    // holding the free word) is dropped and counted rather than kept, so that
    // no event is ever delivered twice.
    for (int i = 0; i < mEventCount; ++i)
    {
        const auto& slot = *reinterpret_cast<const KernelCommandSlot*> (mEventSlots[i]);
        if (mProxy == nullptr || ! mProxy->eventQueue().push (slot))
            ++mDroppedEvents;
    }
    mEventCount = 0;
}

void PluginSoftwareKernel::init()
{
    mGlobals.mVoiceTable = &mVoices.table;
    for (auto& g : mGlobals.mVoiceGroups)
    {
        g[0] = 31;
        g[1] = 1;
    }
    mGlobals.mKernel[0] = mGlobals.mKernel[1] = this;
    mGlobals.mLevelsRecord = getTopParameterBlock (70);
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

    KernelBase::init();
}

void PluginSoftwareKernel::setSampleRate (double rate)
{
    mGlobals.mSignalPools = &mSignalPools;
    mGlobals.setSampleRate (rate);
}

void PluginSoftwareKernel::drainQueue (VKCommandQueue& queue) noexcept
{
    KernelCommandSlot slot;
    while (queue.pop (slot))
        if (mParser.parseSlot (slot.words, commandTarget()) < 0)
            break; // the parser asks to stop this queue for this block
}

int PluginSoftwareKernel::render (int, void*, int channelCount, float* outputs, int sampleCount)
{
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
    renderVoices (mSharedBuffers);
    renderDualStereoFilters();
    renderGlobalStage();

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
