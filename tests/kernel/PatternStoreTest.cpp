// The pattern store: a fresh store, the motion masks and lane clearing, and
// the stored form of every version, with the clamping of damaged headers.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
std::unique_ptr<KRMPatternRecallInfoReader> makeStore() { return std::make_unique<KRMPatternRecallInfoReader>(); }

std::vector<uint8_t> written (const KRMPatternRecallInfoReader& store)
{
    std::vector<uint8_t> bytes (kPatternStoreBytes);
    int position = 0;
    store.write (bytes.data(), position);
    EXPECT_EQ (position, L::kStoreBytes);
    return bytes;
}

void putFloat (uint8_t* p, float v) { std::memcpy (p, &v, 4); }

// A stored image of the given version, all zero: headers, steps and chain.
struct StoredImage
{
    explicit StoredImage (int v) : version (v), bytes ((size_t) L::storedStoreSize (v), 0) {}
    uint8_t* pattern (int b, int p) { return bytes.data() + (b * 16 + p) * L::storedPatternSize (version); }
    uint8_t* step (int b, int p, int t, int s)
    {
        return pattern (b, p) + L::storedHeaderBytes (version) + (t * 64 + s) * L::storedStepBytes (version);
    }
    uint8_t* chain() { return bytes.data() + bytes.size() - L::kSongChainBytes; }

    int version;
    std::vector<uint8_t> bytes;
};
} // namespace

TEST (PatternStore, AFreshStoreHoldsDefaultHeadersEmptyStepsAndTheFullSongChain)
{
    auto store = makeStore();
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
        {
            EXPECT_EQ (store->getPatternTimebase (b, p), 5);
            EXPECT_EQ (store->getPatternLength (b, p), 16);
            uint8_t n = 0, d = 0;
            store->getPatternTimeSignature (b, p, n, d);
            EXPECT_EQ (n, 4);
            EXPECT_EQ (d, 4);
        }
    EXPECT_EQ (store->getStepByte2 (3, 15, 63, 15), 0x80) << "-128: on the grid";
    EXPECT_EQ (store->getStepOn (3, 15, 63, 15), 0);
    EXPECT_EQ (store->getLaneMask (1, 2, 3, 4), 0u);
    EXPECT_FLOAT_EQ (store->getEffectMotion (3, 15, 15, 1, 11, 63, 3), -2.0f);
    EXPECT_FLOAT_EQ (store->getCutoffMotion (0, 0, 0, 0, 0), -2.0f);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (store->getSongEntry (i), i);
    EXPECT_EQ (store->getSongLength(), 64);
    EXPECT_TRUE (store->isPatternStoreEmpty());

    // The stored form of a new project is exactly a fresh store's bytes.
    std::vector<uint8_t> initialised (kPatternStoreBytes);
    int position = 0;
    KRMPatternRecallInfoReader::writeInitialised (initialised.data(), position);
    EXPECT_EQ (position, 38535489);
    EXPECT_EQ (initialised, written (*store));
}

TEST (PatternStore, AStepCountsAsEmptyUntilItHasATrigOrAnAccent)
{
    auto store = makeStore();
    store->setStepByte3 (1, 1, 5, 5, 3);
    store->setStepByte2 (1, 1, 5, 5, 10);
    store->setVolumeMotion (1, 1, 5, 5, 0, 0.5f);
    EXPECT_TRUE (store->isPatternEmpty (1, 1));
    store->setStepByte1 (1, 1, 5, 5, 1);
    EXPECT_FALSE (store->isPatternEmpty (1, 1));
    EXPECT_FALSE (store->isPatternStoreEmpty());
    store->clearTrackMotion (1, 1, 5);
    EXPECT_EQ (store->getStepByte1 (1, 1, 5, 5), 1) << "clearing motion keeps trig and accent";
    EXPECT_EQ (store->getStepByte3 (1, 1, 5, 5), 0);
    EXPECT_EQ (store->getStepByte2 (1, 1, 5, 5), 0x80);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (1, 1, 5, 5, 0), -2.0f);
    store->setPatternLength (1, 1, 7);
    store->resetPatternAt (1, 1, false);
    EXPECT_TRUE (store->isPatternEmpty (1, 1));
    EXPECT_EQ (store->getPatternLength (1, 1), 7) << "a reset without defaults keeps the header";
    store->resetBank (1, true);
    EXPECT_EQ (store->getPatternLength (1, 1), 16);
}

