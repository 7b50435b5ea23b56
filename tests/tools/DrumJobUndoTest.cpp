// Drum jobs and their undo through the whole processor, with the factory
// library installed: after a job is undone the kernel ends with every
// program running, so the next job starts, finishes and can be undone too.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMLoadUndoActions.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "kernel/KRMUIEventManager.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

using namespace VELTRUM;

namespace
{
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
