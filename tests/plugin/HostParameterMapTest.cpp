// The host-parameter map: targets of the mixer, filter, slicer and sample
// rows, the pan law, macros, effect controls and the display entries, on the
// examples the product's documentation gives.
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "platform/Platform.h"
#include "plugin/HostParameterMap.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELTRUM;

namespace
{
// Program 0 is the project preset and drum index d has program d + 1, so { 4, 20, 8, 12192 } is
// word 8 of slot 20 for drum index 3. The target's kind is left out.
struct Target
{
    int program, slot, parameter, value;
};

class HostParameterMapTest : public ::testing::Test
{
protected:
    HostParameterMapTest()
    {
        handler = std::make_unique<KRMParameterHandler> (1, krmtest::freshPrefsFile());
        chunk = std::make_unique<KRMPresetChunkManager> (handler.get());
        chunk->loadDefaults();
        access = std::make_unique<KRMChunkManagerAccess> (*chunk);
        // The map is built without a chunk manager and gets it only here, after the defaults are
        // loaded. Without one, macros and effect controls resolve to no target.
        map.setChunkManager (access.get());
    }

    // Type and value start at -99, which no result here uses, so a test can tell an untouched
    // display from a written one. The index has no such mark: 0 is also what the fixed rows
    // return.
    struct Resolved
    {
        std::vector<Target> targets; // the ones an applier takes
        ParameterTarget raw[kMaxParameterTargets];
        int displayIndex = 0;
        float displayValue = -99.0f;
        int displayType = -99;
    };

    Resolved resolve (int id, float x)
    {
        Resolved r;
        map.resolveHostParameterTargets (id, x, r.raw, r.displayIndex, r.displayValue, r.displayType);
        for (int i = 0; i < HostParameterMap::countAppliedTargets (r.raw); ++i)
            r.targets.push_back ({ r.raw[i].program, r.raw[i].moduleSlot, r.raw[i].parameterIndex, r.raw[i].value });
        return r;
    }

    // Macro k (0-5), assignment i (0-3) of a drum's KRMProgSpec block.
    int16_t* macroAssignment (int drum, int macro, int i)
    {
        int length = 0;
        int16_t* spec = chunk->getProgramPreset (drum + 1)->getModuleBlock (kSlotKRMProgSpec, length);
        // Four words stand ahead of 24 records of 14 words, six macros with four assignments each.
        // Macro 3, assignment 0 starts at word 4 + 14 × 12 = 172. The pointer leads into the live
        // program, so a write through it changes what the map resolves next.
        return spec + 4 + 14 * (4 * macro + i);
    }

    void clearMacro (int drum, int macro)
    {
        for (int i = 0; i < 4; ++i)
            std::fill (macroAssignment (drum, macro, i), macroAssignment (drum, macro, i) + 14, (int16_t) 0);
    }

    // The order of declaration matters. Members are destroyed from last to first, so the map goes
    // before the access object, that before the chunk manager, and the handler last.
    std::unique_ptr<KRMParameterHandler> handler;
    std::unique_ptr<KRMPresetChunkManager> chunk;
    std::unique_ptr<KRMChunkManagerAccess> access;
    HostParameterMap map { nullptr };
};

// The sizes are compared first, because the loop would otherwise index past the shorter list. The
// ASSERT leaves only this helper; the calling test goes on with its next id.
void expectTargets (const std::vector<Target>& got, const std::vector<Target>& expected, int id)
{
    ASSERT_EQ (got.size(), expected.size()) << "id " << id;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ (got[i].program, expected[i].program) << "id " << id << " target " << i;
        EXPECT_EQ (got[i].slot, expected[i].slot) << "id " << id << " target " << i;
        EXPECT_EQ (got[i].parameter, expected[i].parameter) << "id " << id << " target " << i;
        EXPECT_EQ (got[i].value, expected[i].value) << "id " << id << " target " << i;
    }
}
} // namespace

