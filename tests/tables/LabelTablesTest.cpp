// The caption and label tables and their lookups, checked against the texts
// the product shows.
#include "tables/KRMLabelTables.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

TEST (LabelTables, ShortcutCaptionsLabelTheStepButtonsAndTheFixedControls)
{
    // Empty captions hold their positions: without them "Save" would leave index 8 and "RecQ/UnQ"
    // index 16.
    const char* const expected[kShortcutCaptionCount] = {
        "Main", "Pattern", "Song", "Prefs", "Studio", "Mixer", "Library", "", "Save", "Redo", "Undo", "", "", "", "", "",
        "RecQ/UnQ", "Metronome", "Push/Pull", "Pattern", "Length", "Copy", "Clear", "Clear",
    };
    // Asserted before the loop, because the loop indexes the table and must not run on one of
    // another length.
    ASSERT_EQ ((int) std::size (kShortcutCaptions), 24);
    for (int i = 0; i < kShortcutCaptionCount; ++i)
        EXPECT_EQ (kShortcutCaptions[i], juce::String (expected[i])) << i;
}

TEST (LabelTables, EffectTypesHaveShortNamesAndEveryOtherIdIsADash)
{
    const std::pair<int, const char*> named[] = {
        { 23, "Crush" }, { 63, "Comp" }, { 32, "Dist" }, { 34, "EQ" }, { 30, "Plate" }, { 10, "Reverb" }, { 24, "Chorus" },
        { 28, "Delay" }, { 40, "Phaser" }, { 88, "Destroy" }, { 89, "Flanger" }, { 90, "SpPan" }, { 91, "SubGen" },
        { 92, "Limiter" },
    };
    for (const auto& [type, name] : named)
        EXPECT_EQ (labels::fxShortName (type), juce::String (name)) << type;
    // 22 and 87 sit right beside named ids, and -1 and 255 lie outside them. Unknown ids give a
    // dash, where the slicer and drum lookups give an empty text.
    for (int type : { 22, 0, 3, 49, 87, -1, 255 })
        EXPECT_EQ (labels::fxShortName (type), "-") << type;
}

TEST (LabelTables, SlicerSizeLabelsKeepTheirBlanksAndFollowTheEffectFlags)
{
    // The arguments are the effect's row, then the size. Only the last character tells sizes 2 and
    // 3 of this row apart, so labels must not be trimmed.
    EXPECT_EQ (labels::slicerSizeLabel (3, 3), "1/4 ") << "strobe size 3 has a trailing blank";
    EXPECT_EQ (labels::slicerSizeLabel (3, 2), "1/4'");
    EXPECT_EQ (labels::slicerSizeLabel (1, 0), "8  ");
    EXPECT_EQ (labels::slicerSizeLabel (6, 5), "7bits");
    // Size 6 is blank for every effect.
    for (int row = 0; row < kSlicerEffectCount; ++row)
        EXPECT_TRUE (labels::slicerSizeLabel (row, 6).isEmpty()) << row;
    // Stored or automated sizes outside the table have no label.
    EXPECT_TRUE (labels::slicerSizeLabel (0, 7).isEmpty());
    EXPECT_TRUE (labels::slicerSizeLabel (0, -1).isEmpty());
    EXPECT_TRUE (labels::slicerSizeLabel (7, 0).isEmpty());

    // The effect flags (value × 32) 0, 1, 2, 4, 8, 16, 32 choose rows 0-6; the lowest bit wins.
    const std::pair<int, int> rows[] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 4, 3 }, { 8, 4 }, { 16, 5 }, { 32, 6 }, { 6, 2 }, { 64, 0 } };
    // 6 is 2 + 4, so bit 2 wins and gives row 2; 64 holds none of the known bits and gives row 0,
    // as no flags do. livePadSlicerColour differs: it sends 6 to its first entry.
    for (const auto& [flags, row] : rows)
        EXPECT_EQ (labels::slicerRowOfFlags (flags), row) << flags;
}

TEST (LabelTables, InstrumentKindsBanksAndPatternNames)
{
    const char* const kinds[] = { "Empty", "Bass Drum", "Snare Drum", "Hi Hat" };
    // The list above is not sized by kInstrumentKindCount, so a new kind needs its name there too.
    for (int i = 0; i < kInstrumentKindCount; ++i)
        EXPECT_EQ (kInstrumentKindNames[i], juce::String (kinds[i]));
    EXPECT_EQ (kBankLetters[0], "A");
    EXPECT_EQ (kBankLetters[3], "D");
    EXPECT_EQ (labels::patternName (0), "A1");
    EXPECT_EQ (labels::patternName (16), "B1");
    // Sixteen patterns to a bank: 63 / 16 = 3 gives D, and the remainder 15 counts from one as 16.
    // 64 would need a fifth letter, so it is empty.
    EXPECT_EQ (labels::patternName (63), "D16");
    EXPECT_TRUE (labels::patternName (64).isEmpty());
    EXPECT_TRUE (labels::patternName (-1).isEmpty());
}

TEST (LabelTables, DrumKindsHaveAbbreviationsAndNames)
{
    // Kinds 11 and 12, 13 and 14, and 15 and 16 share abbreviations, so a kind cannot be found
    // back from its text.
    const char* const abbreviations[kDrumKindCount] = { "", "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR",
                                                        "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY" };
    for (int k = 0; k < kDrumKindCount; ++k)
        EXPECT_EQ (labels::drumKindAbbreviation (k), juce::String (abbreviations[k])) << k;
    EXPECT_EQ (labels::getDrumKindName (1), "Bass Drum");
    EXPECT_EQ (labels::getDrumKindName (3), "Closed Hi-Hat");
    EXPECT_EQ (labels::getDrumKindName (14), "Perc") << "kind 14 takes the name of 13";
    EXPECT_EQ (labels::getDrumKindName (16), "Fx") << "kind 16 takes the name of 15";
    EXPECT_EQ (labels::getDrumKindName (17), "Synth");
    // Kind 0 is inside the table but has no name; 18 is the first number past its end.
    for (int k : { 0, 18, -1, 1000 })
    {
        EXPECT_TRUE (labels::getDrumKindName (k).isEmpty()) << k;
        EXPECT_TRUE (labels::drumKindAbbreviation (k).isEmpty()) << k;
    }
}

TEST (LabelTables, ParameterDisplayNamesGetUniformCapitals)
{
    // Each word keeps a capital first letter and lowers the rest, except that LPF in capitals
    // stays whole while lpf becomes Lpf. Double and trailing blanks survive, and an empty name
    // stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "LPF CUTOFF FREQ", "LPF Cutoff Freq" }, { "DECAY TIME", "Decay Time" }, { "lpf cutoff", "Lpf Cutoff" },
        { "BPF  q", "BPF  Q" }, { "hpf cutoff", "Hpf Cutoff" }, { "trailing ", "Trailing " }, { "", "" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (labels::formatParameterDisplayName (name), juce::String (expected)) << name;
}

TEST (LabelTables, EffectPresetKeysNameTheTrackAndTheSlot)
{
    // Track and slot go into the key as passed, with no shift to counting from one and no padding:
    // slot 0 stays FX_0.
    EXPECT_EQ (labels::getFxPresetNumberKey (3, 1), "Track_3_FX_1_PresetNum");
    EXPECT_EQ (labels::getFxPresetModifiedKey (12, 0), "Track_12_FX_0_PresetModified");
}
