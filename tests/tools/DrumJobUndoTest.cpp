// Drum jobs and their undo through the whole processor, with the factory
// library installed: after a job is undone the kernel ends with every
// program running, so the next job starts, finishes and can be undone too.
// A kit load, its undo and its redo leave only the user's steps in the
// history, and each state plays like the kit it names. A load whose source
// is missing, damaged or gone before it is read changes nothing, says so,
// leaves no step and no busy state, and the next job runs; so do a sample
// load from such a file, a save or save as that cannot be written, and a
// drum job whose source and target are the same drum.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMLoadUndoActions.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMPresetLoader.h"
#include "plugin/KRMProjectOperations.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace VELTRUM;

namespace
{
// The lines written to the log while it is installed, from any thread.
struct LogCapture final : juce::Logger
{
    LogCapture() { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& m) override
    {
        const std::lock_guard<std::mutex> l (lock);
        lines.add (m);
    }
    bool saw (const juce::String& start)
    {
        const std::lock_guard<std::mutex> l (lock);
        for (const auto& line : lines)
            if (line.startsWith (start))
                return true;
        return false;
    }
    std::mutex lock;
    juce::StringArray lines;
};

class DrumJobUndo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = platform::processTempFolder().getChildFile ("drum-job-undo");
        platform::removeTreeNoFollow (home);
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
    }
    void TearDown() override
    {
        processor.reset();
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (home);
    }

    void run (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
    }
    // Host blocks and the message loop until no load, reload or job runs,
    // then a little longer, as a host goes on playing.
    bool settle (int ms = 15000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);
        while (std::chrono::steady_clock::now() < end)
        {
            run (20);
            auto* loader = manager->getLoader();
            if (! manager->isLoadBusy() && (loader == nullptr || ! loader->isRunning()) && processor->isInstrumentInKernel()
                && ! processor->getUndoOwner()->isLoadRunning() && ! manager->isRetryScheduled())
            {
                run (500);
                return true;
            }
        }
        return false;
    }
    juce::StringArray history() { return processor->getUndoManager().getUndoDescriptions(); }
    juce::String kitName() { return processor->getFilterManager (0)->getCurrentPreset()->getAttribute ("Kit"); }
    int indexOfKit (const char* id)
    {
        return processor->getFilterManager (0)->indexOfFilteredPreset (KRMPresetManager::getInstance()->getIndexedPreset (id));
    }
    // The energy of drum 1 struck once, over every output, after the tails
    // of anything played before have died away.
    double drumOneEnergy()
    {
        constexpr int note = drumnotes::noteOfDrum (0);
        double e = 0.0;
        for (int b = 0; b < 200; ++b)
        {
            juce::MidiBuffer none;
            processor->processBlock (buffer, none);
        }
        for (int b = 0; b < 40; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    e += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        }
        return e;
    }

    // One step of the user's to keep, and what the instrument holds then.
    struct Held
    {
        juce::StringArray history;
        juce::String kit;
        double energy;
    };
    Held takeOneUserStep()
    {
        processor->getUndoManager().clearUndoHistory();
        EXPECT_TRUE (manager->copyInstrument (2, 7));
        EXPECT_TRUE (settle());
        Held held { history(), kitName(), drumOneEnergy() };
        EXPECT_EQ (held.history.size(), 1);
        EXPECT_GT (held.energy, 1e-3) << "drum 1 sounds";
        return held;
    }
    // The instrument holds and plays what it did with the history it had,
    // and the next job runs and is one step more.
    void expectHeldAndTheNextJobRuns (const Held& held)
    {
        EXPECT_EQ (history(), held.history) << "no step";
        EXPECT_EQ (kitName(), held.kit);
        EXPECT_NEAR (drumOneEnergy(), held.energy, 0.02 * held.energy) << "drum 1 plays as before";
        ASSERT_TRUE (manager->copyInstrument (1, 6)) << "the next job starts";
        ASSERT_TRUE (settle());
        EXPECT_EQ (history().size(), held.history.size() + 1);
    }

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    KRMUIEventManager* manager = nullptr;
    juce::AudioBuffer<float> buffer { 34, 512 };
};
} // namespace

