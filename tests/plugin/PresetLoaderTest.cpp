// The "Veraz Loader" threads: progress and status as the editor sees them,
// the wait for every sample the job caused, the undo step handed over at the
// end (on the message thread), and loaders stopped or destroyed mid-way.
#include "../presets/PresetTestSupport.h"

#include "kernel/KernelServices.h"
#include "plugin/KRMPresetLoader.h"
#include "plugin/KRMUndoHistory.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPresetFilterManager.h"

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Counts the CountedAction objects alive at this moment. TearDown expects zero, so an action that
// no owner or loader deleted fails its test. It is atomic because a test polls it while a loader's
// job may be making an action.
std::atomic<int> gLiveActions { 0 };

// An undo action that changes nothing: perform and undo just report success. Tests look at its
// name, to see which step was registered, and at its lifetime through gLiveActions.
struct CountedAction final : KRMUndoableAction
{
    explicit CountedAction (juce::String n) : name (std::move (n)) { ++gLiveActions; }
    ~CountedAction() override { --gLiveActions; }
    bool perform() override { return true; }
    bool undo() override { return true; }
    juce::String getActionName() const override { return name; }
    juce::String name;
};

// One postProgress call as it came in. Fractions run from 0 to 1 while a job works; the tests
// expect -1 as a job's last post, whether it was done, stopped or failed.
struct Progress
{
    float fraction;
    juce::String status;
};

// Plays both roles a loader's context asks for, the owner that hears about progress and the maker
// of undo actions. Calls may come from a loader's thread while the test reads, so the lists are
// guarded by the mutex and read through copies.
struct FakeOwner : KRMLoaderOwner, KRMLoaderUndoActions
{
    void postProgress (float f, const juce::String& s) override
    {
        const std::lock_guard<std::mutex> l (lock);
        progress.push_back ({ f, s });
    }
    void sendLoadFinished (int kind) override
    {
        const std::lock_guard<std::mutex> l (lock);
        finished.push_back (kind);
    }
    // Counted rather than kept as a flag, so that a test can tell a busy state handed back once
    // from one handed back twice.
    void clearLoadBusy (int) override { ++busyCleared; }
    // Takes ownership, keeps the name and deletes the action at once. After this call gLiveActions
    // counts only what a loader still holds.
    void registerUndoAction (std::unique_ptr<KRMUndoableAction> a) override
    {
        const std::lock_guard<std::mutex> l (lock);
        registered.add (a->getActionName());
        a.reset();
    }
    std::unique_ptr<KRMUndoableAction> makeLoadKitAction() override { return std::make_unique<CountedAction> ("Load Kit"); }
    std::unique_ptr<KRMUndoableAction> makePatternStoreAction (const juce::String& n) override
    {
        return std::make_unique<CountedAction> (n);
    }
    // Puts both numbers into the name, so a test sees the drums that were passed: "Load Instrument
    // 2,4" for a swap, "Load Instrument 4,-1" where just one drum changes.
    std::unique_ptr<KRMUndoableAction> makeLoadInstrumentAction (int a, int b) override
    {
        return std::make_unique<CountedAction> ("Load Instrument " + juce::String (a) + "," + juce::String (b));
    }

    // Returns a copy, so the caller can walk through the steps without holding the lock against a
    // loader that still posts.
    std::vector<Progress> snapshotProgress()
    {
        const std::lock_guard<std::mutex> l (lock);
        return progress;
    }
    std::vector<int> snapshotFinished()
    {
        const std::lock_guard<std::mutex> l (lock);
        return finished;
    }
    // Leaves progress and busyCleared as they are; tests that run several jobs and check those two
    // reset them separately.
    void clear()
    {
        const std::lock_guard<std::mutex> l (lock);
        finished.clear();
        registered.clear();
    }
    juce::StringArray snapshotRegistered()
    {
        const std::lock_guard<std::mutex> l (lock);
        return registered;
    }

    std::mutex lock;
    std::vector<Progress> progress;
    std::vector<int> finished;
    juce::StringArray registered;
    std::atomic<int> busyCleared { 0 };
};

// Answers 0 for every parameter index, which gives the project operations a reader without a
// processor behind it.
struct NoParameters : ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

// Lets the message loop run (the loaders make their changes there) until the
// condition holds.
bool waitUntil (const std::function<bool()>& condition, int ms = 20000)
{
    // Counts slices of 5 ms instead of reading a clock: the default of 20000 allows 4000 rounds.
    // The real wait can be longer when the condition or a delivered message takes time.
    for (int t = 0; t < ms; t += 5)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    // Asks once more, because the condition may have come true during the last slice of the
    // message loop.
    return condition();
}

