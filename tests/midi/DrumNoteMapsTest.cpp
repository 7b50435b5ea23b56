// The drum-note map models: imported notes onto drums (with their collision
// rules) and the pads' notes from drums.
#include "midi/KRMDrumNoteMaps.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

using namespace VELTRUM;
using namespace VELTRUM::drummaps;

namespace
{
// Checks both directions of the drum-note maps from tables of cases, each starting from a given
// set of notes already on the drums. Placed builds that set from drum and note pairs and leaves
// the other drums free, so an empty list means no drum is taken. The tests hand its array to
// noteToDrum() or drumToNote() and compare the answer. Drums count from 0, but the drum number
// passed to drumToNote() counts from 1.
struct Placed
{
    int noteOfDrum[kDrums];
    Placed (std::initializer_list<std::pair<int, int>> drumNotes)
    {
        std::fill (std::begin (noteOfDrum), std::end (noteOfDrum), kFree);
        for (auto [drum, note] : drumNotes)
            noteOfDrum[drum] = note;
    }
};
} // namespace

TEST (DrumNoteMaps, ImportedNotesFindTheirDrumsAndMoveOnCollisions)
{
    struct Case
    {
        const char* what;
        int model, note;
        Placed placed;
        int drum;
    };
    Placed full {};
    // Notes 100 and up differ from the 36 looked up later, so that case cannot succeed by finding
    // its note already placed.
    for (int d = 0; d < kDrums; ++d)
        full.noteOfDrum[d] = 100 + d;
    // A note already placed keeps its drum; otherwise it gets its own drum if that is free. GM
    // cymbals then try 11, 10, 7 and the spares 14 and 15, toms try 12 and 13. What is left goes
    // to drum 5, or to 6 when 5 is taken: Kelvo covers 60 to 75, so 59 with 65 on drum 5 lands on
    // 6.
    const Case cases[] = {
        { "Kelvo note 60", kKelvo, 60, {}, 0 },
        { "Kelvo note 61 beside 60", kKelvo, 61, { { 0, 60 } }, 1 },
        { "Kelvo note 76 lies outside the range", kKelvo, 76, { { 0, 60 }, { 1, 61 } }, 5 },
        { "Kelvo note 59 lies outside the range, 5 taken", kKelvo, 59, { { 5, 65 } }, 6 },
        { "GM kick 36", kGeneralMidi, 36, {}, 0 },
        { "GM 35 with 36 on drum 0: the general fallback", kGeneralMidi, 35, { { 0, 36 } }, 5 },
        { "GM note placed before keeps its drum", kGeneralMidi, 44, { { 11, 44 } }, 11 },
        { "GM pedal hat 44 with 42 on drum 2: cymbal group", kGeneralMidi, 44, { { 2, 42 } }, 11 },
        { "GM cymbal group, 11 and 10 taken", kGeneralMidi, 57, { { 11, 52 }, { 10, 51 } }, 7 },
        { "GM cymbal group full: the spare drums", kGeneralMidi, 46, { { 3, 99 }, { 11, 52 }, { 10, 51 }, { 7, 49 } }, 14 },
        { "GM cymbal group and spares full: fallback", kGeneralMidi, 46,
          { { 3, 99 }, { 11, 52 }, { 10, 51 }, { 7, 49 }, { 14, 58 }, { 15, 90 } }, 5 },
        { "GM tom 45 with 41 on drum 6: tom group", kGeneralMidi, 45, { { 6, 41 } }, 12 },
        { "GM tom group, 12 13 taken", kGeneralMidi, 47, { { 6, 41 }, { 12, 60 }, { 13, 66 } }, 5 },
        { "GM snare 40 with 38 on drum 1: fallback", kGeneralMidi, 40, { { 1, 38 } }, 5 },
        { "Addictive 46 open hat", kAddictive, 46, {}, 7 },
        { "Addictive 35 outside the range", kAddictive, 35, {}, 5 },
        { "unknown model: every note falls back", 7, 60, {}, 5 },
        { "all drums hold notes", kGeneralMidi, 36, full, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (noteToDrum (c.note, c.placed.noteOfDrum, c.model), c.drum) << c.what;
}

TEST (DrumNoteMaps, PadsGetTheModelsNotesWithoutRepeats)
{
    struct Case
    {
        const char* what;
        int model, drumNumber;
        Placed given;
        int note;
    };
    // A pad takes the first of its drum's notes that is not given yet: GM pad 1 gets 35, or 36 if
    // 35 is in use. With none left the search runs downwards, from 83 for GM and from 76 for
    // Kelvo.
    const Case cases[] = {
        { "Kelvo pad 1", kKelvo, 1, {}, 60 },
        { "Kelvo pad 16", kKelvo, 16, {}, 75 },
        { "GM pad 1: the first note of drum 0", kGeneralMidi, 1, {}, 35 },
        { "GM pad 2", kGeneralMidi, 2, {}, 38 },
        { "GM pad 3", kGeneralMidi, 3, {}, 42 },
        { "GM pad 1 with 35 given", kGeneralMidi, 1, { { 3, 35 } }, 36 },
        { "GM pad 16: no note of drum 15, the highest free", kGeneralMidi, 16, {}, 83 },
        { "GM pad 16 with 83 given", kGeneralMidi, 16, { { 0, 83 } }, 82 },
        { "Kelvo pad 2 with 61 given: from 76 down", kKelvo, 2, { { 0, 61 } }, 76 },
        { "unknown model", 3, 1, {}, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (drumToNote (c.drumNumber, c.given.noteOfDrum, c.model), c.note) << c.what;

    // Each model gives the 16 pads 16 different notes.
    for (int model : { kKelvo, kGeneralMidi, kAddictive })
    {
        Placed chosen {};
        for (int j = 0; j < kDrums; ++j)
        {
            // The pads are filled in order, so each call sees the notes of the pads before it and
            // must avoid them.
            chosen.noteOfDrum[j] = drumToNote (j + 1, chosen.noteOfDrum, model);
            ASSERT_GE (chosen.noteOfDrum[j], 0);
            for (int i = 0; i < j; ++i)
                EXPECT_NE (chosen.noteOfDrum[i], chosen.noteOfDrum[j]) << "model " << model << " pads " << i << ", " << j;
        }
    }
}

TEST (DrumNoteMaps, ModelNamesInMenuOrder)
{
    // The comparison depends on order and case. Kelvo is entry 0 here but entry 1 in the pad menu,
    // which starts with Custom, so an index from one menu does not fit the other.
    EXPECT_EQ (getMidiImportMapModelNames(), juce::StringArray ({ "Kelvo", "General Midi", "Addictive" }));
    EXPECT_EQ (getPadMapModelNames(), juce::StringArray ({ "Custom", "Kelvo", "General Midi" }));
}
