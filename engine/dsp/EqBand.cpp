/*
 * Runs one stereo equaliser band as a second-order recursive filter whose shape depends on the
 * band's type. setUpEqBand must come first: it puts the smoothed settings on their targets, clears
 * the history and computes all coefficients. After that, processEqBand glides the settings once
 * per block, recomputes coefficients only while something moves, and filters both channels in
 * place with the same coefficients but separate histories.
 */
#include "engine/dsp/EqBand.h"

#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>
#include "tables/DspConstants.h"

namespace VELTRUM
{
namespace
{
constexpr int kBlock = kBlockSamples;
constexpr float kSmoothing = 0.1f; // per block at the reference rate
constexpr float kFrequencyThreshold = 0.01f;
constexpr float kBandwidthThreshold = 0.001f;
constexpr float kGainThreshold = 0.01f;
constexpr float kHalfLn2 = 0.3465736f;
// Dither far below any signal keeps the recursion out of denormals.
constexpr float kDitherLevel = 1.0e-20f;

// True while `value` is still moving (at least `threshold` from its target),
// and once more as it comes within the threshold, when it is put on the target:
// the coefficients are then computed for the setting itself, not for a value
// short of it.
inline bool settle (float& value, float target, float threshold) noexcept
{
    // With a threshold of 0.01, a value of 999.995 and a target of 1000, the value is set to 1000
    // and true returned; the next call finds them equal and returns false.
    if (std::fabs (target - value) >= threshold)
        return true;
    if (value == target)
        return false;
    value = target;
    return true;
}

// The history s holds the last two inputs, then the last two outputs, newest first in each pair.
// The noise state belongs to the band, so the right channel carries on where the left one stopped.
inline void filterChannel (EqBand& band, float* samples, float* s) noexcept
{
    float x1 = s[0], x2 = s[1], y1 = s[2], y2 = s[3];
    for (int i = 0; i < kBlock; ++i)
    {
        band.noise = nextNoiseState (band.noise);
        // The dither goes in before the recursion and so is also kept in the input history, which
        // lets a silent input still feed the filter.
        const float x = samples[i] + noiseValue (band.noise) * kDitherLevel;
        const float y = band.b0 * x + band.b1 * x1 + band.b2 * x2 - band.a1 * y1 - band.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = y;
    }
    s[0] = x1; s[1] = x2; s[2] = y1; s[3] = y2;
}
} // namespace

// The targets must be set before this call, since the band starts on them without a glide.
void setUpEqBand (EqBand& band, float sampleRate) noexcept
{
    band.samplePeriod = sampleRate > 0.0f ? 1.0f / sampleRate : 1.0f / 44100.0f;
    // Uses the period just stored, so the 44100 fallback applies to the glide too.
    band.glide = dsp::shareAtRate (kSmoothing, 1.0f / band.samplePeriod);
    band.gain = band.gainTarget;
    band.bandwidth = band.bandwidthTarget;
    band.frequency = band.frequencyTarget;
    clearEqBand (band);
    // Both flags are set because the stored sine, cosine and alpha may belong to another rate or
    // frequency.
    computeEqBandCoefficients (band, true, true);
}

// Drops the history only; coefficients, settings and noise state are kept.
void clearEqBand (EqBand& band) noexcept
{
    for (int i = 0; i < 4; ++i)
        band.left[i] = band.right[i] = 0.0f;
}

// The flags say which stored terms are out of date; with both false, as for a gain change, sine,
// cosine and alpha are reused. The type is read here, and processEqBand does not watch it, so a
// new type takes hold at the next computation.
void computeEqBandCoefficients (EqBand& band, bool frequencyChanged, bool bandwidthChanged) noexcept
{
    if (frequencyChanged)
    {
        band.w0 = kTwoPi * band.frequency * band.samplePeriod;
        band.sinW0 = std::sin (band.w0);
        band.cosW0 = std::cos (band.w0);
    }
    // Bandwidth is in octaves. The division by sinW0 needs a frequency above 0 and below half the
    // sample rate. Alpha depends on w0, so a frequency change renews it too.
    if (frequencyChanged || bandwidthChanged)
        band.alpha = band.sinW0 * std::sinh (kHalfLn2 * band.bandwidth * band.w0 / band.sinW0);

    const float c = band.cosW0;
    const float alpha = band.alpha;
    const float A = band.gain;
    float b0, b1, b2, a0, a1, a2;
    switch (band.type)
    {
        case kEqBandHighPass:
            b0 = (1.0f + c) * 0.5f; b1 = -(1.0f + c); b2 = b0;
            a0 = 1.0f + alpha; a1 = -2.0f * c; a2 = 1.0f - alpha;
            break;
        case kEqBandBandPass:
            b0 = alpha; b1 = 0.0f; b2 = -alpha;
            a0 = 1.0f + alpha; a1 = -2.0f * c; a2 = 1.0f - alpha;
            break;
        case kEqBandPeaking:
            // The gain at the centre is A squared: A = 2 gives 4, and A = 1 makes both halves
            // equal, so the signal passes unchanged. A must be above 0.
            b0 = 1.0f + alpha * A; b1 = -2.0f * c; b2 = 1.0f - alpha * A;
            a0 = 1.0f + alpha / A; a1 = -2.0f * c; a2 = 1.0f - alpha / A;
            break;
        case kEqBandLowShelf:
        {
            // The shelves use a fixed slope in place of alpha, so bandwidth has no effect on them.
            // The gain is A squared at the low end and 1 at the top.
            const float s = std::sqrt (2.0f * A) * band.sinW0;
            b0 = A * ((A + 1.0f) - (A - 1.0f) * c + s);
            b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c);
            b2 = A * ((A + 1.0f) - (A - 1.0f) * c - s);
            a0 = (A + 1.0f) + (A - 1.0f) * c + s;
            a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c);
            a2 = (A + 1.0f) + (A - 1.0f) * c - s;
            break;
        }
        case kEqBandHighShelf:
        {
            // Mirror image of the low shelf: gain 1 at the low end, A squared at the top.
            const float s = std::sqrt (2.0f * A) * band.sinW0;
            b0 = A * ((A + 1.0f) + (A - 1.0f) * c + s);
            b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c);
            b2 = A * ((A + 1.0f) + (A - 1.0f) * c - s);
            a0 = (A + 1.0f) - (A - 1.0f) * c + s;
            a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c);
            a2 = (A + 1.0f) - (A - 1.0f) * c - s;
            break;
        }
        default: // low-pass
            b0 = (1.0f - c) * 0.5f; b1 = 1.0f - c; b2 = b0;
            a0 = 1.0f + alpha; a1 = -2.0f * c; a2 = 1.0f - alpha;
            break;
    }
    // Scaling by a0 makes the leading feedback factor 1, which is why filterChannel has no a0.
    const float inverse = 1.0f / a0;
    band.b0 = b0 * inverse;
    band.b1 = b1 * inverse;
    band.b2 = b2 * inverse;
    band.a1 = a1 * inverse;
    band.a2 = a2 * inverse;
}

void processEqBand (EqBand& band, float* left, float* right) noexcept
{
    // At a glide of 0.1, a jump from 100 to 1100 gives 200 after one block and 290 after two.
    band.gain += band.glide * (band.gainTarget - band.gain);
    band.frequency += band.glide * (band.frequencyTarget - band.frequency);
    band.bandwidth += band.glide * (band.bandwidthTarget - band.bandwidth);

    // Each result is stored before the test below; calling settle inside the || would skip the
    // later values once one had returned true.
    const bool frequencyChanged = settle (band.frequency, band.frequencyTarget, kFrequencyThreshold);
    const bool bandwidthChanged = settle (band.bandwidth, band.bandwidthTarget, kBandwidthThreshold);
    const bool gainChanged = settle (band.gain, band.gainTarget, kGainThreshold);
    if (frequencyChanged || bandwidthChanged || gainChanged)
        computeEqBandCoefficients (band, frequencyChanged, bandwidthChanged);

    filterChannel (band, left, band.left);
    filterChannel (band, right, band.right);
}

} // namespace VELTRUM