TEST (PatternStore, TheMotionMaskFollowsThePointsOfALane)
{
    auto store = makeStore();
    const uint64_t bit30 = uint64_t (1) << 30;
    store->setEffectMotion (0, 0, 2, 1, 6, 9, 1, 0.5f); // lane 12 + 12 + 6 = 30
    store->updateMotionMask (0, 0, 2, 9, bit30, 0.5f);
    EXPECT_EQ (store->getLaneMask (0, 0, 2, 9), bit30);

    // With a second point the bit stays when one is removed; removing the
    // last one clears it.
    store->setEffectMotion (0, 0, 2, 1, 6, 9, 3, 0.25f);
    store->setEffectMotion (0, 0, 2, 1, 6, 9, 1, -2.0f);
    store->updateMotionMask (0, 0, 2, 9, bit30, -2.0f);
    EXPECT_EQ (store->getLaneMask (0, 0, 2, 9), bit30);
    store->setEffectMotion (0, 0, 2, 1, 6, 9, 3, -2.0f);
    store->updateMotionMask (0, 0, 2, 9, bit30, -2.0f);
    EXPECT_EQ (store->getLaneMask (0, 0, 2, 9), 0u);
}

TEST (PatternStore, ClearingOneLaneLeavesTheOthers)
{
    auto store = makeStore();
    for (int lane : { 18, 30 })
    {
        store->setLanePoint (0, 1, 4, 3, lane, 0, 0.75f);
        store->updateMotionMask (0, 1, 4, 3, uint64_t (1) << lane, 0.75f);
    }
    store->setStepByte2 (0, 1, 3, 4, 200);
    store->setStepByte3 (0, 1, 7, 4, 2);
    EXPECT_TRUE (store->trackHasLaneData (0, 1, 4, 30));
    EXPECT_TRUE (store->trackHasLaneData (0, 1, 4, 37));
    EXPECT_TRUE (store->trackHasLaneData (0, 1, 4, 36));
    EXPECT_FALSE (store->trackHasLaneData (0, 1, 4, 38));
    EXPECT_FALSE (store->trackHasLaneData (0, 1, 4, 40));

    store->clearTrackLane (0, 1, 4, 30);
    EXPECT_FALSE (store->trackHasLaneData (0, 1, 4, 30));
    EXPECT_TRUE (store->trackHasLaneData (0, 1, 4, 18));
    EXPECT_FLOAT_EQ (store->getLanePoint (0, 1, 4, 3, 18, 0), 0.75f);

    store->clearTrackLane (0, 1, 4, 37);
    EXPECT_EQ (store->getStepByte2 (0, 1, 3, 4), 0x80);
    EXPECT_FALSE (store->trackHasLaneData (0, 1, 4, 37));
    EXPECT_TRUE (store->trackHasLaneData (0, 1, 4, 36)) << "the repeat stays";
}

TEST (PatternStore, RefreshingMasksDropsUnusablePointsAndSetsHighLaneBits)
{
    auto store = makeStore();
    store->setLanePoint (2, 3, 7, 0, 0, 0, 1.5f);        // too large
    store->setLanePoint (2, 3, 7, 0, 1, 0, 0.000005f);   // too small to be a value
    store->setLanePoint (2, 3, 7, 0, 2, 0, 0.0f);        // exactly 0 stays
    store->setLanePoint (2, 3, 7, 0, 3, 2, 1.0f);        // exactly 1 stays
    store->setLanePoint (2, 3, 7, 0, 33, 1, 0.5f);       // insert effect 2, parameter 9
    store->setLanePoint (2, 3, 7, 1, 6, 2, 0.5f);        // Param 1, a later point
    store->refreshTrackMotionMasks (7, true);

    EXPECT_FLOAT_EQ (store->getLanePoint (2, 3, 7, 0, 0, 0), -2.0f);
    EXPECT_FLOAT_EQ (store->getLanePoint (2, 3, 7, 0, 1, 0), -2.0f);
    EXPECT_FLOAT_EQ (store->getLanePoint (2, 3, 7, 0, 2, 0), 0.0f);
    const uint64_t expected = (uint64_t (1) << 2) | (uint64_t (1) << 3) | (uint64_t (1) << 33);
    EXPECT_EQ (store->getLaneMask (2, 3, 7, 0), expected);
    EXPECT_EQ (store->getLaneMask (2, 3, 7, 1), 0u) << "a discrete Param 1 takes only point 0";
    EXPECT_FLOAT_EQ (store->getLanePoint (2, 3, 7, 1, 6, 2), 0.5f) << "and leaves the others as they are";

    store->refreshTrackMotionMasks (7, false);
    EXPECT_EQ (store->getLaneMask (2, 3, 7, 1), uint64_t (1) << 6);
}

