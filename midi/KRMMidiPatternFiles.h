// MIDI files and patterns: a drum loop of a MIDI file becomes one pattern
// (through a drum-note map model), and one pattern becomes a MIDI file of
// one track of drum notes (drum d as note 60 + d on channel 10, 480 ticks
// per quarter note, 4/4).
//
// The importer takes the first track that lasts longer than tick 0. The
// pattern's shape comes from the file's first time signature: its length is
// the track rounded up to whole bars, its timebase the coarsest of 4, 8 and
// 16 steps per quarter that the track's length and its closest repeated
// notes allow (within 64 steps). Files this exporter wrote carry their
// pattern's timebase and length in a sequencer-specific event, and import
// back with exactly that shape. Notes beyond the pattern's length, or with no
// drum left, are dropped; a note off the grid keeps its distance from the
// nearest step as the step's micro position.
#pragma once

#include "midi/KRMPatternBlock.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace VELTRUM
{
// What the importer read of the file's time signature (0 until one is read).
struct MidiImportInfo
{
    int numerator = 0;
    int denominator = 0;
    int bars = 0;
};

namespace patternfiles
{
constexpr int kTicksPerQuarter = 480;
constexpr int kDrumChannel = 10;
constexpr int kFirstDrumNote = 60;

// Reads the file (with the checks of midifiles::readMidiFile) into the
// block. False with a reason, the pattern untouched, for a file that cannot
// be read or has an SMPTE time base.
bool readMidiFileIntoPattern (KRMPatternBlock& block, const juce::File& file, int model, MidiImportInfo& info,
                              juce::String& reason);
// The same from a file already read.
bool importMidiIntoPattern (KRMPatternBlock& block, const juce::MidiFile& midi, int model, MidiImportInfo& info,
                            juce::String& reason);

// The pattern as a one-track MIDI file.
juce::MidiFile patternToMidiFile (const KRMPatternBlock& block);
// Writes it to path (empty: "KRMExport.mid" in the process's temporary
// folder; ".mid" is added when missing), replacing a file of that name only
// once the new one is whole. Returns the full path, or an empty string with
// a reason when it could not be written.
juce::String writePatternToMidiFile (const KRMPatternBlock& block, const juce::String& path, juce::String& reason);

} // namespace patternfiles
} // namespace VELTRUM
