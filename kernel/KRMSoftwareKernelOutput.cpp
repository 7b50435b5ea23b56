// The output stage: the master pair with its smoothed gain and the sample
// preview, the drums' aux pairs and the metronome click, written to the host
// outputs, behind the last guard of the instrument's sound; and the hand-over
// of the preview source.
#include "kernel/KRMSoftwareKernel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <thread>

namespace VELTRUM
{
namespace
{
constexpr float kDenormalGuard = 1.0e-25f;
constexpr float kSilentLevelDb = -140.0f; // the envelope's measure of a zero sample

// No sample beyond this leaves the kernel: +12 dB over full scale. The main pair
// is clipped to 1 (or softly limited) before it; an aux pair, a return or a
// master effect turned far up could otherwise hand the host any level.
constexpr float kOutputBound = 4.0f;
// The guard's notice goes out at most this often.
constexpr float kSilenceNoticeSeconds = 0.25f;

/** The last guard of one channel's block: from its first non-finite sample on the
    channel is silent for the rest of the block (a NaN or infinity says nothing of
    the samples around it); every other sample is held to +-kOutputBound. Returns
    the non-finite samples met. */
int guardChannel (float* x, int n) noexcept
{
    // A block that is finite throughout (all but never) is held four samples at
    // a time: max and min give std::clamp's result for every finite value, -0
    // included. Otherwise the samples go one by one from the start.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
    __m128 finite = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    int whole = n - n % 4;
    for (int j = 0; j < whole; j += 4)
        finite = _mm_and_ps (finite, _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (x + j), magnitude), largest));
    if (_mm_movemask_ps (finite) == 0xf)
    {
        const __m128 low = _mm_set1_ps (-kOutputBound), high = _mm_set1_ps (kOutputBound);
        for (int j = 0; j < whole; j += 4)
            _mm_storeu_ps (x + j, _mm_min_ps (_mm_max_ps (_mm_loadu_ps (x + j), low), high));
    }
    else
        whole = 0;
    for (int j = whole; j < n; ++j)
    {
        if (! std::isfinite (x[j]))
        {
            int nonFinite = 0;
            for (int k = j; k < n; ++k)
            {
                nonFinite += ! std::isfinite (x[k]);
                x[k] = 0.0f;
            }
            return nonFinite;
        }
        x[j] = std::clamp (x[j], -kOutputBound, kOutputBound);
    }
    return 0;
}

// Parameter ids the output stage reads.
constexpr int kParamAuxRouteFirst = 1735;
constexpr int kParamClickPair = 2402;
} // namespace

void KRMSoftwareKernel::settleOutputStage() noexcept
{
    mMasterGain = mMasterStage.masterVolume();
    mLevelEnvelope = kSilentLevelDb;
    mGainReduction = 0.0f;
    mClipFlag = false;
}

