// The zlib reader under the stored files and the host state: damaged data
// ends the stream with an error, the output never passes its limit, a step
// back within the history gives the same bytes again, and what it inflated,
// compressed again with a tail behind it, reads back the same with the source
// left exactly at the tail. The whole-stream reader, with a range of its
// output held out and taken back piece by piece, gives the bytes the plain
// whole read gives, or says why not.
#include "fuzz/FuzzSupport.h"
#include "presets/ZlibStreams.h"

#include <atomic>
#include <cstring>

using namespace VELTRUM;

namespace
{
juce::MemoryBlock compressed (const void* data, size_t size)
{
    juce::MemoryOutputStream out;
    {
        auto z = zstream::makeCompressor (out);
        z->write (data, size);
    }
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    const char text[] = "<KRMPreset name=\"Kit\"/> the data section of a preset, repeated repeated repeated";
    auto block = compressed (text, sizeof (text));
    block.insert ("\x40", 1, 0); // the limit byte
    krmfuzz::writeSeed (folder, "text.z", block);

    std::vector<uint8_t> ramp (70000);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (uint8_t) (i * 7 + (i >> 9));
    auto big = compressed (ramp.data(), ramp.size());
    big.insert ("\xff", 1, 0);
    krmfuzz::writeSeed (folder, "ramp.z", big);

    // Five of the compressor's pieces, mostly zeros: the held range's reader.
    std::vector<uint8_t> sparse (4 * zstream::kWrittenPieceBytes + 999, 0);
    for (size_t i = 0; i < sparse.size(); i += 588)
        sparse[i] = (uint8_t) (i >> 7);
    auto pieces = compressed (sparse.data(), sparse.size());
    pieces.insert ("\x10", 1, 0);
    krmfuzz::writeSeed (folder, "pieces.z", pieces);
}

// inflateWhole with the range [from, to) held, its pieces put back into the
// output, against inflateWhole without.
void checkHeldRange (const uint8_t* source, size_t size, uint64_t from, uint64_t to)
{
    constexpr int64_t kLimit = 8 << 20;
    image::ImageBuffer plain, held;
    size_t plainEnd = 0, heldEnd = 0;
    juce::String error;
    const bool plainRead = zstream::inflateWhole (source, size, plain, kLimit, plainEnd, error);
    zstream::HeldPieces pieces;
    pieces.wanted = [&] (const uint8_t*, size_t, uint64_t& a, uint64_t& b) {
        a = from;
        b = to;
        return true;
    };
    const bool heldRead = zstream::inflateWhole (source, size, held, kLimit, heldEnd, error, &pieces);
    KRM_FUZZ_CHECK (heldRead || error.isNotEmpty());
    if (! heldRead)
        return;
    if (! pieces.holdsAny())
    {
        KRM_FUZZ_CHECK (plainRead && heldEnd == plainEnd && held == plain);
        return;
    }
    constexpr size_t kLookahead = 588;
    std::vector<uint8_t> back (held.begin(), held.end());
    std::atomic<bool> inside { true };
    const bool taken = pieces.forEachPiece (held, from, to, kLookahead, [&] (uint64_t offset, const uint8_t* bytes, size_t count) {
        if (offset + count > back.size())
            inside = false;
        else
            std::memcpy (back.data() + offset, bytes, count); // pieces never overlap
    }, error);
    KRM_FUZZ_CHECK (inside);
    KRM_FUZZ_CHECK (taken || error.isNotEmpty());
    // Taken, the held read is the plain one; refused, the plain read may
    // still take a stream whose split the held read mistook.
    if (taken)
        KRM_FUZZ_CHECK (plainRead && heldEnd == plainEnd && std::equal (back.begin(), back.end(), plain.begin(), plain.end()));
}

// Reads the whole stream in pieces the input chooses, stepping back now and then.
std::vector<uint8_t> inflateAll (zstream::InflatingInputStream& z, krmfuzz::InputBytes& steps)
{
    std::vector<uint8_t> out;
    uint8_t buffer[4096];
    for (;;)
    {
        // Pieces the input chooses while it lasts, then whole buffers.
        const int want = steps.size > 0 ? 1 + (steps.byte() % 255) * 16 : (int) sizeof (buffer);
        const int got = z.read (buffer, want);
        KRM_FUZZ_CHECK (got >= 0 && got <= want);
        if (got == 0)
            break;
        out.insert (out.end(), buffer, buffer + got);
        KRM_FUZZ_CHECK (z.getPosition() == (juce::int64) out.size());

        if ((steps.byte() & 7) == 0)
        {
            const int back = juce::jmin (got, zstream::InflatingInputStream::kHistoryBytes);
            KRM_FUZZ_CHECK (z.setPosition ((juce::int64) out.size() - back));
            std::vector<uint8_t> again ((size_t) back);
            KRM_FUZZ_CHECK (z.read (again.data(), back) == back);
            KRM_FUZZ_CHECK (std::memcmp (again.data(), out.data() + out.size() - (size_t) back, (size_t) back) == 0);
        }
    }
    return out;
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int64_t limit = (int64_t) data[0] * 1024;
    krmfuzz::InputBytes steps { data, size };

    juce::MemoryInputStream source (data + 1, size - 1, false);
    std::vector<uint8_t> out;
    {
        zstream::InflatingInputStream z (source, limit);
        out = inflateAll (z, steps);
        KRM_FUZZ_CHECK ((int64_t) out.size() <= limit);
        KRM_FUZZ_CHECK (! z.hadError() || z.getError().isNotEmpty());
    }
    KRM_FUZZ_CHECK (source.getPosition() <= (juce::int64) size - 1);

    // Compressed again with a tail behind it: the same bytes, then the tail.
    auto block = compressed (out.data(), out.size());
    block.append ("TAIL", 4);
    juce::MemoryInputStream again (block, false);
    zstream::InflatingInputStream z (again, limit);
    krmfuzz::InputBytes plain { nullptr, 0 };
    const auto reread = inflateAll (z, plain);
    KRM_FUZZ_CHECK (! z.hadError());
    KRM_FUZZ_CHECK (z.reachedEnd());
    KRM_FUZZ_CHECK (reread == out);
    char tail[4] = {};
    KRM_FUZZ_CHECK (again.read (tail, 4) == 4 && std::memcmp (tail, "TAIL", 4) == 0);

    // A range the input chooses, from its first byte, in whole pieces' terms.
    const uint64_t piece = zstream::kWrittenPieceBytes;
    checkHeldRange (data + 1, size - 1, (data[0] & 7) * piece / 2 + 15, ((data[0] >> 3) + 2) * piece);
    return 0;
}
