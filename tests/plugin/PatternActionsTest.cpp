// Step, automation and song chain edits as undo actions: the first perform
// makes the edit, undo and redo alternate, and the display and views hear
// of each step.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMPatternActions.h"
#include "tests/plugin/UndoTestOwner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VELTRUM;

namespace
{
using Layout = PatternStoreLayout;

// Runs pattern and song actions against a real store and a recording owner. The store outlives the
// tests, while GoogleTest builds a new fixture, and so a new owner with empty logs, for each test.
// That lets tests compare whole logs for equality.
class PatternActionsTest : public ::testing::Test
{
protected:
    static KRMPatternRecallInfoReader& store()
    {
        static KRMPatternRecallInfoReader s; // 38.5 MB: one for the suite
        return s;
    }
    // The store is shared, so whatever the previous test wrote is still in it. Without this reset,
    // checks such as an exact lane mask or an empty store would depend on the order of the tests.
    void SetUp() override { store().initialisePatternStore(); }

    // A song of `length` entries 10, 11, 12 ... and empty entries after it.
    void makeSong (int length)
    {
        // Every entry is written, also those past the length, so a longer song made earlier in the
        // same test leaves nothing behind. An entry is one byte with the bank in the high four
        // bits and the pattern in the low four; 255 marks an empty one.
        for (int i = 0; i < Layout::kSongEntries; ++i)
            store().setSongEntry ((uint8_t) i, i < length ? (uint8_t) (10 + i) : 255);
        store().setSongLength ((uint8_t) length);
    }
    // Reads the full chain and not just its current length, so a comparison also catches stray
    // bytes after the song's end.
    std::vector<int> song() const
    {
        std::vector<int> entries;
        for (int i = 0; i < Layout::kSongEntries; ++i)
            entries.push_back (store().getSongEntry ((uint8_t) i));
        return entries;
    }

    krmtest::RecordingUndoOwner owner;
};

TEST_F (PatternActionsTest, AStepEditIsMadeByItsFirstPerformAndUndoneAndRedoneWithTexts)
{
    owner.editorOpen = true;
    // The arguments after the kind are bank, pattern, step, track, new value, old value, store,
    // owner and the point within the step. Here that is step 5 of track 3.
    KRMPatternAction action (KRMPatternAction::kTrig, 1, 2, 5, 3, 100, 0, store(), owner, 0);

    ASSERT_TRUE (action.perform());
    // This getter takes the step before the track, as the action does. stepAt and the lane getters
    // used further down take the track first, so swapped indices compile without complaint.
    EXPECT_EQ (store().getStepOn (1, 2, 5, 3), 100);
    EXPECT_EQ (owner.texts, (std::vector<juce::String> { "" })) << "the edit itself shows an empty text";
    EXPECT_EQ (owner.patternMessages, (std::vector<int> { 3 })) << "the track's views redraw";
    EXPECT_TRUE (owner.lanes.empty());

    ASSERT_TRUE (action.undo());
    EXPECT_EQ (store().getStepOn (1, 2, 5, 3), 0);
    EXPECT_EQ (owner.texts.back(), "Undo Set trig");
    EXPECT_TRUE (owner.textFlags.back()) << "trig edits keep their text";

    // The same perform call serves as redo: the action has to remember that it has run once, since
    // only the later run gives a "Redo" text.
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store().getStepOn (1, 2, 5, 3), 100);
    EXPECT_EQ (owner.texts.back(), "Redo Set trig");
    EXPECT_TRUE (action.isFlagged());
    EXPECT_EQ (action.getTrack(), 3);
}

