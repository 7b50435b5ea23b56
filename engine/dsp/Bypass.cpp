#include "engine/dsp/Bypass.h"

#include <cstring>

namespace VELTRUM
{
void processBypass (const EffectInputs& inputs, const EffectInputGains& gains,
                    float* outLeft, float* outRight) noexcept
{
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        outLeft[i] = inputs.left[i] * gains.left;
        outRight[i] = inputs.right[i] * gains.right;
    }
}

void runBypassCore (const float* const inputs[2], const int* connectedFlags, float* const outputs[2]) noexcept
{
    if (connectedFlags == nullptr)
        return;
    for (int k = 0; k < 2; ++k)
        if (connectedFlags[k] >= 1 && inputs[k] != nullptr && outputs[k] != nullptr)
            std::memmove (outputs[k], inputs[k], sizeof (float) * kEffectBlockSize);
}

} // namespace VELTRUM
