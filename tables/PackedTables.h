#pragma once
// Byte tables kept four to a 32-bit word: byte i is bits 8*(i mod 4) .. 8*(i mod 4)+7
// of word i / 4 (on a little-endian machine simply byte i of the table).

#include <cstddef>
#include <cstdint>

namespace VELTRUM
{

inline int readPackedUnsignedByte (const uint32_t* table, int i) noexcept
{
    return (int) ((table[i / 4] >> (8 * (i % 4))) & 0xffu);
}

inline int readPackedSignedByte (const uint32_t* table, int i) noexcept
{
    return (int) (int8_t) (uint8_t) readPackedUnsignedByte (table, i);
}

/** Builds packed byte tables at compile time: packByte (words, i, value). */
template <typename Words>
constexpr void packByteInto (Words& words, int i, int value) noexcept
{
    words[(std::size_t) (i / 4)] |= ((uint32_t) (uint8_t) value) << (8 * (i % 4));
}

} // namespace VELTRUM
