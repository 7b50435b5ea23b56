// The library jobs the editor's wheel, the jog dial's browser and the
// controller's store key start through the UI event manager of a real
// instance on the factory library: the wheel reaches the browser, an entry of
// the browser's drum list loads its drum into the chosen drum, and the store
// key saves the project as a user copy. A save is the manager's one current
// job as a load is: neither starts while the other runs, and a save that an
// editor's close or the instance's end meets leaves a whole file.
#include "ProcessorFixture.h"
#include "PluginTestSupport.h"

#include "kernel/KRMUIEventManager.h"
#include "kernel/VJGuiInterface.h"
#include "midi/KRMWheelHandler.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMOpenEditor.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <limits>

using namespace VELTRUM;

namespace
{
constexpr int kDial = 3169, kLongPress = 3180;

class ProcessorLibraryJobs : public krmtest::ProcessorFixture
{
protected:
    ProcessorLibraryJobs() : ProcessorFixture ("processor-library-jobs") {}

    void prepareHome (const juce::File&) override
    {
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
    }
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
        ASSERT_TRUE (settle());
    }
    bool settle() { return runUntil ([&] { return krmtest::libraryIdle (*processor); }, 20000); }
    // What the editor's hub asks of the UI event manager for every value the
    // views set (the on-screen wheel's among them).
    void setFromEditor (int id, float value) { manager->setParameter (id, value, true, true, true, true, true, false, true); }
    KRMPreset* project() { return dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset()); }

    KRMUIEventManager* manager = nullptr;
};
} // namespace

TEST_F (ProcessorLibraryJobs, TheEditorsWheelTurnsTheJogDialsBrowser)
{
    auto* jog = processor->getWheelHandler();
    ASSERT_NE (jog, nullptr);
    ASSERT_EQ (jog->getJogMode(), KRMWheelHandler::kInstrumentMode);
    // The wheel's mode menu and its turns, as the views set them.
    setFromEditor (kLongPress, (float) KRMWheelHandler::kKitMode);
    EXPECT_EQ (jog->getJogMode(), KRMWheelHandler::kKitMode);
    ASSERT_GE (jog->getNames().size(), 3);
    setFromEditor (kDial, 2.0f);
    EXPECT_EQ (jog->getIndex(), 2);
    EXPECT_EQ (manager->getParameter (kDial), 2.0f) << "the browser's own write of the dial turned nothing";
}

TEST_F (ProcessorLibraryJobs, AnEntryOfTheBrowsersDrumListLoadsItsOwnDrumIntoTheChosenDrum)
{
    auto* jog = processor->getWheelHandler();
    ASSERT_NE (jog, nullptr);
    jog->setJogMode (KRMWheelHandler::kInstrumentMode, false);
    auto& list = jog->getBrowseList();
    // An entry of another kit, on another drum than the target's number.
    constexpr int kTarget = 5;
    const auto currentId = project()->getUniqueId();
    int entry = -1;
    for (int i = 0; i < list.getNumFilteredPresets() && entry < 0; ++i)
        if (list.getFilteredEntryDrum (i) >= 0 && list.getFilteredEntryDrum (i) != kTarget
            && list.getFilteredPreset (i)->getUniqueId() != currentId)
            entry = i;
    ASSERT_GE (entry, 0) << "the factory library lists drums of other kits";
    auto* source = dynamic_cast<KRMPreset*> (list.getFilteredPreset (entry));
    ASSERT_NE (source, nullptr);
    const int sourceDrum = list.getFilteredEntryDrum (entry);
    const auto sourceName = source->getDrumAttribute (sourceDrum, "Drum_name");
    ASSERT_NE (sourceName, project()->getDrumAttribute (kTarget, "Drum_name"));
    processor->getUndoManager().clearUndoHistory();

    EXPECT_FALSE (manager->loadInstrumentIntoDrum (list.getNumFilteredPresets(), kTarget, &list)) << "no entry, no job";
    EXPECT_FALSE (manager->isLoadBusy());
    ASSERT_TRUE (manager->loadInstrumentIntoDrum (entry, kTarget, &list));
    ASSERT_TRUE (settle());
    EXPECT_EQ (project()->getDrumAttribute (kTarget, "Drum_name"), sourceName);
    // The job's step reaches the undo history on the message thread.
    EXPECT_TRUE (runUntil ([&] { return processor->getUndoManager().canUndo(); }, 5000)) << "the load is one undo step";
}

TEST_F (ProcessorLibraryJobs, TheStoreKeySavesAFactoryProjectAsAUserCopyThatBecomesCurrent)
{
    auto* factoryProject = project();
    ASSERT_NE (factoryProject, nullptr);
    ASSERT_FALSE (factoryProject->isUserPreset());
    const auto factoryFile = factoryProject->getFile();
    juce::MemoryBlock factoryBytes, bytesAfter;
    ASSERT_TRUE (factoryFile.loadFileAsData (factoryBytes));
    const auto name = factoryProject->getName();

    manager->storeDrumInUserPreset();
    ASSERT_TRUE (runUntil ([&] { return project() != nullptr && project()->isUserPreset(); }, 20000));
    ASSERT_TRUE (settle());
    auto* stored = project();
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->isUserPreset());
    EXPECT_EQ (stored->getName(), name + "2");
    EXPECT_TRUE (stored->getFile().existsAsFile());
    ASSERT_TRUE (factoryFile.loadFileAsData (bytesAfter));
    EXPECT_EQ (bytesAfter, factoryBytes) << "the factory file is left as it was";
}