TEST_F (DrumJobUndo, AfterAnUndoneDrumJobTheNextJobStartsFinishesAndUndoes)
{
    struct Case
    {
        const char* name;
        std::function<void (KRMUIEventManager&)> job;
    };
    const Case cases[] = {
        { "copy 0 to 5", [] (KRMUIEventManager& m) { m.copyInstrument (0, 5); } },
        { "swap 1 and 2", [] (KRMUIEventManager& m) { m.swapInstruments (1, 2); } },
    };
    const juce::StringArray one { "\nLoad Instrument" };
    ASSERT_TRUE (settle());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->getUndoManager().clearUndoHistory();
        c.job (*manager);
        ASSERT_TRUE (settle()) << "the job";
        EXPECT_EQ (history(), one);

        processor->undo();
        ASSERT_TRUE (settle()) << "its undo";
        EXPECT_TRUE (history().isEmpty());
        EXPECT_TRUE (processor->getUndoManager().canRedo());

        // The next job: deferred or not, it runs and is one step.
        manager->copyInstrument (1, 6);
        ASSERT_TRUE (settle()) << "the next job never finished";
        EXPECT_EQ (history(), one);
        processor->undo();
        ASSERT_TRUE (settle()) << "the next job's undo";
        EXPECT_TRUE (history().isEmpty()) << "undo was refused";
    }
}

// Values the instrument resends to carry a loaded or restored kit to the
// kernel are not the user's edits: after each step the history holds exactly
// the steps taken, the redo survives the undo, and the kit plays like the kit
// it names. The resent values race the reload's end, so the rounds repeat.
TEST_F (DrumJobUndo, AKitLoadItsUndoAndRedoLeaveOnlyTheUsersStepsAndPlayTheKitTheyName)
{
    ASSERT_TRUE (settle());
    const int kitB = indexOfKit (factory::kPhysicalKit.id);
    ASSERT_GE (kitB, 0);
    processor->getUndoManager().clearUndoHistory();
    const juce::String nameA = kitName();
    ASSERT_NE (nameA, factory::kPhysicalKit.name);
    const double energyA = drumOneEnergy();
    ASSERT_GT (energyA, 1e-3) << "kit A's drum 1 sounds";

    enum Action { kLoadB, kUndo, kRedo };
    struct Step
    {
        const char* name;
        Action action;
        juce::StringArray history;
        bool canRedo;
        bool isB;
    };
    const juce::StringArray loaded { "\nLoad Kit" };
    const Step steps[] = {
        { "load kit B", kLoadB, loaded, false, true },
        { "undo", kUndo, {}, true, false },
        { "redo", kRedo, loaded, false, true },
        { "undo again", kUndo, {}, true, false },
    };
    double energyB = -1.0;
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        processor->getUndoManager().clearUndoHistory();
        for (const auto& s : steps)
        {
            SCOPED_TRACE (s.name);
            if (s.action == kLoadB)
                ASSERT_TRUE (manager->loadPreset (2, kitB, false));
            else if (s.action == kUndo)
                processor->undo();
            else
                processor->redo();
            ASSERT_TRUE (settle());
            EXPECT_EQ (history(), s.history) << "redo: " << processor->getUndoManager().getRedoDescription();
            EXPECT_EQ (processor->getUndoManager().canRedo(), s.canRedo);
            EXPECT_EQ (kitName(), s.isB ? juce::String (factory::kPhysicalKit.name) : nameA);
            const double e = drumOneEnergy();
            if (s.isB && energyB < 0.0)
            {
                energyB = e;
                ASSERT_GT (energyB, 1e-3) << "kit B's drum 1 sounds";
                ASSERT_GT (std::abs (energyB - energyA), 0.1 * energyA) << "the two kits play apart";
            }
            const double expected = s.isB ? energyB : energyA;
            EXPECT_NEAR (e, expected, 0.02 * expected) << "drum 1 plays like the kit named";
        }
    }
}

