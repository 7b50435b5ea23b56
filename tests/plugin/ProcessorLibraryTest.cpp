// The processor's library side end to end: a kit load started through the UI
// event manager runs on a loader thread until the kernel has reloaded the kit
// and registers its undo step, and an instance destroyed during a load
// leaves no thread and no undo action behind.
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VELTRUM;

namespace
{
class ProcessorLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        mHome = platform::processTempFolder().getChildFile ("processor-library-" + juce::String (++counter));
        mHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", mHome.getFullPathName().toRawUTF8(), 1);
        const auto library = mHome.getChildFile ("Veltrum/Kelvo Ostrovan/Kelvo Ostrovan Library");
        library.getChildFile ("User").createDirectory();
        library.getChildFile ("Factory").createDirectory();
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
    }

    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (mHome);
    }

    // Renders and lets the message loop run until the condition holds.
    bool runUntil (const std::function<bool()>& condition)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 400 && ! condition(); ++i)
        {
            processor->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }
        return condition();
    }

    juce::File mHome;
    std::unique_ptr<KRMAudioProcessor> processor;
    KRMUIEventManager* manager = nullptr;
};
} // namespace

TEST_F (ProcessorLibrary, AKitLoadRunsOnAVerazLoaderUntilTheReloadIsDoneThenRegistersLoadKit)
{
    ASSERT_TRUE (runUntil ([&] { return ! manager->isLoadBusy(); }));
    processor->getUndoManager().clearUndoHistory();
    ASSERT_TRUE (manager->loadPreset (2, -1, false));
    auto* loader = manager->getLoader();
    ASSERT_NE (loader, nullptr);
    auto* thread = dynamic_cast<juce::Thread*> (loader);
    ASSERT_NE (thread, nullptr);
    EXPECT_EQ (thread->getThreadName(), "Veraz Loader");
    ASSERT_TRUE (runUntil ([&] { return ! loader->isRunning(); })) << "the kernel reloaded the kit";
    ASSERT_TRUE (runUntil ([&] { return processor->getUndoManager().canUndo(); }));
    EXPECT_TRUE (processor->getUndoManager().getUndoDescription().contains ("Load Kit"));
    EXPECT_FALSE (manager->isLoadBusy());
}

TEST_F (ProcessorLibrary, AnInstanceDestroyedDuringAKitLoadLeavesNoLoaderThread)
{
    ASSERT_TRUE (runUntil ([&] { return ! manager->isLoadBusy(); }));
    ASSERT_TRUE (manager->loadPreset (2, -1, false));
    ASSERT_NE (manager->getLoader(), nullptr);
    processor.reset(); // the loader, its undo action and its thread go with it (ASan, TSan)
    EXPECT_FALSE (processor);
}
