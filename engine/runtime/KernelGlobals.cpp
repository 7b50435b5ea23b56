#include "engine/runtime/KernelGlobals.h"

#include "platform/Platform.h"
#include "tables/DspConstants.h"

namespace VELTRUM
{
bool allocateAlignedBuffer (AlignedBuffer& buffer) noexcept
{
    if (buffer.size == AlignedBuffer::kFloats && buffer.data != nullptr)
        return true;
    freeAlignedBuffer (buffer);
    buffer.raw = platform::alignedAllocate (sizeof (float) * AlignedBuffer::kFloats);
    if (buffer.raw == nullptr)
        return false;
    buffer.data = static_cast<float*> (buffer.raw);
    buffer.size = AlignedBuffer::kFloats;
    return true;
}

void freeAlignedBuffer (AlignedBuffer& buffer) noexcept
{
    platform::alignedFree (buffer.raw);
    buffer.raw = nullptr;
    buffer.data = nullptr;
    buffer.size = 0;
}

KernelGlobals::KernelGlobals() noexcept
{
    for (auto& g : mVoiceGroups)
    {
        g[0] = 31;
        g[1] = 1;
    }
    mCounterFrequency = platform::highResolutionTicksPerSecond();
    mBlockStart = platform::highResolutionTicks();
}

KernelGlobals::~KernelGlobals()
{
    freeAlignedBuffer (mScratch);
}

void KernelGlobals::setSampleRate (double rate) noexcept
{
    if (rate == 48000.0)
    {
        mRateClass = k48000;
        mSampleRate = 48000.0f;
        mRateKHz = 48.0f;
    }
    else if (rate == 96000.0)
    {
        mRateClass = k96000;
        mSampleRate = 96000.0f;
        mRateKHz = 96.0f;
    }
    else if (rate == 88200.0)
    {
        mRateClass = k88200;
        mSampleRate = 88200.0f;
        mRateKHz = 88.2f;
    }
    else
    {
        mRateClass = k44100;
        mSampleRate = 44100.0f;
        mRateKHz = 44.1f;
    }
    mDoubledRate = 2.0f * mSampleRate;
    mInverseSampleRate = 1.0f / mSampleRate;
    mInverseDoubledRate = 1.0f / mDoubledRate;
    mMsPerSample = 1.0f / mRateKHz;
    const BlockTiming timing = blockTimingForRate (rate);
    mBlockDuration = timing.period;
    mBlocksPerSecond = timing.rate;
    mBlockDurationMs = mBlockDuration * 1000.0f;
    mBlocksPerMs = mBlocksPerSecond * 0.001f;
}

} // namespace VELTRUM
