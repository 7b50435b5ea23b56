#pragma once
// Small helpers of the module DSP.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{

/** Clamps into lo..hi; NaN reads as lo, so a bad value never reaches a filter state. */
inline float clampSafe (float v, float lo, float hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }

using dsp::flushDenormal;
using dsp::shareAtRate;

} // namespace VELTRUM
