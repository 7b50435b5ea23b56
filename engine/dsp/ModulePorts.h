#pragma once
// Reading a module's inputs and writing its outputs: an audio input is the
// buffer of its first connection (silence when the source is not an audio
// signal), a control input is summed by sumModulationInputs and read at its
// first quarter. Every module reads its audio inputs through these, so that no
// reader indexes past the signal it was given.

#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRuntime.h"

#include <cstring>

namespace VELTRUM
{
namespace modules
{

/** The kernel's module pools, which also hold its zero and silent signals. */
inline ModulePools* poolsOf (const ModuleHeader& module) noexcept
{
    return module.globals != nullptr ? static_cast<ModulePools*> (module.globals->mModulePools) : nullptr;
}

/** 32 zero samples that stand in for a missing source. */
inline const float* silence (const ModuleHeader& module) noexcept
{
    static const float kSilence[32] = {};
    const ModulePools* pools = poolsOf (module);
    return pools != nullptr ? pools->silentSignal.values : kSilence;
}

/** The 32 samples of input j's first connection, for a module that tells an
    unconnected input from a connected one: null without a connection. A source
    that is not audio-rate reads as silence: a control output linked to an audio
    input carries four values (reading 32 would run past them into the next
    signals of its pool), and nothing in a block of it is a sample. */
inline const float* connectedAudioInput (const ModuleHeader& module, const ModuleInputs& inputs, int j) noexcept
{
    if (inputs.count (j) <= 0 || inputs.sources == nullptr)
        return nullptr;
    const Signal* source = inputs.sources[inputs.first (j)];
    if (source == nullptr || source->rateCode() != Signal::kRateAudio)
        return silence (module);
    return source->values;
}

/** The 32 samples of input j's first connection; silence without one, or for a
    source that is not audio-rate. */
inline const float* audioInput (const ModuleHeader& module, const ModuleInputs& inputs, int j) noexcept
{
    const float* samples = connectedAudioInput (module, inputs, j);
    return samples != nullptr ? samples : silence (module);
}

/** The amount of input j's first connection, 0 without one. */
inline float firstAmount (const ModuleInputs& inputs, int j) noexcept
{
    return inputs.count (j) > 0 && inputs.connections != nullptr ? inputs.connections[inputs.first (j)].getAmount() : 0.0f;
}

/** True when the module has any connection at all. */
inline bool hasConnections (const ModuleInputs& inputs) noexcept
{
    return inputs.connections != nullptr && inputs.sources != nullptr && inputs.inputCounts != nullptr;
}

/** The audio buffer of output n, null when nothing reads it. */
inline float* audioOutput (ModuleHeader& module, int n) noexcept
{
    Signal* s = getModuleOutput (module, n);
    return s != nullptr ? s->values : nullptr;
}

inline void writeZeros (float* out) noexcept
{
    if (out != nullptr)
        std::memset (out, 0, sizeof (float) * 32);
}

/** A control output's value and offset. The offset is written only to the output's
    own pooled signal, never to the shared zero signal that stands in while nothing reads it. */
inline void writeControl (ModuleHeader& module, int n, float value, float offset) noexcept
{
    Signal* s = getModuleOutput (module, n);
    if (s == nullptr)
        return;
    fillSignal (*s, value);
    if ((s->flags & Signal::kPooledBit) != 0)
        s->offset = offset;
}

} // namespace modules
} // namespace VELTRUM
