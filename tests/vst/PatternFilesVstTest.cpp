// krm-host's pattern file commands through the built plug-in: a MIDI file
// imported into a pattern of a saved state, the state saved, and the pattern
// exported again as a MIDI file that holds the imported notes; a refused
// file fails the command with its reason and writes no state.
#include "support/MidiFiles.h"
#include "support/VstHarness.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

using namespace VELTRUM;

namespace
{
// A one-bar 4/4 file: notes 60 + drum on channel 1 at quarter notes.
juce::File writeBar (const juce::File& f)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    const std::pair<int, int> notes[] = { { 0, 60 }, { 1, 61 }, { 2, 60 }, { 3, 61 }, { 0, 62 }, { 2, 63 } };
    for (auto [quarter, note] : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), quarter * 480.0);
        track.addEvent (juce::MidiMessage::noteOff (1, note), quarter * 480.0 + 100);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), 1920.0);
    return krmtest::writeMidiFile (f, krmtest::oneTrackFile (track, 480));
}

std::set<std::pair<int, int>> notesOf (const juce::File& f)
{
    std::set<std::pair<int, int>> notes;
    juce::FileInputStream in (f);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in) || midi.getNumTracks() != 1)
        return notes;
    for (const auto* e : *midi.getTrack (0))
        if (e->message.isNoteOn())
            notes.insert ({ (int) e->message.getTimeStamp(), e->message.getNoteNumber() });
    return notes;
}
} // namespace

TEST (PatternFilesVst, AMidiFileGoesIntoASavedStateAndComesBackOut)
{
    const auto vst = test::makeVstHarness();
    const auto state = vst.tempFile ("pattern-files.state");
    auto r = vst.render ({ "--seconds", "0.1", "--save-chunk", state.getFullPathName() });
    ASSERT_TRUE (r.ok()) << r.run.describe();

    const auto bar = writeBar (vst.tempFile ("bar.mid"));
    const auto imported = vst.tempFile ("imported.state");
    auto run = vst.run ({ "import-midi", "--plugin", vst.plugin().getFullPathName(), "--state", state.getFullPathName(),
                          "--midi", bar.getFullPathName(), "--bank", "2", "--pattern", "16", "--map", "kelvo",
                          "--out", imported.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.describe();
    ASSERT_TRUE (imported.existsAsFile());

    const auto exported = vst.tempFile ("exported.mid");
    run = vst.run ({ "export-midi", "--plugin", vst.plugin().getFullPathName(), "--state", imported.getFullPathName(),
                     "--bank", "2", "--pattern", "16", "--out", exported.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.describe();
    const std::set<std::pair<int, int>> wanted = { { 0, 60 }, { 480, 61 }, { 960, 60 }, { 1440, 61 }, { 0, 62 }, { 960, 63 } };
    EXPECT_EQ (notesOf (exported), wanted);

    // The state before the import has none of them in that pattern.
    const auto before = vst.tempFile ("before.mid");
    run = vst.run ({ "export-midi", "--plugin", vst.plugin().getFullPathName(), "--state", state.getFullPathName(),
                     "--bank", "2", "--pattern", "16", "--out", before.getFullPathName() });
    ASSERT_TRUE (run.ok()) << run.describe();
    EXPECT_TRUE (notesOf (before).empty());

    // A file that is not a MIDI file: refused with the reader's reason, no state written.
    const auto junk = vst.tempFile ("junk.mid");
    junk.replaceWithText ("not a MIDI file");
    const auto refused = vst.tempFile ("refused.state");
    run = vst.run ({ "import-midi", "--plugin", vst.plugin().getFullPathName(), "--state", state.getFullPathName(),
                     "--midi", junk.getFullPathName(), "--out", refused.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.describe();
    EXPECT_TRUE (run.err.contains ("Not a valid MIDI file")) << run.describe();
    EXPECT_FALSE (refused.exists());
}
