// The demo groove the project ships (demo/demo-groove.mid): two bars of 4/4
// at 120 BPM for the 16 drums, drum d as note 60 + d on MIDI channel 1.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace VELTRUM
{
namespace host
{
juce::MidiFile makeDemoGroove();

// Writes the groove as a type-1 MIDI file (480 ticks per quarter note). The
// old file stays untouched when the write fails.
bool writeDemoGroove (const juce::File& file, juce::String& error);

} // namespace host
} // namespace VELTRUM
