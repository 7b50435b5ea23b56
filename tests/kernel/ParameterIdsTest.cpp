// The kernel parameter id table: count, host subset, storage, defaults and
// names. Expected values are the table's documented ones, written out here.
#include "kernel/KRMParameterIds.h"

#include <gtest/gtest.h>

#include <map>

using namespace VELTRUM;
using Ids = KRMParameterIds;

namespace
{
// A kit: drum 1 "BD", drum 2 "SD", drum 3 without a kind, drum 6 "RD",
// drum 14 "SY"; return 1 Reverb, return 2 Delay, master 1 Comp, master 2
// empty; drum 1 inserts Chorus and EQ, drum 2 insert 1 Phaser; master filter
// BPF; current drum 2; drum 1's first macro named "Tone".
class KitContext : public KRMParameterNameContext
{
public:
    // Effect ids 832 to 837 and 852 hold a number less 22, so a set slot may be negative: 10 - 22
    // gives -12 for the Reverb of return 1. Only 0 stands for an empty slot, as 833 does for
    // master 2. The drum kinds from 2464 on are stored without that shift. Id 2497 holds the
    // zero-based drum over 15, so 1/15 is drum 2.
    std::map<int, float> values = {
        { 2464, 1 }, { 2465, 2 }, { 2466, 0 }, { 2469, 12 }, { 2477, 17 },
        { 834, 10 - 22 }, { 835, 28 - 22 }, { 832, 63 - 22 }, { 833, 0 },
        { 836, 24 - 22 }, { 852, 34 - 22 }, { 837, 40 - 22 },
        { 5, 0.5f }, { 2497, 1.0f / 15.0f },
    };
    // Ids left out of the map read 0, which is how drum 3's inserts come out empty without being
    // listed.
    float value (int id) const override
    {
        // find is needed because the method is const, and operator[] would add an entry for each
        // id asked about.
        auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
    // Both arguments count from 0. The empty string makes the name fall back to the numbered form:
    // id 143 reads "BD 1 Tone" but id 159 reads "BD 1 Param 2".
    juce::String macroName (int drum, int macro) const override { return drum == 0 && macro == 0 ? "Tone" : ""; }
    bool hasCurrentPreset() const override { return true; }
};
} // namespace

// Valid ids run from 0 to 3212 and the host sees the first 767 of them, so both limits are probed
// on either side.
TEST (ParameterIds, CountAndHostSubset)
{
    EXPECT_EQ (Ids::kCount, 3213);
    const auto& host = Ids::hostParameterIds();
    // This has to stop the test on a mismatch, since the loop below indexes the vector up to 766.
    ASSERT_EQ (host.size(), 767u);
    for (int i = 0; i < 767; ++i)
        ASSERT_EQ (host[(size_t) i], i);
    EXPECT_TRUE (Ids::isHostParameter (0));
    EXPECT_TRUE (Ids::isHostParameter (766));
    EXPECT_FALSE (Ids::isHostParameter (767));
    EXPECT_FALSE (Ids::isValid (3213));
    EXPECT_FALSE (Ids::isValid (-1));

    // The host ids without a use, 112-142 and 239-286, are named as unused.
    for (int id : host)
    {
        // Comparing for equality checks both directions: the 31 + 48 ids in the gaps must carry
        // the suffix, and the other host ids must not.
        const bool unused = (id >= 112 && id <= 142) || (id >= 239 && id <= 286);
        EXPECT_EQ (Ids::name (id).endsWith (" (unused)"), unused) << id;
    }
    // The number in the fallback name is the id itself, and a loaded kit does not change it.
    EXPECT_EQ (Ids::name (112, KitContext()), "Parameter 112 (unused)");
    EXPECT_EQ (Ids::name (286, KitContext()), "Parameter 286 (unused)");
}

TEST (ParameterIds, StorageBlocks)
{
    using S = Ids::Storage;
    // index is the position inside the id's own block, or -1 where the id has no storage.
    struct Case { int id; S storage; int index; };
    // The cases sit on the edges of the blocks, where an off-by-one would show. An index is the id
    // less the block's first id: 2421 - 2376 = 45 and 3212 - 2497 = 715. Ids 2375, 2422 and 2496
    // lie between blocks, and 3213 is one past the table.
    const Case cases[] = {
        { 0, S::kMain, 0 },        { 2374, S::kMain, 2374 },     { 2375, S::kNone, -1 },
        { 2376, S::kPreference, 0 }, { 2421, S::kPreference, 45 }, { 2422, S::kNone, -1 },
        { 2423, S::kNone, -1 },    { 2463, S::kNone, -1 },       { 2464, S::kKitDrumKind, 0 },
        { 2479, S::kKitDrumKind, 15 }, { 2480, S::kKitGenerator, 0 }, { 2495, S::kKitGenerator, 15 },
        { 2496, S::kNone, -1 },    { 2497, S::kSecond, 0 },      { 3212, S::kSecond, 715 },
        { 3213, S::kNone, -1 },
    };
    for (const auto& c : cases)
    {
        // Both sides are cast to int so that a failure prints plain numbers.
        EXPECT_EQ ((int) Ids::storageOf (c.id), (int) c.storage) << c.id;
        EXPECT_EQ (Ids::storageIndex (c.id), c.index) << c.id;
    }
    // The key is the block index written in decimal, not the id. An id outside the block gives an
    // empty key.
    EXPECT_EQ (Ids::preferenceKey (2376), "0");
    EXPECT_EQ (Ids::preferenceKey (2421), "45");
    EXPECT_EQ (Ids::preferenceKey (2422), "");
    // Ids without storage read what they always read.
    EXPECT_EQ (Ids::defaultValue (2496), -1.0f);
    // Lacking storage does not settle the default: 2496 gives -1, while these two give 0.
    EXPECT_EQ (Ids::defaultValue (2423), 0.0f);
    EXPECT_EQ (Ids::defaultValue (2375), 0.0f);
}

TEST (ParameterIds, DefaultsAsDocumented)
{
    // Single ids.
    const std::pair<int, float> single[] = {
        { 0, 0.88f }, { 1, 0.37931034f }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 1 },
        { 105, 0 }, { 106, 0 }, { 107, 0 }, { 108, 0 }, { 109, 0 }, { 110, 0 }, { 111, 0 },
        { 1490, 0 }, { 1494, 1 }, { 1495, 0 }, { 1496, 0 }, { 1497, 0 }, { 1498, 1 }, { 1499, 1 },
        { 1634, 1 }, { 1635, 1 }, { 1636, 0 }, { 1637, 0 },
        // preferences
        { 2376, 0 }, { 2377, 0 }, { 2378, 1 }, { 2379, 2 }, { 2380, 0 }, { 2381, 1 }, { 2382, 0 }, { 2383, 0 },
        { 2384, 0 }, { 2385, 0 }, { 2386, 0 }, { 2387, 1 }, { 2393, 7 }, { 2401, 15 }, { 2402, 0 }, { 2403, 0.5f },
        { 2404, 0 }, { 2407, 0 }, { 2408, 1 }, { 2409, 1 }, { 2410, 1 }, { 2411, 1 }, { 2412, 0 }, { 2413, 0 },
        { 2414, 0 }, { 2415, 2 }, { 2416, 0 }, { 2417, 0 }, { 2418, 0.5f }, { 2419, 0 }, { 2421, 0 },
        // second block
        { 2497, 0 }, { 2498, 0 }, { 2503, 0 }, { 2504, 0 }, { 2505, 0 }, { 2514, 0 }, { 2515, 0 },
        { 2516, -1 }, { 2517, -1 }, { 2518, 0 }, { 2523, 0 }, { 2528, 0 }, { 2529, 2 }, { 2530, 0 },
        { 2531, 1 }, { 2532, 0 }, { 2534, 0 }, { 2566, 0 }, { 3143, 0 }, { 3159, 0 }, { 3172, 0 },
        { 3179, 0 }, { 3180, 1 }, { 3181, 0 }, { 3203, 1 }, { 3206, 0 }, { 3210, 0 }, { 3211, 1 },
        // ids the table does not list
        { 112, 0 }, { 239, 0 }, { 767, 0 }, { 868, 0 }, { 1734, 0 }, { 3142, 0 },
    };
    for (const auto& [id, v] : single)
        EXPECT_FLOAT_EQ (Ids::defaultValue (id), v) << id;