// Each kind writes its own field and names itself; the lane is the one the
// lane-changed command reports on undo.
TEST_F (PatternActionsTest, EveryKindWritesItsFieldAndReportsItsLane)
{
    struct Case
    {
        int kind;
        const char* name;
        int lane; // -1: none
    };
    // Lanes do not follow the kinds in one sequence. Kinds 5 and 10 are one below their lanes (5
    // gives 6), the fx kinds 19 to 42 are tested at the ends of their runs and lie seven above (42
    // gives 35), and the others are placed singly.
    const Case cases[] = {
        { 2, "Set trig", -1 },
        { 3, "Set accent", -1 },
        { 4, "Set automation pan", 3 },
        { 5, "Set automation param1", 6 },
        { 10, "Set automation param6", 11 },
        { 11, "Set automation cutoff", 0 },
        { 12, "Set automation resonance", 1 },
        { 13, "Set repeat", -1 },
        { 14, "Set step pos", -1 },
        { 16, "Set automation volume", 2 },
        { 17, "Set automation aux1 send", 4 },
        { 18, "Set automation aux2 send", 5 },
        { 19, "Set automation fx1 param", 12 },
        { 30, "Set automation fx1 param", 23 },
        { 31, "Set automation fx2 param", 24 },
        { 42, "Set automation fx2 param", 35 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // All cases edit the same step, so a bit left by the previous kind would spoil the check
        // that the mask holds exactly one lane. The lane log is emptied for the same reason.
        store().initialisePatternStore();
        owner.lanes.clear();
        const bool motion = c.lane >= 0;
        // The action carries both values as 32-bit words. Automation kinds need their floats
        // packed by floatValue, while trig, accent, repeat and position pass the plain number.
        const uint32_t newValue = motion ? KRMPatternAction::floatValue (0.25f) : 7u;
        const uint32_t oldValue = motion ? KRMPatternAction::floatValue (Layout::kNoPoint) : 0u;
        KRMPatternAction action (c.kind, 2, 9, 40, 6, newValue, oldValue, store(), owner, 1);
        EXPECT_EQ (action.getActionName(), c.name);
        EXPECT_EQ (KRMPatternAction::laneOfKind (c.kind), c.lane);
        ASSERT_TRUE (action.perform());

        auto* step = store().stepAt (2, 9, 6, 40);
        if (motion)
        {
            EXPECT_EQ (store().getLanePoint (2, 9, 6, 40, c.lane, 1), 0.25f);
            // The one is widened to 64 bits before the shift because lanes go up to 35, beyond
            // what a 32-bit shift can reach.
            EXPECT_EQ (store().getLaneMask (2, 9, 6, 40), uint64_t { 1 } << c.lane);
        }
        else
        {
            const int field = c.kind == 2 ? Layout::kTrig : c.kind == 3 ? Layout::kAccent
                            : c.kind == 13 ? Layout::kRepeat : Layout::kPosition;
            EXPECT_EQ (KRMPatternRecallInfoReader::stepByte (step, field), 7);
        }
        ASSERT_TRUE (action.undo());
        if (motion)
        {
            // The log was cleared before perform, so a single entry after perform and undo
            // together means that the first perform reported no lane.
            EXPECT_EQ (owner.lanes, (std::vector<std::pair<int, int>> { { 6, c.lane } }));
            EXPECT_EQ (store().getLaneMask (2, 9, 6, 40), 0u) << "the lane's last point cleared clears its bit";
        }
        else
        {
            EXPECT_TRUE (owner.lanes.empty());
        }
        EXPECT_EQ (action.isFlagged(), c.kind == 2 || c.kind == 3);
    }
}

TEST_F (PatternActionsTest, ClearingOnePointOfALaneKeepsItsBitWhileAnotherPointHasAValue)
{
    // Point 0 of lane 3 gets a value and its mask bit before the action runs. The action then
    // edits point 2 of the same lane and step, so its undo clears one point while another still
    // holds 0.5.
    store().setLanePoint (0, 0, 1, 2, 3, 0, 0.5f);
    store().updateMotionMask (0, 0, 1, 2, uint64_t { 1 } << 3, 0.5f);
    KRMPatternAction action (KRMPatternAction::kPan, 0, 0, 2, 1, KRMPatternAction::floatValue (0.75f),
                             KRMPatternAction::floatValue (Layout::kNoPoint), store(), owner, 2);
    ASSERT_TRUE (action.perform());
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (store().getLanePoint (0, 0, 1, 2, 3, 2), Layout::kNoPoint);
    EXPECT_EQ (store().getLaneMask (0, 0, 1, 2), uint64_t { 1 } << 3);
}

TEST_F (PatternActionsTest, HeaderAndSongLengthKindsStoreTheirParameterAndByte)
{
    // Header kinds use only bank and pattern; step and track are passed as 0. The new length goes
    // both into the pattern and into parameter 2523, which keeps the two in step.
    KRMPatternAction length (KRMPatternAction::kPatternLength, 3, 15, 0, 0, 32, 16, store(), owner, 0);
    ASSERT_TRUE (length.perform());
    EXPECT_EQ (store().getPatternLength (3, 15), 32);
    EXPECT_EQ (owner.stored.back(), std::make_pair (2523, 32.0f));
    EXPECT_TRUE (owner.sent.empty()) << "the length is stored, not sent";
    ASSERT_TRUE (length.undo());
    EXPECT_EQ (store().getPatternLength (3, 15), 16);

    KRMPatternAction resolution (KRMPatternAction::kPatternResolution, 0, 1, 0, 0, 3, 5, store(), owner, 0);
    ASSERT_TRUE (resolution.perform());
    EXPECT_EQ (store().getPatternTimebase (0, 1), 3);
    EXPECT_EQ (owner.stored.back(), std::make_pair (2522, 3.0f));

    KRMPatternAction songLength (KRMPatternAction::kSongLength, 0, 0, 0, 0, 12, 64, store(), owner, 0);
    ASSERT_TRUE (songLength.perform());
    EXPECT_EQ (store().getSongLength(), 12);
    ASSERT_TRUE (songLength.undo());
    EXPECT_EQ (store().getSongLength(), 64);
}

TEST_F (PatternActionsTest, AnUnknownKindChangesNothingAndIsNotKept)
{
    // 43 is one past the last fx2 kind. A false result matters because JUCE's UndoManager does not
    // add an action whose perform fails to its history.
    KRMPatternAction action (43, 0, 0, 0, 0, 1, 0, store(), owner, 0);
    EXPECT_FALSE (action.perform());
    EXPECT_EQ (action.getActionName(), "");
    EXPECT_TRUE (owner.texts.empty());
    EXPECT_TRUE (store().isPatternStoreEmpty());
}

TEST_F (PatternActionsTest, TheAutomationViewsLanesMapToTheirKinds)
{
    // View lanes 0 to 35 are the automation lanes, so this is laneOfKind reversed: kind 16 has
    // lane 2, and view lane 2 gives 16. Lanes 36 to 38 are the step fields repeat, position and
    // trig, and 39 is out of range.
    const std::pair<int, int> cases[] = { { 0, 11 }, { 1, 12 }, { 2, 16 }, { 3, 4 }, { 4, 17 }, { 5, 18 },
                                          { 6, 5 },  { 11, 10 }, { 12, 19 }, { 35, 42 }, { 36, 13 }, { 37, 14 },
                                          { 38, 2 }, { 39, -1 } };
    for (auto [lane, kind] : cases)
        EXPECT_EQ (KRMPatternAction::kindOfViewLane (lane), kind) << "lane " << lane;
}

TEST_F (PatternActionsTest, TheControllersRecordCrossesAsWordsAndBuildsTheSameAction)
{
    // The original is never performed, so the 0.5 found in the store below can only come from the
    // action rebuilt from the words.
    KRMPatternAction original (KRMPatternAction::kVolume, 1, 4, 63, 15, KRMPatternAction::floatValue (0.5f),
                               KRMPatternAction::floatValue (-2.0f), store(), owner, 3);
    int32_t words[KRMPatternEditRecord::kWords];
    original.record().toWords (words);
    KRMPatternEditRecord record;
    ASSERT_TRUE (KRMPatternEditRecord::fromWords (words, KRMPatternEditRecord::kWords, record));
    KRMPatternAction copy (record, store(), owner);
    ASSERT_TRUE (copy.perform());
    EXPECT_EQ (store().getVolumeMotion (1, 4, 15, 63, 3), 0.5f);

    EXPECT_FALSE (KRMPatternEditRecord::fromWords (words, KRMPatternEditRecord::kWords - 1, record));
    // Word 4 holds the track. The record above crossed with track 15, so 16 tests the first value
    // beyond the range, with every other word still valid.
    words[4] = 16; // no track 16
    EXPECT_FALSE (KRMPatternEditRecord::fromWords (words, KRMPatternEditRecord::kWords, record));
}

//==============================================================================
TEST_F (PatternActionsTest, ASongActionSetsTheEntryAndFollowsTheSongPositionInTheEditor)
{
    makeSong (8);
    owner.editorOpen = true;
    // The edited entry equals the song position, and this is what makes the action also select the
    // entry's bank and pattern.
    owner.values[2526] = 2; // the song position
    KRMSongAction action (store(), owner, 2, 0x25); // bank C, pattern 6

    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store().getSongEntry (2), 0x25);
    using V = krmtest::RecordingUndoOwner::EditorValue;
    // 0x25 is 37: parameter 3208 gets the whole byte, 2514 the bank 2 and 2515 the pattern 5. On
    // undo the old entry 12, or 0x0C, splits into bank 0 and pattern 12.
    EXPECT_EQ (owner.editorValues, (std::vector<V> { { 3208, 37.0f, false }, { 2514, 2.0f, true }, { 2515, 5.0f, true } }));
    EXPECT_EQ (owner.texts.back(), "Song Action");
    EXPECT_EQ (owner.patternMessages.back(), 16);

    owner.editorValues.clear();
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (store().getSongEntry (2), 12);
    EXPECT_EQ (owner.editorValues, (std::vector<V> { { 3208, 12.0f, false }, { 2514, 0.0f, true }, { 2515, 12.0f, true } }));
}