namespace
{
// The saved file as a reader finds it: the attribute's value when both its
// sections read whole, else why not.
juce::String savedAttribute (const juce::File& file, const juce::String& name)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "(no file)";
    juce::String problem;
    int64_t dataBytes = -1;
    VeltrumPreset::SectionReaders readers;
    readers.skipXml = true;
    readers.data = [&] (juce::InputStream& data) {
        juce::MemoryBlock bytes;
        data.readIntoMemoryBlock (bytes);
        dataBytes = (int64_t) bytes.getSize();
    };
    if (! VeltrumPreset::readSections (in, readers, std::numeric_limits<int64_t>::max(), problem) || dataBytes <= 0)
        return "(damaged: " + problem + ")";
    KRMPreset back (nullptr, file, KRMPresetManager::kPresetType);
    back.readXmlFromFile();
    return back.getAttribute (name);
}

// The editor as the library side sees it: the hub the saver's progress goes to.
struct OpenEditor final : KRMOpenEditor
{
    struct Hub final : VJGuiInterface
    {
        KernelEventMidiManager* getMidiManager() override { return nullptr; }
    } hubObject;
    VJGuiInterface& hub() override { return hubObject; }
    void setParameterValue (int, float, bool, bool, bool, bool) override {}
    void refreshCurrentPreset() override {}
};

// The user project the store key made of the start-up kit, saved in place
// from then on.
class ProcessorSaves : public ProcessorLibraryJobs
{
protected:
    void SetUp() override
    {
        ProcessorLibraryJobs::SetUp();
        operations = processor->getProjectOperations();
        ASSERT_NE (operations, nullptr);
        manager->storeDrumInUserPreset();
        ASSERT_TRUE (runUntil ([&] { return project() != nullptr && project()->isUserPreset(); }, 20000));
        ASSERT_TRUE (settle());
        file = project()->getFile();
        otherKit = processor->getFilterManager (0)->indexOfFilteredPreset (
            KRMPresetManager::getInstance()->getIndexedPreset (factory::kPhysicalKit.id));
        ASSERT_GE (otherKit, 0);
    }
    void saveWithStyle (const juce::String& style)
    {
        project()->setAttribute ("Style", style, true);
        operations->saveCurrentProject();
    }
    // Nothing but the project's own files in its folder (no half-written one).
    bool onlyWholeFilesBeside() const
    {
        for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*", juce::File::findFiles))
            if (entry.getFile().getFileName().endsWith (".tmp"))
                return false;
        return true;
    }

    KRMProjectOperations* operations = nullptr;
    juce::File file;
    int otherKit = -1;
};
} // namespace

TEST_F (ProcessorSaves, ASaveAndALoadNeverRunAtOnceAndNothingIsLost)
{
    // A save, and a load asked for at once: the load is refused.
    saveWithStyle ("First Save");
    EXPECT_TRUE (manager->isLoadBusy()) << "the save is the one job under way";
    EXPECT_FALSE (manager->loadPreset (2, otherKit, false));
    ASSERT_TRUE (settle());
    EXPECT_EQ (savedAttribute (file, "Style"), "First Save");
    EXPECT_NE (project()->getAttribute (krmattr::kKit), juce::String (factory::kPhysicalKit.name));

    // A load, and a save asked for at once: the save is refused, the load made.
    ASSERT_TRUE (manager->loadPreset (2, otherKit, false));
    operations->saveCurrentProject();
    ASSERT_TRUE (settle());
    EXPECT_EQ (project()->getAttribute (krmattr::kKit), juce::String (factory::kPhysicalKit.name));
    EXPECT_EQ (savedAttribute (file, "Style"), "First Save") << "the refused save wrote nothing";

    // With nothing under way the next save goes through.
    saveWithStyle ("Second Save");
    ASSERT_TRUE (settle());
    EXPECT_EQ (savedAttribute (file, "Style"), "Second Save");
    EXPECT_TRUE (onlyWholeFilesBeside());
}

TEST_F (ProcessorSaves, ASaveGoesOnWhileTheEditorCloses)
{
    auto editor = std::make_unique<OpenEditor>();
    processor->setOpenEditor (editor.get());
    saveWithStyle ("Saved While Closing");
    runFor (1);
    // The editor goes while the saver runs: what it posts meanwhile finds none.
    processor->setOpenEditor (nullptr);
    editor.reset();
    ASSERT_TRUE (settle());
    EXPECT_EQ (savedAttribute (file, "Style"), "Saved While Closing");
    EXPECT_TRUE (onlyWholeFilesBeside());
}

TEST_F (ProcessorSaves, AnInstanceDestroyedDuringASaveLeavesAWholeFile)
{
    const auto before = savedAttribute (file, "Style");
    saveWithStyle ("Saved At The End");
    processor.reset(); // the saver's thread goes with it (ASan, TSan)
    const auto saved = savedAttribute (file, "Style");
    EXPECT_TRUE (saved == "Saved At The End" || saved == before) << saved;
    EXPECT_TRUE (onlyWholeFilesBeside());
}
