// Reading a Standard MIDI File from outside: every reader of MIDI files (the
// pattern importer, krm-host's renderer) goes through these checks, so a file
// is refused for the same reasons, in the same words, wherever it is read.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace VELTRUM
{
namespace midifiles
{
// A MIDI file larger than this is refused before it is read (the framework's
// reader holds the whole file and every event in memory).
constexpr juce::int64 kMaxFileBytes = 16 * 1024 * 1024;

// Reads the file into midi. False with a reason when the file is missing,
// unreadable, too large, not a MIDI file, has no ticks in its time base
// (a zero division) or an SMPTE time base without frames or ticks. An SMPTE
// file is accepted here: readers that need quarter notes refuse it themselves.
bool readMidiFile (const juce::File& file, juce::MidiFile& midi, juce::String& error);

// The ticks per quarter note of a file read above, 0 for an SMPTE time base.
inline int ticksPerQuarter (const juce::MidiFile& midi) noexcept
{
    const int format = midi.getTimeFormat();
    return format > 0 ? format : 0;
}

} // namespace midifiles
} // namespace VELTRUM