TEST (PatternStore, TheCurrentVersionIsWrittenAndReadBackByteForByte)
{
    auto a = makeStore();
    a->setStepOn (3, 15, 63, 15, 99);
    a->setStepOnAndPosition (0, 4, 2, 9, 80, 17);
    a->setEffectMotion (1, 2, 3, 1, 11, 4, 3, 0.25f);
    a->updateMotionMask (1, 2, 3, 4, uint64_t (1) << 35, 0.25f);
    a->setPatternTimebase (2, 7, 7);
    a->setPatternLength (2, 7, 48);
    a->setPatternTimeSignature (2, 7, 3, 8);
    a->setSongEntry (10, 63);
    a->setSongLength (5);
    const auto bytes = written (*a);

    auto b = makeStore();
    int position = 0;
    b->read (7, bytes.data(), position);
    EXPECT_EQ (position, L::kStoreBytes);
    EXPECT_EQ (written (*b), bytes);
    EXPECT_EQ (std::memcmp (b->getPatternData(), a->getPatternData(), kPatternStoreBytes), 0);
    EXPECT_EQ (b->getLaneMask (1, 2, 3, 4), uint64_t (1) << 35);

    // A pattern and a bank of the same image land where they are asked to.
    auto c = makeStore();
    position = 0;
    c->readPattern (7, bytes.data(), position, 0, 4, 3, 3);
    EXPECT_EQ (position, 5 * L::storedPatternSize (7));
    EXPECT_EQ (c->getStepOn (3, 3, 2, 9), 80);
    EXPECT_EQ (c->getStepByte2 (3, 3, 2, 9), 17);
    position = 0;
    c->readBank (7, bytes.data(), position, 2, 0);
    EXPECT_EQ (position, 3 * L::storedBankSize (7));
    EXPECT_EQ (c->getPatternLength (0, 7), 48);
    EXPECT_EQ (c->getSongLength(), 64) << "bank and pattern reads leave the chain";
}

TEST (PatternStore, SkipAdvancesAsFarAsTheReadOfTheSameVersion)
{
    auto store = makeStore();
    for (int v : { 0, 3, 4, 5, 6, 7, 9 })
    {
        int position = 0;
        store->skip (v, nullptr, position);
        EXPECT_EQ (position, L::storedStoreSize (v)) << "version " << v;
    }
    EXPECT_EQ (L::storedStoreSize (3), 4 * 16 * (2 + 16 * 64 * 152) + 65);
    EXPECT_EQ (L::storedStoreSize (5), 4 * 16 * (4 + 16 * 64 * 200) + 65);
}