void KRMSoftwareKernel::writeOutputs (int channelCount, float* outputs, int sampleCount)
{
    if (outputs == nullptr || channelCount <= 0)
        return;
    const int samples = std::clamp (sampleCount, 0, kBlockSize);

    // 1. Every channel starts silent.
    for (int c = 0; c < channelCount; ++c)
        std::memset (outputs + (size_t) c * kBlockSize, 0, sizeof (float) * kBlockSize);

    // 2. The master pair, worked on in the kernel's own buffers.
    const float* masterLeft = nullptr;
    const float* masterRight = nullptr;
    getOutputPair (0, masterLeft, masterRight);
    float left[kBlockSize], right[kBlockSize];
    std::memcpy (left, masterLeft, sizeof (left));
    std::memcpy (right, masterRight, sizeof (right));

    // 3. Master gain, smoothed per sample.
    const float target = mMasterStage.masterVolume();
    for (int j = 0; j < kBlockSize; ++j)
    {
        float g = mMasterGain + (target - mMasterGain) * mOutputGlides.masterGain;
        g = (g + kDenormalGuard) - kDenormalGuard;
        mMasterGain = g;
        mBlockGains[j] = g;
        left[j] *= g * 2.0f;
        right[j] *= g * 2.0f;
    }

    // 4. Sample preview, taken over without a lock.
    mPreviewInUse.store (true, std::memory_order_seq_cst);
    if (KRMPreviewSource* preview = mPreviewSource.load (std::memory_order_seq_cst))
        if (preview->pullBlock (mPreviewSamples, kBlockSize))
            for (int j = 0; j < kBlockSize; ++j)
            {
                left[j] += mPreviewSamples[j];
                right[j] += mPreviewSamples[j];
            }
    mPreviewInUse.store (false, std::memory_order_release);
    // The guard before the clip stage too: a NaN there would stay in its level
    // envelope and silence the main pair for good.
    int nonFinite = guardChannel (left, kBlockSize) + guardChannel (right, kBlockSize);

    // 5. Soft clip or hard clip, with the level envelope and the clip flag.
    mClipFlag = false;
    const bool softClip = mMasterStage.softClip();
    for (int j = 0; j < kBlockSize; ++j)
    {
        const float l = left[j], r = right[j];
        float level = softClip ? std::sqrt (std::max (l * l, r * r)) : std::max (std::fabs (l), std::fabs (r));
        const float dB = level > 0.0f ? 20.0f * std::log10 (level) : kSilentLevelDb;
        const float rise = mOutputGlides.levelRise;
        const float fall = softClip ? mOutputGlides.levelFallSoft : mOutputGlides.levelFallHard;
        mLevelEnvelope += (dB - mLevelEnvelope) * (dB > mLevelEnvelope ? rise : fall);
        if (mLevelEnvelope > 0.0f)
            mClipFlag = true;

        if (softClip)
        {
            const float over = mLevelEnvelope + 12.0f;
            if (over > 0.0f)
            {
                const float reduction = 6.0f * (1.0f - std::exp (-over / 6.0f)) - over;
                mGainReduction += (reduction - mGainReduction)
                                * (reduction < mGainReduction ? mOutputGlides.reductionDown : mOutputGlides.reductionUp);
                const float gain = std::pow (10.0f, 0.05f * mGainReduction);
                left[j] *= gain;
                right[j] *= gain;
            }
        }
        else
        {
            left[j] = std::clamp (left[j], -1.0f, 1.0f);
            right[j] = std::clamp (right[j], -1.0f, 1.0f);
        }
    }

    // 6. The master pair.
    if (channelCount >= 1)
        std::memcpy (outputs, left, sizeof (float) * (size_t) samples);
    if (channelCount >= 2)
        std::memcpy (outputs + kBlockSize, right, sizeof (float) * (size_t) samples);

    // 7. Aux pairs: a bus that several drums share reaches its pair once.
    bool named[17] = {};
    for (int i = 0; i < kDrumPrograms; ++i)
    {
        const int v = (int) (parameter (kParamAuxRouteFirst + i) - 1.0f);
        if (v >= 0 && v < 16)
            named[v + 1] = true;
    }
    for (int k = 1; k <= 16; ++k)
    {
        if (! named[k] || 2 * k + 1 >= channelCount)
            continue;
        const float* busLeft = nullptr;
        const float* busRight = nullptr;
        getOutputPair (k, busLeft, busRight);
        float* outLeft = outputs + (size_t) (2 * k) * kBlockSize;
        float* outRight = outLeft + kBlockSize;
        for (int j = 0; j < samples; ++j)
        {
            outLeft[j] += busLeft[j] * mBlockGains[j];
            outRight[j] += busRight[j] * mBlockGains[j];
        }
    }

    // 8. Metronome.
    if (mClickActive)
    {
        ClickSound& click = mClicks[mCurrentClick];
        mixClick();
        const int k = (int) (parameter (kParamClickPair) - 1.0f);
        if (k >= -1 && 2 * k + 3 < channelCount)
        {
            float* outLeft = outputs + (size_t) (2 * k + 2) * kBlockSize;
            float* outRight = outLeft + kBlockSize;
            for (int j = 0; j < samples; ++j)
            {
                outLeft[j] += click.left.values[j];
                outRight[j] += click.right.values[j];
            }
        }
    }

    // 9. The last guard, over every channel the host gets.
    for (int c = 0; c < channelCount; ++c)
        nonFinite += guardChannel (outputs + (size_t) c * kBlockSize, kBlockSize);
    reportSilencedOutput (nonFinite);
}

void KRMSoftwareKernel::reportSilencedOutput (int nonFinite) noexcept
{
    if (nonFinite > 0)
    {
        mSilencedSamples.fetch_add ((uint64_t) nonFinite, std::memory_order_relaxed);
        mSilencedSinceNotice += nonFinite;
        ++mSilencedBlocksSinceNotice;
    }
    if (mBlocksSinceSilenceNotice < (1 << 30))
        ++mBlocksSinceSilenceNotice;
    if (mSilencedSinceNotice == 0 || (float) mBlocksSinceSilenceNotice < kSilenceNoticeSeconds * mGlobals.mBlocksPerSecond)
        return;
    const int32_t payload[3] = { mSilencedSinceNotice, (int32_t) (uint32_t) mSilencedSamples.load (std::memory_order_relaxed),
                                 mSilencedBlocksSinceNotice };
    if (postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, KernelCommand::kEventOutputSilenced, 0, 0),
                   (int) sizeof (payload), payload))
    {
        mSilencedSinceNotice = 0;
        mSilencedBlocksSinceNotice = 0;
        mBlocksSinceSilenceNotice = 0;
    }
}

void KRMSoftwareKernel::setPreviewSource (KRMPreviewSource* source) noexcept
{
    // The audio thread sets its in-use mark before it reads the pointer; with
    // both sides sequentially consistent, once the mark reads clear after the
    // exchange, any later read sees the new pointer.
    mPreviewSource.exchange (source, std::memory_order_seq_cst);
    while (mPreviewInUse.load (std::memory_order_seq_cst))
        std::this_thread::yield();
}

} // namespace VELTRUM
