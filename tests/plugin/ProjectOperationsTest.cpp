// The project and instrument operations on a small library built per test:
// drums copied, moved, swapped and taken from other presets, patterns, banks
// and kits taken from other presets, the save decisions and the header
// rewrite, checked on the files, the project's attributes and what reached
// the data image.
#include "../presets/PresetTestSupport.h"

#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KernelServices.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPresetFilterManager.h"
#include "support/ScriptedDialogs.h"

#include <mutex>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Stands in for the parameter store: a test sets values by id, and an id that was not set reads as
// 0.
struct Parameters : ParameterReaderInterface
{
    std::map<int, float> values;
    // The count check comes first because values[id] alone would insert an entry for each id that
    // is merely read.
    float getParameter (int id) override { return values.count (id) != 0 ? values[id] : 0.0f; }
};

// One call of postEvent, kept by value. The preset is held as its name, so a record can still be
// compared after the preset itself has changed or gone.
struct Event
{
    int event, a, b;
    juce::String preset;
    bool operator== (const Event& o) const { return event == o.event && a == o.a && b == o.b && preset == o.preset; }
};

// GoogleTest prints an Event through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << "(" << e.event << ", " << e.a << ", " << e.b << ", " << e.preset << ")";
}

struct Save
{
    juce::String preset;
    bool copySamples, makeCurrent;
};

// Drums 1 to 3 carry distinct styles, so a test can tell where a drum's attributes ended up. Drum
// 0 has none, which lets a style found there be traced to another preset.
const juce::String kProjectDrums = "<PresetAttributes Fact_User=\"User\"/>"
                                   "<Instrument1Attributes Style=\"One\" Generator=\"Analog\"/>"
                                   "<Instrument2Attributes Style=\"Two\" Generator=\"Sample\"/>"
                                   "<Instrument3Attributes Style=\"Three\" Generator=\"Sample\"/>";
// Describes drum 0 alone, so taking this preset as a whole kit must also blank the styles of drums
// 1 to 3.
const juce::String kOtherDrums = "<Instrument0Attributes Style=\"OtherZero\"/>";

class ProjectOperations : public LibraryFixture
{
protected:
    // The order counts: the presets are on disk before the manager is made, the filter needs the
    // manager before a project can be selected, and the operations come last because they are
    // built over both.
    void SetUp() override
    {
        LibraryFixture::SetUp();
        addLibraryPreset ("User", "proj", "Proj", kProjectDrums);
        addLibraryPreset ("Factory", "other", "Other", kOtherDrums);
        addLibraryPreset ("Factory", "named", "Named", "<PresetAttributes Kit=\"Funk Kit\"/>");
        mManager = std::make_unique<KRMPresetManager> (finder());
        mFilter.initialiseWithPreset (&mChunk, mManager.get(), 0, nullptr);
        ASSERT_TRUE (mFilter.setCurrentPreset (mManager->getIndexedPreset ("proj")));
        // A file placed straight in the temporary folder. TearDown reads it again, so a job that
        // clears more than its own scratch folder fails whichever test ran it.
        mTempSentinel = finder()->getTempFolder().getChildFile ("keep.txt");
        ASSERT_TRUE (mTempSentinel.replaceWithText ("temp keep"));
        makeOperations (nullptr);
    }

    void TearDown() override
    {
        EXPECT_EQ (mTempSentinel.loadFileAsString(), "temp keep") << "a drum job touched the temporary folder";
        // The operations are built over the filter and the manager, so they go first; then the
        // selection is dropped while the manager that owns the index still exists.
        mOps.reset();
        mFilter.setCurrentPreset (nullptr);
        // The preset manager goes after the browser that listens to it (the
        // members' own order).
        LibraryFixture::TearDown();
    }

