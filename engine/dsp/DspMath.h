#pragma once
// Small helpers of the module DSP.

namespace VELTRUM
{

/** Clamps into lo..hi; NaN reads as lo, so a bad value never reaches a filter state. */
inline float clampSafe (float v, float lo, float hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }

/** Adds and removes a tiny bias: values that feed back never go denormal. */
inline float flushDenormal (float v) noexcept
{
    v += 1e-25f;
    v -= 1e-25f;
    return v;
}

} // namespace VELTRUM
