#pragma once
// The engine's one noise generator: a 32-bit linear congruential generator,
// state x 196314165 + 907633515 (wrapping). Its seeds come from the platform
// layer's seed source, so a fixed seed makes every render repeat exactly.

#include "platform/Platform.h"

#include <cstdint>

namespace VELTRUM
{

constexpr uint32_t nextNoiseState (uint32_t state) noexcept { return state * 196314165u + 907633515u; }

/** The generator's step taken 1..N times at once: state -> mul[i] state + add[i]. */
template <int N>
struct NoiseJumps
{
    uint32_t mul[N] {}, add[N] {};

    constexpr NoiseJumps() noexcept
    {
        uint32_t m = 1u, a = 0u;
        for (int i = 0; i < N; ++i)
        {
            m = m * 196314165u;
            a = nextNoiseState (a);
            mul[i] = m;
            add[i] = a;
        }
    }
};

/** The next N states at once: out[i] is the state i + 1 steps on, the same
    states the steps give one by one, without a chain from one to the next. */
template <int N>
inline void nextNoiseStates (uint32_t& state, uint32_t (&out)[N]) noexcept
{
    static constexpr NoiseJumps<N> kJumps {};
    const uint32_t from = state;
    for (int i = 0; i < N; ++i)
        out[i] = kJumps.mul[i] * from + kJumps.add[i];
    state = out[N - 1];
}

/** The state read as a signed integer x 2^-31: -1 .. 1. */
constexpr float noiseValue (uint32_t state) noexcept { return (float) (int32_t) state * 4.656612873e-10f; }

/** A generator's starting state: one step from the platform seed. */
inline uint32_t noiseSeed() noexcept { return nextNoiseState (platform::randomSeed()); }

} // namespace VELTRUM
