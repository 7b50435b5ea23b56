// Kit, instrument and sample-load undo: undo and redo bring back the state
// of each side of the load, the kernel is asked to reload what was restored
// (again later while a load keeps it busy, never in a nested loop), and a
// sample load into an empty layer is taken back by emptying it.
#include "plugin/KRMLoadUndoActions.h"
#include "tests/plugin/UndoTestOwner.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VELTRUM;

namespace
{
// Runs the kit, instrument and sample actions against an owner that records each call, then
// compares its state and its logs. A test sets the old state, builds the action, changes the owner
// as a loader would, and only then calls perform or undo, because the action takes the old state
// when it is built. Reloads the owner refuses stay pending and are asked again from a timer, so
// tests that watch this let the message loop run between checks. The sample tests work on real
// temporary files, since a file that has gone missing is one of their cases.
class LoadUndoActionsTest : public ::testing::Test
{
protected:
    // Each drum gets its own text, so a drum that is skipped or swapped shows up: setKit ("old",
    // 1.0f) gives index 3 "old program 3" and "old sample 3".
    void setKit (const juce::String& tag, float value)
    {
        owner.parameterValue = value;
        for (int d = 0; d < 16; ++d)
        {
            owner.programs[(size_t) d] = tag + " program " + juce::String (d);
            owner.attributes[(size_t) d] = tag + " sample " + juce::String (d);
        }
        // The cast to a byte keeps whole values from 0 to 255 only; 2.0f gives 1000 bytes of 2.
        owner.project.assign (1000, (uint8_t) value);
        owner.kitName = tag + " kit";
    }
    // The counterpart of setKit: it passes only when every part came back from the same kit, so
    // anything setKit starts to fill has to be checked here too.
    void expectKit (const juce::String& tag, float value)
    {
        EXPECT_EQ (owner.parameterValue, value);
        for (int d = 0; d < 16; ++d)
        {
            EXPECT_EQ (owner.programs[(size_t) d], tag + " program " + juce::String (d));
            EXPECT_EQ (owner.attributes[(size_t) d], tag + " sample " + juce::String (d));
        }
        EXPECT_EQ (owner.project, std::vector<uint8_t> (1000, (uint8_t) value));
        EXPECT_EQ (owner.kitName, tag + " kit") << "the kit's name comes back with it";
    }
    // Lets the message loop run, as the host's message thread does.
    static void runMessageLoop (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // A member of the fixture, so it outlives the actions that the test bodies create as locals
    // and that refer to it.
    krmtest::RecordingUndoOwner owner;
};

TEST_F (LoadUndoActionsTest, KitUndoAndRedoBringBackEachKitAndReloadTheKernel)
{
    setKit ("old", 1.0f);
    // Has to stand between the two setKit calls: built after the second one, the action would take
    // "new" as the state to go back to.
    KRMLoadKitAction action (owner);
    setKit ("new", 2.0f); // the loader's job

    // juce::UndoManager performs an action as it is handed over, and by then the loader has
    // already put the new kit in place.
    ASSERT_TRUE (action.perform());
    expectKit ("new", 2.0f);
    EXPECT_TRUE (owner.reloads.empty()) << "the first perform changes nothing";
    EXPECT_TRUE (owner.texts.empty());

    ASSERT_TRUE (action.undo());
    expectKit ("old", 1.0f);
    EXPECT_EQ (owner.reloads, (std::vector<int> { -1, -2 })) << "the whole kit, then its samples";
    EXPECT_EQ (owner.texts.back(), "Undo \nLoad Kit");
    EXPECT_TRUE (owner.textFlags.back());
    EXPECT_EQ (owner.attributeRoots.front(), "old_xml");

    // A perform that follows an undo is a redo. The logs are not cleared in between, so the reload
    // list grows from two entries to four.
    ASSERT_TRUE (action.perform());
    expectKit ("new", 2.0f);
    EXPECT_EQ (owner.reloads, (std::vector<int> { -1, -2, -1, -2 }));
    EXPECT_EQ (owner.texts.back(), "Redo \nLoad Kit");
    EXPECT_EQ (owner.attributeRoots.back(), "new_xml");

    // Every undo records the state of its moment.
    setKit ("edited", 3.0f);
    // This undo saves "edited" before it restores "old", so the next redo gives 3.0 and not the
    // 2.0 of the earlier redo.
    ASSERT_TRUE (action.undo());
    expectKit ("old", 1.0f);
    ASSERT_TRUE (action.perform());
    expectKit ("edited", 3.0f);
    EXPECT_EQ (owner.getPendingReloads(), 0);
}

TEST_F (LoadUndoActionsTest, AKitUndoDuringALoadReloadsTheKernelOnceTheLoadEnds)
{
    setKit ("old", 1.0f);
    KRMLoadKitAction action (owner);
    setKit ("new", 2.0f);
    owner.acceptReloads = false; // another load runs

    // Undo succeeds and the state is back even though the reload is refused; only the kernel's
    // part is left to do.
    ASSERT_TRUE (action.undo());
    expectKit ("old", 1.0f);
    EXPECT_EQ (owner.texts.back(), "Undo \nLoad Kit");
    EXPECT_EQ (owner.getPendingReloads(), 1) << "the kernel still plays the new kit";
    EXPECT_TRUE (owner.isLoadRunning());

    runMessageLoop (70);
    // The undo itself made the first request. 70 ms leaves time for about three more, but the
    // check asks for just one, so a slow machine does not fail it.
    EXPECT_GT (owner.reloads.size(), 1u) << "asked again every 20 ms";
    owner.acceptReloads = true;
    runMessageLoop (70);
    EXPECT_EQ (owner.getPendingReloads(), 0);
    // Taken after the acceptance and compared 50 ms later, more than two timer periods, so a timer
    // still running would add to it.
    const auto asked = owner.reloads.size();
    runMessageLoop (50);
    EXPECT_EQ (owner.reloads.size(), asked) << "accepted once, asked no more";
}

TEST_F (LoadUndoActionsTest, ASwapUndoReloadsBothDrumsWithoutWaitingInsideTheUndo)
{
    owner.programs[4] = "old 4";
    owner.programs[9] = "old 9";
    // The template argument is the number of drums the action covers. Both programs are taken
    // here, before the lines below swap them.
    KRMLoadInstrumentAction<2> action (owner, { 4, 9 });
    owner.programs[4] = "old 9";
    owner.programs[9] = "old 4";
    // Drum 0 is changed after the action was built but is not in its list, so an undo that wrote
    // back all sixteen programs would be caught.
    owner.programs[0] = "untouched";
    owner.busyAfterEachReload = true; // the first drum's reload keeps the manager busy

    ASSERT_TRUE (action.undo()); // returns at once: no nested message loop
    EXPECT_EQ (owner.programs[4], "old 4");
    EXPECT_EQ (owner.programs[9], "old 9");
    EXPECT_EQ (owner.programs[0], "untouched");
    // Both drums are asked for during the undo: 4 is taken, which makes the owner busy, and 9 is
    // refused and has to wait.
    EXPECT_EQ (owner.reloads, (std::vector<int> { 4, 9 }));
    EXPECT_EQ (owner.getPendingReloads(), 1);
    EXPECT_EQ (owner.texts.back(), "Undo \nLoad Instrument");

    owner.acceptReloads = true; // the first reload has been taken
    owner.busyAfterEachReload = false;
    runMessageLoop (70);
    EXPECT_EQ (owner.reloads.back(), 9);
    EXPECT_EQ (owner.getPendingReloads(), 0);

    ASSERT_TRUE (action.perform());
    EXPECT_EQ (owner.programs[4], "old 9");
    EXPECT_EQ (owner.texts.back(), "Redo \nLoad Instrument");
}

TEST_F (LoadUndoActionsTest, AReloadTheKernelNeverTakesEndsAndSaysSo)
{
    owner.acceptReloads = false;
    KRMReloadQueue queue (owner);
    // The request makes the first try itself, so the loop starts at 1 and adds at most kMaxTries -
    // 1 retries, which gives the kMaxTries log entries checked below. Calling retry directly saves
    // waiting for the timer.
    queue.request ({ KRMReloadQueue::kKit }, "\nLoad Kit");
    for (int i = 1; i < KRMReloadQueue::kMaxTries && queue.isPending(); ++i)
        queue.retry();
    EXPECT_FALSE (queue.isPending());
    EXPECT_EQ (owner.getPendingReloads(), 0);
    EXPECT_EQ (owner.texts.back(), "Reload failed\nLoad Kit");
    EXPECT_EQ ((int) owner.reloads.size(), KRMReloadQueue::kMaxTries);
}

TEST_F (LoadUndoActionsTest, AnActionDeletedWhileItsReloadWaitsLeavesNothingPending)
{
    owner.acceptReloads = false;
    {
        // The inner block ends the action while its reload is still refused; its destructor has to
        // withdraw the request, or the owner would go on counting it.
        KRMLoadInstrumentAction<1> action (owner, { 2 });
        ASSERT_TRUE (action.undo());
        EXPECT_EQ (owner.getPendingReloads(), 1);
    }
    EXPECT_EQ (owner.getPendingReloads(), 0);
    runMessageLoop (50); // no timer of the deleted action fires
    // The one entry is the try made by the undo itself.
    EXPECT_EQ (owner.reloads.size(), 1u);
}

TEST_F (LoadUndoActionsTest, WithoutACurrentPresetTheDrumAttributesAreLeftAlone)
{
    // The drum attributes belong to the preset, so without one there is nothing to save when the
    // action is built and nothing to write back.
    owner.hasPreset = false;
    owner.attributes[0] = "kept";
    KRMLoadInstrumentAction<1> action (owner, { 0 });
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (owner.attributes[0], "kept");
    EXPECT_TRUE (owner.attributeRoots.empty());
}

//==============================================================================
class SampleLoadActionTest : public LoadUndoActionsTest
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the next call makes it a folder. The files
        // hold a single letter, as these tests need them to exist and not to be playable.
        folder = juce::File::createTempFile ("sample-undo");
        folder.createDirectory();
        newFile = folder.getChildFile ("new.wav");
        oldFile = folder.getChildFile ("old.wav");
        newFile.replaceWithText ("x");
        oldFile.replaceWithText ("x");
    }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, newFile, oldFile;
};

