// The constant caption and label tables that views, the host-parameter names
// and texts, the state-chunk manager and the preset manager index by number:
// the panel's shortcut captions, the effect types' short names, the master
// slicer's size labels, the instrument kinds, the bank letters, the drum
// kinds' abbreviations and names, and the small label helpers built on them.
//
// Each table is defined once for the whole program and is read only; callers
// own the meaning of their index. The lookup helpers answer an empty text (or
// "-" for effect types) for any index outside their table, so that numbers
// from stored presets or MIDI never reach past an end.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
//==============================================================================
// Captions beside the main panel's controls while shortcut captions are on:
// 0-15 the sixteen hardware-look step buttons, then the record button, TAP,
// the BPM encoder, the sequencer section's three buttons and the instrument
// select section's mute and solo mode switches.
constexpr int kShortcutCaptionCount = 24;
extern const juce::String kShortcutCaptions[kShortcutCaptionCount];

// Short names of the effect types by module-type id; every other id is "-".
struct FxShortName
{
    int type;
    juce::String name;
};
constexpr int kFxShortNameCount = 14;
extern const FxShortName kFxShortNames[kFxShortNameCount];

// Size labels of the master slicer: one row per slicer effect (0 repeat,
// 1 tape, 2 reverse, 3 strobe, 4 pan, 5 repeat mixed, 6 bit crusher), columns
// 0-5 the six sizes (trailing blanks are part of the labels), column 6 empty.
constexpr int kSlicerEffectCount = 7;
constexpr int kSlicerSizeCount = 6;
constexpr int kSlicerLabelColumns = 7;
extern const juce::String kSlicerSizeLabels[kSlicerEffectCount][kSlicerLabelColumns];

// The state-chunk manager's four instrument kinds.
constexpr int kInstrumentKindCount = 4;
extern const juce::String kInstrumentKindNames[kInstrumentKindCount];

// Names of banks 0-3.
constexpr int kBankCount = 4;
constexpr int kPatternsPerBank = 16;
extern const juce::String kBankLetters[kBankCount];

// Drum kinds by the integer of a drum's "Drum" attribute (0 none, 1-17):
// their abbreviations ("BD" ...) and their names ("Bass Drum" ...).
constexpr int kDrumKindCount = 18;
extern const juce::String kDrumKindAbbreviations[kDrumKindCount];
extern const juce::String kDrumKindNames[kDrumKindCount];

//==============================================================================
namespace labels
{
// The short name of an effect type; "-" for 22 (no effect) and any other id.
const juce::String& fxShortName (int type) noexcept;

// The abbreviation and the name of a drum kind; empty outside 0-17.
const juce::String& drumKindAbbreviation (int kind) noexcept;
const juce::String& getDrumKindName (int kind) noexcept;

// The slicer effect row named by the flags of "Slicer Effect" (its value × 32):
// the lowest set bit of bits 0-5 gives rows 1-6, no bit row 0.
int slicerRowOfFlags (int flags) noexcept;
// The label of a size under a slicer effect; empty outside the table.
const juce::String& slicerSizeLabel (int row, int size) noexcept;

// A pattern's name from its index 0-63 (bank-major): "A1" … "D16"; empty outside.
juce::String patternName (int index);

// A label in uniform capitals: lower case with the first character and every
// character after a space in upper case; a leading "LPF ", "BPF " or "HPF "
// stays as written ("LPF CUTOFF FREQ" gives "LPF Cutoff Freq").
juce::String formatParameterDisplayName (const juce::String& name);

// Preset attribute names under which the effect panels keep a track's chosen
// effect preset and whether it was changed.
juce::String getFxPresetModifiedKey (int track, int effect);
juce::String getFxPresetNumberKey (int track, int effect);
} // namespace labels

} // namespace VELTRUM
