/*
 * Drives the note stack, the list of sounding and waiting keys of a program, through key sequences
 * and compares what is left. Most behaviour is checked through one table: play feeds the steps to
 * noteOnOff, handleAll stands in for the voice work between them, and describe turns the list into
 * a string. The remaining tests call the stack directly for legato edges, capacity, removal
 * results and insertion order. In the strings, state 1 is a new strike, 2 a re-strike and 3 a
 * released note.
 */
#include "engine/runtime/NoteStack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
// One step of a note sequence: a note on (+) or off (-), or "handled" (0),
// which stands for the voice work of a block: every changed entry is taken,
// and a note released before it is then released.
struct Step
{
    int note;  // > 0 on, < 0 off, 0 handled
};

// The mark is taken first and the pending release second, because the release marks the entry as
// changed again: 60:1cr becomes 60:3c. The entry stays linked, so next can still be read from it.
void handleAll (NoteStack& s)
{
    for (int i = s.head(); i >= 0; i = s.next (i))
    {
        s.markHandled (i);
        s.takePendingRelease (i);
    }
}

void play (NoteStack& s, const NoteSettings& settings, const std::vector<int>& steps)
{
    for (int step : steps)
    {
        // Zero is reserved for the voice work, so a sequence can't contain note 0. Key-offs carry
        // velocity 100 as well.
        if (step == 0)
            handleAll (s);
        else
            s.noteOnOff (settings, step > 0 ? step : -step, 100, step > 0);
    }
}

// The stack from head to tail as "note:state[c][r]" (c = changed, r = to be
// released after its voice work).
std::string describe (const NoteStack& s)
{
    std::string out;
    for (int i = s.head(); i >= 0; i = s.next (i))
    {
        const NoteStackEntry& e = s.entry (i);
        if (! out.empty())
            out += ' ';
        out += std::to_string (e.note) + ":" + std::to_string (e.state()) + (e.changed() ? "c" : "") + (e.releasePending() ? "r" : "");
    }
    return out;
}

struct Case
{
    const char* what;
    int mode;
    int maxNotes;
    std::vector<int> steps;
    const char* expected;
};
} // namespace

TEST (NoteStack, SequencesLeaveTheEntriesEachPriorityModeDescribes)
{
    // Two traces: with a limit of 2, { 60, 62, 0, -60, 64 } leaves 60 released, so 64 takes over
    // its entry and moves to the tail, giving 62:1 64:2c. In mode 3, { 60, 0, 48 } sorts 48 in
    // front of 60 without the changed mark, since the highest key keeps sounding.
    const Case cases[] = {
        { "poly: on and off before any voice work keep the strike for it", 0, 32, { 60, -60 }, "60:1cr" },
        { "poly: that strike is released after its voice work", 0, 32, { 60, -60, 0 }, "60:3c" },
        { "poly: a second key-off of it changes nothing", 0, 32, { 60, -60, -60 }, "60:1cr" },
        { "poly: struck again before the voice work it is one held strike", 0, 32, { 60, -60, 60 }, "60:1c" },
        { "re-strike: the same", 1, 32, { 60, -60, 60, 0, -60 }, "60:3c" },
        { "poly: a handled note released is marked released", 0, 32, { 60, 0, -60 }, "60:3c" },
        { "poly: past the limit the first released entry is struck again", 0, 2, { 60, 62, 0, -60, 64 }, "62:1 64:2c" },
        { "poly: past the limit with none released the oldest is struck again", 0, 2, { 60, 62, 0, 64 }, "62:1 64:2c" },
        { "re-strike: the same note again re-strikes its entry", 1, 32, { 60, 0, 60 }, "60:2c" },
        { "mono high: a lower key under a held one is not sounded", 3, 32, { 60, 0, 48 }, "48:1 60:1" },
        { "mono high: releasing the top key sounds the one below", 3, 32, { 60, 0, 48, -60 }, "48:1c" },
        { "mono low: a lower key is sounded at once", 2, 32, { 60, 0, 48 }, "48:1c 60:1" },
        { "mono last: of three quick keys only the last is changed", 4, 32, { 60, 62, 64 }, "60:1 62:1 64:1c" },
        { "mono last: the only key released stays as a released entry", 4, 32, { 60, 0, -60 }, "60:3c" },
        { "mono last: a fresh only key released keeps its strike", 4, 32, { 60, -60 }, "60:1cr" },
        { "mono low: a fresh only key released keeps its strike", 2, 32, { 60, -60, 0 }, "60:3c" },
        { "mono high: a fresh only key released keeps its strike", 3, 32, { 60, -60 }, "60:1cr" },
        { "mono last: struck again before the voice work it is one held strike", 4, 32, { 60, -60, 60 }, "60:1c" },
        { "retrigger: note-offs never change the stack", 5, 32, { 60, 0, -60 }, "60:1" },
        { "retrigger: a new key re-uses the one entry", 5, 32, { 60, 0, 62 }, "62:1c" },
        { "modes 6 and 7 hold at most one entry", 6, 32, { 60, 0, 62 }, "62:2c" },
    };
    for (const Case& c : cases)
    {
        // A new stack for each case keeps entries from leaking into the next; settings the case
        // doesn't name, such as the key range, keep their defaults.
        NoteStack s;
        NoteSettings settings;
        settings.mode = c.mode;
        settings.maxNotes = c.maxNotes;
        play (s, settings, c.steps);
        EXPECT_EQ (describe (s), c.expected) << c.what;
    }
}