    // Per-drum and per-layer ranges: first id, count, stride, default.
    struct Range { int first, count, stride; float value; };
    // Each row covers first to first + (count - 1) * stride, so { 7, 16, 1, 0 } checks ids 7 to
    // 22. In the rows at 768, 784 and 800 the default is itself a parameter id, and it is the same
    // for the whole row: 769 also gives 143, not 144. The 16 * 39 row ends at 2374, the last id of
    // the main block.
    const Range ranges[] = {
        { 7, 16, 1, 0 }, { 23, 16, 1, 0 }, { 39, 16, 1, 0.78947f }, { 55, 2, 1, 0 }, { 57, 16, 1, 0.5f },
        { 73, 16, 1, 0 }, { 89, 16, 1, 0 }, { 143, 16, 1, 0.5f }, { 159, 16, 1, 0 }, { 175, 16, 1, 1 },
        { 191, 16, 1, 1 }, { 207, 16, 1, 0 }, { 223, 16, 1, 0 }, { 287, 48, 1, 0 },
        { 335, 192, 1, 0 }, { 527, 192, 1, 0 }, { 719, 48, 1, 0 },
        { 768, 16, 1, 143 }, { 784, 16, 1, 159 }, { 800, 16, 1, 175 }, { 816, 16, 1, 6 },
        { 832, 4, 1, 0 }, { 836, 16, 1, 0 }, { 852, 16, 1, 0 },
        { 1010, 96, 1, 0 }, { 1106, 96, 1, 0 }, { 1202, 96, 1, 0 }, { 1298, 96, 1, 1 }, { 1394, 96, 1, 1 },
        { 1506, 96, 1, 0.5f }, { 1602, 16, 1, 0 }, { 1618, 16, 1, 0 }, { 1638, 96, 1, 0 }, { 1735, 16, 1, 0 },
        { 1751, 16 * 39, 1, 1 }, { 2566, 192, 1, 0 }, { 2758, 192, 1, 0 }, { 2950, 192, 1, 0 },
    };
    for (const auto& r : ranges)
        for (int i = 0; i < r.count; ++i)
            EXPECT_FLOAT_EQ (Ids::defaultValue (r.first + i * r.stride), r.value) << r.first + i * r.stride;

