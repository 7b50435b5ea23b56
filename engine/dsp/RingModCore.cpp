/*
 * Multiplies a carrier block by a sine or by a second signal, working on twice as many samples as
 * the block holds. Both process functions upsample, scale the buffer in place and downsample, and
 * they share the smoothed depth and the filter states. Init therefore has to run before the first
 * block.
 */
#include "engine/dsp/RingModCore.h"
#include "tables/DspConstants.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr int kOversampled = 2 * dsp::kBlockSamples;
constexpr float kSampleSmoothing = 0.001f; // per oversampled sample
// Applied once per block, this closes 5% of the gap, close to the 6.2% that 64 steps of 0.001 give
// in the sine path.
constexpr float kBlockSmoothing = 0.05f;   // per block, modulator input
constexpr float kPitchNoiseHz = 20.0f;
constexpr float kSweepShape = 2.0f;

/** A sweep ends once its smoother gives its target. The smoother's progress only nears 1
    (in float it stops short of 1 for steps below one half), so progress alone would keep
    the glide going for ever. */
bool sweepDone (const Smoother& s) noexcept
{
    return s.mProgress >= 1.0f || s.mProgress * s.mNormalisation >= 1.0f;
}
} // namespace

RingModSettings RingModSettings::fromRecord (ValueRecordRef r) noexcept
{
    RingModSettings s;
    s.mFrequency = r.getFloat (kRingModFrequency);
    s.mDepth = r.getFloat (kRingModDepth);
    return s;
}

void initRingModCore (RingModCoreState& s, const RingModSettings& settings) noexcept
{
    s.mGlide = kRingModSteady;
    s.mSmoother = Smoother();
    // Frequencies are kept halved because the phase advances twice per output sample: a 440 Hz
    // carrier is held as 220.
    s.mSmoothedFrequency = 0.5f * settings.mFrequency;
    s.mSmoothedDepth = settings.mDepth;
    s.mPhase = 0.0f;
    s.mUpsampler[0] = {};
    s.mUpsampler[1] = {};
    s.mDownsampler = {};
}

void processRingModSine (RingModCoreState& s, const RingModSettings& settings, const float* input,
                         float* output, const dsp::DspContext& context) noexcept
{
    const float half = 0.5f * settings.mFrequency;
    float c = half;
    if (s.mGlide == kRingModFirstSweep)
    {
        c = nextSmootherValue (s.mSmoother);
        if (sweepDone (s.mSmoother))
        {
            const float blockMs = (float) dsp::kBlockSamples * 1000.0f / context.mSampleRate;
            s.mGlide = kRingModSecondSweep;
            // Each sweep gets half the sweep time, counted in blocks: 100 ms at 48 kHz is 100 / (2
            // * 0.667) = 75. This block still uses the c read before the restart.
            initSmoother (s.mSmoother, half + settings.mSweepOffset, half,
                          settings.mSweepTimeMs / (2.0f * blockMs), kSweepShape);
        }
    }
    else if (s.mGlide == kRingModSecondSweep)
    {
        c = nextSmootherValue (s.mSmoother);
        if (sweepDone (s.mSmoother))
            s.mGlide = kRingModSteady;
    }

    float buffer[kOversampled];
    upsample2xMono (input, buffer, s.mUpsampler[0]);
    const float radiansPerHz = kTwoPi / context.mSampleRate;
    for (int n = 0; n < kOversampled; ++n)
    {
        s.mSmoothedFrequency += kSampleSmoothing * (c - s.mSmoothedFrequency);
        s.mSmoothedDepth += kSampleSmoothing * (settings.mDepth - s.mSmoothedDepth);
        s.mPhase += (s.mSmoothedFrequency + kPitchNoiseHz * dsp::nextNoise (s.mNoiseState)) * radiansPerHz;
        // The gain runs from 1 at depth 0 to the bare sine at depth 1; depth 0.25 with a sine of
        // -1 gives 0.5.
        buffer[n] *= s.mSmoothedDepth * std::sin (s.mPhase) + (1.0f - s.mSmoothedDepth);
    }
    // Dropping whole turns each block keeps the float phase small and so precise; the cast
    // truncates toward zero, so a negative phase stays negative.
    s.mPhase -= kTwoPi * (float) (int) (s.mPhase / kTwoPi);
    downsample2xMono (buffer, output, s.mDownsampler);
}

void processRingModInputs (RingModCoreState& s, const RingModSettings& settings, const float* carrier,
                           float* output, const float* modulator) noexcept
{
    float up[kOversampled], upModulator[kOversampled];
    upsample2xStereo (carrier, modulator, up, upModulator, s.mUpsampler, 1.0f);
    s.mSmoothedDepth += kBlockSmoothing * (settings.mDepth - s.mSmoothedDepth);
    const float x = s.mSmoothedDepth;
    // A silent modulator leaves the carrier at 1 - x, not muted, unless the depth is 1.
    for (int n = 0; n < kOversampled; ++n)
        up[n] *= 1.0f - x + x * upModulator[n];
    downsample2xMono (up, output, s.mDownsampler);
}

} // namespace VELTRUM