// A continuous value is scaled by 16256, so 0.5 gives 8128. A choice is multiplied by its number
// of steps and truncated: 0.5 × 5 = 2.5 gives 2. Ids such as 833 and 1010 take x as the whole
// number itself, 3.0 giving 3.
TEST_F (HostParameterMapTest, FixedRowsResolveToTheirModuleTargets)
{
    struct Case
    {
        int id;
        float x;
        std::vector<Target> targets;
    };
    // The mixer words step by four per drum: id 39 reaches word 4 of slot 63 and id 55 word 68,
    // which is 4 × 17, so the returns follow directly on the sixteen drums. Mute and solo go to
    // the same word of slots 63, 64 and 65 at once.
    const Case cases[] = {
        { 0, 0.5f, { { 0, 70, 5, 8128 } } },
        { 1, 1.0f, { { 0, 72, 4, 16256 } } },
        { 5, 0.6f, { { 0, 73, 9, 1 } } },                 // x × 2 truncated
        { 39, 0.5f, { { 0, 63, 4, 8128 } } },
        { 55, 1.0f, { { 0, 63, 68, 16256 } } },           // return 1
        { 56, 1.0f, { { 0, 63, 72, 16256 } } },           // return 2
        { 10, 1.0f, { { 0, 63, 17, 1 }, { 0, 64, 17, 1 }, { 0, 65, 17, 1 } } }, // mute of drum 3
        { 26, 1.0f, { { 0, 63, 18, 1 }, { 0, 64, 18, 1 }, { 0, 65, 18, 1 } } }, // solo of drum 3
        { 75, 0.25f, { { 0, 64, 12, 4064 } } },
        { 104, 0.25f, { { 0, 65, 64, 4064 } } },
        { 109, 0.5f, { { 0, 75, 8, 2 } } },               // x × 5 truncated
        { 111, 0.25f, { { 0, 75, 9, 8 } } },              // x × 32 truncated
        { 200, 0.5f, { { 0, 59, 14, 8128 } } },           // cutoff of drum 9
        { 216, 0.5f, { { 0, 59, 15, 8128 } } },           // resonance of drum 9
        { 233, 0.75f, { { 0, 60, 9, 1 } } },              // filter type of drum 11, x × 2
        { 2600, 0.5f, { { 0, 63, 12, 8128 } } },          // the motion value of id 41
        { 2566, 0.5f, { { 0, 55, 7, 8128 } } },           // the motion value of id 191
        { 833, 3.0f, { { 0, 67, 11, 3 } } },
        { 840, 2.0f, { { 5, 48, 11, 2 } } },
        { 860, 2.0f, { { 9, 49, 11, 2 } } },
        { 1010, 2.0f, { { 1, 32, 4, 2 } } },
        { 1111, 0.5f, { { 1, 37, 5, 8128 } } },
        { 1489, 1.0f, { { 16, 37, 8, 16256 } } },
        { 1506, 0.5f, { { 1, 32, 9, 8128 } } },
        { 1601, 0.5f, { { 16, 37, 9, 8128 } } },
        { 1605, 3.0f, { { 4, 41, 11, 3 } } },
        { 1620, 1.0f, { { 3, 41, 12, 1 } } },
        { 1637, 1.0f, { { 0, 74, 24, 1 } } },
        { 1740, 1.0f, { { 0, 63, 27, 1 } } },
        { 3210, 1.0f, { { 0, 72, 8, 1 } } },
    };
    for (const auto& c : cases)
    {
        const auto r = resolve (c.id, c.x);
        expectTargets (r.targets, c.targets, c.id);
        EXPECT_EQ (r.displayIndex, 0) << c.id;
    }
}