TEST (PatternStore, AVersionFourPatternDerivesItsTimeSignatureAndKeepsLanesZeroToEleven)
{
    StoredImage image (4);
    uint8_t* header = image.pattern (0, 0);
    header[0] = 5;
    header[1] = 12;
    uint8_t* step = image.step (0, 0, 3, 5);
    step[0] = 90;
    step[2] = 0x80;
    step[4] = 0x04; // lane 2 in the 32-bit mask
    putFloat (step + 8 + 16 * 2 + 4, 0.5f);
    putFloat (step + 8 + 16 * 11 + 12, 0.25f);

    auto store = makeStore();
    store->setEffectMotion (2, 9, 3, 0, 0, 5, 0, 0.75f); // lane 12 must be cleared by the read
    store->setEffectMotion (2, 9, 3, 1, 9, 5, 2, 0.75f); // and lane 33, in the mask's high half
    store->updateMotionMask (2, 9, 3, 5, uint64_t (1) << 33, 0.75f);
    int position = 0;
    store->readPattern (4, image.bytes.data(), position, 0, 0, 2, 9);
    EXPECT_EQ (position, L::storedPatternSize (4));
    uint8_t n = 0, d = 0;
    store->getPatternTimeSignature (2, 9, n, d);
    EXPECT_EQ (store->getPatternTimebase (2, 9), 5);
    EXPECT_EQ (store->getPatternLength (2, 9), 12);
    EXPECT_EQ (n, 12);
    EXPECT_EQ (d, 1);
    EXPECT_EQ (store->getStepOn (2, 9, 5, 3), 90);
    EXPECT_EQ (store->getLaneMask (2, 9, 3, 5), 4u);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (2, 9, 3, 5, 1), 0.5f);
    EXPECT_FLOAT_EQ (store->getParam6Motion (2, 9, 3, 5, 3), 0.25f);
    EXPECT_FLOAT_EQ (store->getEffectMotion (2, 9, 3, 0, 0, 5, 0), -2.0f);
    EXPECT_FLOAT_EQ (store->getEffectMotion (2, 9, 3, 1, 9, 5, 2), -2.0f);

    // 16 steps at 4 per beat is 4/4.
    header[1] = 16;
    position = 0;
    store->readPattern (4, image.bytes.data(), position, 0, 0, 0, 0);
    store->getPatternTimeSignature (0, 0, n, d);
    EXPECT_EQ (n, 4);
    EXPECT_EQ (d, 4);
}

TEST (PatternStore, VersionThreeStepsCarryLanesZeroToEight)
{
    StoredImage image (3);
    uint8_t* step = image.step (3, 15, 15, 63);
    step[0] = 1;
    putFloat (step + 8 + 16 * 8 + 12, 1.0f);
    putFloat (step + 8 + 16 * 8 + 16, 0.5f); // the next step's first bytes, not lane 9
    auto store = makeStore();
    int position = 0;
    store->read (3, image.bytes.data(), position);
    EXPECT_EQ (position, L::storedStoreSize (3));
    EXPECT_EQ (store->getStepOn (3, 15, 63, 15), 1);
    EXPECT_FLOAT_EQ (store->getParam3Motion (3, 15, 15, 63, 3), 1.0f);
    EXPECT_FLOAT_EQ (store->getParam4Motion (3, 15, 15, 63, 0), -2.0f);
}

TEST (PatternStore, OldSongChainsCopyOnlyTheirEntriesInUse)
{
    // Version 5: n = 3 entries from the image, the rest and the length stay
    // default. Version 6 copies all 65 bytes.
    for (int v : { 5, 6 })
    {
        StoredImage image (v);
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 16; ++p)
                image.pattern (b, p)[1] = 16;
        uint8_t* chain = image.chain();
        for (int i = 0; i < 64; ++i)
            chain[i] = (uint8_t) (40 + i % 8);
        chain[64] = 3;
        auto store = makeStore();
        int position = 0;
        store->read (v, image.bytes.data(), position);
        EXPECT_EQ (position, L::storedStoreSize (v));
        EXPECT_EQ (store->getSongEntry (0), 40);
        EXPECT_EQ (store->getSongEntry (2), 42);
        EXPECT_EQ (store->getSongEntry (3), v == 5 ? 3 : 43);
        EXPECT_EQ (store->getSongEntry (63), v == 5 ? 63 : 47);
        EXPECT_EQ (store->getSongLength(), v == 5 ? 64 : 3);
    }
}

