// The pattern store's readers of every stored version: one pattern, one bank
// and the song chain, the sections the whole store's reader is made of (its
// 64 pattern bodies and the chain; reading all 38.5 MB per input would keep
// the target at a few inputs a second). The input's first bytes pick the
// version, the reader and the places; the rest is repeated to fill what the
// reader consumes. What the player divides by or indexes with stays in range,
// nothing outside the target is touched, and a pattern read, written in the
// current form and read again gives the same bytes. One store serves every
// input: each reader puts back only what it read into.
#include "fuzz/FuzzSupport.h"
#include "kernel/KRMPatternRecallInfoReader.h"

#include <cstring>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
// Reader numbers: most inputs read one pattern; a bank costs sixteen of them,
// so it takes one input in 64, and the 65-byte chain one more. Inputs that
// pick the bank descend from a few seeds that do, so of those only one in
// kBankGate (by the input's hash) reads a bank, the others one pattern.
constexpr int kReaders = 64, kBankReader = 62, kChainReader = 63;
constexpr uint32_t kBankGate = 8;

void writeSeeds (const juce::File& folder)
{
    // A current-form pattern with notes, positions and motion points, from
    // the store's own setters, behind a header picking each version.
    KRMPatternRecallInfoReader store;
    store.setPatternLength (1, 3, 48);
    store.setPatternTimebase (1, 3, 5);
    store.setPatternTimeSignature (1, 3, 3, 4);
    for (uint8_t s = 0; s < 48; s += 3)
    {
        store.setStepOnAndPosition (1, 3, s, (uint8_t) (s % 16), 1, (uint8_t) s);
        store.setStepByte1 (1, 3, s, (uint8_t) (s % 16), 100);
        store.setCutoffMotion (1, 3, (uint8_t) (s % 16), s, 0, 0.25f);
        store.setPanMotion (1, 3, (uint8_t) (s % 16), s, 2, 1.0f);
    }
    std::vector<uint8_t> plain ((size_t) L::kPatternBytes);
    store.getPlain (L::patternOffset (1, 3), plain.data(), plain.size());
    const uint8_t* pattern = plain.data();
    for (int version : { 0, 4, 5, 7 })
        for (int reader : { 0, kBankReader, kChainReader })
        {
            std::vector<uint8_t> seed { (uint8_t) version, (uint8_t) reader, 0x31 };
            const size_t n = (size_t) L::storedPatternSize (version);
            seed.insert (seed.end(), pattern, pattern + std::min<size_t> (n, 4096));
            krmfuzz::writeSeed (folder, "v" + juce::String (version) + "-" + juce::String (reader), seed);
        }
}

// The input repeated over [from, from + n) of a buffer kept between inputs,
// as if it were repeated from the buffer's start: the skipped part before it
// is never read, so it is never written either.
const uint8_t* tiled (const uint8_t* data, size_t size, size_t from, size_t n)
{
    static std::vector<uint8_t> buffer;
    if (buffer.size() < from + n)
        buffer.resize (from + n);
    uint8_t* out = buffer.data() + from;
    if (size == 0)
    {
        std::memset (out, 0, n);
        return buffer.data();
    }
    // One period from the right phase, then the filled periods doubled (a
    // byte-long input takes a few dozen copies, not one per byte).
    const size_t phase = from % size;
    const size_t head = std::min (size - phase, n);
    std::memcpy (out, data + phase, head);
    if (head < n)
        std::memcpy (out + head, data, std::min (phase, n - head));
    for (size_t filled = std::min (size, n); filled < n; filled *= 2)
        std::memcpy (out + filled, out, std::min (filled, n - filled));
    return buffer.data();
}

void checkHeader (const KRMPatternRecallInfoReader& store, int b, int p)
{
    KRM_FUZZ_CHECK (store.getPatternTimebase ((uint8_t) b, (uint8_t) p) < L::kTimebases);
    const int length = store.getPatternLength ((uint8_t) b, (uint8_t) p);
    KRM_FUZZ_CHECK (length >= 1 && length <= L::kSteps);
    uint8_t numerator = 0, denominator = 0;
    store.getPatternTimeSignature ((uint8_t) b, (uint8_t) p, numerator, denominator);
    KRM_FUZZ_CHECK (numerator >= 1 && denominator >= 1);
}