// Every library load through the processor, against a source that is
// missing, damaged (its attributes read, its data cut short) or removed
// after the load started and before it was read: the instrument plays and
// holds what it did, the history is as it was, the load says it failed, the
// busy state ends, and the next job runs and can be undone.
TEST_F (DrumJobUndo, ALoadFromAMissingDamagedOrVanishingSourceChangesNothingAndTheNextJobRuns)
{
    ASSERT_TRUE (settle());
    auto* source = KRMPresetManager::getInstance()->getIndexedPreset (factory::kPhysicalKit.id);
    ASSERT_NE (source, nullptr);
    const auto file = source->getFile();
    juce::MemoryBlock original;
    ASSERT_TRUE (file.loadFileAsData (original));
    const int index = indexOfKit (factory::kPhysicalKit.id);
    ASSERT_GE (index, 0);
    ASSERT_NE (kitName(), juce::String (factory::kPhysicalKit.name));

    // The XML section whole, the data section cut half way.
    juce::MemoryBlock damaged (original);
    {
        juce::MemoryInputStream in (original, false);
        in.skipNextBytes (4);
        const auto xmlBytes = (size_t) in.readInt();
        const size_t dataStart = 8 + xmlBytes + 5 + 4;
        ASSERT_LT (dataStart, original.getSize());
        damaged.setSize (dataStart + (original.getSize() - dataStart) / 2);
    }

    struct Operation
    {
        const char* name;
        std::function<void (KRMUIEventManager&, int)> start;
        bool readsAtOnce; // the starter waits for its read: nothing can go mid-way
    };
    const Operation operations[] = {
        { "kit load", [] (KRMUIEventManager& m, int i) { EXPECT_TRUE (m.loadPreset (2, i, false)); }, false },
        { "project load", [] (KRMUIEventManager& m, int i) { EXPECT_TRUE (m.loadPreset (1, i, false)); }, false },
        { "patterns load", [] (KRMUIEventManager& m, int i) { EXPECT_TRUE (m.loadPreset (4, i, false)); }, false },
        { "drum load", [] (KRMUIEventManager& m, int i) { EXPECT_TRUE (m.loadInstrument (i, 0, 0)); }, false },
        { "pattern load", [] (KRMUIEventManager& m, int i) { m.loadPatternPreset (i, nullptr, 0, 0, 0, 0); }, true },
        { "bank load", [] (KRMUIEventManager& m, int i) { m.loadBankPreset (i, nullptr, 0, 0); }, true },
    };
    enum Fault { kMissing, kDamaged, kGoneMidWay };
    const std::pair<Fault, const char*> faults[] = { { kMissing, "missing" }, { kDamaged, "damaged" },
                                                     { kGoneMidWay, "gone mid-way" } };
    auto patternsHash = [this] {
        const auto* data = processor->getPatternStore().getPatternData();
        return std::vector<uint8_t> (data, data + kPatternStoreBytes);
    };
    const juce::StringArray one { "\nLoad Instrument" };

    for (const auto& op : operations)
        for (const auto& [fault, faultName] : faults)
        {
            if (fault == kGoneMidWay && op.readsAtOnce)
                continue;
            SCOPED_TRACE (juce::String (op.name) + ", source " + faultName);
            processor->getUndoManager().clearUndoHistory();
            manager->copyInstrument (2, 7); // one step of the user's to keep
            ASSERT_TRUE (settle());
            const auto historyBefore = history();
            ASSERT_EQ (historyBefore, one);
            const auto kitBefore = kitName();
            const auto patternsBefore = patternsHash();
            const double energyBefore = drumOneEnergy();
            ASSERT_GT (energyBefore, 1e-3) << "drum 1 sounds";

            if (fault == kMissing)
                ASSERT_TRUE (file.deleteFile());
            else if (fault == kDamaged)
                ASSERT_TRUE (file.replaceWithData (damaged.getData(), damaged.getSize()));
            op.start (*manager, index);
            if (fault == kGoneMidWay)
                ASSERT_TRUE (file.deleteFile());
            ASSERT_TRUE (settle()) << "the busy state ends";
            ASSERT_TRUE (file.replaceWithData (original.getData(), original.getSize()));

            auto* loader = dynamic_cast<KRMPresetLoader*> (manager->getLoader());
            ASSERT_NE (loader, nullptr);
            EXPECT_EQ (loader->getStatus(), "Load failed");
            EXPECT_EQ (history(), historyBefore) << "no step for a load that never happened";
            EXPECT_TRUE (processor->getUndoManager().canUndo());
            EXPECT_EQ (kitName(), kitBefore);
            EXPECT_TRUE (patternsHash() == patternsBefore) << "the pattern store is as it was";
            EXPECT_NEAR (drumOneEnergy(), energyBefore, 0.02 * energyBefore) << "drum 1 plays as before";

            ASSERT_TRUE (manager->copyInstrument (1, 6)) << "the next job starts";
            ASSERT_TRUE (settle());
            EXPECT_EQ (history().size(), 2);
            processor->undo();
            ASSERT_TRUE (settle());
            EXPECT_EQ (history(), historyBefore) << "and its undo is taken";
        }
}

