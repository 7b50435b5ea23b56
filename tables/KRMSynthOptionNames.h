// Display names of the options of the engine's choice parameters, indexed by
// the option value the module parameter holds. An empty entry has no name but
// is a real entry. The engine works with the numbers; these are for the module
// panels' drop-down lists only.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
constexpr int kWaveformNameCount = 13;          // Oscillator parameter 12, LFO parameter 9
constexpr int kOscillatorRangeNameCount = 6;    // Oscillator parameter 7
constexpr int kFilterTypeNameCount = 8;         // Filter parameter 11 (the ladder's modes)
constexpr int kStereoFilterTypeNameCount = 3;   // StereoFilter parameter 9
constexpr int kDampingTypeNameCount = 4;        // KarplusStrong parameter 10
constexpr int kShiftScaleNameCount = 5;         // BodShift parameter 9

extern const juce::String kWaveformNames[kWaveformNameCount];
extern const juce::String kOscillatorRangeNames[kOscillatorRangeNameCount];
extern const juce::String kFilterTypeNames[kFilterTypeNameCount];
extern const juce::String kStereoFilterTypeNames[kStereoFilterTypeNameCount];
extern const juce::String kDampingTypeNames[kDampingTypeNameCount];
extern const juce::String kShiftScaleNames[kShiftScaleNameCount];
} // namespace VELTRUM
