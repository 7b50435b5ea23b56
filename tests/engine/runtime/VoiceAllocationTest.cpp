// The voice allocator on its own: drum programs with empty patches, the
// voice commands read back word by word.
#include "support/VoiceRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
// One decoded voice command. The fields a code doesn't use are set to 0, so that whole commands
// can be compared with ==.
struct Command
{
    int code, program, note, velocity;
    uint32_t set; // the voice set, or for 80 the voice, for 66 the edge bit

    bool operator== (const Command& o) const
    {
        return code == o.code && program == o.program && note == o.note && velocity == o.velocity && set == o.set;
    }
};

// Lets the test framework print commands readably when a comparison fails; the stream is set back
// to decimal because the set is printed in hex.
std::ostream& operator<< (std::ostream& os, const Command& c)
{
    return os << "{" << c.code << " p" << c.program << " n" << c.note << " v" << c.velocity << " set 0x" << std::hex << c.set
              << std::dec << "}";
}

// Takes the voices newest first, as a set is read, but adds them from the back, so that the newest
// is added last. setOf ({ 1, 0 }) adds voice 0, then voice 1, and marks the layer at the end.
uint32_t setOf (std::initializer_list<int> newestFirst)
{
    uint32_t s = 0;
    std::vector<int> v (newestFirst);
    for (auto it = v.rbegin(); it != v.rend(); ++it)
        s = voiceset::add (s, *it);
    return voiceset::withLayer (s);
}

// Sixteen programs sharing one voice table and one command queue, each starting in mode 0 with one
// voice per note and a limit of 32 notes. Tests send notes, run a block of voice work with assign
// and compare the commands it returns.
struct Rig : krmtest::VoiceRig
{
    Rig()
    {
        for (int p = 0; p < 16; ++p)
        {
            // A ProgramHeader block, so that its values count.
            programs[p].manager().getSlotBlock (kSlotProgramHeader)[1] = (int16_t) (kModuleProgramHeader << 8);
            programs[p].buildModules();
            setMode (p, 0);
        }
    }

    void setMode (int p, int mode, int voicesPerNote = 1, int maxNotes = 32)
    {
        ValueRecordRef header (programs[p].record (kSlotProgramHeader));
        // The mode sits in the low bits and the voices per note from bit 16 up: mode 3 with one
        // voice is 0x10003. The next word holds lowest key, highest key and note limit, 0x207F00
        // for the full range and 32 notes.
        header.setInt (kProgramHeaderModeWord, mode | (voicesPerNote << 16));
        header.setInt (kProgramHeaderNoteRange, 0 | (127 << 8) | (maxNotes << 16));
    }

    void note (int p, int n, bool on) { programs[p].noteOnOff (n, 100, on); }

    // One block of voice work for program p; returns the commands written.
    std::vector<Command> assign (int p)
    {
        programs[p].assignVoices();
        return drain();
    }

    // Empties the queue, so commands left from earlier work would show up in the next result. A
    // return of 0 from popCommandWord means that a word was read.
    std::vector<Command> drain()
    {
        std::vector<Command> out;
        int32_t w = 0;
        while (commands.popCommandWord (w) == 0)
        {
            const auto h = (uint32_t) w;
            // The header word holds the code in bits 0 to 7, the program in 12 to 15, the note in
            // 16 to 23 and the velocity from 24 up: 0x643C201A is code 26, program 2, note 60,
            // velocity 100.
            Command c { (int) (h & 0xFF), (int) ((h >> 12) & 15), (int) ((h >> 16) & 0xFF), (int) (h >> 24), 0 };
            // These three codes are followed by a second word with the voice set. It has to be
            // popped here, or it would be taken for the next header.
            if (c.code == 26 || c.code == 51 || c.code == 27)
            {
                int32_t set = 0;
                commands.popCommandWord (set);
                c.set = (uint32_t) set;
            }
            else if (c.code == 66)
            {
                // Code 66 keeps its program in bits 8 to 11 and the edge in bit 16. The general
                // decoding above would have read that edge as note 1, hence the reset.
                c.program = (int) ((h >> 8) & 15);
                c.set = (h >> 16) & 1;
                c.note = c.velocity = 0;
            }
            else if (c.code == 80)
            {
                // Code 80 names a single voice where other codes have the note, so the remaining
                // fields are cleared: stopping voice 2 reads as { 80, 0, 0, 0, 2 }.
                c.set = (h >> 16) & 0xFF;
                c.program = c.note = c.velocity = 0;
            }
            out.push_back (c);
        }
        return out;
    }

    int entryState (int v) const { return voices.table.entries[v].state; }
};

