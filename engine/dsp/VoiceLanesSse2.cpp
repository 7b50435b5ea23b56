// The voice lanes (ladders, Vcas) four at a time, in the SSE2 every x86-64 has.
#include "engine/dsp/VoiceLanesPaths.h"

#include <emmintrin.h>

namespace VELTRUM
{
namespace
{
// The same operation set as the eight-lane type, member for member, so that one kernel template
// serves both widths; an operation added for a kernel is needed in both.
struct Sse2
{
    using F = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;
    // Needs 16-byte alignment, which the kernel's 32-byte aligned rows of four floats meet.
    static F load (const float* p) noexcept { return _mm_load_ps (p); }
    static void store (float* p, F a) noexcept { _mm_store_ps (p, a); }
    static F set1 (float v) noexcept { return _mm_set1_ps (v); }
    static F add (F a, F b) noexcept { return _mm_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm_mul_ps (a, b); }
    static F lt (F a, F b) noexcept { return _mm_cmplt_ps (a, b); }
    static F gt (F a, F b) noexcept { return _mm_cmpgt_ps (a, b); }
    static F ge (F a, F b) noexcept { return _mm_cmpge_ps (a, b); }
    static F le (F a, F b) noexcept { return _mm_cmple_ps (a, b); }
    static F unordered (F a, F b) noexcept { return _mm_cmpunord_ps (a, b); }
    static F allSet() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }
    static F bitAnd (F a, F b) noexcept { return _mm_and_ps (a, b); }
    static F andNot (F m, F a) noexcept { return _mm_andnot_ps (m, a); }
    // Takes a where m is set and b elsewhere. It works bit by bit, so m must be a full-lane mask
    // from a comparison or allSet.
    static F blend (F m, F a, F b) noexcept { return _mm_or_ps (_mm_and_ps (m, a), _mm_andnot_ps (m, b)); }
    static F neg (F a) noexcept { return _mm_xor_ps (a, _mm_set1_ps (-0.0f)); }
    static F abs (F a) noexcept { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    // Rounds toward zero, so -1.7 becomes -1.
    static I truncate (F a) noexcept { return _mm_cvttps_epi32 (a); }
    static F toFloat (I i) noexcept { return _mm_cvtepi32_ps (i); }
    static int mask (F a) noexcept { return _mm_movemask_ps (a); }
    // SSE2 has no gather instruction, so the indices are spilled to memory and looked up one by
    // one.
    static F gather (const float* table, I i) noexcept
    {
        alignas (16) int32_t k[4];
        _mm_store_si128 ((__m128i*) k, i);
        // _mm_set_ps takes the highest lane first, hence the reversed order.
        return _mm_set_ps (table[k[3]], table[k[2]], table[k[1]], table[k[0]]);
    }
};
} // namespace

KRM_VOICE_LANE_PATH (Sse2)
} // namespace VELTRUM