TEST (NoteStack, TheFirstKeyDownAndTheLastKeyUpAreLegatoEdgesAndKeysOutsideTheRangeChangeNothing)
{
    NoteStack s;
    NoteSettings settings;
    settings.keyLow = 36;
    settings.keyHigh = 72;
    // Key 20 lies below keyLow, so it must neither count as held nor cause an edge; otherwise key
    // 40 would no longer be the first one down.
    EXPECT_FALSE (s.noteOnOff (settings, 20, 100, true));
    EXPECT_EQ (s.legatoEvent(), NoteStack::kLegatoNone);
    EXPECT_EQ (s.heldKeys(), 0);

    s.noteOnOff (settings, 40, 100, true);
    EXPECT_EQ (s.legatoEvent(), NoteStack::kLegatoFirstDown);
    // Clears the first-down event so that the check for none below can only pass if keys 41 on and
    // 40 off add no edge of their own.
    s.clearLegatoEvent();
    s.noteOnOff (settings, 41, 100, true);
    s.noteOnOff (settings, 40, 0, false);
    EXPECT_EQ (s.legatoEvent(), NoteStack::kLegatoNone);
    s.noteOnOff (settings, 41, 0, false);
    EXPECT_EQ (s.legatoEvent(), NoteStack::kLegatoLastUp);
    s.noteOnOff (settings, 41, 0, false);
    EXPECT_EQ (s.heldKeys(), 0) << "never below zero";
}

TEST (NoteStack, AFullStackRefusesAnotherEntryAndFreedEntriesComeBack)
{
    NoteStack s;
    for (int i = 0; i < NoteStack::kEntries; ++i)
        ASSERT_GE (s.append(), 0);
    EXPECT_EQ (s.append(), -1);
    EXPECT_EQ (s.insertInNoteOrder (5), -1);

    // Numbers the entries in list order, so that each removal by note has exactly one match.
    for (int i = s.head(), n = 0; i >= 0; i = s.next (i), ++n)
        s.entry (i).note = (uint8_t) n;
    // The result tells three cases apart: -1 for no such note, 0 for removed with entries left, 1
    // for removed and now empty.
    EXPECT_EQ (s.removeByNote (99), -1);
    EXPECT_EQ (s.removeByNote (3), 0);
    EXPECT_GE (s.append(), 0);
    while (s.activeCount() > 1)
        s.removeEntry (s.head());
    // The mono voices belong to the stack as a whole, so they must be cleared once its last entry
    // goes.
    s.setMonoVoices (0x11000001u);
    EXPECT_EQ (s.removeByNote (s.entry (s.head()).note), 1) << "the stack became empty";
    EXPECT_EQ (s.monoVoices(), 0u);
}

TEST (NoteStack, InsertionInNoteOrderPutsANewNoteBeforeEqualOnes)
{
    NoteStack s;
    const int a = s.insertInNoteOrder (60);
    // Insertion only finds the place; the caller stores the note, and must do so before the next
    // insertion compares against it.
    s.entry (a).note = 60;
    const int b = s.insertInNoteOrder (50);
    s.entry (b).note = 50;
    const int c = s.insertInNoteOrder (60);
    s.entry (c).note = 60;
    // 50 goes in front of 60, and the second 60 stops at the first entry that is not lower, giving
    // b, c, a.
    EXPECT_EQ (s.head(), b);
    EXPECT_EQ (s.next (b), c);
    EXPECT_EQ (s.next (c), a);
    EXPECT_EQ (s.tail(), a);
}
