/*
 * Defines the shared strings used to look up stored values and recognise drag sources; as
 * comparisons are exact, altering one character stops it matching what is already stored.
 */
#include "tables/KRMKeys.h"

namespace VELTRUM
{
const juce::String kDrumKindKey ("Drum");
// The number in each key equals its array index, so the order must stay as it is.
const juce::String kAssignParameterKeys[kAssignParameterCount] = {
    "AssignParameter_0", "AssignParameter_1", "AssignParameter_2",
    "AssignParameter_3", "AssignParameter_4", "AssignParameter_5",
};

const juce::String kPresetEditKey ("preset edit");
const juce::String kEditShowPopupOnClickKey ("VelEditShowPopupOnClic");
const juce::String kEditShowPopupOnOverKey ("VelEditShowPopupOnOver");
const juce::String kPopupDelayTimeKey ("VelPopupDelayTime");
const juce::String kYes ("yes");

const juce::String kUserFolderName ("User");
const juce::String kPresetGraphExtension (".krm");

const juce::String kSongPatternDragId ("SONGPatternDrag");
const juce::String kSongBarDragId ("SONGBarDrag");
const juce::String kSeqTrackDragId ("SEQTrackDrag");
} // namespace VELTRUM