// Panning writes word 8 of two slots. For a position p they get 1 - p² and 1 - (1 - p)² of 16256:
// at p = 0.5 both are 0.75 × 16256 = 12192, at p = 1 they are 0 and 16256. Neither tells the
// position alone, hence the index -1 and a separate display value.
TEST_F (HostParameterMapTest, DrumPanningFollowsThePanLawAndKeepsItsOwnDisplay)
{
    auto r = resolve (60, 0.5f); // drum 3
    expectTargets (r.targets, { { 4, 20, 8, 12192 }, { 4, 21, 8, 12192 } }, 60);
    EXPECT_EQ (r.displayIndex, -1);
    EXPECT_FLOAT_EQ (r.displayValue, 0.5f);
    EXPECT_EQ (r.displayType, 16);
    EXPECT_FLOAT_EQ (map.getDisplayEntry (60).value, 0.5f);
    EXPECT_EQ (map.getDisplayEntry (60).type, 16);

    r = resolve (60, 1.0f);
    expectTargets (r.targets, { { 4, 20, 8, 0 }, { 4, 21, 8, 16256 } }, 60);

    // The shaped position moves less near the centre: x = 0.75 gives p above 0.75.
    r = resolve (57, 0.75f);
    // With x = 0.75, 2x - 1 = 0.5 is multiplied by 3 inside the arctangent and the result divided
    // by atan (3), so p is about 0.893 and the first target about 3280.
    const double p = 0.5 + 0.5 * std::atan (1.5) / std::atan (3.0);
    EXPECT_NEAR (r.displayValue, p, 1e-6);
    EXPECT_EQ (r.targets[0].value, (int) ((1.0 - p * p) * 16256));

    // The mirror of the current drum is linear and keeps no entry of its own.
    map.setHostParameterMapValue (2499, 0.1f, 13);
    // Entry 2499 got a marker value first, so the last check can show that resolving left it
    // alone. Unshaped, p = 0.75 gives 0.4375 × 16256 = 7112 and 0.9375 × 16256 = 15240.
    map.setCurrentDrum (2);
    r = resolve (2499, 0.75f);
    expectTargets (r.targets, { { 3, 20, 8, 7112 }, { 3, 21, 8, 15240 } }, 2499);
    EXPECT_EQ (r.displayIndex, -1);
    EXPECT_FLOAT_EQ (r.displayValue, 0.75f);
    EXPECT_EQ (r.displayType, 16);
    EXPECT_FLOAT_EQ (map.getDisplayEntry (2499).value, 0.1f);
}

// A mirror id resolves to the word of whichever drum is current. Index 9 reaches word 4 × (9 + 1)
// = 40 in the mixer slots 63 to 65, and id 2500 then has the same target as id 200 in the fixed
// rows.
TEST_F (HostParameterMapTest, MirrorsFollowTheCurrentDrumAndIgnoreDrumsBeyondSixteen)
{
    map.setCurrentDrum (9);
    expectTargets (resolve (2498, 0.5f).targets, { { 0, 63, 40, 8128 } }, 2498);
    expectTargets (resolve (2500, 0.5f).targets, { { 0, 59, 14, 8128 } }, 2500);
    expectTargets (resolve (2501, 0.5f).targets, { { 0, 59, 15, 8128 } }, 2501);
    expectTargets (resolve (2502, 0.5f).targets, { { 0, 64, 40, 8128 } }, 2502);
    expectTargets (resolve (2503, 0.5f).targets, { { 0, 65, 40, 8128 } }, 2503);
    // A learned note's number (up to 135) names no drum: the mirror stays on drum 10.
    for (int drum : { 16, 135, -1 })
    {
        // A number out of range has to be ignored, not clamped: 135 clamped to 15, or -1 to 0,
        // would send the mirror ids to another drum.
        map.setCurrentDrum (drum);
        EXPECT_EQ (map.getCurrentDrum(), 9) << drum;
    }
}