// Drops the legato edges, so that tests about notes can compare or count commands without the 66
// that a first or last key adds.
std::vector<Command> withoutEdges (std::vector<Command> in)
{
    std::vector<Command> out;
    for (const Command& c : in)
        if (c.code != 66)
            out.push_back (c);
    return out;
}
} // namespace

TEST (VoiceAssignment, NoteSequencesWriteTheVoiceCommandsOfTheirPriorityMode)
{
    struct Case
    {
        const char* what;
        int mode;
        // blocks of note events: > 0 on, < 0 off; a block ends with voice work
        std::vector<std::vector<int>> blocks;
        std::vector<Command> expected; // all blocks' commands, legato edges left out
    };
    // An empty block still runs the voice work. In { { 60, -60 }, {} } the first block writes the
    // 26 and holds the release back; the second, without events, writes the 27. A release carries
    // velocity 0 in mode 0 but 100 in the mono modes.
    const Case cases[] = {
        { "poly: a note starts on a free voice and its release is a 27 without velocity", 0,
          { { 60 }, { -60 } },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 27, 2, 60, 0, setOf ({ 0 }) } } },
        { "poly: on and off in one block start the note and release it in the next", 0, { { 60, -60 }, {} },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 27, 2, 60, 0, setOf ({ 0 }) } } },
        { "mono last: the same for a mono key", 4, { { 60, -60 }, {} },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 27, 2, 60, 100, setOf ({ 0 }) } } },
        { "poly: two notes take voices in index order", 0, { { 60, 62 } },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 26, 2, 62, 100, setOf ({ 1 }) } } },
        { "re-strike: the same key again keeps its voices with a 51", 1, { { 60 }, { 60 } },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 51, 2, 60, 100, setOf ({ 0 }) } } },
        { "mono high: a second key while the first is held is a 51 on the same set", 3, { { 60 }, { 64 } },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 51, 2, 64, 100, setOf ({ 0 }) } } },
        { "mono high: releasing the only key is a 27 with its velocity", 3, { { 60 }, { -60 } },
          { { 26, 2, 60, 100, setOf ({ 0 }) }, { 27, 2, 60, 100, setOf ({ 0 }) } } },
        { "mono low: a higher second key changes nothing", 2, { { 60 }, { 64 } }, { { 26, 2, 60, 100, setOf ({ 0 }) } } },
        { "mode 6 assigns no voices", 6, { { 60 }, { -60 } }, {} },
        { "mode 6 assigns none to a note released at once either", 6, { { 60, -60 }, {} }, {} },
    };
    for (const Case& c : cases)
    {
        // A new rig for each case, so that voice 0 is free again and the expected sets can count
        // from it.
        auto rig = std::make_unique<Rig>();
        rig->setMode (2, c.mode);
        std::vector<Command> got;
        for (const auto& block : c.blocks)
        {
            for (int n : block)
                rig->note (2, n > 0 ? n : -n, n > 0);
            for (const Command& cmd : withoutEdges (rig->assign (2)))
                got.push_back (cmd);
        }
        EXPECT_EQ (got, c.expected) << c.what;
    }
}

TEST (VoiceAssignment, UnisonTakesSeveralVoicesAndAnOversizedCountIsKeptToFour)
{
    auto rig = std::make_unique<Rig>();
    rig->setMode (0, 0, 7); // three bits of the mode word, more than a voice set holds
    EXPECT_EQ (rig->programs[0].voicesPerNote(), 4);
    rig->note (0, 60, true);
    const auto commands = withoutEdges (rig->assign (0));
    ASSERT_EQ (commands.size(), 1u);
    // Voices are taken in index order, so voice 3 is the newest and comes first.
    EXPECT_EQ (commands[0].set, setOf ({ 3, 2, 1, 0 }));
    EXPECT_EQ (rig->voices.table.activeCount, 4);
}

TEST (VoiceAssignment, ARawNoteLimitOfZeroIsReadAsOne)
{
    auto rig = std::make_unique<Rig>();
    rig->setMode (0, 0, 1, 0);
    // With a limit of 0 no note could ever hold an entry; read as 1, the second key takes over the
    // entry of the first and one remains.
    EXPECT_EQ (rig->programs[0].noteSettings().maxNotes, 1);
    rig->note (0, 60, true);
    rig->note (0, 62, true);
    EXPECT_EQ (rig->programs[0].noteStack().activeCount(), 1);
}

