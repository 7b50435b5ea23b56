#pragma once
// Small helpers that the module and effect algorithms share: the block length,
// the engine's noise generator, the denormal flush and the tempo-sync rule.

#include "tables/DspConstants.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <xmmintrin.h>

namespace VELTRUM
{
namespace dsp
{

/** Samples per kernel block; every process routine handles exactly one block. */
using ::VELTRUM::kBlockSamples;

/** What a DSP core needs to know of the kernel: the sample rate and the host tempo. */
struct DspContext
{
    float mSampleRate = 44100.0f;
    float mTempo = 120.0f; ///< beats per minute
};

/** The engine's linear congruential generator: one step, the state read as a
    signed integer times 2^-31 (a value in [-1, 1)). */
inline float nextNoise (uint32_t& state) noexcept
{
    state = state * 196314165u + 907633515u;
    return (float) (int32_t) state * (1.0f / 2147483648.0f);
}

/** Adding and subtracting a tiny bias keeps recursive state out of the denormal range. */
constexpr float kDenormalBias = 1e-25f;
inline float flushDenormal (float x) noexcept
{
    x += kDenormalBias;
    x -= kDenormalBias;
    return x;
}

/** At or above this magnitude the flush gives its input back bit for bit: the
    bias is less than half a unit in the last place there. A recursion may run a
    block without the flush when every value it flushed stayed this large. */
constexpr float kFlushExact = 0x1p-58f;

/** One value of a flushed recursion's block: with kFlush the value flushed;
    without, the value as it stands, and `exact` cleared when the flush could
    have changed it (a NaN included). */
template <bool kFlush>
inline float flushedOrChecked (float x, bool& exact) noexcept
{
    if constexpr (kFlush)
    {
        (void) exact;
        return flushDenormal (x);
    }
    else
    {
        exact &= std::fabs (x) >= kFlushExact;
        return x;
    }
}

/** Runs a block of a flushed recursion first without the flush, whose two adds
    would double the chain's latency. `run (flush)` steps the whole block with
    flushedOrChecked<decltype (flush)::value>; unflushed, it keeps its state and
    output only when the block stayed exact and says so. Otherwise the block runs
    again, flushed, from the state it began with: the bytes of a flush every sample. */
template <typename Run>
inline void runFlushedBlock (Run&& run) noexcept
{
    if (! run (std::false_type {}))
        run (std::true_type {});
}

/** Zeroes `count` floats (a multiple of 4), four to a store: for the few hundred
    bytes of a block or two the compiler's memset is a string instruction whose
    start-up costs more than the stores. */
inline void clearFloats (float* x, int count) noexcept
{
    __m128 zero = _mm_setzero_ps();
    // Hidden from the optimiser, the value is no longer known to be zero, and the
    // loop is not turned back into a memset.
    __asm__ ("" : "+x" (zero));
    for (int i = 0; i < count; i += 4)
        _mm_storeu_ps (x + i, zero);
}

/** True when every one of `count` floats is +0 (bit pattern zero): the test by
    which an idle stage skips its work, exact because -0 is not taken for silence. */
inline bool allPositiveZero (const float* x, int count) noexcept
{
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t w;
        std::memcpy (&w, x + i, sizeof (w));
        bits |= w;
    }
    return bits == 0;
}

/** Rate in Hz of a tempo-synced value s at tempo T: s cycles per beat for s >= 0,
    one cycle per |s| beats for s < 0. */
inline float tempoSyncRate (float s, float tempo) noexcept
{
    return s >= 0.0f ? s * tempo / 60.0f : -1.0f / (60.0f * s) * tempo;
}

} // namespace dsp
} // namespace VELTRUM
