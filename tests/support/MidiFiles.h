// Standard MIDI files for tests: one track made into a file, and a file
// written to disk.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace krmtest
{
inline juce::MidiFile oneTrackFile (juce::MidiMessageSequence track, int ticksPerQuarter)
{
    track.sort();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);
    file.addTrack (track);
    return file;
}

inline juce::File writeMidiFile (const juce::File& f, const juce::MidiFile& midi)
{
    f.deleteFile();
    juce::FileOutputStream out (f);
    midi.writeTo (out, 1);
    return f;
}
} // namespace krmtest
