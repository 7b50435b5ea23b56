// The pieces' Adler-32 sixteen bytes at a time, in the SSE2 every x86-64 has.
#include "presets/ZlibAdlerKernel.h"

#include <emmintrin.h>

namespace VELTRUM
{
namespace zstream
{
namespace adler
{
namespace
{
// Runs of 346 rows (5536 bytes, within zlib's own NMAX of 5552): before, the
// largest lane, stays below 2040 * 346 * 345 / 2 = 1.2e8.
struct Sse2
{
    using R = __m128i;
    static constexpr size_t kWidth = 16, kRowsPerRun = 346;
    static R zero() noexcept { return _mm_setzero_si128(); }
    static R load (const uint8_t* p) noexcept { return _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)); }
    static void store (uint32_t* p, R a) noexcept { _mm_store_si128 (reinterpret_cast<__m128i*> (p), a); }
    static R add (R a, R b) noexcept { return _mm_add_epi32 (a, b); }
    static R rowBytes (R row) noexcept { return _mm_sad_epu8 (row, _mm_setzero_si128()); }
    static R weightedBytes (R row) noexcept
    {
        const R low = _mm_madd_epi16 (_mm_unpacklo_epi8 (row, _mm_setzero_si128()), _mm_setr_epi16 (16, 15, 14, 13, 12, 11, 10, 9));
        const R high = _mm_madd_epi16 (_mm_unpackhi_epi8 (row, _mm_setzero_si128()), _mm_setr_epi16 (8, 7, 6, 5, 4, 3, 2, 1));
        return _mm_add_epi32 (low, high);
    }
};
} // namespace

uint32_t runSse2 (uint32_t adler, const uint8_t* data, size_t n) noexcept
{
    adler = wholeRows<Sse2> (adler, data, n);
    uint32_t s1 = adler & 0xffff, s2 = adler >> 16;
    for (size_t i = 0; i < n; ++i) // fewer than a row: no sum passes 32 bits
    {
        s1 += data[i];
        s2 += s1;
    }
    return (s2 % kBase) << 16 | (s1 % kBase);
}

} // namespace adler
} // namespace zstream
} // namespace VELTRUM
