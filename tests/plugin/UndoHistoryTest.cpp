// The processor's undo history: the recording rule keeps a recording pass
// one transaction without losing edits made meanwhile, loader threads hand
// their actions to the message thread, and undo waits while a load runs.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMPatternActions.h"
#include "plugin/KRMUndoHistory.h"
#include "tests/plugin/UndoTestOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace VELTRUM;

namespace
{
// Counts its performs and undos and where they ran; tells when it is deleted.
struct ProbeAction final : juce::UndoableAction
{
    // A probe made without a counter deletes silently; the counter must outlive the probe, because
    // it is read after the deletion.
    explicit ProbeAction (std::atomic<int>* deleted = nullptr) : deletedCount (deleted) {}
    ~ProbeAction() override
    {
        if (deletedCount != nullptr)
            ++*deletedCount;
    }
    bool perform() override
    {
        ++performs;
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        return true;
    }
    // The comma operator counts the undo and then returns true, so the undo manager sees a
    // success.
    bool undo() override { return ++undos, true; }
    int performs = 0, undos = 0;
    bool onMessageThread = false;
    std::atomic<int>* deletedCount;
};

class UndoHistoryTest : public ::testing::Test
{
protected:
    static KRMPatternRecallInfoReader& store()
    {
        // One store serves all tests of the fixture, so whatever a test writes stays until SetUp
        // initialises the store again.
        static KRMPatternRecallInfoReader s;
        return s;
    }
    void SetUp() override
    {
        store().initialisePatternStore();
        // The lambdas read the flags and fill texts through this at the time of each call, so a
        // test can switch recording or busy on and off midway.
        history.setHost ({ [this] { return recordingDuringPlay; }, [this] { return busy; },
                           [this] (const juce::String& t) { texts.push_back (t); } });
    }
    // The store's stored form, as the pattern copier hands it to a recording.
    static const std::vector<uint8_t>& storedCopy()
    {
        // The static buffer keeps the pointer from data() valid after the statement ends. Each
        // call overwrites it with the present store.
        static std::vector<uint8_t> copy (kPatternStoreBytes);
        store().copyPatternData (copy.data());
        return copy;
    }
    KRMPatternAction* stepEdit (uint8_t step)
    {
        // The 100 is what the step holds after perform and the 0 what undo puts back. The raw
        // pointer goes straight to the history, which takes it over.
        return new KRMPatternAction (KRMPatternAction::kTrig, 0, 0, step, 0, 100, 0, store(), owner, 0);
    }

    // The manager is declared before the history, which is built on a reference to it and so must
    // be destroyed first.
    juce::UndoManager manager { 100, 10 };
    KRMUndoHistory history { manager };
    krmtest::RecordingUndoOwner owner;
    bool recordingDuringPlay = false, busy = false;
    std::vector<juce::String> texts;
};

TEST_F (UndoHistoryTest, EachActionOutsideARecordingIsATransactionOfItsOwn)
{
    history.perform (stepEdit (0), "Set trig");
    history.perform (stepEdit (1), "Set trig");
    // Had the second edit joined the first, the count would be 2. One undo therefore clears step 1
    // and leaves step 0 at 100.
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    history.undo();
    EXPECT_EQ (store().getStepOn (0, 0, 1, 0), 0);
    EXPECT_EQ (store().getStepOn (0, 0, 0, 0), 100);
}

TEST_F (UndoHistoryTest, WhileRecordingDuringPlayEditsJoinThePassAndOtherEditsStillHappen)
{
    // The pass is opened by the record action while the flag is still false; the flag then makes
    // the step edits join. The record action and two edits give the count of 3.
    history.perform (new KRMRecordAction (owner, storedCopy().data(), store()),
                     "Record Session");
    recordingDuringPlay = true;
    history.perform (stepEdit (0), "Set trig");
    history.perform (stepEdit (1), "Set trig");
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 3) << "the pass's step edits join its transaction";

    // A song chain entry set meanwhile is made, and leaves the history as it is.
    auto* song = new KRMSongAction (store(), owner, 4, 0x21);
    history.perform (song, "Song Action");
    EXPECT_EQ (store().getSongEntry (4), 0x21);
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 3);
    auto* probe = new ProbeAction();
    // The counter is a local of the test, so it can still be read once the history has deleted the
    // probe.
    std::atomic<int> deleted { 0 };
    probe->deletedCount = &deleted;
    history.perform (probe, "Load sample");
    EXPECT_EQ (deleted.load(), 1) << "performed, then dropped";
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 3);

    // The next recording pass starts a transaction of its own.
    history.perform (new KRMRecordAction (owner, storedCopy().data(), store()), "Record Session");
    // The recording flag is still true here, so it is the record action itself that opens a new
    // transaction and takes the count from 3 to 1.
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
}

TEST_F (UndoHistoryTest, ALoaderThreadsActionIsRegisteredOnTheMessageThread)
{
    auto* probe = new ProbeAction();
    std::thread loader ([&] { history.post (probe, "Load Kit"); });
    // Joining first means post() has returned, so canUndo() being false shows that the action is
    // waiting and not that the thread has yet to run.
    loader.join();
    EXPECT_FALSE (manager.canUndo()) << "not yet: the message thread registers it";
    // The test runs on the message thread, so the posted action can be registered only when the
    // loop is run; 50 is the time in milliseconds.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    ASSERT_TRUE (manager.canUndo());
    EXPECT_EQ (manager.getUndoDescription(), "Load Kit");
    EXPECT_EQ (probe->performs, 1);
    EXPECT_TRUE (probe->onMessageThread);
}

TEST_F (UndoHistoryTest, AnActionPostedToAHistoryThatIsGoneIsDeletedUnperformed)
{
    std::atomic<int> deleted { 0 };
    auto* probe = new ProbeAction (&deleted);
    {
        // The inner scope destroys the history after the post but before the message loop runs, so
        // the waiting message finds no history. Joining inside the scope keeps the thread from
        // using a history that is gone.
        juce::UndoManager other;
        KRMUndoHistory gone (other);
        std::thread loader ([&] { gone.post (probe, "Load Kit"); });
        loader.join();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (deleted.load(), 1);
}

TEST_F (UndoHistoryTest, UndoAndRedoWaitWhileALoadRunsAndSayWhenThereIsNothing)
{
    history.undo();
    EXPECT_EQ (texts.back(), "Nothing to undo");
    auto* probe = new ProbeAction();
    history.perform (probe, "Load Kit");

    busy = true;
    history.undo();
    // A refused undo must not reach the action or use up the transaction, since the same undo has
    // to work once busy is false.
    EXPECT_EQ (probe->undos, 0);
    EXPECT_EQ (texts.back(), KRMUndoHistory::kBusyText);
    EXPECT_TRUE (manager.canUndo()) << "the history is as it was";

    busy = false;
    history.undo();
    EXPECT_EQ (probe->undos, 1);
    history.redo();
    // One perform came from the first run and one from the redo. The next redo has nothing left
    // and just shows its text.
    EXPECT_EQ (probe->performs, 2);
    history.redo();
    EXPECT_EQ (texts.back(), "Nothing to redo");
}
} // namespace