bool samePattern (const KRMPatternRecallInfoReader& a, const KRMPatternRecallInfoReader& b, int bank, int pattern)
{
    const auto at = L::patternOffset (bank, pattern);
    return std::memcmp (a.getPatternData() + at, b.getPatternData() + at, (size_t) L::kPatternBytes) == 0;
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    krmfuzz::InputBytes in { data, size };
    const int version = in.byte() % 9; // 8: a newer version, read as the current one
    const int reader = in.byte() % kReaders;
    const uint8_t places = in.byte();
    const int bank = places >> 6, pattern = places & 15;
    const int skip = (places >> 4) & 3;

    static KRMPatternRecallInfoReader store, fresh, copy;
    const auto restore = [] (int b, int p) {
        const auto at = L::patternOffset (b, p);
        std::memcpy (store.getPatternData() + at, fresh.getPatternData() + at, (size_t) L::kPatternBytes);
    };
    const auto sameChain = [] {
        return std::memcmp (store.getPatternData() + L::kSongChainOffset, fresh.getPatternData() + L::kSongChainOffset,
                            (size_t) L::kSongChainBytes) == 0;
    };

    int position = 0;
    if (reader == kChainReader)
    {
        store.readSongChain (version, tiled (in.data, in.size, 0, (size_t) L::kSongChainBytes), position);
        KRM_FUZZ_CHECK (position == L::kSongChainBytes);
        const int songLength = store.getSongLength();
        KRM_FUZZ_CHECK (songLength >= 1 && songLength <= L::kSongEntries);
        for (int i = 0; i < L::kSongEntries; ++i)
            KRM_FUZZ_CHECK (store.getSongEntry ((uint8_t) i) < L::kBanks * L::kPatternsPerBank);
        // The chain is all it touches.
        KRM_FUZZ_CHECK (samePattern (store, fresh, L::kBanks - 1, L::kPatternsPerBank - 1));
        std::memcpy (store.getPatternData() + L::kSongChainOffset, fresh.getPatternData() + L::kSongChainOffset,
                     (size_t) L::kSongChainBytes);
        return 0;
    }

    if (reader == kBankReader && krmfuzz::inputHash (data, size) % kBankGate == 0)
    {
        const auto bankSize = (size_t) L::storedBankSize (version);
        store.readBank (version, tiled (in.data, in.size, (size_t) skip * bankSize, bankSize), position, skip, bank);
        KRM_FUZZ_CHECK (position == (int) ((size_t) (skip + 1) * bankSize));
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            checkHeader (store, bank, p);
        // The patterns on either side of the bank and the chain are untouched.
        if (bank > 0)
            KRM_FUZZ_CHECK (samePattern (store, fresh, bank - 1, L::kPatternsPerBank - 1));
        if (bank < L::kBanks - 1)
            KRM_FUZZ_CHECK (samePattern (store, fresh, bank + 1, 0));
        KRM_FUZZ_CHECK (sameChain());
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            restore (bank, p);
        return 0;
    }

    const auto patternSize = (size_t) L::storedPatternSize (version);
    store.readPattern (version, tiled (in.data, in.size, (size_t) skip * patternSize, patternSize), position, 0, skip,
                       bank, pattern);
    KRM_FUZZ_CHECK (position == (int) ((size_t) (skip + 1) * patternSize));
    checkHeader (store, bank, pattern);
    // Its neighbours are untouched.
    if (pattern > 0)
        KRM_FUZZ_CHECK (samePattern (store, fresh, bank, pattern - 1));
    if (pattern < L::kPatternsPerBank - 1)
        KRM_FUZZ_CHECK (samePattern (store, fresh, bank, pattern + 1));

    // Written in the current form and read again: the same pattern.
    static std::vector<uint8_t> current ((size_t) L::kPatternBytes);
    store.getPlain (L::patternOffset (bank, pattern), current.data(), current.size());
    int again = 0;
    copy.readPattern (L::kCurrentVersion, current.data(), again, 0, 0, bank, pattern);
    KRM_FUZZ_CHECK (again == L::kPatternBytes);
    KRM_FUZZ_CHECK (samePattern (store, copy, bank, pattern));
    restore (bank, pattern);
    return 0;
}
