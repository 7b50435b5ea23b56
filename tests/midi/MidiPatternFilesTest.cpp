// MIDI files into patterns and patterns into MIDI files: the pattern's shape
// from the file's signature and notes, notes onto steps and micro positions,
// the exported file's bytes, and hostile files refused with a reason or
// imported within the pattern's limits.
#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiPatternFiles.h"
#include "platform/Platform.h"
#include "support/MidiFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace VELTRUM;
using L = PatternStoreLayout;

namespace
{
// With 480 ticks to a quarter, a step at 4 steps per quarter is 120 ticks and one at 16 per
// quarter is 30. The tick values expected in the tests below follow from this.
constexpr int kTpq = 480;

// The 1 passed to writeTo is the MIDI file type, so the format byte that the export test reads
// comes from this call and not from the exporter.
juce::MemoryBlock bytesOf (const juce::MidiFile& midi)
{
    juce::MemoryOutputStream out;
    midi.writeTo (out, 1);
    return out.getMemoryBlock();
}

// A one-track file at 480 ticks per quarter: notes as (quarter, note,
// velocity), each a tick long unless the track's end says otherwise.
struct Notes
{
    double quarter;
    int note, velocity;
};
// A numerator of 0 leaves the signature event out. The default end of -1 quarters becomes a
// negative tick, so the end of track then falls on the last note-off, 60 ticks after its note-on.
// An endQuarters beyond that makes the file longer than its notes.
juce::MidiFile makeFile (const std::vector<Notes>& notes, int numerator = 4, int denominator = 4, double endQuarters = -1.0)
{
    juce::MidiMessageSequence track;
    if (numerator > 0)
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), 0);
    double last = 0.0;
    for (const auto& n : notes)
    {
        track.addEvent (juce::MidiMessage::noteOn (10, n.note, (juce::uint8) n.velocity), n.quarter * kTpq);
        track.addEvent (juce::MidiMessage::noteOff (10, n.note), n.quarter * kTpq + 60);
        last = std::max (last, n.quarter * kTpq + 60);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), std::max (last, endQuarters * kTpq));
    return krmtest::oneTrackFile (track, kTpq);
}

class MidiPatternFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Leftovers of an interrupted run are removed first, so a test that checks for a missing
        // or existing file can't be misled by them.
        folder = platform::processTempFolder().getChildFile ("midi-pattern-files");
        folder.deleteRecursively();
        folder.createDirectory();
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.getData(), bytes.getSize());
        return f;
    }

    // A step on every drum of the target pattern, to see a refusal leave it.
    void fillTarget()
    {
        // Drum d gets its note on step d, with a timebase, length, velocity and position that
        // targetUntouched knows. Change the two together: they share these numbers and the pattern
        // at 1, 2.
        KRMPatternBlock block (*store, 1, 2);
        block.setTimebase (3);
        block.setLength (12);
        for (int d = 0; d < L::kTracks; ++d)
            block.setNote (d, d, 99, 100);
    }
    bool targetUntouched()
    {
        // A fresh block is opened on the same store, so this sees whatever an import wrote there,
        // whichever block object the import used.
        KRMPatternBlock block (*store, 1, 2);
        bool same = block.timebase() == 3 && block.length() == 12;
        for (int d = 0; d < L::kTracks; ++d)
            same = same && block.velocity (d, d) == 99 && block.position (d, d) == 100;
        return same;
    }
    // A velocity of 0 means no note. The scan runs over all kSteps and not just the pattern's
    // length, so a note written past the end is counted too.
    int notesIn (const KRMPatternBlock& block) const
    {
        int n = 0;
        for (int d = 0; d < L::kTracks; ++d)
            for (int s = 0; s < L::kSteps; ++s)
                n += block.velocity (d, s) != 0;
        return n;
    }

    // Blocks are views into this store, picked by two indices. GoogleTest builds a new fixture for
    // each test, so patterns written in one test don't reach the next.
    std::unique_ptr<KRMPatternRecallInfoReader> store = std::make_unique<KRMPatternRecallInfoReader>();
    juce::File folder;
};
} // namespace

