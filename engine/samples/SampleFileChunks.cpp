/*
 * Walks the chunk list of a WAVE or AIFF stream and compares each claimed length and table count
 * with the bytes really there. The walk stops at the first claim that does not fit. Files of other
 * kinds pass unchecked, and the stream is rewound for the reader that follows.
 */
#include "engine/samples/SampleFileChunks.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// RIFF stores its numbers little-endian and FORM big-endian, so the caller passes the file's kind
// as the byte order.
uint32_t readWord (const uint8_t* b, bool bigEndian) noexcept
{
    return bigEndian ? (uint32_t) b[0] << 24 | (uint32_t) b[1] << 16 | (uint32_t) b[2] << 8 | b[3]
                     : (uint32_t) b[3] << 24 | (uint32_t) b[2] << 16 | (uint32_t) b[1] << 8 | b[0];
}

// Bytes of the smallest entry of each counted table, and the bytes of its count.
struct CountedTable
{
    const char* id;
    int countBytes;
    int entryBytes;
};
constexpr CountedTable kAiffTables[] = { { "MARK", 2, 8 }, { "COMT", 2, 8 } };
constexpr CountedTable kWaveTables[] = { { "cue ", 4, 24 } };
} // namespace

bool sampleFileChunksFit (juce::InputStream& in)
{
    const juce::int64 total = in.getTotalLength();
    uint8_t head[12] = {};
    const bool gotHead = in.setPosition (0) && in.read (head, 12) == 12;
    in.setPosition (0);
    if (! gotHead)
        return true; // too short for either format: the readers refuse it
    const bool wave = std::memcmp (head, "RIFF", 4) == 0 && std::memcmp (head + 8, "WAVE", 4) == 0;
    const bool aiff = std::memcmp (head, "FORM", 4) == 0
                      && (std::memcmp (head + 8, "AIFF", 4) == 0 || std::memcmp (head + 8, "AIFC", 4) == 0);
    if (! wave && ! aiff)
        return true;

    bool fits = true;
    // Chunks start after the 12-byte file head. Fewer than 8 bytes left over at the end can not
    // hold a chunk head and are ignored.
    for (juce::int64 at = 12; fits && at + 8 <= total;)
    {
        uint8_t chunk[12] = {};
        const int got = in.setPosition (at) ? in.read (chunk, 12) : 0;
        // Twelve bytes are asked for to get the count along with the head, but a chunk at the very
        // end of the file may yield only 8 to 11.
        if (got < 8)
        {
            fits = false;
            break;
        }
        const juce::int64 length = readWord (chunk + 4, aiff);
        const juce::int64 end = at + 8 + length;
        if (end > total)
        {
            fits = false;
            break;
        }
        const auto check = [&] (const CountedTable& t) {
            if (std::memcmp (chunk, t.id, 4) != 0)
                return;
            if (length < t.countBytes || got < 8 + t.countBytes)
            {
                fits = false;
                return;
            }
            const juce::int64 count = t.countBytes == 2 ? (aiff ? chunk[8] << 8 | chunk[9] : chunk[9] << 8 | chunk[8])
                                                        : (juce::int64) readWord (chunk + 8, aiff);
            // A MARK chunk of 34 bytes has room for 4 entries (2 + 4 * 8 = 34); a count of 5 needs
            // 42 and fails. The 64-bit count keeps a huge 32-bit claim from wrapping around in the
            // product.
            fits = t.countBytes + count * t.entryBytes <= length;
        };
        if (aiff)
            for (const auto& t : kAiffTables)
                check (t);
        else
            for (const auto& t : kWaveTables)
                check (t);
        // Chunks are padded to even sizes and the pad byte is not part of the length: a length of
        // 5 moves on by 8 + 5 + 1 bytes.
        at = end + (length & 1);
    }
    in.setPosition (0);
    return fits;
}
} // namespace VELTRUM
