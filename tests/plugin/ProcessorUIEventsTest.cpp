// The processor's UI event manager on the real value store and program
// images: edits land in the images and reach the kernel while it renders.
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace VELTRUM;

// Edits a prepared processor through its UI event manager and reads the result back through the
// manager or the processor. The connection test renders between its edits, so the kernel runs with
// the changed drum image both after the new amount and after the removal. The manager is borrowed
// from the processor and must not be used once that is reset.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class ProcessorUIEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        const auto home = platform::processTempFolder().getChildFile ("processor-uievents-" + juce::String (++counter));
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        manager = processor->getUIEventManager();
        ASSERT_NE (manager, nullptr);
    }

    void TearDown() override
    {
        // The processor goes first, because a live instance still uses the finder deleted next.
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    void render (int blocks)
    {
        // 512 samples match the block size given to prepareToPlay().
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
            processor->processBlock (buffer, midi);
    }

    std::unique_ptr<KRMAudioProcessor> processor;
    KRMUIEventManager* manager = nullptr;
};

TEST_F (ProcessorUIEventsTest, AConnectionEditLandsInTheDrumImageAndTheKernelTakesIt)
{
    // Envelope 0 (slot 14) into the cutoff of Filter 0 (slot 10) of drum 1.
    const int index = manager->addConnection (1, 14, 0, 10, 1);
    ASSERT_GE (index, 0);
    // The key takes the same four numbers as addConnection() without the drum, which is passed
    // separately.
    const int key = KRMUIEventManager::connectionSortKey (14, 0, 10, 1);
    // 4064 is the amount a new connection starts with.
    EXPECT_EQ (manager->getConnectionAmount (1, key), 4064);
    EXPECT_TRUE (manager->setConnectionAmount (1, key, 12000));
    EXPECT_EQ (manager->getConnectionAmount (1, key), 12000);
    render (4);
    EXPECT_TRUE (manager->removeConnection (1, 14, 0, 10, 1));
    // A removed connection reads as 0.
    EXPECT_EQ (manager->getConnectionAmount (1, key), 0);
    render (4);
}

TEST_F (ProcessorUIEventsTest, AKeptParameterIsReadBackByTheKernelsReader)
{
    EXPECT_TRUE (manager->setParameter (2600, 0.75f, false, false, true, false, false, false, false));
    EXPECT_FLOAT_EQ (processor->getParameter (2600), 0.75f);
    EXPECT_FLOAT_EQ (manager->getParameter (2600), 0.75f);
}

} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
