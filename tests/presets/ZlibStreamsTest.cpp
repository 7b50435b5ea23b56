// The zlib writer deflates large input in pieces on several threads and can
// reuse the pieces of its last stream: what it writes must still be one plain
// zlib stream at level 9 that any reader inflates to the input, whatever the
// sizes of the writes, and reusing pieces must never change a byte.
#include "presets/ZlibStreams.h"

#include "engine/dsp/VectorPath.h"
#include "presets/ZlibAdler.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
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

std::vector<uint8_t> compress (const std::vector<uint8_t>& data, size_t writeSize, zstream::DeflateMemo* memo = nullptr,
                               size_t pieceBytes = zstream::kWrittenPieceBytes)
{
    juce::MemoryOutputStream out;
    {
        auto z = zstream::makeCompressor (out, pieceBytes);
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

// The memo lives as long as the instrument and remembers every piece of its
// state: what it holds must be about what the pieces deflated to, not each
// piece's worst case (the pattern store is mostly zeros).
TEST (ZlibWriter, AMemoHoldsAboutWhatItsPiecesDeflatedTo)
{
    const auto data = sparseData (16 * zstream::kWrittenPieceBytes, 4);
    zstream::DeflateMemo memo;
    const auto stream = compress (data, data.size(), &memo);
    ASSERT_GT (stream.size(), 1000u);
    EXPECT_LT (memo.heldBytes(), 2 * stream.size() + 4096) << stream.size();
}

// The host state's outer layer uses small pieces: whatever the piece size, the
// stream is the same for any write sizes, inflates to the input through zlib
// and the whole-stream reader, and a memo never changes a byte, also when an
// edit shifts everything after it (as a data section that deflates to
// another length does).
TEST (ZlibWriter, AnyPieceSizeGivesOneStreamOfTheInputAndAMemoNeverChangesIt)
{
    juce::Random random (11);
    std::vector<uint8_t> data (300001); // no whole number of pieces
    for (auto& b : data)
        b = (uint8_t) random.nextInt (256); // deflated data does not shrink
    for (size_t pieceBytes : { zstream::kHostStatePieceBytes, (size_t) 1000, zstream::kWrittenPieceBytes })
    {
        SCOPED_TRACE (testing::Message() << "pieces of " << pieceBytes);
        const auto whole = compress (data, data.size(), nullptr, pieceBytes);
        for (size_t writeSize : { (size_t) 1, (size_t) 4093 })
            EXPECT_EQ (compress (data, writeSize, nullptr, pieceBytes), whole) << writeSize;
        EXPECT_EQ (inflateWithZlib (whole, data.size()), data);
        image::ImageBuffer back;
        size_t consumed = 0;
        juce::String error;
        ASSERT_TRUE (zstream::inflateWhole (whole.data(), whole.size(), back, (int64_t) data.size(), consumed, error))
            << error;
        EXPECT_EQ (consumed, whole.size());
        EXPECT_TRUE (std::equal (back.begin(), back.end(), data.begin(), data.end()));

        zstream::DeflateMemo memo;
        auto edited = data;
        EXPECT_EQ (compress (edited, edited.size(), &memo, pieceBytes), whole);
        edited.insert (edited.begin() + 150000, { 1, 2, 3 });
        EXPECT_EQ (compress (edited, 5000, &memo, pieceBytes), compress (edited, edited.size(), nullptr, pieceBytes));
    }
}

namespace
{
// One serial zlib stream with a sync flush after every 128 KiB of input: it
// has the compressor's piece ends, but its pieces refer back into the ones
// before them, so no piece inflates on its own.
std::vector<uint8_t> serialWithSyncFlushes (const std::vector<uint8_t>& data)
{
    z_stream z {};
    EXPECT_EQ (deflateInit2 (&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<uint8_t> out (compressBound ((uLong) data.size()) + 4096);
    z.next_out = out.data();
    z.avail_out = (uInt) out.size();
    for (size_t at = 0; at < data.size(); at += zstream::kWrittenPieceBytes)
    {
        const size_t n = std::min (zstream::kWrittenPieceBytes, data.size() - at);
        z.next_in = const_cast<Bytef*> (data.data() + at);
        z.avail_in = (uInt) n;
        const bool last = at + n == data.size();
        EXPECT_EQ (deflate (&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    }
    out.resize (z.total_out);
    deflateEnd (&z);
    return out;
}
} // namespace

TEST (ZlibWholeReader, InflatesEveryShapeOfStreamOrRefusesItWithAReason)
{
    // Repeats a little way apart, so that a serial compressor refers back
    // over its flush points.
    auto data = sparseData (3 * 1000 * 1000 + 5, 11);
    for (size_t i = 1000; i < data.size(); i += 70000)
        std::memcpy (data.data() + i, data.data() + i - 1000, 20);
    const auto pieces = compress (data, data.size());
    const auto serial = serialWithSyncFlushes (data);
    const auto plain = plainZlibLevel9 (data);
    ASSERT_EQ (inflateWithZlib (serial, data.size()), data);
    auto withTail = pieces;
    withTail.insert (withTail.end(), { 'X', 'Y', 'Z' });
    auto damaged = pieces;
    damaged[pieces.size() / 2] ^= 0x40;
    auto wrongCheck = pieces;
    wrongCheck.back() ^= 0x01;
    const std::vector<uint8_t> cutShort (pieces.begin(), pieces.end() - 10);
    const auto limit = (int64_t) data.size();

    struct Case
    {
        const char* name;
        const std::vector<uint8_t>& stream;
        int64_t maxOutput;
        size_t consumed; // where the stream ends, when it is taken
        const char* error; // null: taken; else a word of the reason
    };
    const Case cases[] = {
        { "the compressor's pieces", pieces, limit, pieces.size(), nullptr },
        { "bytes after the stream", withTail, limit, pieces.size(), nullptr },
        { "one plain stream", plain, limit, plain.size(), nullptr },
        { "piece ends whose pieces refer back", serial, limit, serial.size(), nullptr },
        { "a byte flipped inside a piece", damaged, limit, 0, "" }, // damaged or cut short, as it falls
        { "a wrong check at the end", wrongCheck, limit, 0, "damaged" },
        { "cut short", cutShort, limit, 0, "ends early" },
        { "one byte more than the limit", pieces, limit - 1, 0, "larger" },
        { "a small limit", pieces, 1000, 0, "larger" },
    };
    image::ImageBuffer out;
    for (const auto& c : cases)
    {
        size_t consumed = 0;
        juce::String error;
        const bool taken = zstream::inflateWhole (c.stream.data(), c.stream.size(), out, c.maxOutput, consumed, error);
        EXPECT_EQ (taken, c.error == nullptr) << c.name << ": " << error;
        if (c.error == nullptr)
        {
            EXPECT_EQ (consumed, c.consumed) << c.name;
            EXPECT_TRUE (std::equal (out.begin(), out.end(), data.begin(), data.end())) << c.name;
        }
        else
        {
            EXPECT_TRUE (error.isNotEmpty() && error.contains (c.error)) << c.name << ": " << error;
            EXPECT_LE ((int64_t) out.size(), c.maxOutput) << c.name;
        }
    }
    size_t consumed = 0;
    juce::String error;
    EXPECT_FALSE (zstream::inflateWhole (pieces.data(), 0, out, limit, consumed, error));
    EXPECT_TRUE (error.contains ("ends early")) << error;
}

// A range held out of the output is never written there; the pieces come
// back one by one with the bytes that follow them, and the stream's check,
// which needs them, fails for a held piece that does not inflate to what was
// written, however it falls.
TEST (ZlibWholeReader, HeldPiecesStayOutOfTheOutputAndComeBackPieceByPieceWithTheCheck)
{
    constexpr size_t kPiece = zstream::kWrittenPieceBytes;
    auto data = sparseData (3 * 1000 * 1000 + 17, 5);
    juce::Random random (21);
    for (size_t i = 10 * kPiece; i < 11 * kPiece; ++i)
        data[i] = (uint8_t) random.nextInt (256); // piece 10 deflates to stored blocks: its bytes as they are
    const auto stream = compress (data, data.size());
    const uint64_t from = 200001, to = 2600003; // pieces 2-18 lie whole inside
    constexpr size_t kLookahead = 588;
    const auto limit = (int64_t) data.size();

    const auto inflateHeld = [&] (const std::vector<uint8_t>& source, zstream::HeldPieces& held, image::ImageBuffer& out) {
        held.wanted = [&] (const uint8_t* first, size_t produced, uint64_t& a, uint64_t& b) {
            EXPECT_EQ (produced, kPiece);
            EXPECT_EQ (std::memcmp (first, data.data(), produced), 0);
            a = from;
            b = to;
            return true;
        };
        out.assign (24 * kPiece, 0xAB);
        size_t consumed = 0;
        juce::String error;
        EXPECT_TRUE (zstream::inflateWhole (source.data(), source.size(), out, limit, consumed, error, &held)) << error;
        EXPECT_EQ (consumed, source.size());
    };

    {
        zstream::HeldPieces held;
        image::ImageBuffer out;
        inflateHeld (stream, held, out);
        ASSERT_TRUE (held.holdsAny());
        ASSERT_EQ (out.size(), data.size());
        EXPECT_TRUE (std::equal (out.begin(), out.begin() + 2 * kPiece, data.begin())) << "before the held pieces";
        EXPECT_TRUE (std::equal (out.begin() + 19 * kPiece, out.end(), data.begin() + 19 * kPiece)) << "after them";
        EXPECT_TRUE (std::all_of (out.begin() + 2 * kPiece, out.begin() + 19 * kPiece, [] (uint8_t b) { return b == 0xAB; }))
            << "the held pieces are never written to the output";

        std::mutex lock;
        std::vector<uint64_t> offsets;
        juce::String error;
        EXPECT_TRUE (held.forEachPiece (out, from, to, kLookahead, [&] (uint64_t offset, const uint8_t* bytes, size_t count) {
            const size_t readable = std::min<size_t> (count + kLookahead, data.size() - offset);
            const bool same = std::memcmp (bytes, data.data() + offset, readable) == 0;
            const std::lock_guard<std::mutex> sl (lock);
            EXPECT_TRUE (same) << "piece at " << offset;
            EXPECT_EQ (count, kPiece);
            offsets.push_back (offset);
        }, error)) << error;
        std::sort (offsets.begin(), offsets.end());
        std::vector<uint64_t> expected;
        for (size_t k = 1; k <= 19; ++k)
            expected.push_back (k * kPiece);
        EXPECT_EQ (offsets, expected) << "every piece the range touches, once";

        EXPECT_FALSE (held.forEachPiece (out, from + 3 * kPiece, to, kLookahead, [] (uint64_t, const uint8_t*, size_t) {},
                                         error));
        EXPECT_TRUE (error.contains ("not all taken")) << error;
    }

    // A byte of the random piece changed (only the check can tell), and one
    // of a piece of coded blocks (inflate or the check tells).
    const auto stored = std::search (stream.begin(), stream.end(), data.begin() + 10 * kPiece + 5000,
                                     data.begin() + 10 * kPiece + 5016);
    ASSERT_NE (stored, stream.end());
    auto literal = stream, coded = stream;
    literal[(size_t) (stored - stream.begin()) + 3] ^= 0x01;
    const auto codedAt = std::search (stream.begin(), stream.end(), data.begin() + 10 * kPiece, data.begin() + 10 * kPiece + 16);
    coded[(size_t) (codedAt - stream.begin()) / 2 + 40] ^= 0x10; // inside piece 5 or so, well before the random one
    for (const auto* damaged : { &literal, &coded })
    {
        zstream::HeldPieces held;
        image::ImageBuffer out;
        inflateHeld (*damaged, held, out);
        ASSERT_TRUE (held.holdsAny());
        juce::String error;
        EXPECT_FALSE (held.forEachPiece (out, from, to, kLookahead, [] (uint64_t, const uint8_t*, size_t) {}, error));
        EXPECT_TRUE (error.contains ("damaged") || error.contains ("check")) << error;
        if (damaged == &literal)
            EXPECT_TRUE (error.contains ("does not match its check")) << error;
    }

    // A caller that wants nothing held gets the whole output.
    zstream::HeldPieces held;
    held.wanted = [] (const uint8_t*, size_t, uint64_t&, uint64_t&) { return false; };
    image::ImageBuffer out;
    size_t consumed = 0;
    juce::String error;
    ASSERT_TRUE (zstream::inflateWhole (stream.data(), stream.size(), out, limit, consumed, error, &held)) << error;
    EXPECT_FALSE (held.holdsAny());
    EXPECT_TRUE (std::equal (out.begin(), out.end(), data.begin(), data.end()));
}

// The pieces' check is made without zlib, sixteen bytes at a time in SSE2 and
// thirty-two in AVX2: each build must give zlib's Adler-32 for every length
// around its rows and the runs it takes the sums in (5536 bytes in SSE2, 32 KB
// in AVX2), continued from any value, on random bytes and on bytes that make
// every sum largest.
namespace
{
void expectZlibsAdler (uint32_t (*adler) (uint32_t, const uint8_t*, size_t) noexcept)
{
    std::vector<uint8_t> data (2 * 32768 + 100);
    juce::Random random (99);
    for (auto& b : data)
        b = (uint8_t) random.nextInt (256);
    std::vector<uint8_t> full (1 << 20, 0xff);
    std::vector<size_t> lengths { 0, 1, 15, 2 * 5536 + 3 };
    for (size_t around : { 16, 32, 48, 64, 5536, 5552, 2 * 5536 + 16, 32768, 32768 + 32, 32768 + 48, 2 * 32768 })
        for (size_t n : { around - 1, around, around + 1 })
            lengths.push_back (n);
    for (const auto* bytes : { &data, &full })
    {
        lengths.push_back (bytes->size());
        for (size_t n : lengths)
            for (uLong start : { (uLong) 1, (uLong) 0xfff0fff0, adler32_z (1, bytes->data() + 7, 5000) })
                EXPECT_EQ (adler ((uint32_t) start, bytes->data(), n), (uint32_t) adler32_z (start, bytes->data(), n))
                    << n << " bytes from " << start;
    }
}
} // namespace

TEST (ZlibWholeReader, ItsAdlerCheckIsZlibsForEveryLengthAndStart)
{
    expectZlibsAdler (zstream::adler32Of); // on the path this machine takes
    expectZlibsAdler (zstream::adler::runSse2);
}

TEST (ZlibWholeReader, ItsAvx2AdlerCheckIsZlibsForEveryLengthAndStart)
{
    if (! processorHasAvx2())
        GTEST_SKIP() << "this processor has no AVX2";
    expectZlibsAdler (zstream::adler::runAvx2);
}