// Two outcomes are told apart. An id with a display of its own reports index -1 and stores value
// and type in its entry. An id that shows nothing reports 0 and leaves the out-values and its
// entry as they were.
TEST_F (HostParameterMapTest, IdsWithoutTargetsKeepTheirOwnDisplayEntries)
{
    auto r = resolve (2378, 1.0f);
    EXPECT_TRUE (r.targets.empty());
    EXPECT_EQ (r.displayIndex, -1);
    EXPECT_EQ (map.getDisplayEntry (2378).type, 9);
    EXPECT_FLOAT_EQ (map.getDisplayEntry (2378).value, 1.0f);
    for (int id : { 105, 2381, 2519, 2525, 2532 })
    {
        resolve (id, 0.0f);
        EXPECT_EQ (map.getDisplayEntry (id).type, 9) << id;
    }

    r = resolve (2000, 0.25f);
    EXPECT_TRUE (r.targets.empty());
    EXPECT_EQ (map.getDisplayEntry (2000).type, 13);
    EXPECT_FLOAT_EQ (map.getDisplayEntry (2000).value, 0.25f);

    // 239-286 drive nothing and show nothing.
    map.setHostParameterMapValue (250, 0.3f, 4);
    r = resolve (250, 0.9f);
    EXPECT_TRUE (r.targets.empty());
    EXPECT_EQ (r.displayIndex, 0);
    EXPECT_EQ (r.displayType, -99) << "no display of its own";
    EXPECT_FLOAT_EQ (map.getDisplayEntry (250).value, 0.3f);
}

// A macro places x between the two ends of each assignment: at 0.5, 1000 to 3000 gives 2000 and
// -500 to 500 gives 0. The choice stored at 1638 + 6 × drum + macro, counted from 0, says which
// target is displayed.
TEST_F (HostParameterMapTest, MacrosDriveTheirAssignmentsAndShowTheChosenOne)
{
    // Drum 2's macro 1: assignment 0 a module parameter (Vca 1's word 8 from
    // 1000 to 3000), assignment 1 a connection amount (Keyboard port 0 to Vca 0 port 1).
    clearMacro (2, 0);
    auto* a0 = macroAssignment (2, 0, 0);
    // Word 0 is the kind, 1 for a module parameter and 0 for none. Words 3 and 4 name the module
    // type and instance, word 5 the parameter, words 7 and 8 the range. The words not copied stay
    // zero from clearMacro.
    const int16_t vca[] = { 1, 0, 0, kModuleVca, 1, 8, 0, 1000, 3000 };
    std::copy (std::begin (vca), std::end (vca), a0);
    auto* a1 = macroAssignment (2, 0, 1);
    // Kind 2 names a second module in words 10 and 11 and its port in word 13. One target carries
    // both ends of the connection.
    const int16_t connection[] = { 2, 0, 0, kModuleKeyboard, 0, 0, 0, -500, 500, 0, kModuleVca, 0, 0, 1 };
    std::copy (std::begin (connection), std::end (connection), a1);
    handler->setParameter (1638 + 6 * 2 + 0, 1.0f); // show assignment 1

    ParameterTarget t[kMaxParameterTargets];
    int index = 0;
    float v = 0.0f;
    int type = 0;
    map.resolveHostParameterTargets (145, 0.5f, t, index, v, type);
    ASSERT_EQ (HostParameterMap::countAppliedTargets (t), 2);
    EXPECT_EQ (t[0].kind, ParameterTarget::kModuleParameter);
    EXPECT_EQ (t[0].program, 3);
    EXPECT_EQ (t[0].moduleSlot, moduleSlotIndex (0, kModuleVca, 1));
    EXPECT_EQ (t[0].parameterIndex, 8);
    EXPECT_EQ (t[0].value, 2000);
    EXPECT_EQ (t[1].kind, ParameterTarget::kConnectionAmount);
    EXPECT_EQ (t[1].program, 3);
    EXPECT_EQ (t[1].value, 0);
    EXPECT_EQ (t[1].moduleSlot, moduleSlotIndex (0, kModuleKeyboard, 0));
    EXPECT_EQ (t[1].parameterIndex, 0);
    EXPECT_EQ (t[1].secondModuleSlot, moduleSlotIndex (0, kModuleVca, 0));
    EXPECT_EQ (t[1].secondParameterIndex, 1);
    EXPECT_EQ (index, 1);
    // The motion value of the same macro resolves alike.
    int motionIndex = 0;
    ParameterTarget m[kMaxParameterTargets];
    map.resolveHostParameterTargets (2662 + 2, 0.5f, m, motionIndex, v, type);
    EXPECT_EQ (HostParameterMap::countAppliedTargets (m), 2);

    // A stored choice beyond the four assignments shows none of them.
    for (float stored : { 4.0f, 200.0f, -1.0f })
    {
        handler->setParameter (1638 + 12, stored);
        map.resolveHostParameterTargets (145, 0.5f, t, index, v, type);
        EXPECT_EQ (index, -1) << stored;
    }

    // An empty first assignment ends the list, whatever follows it.
    a0[0] = 0;
    // The second record still holds its connection, so a count of 0 shows that the walk stops at
    // the first empty kind instead of skipping it.
    ParameterTarget e[kMaxParameterTargets];
    map.resolveHostParameterTargets (145, 0.5f, e, index, v, type);
    EXPECT_EQ (HostParameterMap::countAppliedTargets (e), 0);
}