    // 2387-2401 hold 1 to 15 in order.
    for (int i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ (Ids::defaultValue (2387 + i), (float) (i + 1));
    // 3212 is the store's creation argument.
    EXPECT_FLOAT_EQ (Ids::defaultValue (3212, 3.0f), 3.0f);
    // Without the second argument the default of 3212 falls back to 0.
    EXPECT_FLOAT_EQ (Ids::defaultValue (3212), 0.0f);
}

TEST (ParameterIds, DrumLabels)
{
    // The position in the array is the drum kind. Kinds 11 and 12, 13 and 14, and 15 and 16 share
    // a label, so a label cannot be turned back into a kind.
    const char* expected[18] = { "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
    EXPECT_EQ (Ids::drumLabel (0, 4), "");
    // The loop starts at 1 because kind 0 yields a wholly empty label, not a bare " 5". The drum
    // argument counts from 0, so 4 is shown as 5.
    for (int k = 1; k < 18; ++k)
        EXPECT_EQ (Ids::drumLabel (k, 4), juce::String (expected[k]) + " 5") << k;
    EXPECT_EQ (Ids::drumLabel (18, 0), "");
}

// Names are built from the id's place in its range plus what the kit holds there, so one id can
// read differently under another kit.
TEST (ParameterIds, NamesFollowTheKit)
{
    const KitContext kit;
    // Effect ranges hold 12 controls per slot: 356 is 335 + 12 + 9, so drum 2, insert 1, tenth
    // control. Id 552 is 527 + 24 + 1, drum 3's second insert; that drum has no kind, so its label
    // is empty and the name begins with a space. A mute on the same drum reads "Instrument 3"
    // instead. Leading, doubled and trailing spaces are part of the expected text.
    const std::pair<int, const char*> cases[] = {
        { 0, "Main Volume" }, { 1, "BPM Speed" }, { 2, "Shuffle Amount" },
        { 3, "BPF Cut" }, { 4, "BPF Res" }, { 5, "Master Filter" }, { 6, "BPF Bypass" },
        { 7, "BD 1 Mute" }, { 9, "Instrument 3 Mute" }, { 24, "SD 2 Solo" },
        { 39, "BD 1 Volume" }, { 55, "Return 1 Volume" }, { 56, "Return 2 Volume" },
        { 57, "BD 1 Panning" }, { 62, "RD 6 Panning" }, { 70, "SY 14 Panning" },
        { 73, "BD 1 Send 1: Reverb" }, { 90, "SD 2 Send 2: Delay" },
        { 105, "Loop Mode" }, { 106, "Loop Divide" }, { 107, "Loop Move Mode" }, { 108, "Loop Position" },
        { 109, "Slicer Size" }, { 110, "Slicer Bypass" }, { 111, "Slicer Effect" },
        { 143, "BD 1 Tone" }, { 159, "BD 1 Param 2" }, { 176, "SD 2 Param 3" },
        { 191, "BD 1 Cutoff" }, { 208, "SD 2 Resonance" }, { 223, "BD 1 Filter Type" },
        { 287, "BD 1 Param 4" }, { 303, "BD 1 Param 5" }, { 319, "BD 1 Param 6" }, { 300, "SY 14 Param 4" },
        { 345, "BD 1 Chorus 1 Bypass" }, { 346, "BD 1 Chorus 1 Dry Wet" },
        { 342, "BD 1 Fx 1 Parameter 8" }, { 356, "SD 2 Phaser 1 invert lfo" },
        { 537, "BD 1 EQ 2 Bypass" }, { 552, " Fx 2 Parameter 2" },
        { 724, "Return 1  Reverb damping" }, { 729, "Return 1  Reverb Bypass" },
        { 726, "Return 1  Parameter 8" }, { 741, "Return 2  Delay Bypass" },
        { 754, "Master FX 1 Comp Dry Wet" }, { 755, "Master FX 2 Parameter 1" }, { 765, "Master FX 2 - Bypass" },
        { 768, "BD 1 Param 1 " }, { 785, "SD 2 Param 2 " }, { 800, "BD 1 Param 3 " },
        { 1637, "Soft Clip" }, { 2378, "Follow Mode" }, { 2381, "Quantize Record" }, { 2382, "Filter Mode" },
        { 2383, "Slicer Mode" }, { 2384, "Roller Mode" },
        { 2424, "BD 1 Trig" }, { 2440, "Bank A" }, { 2443, "Bank D" }, { 2444, "Pattern 1" }, { 2459, "Pattern 16" },
        { 2498, "SD 2 Volume" }, { 2499, "SD 2 Panning" }, { 2500, "SD 2 Cutoff" }, { 2501, "SD 2 Resonance" },
        { 2502, "SD 2 Send 1: Reverb" }, { 2503, "SD 2 Send 2: Delay" },
        { 2504, "Show Instruments" }, { 2506, "Pad 1\nPress (Mute/Solo/Select)" }, { 2513, "Pad 8\nPress (Mute/Solo/Select)" },
        { 2519, "Accent Mode" }, { 2520, "Current Steps" }, { 2522, "Pattern Resolution" }, { 2523, "Pattern Length" },
        { 2525, "Song Mode" }, { 2529, "Roller" }, { 2530, "Roller" }, { 2532, "Metronome" },
        { 3172, "Kelvo Controller" }, { 3203, "Tempo" }, { 3206, "BPM Speed" },
        { 112, "Parameter 112 (unused)" }, { 2497, "" }, { 2505, "" }, { 3212, "" },
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ (Ids::name (id, kit), juce::String (name)) << id;

    // The master filter type picks the prefix of 3, 4 and 6.
    KitContext lpf, hpf;
    // The fixture starts at 0.5, which is BPF, so both other types have to be set here.
    lpf.values[5] = 0.0f;
    hpf.values[5] = 1.0f;
    EXPECT_EQ (Ids::name (3, lpf), "LPF Cut");
    EXPECT_EQ (Ids::name (6, hpf), "HPF Bypass");

    // The type is id 5 x 2 truncated, not rounded; any other type has no name.
    const std::pair<float, const char*> types[] = {
        { 0.3f, "LPF" }, { 0.49f, "LPF" }, { 0.5f, "BPF" }, { 0.8f, "BPF" }, { 0.99f, "BPF" }, { 1.0f, "HPF" },
    };
    // 0.3 x 2 = 0.6 and 0.8 x 2 = 1.6 are the telling values: rounding would turn them into BPF
    // and HPF.
    for (const auto& [v, prefix] : types)
    {
        KitContext kit5;
        kit5.values[5] = v;
        EXPECT_EQ (Ids::name (3, kit5), juce::String (prefix) + " Cut") << v;
        EXPECT_EQ (Ids::name (4, kit5), juce::String (prefix) + " Res") << v;
        EXPECT_EQ (Ids::name (6, kit5), juce::String (prefix) + " Bypass") << v;
        // Id 5 selects the type, so its own name must stay the same whatever it holds.
        EXPECT_EQ (Ids::name (5, kit5), "Master Filter") << v;
    }
    KitContext beyond;
    // 1.5 x 2 gives type 3, past HPF at 2. The whole name is then empty, not just the prefix.
    beyond.values[5] = 1.5f;
    EXPECT_EQ (Ids::name (3, beyond), "");
    EXPECT_EQ (Ids::name (6, beyond), "");
}

TEST (ParameterIds, CurrentDrumMirrors)
{
    // The result tells which mirror belongs to the written id, whichever drum that id is for: 45
    // is 39 + 6, drum 7's volume, and maps to 2498. The -1 cases lie just outside the 16-drum
    // ranges, such as 38 before the volumes and 55, a return volume, right after them.
    const std::pair<int, int> writes[] = {
        { 45, 2498 }, { 62, 2499 }, { 80, 2502 }, { 95, 2503 }, { 196, 2500 }, { 212, 2501 },
        { 38, -1 }, { 55, -1 }, { 56, -1 }, { 105, -1 }, { 223, -1 },
    };
    for (const auto& [id, mirror] : writes)
        EXPECT_EQ (Ids::currentDrumMirrorOf (id), mirror) << id;
    // Writing 2497 = 2/15 makes the mirrors show drum 3's ids.
    const int drum = Ids::currentDrumFromValue (2.0f / 15.0f);
    EXPECT_EQ (drum, 2);
    // Each result is the first id of the range plus the drum: 39 + 2 = 41. The mirrors put cutoff
    // and resonance before the sends, while the drum ids have the sends first, so the results are
    // not ascending.
    EXPECT_EQ (Ids::drumIdOfMirror (2498, drum), 41);
    EXPECT_EQ (Ids::drumIdOfMirror (2499, drum), 59);
    EXPECT_EQ (Ids::drumIdOfMirror (2500, drum), 193);
    EXPECT_EQ (Ids::drumIdOfMirror (2501, drum), 209);
    EXPECT_EQ (Ids::drumIdOfMirror (2502, drum), 75);
    EXPECT_EQ (Ids::drumIdOfMirror (2503, drum), 91);
    EXPECT_EQ (Ids::drumIdOfMirror (2504, drum), -1);
}

TEST (ParameterIds, MotionLaneIds)
{
    // These are the two corners of 16 drums by 39 lanes, which fill 1751 to 2374 exactly.
    EXPECT_EQ (Ids::motionLaneEnableId (0, 0), 1751);
    EXPECT_EQ (Ids::motionLaneEnableId (15, 38), 2374);
    // lane 0 cutoff, 2 volume, 6 Param 1, 11 Param 6, 12 insert 1 control 0, 28 insert 2 control 4
    EXPECT_EQ (Ids::motionLaneBaseId (3, 0), 194);
    EXPECT_EQ (Ids::motionLaneBaseId (3, 2), 42);
    EXPECT_EQ (Ids::motionLaneBaseId (3, 6), 146);
    // Params 1 to 3 start at 143, 159 and 175, but 4 to 6 start at 287, 303 and 319, so the lanes
    // cross a gap in the ids: 319 + 3 = 322.
    EXPECT_EQ (Ids::motionLaneBaseId (3, 11), 322);
    EXPECT_EQ (Ids::motionLaneBaseId (3, 12), 335 + 36);
    // Lanes 12 to 23 are insert 1 and lanes 24 to 35 insert 2, so lane 28 is control 4 of insert
    // 2.
    EXPECT_EQ (Ids::motionLaneBaseId (3, 28), 527 + 36 + 4);
    // Lane 36 has an enable id but no base parameter behind it.
    EXPECT_EQ (Ids::motionLaneBaseId (3, 36), -1);
    EXPECT_EQ (Ids::motionValueId (3, 0), 2569);
    // The first twelve lanes are grouped by lane, 16 drums each: 2566 + 11 * 16 + 15 = 2757, right
    // before the insert values at 2758.
    EXPECT_EQ (Ids::motionValueId (15, 11), 2566 + 176 + 15);
    EXPECT_EQ (Ids::motionValueId (3, 12), 2758 + 36);
    // Insert values are grouped by drum instead, 12 controls each: 2950 + 15 * 12 + 11 = 3141 is
    // the last one.
    EXPECT_EQ (Ids::motionValueId (15, 35), 2950 + 180 + 11);
    EXPECT_EQ (Ids::motionValueId (0, 37), -1);
}