// Sets up a library with a project, "proj", whose drum 2 has the style "Two", and a preset to load
// from, "kit", whose drum 0 has "KitZero". The loaders work through real project operations on
// these; the chunk, the parameters and the owner are fakes that record or answer simply. No kernel
// reload follows an event here, so the tests make the owner's calls on the loader themselves.
class PresetLoaders : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // The counter is global and outlives a test, so a leak in one test must not carry over
        // into the next.
        gLiveActions = 0;
        addLibraryPreset ("User", "proj", "Proj", "<PresetAttributes Fact_User=\"User\"/><Instrument2Attributes Style=\"Two\"/>");
        addLibraryPreset ("Factory", "kit", "Kit", "<Instrument0Attributes Style=\"KitZero\"/>");
        mManager = std::make_unique<KRMPresetManager> (finder());
        mFilter.initialiseWithPreset (&mChunk, mManager.get(), 0, nullptr);
        // The current preset is the project that the jobs change; the tests read it back through
        // mOps->getCurrentPreset(). Without one the checks on kept or changed drums would have
        // nothing to look at.
        ASSERT_TRUE (mFilter.setCurrentPreset (mManager->getIndexedPreset ("proj")));
        KRMProjectOperations::Services s { mFilter, *mManager, mChunk, nullptr, mParameters, {}, {}, {}, {} };
        // Keeps the event number alone, under a lock of its own, so that a test can wait for an
        // event and check its number. Loading a kit, for example, leaves a single 9.
        s.postEvent = [this] (int e, int, int, VeltrumPreset*) {
            const std::lock_guard<std::mutex> l (mEventLock);
            mEvents.push_back (e);
        };
        mOps = std::make_unique<KRMProjectOperations> (std::move (s));
    }
    void TearDown() override
    {
        // The operations end first: their postEvent writes to mEvents and mEventLock, which are
        // declared after mOps and would otherwise be destroyed before it. The filter then lets go
        // of its current preset while the manager still exists.
        mOps.reset();
        mFilter.setCurrentPreset (nullptr);
        // The preset manager goes after the browser that listens to it (the
        // members' own order).
        EXPECT_EQ (gLiveActions.load(), 0) << "an undo action leaked";
        LibraryFixture::TearDown();
    }

    // mOwner appears twice, as the owner and as the maker of undo actions. It belongs to the
    // fixture, so it outlives the loaders that a test makes as locals.
    KRMPresetLoader::Context context() { return { mOwner, *mOps, &mOwner }; }
    // Loaders take a position in the filtered list, not an id, so the id is looked up at the time
    // of the call.
    int indexOf (const char* id) { return mFilter.indexOfFilteredPreset (mManager->getIndexedPreset (id)); }

    FakeChunk mChunk;
    NoParameters mParameters;
    // Declared before mFilter and therefore destroyed after it, since members go in reverse order
    // of declaration.
    std::unique_ptr<KRMPresetManager> mManager;
    KRMPresetFilterManager mFilter;
    std::unique_ptr<KRMProjectOperations> mOps;
    std::vector<int> events()
    {
        const std::lock_guard<std::mutex> l (mEventLock);
        return mEvents;
    }
    std::mutex mEventLock;
    std::vector<int> mEvents;
    FakeOwner mOwner;
};
} // namespace

TEST_F (PresetLoaders, APatternLoadReportsItsStepsFinishesOnceAndRegistersLoadPattern)
{
    KRMPatternLoader loader (context(), indexOf ("kit"), 0, 1, 2, 3);
    ASSERT_TRUE (loader.start());
    ASSERT_TRUE (waitUntil ([&] { return ! loader.isRunning(); }));

    const auto p = mOwner.snapshotProgress();
    // The count is exact, so a step posted twice or left out fails here before the single steps
    // are compared.
    ASSERT_EQ (p.size(), 4u);
    const std::vector<std::pair<float, juce::String>> expected {
        { 0.0f, "Loading ..." }, { 0.2f, "Loading Pattern" }, { 1.0f, "Loading Pattern" }, { -1.0f, "Loading Pattern" } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_FLOAT_EQ (p[i].fraction, expected[i].first) << i;
        EXPECT_EQ (p[i].status, expected[i].second) << i;
    }
    // The number is the kind of the finished job: 1 for a pattern here, 2 for a kit and 3 for a
    // drum in the tests below.
    EXPECT_EQ (mOwner.snapshotFinished(), (std::vector<int> { 1 }));
    EXPECT_EQ (mOwner.snapshotRegistered(), (juce::StringArray { "Load Pattern" }));
    // The four constructor arguments after the preset are all different, so two of them swapped on
    // the way to the chunk would show in the text.
    EXPECT_EQ (mChunk.reads[mChunk.reads.size() - 1], "into 0123") << "the four numbers in the order received";
}

