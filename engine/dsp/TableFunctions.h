#pragma once
// Two table functions of the ladder filters that many modules and effects use:
// a tabulated tanh for soft saturation and a tabulated 2^(s/12) for pitch and
// cut-off modulation in semitones.

namespace VELTRUM
{

/** tanh by a 50-point table of tanh(k/10), k = 0..49, interpolated linearly;
    |x| is held at 4.89999886, so the magnitude never exceeds tanh(4.9) = 0.999889.
    Odd: tanhTable(-x) = -tanhTable(x). */
float tanhTable (float x) noexcept;

/** 2^(s/12) by a table over s = -120..192 semitones with linear interpolation from
    the entry at s truncated toward zero (a negative non-integer s extends that
    segment); s above 192 gives 2^16, below -120 (or NaN) gives 2^-10. */
float semitoneRatio (float s) noexcept;

} // namespace VELTRUM