TEST_F (HostParameterMapTest, ASampleLayerMacroPicksOneOfTheStoredLayers)
{
    const int slot = moduleSlotIndex (0, kModuleSampleOscillator, 0);
    ASSERT_GE (slot, 0);
    int length = 0;
    int16_t* oscillator = chunk->getProgramPreset (1)->getModuleBlock (slot, length);
    ASSERT_GT (length, 12);
    clearMacro (0, 3);
    auto* a = macroAssignment (0, 3, 0); // macro 4 of drum 1 (id 287)
    const int16_t layer[] = { 1, 0, 0, (int16_t) kModuleSampleOscillator, 0, 13, 0, 0, 16256 };
    std::copy (std::begin (layer), std::end (layer), a);

    oscillator[11] = 4;
    const std::pair<float, int> picks[] = { { 0.0f, 0 }, { 0.24f, 0 }, { 0.25f, 1 }, { 0.49f, 1 }, { 0.5f, 2 },
                                            { 0.74f, 2 }, { 0.75f, 3 }, { 0.99f, 3 }, { 1.0f, 3 } };
    for (const auto& [x, expected] : picks)
    {
        const auto r = resolve (287, x);
        ASSERT_EQ (r.targets.size(), 1u);
        EXPECT_EQ (r.targets[0].value, expected) << x;
        EXPECT_EQ (r.targets[0].parameter, 13);
    }
    // With no stored layers the choice is the first, never -1.
    oscillator[11] = 0;
    EXPECT_EQ (resolve (287, 1.0f).targets[0].value, 0);
}