TEST_F (SampleLoadActionTest, LoadingIntoALayerAndTakingItBackLoadsTheFileThatWasThere)
{
    owner.samplePath = oldFile.getFullPathName();
    owner.editorOpen = true;
    // Drum 5, layer 2, then two flags that the log shows as "check" and "update". With false and
    // true only "update" is logged, with two times false neither.
    KRMSampleLoadAction action (owner, newFile, 5, 2, true, true);
    EXPECT_EQ (action.getActionName(), "Load sample");

    ASSERT_TRUE (action.perform()); // the load itself
    ASSERT_TRUE (action.undo());
    ASSERT_TRUE (action.perform());
    // Unlike the kit action, the first perform does the load, so all three steps leave the same
    // pair: the layer's load, then the drum's reload.
    EXPECT_EQ (owner.sampleCalls, (std::vector<std::string> { "load 5/2 new.wav check update", "reload 5",
                                                               "load 5/2 old.wav check update", "reload 5",
                                                               "load 5/2 new.wav check update", "reload 5" }));
    EXPECT_EQ (owner.texts, (std::vector<juce::String> { "Redo Load sample", "Undo Load sample", "Redo Load sample" }));
    EXPECT_EQ (owner.refreshedDrums, (std::vector<int> { 5, 5, 5 }));
}

