#include "engine/dsp/OversamplingFilters.h"
#include "engine/dsp/DspCommon.h"
#include "tables/DspConstants.h"

namespace VELTRUM
{
using namespace oversampling;

namespace
{
constexpr int kBlock = kBlockSamples;

// y[n] = g b0 (v[n] + 2 v[n-1] + v[n-2]) - a1 y[n-1] - a2 y[n-2], each input
// held for two output samples; the state keeps the inputs already scaled by g b0.
inline void upsampleChannel (const float* input, float* output, OversamplingState& s, float gain) noexcept
{
    const float scale = gain * kB0;
    float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;
    for (int k = 0; k < kBlock; ++k)
    {
        const float v = input[k] * scale;
        for (int half = 0; half < 2; ++half)
        {
            // The denormal guard: a silent input lets the recursion decay into
            // the subnormal range, which costs dearly without flush-to-zero.
            const float y = dsp::flushDenormal (v + 2.0f * x1 + x2 - kA1 * y1 - kA2 * y2);
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            output[2 * k + half] = y;
        }
    }
    s.x1 = x1; s.x2 = x2; s.y1 = y1; s.y2 = y2;
}

// y[m] = g b0 (x[2m] + 2 x[2m-1] + x[2m-2]) - (a1 + a2) y[m-1]; x[-1] and x[-2]
// come from the previous block, kept scaled.
inline void downsampleChannel (const float* input, float* output, OversamplingState& s, float gain) noexcept
{
    const float scale = gain * kB0;
    constexpr float kFeedback = kA1 + kA2;
    float x1 = s.x1, x2 = s.x2, y1 = s.y1;
    for (int m = 0; m < kBlock; ++m)
    {
        const float even = input[2 * m] * scale; // x[2m]
        const float y = dsp::flushDenormal (even + 2.0f * x1 + x2 - kFeedback * y1);
        x2 = even;
        x1 = input[2 * m + 1] * scale; // x[2m+1]: the next output's x[2m-1]
        y1 = y;
        output[m] = y;
    }
    s.x1 = x1; s.x2 = x2; s.y1 = y1;
}
} // namespace

void upsample2xMono (const float* input, float* output, OversamplingState& state) noexcept
{
    upsampleChannel (input, output, state, 1.0f);
}

void upsample2xStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       OversamplingState state[2], float gain) noexcept
{
    upsampleChannel (inLeft, outLeft, state[0], gain);
    upsampleChannel (inRight, outRight, state[1], gain);
}

void downsample2xMono (const float* input, float* output, OversamplingState& state) noexcept
{
    downsampleChannel (input, output, state, 1.0f);
}

void downsample2xStereo (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                         OversamplingState state[2], float gain) noexcept
{
    downsampleChannel (inLeft, outLeft, state[0], gain);
    downsampleChannel (inRight, outRight, state[1], gain);
}

} // namespace VELTRUM
