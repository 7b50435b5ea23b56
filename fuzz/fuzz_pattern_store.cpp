// The pattern store's readers of every stored version (one pattern, one bank
// or the whole store with its song chain). The input's first bytes pick the
// version, the reader and the places; the rest is repeated to fill what the
// reader consumes. What the player divides by or indexes with stays in range,
// nothing outside the target is touched, and a pattern read, written in the
// current form and read again gives the same bytes.
#include "fuzz/FuzzSupport.h"
#include "kernel/KRMPatternRecallInfoReader.h"

#include <cstring>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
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
    const uint8_t* pattern = store.getPatternData() + L::patternOffset (1, 3);
    for (int version : { 0, 4, 5, 7 })
        for (int reader = 0; reader < 2; ++reader)
        {
            std::vector<uint8_t> seed { (uint8_t) version, (uint8_t) reader, 0x31 };
            const size_t n = (size_t) L::storedPatternSize (version);
            seed.insert (seed.end(), pattern, pattern + std::min<size_t> (n, 4096));
            krmfuzz::writeSeed (folder, "v" + juce::String (version) + "-" + juce::String (reader), seed);
        }
}

// The input repeated to n bytes.
const uint8_t* tiled (const uint8_t* data, size_t size, size_t n)
{
    static std::vector<uint8_t> buffer;
    buffer.resize (n);
    if (size == 0)
        std::memset (buffer.data(), 0, n);
    else
        for (size_t i = 0; i < n; i += size)
            std::memcpy (buffer.data() + i, data, std::min (size, n - i));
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
    const int reader = in.byte() % 3;
    const uint8_t places = in.byte();
    const int bank = places >> 6, pattern = places & 15;
    const int skip = (places >> 4) & 3;

    // The store starts each input fresh: each reader puts back what it read into.
    static KRMPatternRecallInfoReader store, fresh, copy;
    const auto restore = [] (int b, int p) {
        const auto at = L::patternOffset (b, p);
        std::memcpy (store.getPatternData() + at, fresh.getPatternData() + at, (size_t) L::kPatternBytes);
    };

    int position = 0;
    if (reader == 2)
    {
        const auto n = (size_t) L::storedStoreSize (version);
        store.read (version, tiled (in.data, in.size, n), position);
        KRM_FUZZ_CHECK (position == (int) n);
        for (int b = 0; b < L::kBanks; ++b)
            for (int p = 0; p < L::kPatternsPerBank; ++p)
                checkHeader (store, b, p);
        const int songLength = store.getSongLength();
        KRM_FUZZ_CHECK (songLength >= 1 && songLength <= L::kSongEntries);
        for (int i = 0; i < L::kSongEntries; ++i)
            KRM_FUZZ_CHECK (store.getSongEntry ((uint8_t) i) < L::kBanks * L::kPatternsPerBank);
        store.initialisePatternStore();
        return 0;
    }

    if (reader == 1)
    {
        const auto n = (size_t) ((skip + 1) * L::storedBankSize (version));
        store.readBank (version, tiled (in.data, in.size, n), position, skip, bank);
        KRM_FUZZ_CHECK (position == (int) n);
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            checkHeader (store, bank, p);
        for (int b = 0; b < L::kBanks; ++b)
            if (b != bank)
                for (int p = 0; p < L::kPatternsPerBank; p += 5)
                    KRM_FUZZ_CHECK (samePattern (store, fresh, b, p));
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            restore (bank, p);
        return 0;
    }

    const auto n = (size_t) ((skip + 1) * L::storedPatternSize (version));
    store.readPattern (version, tiled (in.data, in.size, n), position, 0, skip, bank, pattern);
    KRM_FUZZ_CHECK (position == (int) n);
    checkHeader (store, bank, pattern);
    // Its neighbours are untouched.
    if (pattern > 0)
        KRM_FUZZ_CHECK (samePattern (store, fresh, bank, pattern - 1));
    if (pattern < L::kPatternsPerBank - 1)
        KRM_FUZZ_CHECK (samePattern (store, fresh, bank, pattern + 1));

    // Written in the current form and read again: the same pattern.
    std::vector<uint8_t> current ((size_t) L::kPatternBytes);
    std::memcpy (current.data(), store.getPatternData() + L::patternOffset (bank, pattern), current.size());
    int again = 0;
    copy.readPattern (L::kCurrentVersion, current.data(), again, 0, 0, bank, pattern);
    KRM_FUZZ_CHECK (again == L::kPatternBytes);
    KRM_FUZZ_CHECK (samePattern (store, copy, bank, pattern));
    restore (bank, pattern);
    return 0;
}