TEST_F (PatternActionsTest, ASongActionAwayFromTheSongPositionOrOntoAnEmptyEntrySelectsNoPattern)
{
    makeSong (4);
    owner.editorOpen = true;
    // Position 6 differs from the edited entry 3, so only 3208 is sent. The second action below
    // edits entry 6 itself, which is empty in a song of four.
    owner.values[2526] = 6;
    KRMSongAction away (store(), owner, 3, 0x11);
    ASSERT_TRUE (away.perform());
    using V = krmtest::RecordingUndoOwner::EditorValue;
    EXPECT_EQ (owner.editorValues, (std::vector<V> { { 3208, 17.0f, false } }));

    // Recording into an empty slot: taking it back must not select bank 15.
    owner.editorValues.clear();
    KRMSongAction intoEmpty (store(), owner, 6, 0x02);
    ASSERT_TRUE (intoEmpty.perform());
    ASSERT_TRUE (intoEmpty.undo());
    EXPECT_EQ (store().getSongEntry (6), 255);
    // As the last value sent is 3208, no bank or pattern followed it. Splitting 255 like an
    // ordinary entry would give bank 15 and pattern 15; instead 2514 keeps the 0 that perform
    // selected.
    EXPECT_EQ (owner.editorValues.back(), (V { 3208, 255.0f, false }));
    EXPECT_EQ (owner.values[2514], 0.0f);

    owner.editorOpen = false;
    owner.editorValues.clear();
    KRMSongAction closed (store(), owner, 6, 0x03);
    ASSERT_TRUE (closed.perform());
    EXPECT_EQ (store().getSongEntry (6), 3);
    EXPECT_TRUE (owner.editorValues.empty()) << "without an editor only the entry changes";
}

