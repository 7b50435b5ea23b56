/*
 * Turns the host's sample rate into the rate, block timing and rate class fields the engine reads,
 * and frees the scratch buffer with the globals. setSampleRate first asks sampleRateRefusal, then
 * derives its fields from one rate, the host's own or a limit, so they agree with each other even
 * after a refusal.
 */
#include "engine/runtime/KernelGlobals.h"

#include "platform/Platform.h"
#include "tables/DspConstants.h"

#include <cmath>

namespace VELTRUM
{
bool allocateAlignedBuffer (AlignedBuffer& buffer) noexcept
{
    if (buffer.size == AlignedBuffer::kFloats && buffer.data != nullptr)
        return true;
    // Clears the record first, so a failed allocation leaves data null and size 0, and a later
    // call tries again.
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
    // The array has no initializer in the class, so each pair gets its start values here.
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

int32_t KernelGlobals::rateClassOf (double rate) noexcept
{
    int32_t best = k44100;
    double bestDistance = 1e300;
    for (int32_t c = 0; c < kRateClasses; ++c)
    {
        // The logarithm compares ratios: 66150 Hz is 0.29 from 88200 and 0.32 from 48000, so it
        // lands in k88200 although 48000 is nearer in Hz. A rate of zero or less never beats the
        // starting distance and stays k44100.
        const double distance = rate > 0.0 ? std::fabs (std::log (rate / kRateClassRates[c])) : 1e300;
        if (distance < bestDistance)
        {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

const char* sampleRateRefusal (double rate) noexcept
{
    static_assert (kMinSampleRate == 22050.0 && kMaxSampleRate == 192000.0, "the reasons name the limits");
    // The negated comparison also refuses NaN, for which setSampleRate then falls back to
    // kMinSampleRate.
    if (! (rate >= kMinSampleRate))
        return "the sample rate is below 22050 Hz, the lowest the instrument plays at: it stays silent";
    if (! (rate <= kMaxSampleRate))
        return "the sample rate is above 192000 Hz, the highest the instrument plays at: it stays silent";
    return "";
}

bool KernelGlobals::setSampleRate (double rate) noexcept
{
    mRateAccepted = sampleRateRefusal (rate)[0] == '\0';
    // A refused rate leaves the fields at the nearest accepted one, so whatever
    // reads them stays in the ranges it was made for.
    const double played = mRateAccepted ? rate : (rate > kMaxSampleRate ? kMaxSampleRate : kMinSampleRate);
    mRateClass = rateClassOf (played);
    mSampleRate = (float) played;
    mRateKHz = (float) (played / 1000.0);
    mDoubledRate = 2.0f * mSampleRate;
    mInverseSampleRate = 1.0f / mSampleRate;
    mInverseDoubledRate = 1.0f / mDoubledRate;
    mMsPerSample = 1.0f / mRateKHz;
    const BlockTiming timing = blockTimingForRate (played);
    mBlockDuration = timing.period;
    mBlocksPerSecond = timing.rate;
    mBlockDurationMs = mBlockDuration * 1000.0f;
    mBlocksPerMs = mBlocksPerSecond * 0.001f;
    return mRateAccepted;
}

} // namespace VELTRUM
