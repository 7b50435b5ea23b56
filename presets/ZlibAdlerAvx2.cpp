// The pieces' Adler-32 thirty-two bytes at a time, in AVX2 (this file alone of
// the folder is built for it; adler32Of runs it only on a processor that has
// it).
#include "presets/ZlibAdlerKernel.h"

#include <immintrin.h>

namespace VELTRUM
{
namespace zstream
{
namespace adler
{
namespace
{
// Runs of 1024 rows (32 KB). The largest lanes of a run of R rows: before,
// over the rows, the bytes of the rows before each that one 64-bit quarter
// of a row adds up (8 * 255 a row): 2040 * R (R - 1) / 2, 1.07e9 for R =
// 1024 (it would pass 2^32 above R = 2052); weighted, four bytes at weights
// up to 32 + 31 + 30 + 29 a row: 31110 * R. maddubs's pairs reach
// 255 * (32 + 31), short of its 16-bit saturation.
struct Avx2
{
    using R = __m256i;
    static constexpr size_t kWidth = 32, kRowsPerRun = 1024;
    static R zero() noexcept { return _mm256_setzero_si256(); }
    static R load (const uint8_t* p) noexcept { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static void store (uint32_t* p, R a) noexcept { _mm256_store_si256 (reinterpret_cast<__m256i*> (p), a); }
    static R add (R a, R b) noexcept { return _mm256_add_epi32 (a, b); }
    static R rowBytes (R row) noexcept { return _mm256_sad_epu8 (row, _mm256_setzero_si256()); }
    static R weightedBytes (R row) noexcept
    {
        const R weights = _mm256_setr_epi8 (32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                            13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
        return _mm256_madd_epi16 (_mm256_maddubs_epi16 (row, weights), _mm256_set1_epi16 (1));
    }
};
} // namespace

uint32_t runAvx2 (uint32_t adler, const uint8_t* data, size_t n) noexcept
{
    adler = wholeRows<Avx2> (adler, data, n);
    return runSse2 (adler, data, n); // the last bytes, fewer than a row
}

} // namespace adler
} // namespace zstream
} // namespace VELTRUM