TEST (VoiceAssignment, LegatoEdgesAreWrittenForTheFirstKeyDownAndTheLastKeyUp)
{
    auto rig = std::make_unique<Rig>();
    rig->note (5, 60, true);
    auto first = rig->assign (5);
    ASSERT_FALSE (first.empty());
    // The edge is written after the note commands of the block, which is why the last command is
    // examined; 1 stands for first key down and 0 for last key up.
    EXPECT_EQ (first.back(), (Command { 66, 5, 0, 0, 1 }));
    rig->note (5, 60, false);
    auto last = rig->assign (5);
    EXPECT_EQ (last.back(), (Command { 66, 5, 0, 0, 0 }));
}

TEST (VoiceStealing, WithAllVoicesBusyTheOldestReleasedGoesFirstThenTheOldestHeld)
{
    auto rig = std::make_unique<Rig>();
    // One block per note makes age follow the index: note 40 + n sounds on voice n, and voice 0 is
    // the oldest.
    for (int n = 0; n < 16; ++n)
    {
        rig->note (0, 40 + n, true);
        rig->assign (0);
    }
    ASSERT_EQ (rig->voices.table.activeCount, 16);
    rig->note (0, 45, false); // voice 5, released first
    rig->assign (0);
    rig->note (0, 49, false); // voice 9
    rig->assign (0);

    // Voices 5 and 9 were released in that order and go first. After them only held ones are left,
    // so the oldest, 0 and 1, follow.
    const int expected[] = { 5, 9, 0, 1 };
    for (int k = 0; k < 4; ++k)
    {
        rig->note (1, 80 + k, true);
        const auto commands = withoutEdges (rig->assign (1));
        ASSERT_EQ (commands.size(), 1u) << k;
        EXPECT_EQ (commands[0], (Command { 26, 1, 80 + k, 100, setOf ({ expected[k] }) })) << k;
    }
    // The stolen notes left their program's note stack.
    EXPECT_EQ (rig->programs[0].noteStack().activeCount(), 12);
    // Note 45 was on voice 5 and note 40 on voice 0, one stolen after its release and one while
    // held; 16 - 4 = 12 entries remain.
    EXPECT_EQ (rig->programs[0].noteStack().findByNote (45), -1);
    EXPECT_EQ (rig->programs[0].noteStack().findByNote (40), -1);
}

TEST (VoiceStealing, MonoVoicesAndVoicesBeingStolenAreNeverTaken)
{
    auto rig = std::make_unique<Rig>();
    rig->setMode (3, 3);
    rig->note (3, 60, true); // the oldest voice, and mono
    rig->assign (3);
    for (int n = 1; n < 16; ++n)
    {
        rig->note (0, 40 + n, true);
        rig->assign (0);
    }
    // Voice 0 is mono and voice 1 is now marked as being stolen, so the search has to pass over
    // the two oldest and settle on voice 2.
    rig->voices.table.entries[1].state = VoiceEntry::kStealing;
    rig->note (1, 80, true);
    const auto commands = withoutEdges (rig->assign (1));
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].set, setOf ({ 2 }));
}

TEST (VoiceStealing, ADormantVoiceOfTheProgramIsReusedWithoutTouchingThePools)
{
    auto rig = std::make_unique<Rig>();
    // Voice 7 is set by hand to be dormant for program 4. Lower voices are free, so getting 7
    // shows that a dormant voice of the same program is preferred; the unchanged free count shows
    // that it keeps its module instances.
    VoiceEntry& e = rig->voices.table.entries[7];
    e.state = VoiceEntry::kDormant;
    e.program = 4;
    const int freeBefore = rig->pools.pool (3).freeCount;
    rig->note (4, 60, true);
    const auto commands = withoutEdges (rig->assign (4));
    ASSERT_EQ (commands.size(), 1u);
    EXPECT_EQ (commands[0].set, setOf ({ 7 }));
    EXPECT_EQ (rig->pools.pool (3).freeCount, freeBefore);
}