// The chain edits on the cases users meet: each row edits a song, undoes and
// redoes, comparing the whole chain and its length each time.
TEST_F (PatternActionsTest, SongChainEditsUndoAndRedoToTheExactChain)
{
    struct Case
    {
        const char* what;
        int length, kind, position;
        std::vector<int> entries;
        int lengthAfter;
        std::vector<int> headAfter; // the first entries after the edit
    };
    // A delete lists the entries it removes, which in these songs are position plus 10. Only
    // insert and delete change the length, and insert stops at 64: 62 + 4 gives 64, not 66. A
    // trailing 255 in the expected head checks that the chain ends there.
    const Case cases[] = {
        { "delete 3 at 5 of 10", 10, KRMSongEditAction::kDelete, 5, { 15, 16, 17 }, 7, { 10, 11, 12, 13, 14, 18, 19, 255 } },
        { "insert 4 into 62", 62, KRMSongEditAction::kInsert, 1, { 1, 2, 3, 4 }, 64, { 10, 1, 2, 3, 4, 11, 12 } },
        { "insert 1 at the end", 5, KRMSongEditAction::kInsert, 5, { 48 }, 6, { 10, 11, 12, 13, 14, 48, 255 } },
        { "paste 2 at 3", 10, KRMSongEditAction::kPaste, 3, { 33, 34 }, 10, { 10, 11, 12, 33, 34, 15 } },
        { "delete the whole song", 3, KRMSongEditAction::kDelete, 0, { 10, 11, 12 }, 0, { 255, 255, 255 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeSong (c.length);
        const auto before = song();
        KRMSongEditAction action (store(), owner, c.kind, c.position, c.entries);

        ASSERT_TRUE (action.perform());
        const auto after = song();
        EXPECT_EQ (store().getSongLength(), c.lengthAfter);
        EXPECT_EQ (std::vector<int> (after.begin(), after.begin() + (long) c.headAfter.size()), c.headAfter);
        if (c.kind == KRMSongEditAction::kDelete)
        {
            for (int i = c.lengthAfter; i < Layout::kSongEntries; ++i)
                EXPECT_EQ (after[(size_t) i], 255) << "entry " << i;
        }

        ASSERT_TRUE (action.undo());
        EXPECT_EQ (song(), before);
        EXPECT_EQ (store().getSongLength(), c.length) << "an insert that pushed entries out gives them back";

        // The redo is compared with the complete chain of the first perform, so an undo that
        // disturbed the action's own saved entries would show up here.
        ASSERT_TRUE (action.perform());
        EXPECT_EQ (song(), after);
        EXPECT_EQ (store().getSongLength(), c.lengthAfter);
    }
}

TEST_F (PatternActionsTest, AnInsertPastTheChainsEndDropsTheLastEntriesUntilItIsUndone)
{
    makeSong (62);
    KRMSongEditAction action (store(), owner, KRMSongEditAction::kInsert, 0, { 1, 2, 3, 4 });
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store().getSongLength(), 64);
    // Four entries inserted at 0 move old entry 59, value 69, to 63. Old entries 60 and 61 would
    // land on 64 and 65, outside the chain.
    EXPECT_EQ (store().getSongEntry (63), 10 + 59) << "entries 60 and 61 fall off";
    ASSERT_TRUE (action.undo());
    // The old length cannot be worked out backwards, since 64 - 4 is 60. Undo needs the length and
    // the dropped entries as they were before the edit.
    EXPECT_EQ (store().getSongLength(), 62);
    EXPECT_EQ (store().getSongEntry (60), 70);
    EXPECT_EQ (store().getSongEntry (61), 71);
}

TEST_F (PatternActionsTest, SongChainEditsAreNamedAndTellTheChainView)
{
    makeSong (4);
    owner.editorOpen = true;
    const std::pair<int, const char*> names[] = { { 0, "Delete Pattern in Song" }, { 1, "Paste Pattern in Song" },
                                                  { 2, "Insert Pattern in Song" } };
    for (auto [kind, name] : names)
    {
        // Each kind is undone before the next runs, so all three start from the same song, whose
        // entry 0 is the 10 named here.
        KRMSongEditAction action (store(), owner, kind, 0, { 10 });
        EXPECT_EQ (action.getActionName(), name);
        ASSERT_TRUE (action.perform());
        EXPECT_EQ (owner.texts.back(), name);
        ASSERT_TRUE (action.undo());
    }
    // Three kinds, each performed and undone once, give six messages. Chain edits use this message
    // alone, unlike the single-entry song action, which sends pattern message 16.
    EXPECT_EQ (owner.songChainMessages, 6);
    EXPECT_TRUE (owner.patternMessages.empty());
}
} // namespace