TEST_F (SampleLoadActionTest, UndoingALoadIntoAnEmptyLayerEmptiesItAgain)
{
    // An empty path means the layer holds nothing, so the undo has no file to load and clears the
    // layer instead.
    owner.samplePath = {};
    KRMSampleLoadAction action (owner, newFile, 0, 0, false, true);
    ASSERT_TRUE (action.perform());
    ASSERT_TRUE (action.undo());
    // Entries 0 and 1 are the load and reload of the perform, so index 2 is the undo's first call.
    EXPECT_EQ (owner.sampleCalls.at (2), "clear 0/0");
    EXPECT_TRUE (owner.alerts.empty());
    EXPECT_EQ (owner.texts.back(), "Undo Load sample");
}

TEST_F (SampleLoadActionTest, UndoingWhenThePreviousFileIsGoneAlertsAndKeepsTheNewSample)
{
    owner.samplePath = oldFile.getFullPathName();
    KRMSampleLoadAction action (owner, newFile, 1, 3, false, false);
    ASSERT_TRUE (action.perform());
    oldFile.deleteFile();
    // The undo returns true although it could not load: on false, juce::UndoManager would clear
    // its whole history.
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (owner.alerts, (std::vector<juce::String> { "Error: Can not find file" }));
    EXPECT_EQ (owner.sampleCalls, (std::vector<std::string> { "load 1/3 new.wav", "reload 1" }));
}

