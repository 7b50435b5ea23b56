// The parameter and pattern-store snapshot actions: made after their edit,
// so the first perform does nothing; each undo restores the state before,
// each redo the state the latest undo replaced.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMUndoActions.h"
#include "tests/plugin/UndoTestOwner.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
TEST (UndoActions, AParameterChangeIsUndoneAndRedoneWithItsNameOnTheDisplay)
{
    krmtest::RecordingUndoOwner owner;
    // The new value comes first and the old one second: undo sends 0.3 and the redo sends 0.8.
    KRMSimpleAction action (40, 0.8f, 0.3f, owner);
    ASSERT_TRUE (action.perform());
    EXPECT_TRUE (owner.sent.empty()) << "the edit was made before the action";
    EXPECT_TRUE (owner.texts.empty());

    // perform() serves both as first run and as redo. The first call above sends nothing, so the
    // two entries in sent come from this undo and the perform after it.
    ASSERT_TRUE (action.undo());
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (owner.sent, (std::vector<std::pair<int, float>> { { 40, 0.3f }, { 40, 0.8f } }));
    EXPECT_EQ (owner.texts, (std::vector<juce::String> { "Undo Change\nParam 40", "Redo Change\nParam 40" }));
    EXPECT_EQ (owner.textFlags, (std::vector<bool> { false, false }));
    EXPECT_FALSE (action.isFlagged());
    EXPECT_EQ (action.getTrack(), 255);
}

TEST (UndoActions, APatternSnapshotUndoesToItsBeforeStateAndRedoesToTheLatestUndoneState)
{
    KRMPatternRecallInfoReader store;
    krmtest::RecordingUndoOwner owner;
    owner.editorOpen = true;
    store.setStepOn (1, 2, 0, 0, 50);
    // The action is built while the step still holds 50, and the erase follows. The before state
    // is the one at construction, so building it after the erase would make undo give back 0.
    KRMMemoryBlockAction action (owner, nullptr, store, "Erase", true);
    action.setActionName ("Erase Pattern B3");
    store.setStepOn (1, 2, 0, 0, 0); // the erase

    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store.getStepOn (1, 2, 0, 0), 0);
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (store.getStepOn (1, 2, 0, 0), 50);
    EXPECT_EQ (owner.texts.back(), "Undo\nErase Pattern B3");
    EXPECT_EQ (owner.lanes.back(), std::make_pair (16, 39)) << "every track and lane redraws";
    EXPECT_EQ (owner.patternMessages.back(), 16);

    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store.getStepOn (1, 2, 0, 0), 0);
    EXPECT_EQ (owner.texts.back(), "Redo\nErase Pattern B3");

    // The undo below must keep the store as it finds it before restoring 50. That is why the redo
    // gives 77 and not the 0 of the first erase.
    store.setStepOn (1, 2, 0, 0, 77); // edited after the redo
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (store.getStepOn (1, 2, 0, 0), 50);
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (store.getStepOn (1, 2, 0, 0), 77);
}

TEST (UndoActions, ASnapshotBlockGivesBackItsBytesCompressed)
{
    std::vector<uint8_t> bytes (100000, 0);
    // A lone non-zero byte at the very end makes the comparison fail if the restored block is cut
    // short or loses its tail.
    bytes[99999] = 7;
    KRMSnapshotBlock block;
    juce::MemoryBlock out;
    EXPECT_FALSE (block.restore (out)) << "empty";
    block.take (bytes.data(), bytes.size());
    EXPECT_LT (block.getCompressedSize(), 1000u) << "default values compress";
    ASSERT_TRUE (block.restore (out));
    EXPECT_EQ (out, juce::MemoryBlock (bytes.data(), bytes.size()));

}
} // namespace
