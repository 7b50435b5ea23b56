#pragma once
// The pieces' Adler-32 over whole rows of V::kWidth bytes (the path files,
// ZlibAdlerSse2.cpp and ZlibAdlerAvx2.cpp, include it with their V). Like the
// engine's lane kernels it calls no inline function of another header, so
// that the AVX2 object defines nothing but its entry point.
#include "presets/ZlibAdler.h"

namespace VELTRUM
{
namespace zstream
{
namespace adler
{
namespace
{
constexpr uint32_t kBase = 65521;

// Continues adler over the whole rows at data, in runs of up to
// V::kRowsPerRun rows after each of which the sums are taken modulo kBase
// (what a run adds to them is put together in 64 bits); leaves data and n at
// the bytes after the last whole row. V's vectors hold 32-bit lanes, and
// V::rowBytes gives a row's bytes summed in the first lane of each pair.
template <class V>
uint32_t wholeRows (uint32_t adler, const uint8_t*& data, size_t& n) noexcept
{
    using R = typename V::R;
    constexpr size_t W = V::kWidth;
    uint64_t s1 = adler & 0xffff, s2 = adler >> 16;
    while (n >= W)
    {
        const size_t rows = n / W < V::kRowsPerRun ? n / W : V::kRowsPerRun;
        // Per row: s2 += W * s1 + the row's bytes weighted W down to 1,
        // then s1 += the row's bytes. sums: the bytes of the run's rows so
        // far; before: over the rows, the bytes of the rows before each.
        R sums = V::zero(), before = V::zero(), weighted = V::zero();
        for (size_t r = 0; r < rows; ++r, data += W)
        {
            const R row = V::load (data);
            before = V::add (before, sums);
            sums = V::add (sums, V::rowBytes (row));
            weighted = V::add (weighted, V::weightedBytes (row));
        }
        constexpr int kLanes = (int) (W / 4);
        alignas (32) uint32_t lanes[3][kLanes];
        V::store (lanes[0], sums);
        V::store (lanes[1], before);
        V::store (lanes[2], weighted);
        uint64_t bytes = 0, earlier = 0, weights = 0;
        for (int i = 0; i < kLanes; i += 2)
        {
            bytes += lanes[0][i];
            earlier += lanes[1][i];
            weights += (uint64_t) lanes[2][i] + lanes[2][i + 1];
        }
        s2 = (s2 + W * rows * s1 + W * earlier + weights) % kBase;
        s1 = (s1 + bytes) % kBase;
        n -= rows * W;
    }
    return (uint32_t) (s2 << 16 | s1);
}

} // namespace
} // namespace adler
} // namespace zstream
} // namespace VELTRUM
