// The library jobs the editor's wheel, the jog dial's browser and the
// controller's store key start through the UI event manager of a real
// instance on the factory library: the wheel reaches the browser, an entry of
// the browser's drum list loads its drum into the chosen drum, and the store
// key saves the project as a user copy.
#include "ProcessorFixture.h"
#include "PluginTestSupport.h"

#include "kernel/KRMUIEventManager.h"
#include "midi/KRMWheelHandler.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMProjectOperations.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetFilterManager.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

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
    EXPECT_TRUE (processor->getUndoManager().canUndo()) << "the load is one undo step";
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
