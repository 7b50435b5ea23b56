#pragma once
// The last guard of a module's recursive state. A block whose samples or state
// are no longer finite, or have run away far past any sound (a NaN that came in
// with an input, an excitation of 1e30), puts the state back to its start in
// that same block and is not heard; the module plays on from the next block.
// The first such reset after the module was set up tells the editor with one
// kernel notice, so that a patch that keeps blowing up does not flood it.

#include "engine/runtime/ModuleRuntime.h"

#include <cmath>
#include <emmintrin.h>

namespace VELTRUM
{
namespace guard
{

/** Past this magnitude (+120 dB over full scale) a sample or a state value is a runaway. */
constexpr float kRunawayLevel = 1.0e6f;

/** True for a finite value within the runaway level (false for NaN). */
inline bool isSound (double v) noexcept { return std::fabs (v) <= (double) kRunawayLevel; }

/** True when each of `count` values is sound. */
template <typename T>
inline bool allSound (const T* values, int count) noexcept
{
    bool sound = true;
    for (int i = 0; i < count; ++i)
        sound = sound && isSound ((double) values[i]);
    return sound;
}

/** The same for floats, four at a time: |v| <= the level in single precision is
    the double test exactly, as the level is a float. */
inline bool allSound (const float* values, int count) noexcept
{
    const __m128 level = _mm_set1_ps (kRunawayLevel);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 sound = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    int i = 0;
    for (; i + 4 <= count; i += 4)
        sound = _mm_and_ps (sound, _mm_cmple_ps (_mm_and_ps (_mm_loadu_ps (values + i), magnitude), level));
    bool all = _mm_movemask_ps (sound) == 0xf;
    for (; i < count; ++i)
        all = all && isSound ((double) values[i]);
    return all;
}

/** Kept by a guarded module beside its state (its reset leaves it alone); the
    module's init clears it. */
struct ResetNotice
{
    bool mReported = false;
};

/** A reset of the module's state in this block: the first since the module's init
    posts kernel notice 83 with sub-id kEventModuleReset (words: program 0 top /
    1-16 drum, layout slot, module type, voice). Real-time safe; nothing is posted
    when the module has no kernel to tell. */
void noticeReset (const ModuleHeader& module, ResetNotice& notice) noexcept;

} // namespace guard
} // namespace VELTRUM
