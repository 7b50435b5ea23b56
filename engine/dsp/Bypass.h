#pragma once
// The Bypass effect (type 22): the empty effect slot. Hosted, it copies its
// inputs times their gains; run as a module of a graph, it copies each
// connected input to the output of the same number and leaves the others.

#include "engine/dsp/EffectFrame.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Hosted process: output 0 = left x gain left, output 1 = right x gain right. */
void processBypassBlock (const EffectInputs& inputs, const EffectInputGains& gains,
                         float* outLeft, float* outRight) noexcept;

/** Module-side process on plain buffers: with no connected-flags array nothing
    happens; input k counts as connected when its flag is 1 or more, and is then
    copied to outputs[k]. An unconnected input leaves its output as it was. */
void runBypassBlock (const float* const inputs[2], const int* connectedFlags, float* const outputs[2]) noexcept;

// The module routines (initBypass, the module-side processBypass and the hosted
// processBypass) are declared in engine/runtime/ModuleRoutines.h. The module side
// reads input k from the first connection into input k, and a connected
// input whose output has no signal is the fault 48/14.

} // namespace VELTRUM
