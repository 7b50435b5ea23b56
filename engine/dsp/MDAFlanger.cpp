/*
 * Delays each channel through its own ring and feeds the delayed sample back into the next write.
 * One phase, running from -1 to 1, sweeps both channels together, and its square shapes the delay.
 * Phase, write position and last outputs carry over between blocks, so setUp must run before the
 * first process call: the members have no initial values of their own.
 */
#include "engine/dsp/MDAFlanger.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr int kRingMask = kMdaFlangerRingLength - 1;
static_assert ((kMdaFlangerRingLength & kRingMask) == 0, "the ring wraps by mask");
constexpr float kStateFloor = 1e-10f;
// The depth control's longest delay: 2000 samples at 44.1 kHz (45.4 ms).
constexpr float kDeepestDelay = 2000.0f;
// The longest delay the ring holds with its interpolation neighbour.
constexpr float kLongestRingDelay = (float) (kMdaFlangerRingLength - 3);
} // namespace

float mdaFlangerDelayDepth (float depth, float sampleRate) noexcept
{
    // The square gives finer control over short delays: depth 0.5 is 500 samples at 44.1 kHz, a
    // quarter of the longest.
    const float d = clampSafe (depth, 0.0f, 1.0f);
    return std::fmin ((float) dsp::samplesAtRate (kDeepestDelay * d * d, sampleRate), kLongestRingDelay);
}

void MDAFlanger::setUp (float sampleRate) noexcept
{
    for (int i = 0; i < kMdaFlangerRingLength; ++i)
        mRingLeft[i] = mRingRight[i] = 0.0f;
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    mWrite = 0;
    mPhase = 0.0f;
    mLastLeft = mLastRight = 0.0f;
}

void MDAFlanger::process (const MdaFlangerSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    // A cycle covers 2 units of phase, hence the factor 2. The rate setting spans about 0.01 Hz to
    // 10 Hz; 0.5 gives 0.32 Hz.
    float step = 2.0f * std::pow (10.0f, 3.0f * s.rate - 2.0f) / mSampleRate;
    if (s.rate < 0.01f)
    {
        // Phase 0 is the peak of the parabola, so a stopped LFO holds the delay at the full depth
        // whatever the balance.
        step = 0.0f;
        mPhase = 0.0f;
    }
    const float balance = clampSafe (s.balance, 0.0f, 1.0f);
    const float delayDepth = mdaFlangerDelayDepth (s.depth, mSampleRate);
    const float base = delayDepth * (1.0f - balance);
    const float range = delayDepth * balance;
    // Settings 0, 0.5 and 1 give -0.95, 0 and 0.95. The size stays below 1 so that the
    // recirculating sound dies away.
    const float k = 1.9f * clampSafe (s.feedback, 0.0f, 1.0f) - 0.95f;

    float phase = mPhase, lastL = mLastLeft, lastR = mLastRight;
    int w = mWrite;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        phase += step;
        if (phase > 1.0f)
            phase -= 2.0f;
        // The write position moves downward, so a sample n steps old lies at w + n. Writing before
        // reading lets a delay of 0 pick up the current input.
        w = (w - 1) & kRingMask;
        mRingLeft[w] = k * lastL + inLeft[i];
        mRingRight[w] = k * lastR + inRight[i];

        const float delay = (1.0f - phase * phase) * range + base;
        // A delay of 12.25 samples mixes 0.75 of the sample 12 steps old with 0.25 of the one 13
        // steps old.
        const int whole = (int) delay;
        const float frac = delay - (float) whole;
        const int r0 = (w + whole) & kRingMask;
        const int r1 = (r0 + 1) & kRingMask;
        lastL = mRingLeft[r0] + frac * (mRingLeft[r1] - mRingLeft[r0]);
        lastR = mRingRight[r0] + frac * (mRingRight[r1] - mRingRight[r0]);
        outLeft[i] = -lastL;
        outRight[i] = -lastR;
    }
    if (! std::isfinite (lastL) || ! std::isfinite (lastR))
    {
        // A non-finite input would circulate in the rings for good.
        for (int j = 0; j < kMdaFlangerRingLength; ++j)
            mRingLeft[j] = mRingRight[j] = 0.0f;
        lastL = lastR = 0.0f;
    }
    if (std::fabs (lastL) <= kStateFloor)
        lastL = lastR = 0.0f;
    mPhase = phase;
    mLastLeft = lastL;
    mLastRight = lastR;
    mWrite = w;
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<MDAFlanger>> (kModuleMDAFlanger), "the instance fits its pool element");

KRM_MODULE_INIT (MDAFlanger)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<MDAFlanger> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (MDAFlanger)
{
    (void) gains; (void) passThrough;
    processMdaEffect<MDAFlanger, MdaFlangerSettings> (module, inputs);
}

} // namespace VELTRUM