// The effect type is read from the high byte of the slot's word 11 at each resolution, so the same
// id can lead to another word, or to none, once the type changes. The test writes that word
// directly instead of loading an effect.
TEST_F (HostParameterMapTest, EffectControlsTargetTheSlotsEffectByItsType)
{
    int length = 0;
    int16_t* insert = chunk->getProgramPreset (5)->getModuleBlock (kSlotFirstDrumEffect + 1, length);
    ASSERT_GT (length, 11);
    insert[11] = (int16_t) (24 << 8); // Chorus in drum 5's second insert

    // 527 + 12 × 4 + control: control 0 (word 9), 2 (a switch), 10 (bypass), 11 (dry/wet).
    expectTargets (resolve (575, 0.5f).targets, { { 5, 49, 19, 8128 } }, 575);
    // Each drum has twelve ids for this insert, so 577 is control 2 and 585 control 10 of the
    // group from 575. At 1.0 the first yields 1 and the second 16256.
    expectTargets (resolve (577, 1.0f).targets, { { 5, 49, 21, 1 } }, 577);
    expectTargets (resolve (585, 1.0f).targets, { { 5, 49, 7, 16256 } }, 585);
    expectTargets (resolve (586, 0.5f).targets, { { 5, 49, 9, 8128 } }, 586);
    // The Chorus has seven controls: control 7 drives nothing.
    EXPECT_TRUE (resolve (582, 0.5f).targets.empty());
    // Its motion value alike.
    expectTargets (resolve (2950 + 48, 0.5f).targets, { { 5, 49, 19, 8128 } }, 2998);

    // Returns and master effects: the top Effect instances 2, 3, 0 and 1.
    for (const auto& [id, slot] : { std::pair<int, int> { 719, 68 }, { 731, 69 }, { 743, 66 }, { 755, 67 } })
    {
        chunk->getProjectPreset().getModuleBlock (slot)[11] = (int16_t) (10 << 8); // Reverb
        expectTargets (resolve (id, 0.5f).targets, { { 0, slot, 19, 8128 } }, id);
    }
    // An empty slot (type 22) has no range.
    insert[11] = (int16_t) (22 << 8);
    expectTargets (resolve (575, 0.5f).targets, { { 5, 49, 22, 0 } }, 575);

    // Before the chunk manager is set macros and effects have no target.
    HostParameterMap bare (nullptr);
    ParameterTarget t[kMaxParameterTargets];
    int index = 0;
    float v = 0.0f;
    int type = 0;
    bare.resolveHostParameterTargets (575, 0.5f, t, index, v, type);
    EXPECT_EQ (HostParameterMap::countAppliedTargets (t), 0);
    bare.resolveHostParameterTargets (143, 0.5f, t, index, v, type);
    EXPECT_EQ (HostParameterMap::countAppliedTargets (t), 0);
}

// The text is the formatted result of the numeric conversion, so both calls have to agree. For id
// 60 the conversion returns false and hands back x as it came, not the shaped position, and the
// text is empty.
TEST_F (HostParameterMapTest, DisplayValuesComeFromTheTargetsConverter)
{
    float v = 0.0f;
    int type = 0;
    EXPECT_TRUE (map.getModuleValueForHostParameter (39, 0.5f, v, type));
    EXPECT_EQ (map.getParameterTextForValue (39, 0.5f), formatParameterValue (type, v));
    EXPECT_NE (map.getParameterTextForValue (39, 0.2f), map.getParameterTextForValue (39, 0.9f));

    // Ids that keep their own display have no value text for a value.
    EXPECT_FALSE (map.getModuleValueForHostParameter (60, 0.25f, v, type));
    EXPECT_FLOAT_EQ (v, 0.25f);
    EXPECT_EQ (type, 16);
    EXPECT_TRUE (map.getParameterTextForValue (60, 0.25f).isEmpty());
    EXPECT_FALSE (map.getModuleValueForHostParameter (250, 0.25f, v, type));
    EXPECT_EQ (type, 4);
    // Asking for a value's text changes no entry.
    map.setHostParameterMapValue (2378, 0.0f, 9);
    map.getParameterTextForValue (2378, 1.0f);
    EXPECT_FLOAT_EQ (map.getDisplayEntry (2378).value, 0.0f);
}

// Each id is tried, because rows, mirrors, macros and effects resolve in different ways and one of
// them alone could allocate. The loop's variables exist before the scope opens, and an index of -1
// must not be used to read the array.
TEST_F (HostParameterMapTest, ResolvingOnTheAudioThreadNeitherAllocatesNorLocks)
{
    ParameterTarget t[kMaxParameterTargets];
    int index = 0;
    float v = 0.0f;
    int type = 0;
    krmtest::RealtimeScope scope;
    for (int id = 0; id < KRMParameterIds::kCount; ++id)
    {
        map.resolveHostParameterTargets (id, 0.5f, t, index, v, type);
        if (index >= 0 && index < kMaxParameterTargets)
            map.convertTargetForDisplay (t[index], v, type);
    }
    EXPECT_REALTIME_SAFE (scope);
}
