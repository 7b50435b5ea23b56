// The MIDI the host feeds to the plug-in: read from a Standard MIDI File or
// from a note list given on the command line, then placed on samples at the
// host's tempo.
#pragma once

#include "tools/host/VstHost.h"

#include <juce_core/juce_core.h>
#include <vector>

namespace VELTRUM
{
namespace host
{
// One message at a musical time: beats (quarter notes) from the start, or
// seconds for files with an SMPTE time base.
struct ScoreEvent
{
    double time = 0.0;
    bool inSeconds = false;
    std::vector<uint8_t> bytes;
};

// Reads every track of a MIDI file (meta events left out). fileTempo is the
// file's first tempo in BPM, or 0 when it has none.
bool readMidiFile (const juce::File& file, std::vector<ScoreEvent>& events, double& fileTempo, juce::String& error);

// Parses "beat:note:velocity:length[:channel],..." (beats and lengths in
// quarter notes, note 0-127, velocity 1-127, channel 1-16, default 1) into
// note-on / note-off pairs.
bool parseNoteList (const juce::String& text, std::vector<ScoreEvent>& events, juce::String& error);

// Places the events on samples at the tempo, sorted by time, note-offs before
// other messages at the same sample.
std::vector<TimedMidi> placeOnSamples (const std::vector<ScoreEvent>& events, double tempo, double sampleRate);

// The time of the last event in beats at the tempo (0 when there is none).
double lastEventBeat (const std::vector<ScoreEvent>& events, double tempo);

} // namespace host
} // namespace VELTRUM