// A drum copy, swap or move whose snapshot of the instrument cannot be
// written (a file stands where the temporary folder should be) changes no
// drum and leaves no step; once the folder is back the next job runs.
TEST_F (DrumJobUndo, ADrumJobWithoutItsSnapshotChangesNoDrumAndLeavesNoStep)
{
    ASSERT_TRUE (settle());
    const auto temp = VeltrumFindFolder::getInstance()->getTempFolder();
    const auto aside = temp.getSiblingFile (temp.getFileName() + "-aside");
    struct Case
    {
        const char* name;
        std::function<bool (KRMUIEventManager&)> start;
        const char* status; // null: a move ends as a plain job (it has no step)
    };
    const Case cases[] = {
        { "copy 0 to 5", [] (KRMUIEventManager& m) { return m.copyInstrument (0, 5); }, "Load failed" },
        { "swap 0 and 5", [] (KRMUIEventManager& m) { return m.swapInstruments (0, 5); }, "Load failed" },
        { "move 0 to 5", [] (KRMUIEventManager& m) { return m.moveInstrument (0, 5); }, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor->getUndoManager().clearUndoHistory();
        const double energyBefore = drumOneEnergy();
        ASSERT_GT (energyBefore, 1e-3) << "drum 1 sounds";

        ASSERT_TRUE (temp.moveFileTo (aside));
        ASSERT_TRUE (temp.replaceWithText ("in the way"));
        EXPECT_TRUE (c.start (*manager));
        const bool settled = settle();
        ASSERT_TRUE (temp.deleteFile() && aside.moveFileTo (temp));
        ASSERT_TRUE (settled) << "the busy state ends";

        auto* loader = dynamic_cast<KRMPresetLoader*> (manager->getLoader());
        ASSERT_NE (loader, nullptr);
        if (c.status != nullptr)
            EXPECT_EQ (loader->getStatus(), c.status);
        EXPECT_TRUE (history().isEmpty()) << "no step for a job that never happened";
        EXPECT_NEAR (drumOneEnergy(), energyBefore, 0.02 * energyBefore) << "drum 1 stays where it was";

        ASSERT_TRUE (manager->copyInstrument (1, 6)) << "the next job starts";
        ASSERT_TRUE (settle());
        EXPECT_EQ (history(), (juce::StringArray { "\nLoad Instrument" }));
    }
}

// A save into a folder that cannot be written writes nothing, says why,
// leaves the instrument, the history and the busy state as they were, and
// the next job runs.
TEST_F (DrumJobUndo, ASaveThatCannotBeWrittenSaysSoAndChangesNothing)
{
    ASSERT_TRUE (settle());
    auto* operations = processor->getProjectOperations();
    ASSERT_NE (operations, nullptr);
    auto* project = operations->getCurrentPreset();
    ASSERT_NE (project, nullptr);
    const auto folder = project->getFile().getParentDirectory();
    const auto aside = folder.getSiblingFile (folder.getFileName() + "-aside");
    processor->getUndoManager().clearUndoHistory();
    manager->copyInstrument (2, 7);
    ASSERT_TRUE (settle());
    const auto historyBefore = history();
    const double energyBefore = drumOneEnergy();
    ASSERT_GT (energyBefore, 1e-3) << "drum 1 sounds";

    ASSERT_TRUE (folder.moveFileTo (aside));
    ASSERT_TRUE (folder.replaceWithText ("a file where the project's folder should be"));
    auto log = std::make_unique<LogCapture>();
    operations->saveCurrentProject();
    const bool settled = settle();
    const bool told = log->saw ("Save failed");
    log.reset();
    const bool stillAFile = folder.existsAsFile();
    ASSERT_TRUE (folder.deleteFile() && aside.moveFileTo (folder));
    ASSERT_TRUE (settled) << "the busy state ends";
    EXPECT_TRUE (stillAFile) << "nothing was written";
    EXPECT_TRUE (told) << "the failure is told";
    EXPECT_EQ (history(), historyBefore);
    EXPECT_NEAR (drumOneEnergy(), energyBefore, 0.02 * energyBefore);

    ASSERT_TRUE (manager->copyInstrument (1, 6)) << "the next job starts";
    ASSERT_TRUE (settle());
    EXPECT_EQ (history().size(), historyBefore.size() + 1);
}

// A sample load into a layer of a Sample drum whose file is missing, goes
// between the request and the load, or is cut short: the layer keeps the
// sample it holds and still plays it, the kit still names it, no step is
// recorded, the reason is given, and the next load into the layer is made
// and can be undone.
TEST_F (DrumJobUndo, ASampleLoadFromAMissingVanishingOrCutFileKeepsTheLayerAndLeavesNoStep)
{
    ASSERT_TRUE (settle());
    ASSERT_TRUE (manager->loadPreset (2, indexOfKit (factory::kSampleKit.id), false));
    ASSERT_TRUE (settle());
    ASSERT_EQ (kitName(), juce::String (factory::kSampleKit.name));
    auto* owner = processor->getUndoOwner();
    ASSERT_NE (owner, nullptr);
    constexpr int drum = 0, layer = 2; // the layer a hard hit plays
    const auto oldPath = owner->getSampleFilePath (drum, layer);
    ASSERT_TRUE (juce::File (oldPath).existsAsFile()) << oldPath;

    // A tone nothing like the kit's drum, whole and with its second half cut.
    const auto good = home.getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> tone (1, 24000);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.8f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / 48000.0));
        std::unique_ptr<juce::OutputStream> out (good.createOutputStream().release());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        out.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }
    juce::MemoryBlock whole;
    ASSERT_TRUE (good.loadFileAsData (whole));
    const auto cut = home.getChildFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData (whole.getData(), whole.getSize() / 2));

    struct Case
    {
        const char* name;
        juce::File file;
        bool goneBeforeTheLoad;
        const char* reason;
    };
    const Case cases[] = {
        { "missing", home.getChildFile ("none.wav"), false, "Error: Can not find file" },
        { "gone between the request and the load", home.getChildFile ("going.wav"), true, "Error: Can not find file" },
        { "cut short", cut, false, "Error: Can not load file" },
    };
    const auto held = takeOneUserStep();
    const auto& historyBefore = held.history;
    const double energyBefore = held.energy;
    auto loadInto = [&] (const juce::File& file, bool goneBeforeTheLoad) {
        auto* action = new KRMSampleLoadAction (*owner, file, drum, layer, false, true);
        if (goneBeforeTheLoad)
            file.deleteFile();
        processor->performUndoableAction (action, action->getActionName());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.goneBeforeTheLoad)
            ASSERT_TRUE (good.copyFileTo (c.file));
        LogCapture log;
        loadInto (c.file, c.goneBeforeTheLoad);
        ASSERT_TRUE (settle()) << "the busy state ends";
        EXPECT_TRUE (log.saw (c.reason)) << log.lines.joinIntoString ("\n");
        EXPECT_EQ (history(), historyBefore) << "no step for a load that never happened";
        EXPECT_EQ (owner->getSampleFilePath (drum, layer), oldPath) << "the kit names the sample it held";
        EXPECT_NEAR (drumOneEnergy(), energyBefore, 0.02 * energyBefore) << "the layer plays what it held";
    }

    // The next load into the layer is made, plays, and is taken back.
    loadInto (good, false);
    ASSERT_TRUE (settle());
    EXPECT_EQ (history().size(), historyBefore.size() + 1);
    EXPECT_EQ (owner->getSampleFilePath (drum, layer), good.getFullPathName());
    const double energyLoaded = drumOneEnergy();
    EXPECT_GT (std::abs (energyLoaded - energyBefore), 0.1 * energyBefore) << "the tone plays in the drum's place";
    processor->undo();
    ASSERT_TRUE (settle());
    EXPECT_EQ (history(), historyBefore);
    EXPECT_EQ (owner->getSampleFilePath (drum, layer), oldPath);
    EXPECT_NEAR (drumOneEnergy(), energyBefore, 0.02 * energyBefore);
}

