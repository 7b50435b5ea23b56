// The voice lanes (ladders, Vcas) eight at a time, in AVX2 (this file alone is built for it; the
// library runs it only on a processor that has it, VectorPath.h).
#include "engine/dsp/VoiceLanesPaths.h"

#include <immintrin.h>

namespace VELTRUM
{
namespace
{
// Operations the lane kernels are instantiated with. Comparisons return masks, all bits set in a
// lane where the test holds and clear elsewhere, for use with bitAnd, andNot and blend.
struct Avx2
{
    using F = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;
    // The address must be 32-byte aligned or the load faults; the kernel's arrays are declared
    // alignas (32) for this.
    static F load (const float* p) noexcept { return _mm256_load_ps (p); }
    static void store (float* p, F a) noexcept { _mm256_store_ps (p, a); }
    static F set1 (float v) noexcept { return _mm256_set1_ps (v); }
    static F add (F a, F b) noexcept { return _mm256_add_ps (a, b); }
    static F sub (F a, F b) noexcept { return _mm256_sub_ps (a, b); }
    static F mul (F a, F b) noexcept { return _mm256_mul_ps (a, b); }
    // The ordered comparisons are false when either side is NaN, as the scalar operators are.
    static F lt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static F gt (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GT_OQ); }
    static F ge (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OQ); }
    static F le (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_LE_OQ); }
    static F unordered (F a, F b) noexcept { return _mm256_cmp_ps (a, b, _CMP_UNORD_Q); }
    static F allSet() noexcept { return _mm256_castsi256_ps (_mm256_set1_epi32 (-1)); }
    static F bitAnd (F a, F b) noexcept { return _mm256_and_ps (a, b); }
    // The mask comes first: lanes where m is set become zero, the others keep a.
    static F andNot (F m, F a) noexcept { return _mm256_andnot_ps (m, a); }
    static F blend (F m, F a, F b) noexcept { return _mm256_or_ps (_mm256_and_ps (m, a), _mm256_andnot_ps (m, b)); }
    static F neg (F a) noexcept { return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f)); }
    static F abs (F a) noexcept { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static I truncate (F a) noexcept { return _mm256_cvttps_epi32 (a); }
    static F toFloat (I i) noexcept { return _mm256_cvtepi32_ps (i); }
    // Lane 0 gives the lowest bit, so lanes 0 and 2 set yield 5.
    static int mask (F a) noexcept { return _mm256_movemask_ps (a); }
    // Indices count floats, hence the scale of 4 bytes, and are not range checked.
    static F gather (const float* table, I i) noexcept { return _mm256_i32gather_ps (table, i, 4); }
};
} // namespace

KRM_VOICE_LANE_PATH (Avx2)
} // namespace VELTRUM