// Redo and undo agree: a file that has gone since is refused with the same
// alert, and the layer keeps the sample it holds; a redo never unloads.
TEST_F (SampleLoadActionTest, RedoingWhenTheLoadedFileIsGoneAlertsAndKeepsTheLayer)
{
    owner.samplePath = oldFile.getFullPathName();
    KRMSampleLoadAction action (owner, newFile, 2, 0, false, true);
    ASSERT_TRUE (action.perform());
    ASSERT_TRUE (action.undo());
    newFile.deleteFile();
    owner.sampleCalls.clear();
    // Returns true, unlike a first perform with a missing file, because this step is already part
    // of the history.
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (owner.alerts, (std::vector<juce::String> { "Error: Can not find file" }));
    EXPECT_TRUE (owner.sampleCalls.empty()) << "the layer keeps old.wav";
    EXPECT_EQ (action.getActionName(), "Load sample");
}

// A load that cannot be made at its first perform, its file missing or
// refused by the layer's load, is no step (the perform fails) and leaves
// the layer alone: it never turns into an unload.
TEST_F (SampleLoadActionTest, AFirstLoadThatCannotBeMadeIsNoStepAndNeverAnUnload)
{
    struct Case
    {
        const char* name;
        bool missing, refused;
        std::vector<std::string> calls;
        std::vector<juce::String> alerts;
    };
    // A missing file is caught before the layer's load is called, so it leaves an alert and no
    // call. A refused one gets as far as the load, so it leaves that call and no alert.
    const Case cases[] = {
        { "file missing", true, false, {}, { "Error: Can not find file" } },
        { "refused by the load", false, true, { "load 3/1 new.wav update" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        owner.sampleCalls.clear();
        owner.alerts.clear();
        owner.texts.clear();
        owner.samplePath = oldFile.getFullPathName();
        owner.refuseSampleLoads = c.refused;
        KRMSampleLoadAction action (owner, c.missing ? folder.getChildFile ("none.wav") : newFile, 3, 1, false, true);
        EXPECT_EQ (action.getActionName(), "Load sample");
        // On false, juce::UndoManager does not keep the action, so the user finds no step to undo.
        EXPECT_FALSE (action.perform());
        EXPECT_EQ (owner.sampleCalls, c.calls) << "no clear, no reload";
        EXPECT_EQ (owner.alerts, c.alerts);
        EXPECT_TRUE (owner.texts.empty()) << "no redo message for a load never made";
    }
}

TEST_F (SampleLoadActionTest, TheEditorsMessageNamesTheLayerAndItsFlags)
{
    VJGuiMessageWithFile message (4, 0, newFile);
    // Drum, layer, then the two flags: 1 and 0 give "check" without "update" in the log.
    const int32_t ints[] = { 15, 5, 1, 0 };
    std::copy (std::begin (ints), std::end (ints), message.ints);
    std::unique_ptr<KRMSampleLoadAction> action (KRMSampleLoadAction::fromMessage (owner, message));
    ASSERT_NE (action, nullptr);
    ASSERT_TRUE (action->perform());
    EXPECT_EQ (owner.sampleCalls.front(), "load 15/5 new.wav check");

    // Drum 15 and layer 5, accepted above, are the highest; each pair here has one number just
    // outside its range.
    for (auto [drum, layer] : { std::pair { 16, 0 }, std::pair { 0, 6 }, std::pair { -1, 0 } })
    {
        message.ints[0] = drum;
        message.ints[1] = layer;
        EXPECT_EQ (KRMSampleLoadAction::fromMessage (owner, message), nullptr) << drum << "/" << layer;
    }
    // Two numbers name the drum and layer but leave out the flags, so no action is made.
    VJGuiMessageWithFile short_ (2, 0, newFile);
    EXPECT_EQ (KRMSampleLoadAction::fromMessage (owner, short_), nullptr);
}

TEST_F (SampleLoadActionTest, AnEmptyFileUnloadsTheLayer)
{
    owner.samplePath = oldFile.getFullPathName();
    // An empty file asks for an unload, which a path to a missing file never does. The undo then
    // loads the old file with the action's own flags.
    KRMSampleLoadAction action (owner, juce::File(), 7, 1, false, true);
    EXPECT_EQ (action.getActionName(), "Unload sample");
    ASSERT_TRUE (action.perform());
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (owner.sampleCalls, (std::vector<std::string> { "clear 7/1", "reload 7", "load 7/1 old.wav update", "reload 7" }));
}
} // namespace
