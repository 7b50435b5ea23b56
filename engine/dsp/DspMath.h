#pragma once
// Small helpers of the module DSP.

#include "engine/dsp/DspCommon.h"

#include <cmath>

namespace VELTRUM
{

/** Clamps into lo..hi; NaN reads as lo, so a bad value never reaches a filter state. */
inline float clampSafe (float v, float lo, float hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }

using dsp::flushDenormal;

/** A one-pole glide that closes `shareAtReference` of its gap per step at the
    reference rate (44.1 kHz), rescaled so it closes the same share per second at
    `sampleRate`: 1 - (1 - share)^(44100 / rate). Steps are samples or blocks alike,
    both shrink with the rate. Costs a pow: compute it when the rate is set. */
inline float glideShareAtRate (float shareAtReference, float sampleRate) noexcept
{
    if (! (sampleRate > 0.0f) || ! (shareAtReference > 0.0f) || shareAtReference >= 1.0f)
        return shareAtReference;
    return 1.0f - (float) std::pow (1.0 - (double) shareAtReference, (double) kReferenceSampleRate / sampleRate);
}

} // namespace VELTRUM
