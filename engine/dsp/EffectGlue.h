#pragma once
// What the effects' module routines share: an effect instance is its module
// header, its two output ports and its DSP core, in one pool element; its
// process writes the two output buffers.

#include "engine/dsp/ModuleGlue.h"
#include "engine/runtime/ModuleRoutines.h"

#include <new>

namespace VELTRUM
{
/** The pool element of an effect whose DSP is `Core`. */
template <typename Core>
struct EffectInstance
{
    ModuleHeader header;
    Signal* outputs[2];
    Core core;
};

template <typename Core>
Core& effectCore (ModuleHeader& module) noexcept
{
    return moduleRecord<EffectInstance<Core>> (module).core;
}

/** Builds a fresh core in the instance (nothing of the old one is kept). */
template <typename Core>
Core& newEffectCore (ModuleHeader& module) noexcept
{
    return *new (&moduleRecord<EffectInstance<Core>> (module).core) Core();
}

/** The 32-sample buffers of output ports 0 and 1. */
struct EffectOutputBuffers
{
    float* left = nullptr;
    float* right = nullptr;
    bool complete() const noexcept { return left != nullptr && right != nullptr; }
};

inline EffectOutputBuffers effectOutputs (ModuleHeader& module) noexcept
{
    return { audioOutput (module, 0), audioOutput (module, 1) };
}

} // namespace VELTRUM