TEST (PatternStore, DamagedStoredHeadersAndChainsAreClampedOnRead)
{
    struct Case
    {
        int version;
        uint8_t header[4];
        uint8_t timebase, length, numerator, denominator;
    };
    const Case cases[] = {
        { 7, { 5, 0, 4, 4 }, 5, 1, 4, 4 },      // length 0 would divide by zero
        { 7, { 5, 200, 4, 4 }, 5, 64, 4, 4 },   // beyond the 64 steps of a track
        { 7, { 12, 16, 0, 0 }, 10, 16, 1, 1 },  // timebase outside the table, no signature
        { 6, { 255, 65, 3, 0 }, 10, 64, 3, 1 },
        { 4, { 12, 0, 0, 0 }, 10, 1, 1, 64 },    // derived from the clamped values
    };
    for (const auto& c : cases)
    {
        StoredImage image (c.version);
        std::memcpy (image.pattern (1, 1), c.header, (size_t) L::storedHeaderBytes (c.version));
        image.chain()[0] = 200;
        image.chain()[1] = 63;
        image.chain()[64] = c.version >= 6 ? 0 : 200;
        auto store = makeStore();
        int position = 0;
        store->read (c.version, image.bytes.data(), position);
        uint8_t n = 0, d = 0;
        store->getPatternTimeSignature (1, 1, n, d);
        EXPECT_EQ (store->getPatternTimebase (1, 1), c.timebase) << "version " << c.version;
        EXPECT_EQ (store->getPatternLength (1, 1), c.length) << "version " << c.version;
        EXPECT_EQ (n, c.numerator) << "version " << c.version;
        EXPECT_EQ (d, c.denominator) << "version " << c.version;
        EXPECT_EQ (store->getSongEntry (0), 63) << "a chain entry names a pattern of the store";
        EXPECT_EQ (store->getSongEntry (1), 63);
        EXPECT_EQ (store->getSongLength(), c.version >= 6 ? 1 : 64);
    }

    StoredImage image (7);
    image.chain()[64] = 99;
    auto store = makeStore();
    int position = 0;
    store->read (7, image.bytes.data(), position);
    EXPECT_EQ (store->getSongLength(), 64);
}

// Reading the store with its masks made on the way gives the same bytes as
// reading it and then refreshing every track's masks, over stored words that
// mix usable points, points out of range, tiny values, NaN, infinities and
// raw bytes, for every form of the steps and a few sets of discrete tracks.
TEST (PatternStore, ReadingWithMasksGivesTheBytesOfAReadAndARefresh)
{
    const float words[] = { 0.5f, 1.0f, 0.0f, -2.0f, -0.5f, 1.5f, 0.000005f, -0.0f, 0.25f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    auto plain = makeStore(), masked = makeStore();
    for (int version : { 7, 5, 3 })
        for (uint16_t discrete : { (uint16_t) 0, (uint16_t) 0x8041, (uint16_t) 0xffff })
        {
            SCOPED_TRACE (testing::Message() << "version " << version << ", discrete tracks " << discrete);
            StoredImage image (version);
            uint32_t seed = 12345u + (uint32_t) version + discrete;
            for (size_t i = 0; i + 4 <= image.bytes.size(); i += 4)
            {
                seed = seed * 1664525u + 1013904223u;
                if ((seed >> 28) == 0)
                    std::memcpy (image.bytes.data() + i, &seed, 4); // any bits at all
                else
                    putFloat (image.bytes.data() + i, words[(seed >> 8) % std::size (words)]);
            }
            int a = 0, b = 0;
            plain->read (version, image.bytes.data(), a);
            plain->refreshAllMotionMasks (discrete);
            masked->readWithMotionMasks (version, image.bytes.data(), b, discrete);
            EXPECT_EQ (a, b);
            EXPECT_EQ (a, (int) image.bytes.size());
            EXPECT_TRUE (written (*plain) == written (*masked));
        }
}

// A kit's image is mostly cleared steps. Read over a store that holds other
// steps (and their masks) everywhere, the cleared ones must clear what is
// there, and the written ones beside them read as before.
TEST (PatternStore, ClearedStepsReadWithMasksClearWhatTheStoreHeld)
{
    StoredImage busy (7), kit (7);
    uint32_t seed = 777u;
    for (size_t i = 0; i + 4 <= busy.bytes.size(); i += 4)
    {
        seed = seed * 1664525u + 1013904223u;
        putFloat (busy.bytes.data() + i, (seed >> 30) == 0 ? -2.0f : (float) (seed >> 8) / 16777216.0f);
    }
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
        {
            kit.pattern (b, p)[0] = 5;
            kit.pattern (b, p)[1] = 16;
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < 64; ++s)
                {
                    uint8_t* step = kit.step (b, p, t, s);
                    if ((b * 16 + p + t + s) % 7 == 0)
                        std::memcpy (step, busy.step (b, p, t, s), L::kStepBytes); // written
                    else
                    {
                        step[L::kPosition] = L::kPositionOnGrid; // cleared
                        for (int k = 0; k < L::kLanes * L::kPointsPerStep; ++k)
                            putFloat (step + L::kPointsOffset + 4 * k, L::kNoPoint);
                    }
                }
        }
    for (uint16_t discrete : { (uint16_t) 0, (uint16_t) 0x8041 })
    {
        SCOPED_TRACE (testing::Message() << "discrete tracks " << discrete);
        auto plain = makeStore(), masked = makeStore();
        int a = 0, b = 0, c = 0, d = 0;
        plain->read (7, busy.bytes.data(), a);
        masked->readWithMotionMasks (7, busy.bytes.data(), b, discrete);
        plain->read (7, kit.bytes.data(), c);
        plain->refreshAllMotionMasks (discrete);
        masked->readWithMotionMasks (7, kit.bytes.data(), d, discrete);
        EXPECT_TRUE (written (*plain) == written (*masked));
        EXPECT_EQ (masked->getLaneMask (0, 1, 2, 3), 0u);
        EXPECT_FLOAT_EQ (masked->getCutoffMotion (0, 1, 2, 3, 0), -2.0f);
        EXPECT_EQ (masked->getStepByte2 (0, 1, 2, 3), 0x80);
    }
}