    // Replaces mOps with operations over the given pattern store and data image. A null store
    // means operations without patterns, and a null chunk means mChunk. The callback that asks
    // about samples stays empty, and the last step of the saving test relies on that.
    void makeOperations (KRMPatternRecallInfoReader* patterns, KRMPresetChunkInterface* chunk = nullptr)
    {
        KRMProjectOperations::Services s { mFilter, *mManager, chunk != nullptr ? *chunk : mChunk, patterns, mParameters,
                                           {}, {}, {}, {} };
        // An event without a preset is recorded with an empty name, so a null pointer is not
        // followed here.
        s.postEvent = [this] (int e, int a, int b, VeltrumPreset* p) { mEvents.push_back ({ e, a, b, p != nullptr ? p->getName() : "" }); };
        // Answering true tells the operations that the save was started.
        s.startSaver = [this] (KRMPreset& p, bool copy, bool current) {
            mSaves.push_back ({ p.getName(), copy, current });
            return true;
        };
        mOps = std::make_unique<KRMProjectOperations> (std::move (s));
    }

public:
    // Needs a selected project, since the pointer is followed without a check.
    KRMPreset& current() { return *mOps->getCurrentPreset(); }
    // The id has to be indexed, as the result of the cast is dereferenced directly. These helpers
    // are public because lambdas in a test body call them through a ProjectOperations reference,
    // and a derived test class may not reach protected members that way.
    const KRMPreset& indexed (const char* id) { return *dynamic_cast<KRMPreset*> (mManager->getIndexedPreset (id)); }
    // A drum without the attribute gives an empty string, which is how the tests recognise a drum
    // that was cleared.
    juce::String style (int drum) { return current().getDrumAttribute (drum, "Style"); }

protected:
    // Counts only folders directly inside the temporary folder whose names start with "drumjob";
    // zero after an operation means that its scratch folder was removed.
    int scratchFolders() { return finder()->getTempFolder().findChildFiles (juce::File::findDirectories, false, "drumjob*").size(); }

    // Members are destroyed from the bottom up, so the operations go before the filter, the filter
    // before the manager and the data image after them all.
    FakeChunk mChunk;
    Parameters mParameters;
    std::unique_ptr<KRMPresetManager> mManager;
    KRMPresetFilterManager mFilter;
    std::unique_ptr<KRMProjectOperations> mOps;
    std::vector<Event> mEvents;
    std::vector<Save> mSaves;
    juce::File mTempSentinel;
};
} // namespace