// A copy or swap of a drum with itself, like a move onto itself, is
// nothing: the drums stay, no step is recorded, nothing stays busy, and the
// next job runs.
TEST_F (DrumJobUndo, ADrumJobWithTheSameSourceAndTargetIsNothing)
{
    struct Case
    {
        const char* name;
        std::function<bool (KRMUIEventManager&)> start;
    };
    const Case cases[] = {
        { "copy 0 onto 0", [] (KRMUIEventManager& m) { return m.copyInstrument (0, 0); } },
        { "swap 0 with 0", [] (KRMUIEventManager& m) { return m.swapInstruments (0, 0); } },
        { "move 0 onto 0", [] (KRMUIEventManager& m) { return m.moveInstrument (0, 0); } },
    };
    ASSERT_TRUE (settle());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto held = takeOneUserStep();
        EXPECT_FALSE (c.start (*manager)) << "no job starts";
        ASSERT_TRUE (settle()) << "the busy state ends";
        expectHeldAndTheNextJobRuns (held);
    }
}

// Save as, into a user folder that cannot be written or under a name that
// cannot be a file: nothing is written anywhere in the library, the failure
// is told, the instrument keeps its kit and its history, and the next job
// runs.
TEST_F (DrumJobUndo, ASaveAsThatCannotBeWrittenSaysSoAndChangesNothing)
{
    ASSERT_TRUE (settle());
    auto* operations = processor->getProjectOperations();
    ASSERT_NE (operations, nullptr);
    const auto root = KRMPresetManager::getInstance()->getLibraryRoot();
    const auto user = root.getChildFile ("User");
    const auto aside = root.getChildFile ("User-aside");
    struct Case
    {
        const char* name;
        std::function<void (KRMProjectOperations&)> save;
        bool userFolderInTheWay;
    };
    const Case cases[] = {
        { "a copy of the factory kit, the user folder unwritable",
          [] (KRMProjectOperations& o) { o.saveProjectWithSamples (*o.getCurrentPreset()); }, true },
        { "a new project by name, the user folder unwritable",
          [] (KRMProjectOperations& o) { o.saveNewProjectAs ("Mine"); }, true },
        { "a new project under a name with a folder in it",
          [] (KRMProjectOperations& o) { o.saveNewProjectAs ("../Mine"); }, false },
        { "a new project under a name of dots", [] (KRMProjectOperations& o) { o.saveNewProjectAs (".."); }, false },
    };
    auto listing = [&root] {
        juce::StringArray names;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.add (f.getRelativePathFrom (root) + " " + juce::String (f.getSize()));
        names.sort (false);
        return names;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* current = operations->getCurrentPreset();
        ASSERT_NE (current, nullptr);
        ASSERT_FALSE (current->isUserPreset()) << "the factory kit of the start is current";
        const auto held = takeOneUserStep();

        if (c.userFolderInTheWay)
        {
            if (user.exists())
                ASSERT_TRUE (user.moveFileTo (aside));
            ASSERT_TRUE (user.replaceWithText ("a file where the user folder should be"));
        }
        const auto filesBefore = listing();
        auto log = std::make_unique<LogCapture>();
        c.save (*operations);
        const bool settled = settle();
        const bool told = log->saw ("Save failed");
        log.reset();
        const auto filesAfter = listing();
        if (c.userFolderInTheWay)
        {
            ASSERT_TRUE (user.deleteFile());
            if (aside.exists())
                ASSERT_TRUE (aside.moveFileTo (user));
        }
        ASSERT_TRUE (settled) << "the busy state ends";
        EXPECT_EQ (filesAfter, filesBefore) << "nothing was written";
        EXPECT_TRUE (told) << "the failure is told";
        EXPECT_EQ (operations->getCurrentPreset(), current) << "the kit stays current";
        expectHeldAndTheNextJobRuns (held);
    }
}
// A sample load that would also make a drum of another kind a Sample drum
// changes nothing when its file is refused: the drum keeps its generator
// and plays as before, and no step is recorded.
TEST_F (DrumJobUndo, ARefusedSampleLoadLeavesTheDrumsGeneratorAlone)
{
    ASSERT_TRUE (settle());
    auto* owner = processor->getUndoOwner();
    ASSERT_NE (owner, nullptr);
    const auto cut = home.getChildFile ("cut.wav");
    ASSERT_TRUE (cut.replaceWithData ("RIFF\x10\x00\x00\x00WAVEfmt ", 16));
    const std::pair<const char*, juce::File> files[] = { { "missing", home.getChildFile ("none.wav") }, { "cut short", cut } };
    for (const auto& [name, file] : files)
    {
        SCOPED_TRACE (name);
        const auto held = takeOneUserStep();
        processor->performUndoableAction (new KRMSampleLoadAction (*owner, file, 0, 2, true, true), "Load sample");
        ASSERT_TRUE (settle()) << "the busy state ends";
        expectHeldAndTheNextJobRuns (held);
    }
}