// The store handed out in runs of any length, in any order, reads as the
// whole stored form does: every header, step and the chain from the run it
// starts in, whatever run boundary cuts through it, over a store that held
// other steps.
TEST (PatternStore, ReadingWithMasksInRunsGivesTheBytesOfAWholeRead)
{
    StoredImage image (7), busy (7);
    uint32_t seed = 4242u;
    for (auto* bytes : { &image.bytes, &busy.bytes })
        for (size_t i = 0; i + 4 <= bytes->size(); i += 4)
        {
            seed = seed * 1664525u + 1013904223u;
            putFloat (bytes->data() + i, (seed >> 29) == 0 ? -2.0f : (float) (seed >> 8) / 16777216.0f);
        }
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
            image.pattern (b, p)[1] = (uint8_t) (3 + b + p); // headers the read keeps apart
    image.chain()[0] = 17;
    image.chain()[64] = 9;

    const int64_t size = (int64_t) image.bytes.size();
    for (const int64_t runBytes : { (int64_t) 131072, (int64_t) L::kStepBytes - 1, (int64_t) 1 + L::kPatternBytes })
    {
        SCOPED_TRACE (testing::Message() << "runs of " << runBytes << " bytes");
        const uint16_t discrete = 0x8041;
        auto whole = makeStore(), inRuns = makeStore();
        int a = 0, b = 0;
        whole->readWithMotionMasks (7, busy.bytes.data(), a, discrete);
        inRuns->readWithMotionMasks (7, busy.bytes.data(), b, discrete);
        a = 0;
        whole->readWithMotionMasks (7, image.bytes.data(), a, discrete);

        // Every run's bytes in a buffer of its own with the readable tail
        // the reader may use, the runs taken from the end backwards.
        const bool read = inRuns->readWithMotionMasksInRuns (discrete, [&] (const KRMPatternRecallInfoReader::StoredRun& run) {
            for (int64_t at = (size - 1) / runBytes * runBytes; at >= 0; at -= runBytes)
            {
                const int64_t count = std::min (runBytes, size - at);
                const int64_t readable = std::min<int64_t> (count + L::kStepBytes, size - at);
                std::vector<uint8_t> own (image.bytes.begin() + at, image.bytes.begin() + at + readable);
                run (at, own.data(), count);
            }
            return true;
        });
        EXPECT_TRUE (read);
        EXPECT_TRUE (inRuns->isFilled());
        EXPECT_TRUE (written (*whole) == written (*inRuns));
        EXPECT_EQ (inRuns->getSongEntry (0), 17);
        EXPECT_EQ (inRuns->getSongLength(), 9);
    }

    // Runs that fail leave a store that says it is not filled.
    auto store = makeStore();
    EXPECT_FALSE (store->readWithMotionMasksInRuns (0, [] (const KRMPatternRecallInfoReader::StoredRun&) { return false; }));
    EXPECT_FALSE (store->isFilled());
}

