/*
 * Holds the caption and label tables and the helpers that turn numbers into text. The lookups
 * returning references hand out table entries or function-local statics, so no text is copied and
 * the reference stays valid after the call. The pattern name, the display name and the preset keys
 * are built anew on each call and returned by value.
 */
#include "tables/KRMLabelTables.h"

namespace VELTRUM
{
const juce::String kShortcutCaptions[kShortcutCaptionCount] = {
    "Main", "Pattern", "Song", "Prefs", "Studio", "Mixer", "Library", {},
    "Save", "Redo", "Undo", {}, {}, {}, {}, {},
    "RecQ/UnQ", "Metronome", "Push/Pull", "Pattern", "Length", "Copy", "Clear", "Clear",
};

// Entries are found by their type id, not by position, so their order is free but each id should
// appear once: the search stops at the first match.
const FxShortName kFxShortNames[kFxShortNameCount] = {
    { 23, "Crush" },  { 63, "Comp" },     { 32, "Dist" },    { 34, "EQ" },      { 30, "Plate" },
    { 10, "Reverb" }, { 24, "Chorus" },   { 28, "Delay" },   { 40, "Phaser" },  { 88, "Destroy" },
    { 89, "Flanger" }, { 90, "SpPan" },   { 91, "SubGen" },  { 92, "Limiter" },
};

const juce::String kSlicerSizeLabels[kSlicerEffectCount][kSlicerLabelColumns] = {
    { "1/4", "3/16", "1/8", "1/16", "1/32", "1/64", {} },
    { "8  ", "4  ", "2  ", "1  ", "1/2", "1/4", {} },
    { "1   ", "1/2 ", "1/4 ", "1/8 ", "1/16", "1/32", {} },
    { "1/2'", "3/8'", "1/4'", "1/4 ", "1/8 ", "1/16", {} },
    { "1/4 ", "3/16", "1/8 ", "1/16", "1/32", "1/64", {} },
    { "1/2 ", "1/4 ", "1/8 ", "3/16", "1/16", "1/32", {} },
    { "2bits", "3bits", "4bits", "5bits", "6bits", "7bits", {} },
};

const juce::String kInstrumentKindNames[kInstrumentKindCount] = { "Empty", "Bass Drum", "Snare Drum", "Hi Hat" };

const juce::String kBankLetters[kBankCount] = { "A", "B", "C", "D" };

const juce::String kDrumKindAbbreviations[kDrumKindCount] = {
    {}, "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "RD", "PC", "PC", "FX", "FX", "SY",
};

// Kinds 14 and 16 share the names of 13 and 15.
const juce::String kDrumKindNames[kDrumKindCount] = {
    {}, "Bass Drum", "Snare Drum", "Closed Hi-Hat", "Open Hi-Hat", "Hi-Tom", "Mid-Tom", "Low-Tom", "Crash",
    "Clap", "Rimshot", "Ride", "Cym", "Perc", "Perc", "Fx", "Fx", "Synth",
};

namespace labels
{
namespace
{
const juce::String& emptyText() noexcept
{
    // A static gives the returned reference something that outlives the call; a temporary would
    // leave it dangling.
    static const juce::String empty;
    return empty;
}
} // namespace

const juce::String& fxShortName (int type) noexcept
{
    static const juce::String none ("-");
    for (const auto& entry : kFxShortNames)
        if (entry.type == type)
            return entry.name;
    return none;
}

const juce::String& drumKindAbbreviation (int kind) noexcept
{
    return juce::isPositiveAndBelow (kind, kDrumKindCount) ? kDrumKindAbbreviations[kind] : emptyText();
}

const juce::String& getDrumKindName (int kind) noexcept
{
    return juce::isPositiveAndBelow (kind, kDrumKindCount) ? kDrumKindNames[kind] : emptyText();
}

int slicerRowOfFlags (int flags) noexcept
{
    // Scans upwards so that the lowest bit wins: flags 6 has bits 1 and 2 set and gives row 2.
    // Bits above 5 are ignored, so 64 gives row 0.
    for (int bit = 0; bit < kSlicerEffectCount - 1; ++bit)
        if ((flags & (1 << bit)) != 0)
            return bit + 1;
    return 0;
}

const juce::String& slicerSizeLabel (int row, int size) noexcept
{
    // Both indices are checked before the table is read. Size 6 passes, but its column is empty,
    // so it reads the same as a size outside the table.
    if (! juce::isPositiveAndBelow (row, kSlicerEffectCount) || ! juce::isPositiveAndBelow (size, kSlicerLabelColumns))
        return emptyText();
    return kSlicerSizeLabels[row][size];
}

juce::String patternName (int index)
{
    if (! juce::isPositiveAndBelow (index, kBankCount * kPatternsPerBank))
        return {};
    // Index 37 gives 37 / 16 = 2, letter C, and 37 % 16 + 1 = 6, so "C6".
    return kBankLetters[index / kPatternsPerBank] + juce::String (index % kPatternsPerBank + 1);
}

juce::String formatParameterDisplayName (const juce::String& name)
{
    juce::String s = name.toLowerCase();
    // The prefix is tested on the untouched name, since s is already lower case, and the match is
    // case-sensitive: "lpf cutoff" becomes "Lpf Cutoff".
    for (const char* prefix : { "LPF ", "BPF ", "HPF " })
        if (name.startsWith (prefix))
            s = name.substring (0, 4) + s.substring (4);

    juce::String result;
    result.preallocateBytes (s.getNumBytesAsUTF8());
    bool upper = true;
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        result += upper ? juce::CharacterFunctions::toUpperCase (c) : c;
        // Only a space starts a new capital, so "HI-TOM" becomes "Hi-tom"; capitals already
        // restored in a filter prefix pass through unchanged.
        upper = c == ' ';
    }
    return result;
}

juce::String getFxPresetModifiedKey (int track, int effect)
{
    // Track 3 and effect 1 give "Track_3_FX_1_PresetModified"; the numbers are used as passed,
    // without a range check.
    return "Track_" + juce::String (track) + "_FX_" + juce::String (effect) + "_PresetModified";
}

juce::String getFxPresetNumberKey (int track, int effect)
{
    return "Track_" + juce::String (track) + "_FX_" + juce::String (effect) + "_PresetNum";
}
} // namespace labels

} // namespace VELTRUM