// Runs each operation from the same starting project and checks the attributes, the exact list of
// data image reads, the single event and the clean-up together, because an operation has to keep
// the header and the sound data in step.
TEST_F (ProjectOperations, EachDrumOperationChangesTheProjectAsExpectedAndLeavesNoScratchFiles)
{
    struct Case
    {
        const char* name;
        // The fixture is passed as well because the load row has to look up its source preset.
        std::function<void (KRMProjectOperations&, ProjectOperations&)> run;
        // Drums not listed here are not checked in that row.
        std::vector<std::pair<int, juce::String>> styles; // drum → expected "Style"
        // Written as source>target: a swap of 1 and 3 gives "drum 1>3" and then "drum 3>1". The
        // list is compared whole, so an additional read or another order fails.
        juce::StringArray reads;                            // what reached the data image
        // Event 13 carries the changed drums: a copy or load names its target and -1, as in 5, -1,
        // while a swap or move names both, as in 2, 6.
        Event event;
    };
    const std::vector<Case> cases {
        { "copy 2 to 5", [] (auto& o, auto&) { o.copyInstrument (2, 5, true); },
          { { 2, "Two" }, { 5, "Two" } }, { "drum 2>5" }, { 13, 5, -1, "Proj" } },
        { "swap 1 and 3", [] (auto& o, auto&) { o.swapInstruments (1, 3); },
          { { 1, "Three" }, { 3, "One" } }, { "drum 1>3", "drum 3>1" }, { 13, 1, 3, "Proj" } },
        { "swap 3 with itself", [] (auto& o, auto&) { o.swapInstruments (3, 3); },
          { { 3, "Three" } }, { "drum 3>3", "drum 3>3" }, { 13, 3, 3, "Proj" } },
        { "move 2 to 6 (an Analog source generator)", [] (auto& o, auto&) { o.moveInstrument (2, 6); },
          { { 2, "" }, { 6, "Two" } }, { "drum 2>6", "default 1,2" }, { 13, 2, 6, "Proj" } },
        { "load drum 0 of Other into 4", [] (auto& o, auto& t) { o.loadInstrumentFromPreset (t.indexed ("other"), 0, 4, true); },
          { { 4, "OtherZero" }, { 1, "One" } }, { "drum 0>4" }, { 13, 4, -1, "Proj" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Selecting the project again brings back the attributes from its file. The last row
        // depends on it: it expects "One" on drum 1, where the swap had put "Three".
        ASSERT_TRUE (mFilter.setCurrentPreset (mManager->getIndexedPreset ("proj")));
        // Emptied after the selection and not before, because selecting a project reads its data
        // image too.
        mChunk.reads.clear();
        mEvents.clear();
        // Parameter 2480 plus the drum number holds the drum's generator, here 1 for Analog. The
        // move resets its source with that value, giving "default 1,2" for generator 1 on drum 2,
        // although the header text says Sample.
        mParameters.values[2480 + 2] = 1.0f;
        c.run (*mOps, *this);
        for (const auto& [drum, value] : c.styles)
            EXPECT_EQ (style (drum), value) << "drum " << drum;
        EXPECT_EQ (mChunk.reads, c.reads);
        // A swap reads two drums but still reports once.
        ASSERT_EQ (mEvents.size(), 1u);
        EXPECT_EQ (mEvents[0], c.event);
        EXPECT_TRUE (current().isModified());
        EXPECT_EQ (scratchFolders(), 0);
    }
}

// The drum's sound has to come from the source preset's own data section, which holds "data" in
// this library. The last argument is the notify flag and is off here.
TEST_F (ProjectOperations, ADrumTakenFromAPresetReadsThatPresetsData)
{
    mOps->loadInstrumentFromPreset (indexed ("other"), 0, 4, false);
    EXPECT_EQ (mChunk.lastRead, bytesOf ("data"));
    EXPECT_TRUE (mEvents.empty()) << "no event without notify";
}

TEST_F (ProjectOperations, ACopyReadsTheInstrumentsCurrentDataNotTheProjectsFile)
{
    // The image now differs from the "data" stored in the project's file, so the bytes that were
    // read show which of the two the copy used.
    mChunk.image = bytesOf ("live image");
    mOps->copyInstrument (2, 5, false);
    EXPECT_EQ (mChunk.lastRead, bytesOf ("live image"));
}

TEST_F (ProjectOperations, PatternsBanksAndKitsFromAnotherPreset)
{
    mOps->loadPatternFromPreset (indexed ("other"), 1, 2, 3, 4);
    mOps->loadBankFromPreset (indexed ("other"), 2, 3);
    // The record was not cleared, so it opens with the "all" from the selection in SetUp. One
    // pattern load then gives "into 1234", its four arguments in order, and the bank load gives
    // "pattern 2,3".
    EXPECT_EQ (mChunk.reads, (juce::StringArray { "all", "into 1234", "pattern 2,3" }));
    EXPECT_EQ (mEvents, (std::vector<Event> { { 4, 0, 0, "Proj" }, { 4, 0, 0, "Proj" } }));

    mEvents.clear();
    // This attribute exists only in memory. It has to survive the call that does nothing and
    // vanish in the next one, which reads the header from the file again.
    current().setAttribute ("Unsaved", "edit", false);
    mOps->loadPatternsFromPreset (current());
    EXPECT_TRUE (mEvents.empty()) << "the current preset as source does nothing";
    mOps->loadPatternsFromPreset (indexed ("other"));
    EXPECT_EQ (mChunk.reads[mChunk.reads.size() - 1], "patterns");
    EXPECT_EQ (mEvents, (std::vector<Event> { { 4, 0, 0, "Other" } })) << "the event names the source";
    EXPECT_EQ (current().getAttribute ("Unsaved"), "") << "the header was re-read from the file first";

    // Two kits in a row cover both ways to a name: "other" has no Kit attribute and lends its own
    // name, "named" brings "Funk Kit". Each load reports event 9 with the project's name, not the
    // source's.
    mEvents.clear();
    mOps->loadKitFromPreset (indexed ("other"), false);
    EXPECT_EQ (current().getAttribute ("Kit"), "Other") << "a kit without a name is named after its preset";
    EXPECT_EQ (style (0), "OtherZero");
    EXPECT_EQ (style (2), "") << "every drum comes from the kit";
    mOps->loadKitFromPreset (indexed ("named"), false);
    EXPECT_EQ (current().getAttribute ("Kit"), "Funk Kit");
    EXPECT_EQ (mEvents, (std::vector<Event> { { 9, 0, 0, "Proj" }, { 9, 0, 0, "Proj" } }));
}

// Follows the copy preference, parameter 2379, through its three values: 2 asks, 1 copies without
// asking and 0 saves without copies.
TEST_F (ProjectOperations, SavingAsksOnlyWhenItMayAndRemembersDontAskAgain)
{
    // A Sample drum whose sample exists makes the project one "with samples".
    const auto sample = mHome.getChildFile ("kick.wav");
    ASSERT_TRUE (sample.replaceWithText ("RIFF"));
    // The callbacks below capture these locals by reference. They are declared before ops, so they
    // outlive it.
    int asked = 0;
    int answer = 0;
    bool tick = false;
    std::vector<std::pair<int, float>> changes;
    // The fixture's operations have no question callback, so this test builds its own, sharing the
    // fixture's filter, manager, data image and list of saves.
    KRMProjectOperations::Services s { mFilter, *mManager, mChunk, nullptr, mParameters, {}, {}, {}, {} };
    s.startSaver = [this] (KRMPreset& p, bool copy, bool cur) {
        mSaves.push_back ({ p.getName(), copy, cur });
        return true;
    };
    // Plays the user: tick becomes the state of the "don't ask again" box and answer the chosen
    // button, where 1 copies the samples and 0 does not.
    s.askCopySamples = [&] (bool& dontAsk) {
        ++asked;
        dontAsk = tick;
        return answer;
    };
    // The new value is also written to mParameters, as a real preference change would be. Without
    // that the next save would read 2 again and ask once more.
    s.changePreference = [&] (int id, float v) {
        changes.push_back ({ id, v });
        mParameters.values[id] = v;
    };
    KRMProjectOperations ops (std::move (s));

    mParameters.values[2379] = 2.0f;
    ops.saveCurrentProject();
    EXPECT_EQ (asked, 0) << "no samples, no question";
    ASSERT_EQ (mSaves.size(), 1u);
    EXPECT_FALSE (mSaves[0].copySamples);
    EXPECT_FALSE (mSaves[0].makeCurrent);

    // Three things make drum 2 count as having samples: generator value 3, a path to a file that
    // exists, and a sample marked as not packed.
    mParameters.values[2480 + 2] = 3.0f;
    current().setDrumAttribute (2, "SAMPLE_PATH_0", sample.getFullPathName(), false);
    current().setDrumAttribute (2, "SAMPLE_PACKED_0", "False", false);
    answer = 1;
    ops.saveCurrentProject();
    EXPECT_EQ (asked, 1);
    EXPECT_TRUE (mSaves.back().copySamples);
    EXPECT_TRUE (changes.empty());

    // Answering 0 with the box ticked stores 0 as the preference. The save after it therefore asks
    // nothing, and the count stays at 2.
    answer = 0;
    tick = true;
    ops.saveCurrentProject();
    EXPECT_FALSE (mSaves.back().copySamples);
    EXPECT_EQ (changes, (std::vector<std::pair<int, float>> { { 2379, 0.0f } }));
    ops.saveCurrentProject();
    EXPECT_EQ (asked, 2) << "never asked again";
    EXPECT_FALSE (mSaves.back().copySamples);

    // With preference 1 the samples are copied although the last answer given was no.
    mParameters.values[2379] = 1.0f;
    ops.saveCurrentProject();
    EXPECT_TRUE (mSaves.back().copySamples);

    mParameters.values[2379] = 2.0f;
    mOps->saveCurrentProject(); // no editor: nobody to ask
    EXPECT_FALSE (mSaves.back().copySamples);
    EXPECT_EQ (asked, 2);
}

// Checks how the number for a user copy is chosen: a name is passed over when the index has it and
// also when only a folder of that name exists.
TEST_F (ProjectOperations, AFactoryProjectSavedWithSamplesBecomesANumberedUserCopyThatNeverOverwritesAnEarlierOne)
{
    auto* factory = dynamic_cast<KRMPreset*> (mManager->getIndexedPreset ("other"));
    mOps->saveProjectWithSamples (*factory);
    ASSERT_EQ (mSaves.size(), 1u);
    EXPECT_EQ (mSaves[0].preset, "Other2");
    EXPECT_TRUE (mSaves[0].copySamples);
    EXPECT_TRUE (mSaves[0].makeCurrent);

    // The folder is made behind the manager's back, so only a look at the disk can find that this
    // name is taken.
    mLibrary.getChildFile ("User").getChildFile ("Other3").createDirectory();
    mOps->saveProjectWithSamples (*factory);
    EXPECT_EQ (mSaves.back().preset, "Other4") << "Other2 is indexed, Other3 is a user folder";

    // A user project needs no copy, so the same preset is saved and the current one does not have
    // to change.
    mOps->saveProjectWithSamples (current());
    EXPECT_EQ (mSaves.back().preset, "Proj") << "a user project is saved as it is";
    EXPECT_FALSE (mSaves.back().makeCurrent);
}

TEST_F (ProjectOperations, CopyingSamplesIntoAFactoryProjectSavesAUserCopyInstead)
{
    ASSERT_TRUE (mFilter.setCurrentPreset (mManager->getIndexedPreset ("other")));
    const auto sample = mHome.getChildFile ("kick.wav");
    ASSERT_TRUE (sample.replaceWithText ("RIFF"));
    current().setDrumAttribute (0, "SAMPLE_PATH_0", sample.getFullPathName(), false);
    // Drum 0 is set to the Sample generator and the preference to copying, so the save reaches its
    // decision without a question.
    mParameters.values[2480] = 3.0f;
    mParameters.values[2379] = 1.0f;
    mOps->saveCurrentProject();
    ASSERT_EQ (mSaves.size(), 1u);
    EXPECT_EQ (mSaves[0].preset, "Other2");
    EXPECT_TRUE (mSaves[0].copySamples);

    mParameters.values[2379] = 0.0f;
    mOps->saveCurrentProject();
    EXPECT_EQ (mSaves.back().preset, "Other") << "without copies the project is saved where it is";
}

TEST_F (ProjectOperations, ANewProjectReplacesTheInstrumentsDataAndIsSavedUnderItsName)
{
    // Drops the read made when SetUp selected the project; the "all" expected below can then only
    // come from the new project.
    mChunk.reads.clear();
    mOps->saveNewProjectAs ("Fresh");
    EXPECT_EQ (mChunk.reads, (juce::StringArray { "all" })) << "the New Project data replaced the instrument's";
    EXPECT_TRUE (current().isProductPreset());
    ASSERT_EQ (mSaves.size(), 1u);
    EXPECT_EQ (mSaves[0].preset, "Fresh");
    EXPECT_TRUE (mSaves[0].makeCurrent);
}

TEST_F (ProjectOperations, TheHeaderRewriteRecordsWhetherTheInstrumentsPatternsAreEmpty)
{
    // A real pattern store, empty at first. The operations are rebuilt over it because those from
    // SetUp have none and could not tell whether the patterns are empty.
    KRMPatternRecallInfoReader store;
    makeOperations (&store);
    auto& project = current();
    ASSERT_TRUE (mManager->savePresetData (&mChunk, &project, false));

    ASSERT_TRUE (mOps->updatePresetFile (project));
    EXPECT_EQ (project.getAttribute ("SEQ_EMPTY"), "1");
    // Bank 1, pattern 2, step 3, track 4, with the value 1: a single step is enough to turn
    // SEQ_EMPTY from "1" to "0" at the next rewrite.
    store.setStepOn (1, 2, 3, 4, 1);
    ASSERT_TRUE (mOps->updatePresetFile (project));
    EXPECT_EQ (project.getAttribute ("SEQ_EMPTY"), "0");
    // The file's header says so too, and its data section is kept.
    KRMPreset reread (mManager.get(), project.getFile(), "KRMProject");
    // A second preset object on the same file shows what was written to disk, not what the project
    // holds in memory.
    reread.readXmlFromFile();
    EXPECT_EQ (reread.getAttribute ("SEQ_EMPTY"), "0");

    // The second argument asks for the reset. The step set above is still in the store, so finding
    // it empty shows that the load cleared it.
    mOps->loadKitFromPreset (indexed ("other"), true);
    EXPECT_TRUE (store.isPatternStoreEmpty()) << "a kit load with reset clears the four banks";
}

// The real data image: a drum copy puts the source program on the target.
TEST_F (ProjectOperations, ACopiedDrumsProgramReachesTheTargetInTheDataImage)
{
    KRMParameterHandler handler { 0 };
    KRMPresetChunkManager image { &handler };
    image.loadDefaults();
    // The filter has to use the same image as the operations; otherwise selecting the project
    // would still read into mChunk.
    mFilter.initialiseWithPreset (&image, mManager.get(), 0, nullptr);
    makeOperations (&image.getPatternStore(), &image);
    // A project becomes current only with a data image that reads.
    ASSERT_TRUE (mManager->savePresetData (&image, mManager->getIndexedPreset ("proj"), false));
    ASSERT_TRUE (mFilter.setCurrentPreset (mManager->getIndexedPreset ("proj")));

    const int slot = 0, word = 4;
    // Program 3 is drum 2. The word is marked there, and the check below makes sure that program
    // 6, drum 5, does not hold 1234 already, since the copy would then prove nothing.
    image.setModuleWord (3, slot, word, 1234);
    ASSERT_NE (image.getModuleWord (6, slot, word), 1234);
    mOps->copyInstrument (2, 5, true); // drums 0-15 are programs 1-16
    EXPECT_EQ (image.getModuleWord (6, slot, word), 1234);
    EXPECT_EQ (image.getModuleWord (3, slot, word), 1234);
    EXPECT_EQ (style (5), "Two");
    // The image is a local and is destroyed before TearDown runs, so the filter lets go of the
    // project here while the image still exists.
    mFilter.setCurrentPreset (nullptr);
}

// A move takes the drum to its target whole or not at all: onto itself, or
// when the snapshot it copies from cannot be written (a file stands where
// the temporary folder should be), the source keeps the drum. The rows run
// in order on one project.
TEST_F (ProjectOperations, AMoveLeavesTheDrumInExactlyOnePlace)
{
    // at2 and at6 are the styles expected on drums 2 and 6 after the row; in each row exactly one
    // of them is "Two".
    struct Case
    {
        const char* name;
        int from, to;
        bool noTemporaryFolder;
        juce::String at2, at6;
    };
    // The first two rows have to leave the drum on 2, because the third moves it from there.
    const Case cases[] = {
        { "2 onto itself", 2, 2, false, "Two", "" },
        { "2 to 6 without a temporary folder", 2, 6, true, "Two", "" },
        { "2 to 6", 2, 6, false, "", "Two" },
    };
    const auto temp = finder()->getTempFolder();
    // A sibling path keeps the move a plain rename, and the sentinel file travels with the folder,
    // so TearDown still finds it after the folder is put back.
    const auto aside = temp.getSiblingFile (temp.getFileName() + "-aside");
    mParameters.values[2480 + 2] = 1.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mChunk.reads.clear();
        mEvents.clear();
        if (c.noTemporaryFolder)
        {
            ASSERT_TRUE (temp.moveFileTo (aside));
            // With a file at this path no scratch folder can be created beneath it, which makes
            // writing the snapshot fail.
            ASSERT_TRUE (temp.replaceWithText ("not a folder"));
        }
        mOps->moveInstrument (c.from, c.to);
        if (c.noTemporaryFolder)
        {
            // The folder is restored before the checks, since scratchFolders looks inside it and
            // the next row needs it.
            ASSERT_TRUE (temp.deleteFile());
            ASSERT_TRUE (aside.moveFileTo (temp));
        }
        EXPECT_EQ (style (2), c.at2);
        EXPECT_EQ (style (6), c.at6);
        // An empty at2 marks the one row where the drum really moved. In the other two a reset of
        // the source would lose the drum.
        EXPECT_EQ (mChunk.reads.contains ("default 1,2"), c.at2.isEmpty()) << "the source is reset only once it moved";
        ASSERT_EQ (mEvents.size(), 1u) << "the event's reload ends the job";
        EXPECT_EQ (scratchFolders(), 0);
    }
}

// A kit taken from a preset whose file cannot be read changes nothing: not
// the drums, not the kit's name, not the patterns, and nothing is reported
// as loaded.
TEST_F (ProjectOperations, AKitFromAPresetThatCannotBeReadChangesNothing)
{
    KRMPatternRecallInfoReader store;
    makeOperations (&store);
    // Sets up something to lose: one step in the patterns, a kit name of its own and a cleared
    // modified flag, so each kind of unwanted change shows up below.
    store.setStepOn (1, 2, 3, 4, 1);
    current().setAttribute ("Kit", "Mine", false);
    current().setModified (false);
    struct Case
    {
        const char* name;
        const char* source;
        std::function<void (const juce::File&)> spoil;
    };
    // Each row spoils a different preset, because the file from the first row stays deleted.
    const Case cases[] = {
        { "its file has gone", "other", [] (const juce::File& f) { EXPECT_TRUE (f.deleteFile()); } },
        { "its file is not a preset", "named", [] (const juce::File& f) { EXPECT_TRUE (f.replaceWithText ("not a preset")); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        mChunk.reads.clear();
        mEvents.clear();
        // The preset remains in the manager's index after its file is spoiled, so it can still be
        // handed over as a source.
        c.spoil (indexed (c.source).getFile());
        // Called with the reset on: the source has to prove readable before the banks are cleared,
        // or the step would be lost with no kit to replace it.
        EXPECT_FALSE (mOps->loadKitFromPreset (indexed (c.source), true));
        EXPECT_EQ (style (1), "One");
        EXPECT_EQ (style (2), "Two");
        EXPECT_EQ (current().getAttribute ("Kit"), "Mine");
        EXPECT_FALSE (store.isPatternStoreEmpty()) << "the banks are kept";
        EXPECT_TRUE (mChunk.reads.isEmpty());
        EXPECT_TRUE (mEvents.empty()) << "no kit-loaded event";
        EXPECT_FALSE (current().isModified());
    }
}

// Takes a project out to a package and back in with only a progress callback supplied, then offers
// a file that is no package.
TEST_F (ProjectOperations, APackageIsWrittenAndReadThroughTheOperationsWithoutAnEditorReportingItsProgress)
{
    std::mutex lock;
    std::vector<std::pair<float, juce::String>> progress;
    KRMProjectOperations::Services s { mFilter, *mManager, mChunk, nullptr, mParameters, {}, {}, {}, {} };
    // The lock lets the callback be called from a thread other than the test's.
    s.postProgress = [&] (float f, const juce::String& text) {
        std::lock_guard<std::mutex> g (lock);
        progress.push_back ({ f, text });
    };
    KRMProjectOperations ops (std::move (s));
    // Differs from the "data" in the project's file, so the check on the imported project shows
    // that the package carries the live image.
    mChunk.image = bytesOf ("the project as it plays");

    const auto package = mHome.getChildFile ("Proj.kpk");
    juce::String why;
    ASSERT_TRUE (ops.exportProjectPackage (package, why)) << why;
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), std::make_pair (1.0f, juce::String ("Exporting project...")));
    const auto written = package.getSize();
    // Writing to the same path again has to give the same size; appending to the old package would
    // make it grow.
    ASSERT_TRUE (ops.exportProjectPackage (package, why)) << why;
    EXPECT_EQ (package.getSize(), written) << "an export over a package replaces it";

    progress.clear();
    ASSERT_TRUE (ops.importProjectPackage (package, why)) << why;
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.back(), std::make_pair (1.0f, juce::String ("Importing project...")));
    // "proj" is taken, so the import gets the next free id, "proj_2", and the name follows as
    // "Proj_2".
    auto* imported = mManager->getIndexedPreset ("proj_2");
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->getName(), "Proj_2");
    // A fresh data image, so the bytes it receives can only come from the imported project's own
    // file.
    FakeChunk data;
    imported->loadFromOwnFile (&data);
    EXPECT_EQ (data.lastRead, bytesOf ("the project as it plays"));

    const auto notAPackage = mHome.getChildFile ("bad.kpk");
    ASSERT_TRUE (notAPackage.replaceWithText ("no package at all"));
    // Files and folders are both counted through the whole library, so even an empty folder left
    // by the refused import would be noticed.
    const auto before = mLibrary.findChildFiles (juce::File::findFilesAndDirectories, true).size();
    EXPECT_FALSE (ops.importProjectPackage (notAPackage, why));
    EXPECT_TRUE (why.contains ("no project package")) << why;
    EXPECT_EQ (mLibrary.findChildFiles (juce::File::findFilesAndDirectories, true).size(), before);
}