TEST_F (MidiPatternFiles, TheSignatureAndTheClosestRepeatsShapeThePattern)
{
    // Both sets have the same kick on each quarter. They differ in the hats: note 42 repeats after
    // a whole quarter in the first and after half a quarter in the second, which is what moves the
    // expected timebase from 5 to 9.
    std::vector<Notes> quarters, eighths;
    for (int q = 0; q < 4; ++q)
    {
        quarters.push_back ({ (double) q, 36, 100 });
        quarters.push_back ({ (double) q, 42, 80 });
        eighths.push_back ({ (double) q, 36, 100 });
        eighths.push_back ({ q + 0.0, 42, 80 });
        eighths.push_back ({ q + 0.5, 42, 80 });
    }
    std::vector<Notes> sixEight;
    for (int e = 0; e < 12; e += 3)
        sixEight.push_back ({ e * 0.5, 36, 100 });

    struct Case
    {
        const char* what;
        juce::MidiFile file;
        int timebase, length, numerator, denominator, bars;
    };
    // Length is quarters times steps per quarter, capped at 64. A 6/8 bar is 3 quarters, so two
    // bars at 4 steps give 24. Five quarters of 4/4 round up to 2 bars, or 32 steps. Twenty
    // quarters at 8 steps would need 160 and stop at 64, while bars still reports the 5 in the
    // file. Without a signature the three signature fields stay 0.
    const Case cases[] = {
        { "one 4/4 bar of quarter notes", makeFile (quarters, 4, 4, 4.0), 5, 16, 4, 4, 1 },
        { "the same bar with eighth-note hats", makeFile (eighths, 4, 4, 4.0), 9, 64, 4, 4, 1 },
        { "two bars of 6/8", makeFile (sixEight, 6, 8, 6.0), 5, 24, 6, 8, 2 },
        { "five quarters round up to two bars", makeFile (quarters, 4, 4, 5.0), 5, 32, 4, 4, 2 },
        { "more than 16 quarters: 8 steps per quarter", makeFile (quarters, 4, 4, 20.0), 7, 64, 4, 4, 5 },
        { "no signature: 4 steps per quarter over 64 steps", makeFile (quarters, 0, 0, 4.0), 5, 64, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        // The cases share one pattern, so each import has to replace the timebase and length that
        // the case before it left behind.
        KRMPatternBlock block (*store, 0, 3);
        MidiImportInfo info;
        juce::String reason;
        ASSERT_TRUE (patternfiles::importMidiIntoPattern (block, c.file, drummaps::kGeneralMidi, info, reason)) << c.what;
        EXPECT_EQ (block.timebase(), c.timebase) << c.what;
        EXPECT_EQ (block.length(), c.length) << c.what;
        EXPECT_EQ (info.numerator, c.numerator) << c.what;
        EXPECT_EQ (info.denominator, c.denominator) << c.what;
        EXPECT_EQ (info.bars, c.bars) << c.what;
        EXPECT_EQ (block.velocity (0, 0), 100) << c.what << ": the kick on the first step";
    }
}

TEST_F (MidiPatternFiles, NotesLandOnTheNearestStepWithTheirMicroPosition)
{
    // At 4 steps per quarter: x = 3.75 steps is step 4 a quarter step early,
    // x = 3.25 step 3 a quarter step late, x = 8 on the grid.
    const auto file = makeFile ({ { 3.75 / 4, 60, 90 }, { 3.25 / 4, 61, 91 }, { 2.0, 62, 127 }, { 3.999, 63, 50 } }, 4, 4, 4.0);
    // The expected positions are not mirror images around 128: a quarter step early is 63, which
    // is 65 below, and a quarter step late is 192, which is 64 above.
    KRMPatternBlock block (*store, 2, 5);
    MidiImportInfo info;
    juce::String reason;
    ASSERT_TRUE (patternfiles::importMidiIntoPattern (block, file, drummaps::kKelvo, info, reason));
    ASSERT_EQ (block.timebase(), 5);
    EXPECT_EQ (block.velocity (0, 4), 90);
    EXPECT_EQ (block.position (0, 4), 63);
    EXPECT_EQ (block.velocity (1, 3), 91);
    EXPECT_EQ (block.position (1, 3), 192);
    EXPECT_EQ (block.velocity (2, 8), 127);
    EXPECT_EQ (block.position (2, 8), L::kPositionOnGrid);
    // The fourth note is at 3.999 * 4 = 15.996 steps and rounds to 16, while the pattern has steps
    // 0 to 15. Counting the whole pattern shows that it was dropped and not wrapped to the first
    // step or pulled back to the last.
    EXPECT_EQ (notesIn (block), 3) << "a note that rounds to step 16 lies beyond the 16 steps";
}

TEST_F (MidiPatternFiles, TheExportedFileIsOneTrackOfDrumNotesAt480Ticks)
{
    KRMPatternBlock block (*store, 0, 0);
    block.setNote (0, 4, 100, 128);
    // Position 0 is half a step early, which would be tick -60. The start is held at 0 and the
    // note still lasts a full step, hence the expected 0 to 120.
    block.setNote (3, 0, 127, 0);   // early on the first step: kept at the file's start
    block.setNote (15, 15, 127, 128);
    const auto bytes = bytesOf (patternfiles::patternToMidiFile (block));
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // The header chunk takes 14 bytes, and the checks below index up to b[13]. This has to stop
    // the test before they read past a short file.
    ASSERT_GT (bytes.getSize(), 14u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) b, 4), "MThd");
    EXPECT_EQ (b[9], 1) << "format 1";
    EXPECT_EQ (b[11], 1) << "one track";
    EXPECT_EQ ((b[12] << 8) | b[13], 480);

    juce::MidiFile read;
    juce::MemoryInputStream in (bytes, false);
    // By default readFrom also pairs each note-on with its note-off. The noteOffObject checks
    // further down depend on that.
    ASSERT_TRUE (read.readFrom (in));
    const auto& track = *read.getTrack (0);
    const auto first = track.getEventPointer (0)->message;
    const uint8_t signature[] = { 0xff, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
    // The size has to match before the memcmp, which reads seven bytes from the message.
    ASSERT_EQ (first.getRawDataSize(), 7);
    EXPECT_EQ (std::memcmp (first.getRawData(), signature, 7), 0);
    EXPECT_EQ (first.getTimeStamp(), 0.0);

    struct Expected
    {
        int note, velocity;
        double on, off;
    };
    // Notes are 60 plus the drum, and a step is 120 ticks: drum 0 on step 4 starts at 480, drum 15
    // on step 15 at 1800. Each note ends one step after it starts.
    const Expected expected[] = { { 60, 100, 480, 600 }, { 63, 127, 0, 120 }, { 75, 127, 1800, 1920 } };
    for (const auto& e : expected)
    {
        // The checks on a note run inside the loop, so a note missing from the file would pass
        // unnoticed without this flag.
        bool found = false;
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;
            EXPECT_FALSE (m.isTempoMetaEvent());
            if (! m.isNoteOn() || m.getNoteNumber() != e.note)
                continue;
            found = true;
            EXPECT_EQ (m.getChannel(), 10);
            EXPECT_EQ (m.getVelocity(), e.velocity);
            EXPECT_EQ (m.getTimeStamp(), e.on);
            ASSERT_NE (track.getEventPointer (i)->noteOffObject, nullptr);
            EXPECT_EQ (track.getEventPointer (i)->noteOffObject->message.getTimeStamp(), e.off);
        }
        EXPECT_TRUE (found) << "note " << e.note;
    }
}

