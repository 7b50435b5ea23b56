#pragma once
// The engine's one noise source: a 32-bit linear congruential generator whose
// state, read as a signed integer times 2^-31, gives a value in [-1, 1).

#include <cstdint>

namespace VELTRUM
{
/** Advances the state one step and returns the new value in [-1, 1). */
inline float nextNoise (uint32_t& state) noexcept
{
    state = state * 196314165u + 907633515u;
    return (float) (int32_t) state * (1.0f / 2147483648.0f);
}
} // namespace VELTRUM