TEST_F (ProjectOperations, TheChoosersNameThePackageAndAnExistingOneIsReplacedOnlyWhenTheUserSaysSo)
{
    // Answers are queued before the call and used up in the order in which the dialogs appear:
    // first the button, then, for a chooser, the file.
    krmtest::ScriptedDialogs answers;
    // A chosen name with blanks around it and another extension gives the
    // trimmed name with ".kpk" beside it; that file exists, and "No" keeps it.
    const auto existing = mHome.getChildFile ("My Kit.kpk");
    ASSERT_TRUE (existing.replaceWithText ("an older package"));
    // The ".txt" goes first, then the blanks at both ends: "  My Kit .txt" becomes "My Kit" and
    // then "My Kit.kpk", the file created above.
    answers.then (0, mHome.getChildFile ("  My Kit .txt"));
    answers.then (1); // "No"
    mOps->exportProjectFile();
    EXPECT_EQ (existing.loadFileAsString(), "an older package");
    auto seen = answers.seen();
    // Exactly two dialogs, the chooser and the question; a refusal must not bring up a third.
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].title, "Select the output file");
    EXPECT_EQ (seen[1].kind, platform::dialogs::Kind::question);

    // The same choice with the other answer, so only the "Yes" can account for the replaced file.
    answers.then (0, mHome.getChildFile ("  My Kit .txt"));
    answers.then (0); // "Yes"
    mOps->exportProjectFile();
    EXPECT_NE (existing.loadFileAsString(), "an older package");
    EXPECT_FALSE (answers.progressOf().empty()) << "the export shows its progress";
    EXPECT_EQ (answers.progressWindowsOpen(), 0);

    // A cancelled chooser imports nothing; a chosen package is imported.
    answers.then (-1);
    mOps->importProjectFile();
    EXPECT_EQ (mManager->getIndexedPreset ("proj_2"), nullptr);
    // By now this file is a real package, written by the export above, so importing it adds
    // "proj_2".
    answers.then (0, existing);
    mOps->importProjectFile();
    EXPECT_NE (mManager->getIndexedPreset ("proj_2"), nullptr);
    EXPECT_EQ (answers.seen().back().title, "Select the project to import");
}