TEST_F (MidiPatternFiles, WritingNamesTheFileAndReportsAFailure)
{
    KRMPatternBlock block (*store, 0, 0);
    block.setNote (0, 0, 100, 128);
    juce::String reason;
    const auto written = patternfiles::writePatternToMidiFile (block, folder.getChildFile ("groove").getFullPathName(), reason);
    EXPECT_EQ (written, folder.getChildFile ("groove.mid").getFullPathName());
    EXPECT_TRUE (juce::File (written).existsAsFile());

    // The writer is expected not to create the parent folder: it returns an empty path, gives a
    // reason and leaves no file.
    const auto missing = folder.getChildFile ("no-such-folder").getChildFile ("x.mid").getFullPathName();
    EXPECT_TRUE (patternfiles::writePatternToMidiFile (block, missing, reason).isEmpty());
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_FALSE (juce::File (missing).exists());
}

TEST_F (MidiPatternFiles, HostileFilesAreRefusedWithAReasonOrImportedWithinThePattern)
{
    // The track count and division are written as given, without regard to the chunks that follow,
    // so a case can state values that no valid file would have. MIDI files are big-endian, hence
    // the explicit writes.
    auto header = [] (int tracks, int division) {
        juce::MemoryOutputStream out;
        out.write ("MThd", 4);
        out.writeIntBigEndian (6);
        out.writeShortBigEndian (1);
        out.writeShortBigEndian ((short) tracks);
        out.writeShortBigEndian ((short) division);
        return out.getMemoryBlock();
    };
    // The length field matches the events passed in. A chunk with a false length has to be built
    // by hand, as the case with an overlong track does.
    auto trackChunk = [] (std::initializer_list<uint8_t> events) {
        juce::MemoryOutputStream out;
        out.write ("MTrk", 4);
        out.writeIntBigEndian ((int) events.size());
        for (auto e : events)
            out.writeByte ((char) e);
        return out.getMemoryBlock();
    };
    auto join = [] (std::initializer_list<juce::MemoryBlock> parts) {
        juce::MemoryBlock all;
        for (const auto& p : parts)
            all.append (p.getData(), p.getSize());
        return all;
    };

    // Thousands of notes on one step: every drum once, the rest dropped.
    juce::MidiMessageSequence crowd;
    // The velocity runs from 1 to 127 and skips 0, because a note-on with velocity 0 counts as a
    // note-off.
    for (int i = 0; i < 5000; ++i)
        crowd.addEvent (juce::MidiMessage::noteOn (10, i % 128, (juce::uint8) (1 + i % 127)), 0.0);
    crowd.addEvent (juce::MidiMessage::endOfTrack(), kTpq * 4);
    const auto crowded = krmtest::oneTrackFile (crowd, kTpq);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool imported;
        int notes; // notes in the pattern when imported
    };
    const Case cases[] = {
        { "not a MIDI file", juce::MemoryBlock ("RIFF....WAVEfmt ", 16), false, 0 },
        { "no ticks per quarter", join ({ header (1, 0), trackChunk ({ 0, 0x99, 36, 100, 0, 0xff, 0x2f, 0 }) }), false, 0 },
        { "SMPTE time base", join ({ header (1, (int) (short) 0xe728), trackChunk ({ 0, 0x99, 36, 100, 0, 0xff, 0x2f, 0 }) }), false, 0 },
        { "a track chunk longer than the file", join ({ header (1, kTpq), juce::MemoryBlock ("MTrk\x7f\0\0\0\0", 9) }), false, 0 },
        { "zero-length tracks only", join ({ header (2, kTpq), trackChunk ({ 0, 0xff, 0x2f, 0 }), trackChunk ({}) }), true, 0 },
        // The second track starts with data bytes, counting on the first
        // track's status: each track starts without one, so it ends there.
        { "running status across tracks",
          join ({ header (2, kTpq), trackChunk ({ 0, 0x99, 36, 100, 0x83, 0x60, 0xff, 0x2f, 0 }),
                  trackChunk ({ 0, 38, 100, 0x83, 0x60, 40, 100 }) }), true, 1 },
        { "tempo 0", join ({ header (1, kTpq), trackChunk ({ 0, 0xff, 0x51, 3, 0, 0, 0, 0, 0x99, 36, 100, 0x83, 0x60, 0xff, 0x2f, 0 }) }), true, 1 },
        { "a signature of 0 beats and a denominator of 2^200",
          join ({ header (1, kTpq), trackChunk ({ 0, 0xff, 0x58, 4, 0, 200, 24, 8, 0, 0x99, 36, 100, 0x83, 0x60, 0xff, 0x2f, 0 }) }), true, 1 },
        { "huge deltas", join ({ header (1, kTpq), trackChunk ({ 0, 0xff, 0x58, 4, 4, 2, 24, 8, 0, 0x99, 36, 100,
                                                                  0xff, 0xff, 0xff, 0x7f, 0x99, 38, 100,
                                                                  0xff, 0xff, 0xff, 0x7f, 0x99, 42, 100, 0, 0xff, 0x2f, 0 }) }), true, 1 },
        { "thousands of notes on one step", bytesOf (crowded), true, 16 },
    };
    for (const auto& c : cases)
    {
        // The target is refilled for each case. A refusal must leave this content in place, and a
        // successful import must clear it: the case with empty tracks expects 0 notes, which fails
        // if any of the filled steps survive.
        fillTarget();
        KRMPatternBlock block (*store, 1, 2);
        MidiImportInfo info;
        juce::String reason;
        const bool imported = patternfiles::readMidiFileIntoPattern (block, write ("hostile.mid", c.bytes), drummaps::kGeneralMidi,
                                                                     info, reason);
        EXPECT_EQ (imported, c.imported) << c.what << ": " << reason;
        if (! imported)
        {
            EXPECT_TRUE (reason.isNotEmpty()) << c.what;
            EXPECT_TRUE (targetUntouched()) << c.what;
            continue;
        }
        // The timebase is an index below kTimebases, and a length of 0 is not allowed even for a
        // file without notes.
        EXPECT_GE (block.timebase(), 0) << c.what;
        EXPECT_LT (block.timebase(), L::kTimebases) << c.what;
        EXPECT_GE (block.length(), 1) << c.what;
        EXPECT_LE (block.length(), L::kSteps) << c.what;
        EXPECT_EQ (notesIn (block), c.notes) << c.what;
    }
}

