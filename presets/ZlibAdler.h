#pragma once
// The Adler-32 of the inflated pieces (zstream::adler32Of) in its two builds:
// SSE2, which every x86-64 has, and AVX2, in ZlibAdlerAvx2.cpp, the one file
// of this folder built for AVX2, which adler32Of runs only when the vector
// path (engine/dsp/VectorPath.h) is AVX2. Each gives what zlib's adler32
// gives for any length, continued from any check.
#include <cstddef>
#include <cstdint>

namespace VELTRUM
{
namespace zstream
{
namespace adler
{
uint32_t runSse2 (uint32_t adler, const uint8_t* data, size_t n) noexcept;
uint32_t runAvx2 (uint32_t adler, const uint8_t* data, size_t n) noexcept;
} // namespace adler
} // namespace zstream
} // namespace VELTRUM