TEST_F (PresetLoaders, ABankLoadAndAPatternLoadWithoutAPresetBothEndByThemselves)
{
    {
        KRMBankLoader bank (context(), indexOf ("kit"), 2, 3);
        ASSERT_TRUE (bank.start());
        ASSERT_TRUE (waitUntil ([&] { return ! bank.isRunning(); }));
        EXPECT_EQ (mChunk.reads[mChunk.reads.size() - 1], "pattern 2,3");
    }
    // The starter waits for a pattern job to end, so one with no preset ends.
    KRMPatternLoader none (context(), 200, 0, 1, 2, 3);
    // Index 200 means no preset here. The job still has to start and end, and the check below
    // finds "Load Bank" alone, so it registered no step.
    ASSERT_TRUE (none.start());
    ASSERT_TRUE (waitUntil ([&] { return ! none.isRunning(); }));
    EXPECT_EQ (mOwner.snapshotRegistered(), (juce::StringArray { "Load Bank" }));
}

// The test plays the owner: it announces samples, reports the drums as issued, marks the requests
// as complete and then reports the samples from another thread. It holds back the last sample to
// see that the loader really waits for it.
TEST_F (PresetLoaders, AKitLoadWaitsForEverySampleShowsProgressThenRegistersOneLoadKit)
{
    KRMPresetLoader loader (context(), KRMPresetLoader::kLoadKit, indexOf ("kit"), "Loading...", false);
    ASSERT_TRUE (loader.start());
    ASSERT_TRUE (waitUntil ([&] { return events().size() == 1; }));
    EXPECT_EQ (events(), (std::vector<int> { 9 })) << "the kit load asks for the kernel reload";

    // The owner's kit reload: 40 samples over 16 drums.
    loader.addSamplesToLoad (40);
    // 40 samples and 16 drums are still to do, which makes 56. The total of 72 also holds 16 units
    // that count as done before the first drum.
    EXPECT_DOUBLE_EQ (loader.getRemaining(), 56.0);
    EXPECT_DOUBLE_EQ (loader.getTotal(), 72.0);
    for (int d = 0; d < 16; ++d)
        loader.drumLoadsIssued (d);
    loader.setSamplesRequested();
    // The sample loader reports from its own thread, failures included.
    std::thread samples ([&] {
        // Multiples of 7 from 0 to 35 give 6 failures, the other 33 samples load. A failure counts
        // as a finished sample too, or the job would wait for it for ever. Together they make 39
        // of the 40.
        for (int i = 0; i < 39; ++i)
            (i % 7 == 0) ? loader.sampleFailed() : loader.sampleLoaded();
    });
    samples.join();
    // The condition is never true, so this just lets two polling intervals pass. A loader that
    // ended too early would have had time to do so before the next check.
    waitUntil ([] { return false; }, 2 * KRMPresetLoader::kPollMs);
    EXPECT_TRUE (loader.isRunning()) << "one sample is still to come";
    EXPECT_TRUE (mOwner.snapshotRegistered().isEmpty());

    // The fortieth report brings the remaining count to zero, and the loader ends by itself.
    loader.sampleLoaded();
    ASSERT_TRUE (waitUntil ([&] { return ! loader.isRunning(); }));
    EXPECT_EQ (mOwner.snapshotRegistered(), (juce::StringArray { "Load Kit" }));

    const auto p = mOwner.snapshotProgress();
    ASSERT_GE (p.size(), 58u); // 0, 16 drums, 40 samples, -1
    float last = 0.0f;
    // Stops one short of the end, because the closing -1 would break the rule that progress only
    // rises.
    for (size_t i = 0; i + 1 < p.size(); ++i)
    {
        EXPECT_GE (p[i].fraction, last) << "progress never goes back";
        EXPECT_LE (p[i].fraction, 1.0f);
        last = p[i].fraction;
    }
    // The 16 units counted at the start and the first drum make 17 of 72, about 0.24.
    EXPECT_FLOAT_EQ (p[1].fraction, 17.0f / 72.0f) << "16 of 72 before, one drum done";
    EXPECT_FLOAT_EQ (p[p.size() - 2].fraction, 1.0f);
    EXPECT_EQ (p[p.size() - 2].status, "Loading Kit from Kit");
    EXPECT_FLOAT_EQ (p.back().fraction, -1.0f);
    EXPECT_EQ (mOwner.snapshotFinished(), (std::vector<int> { 2 })) << "load finished once, with the kit kind";
}

