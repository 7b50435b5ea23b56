#pragma once
// What the five MDA effects (SubBass, Degrade, Flanger, RoundPanner,
// Limiter) share: their records hold the plain 0..1 positions of their block
// words from word 7 on, p1 = word 7 at value id 4, p2 at id 5, and so on.

#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"

#include <cstring>
#include <type_traits>

namespace VELTRUM
{
enum MdaValueId : int
{
    kMdaP1 = 4,
    kMdaP2 = 5,
    kMdaP3 = 6,
    kMdaP4 = 7,
    kMdaP5 = 8,
    kMdaP6 = 9
};

/** p1 .. p`count` of an MDA effect's record into `p`, each held to 0..1: the
    coefficient formulas turn a position past that into a filter or a gain that
    runs away (a SubBass tune or a Limiter release word at its extreme gives NaN). */
inline void readMdaParameters (ValueRecordRef values, float* p, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        p[k] = clampSafe (values.getFloat (kMdaP1 + k), 0.0f, 1.0f);
}

/** The hosted process of an MDA effect whose settings are its p1 .. pN in
    order (a struct of N floats): read them, run the core on the block. */
template <typename Core, typename Settings>
void processMdaEffect (ModuleHeader& module, const EffectInputs& inputs) noexcept
{
    constexpr int count = (int) (sizeof (Settings) / sizeof (float));
    static_assert (sizeof (Settings) == count * sizeof (float) && std::is_trivially_copyable<Settings>::value,
                   "the settings are the parameters in order");
    const EffectOutputBuffers out = effectOutputs (module);
    if (! out.complete() || module.valueRecord == nullptr)
        return;
    float p[count];
    readMdaParameters (moduleValues (module), p, count);
    Settings settings;
    std::memcpy (&settings, p, sizeof (settings));
    effectCore<Core> (module).process (settings, inputs.left, inputs.right, out.left, out.right);
}

} // namespace VELTRUM
