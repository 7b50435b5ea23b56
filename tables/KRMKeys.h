// Names of things stored or exchanged elsewhere: per-drum attributes of a kit
// preset, preference properties, the library's user folder and the module-graph
// document extension, and the descriptions that identify drag sources. All
// comparisons against them are exact and case-sensitive ("Yes" is not kYes).
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
// Per-drum attributes of a kit or project preset.
extern const juce::String kDrumKindKey;                 // "Drum": the drum's kind, a decimal index
constexpr int kAssignParameterCount = 6;
extern const juce::String kAssignParameterKeys[kAssignParameterCount]; // "AssignParameter_0" ... "_5"

// Preference properties.
extern const juce::String kPresetEditKey;           // "preset edit": sound-designer mode, 1 = on
extern const juce::String kEditShowPopupOnClickKey; // value bubble on click: on when kYes (default kYes)
extern const juce::String kEditShowPopupOnOverKey;  // value bubble on mouse-over: on when kYes (default kYes)
extern const juce::String kPopupDelayTimeKey;       // delay before the bubble, ms
extern const juce::String kYes;                     // "yes"

// Library and document names.
extern const juce::String kUserFolderName;       // "User"
extern const juce::String kPresetGraphExtension; // ".krm"

// Drag-and-drop source descriptions.
extern const juce::String kSongPatternDragId; // "SONGPatternDrag": pattern selector button -> song chain
extern const juce::String kSongBarDragId;     // "SONGBarDrag": bars dragged inside the song chain
extern const juce::String kSeqTrackDragId;    // "SEQTrackDrag": sequencer track row -> another row
} // namespace VELTRUM