// Ends a waiting loader in two ways, by stop and by its destructor alone. In both cases the undo
// action it had already made must be deleted and not registered.
TEST_F (PresetLoaders, StoppingOrDestroyingAWaitingKitLoadLeavesNoThreadAndNoUndoStep)
{
    for (const bool destroy : { false, true })
    {
        SCOPED_TRACE (destroy ? "destroyed" : "stopped");
        auto loader = std::make_unique<KRMPresetLoader> (context(), KRMPresetLoader::kLoadKit, indexOf ("kit"), "Loading...", false);
        ASSERT_TRUE (loader->start());
        // Ten samples are announced and at most five reported, so the job cannot finish before the
        // test ends it.
        loader->addSamplesToLoad (10);
        // Samples are still being reported while the stop comes.
        std::thread samples ([&] {
            for (int i = 0; i < 5; ++i)
                loader->sampleLoaded();
        });
        // The live action shows that the job has got past making its undo step. Ending the loader
        // earlier would not test what becomes of that action.
        ASSERT_TRUE (waitUntil ([&] { return gLiveActions.load() == 1; })) << "the job made its action";
        // The reporting thread calls into the loader, so it has to be finished before the loader
        // may be destroyed.
        samples.join();
        if (destroy)
        {
            loader.reset();
        }
        else
        {
            EXPECT_TRUE (loader->stop (5000));
            EXPECT_FALSE (loader->isRunning());
            EXPECT_FLOAT_EQ (mOwner.snapshotProgress().back().fraction, -1.0f);
            loader.reset();
        }
        EXPECT_EQ (gLiveActions.load(), 0) << "the stopped job's action went with the loader";
        EXPECT_TRUE (mOwner.snapshotRegistered().isEmpty());
    }
}

