// The zlib writer deflates large input in pieces on several threads and can
// reuse the pieces of its last stream: what it writes must still be one plain
// zlib stream at level 9 that any reader inflates to the input, whatever the
// sizes of the writes, and reusing pieces must never change a byte.
#include "presets/ZlibStreams.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace VELTRUM;

namespace
{
// Mostly zeros with sparse records, like the pattern store.
std::vector<uint8_t> sparseData (size_t size, uint32_t seed)
{
    std::vector<uint8_t> data (size, 0);
    juce::Random random ((juce::int64) seed);
    for (size_t i = 0; i < size; i += 588 * 3)
        for (size_t j = 0; j < 20 && i + j < size; ++j)
            data[i + j] = (uint8_t) random.nextInt (256);
    return data;
}

std::vector<uint8_t> compress (const std::vector<uint8_t>& data, size_t writeSize, zstream::DeflateMemo* memo = nullptr)
{
    juce::MemoryOutputStream out;
    {
        auto z = zstream::makeCompressor (out);
        if (memo != nullptr)
            zstream::useMemo (*z, *memo);
        for (size_t at = 0; at < data.size(); at += writeSize)
            z->write (data.data() + at, std::min (writeSize, data.size() - at));
    }
    const auto* bytes = static_cast<const uint8_t*> (out.getData());
    return std::vector<uint8_t> (bytes, bytes + out.getDataSize());
}

std::vector<uint8_t> inflateWithZlib (const std::vector<uint8_t>& stream, size_t expected)
{
    std::vector<uint8_t> out (expected + 1);
    uLongf length = (uLongf) out.size();
    EXPECT_EQ (uncompress (out.data(), &length, stream.data(), (uLong) stream.size()), Z_OK);
    out.resize (length);
    return out;
}

std::vector<uint8_t> plainZlibLevel9 (const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out (compressBound ((uLong) data.size()));
    uLongf length = (uLongf) out.size();
    EXPECT_EQ (compress2 (out.data(), &length, data.data(), (uLong) data.size(), 9), Z_OK);
    out.resize (length);
    return out;
}
} // namespace

TEST (ZlibWriter, LargeInputIsOneLevelNineZlibStreamThatInflatesToTheInputWhateverTheWriteSizes)
{
    const auto data = sparseData (5 * 1000 * 1000 + 17, 3);
    const auto whole = compress (data, data.size());
    ASSERT_GE (whole.size(), 2u);
    EXPECT_EQ (whole[0], 0x78);
    EXPECT_EQ (whole[1], 0xda);
    EXPECT_EQ (inflateWithZlib (whole, data.size()), data);

    // The pieces lie at fixed input offsets: small writes give the same bytes.
    for (size_t writeSize : { (size_t) 1, (size_t) 4093, (size_t) 1 << 20 })
        EXPECT_EQ (compress (data, writeSize), whole) << writeSize;

    // Our own reader takes it too and stops at its end.
    juce::MemoryInputStream source (whole.data(), whole.size(), false);
    zstream::InflatingInputStream in (source, (int64_t) data.size());
    std::vector<uint8_t> back (data.size());
    EXPECT_EQ (in.read (back.data(), (int) back.size()), (int) back.size());
    in.skipToEnd();
    EXPECT_FALSE (in.hadError());
    EXPECT_TRUE (in.reachedEnd());
    EXPECT_EQ (back, data);
}

TEST (ZlibWriter, SmallAndEmptyInputGiveExactlyTheBytesOfAPlainZlibCompressor)
{
    for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 40000, (size_t) 131072 })
    {
        const auto data = sparseData (size, 5);
        EXPECT_EQ (compress (data, 1000), plainZlibLevel9 (data)) << size;
    }
}

TEST (ZlibWriter, AMemoReusesUnchangedPiecesAndNeverChangesAByte)
{
    auto data = sparseData (3 * 1000 * 1000, 9);
    zstream::DeflateMemo memo;
    const auto first = compress (data, data.size(), &memo);
    EXPECT_EQ (first, compress (data, data.size()));
    EXPECT_EQ (compress (data, data.size(), &memo), first);

    // One byte changed in the middle, then near the end, then a shorter and a
    // longer stream: each must be what a writer without a memo makes.
    data[1500000] ^= 0x5a;
    EXPECT_EQ (compress (data, data.size(), &memo), compress (data, data.size()));
    data[data.size() - 3] ^= 0x11;
    EXPECT_EQ (compress (data, data.size(), &memo), compress (data, data.size()));
    const std::vector<uint8_t> shorter (data.begin(), data.begin() + 1000000);
    EXPECT_EQ (compress (shorter, shorter.size(), &memo), compress (shorter, shorter.size()));
    EXPECT_EQ (inflateWithZlib (compress (data, 7777, &memo), data.size()), data);

    // A change inside the 32 KiB that the next piece refers back to.
    data[(1u << 17) - 10] ^= 0x77;
    EXPECT_EQ (compress (data, data.size(), &memo), compress (data, data.size()));
}
