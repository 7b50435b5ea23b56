// The editor's palette: the look-and-feels take their base colours from it and
// widgets paint text, outlines and highlights with it directly. The art
// generator draws every picture from the same constants, so that pictures and
// vector drawing agree. A translucent variant is derived where it is used.
//
// Inline variables: one definition for the whole program, and readable by the
// art generator, which links no library of ours.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
inline const juce::Colour kDarkColour { 0xFF1E1E1Du };       // text-editor, tooltip and button backgrounds
inline const juce::Colour kLightColour { 0xFFBDBFC0u };      // outlines, group and tooltip text
inline const juce::Colour kLabelTextColour { 0xFFE2EBFAu };  // label text of the main and mixer looks
inline const juce::Colour kAccentBlueColour { 0xFF7AACDEu }; // combo text, slider thumbs, list outlines
inline const juce::Colour kPaleBlueColour { 0xFFBFDFFFu };   // dialog and list text, section titles
inline const juce::Colour kOrangeColour { 0xFFFF9900u };     // what is active or demands attention
inline const juce::Colour kNavyColour { 0xFF0F1D2Au };       // recessed screens, list backgrounds
} // namespace VELTRUM