TEST (VoiceBudget, AProgramWithACostPerVoiceGetsVoicesWithinTheBudget)
{
    auto rig = std::make_unique<Rig>();
    // A cost of 1 (256 units) fits sixteen voices; a cost of 8 fits two.
    rig->voices.setUnitsPerVoice (0, 256);
    for (int n = 0; n < 16; ++n)
    {
        rig->note (0, 40 + n, true);
        ASSERT_EQ (withoutEdges (rig->assign (0)).size(), 1u) << n;
    }
    // Sixteen voices at 256 units use 4096, exactly the budget, so a full table must not trigger
    // stealing.
    EXPECT_EQ (rig->voices.unitsInUse, kVoiceBudgetUnits);

    auto dear = std::make_unique<Rig>();
    dear->voices.setUnitsPerVoice (2, 8 * 256);
    dear->note (2, 60, true);
    dear->note (2, 61, true);
    dear->note (2, 62, true);
    // Each voice costs 2048, so two fill the 4096 units. The third note takes voice 0 from the
    // first although other voices are free, and all three starts are written in the same block.
    const auto commands = withoutEdges (dear->assign (2));
    ASSERT_EQ (commands.size(), 3u);
    EXPECT_EQ (commands[0].set, setOf ({ 0 }));
    EXPECT_EQ (commands[1].set, setOf ({ 1 }));
    EXPECT_EQ (commands[2].set, setOf ({ 0 })) << "the third note steals the oldest for the budget";

    auto huge = std::make_unique<Rig>();
    // The cost far exceeds the whole budget. It has to be limited, or the program could never
    // sound, however many voices were stolen.
    huge->voices.setUnitsPerVoice (1, 100000);
    huge->note (1, 60, true);
    EXPECT_EQ (withoutEdges (huge->assign (1)).size(), 1u) << "one voice of the dearest program always fits";
}

TEST (VoiceBudget, VoicesStolenOnlyToFreeUnitsAreStoppedWithCommand80)
{
    auto rig = std::make_unique<Rig>();
    // Four voices at 1024 fill the 4096 units. The new note needs two voices at 2048, the same
    // amount, so all four have to give up their units though the note uses only two of them.
    rig->voices.setUnitsPerVoice (0, 1024);
    for (int n = 0; n < 4; ++n)
    {
        rig->note (0, 40 + n, true);
        rig->assign (0);
    }
    EXPECT_EQ (rig->voices.unitsInUse, 4096);
    rig->voices.setUnitsPerVoice (1, 2048);
    rig->setMode (1, 0, 2);
    rig->note (1, 70, true);
    const auto commands = withoutEdges (rig->assign (1));
    // Voices 0 and 1 (the oldest) carry the note; 2 and 3 only free units.
    const std::vector<Command> expected = {
        { 80, 0, 0, 0, 2 }, { 80, 0, 0, 0, 3 }, { 26, 1, 70, 100, setOf ({ 1, 0 }) } };
    EXPECT_EQ (commands, expected);
    EXPECT_EQ (rig->entryState (2), VoiceEntry::kStealing);
    EXPECT_EQ (rig->entryState (3), VoiceEntry::kStealing);
    EXPECT_EQ (rig->programs[0].noteStack().activeCount(), 0);
    // 2 * 2048 = 4096: voices in the stealing state no longer count, although their entries are
    // not free yet.
    EXPECT_EQ (rig->voices.unitsInUse, 4096);
}

TEST (VoiceTable, TheActiveListRunsHeldNewestFirstThenReleasedNewestFirst)
{
    VoiceTable t;
    // Held and released voices are activated in turn, so the expected order 2, 0, 3, 1 can only
    // come from sorting them into two groups, each with its newest in front.
    activateVoiceEntry (t, 0, 0, VoiceEntry::kAssigned, true, 60, false, 1);
    activateVoiceEntry (t, 1, 0, VoiceEntry::kReleased, false, 61, false, 2);
    activateVoiceEntry (t, 2, 0, VoiceEntry::kAssigned, true, 62, false, 3);
    activateVoiceEntry (t, 3, 0, VoiceEntry::kReleased, false, 63, false, 4);
    std::vector<int> order;
    for (int e = t.head; e >= 0; e = t.entries[e].next)
        order.push_back (e);
    EXPECT_EQ (order, (std::vector<int> { 2, 0, 3, 1 }));
    EXPECT_EQ (t.tail, 1);
    // Marks where the released group begins. A new released voice goes in at this point, so it
    // must be kept right whenever an entry joins or leaves.
    EXPECT_EQ (t.newestReleased, 3);
    EXPECT_EQ (t.releasedCount, 2);
    // One bit for each voice of the program: voices 0 to 3 give 0xF.
    EXPECT_EQ (t.programVoices[0], 0xFu);

    // Freeing the first of the released group moves the mark on to voice 1. Freeing that one
    // empties the group, so the mark becomes -1 and the tail falls back to the held voice 0.
    freeVoiceEntry (t, 3);
    EXPECT_EQ (t.newestReleased, 1);
    freeVoiceEntry (t, 1);
    EXPECT_EQ (t.newestReleased, -1);
    EXPECT_EQ (t.tail, 0);
    EXPECT_EQ (t.activeCount, 2);
    EXPECT_TRUE (t.entries[1].isFree());
    EXPECT_EQ (t.entries[1].program, kNoProgram);
}
