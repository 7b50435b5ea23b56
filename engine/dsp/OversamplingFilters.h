#pragma once
// 2x oversampling filters: a 32-sample block up to 64 samples and back, for
// the effects and modules that run a nonlinearity at the doubled rate.
//
// Every filter uses one second-order low-pass coefficient set whose DC gain is
// 1 (4 b0 / (1 + a1 + a2) = 1). Upsampling holds each input for two output
// samples and filters at the doubled rate; downsampling takes every second
// filtered sample and, running at the block's own rate, lets both recursive
// coefficients act on the previous output. Both recursions carry the denormal
// guard, so a silent tail never becomes subnormal.

namespace VELTRUM
{
namespace oversampling
{
constexpr float kB0 = 0.34450814f; ///< also b2
constexpr float kB1 = 0.6890163f;  ///< 2 x b0
constexpr float kA1 = 0.064064056f;
constexpr float kA2 = 0.3139685f;
} // namespace oversampling

/** One channel's filter state: the last two scaled inputs and the last two
    outputs. Value-initialise ({}) to clear it. */
struct OversamplingState
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

/** 32 inputs to 64 outputs, gain 1. */
void upsample2xMono (const float* input, float* output, OversamplingState& state) noexcept;
/** Both channels at once with DC gain g; `state` holds the left then the right channel. */
void upsample2xStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       OversamplingState state[2], float gain) noexcept;

/** 64 inputs to 32 outputs, gain 1. */
void downsample2xMono (const float* input, float* output, OversamplingState& state) noexcept;
/** Both channels at once with DC gain g; `state` holds the left then the right channel. */
void downsample2xStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         OversamplingState state[2], float gain) noexcept;

} // namespace VELTRUM