TEST_F (MidiPatternFiles, NotesOffTheGridStayOnTheirStepsThroughAFile)
{
    // Half a step early or late is where a tick's rounding could carry a note
    // over to the next step, or past the pattern's end.
    for (int timebase : { 0, 5, 9, 10 })
    {
        KRMPatternBlock block (*store, 0, 1);
        block.reset();
        block.setTimebase (timebase);
        block.setLength (64);
        // These are both ends of the range, their neighbours and the values on either side of 128,
        // where early turns into late. Each drum takes one position.
        const int positions[] = { 0, 1, 127, 129, 254, 255 };
        for (int i = 0; i < 6; ++i)
        {
            block.setNote (i, 0, 100 + i, positions[i]);
            block.setNote (i, 31, 90 + i, positions[i]);
            // The last step is the critical one: a late note rounded up to step 64 would lie past
            // the end and be lost. On step 0 the early positions are held at the file's start
            // instead. The velocity ranges 100, 90 and 80 plus i don't overlap, so a note on the
            // wrong step shows up.
            block.setNote (i, 63, 80 + i, positions[i]);
        }
        KRMPatternBlock back (*store, 2, 1);
        MidiImportInfo info;
        juce::String reason;
        // The import needs the Kelvo map because the exporter writes drum d as note 60 + d.
        // Reading into another pattern keeps the source intact for the comparison.
        ASSERT_TRUE (patternfiles::importMidiIntoPattern (back, patternfiles::patternToMidiFile (block), drummaps::kKelvo, info, reason));
        EXPECT_EQ (back.timebase(), timebase);
        EXPECT_EQ (back.length(), 64);
        for (int d = 0; d < L::kTracks; ++d)
            for (int s = 0; s < L::kSteps; ++s)
                EXPECT_EQ (back.velocity (d, s), block.velocity (d, s)) << "timebase " << timebase << ", drum " << d << ", step " << s;
    }
}