// Runs the four kinds of drum job from drum 2 to drum 4. Load and copy name the target alone in
// their step, a swap names both drums, and a move registers nothing.
TEST_F (PresetLoaders, DrumJobsRegisterTheirUndoStepExceptAMove)
{
    struct Case
    {
        int kind, preset;
        juce::StringArray registered;
    };
    const std::vector<Case> cases {
        { KRMInstrumentLoader::kLoadDrum, 0, { "Load Instrument 4,-1" } },
        { KRMInstrumentLoader::kCopyDrum, -1, { "Load Instrument 4,-1" } },
        { KRMInstrumentLoader::kMoveDrum, -1, {} },
        { KRMInstrumentLoader::kSwapDrums, -1, { "Load Instrument 2,4" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Needed for the wait below: a 3 left over from the previous case would satisfy it at
        // once, before this job had done anything.
        mOwner.clear();
        // The preset in a case is just a switch: 0 asks for the kit's own index, any other value
        // passes -1, as copy, move and swap take no library preset.
        KRMInstrumentLoader loader (context(), c.preset == 0 ? indexOf ("kit") : -1, 2, 4, c.kind);
        EXPECT_EQ (loader.getStatus(), "Loading Drum");
        ASSERT_TRUE (loader.start());
        // The owner reloads the drum: one drum step, no samples.
        ASSERT_TRUE (waitUntil ([&] { return mOwner.snapshotFinished() == std::vector<int> { 3 }; }));
        loader.addSamplesToLoad (0);
        // One drum step is enough to end each kind of job, the swap included, although it touches
        // two drums.
        loader.drumLoadsIssued (4);
        loader.setSamplesRequested();
        ASSERT_TRUE (waitUntil ([&] { return ! loader.isRunning(); }));
        EXPECT_EQ (mOwner.snapshotRegistered(), c.registered);
    }
}

TEST_F (PresetLoaders, APatternSetLoadEndsWithoutASampleStepOfTheOwner)
{
    // No owner call follows the start, so a patterns job that waited for samples would run into
    // the timeout.
    KRMPresetLoader loader (context(), KRMPresetLoader::kLoadPatterns, indexOf ("kit"), "Loading...", false);
    ASSERT_TRUE (loader.start());
    ASSERT_TRUE (waitUntil ([&] { return ! loader.isRunning(); }));
    EXPECT_EQ (loader.getStatus(), "Loading Patterns from Kit");
    EXPECT_FLOAT_EQ (mOwner.snapshotProgress().back().fraction, -1.0f);
}

TEST_F (PresetLoaders, AKitWithAnEmptyNameLoadsAsNewProject)
{
    auto* kit = mManager->getIndexedPreset ("kit");
    kit->rename ("");
    KRMPresetLoader loader (context(), KRMPresetLoader::kLoadKit, indexOf ("kit"), "Loading...", false);
    ASSERT_TRUE (loader.start());
    ASSERT_TRUE (waitUntil ([&] { return events().size() == 1; }));
    EXPECT_EQ (loader.getStatus(), "Loading Kit from New Project");
    // Nobody reports drums or samples here, so the loader would go on waiting; the test is over
    // once the status is known.
    loader.stop (5000);
}

// Uses a real undo manager behind a KRMUndoHistory to see when a finished job's action arrives:
// not while the loader's thread works, but once the message loop runs.
TEST_F (PresetLoaders, AFinishedLoadsUndoStepReachesTheUndoManagerOnTheMessageThreadOnly)
{
    juce::UndoManager undoManager;
    KRMUndoHistory history (undoManager);
    struct PostingOwner final : FakeOwner
    {
        explicit PostingOwner (KRMUndoHistory& h) : history (h) {}
        void registerUndoAction (std::unique_ptr<KRMUndoableAction> a) override
        {
            // The name is read in a statement of its own because release empties the pointer, and
            // C++ does not promise which argument of a call is evaluated first.
            const auto name = a->getActionName();
            history.post (a.release(), name);
        }
        KRMUndoHistory& history;
    } owner (history);

    {
        // A pattern copy needs no message loop; none runs while it works.
        KRMPatternLoader loader ({ owner, *mOps, &owner }, indexOf ("kit"), 0, 1, 2, 3);
        ASSERT_TRUE (loader.start());
        // Blocks without running the message loop, unlike waitUntil, so whatever the loader hands
        // over is still queued when the next lines look.
        ASSERT_TRUE (loader.waitForThreadToExit (20000));
    }
    EXPECT_EQ (undoManager.getNumActionsInCurrentTransaction(), 0) << "nothing registered on the loader thread";
    EXPECT_FALSE (undoManager.canUndo());
    deliverMessages();
    ASSERT_TRUE (undoManager.canUndo());
    EXPECT_EQ (undoManager.getUndoDescription(), "Load Pattern");
    undoManager.clearUndoHistory();
}

// Covers four layers of drum 0: one marked as not packed, one without a mark, one already packed
// and one whose file is missing. The first two are to be copied into the project's folder, the
// others left alone.
TEST_F (PresetLoaders, ASaverCopyingSamplesPacksEveryExistingLayerButThePackedOneAndRewritesTheFile)
{
    auto& project = *mOps->getCurrentPreset();
    const auto outside = mHome.getChildFile ("outside");
    const auto kick = outside.getChildFile ("kick.wav"), snare = outside.getChildFile ("snare.wav");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (kick.replaceWithText ("kick bytes") && snare.replaceWithText ("snare bytes"));
    project.setDrumAttribute (0, "Generator", "Sample", false);
    project.setDrumAttribute (0, "SAMPLE_PATH_0", kick.getFullPathName(), false);
    project.setDrumAttribute (0, "SAMPLE_PACKED_0", "False", false);
    // Layer 1 gets no SAMPLE_PACKED value, and the checks expect it to be packed: a missing mark
    // counts as not packed.
    project.setDrumAttribute (0, "SAMPLE_PATH_1", snare.getFullPathName(), false);
    // Folder numbers are one higher than the indexes: drum 0, layer 2 lives in Drum1, Layer3. The
    // test makes no such file, so the saver has to go by the mark.
    project.setDrumAttribute (0, "SAMPLE_PATH_2", "Audio\\Drum1\\Layer3\\hat.wav", false);
    project.setDrumAttribute (0, "SAMPLE_PACKED_2", "True", false);
    project.setDrumAttribute (0, "SAMPLE_PATH_3", outside.getChildFile ("missing.wav").getFullPathName(), false);

    // The first flag asks for the samples to be copied, the second for the preset to become
    // current afterwards.
    KRMPresetSaver saver (context(), project, true, false);
    ASSERT_TRUE (saver.start());
    ASSERT_TRUE (waitUntil ([&] { return ! saver.isRunning(); }));

    for (int j : { 0, 1 })
    {
        EXPECT_EQ (project.getDrumAttribute (0, "SAMPLE_PACKED_" + juce::String (j)), "True") << j;
        const juce::File packed (mManager->getSampleFilePath (project, 0, j));
        EXPECT_TRUE (packed.isAChildOf (project.getFolder())) << j;
        EXPECT_TRUE (packed.existsAsFile()) << j;
    }
    EXPECT_EQ (project.getDrumAttribute (0, "SAMPLE_PATH_2"), "Audio\\Drum1\\Layer3\\hat.wav") << "already packed";
    EXPECT_NE (project.getDrumAttribute (0, "SAMPLE_PACKED_3"), "True") << "a missing file is skipped";
    EXPECT_TRUE (kick.existsAsFile() && snare.existsAsFile()) << "the sources stay";

    const auto p = mOwner.snapshotProgress();
    ASSERT_EQ (p.size(), 4u);
    EXPECT_EQ (p[0].status, "Saving ...");
    EXPECT_FLOAT_EQ (p[1].fraction, 0.5f);
    EXPECT_FLOAT_EQ (p[2].fraction, 1.0f);
    EXPECT_FLOAT_EQ (p[3].fraction, -1.0f);
    EXPECT_EQ (mOwner.busyCleared.load(), 1);

    // A second preset object on the same file takes its values from the disk, which shows that the
    // new marks were written and not just changed in memory.
    KRMPreset reread (mManager.get(), project.getFile(), "KRMProject");
    reread.readXmlFromFile();
    EXPECT_EQ (reread.getAttribute ("QtmPreset"), "True");
    EXPECT_EQ (reread.getAttribute ("SEQ_EMPTY"), "1");
    EXPECT_EQ (reread.getDrumAttribute (0, "SAMPLE_PACKED_1"), "True");
}

TEST_F (PresetLoaders, APhysicalModelFolderIsPointedAtItsPackedCopyOnlyWhenTheCopyIsComplete)
{
    auto& project = *mOps->getCurrentPreset();
    const auto root = mHome.getChildFile ("grid");
    ASSERT_TRUE (root.getChildFile ("sub").createDirectory());
    // The file lies one folder down, so a copy that took only the top level would be noticed.
    ASSERT_TRUE (root.getChildFile ("sub").getChildFile ("c1.wav").replaceWithText ("cell"));
    for (int d : { 1, 2 })
    {
        project.setDrumAttribute (d, "Generator", "Physical Model", false);
        project.setDrumAttribute (d, "ROOT_PATH", root.getFullPathName(), false);
        project.setDrumAttribute (d, "SAMPLE_PACKED", "False", false);
    }
    // Drum 3's target cannot be made: a file stands where its folder goes.
    ASSERT_TRUE (project.getFolder().getChildFile ("Audio").createDirectory());
    ASSERT_TRUE (project.getFolder().getChildFile ("Audio").getChildFile ("Drum3").replaceWithText ("in the way"));

    KRMPresetSaver saver (context(), project, true, false);
    ASSERT_TRUE (saver.start());
    ASSERT_TRUE (waitUntil ([&] { return ! saver.isRunning(); }));

    // Drum index 1 gives folder Drum2. The stored path is relative to the project's folder and
    // uses backslashes; the check on the file spells the same place with slashes.
    EXPECT_EQ (project.getDrumAttribute (1, "ROOT_PATH"), "Audio\\Drum2");
    EXPECT_EQ (project.getDrumAttribute (1, "SAMPLE_PACKED"), "True");
    EXPECT_TRUE (project.getFolder().getChildFile ("Audio/Drum2/sub/c1.wav").existsAsFile());
    EXPECT_EQ (project.getDrumAttribute (2, "ROOT_PATH"), root.getFullPathName()) << "a failed copy keeps the reference";
    EXPECT_EQ (project.getDrumAttribute (2, "SAMPLE_PACKED"), "False");
}

// Saves a duplicate and makes it current, which asks for a kit reload. The saver then waits for
// drums and samples like a kit load, and the test makes the owner's calls for it.
TEST_F (PresetLoaders, ASaverThatMakesItsPresetCurrentEndsWithTheReloadItStarted)
{
    auto* copy = dynamic_cast<KRMPreset*> (mManager->duplicatePreset (mOps->getCurrentPreset(), false, "Copy"));
    ASSERT_NE (copy, nullptr);
    KRMPresetSaver saver (context(), *copy, false, true);
    ASSERT_TRUE (saver.start());
    ASSERT_TRUE (waitUntil ([&] { return events().size() == 1; }));
    EXPECT_EQ (events(), (std::vector<int> { 9 })) << "making it current asks for the kit reload";
    EXPECT_TRUE (copy->getFile().existsAsFile());
    EXPECT_EQ (mFilter.getCurrentPreset()->getName(), "Copy");
    EXPECT_TRUE (saver.isRunning()) << "the reload's samples are still to come";

    saver.addSamplesToLoad (2);
    for (int d = 0; d < 16; ++d)
        saver.drumLoadsIssued (d);
    // The samples report before the requests are marked complete, the reverse of the kit test.
    // Early reports must count as well, or the job would not end.
    saver.sampleLoaded();
    saver.sampleLoaded();
    saver.setSamplesRequested();
    ASSERT_TRUE (waitUntil ([&] { return ! saver.isRunning(); }));
    const auto p = mOwner.snapshotProgress();
    ASSERT_GE (p.size(), 3u);
    EXPECT_FLOAT_EQ (p[1].fraction, 0.5f);
    EXPECT_FLOAT_EQ (p[p.size() - 2].fraction, 1.0f);
    EXPECT_FLOAT_EQ (p.back().fraction, -1.0f);
}

TEST_F (PresetLoaders, AKitLoadStoppedBeforeTheMessageThreadTookItsChangeChangesNothing)
{
    const auto readsBefore = mChunk.reads;
    {
        KRMPresetLoader loader (context(), KRMPresetLoader::kLoadKit, indexOf ("kit"), "Loading...", false);
        // The loader's thread hands its change to the message thread and waits there. The pause
        // below gives it time to get that far.
        ASSERT_TRUE (loader.start());
        // No message loop runs here, so the change waits; the stop comes first.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        // The loader is also destroyed at the end of this block, so the change still in the queue
        // must cope with a loader that is gone.
        EXPECT_TRUE (loader.stop (20000));
    }
    deliverMessages(); // the queued change finds its loader stopped
    EXPECT_EQ (mChunk.reads, readsBefore);
    EXPECT_TRUE (events().empty());
    EXPECT_EQ (mOps->getCurrentPreset()->getDrumAttribute (2, "Style"), "Two") << "the project kept its drums";
    EXPECT_TRUE (mOwner.snapshotRegistered().isEmpty());
}

// A job whose change cannot be made ends by itself as a failure: no 1.0, a
// status that says so, no undo step, the owner no longer busy, and the next
// job runs as usual.
TEST_F (PresetLoaders, AJobThatCannotBeDoneEndsAsAFailureAndTheNextOneRuns)
{
    auto style = [this] (int drum) { return mOps->getCurrentPreset()->getDrumAttribute (drum, "Style"); };
    const auto blocked = mHome.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the preset's folder should be"));
    // The preset's folder would have to be "blocked", which is a plain file, so neither the folder
    // nor the preset file can be made.
    KRMPreset unsaved (mManager.get(), blocked.getChildFile ("Blocked.dat"), "KRMProject");

    struct Case
    {
        const char* what;
        // A function, not a finished loader, because some cases first change the kit's file, and
        // that must happen right before their own run.
        std::function<std::unique_ptr<KRMPresetLoader>()> make;
        const char* status;
    };
    const Case cases[] = {
        { "a kit load whose preset's file has gone",
          [&] {
              // The order of the cases matters: the next four rely on this file being gone, until
              // the damaged project load writes it again.
              EXPECT_TRUE (mManager->getIndexedPreset ("kit")->getFile().deleteFile());
              return std::make_unique<KRMPresetLoader> (context(), KRMPresetLoader::kLoadKit, indexOf ("kit"), "Loading...", false);
          },
          "Load failed" },
        { "a pattern load from the same preset",
          [&] { return std::make_unique<KRMPatternLoader> (context(), indexOf ("kit"), 0, 1, 2, 3); }, "Load failed" },
        { "a bank load from the same preset",
          [&] { return std::make_unique<KRMBankLoader> (context(), indexOf ("kit"), 0, 1); }, "Load failed" },
        { "a patterns load from the same preset",
          [&] { return std::make_unique<KRMPresetLoader> (context(), KRMPresetLoader::kLoadPatterns, indexOf ("kit"), "Loading...", false); },
          "Load failed" },
        { "a project load from the same preset",
          [&] { return std::make_unique<KRMPresetLoader> (context(), KRMPresetLoader::kLoadPreset, indexOf ("kit"), "Loading...", false); },
          "Load failed" },
        { "a project load from a file whose attributes read and whose data is damaged",
          [&] {
              auto bytes = presetFileBytes (productXml ("kit", "Kit", "<Instrument0Attributes Style=\"KitZero\"/>"),
                                            bytesOf ("the instrument data, compressed and then cut short"));
              // Cutting 12 bytes off the end damages the data but leaves the attributes in front
              // readable, so the failure comes later than with a missing file.
              bytes.setSize (bytes.getSize() - 12);
              writeBytes (mManager->getIndexedPreset ("kit")->getFile(), bytes);
              return std::make_unique<KRMPresetLoader> (context(), KRMPresetLoader::kLoadPreset, indexOf ("kit"), "Loading...", false);
          },
          "Load failed" },
        { "a save into a folder that cannot be made",
          [&] { return std::make_unique<KRMPresetSaver> (context(), unsaved, false, false); }, "Save failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mOwner.clear();
        // The follow-up job of the previous case posted a 1.0, which would break the check that a
        // failed job stays below 1. No loader runs between the cases.
        mOwner.progress.clear();
        mOwner.busyCleared = 0;
        auto loader = c.make();
        ASSERT_NE (loader, nullptr);
        ASSERT_TRUE (loader->start());
        ASSERT_TRUE (waitUntil ([&] { return ! loader->isRunning(); }, 5000)) << "the job ends by itself";
        const auto p = mOwner.snapshotProgress();
        ASSERT_GE (p.size(), 2u);
        for (const auto& step : p)
            EXPECT_LT (step.fraction, 1.0f) << "no done for a failure";
        EXPECT_FLOAT_EQ (p.back().fraction, -1.0f);
        EXPECT_EQ (p.back().status, c.status);
        EXPECT_TRUE (mOwner.snapshotRegistered().isEmpty());
        EXPECT_TRUE (mOwner.snapshotFinished().empty());
        EXPECT_EQ (mOwner.busyCleared.load(), 1) << "the owner is not left busy";
        EXPECT_EQ (style (0), "") << "drum 0 keeps what it had";
        EXPECT_EQ (style (2), "Two");
        EXPECT_TRUE (events().empty()) << "no kernel reload for nothing";

        // Loads from "proj", because the kit's file is missing or damaged for most of the cases.
        KRMPatternLoader next (context(), indexOf ("proj"), 0, 1, 0, 1);
        ASSERT_TRUE (next.start());
        ASSERT_TRUE (waitUntil ([&] { return ! next.isRunning(); }, 5000));
        EXPECT_EQ (mOwner.snapshotRegistered(), (juce::StringArray { "Load Pattern" }));
        const std::lock_guard<std::mutex> l (mEventLock);
        // Whatever the follow-up job posted must not count against the next case, which expects no
        // events.
        mEvents.clear();
    }
    EXPECT_FALSE (blocked.getChildFile ("Blocked.dat").existsAsFile());
}

// A step that throws half way through a job ends that job like any other
// failure: the loader stops by itself and says so, registers no step, hands
// the owner's busy state back exactly once, and the next job runs.
TEST_F (PresetLoaders, AStepThatThrowsHalfWayEndsTheJobAndFreesTheOwnerForTheNext)
{
    using Make = std::function<std::unique_ptr<KRMPresetLoader>()>;
    // Returns a factory for one kind of whole-preset job. It captures the kind by value, since the
    // factory is called long after this lambda has returned.
    auto load = [this] (int kind) {
        return Make ([this, kind] {
            return std::make_unique<KRMPresetLoader> (context(), kind, indexOf ("kit"), "Loading...", false);
        });
    };
    auto drumJob = [this] (int kind, int preset) {
        return Make ([this, kind, preset] { return std::make_unique<KRMInstrumentLoader> (context(), preset, 2, 4, kind); });
    };
    struct Case
    {
        const char* what;
        Make make;
        const char* status;
    };
    const Case cases[] = {
        { "project load", load (KRMPresetLoader::kLoadPreset), "Load failed" },
        { "kit load", load (KRMPresetLoader::kLoadKit), "Load failed" },
        { "patterns load", load (KRMPresetLoader::kLoadPatterns), "Load failed" },
        { "pattern load", [this] { return std::make_unique<KRMPatternLoader> (context(), indexOf ("kit"), 0, 1, 2, 3); },
          "Load failed" },
        { "bank load", [this] { return std::make_unique<KRMBankLoader> (context(), indexOf ("kit"), 0, 1); }, "Load failed" },
        { "drum load", drumJob (KRMInstrumentLoader::kLoadDrum, indexOf ("kit")), "Load failed" },
        { "drum copy", drumJob (KRMInstrumentLoader::kCopyDrum, -1), "Load failed" },
        { "drum move", drumJob (KRMInstrumentLoader::kMoveDrum, -1), "Load failed" },
        { "drum swap", drumJob (KRMInstrumentLoader::kSwapDrums, -1), "Load failed" },
        { "save", [this] { return std::make_unique<KRMPresetSaver> (context(), *mOps->getCurrentPreset(), false, false); },
          "Save failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        mOwner.clear();
        mOwner.progress.clear();
        mOwner.busyCleared = 0;
        // Set again for each case, because the follow-up job needs the chunk without it. Each kind
        // of job in the table has to turn the exception into an ordinary failure.
        mChunk.fault = [] { throw std::runtime_error ("read fault"); };
        {
            auto loader = c.make();
            ASSERT_TRUE (loader->start());
            ASSERT_TRUE (waitUntil ([&] { return ! loader->isRunning(); }, 5000)) << "the job ends by itself";
            EXPECT_EQ (loader->getStatus(), c.status);
            EXPECT_EQ (mOwner.busyCleared.load(), 1) << "the busy state goes back when the job ends";
        }
        // The loader has been destroyed by now, so this catches a destructor that hands the busy
        // state back a second time.
        EXPECT_EQ (mOwner.busyCleared.load(), 1) << "and only once";
        const auto p = mOwner.snapshotProgress();
        ASSERT_FALSE (p.empty());
        for (const auto& step : p)
            EXPECT_LT (step.fraction, 1.0f) << "no done for a failure";
        EXPECT_FLOAT_EQ (p.back().fraction, -1.0f);
        EXPECT_TRUE (mOwner.snapshotRegistered().isEmpty());

        mChunk.fault = nullptr;
        // Here the kit's file was left intact, so the next job can load from the same preset that
        // has just failed.
        KRMPatternLoader next (context(), indexOf ("kit"), 0, 1, 0, 1);
        ASSERT_TRUE (next.start());
        ASSERT_TRUE (waitUntil ([&] { return ! next.isRunning(); }, 5000));
        EXPECT_EQ (mOwner.snapshotRegistered(), (juce::StringArray { "Load Pattern" }));
    }
}
