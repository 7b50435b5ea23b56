#include "engine/dsp/EffectFrame.h"

#include <cstring>

namespace VELTRUM
{
namespace effectframe
{
void passThrough (const EffectInputs& inputs, float* outLeft, float* outRight) noexcept
{
    // memmove: a caller may hand the effect its own outputs as inputs.
    std::memmove (outLeft, inputs.left, sizeof (float) * kEffectBlockSize);
    std::memmove (outRight, inputs.right, sizeof (float) * kEffectBlockSize);
}

void crossfade (float level, const EffectInputs& inputs, float* outLeft, float* outRight) noexcept
{
    const float wet = wetGain (level);
    const float dry = dryGain (level);
    // Through local blocks, so that the loops run as vectors whatever buffers
    // the input and output share.
    float left[kEffectBlockSize], right[kEffectBlockSize];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        left[i] = outLeft[i] * wet + inputs.left[i] * dry;
        right[i] = outRight[i] * wet + inputs.right[i] * dry;
    }
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        outLeft[i] = left[i];
        outRight[i] = right[i];
    }
}

void crossfadeRamp (float from, float to, const EffectInputs& inputs, float* outLeft, float* outRight) noexcept
{
    const float step = (to - from) / (float) kEffectBlockSize;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float level = from + step * (float) (i + 1);
        const float wet = wetGain (level);
        const float dry = dryGain (level);
        outLeft[i] = outLeft[i] * wet + inputs.left[i] * dry;
        outRight[i] = outRight[i] * wet + inputs.right[i] * dry;
    }
}

} // namespace effectframe
} // namespace VELTRUM
