/*
 * Runs each channel through a direct-form recursion whose memory is copied from the caller's state
 * into locals and written back after the block, so successive blocks join without a seam. The mono
 * and stereo entry points only choose gain and state. Up and down store different things in the
 * same fields, so each direction needs its own state per channel.
 */
#include "engine/dsp/Oversampling2x.h"

#include "engine/dsp/DspCommon.h"

namespace VELTRUM
{
namespace
{
// One coefficient set for every oversampling filter (b2 = b0, b1 = 2 b0); DC gain 1.
constexpr float kB0 = 0.34450814f;
constexpr float kA1 = 0.064064056f;
constexpr float kA2 = 0.3139685f;

void upsampleChannel (const float* input, float* output, OversamplingFilterState& s, float gain) noexcept
{
    float v1 = s.mInput1, v2 = s.mInput2, y1 = s.mOutput1, y2 = s.mOutput2;
    for (int n = 0; n < 2 * dsp::kBlockSamples; ++n)
    {
        // Samples 0 and 1 both read input[0], so output must not overlap input: writing output[0]
        // would already spoil sample 1. The gain goes in before the memory, so a new gain leaves
        // carried inputs at their old scale.
        const float v = gain * input[n >> 1];
        const float y = kB0 * (v + 2.0f * v1 + v2) - kA1 * y1 - kA2 * y2;
        v2 = v1; v1 = v;
        y2 = y1; y1 = y;
        output[n] = y;
    }
    s.mInput1 = v1; s.mInput2 = v2; s.mOutput1 = y1; s.mOutput2 = y2;
}

void downsampleChannel (const float* input, float* output, OversamplingFilterState& s, float gain) noexcept
{
    // Both recursive coefficients act on the previous output at the block's own rate.
    constexpr float kFeedback = kA1 + kA2;
    float x1 = s.mInput1, x2 = s.mInput2, y1 = s.mOutput1;
    for (int m = 0; m < dsp::kBlockSamples; ++m)
    {
        // x[2m] + 2 x[2m-1] + x[2m-2]; x1 and x2 carry the two inputs before x[2m]
        const float y = gain * kB0 * (input[2 * m] + 2.0f * x1 + x2) - kFeedback * y1;
        x2 = input[2 * m];
        x1 = input[2 * m + 1];
        y1 = y;
        output[m] = y;
    }
    // Only one past output feeds back here, so the second is kept at zero.
    s.mInput1 = x1; s.mInput2 = x2; s.mOutput1 = y1; s.mOutput2 = 0.0f;
}
} // namespace

void upsample2xMono (const float* input, float* output, OversamplingFilterState& state) noexcept
{
    upsampleChannel (input, output, state, 1.0f);
}

void upsample2xStereo (const float* left, const float* right, float* leftOut, float* rightOut,
                       OversamplingFilterState* states, float gain) noexcept
{
    upsampleChannel (left, leftOut, states[0], gain);
    upsampleChannel (right, rightOut, states[1], gain);
}

void downsample2xMono (const float* input, float* output, OversamplingFilterState& state) noexcept
{
    downsampleChannel (input, output, state, 1.0f);
}

void downsample2xStereo (const float* left, const float* right, float* leftOut, float* rightOut,
                         OversamplingFilterState* states, float gain) noexcept
{
    // Left finishes before right starts, so leftOut must not overlap the right input.
    downsampleChannel (left, leftOut, states[0], gain);
    downsampleChannel (right, rightOut, states[1], gain);
}

} // namespace VELTRUM