namespace
{
// The process's resident anonymous memory in bytes (the system's zero page,
// which unwritten pages read as, is not counted).
int64_t residentAnonymousBytes()
{
    std::FILE* f = std::fopen ("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    int64_t kb = -1;
    while (std::fgets (line, sizeof (line), f) != nullptr)
        if (std::sscanf (line, "RssAnon: %" SCNd64 " kB", &kb) == 1)
            break;
    std::fclose (f);
    return kb * 1024;
}
} // namespace

TEST (PatternStore, WhatNobodyWroteTakesNoMemory)
{
    // The sanitizers keep shadow memory beside every byte touched, reads
    // included, so resident figures say nothing about the store there.
    if (! krmtest::RealtimeScope::counting())
        GTEST_SKIP() << "resident memory is not measured in sanitizer builds";
    // A song of a few steps with motion on two patterns; the rest of the 38.5
    // MB is fresh. Neither a fresh store nor one that reads, writes, clears or
    // refreshes such a song should bring the untouched patterns into memory.
    auto song = makeStore();
    for (uint8_t s = 0; s < 16; s += 4)
    {
        song->setStepOnAndPosition (0, 0, s, 1, 100, 0x90);
        song->setVolumeMotion (0, 0, 1, s, 0, 0.5f);
        song->updateMotionMask (0, 0, 1, s, 1u << 2, 0.5f);
        song->setEffectMotion (3, 15, 15, 1, 11, s, 3, 0.25f);
        song->updateMotionMask (3, 15, 15, s, uint64_t (1) << 35, 0.25f);
    }
    const auto image = written (*song);
    std::vector<uint8_t> out (kPatternStoreBytes, 1); // written whole before the measures

    struct Case
    {
        const char* what;
        std::function<void (KRMPatternRecallInfoReader&)> run;
    };
    const Case cases[] = {
        { "a fresh store", [] (KRMPatternRecallInfoReader&) {} },
        { "a whole read", [&] (KRMPatternRecallInfoReader& s) { int at = 0; s.read (7, image.data(), at); } },
        { "a whole read with the masks",
          [&] (KRMPatternRecallInfoReader& s) { int at = 0; s.readWithMotionMasks (7, image.data(), at, 0x0002); } },
        { "a bank read", [&] (KRMPatternRecallInfoReader& s) { int at = 0; s.readBank (7, image.data(), at, 3, 1); } },
        { "a write", [&] (KRMPatternRecallInfoReader& s) { int at = 0; s.write (out.data(), at); } },
        { "a reset", [] (KRMPatternRecallInfoReader& s) { s.initialisePatternStore(); } },
        { "clearing every pattern's motion",
          [] (KRMPatternRecallInfoReader& s) {
              for (uint8_t b = 0; b < 4; ++b)
                  for (uint8_t p = 0; p < 16; ++p)
                      s.clearPatternMotion (b, p);
          } },
        { "refreshing every mask", [] (KRMPatternRecallInfoReader& s) { s.refreshAllMotionMasks (0xffff); } },
    };
    constexpr int64_t kAllowed = 4 << 20; // the song's pages, and the test's own
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int64_t before = residentAnonymousBytes();
        ASSERT_GE (before, 0);
        auto store = makeStore();
        c.run (*store);
        EXPECT_LT (residentAnonymousBytes() - before, kAllowed) << "of a 38.5 MB store";
    }

    // What was read is there, and the stored form comes out byte for byte.
    auto store = makeStore();
    int at = 0;
    store->readWithMotionMasks (7, image.data(), at, 0);
    EXPECT_EQ (written (*store), image);
    EXPECT_EQ (store->getStepByte2 (0, 0, 4, 1), 0x90);
    EXPECT_FLOAT_EQ (store->getEffectMotion (3, 15, 15, 1, 11, 12, 3), 0.25f);
}
