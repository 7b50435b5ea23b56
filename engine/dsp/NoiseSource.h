#pragma once
// The engine's one noise generator: a 32-bit linear congruential generator,
// state x 196314165 + 907633515 (wrapping). Its seeds come from the platform
// layer's seed source, so a fixed seed makes every render repeat exactly.

#include "platform/Platform.h"

#include <cstdint>

namespace VELTRUM
{

constexpr uint32_t nextNoiseState (uint32_t state) noexcept { return state * 196314165u + 907633515u; }

/** The state read as a signed integer x 2^-31: -1 .. 1. */
constexpr float noiseValue (uint32_t state) noexcept { return (float) (int32_t) state * 4.656612873e-10f; }

/** A generator's starting state: one step from the platform seed. */
inline uint32_t noiseSeed() noexcept { return nextNoiseState (platform::randomSeed()); }

} // namespace VELTRUM
