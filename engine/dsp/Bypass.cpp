/*
 * Passes a stereo block through, by two separate paths. The hosted path multiplies both channels
 * by their gains and writes both outputs. The module path first gathers, per port, a source, an
 * output and a connected flag, then lets the plain-buffer routine copy the ports that qualify,
 * without gain. No state is kept between blocks, so an output that is not written keeps what it
 * held.
 */
#include "engine/dsp/Bypass.h"

#include "engine/dsp/EffectModule.h"
#include "engine/runtime/KernelFault.h"

#include <cstring>
#include <xmmintrin.h>

namespace VELTRUM
{
void processBypassBlock (const EffectInputs& inputs, const EffectInputGains& gains,
                         float* outLeft, float* outRight) noexcept
{
    // Four at a time; the gains are read once, as the outputs could be any buffer.
    const __m128 left = _mm_set1_ps (gains.left), right = _mm_set1_ps (gains.right);
    // The block size must be a multiple of 4, as there is no loop for a remainder. The unaligned
    // loads and stores put no alignment demand on the buffers.
    for (int i = 0; i < kEffectBlockSize; i += 4)
    {
        _mm_storeu_ps (outLeft + i, _mm_mul_ps (_mm_loadu_ps (inputs.left + i), left));
        _mm_storeu_ps (outRight + i, _mm_mul_ps (_mm_loadu_ps (inputs.right + i), right));
    }
}

void runBypassBlock (const float* const inputs[2], const int* connectedFlags, float* const outputs[2]) noexcept
{
    if (connectedFlags == nullptr)
        return;
    // memmove allows an output to overlap its own input, which memcpy would not.
    for (int k = 0; k < 2; ++k)
        if (connectedFlags[k] >= 1 && inputs[k] != nullptr && outputs[k] != nullptr)
            std::memmove (outputs[k], inputs[k], sizeof (float) * kEffectBlockSize);
}

// Bypass's init is the common module init alone (the dispatch has run it).
KRM_MODULE_INIT (Bypass)
{
    (void) module; (void) values; (void) voiceIndex; (void) type; (void) globals;
}

KRM_EFFECT_PROCESS (Bypass)
{
    (void) passThrough;
    Signal* left = getModuleOutput (module, 0);
    Signal* right = getModuleOutput (module, 1);
    if (left == nullptr || right == nullptr)
    {
        KernelFault::raise (kFaultBypassOutput, kFaultBypassOutputSub);
        return;
    }
    processBypassBlock (inputs, gains, left->values, right->values);
}

KRM_MODULE_PROCESS (Bypass)
{
    if (inputs.inputCounts == nullptr)
        return;
    const float* in[2] = { nullptr, nullptr };
    float* out[2] = { nullptr, nullptr };
    int connected[2] = { 0, 0 };
    for (int k = 0; k < 2; ++k)
    {
        connected[k] = inputs.count (k);
        if (connected[k] < 1)
            continue;
        Signal* source = inputs.sources != nullptr ? inputs.sources[inputs.first (k)] : nullptr;
        Signal* output = getModuleOutput (module, k);
        // This test comes before the source is examined, so a connected port without an output
        // raises the fault even if its source is unusable. Returning here also drops a copy
        // already gathered for port 0.
        if (output == nullptr)
        {
            KernelFault::raise (kFaultBypassOutput, kFaultBypassOutputSub);
            return;
        }
        // Only an audio-rate source has 32 samples to copy.
        if (source == nullptr || source->rateCode() != Signal::kRateAudio)
        {
            // Clearing the flag makes runBypassBlock skip this port.
            connected[k] = 0;
            continue;
        }
        in[k] = source->values;
        out[k] = output->values;
    }
    runBypassBlock (in, connected, out);
}

} // namespace VELTRUM
