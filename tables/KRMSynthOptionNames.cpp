/*
 * Fills the name tables that turn a choice parameter's value into drop-down text. Position is the
 * key, so inserting or reordering an entry renames the values after it.
 */
#include "tables/KRMSynthOptionNames.h"

namespace VELTRUM
{
// Values 11 and 12 are the two unnamed entries.
const juce::String kWaveformNames[kWaveformNameCount] = {
    "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE", "RANDOM", "WAVE", "TRI SAW", "WIDE RECT", "NAR RECT", "PINK NOISE",
    {}, {},
};
const juce::String kOscillatorRangeNames[kOscillatorRangeNameCount] = { "Low", "32'", "16'", "8'", "4'", "2'" };
const juce::String kFilterTypeNames[kFilterTypeNameCount] = {
    "2P LP", "4P LP", "2P BP", "4P BP", "2P HP", "4P HP", "1P HP", "NOTCH",
};
const juce::String kStereoFilterTypeNames[kStereoFilterTypeNameCount] = { "LP", "BP", "HP" };
const juce::String kDampingTypeNames[kDampingTypeNameCount] = { "GAIN", "1P", "2P", {} };
const juce::String kShiftScaleNames[kShiftScaleNameCount] = { "Exp", "5", "50", "500", "5K" };
} // namespace VELTRUM
