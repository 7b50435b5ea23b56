// Host parameters through the processor with its real kernel: automation
// from the audio and the message thread reaches the engine's targets and
// the texts the host reads follow it; every host parameter has a name.
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class ProcessorParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("processor-parameters");
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 256);
        kernel = &dynamic_cast<KRMKernelAdapter*> (processor->getKernel())->kernel();
    }
    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    void render()
    {
        midi.clear();
        processor->processBlock (buffer, midi);
    }

    int topWord (int slot, int word) { return kernel->getTopParameterBlock (slot)[word]; }

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    KRMSoftwareKernel* kernel = nullptr;
    juce::AudioBuffer<float> buffer { 34, 256 };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (ProcessorParameters, AutomationReachesTheEngineAndTheTextsFollow)
{
    render();
    const auto before = processor->getParameterText (39);
    EXPECT_TRUE (before.isNotEmpty());

    // Audio thread: drum 1's volume on the main mixer's word 4, at once and
    // without allocating or locking.
    std::string audioThreadReport;
    bool realtimeSafe = false;
    std::thread audio ([&] {
        krmtest::RealtimeScope scope;
        processor->setParameter (39, 0.25f);
        render();
        const auto counts = scope.counts();
        realtimeSafe = ! krmtest::RealtimeScope::counting() || (counts.allocations == 0 && counts.locks == 0);
        audioThreadReport = scope.describe();
    });
    audio.join();
    EXPECT_TRUE (realtimeSafe) << audioThreadReport;
    EXPECT_EQ (topWord (63, 4), 4064);
    EXPECT_FLOAT_EQ (processor->getParameter (39), 0.25f);
    EXPECT_NE (processor->getParameterText (39), before);
    EXPECT_EQ (processor->getParameterText (39), processor->getKernelParameterTextForValue (39, 0.25f));

    // Message thread: queued, applied by the kernel at its next block.
    processor->setParameter (40, 1.0f);
    EXPECT_EQ (topWord (63, 8), 0) << "not before the kernel's block";
    render();
    EXPECT_EQ (topWord (63, 8), 16256);

    // A mute reaches all three mixers; the master filter type picks id 3's name.
    processor->setParameter (10, 1.0f);
    render();
    for (int slot : { 63, 64, 65 })
        EXPECT_EQ (topWord (slot, 17), 1) << slot;
    processor->setParameter (5, 0.5f);
    render();
    EXPECT_EQ (topWord (73, 9), 1);
    EXPECT_EQ (processor->getParameterName (3), "BPF Cut");

    // The pan law's own display.
    processor->setParameter (57, 0.0f);
    render();
    EXPECT_EQ (processor->getParameterText (57), "1.00 left");
    processor->setParameter (57, 0.5f);
    render();
    EXPECT_EQ (processor->getParameterText (57), "centred");
}

TEST_F (ProcessorParameters, EveryHostParameterHasANameAndAText)
{
    for (int i = 0; i < processor->getNumParameters(); ++i)
    {
        EXPECT_TRUE (processor->getParameterName (i).isNotEmpty()) << i;
        EXPECT_LE (processor->getParameterText (i).getNumBytesAsUTF8(), 24u) << i;
    }
    EXPECT_EQ (processor->getParameterName (39), "Instrument 1 Volume");
    EXPECT_EQ (processor->getParameterName (767), "");
    EXPECT_EQ (processor->getKernelParameterName (2506), "Pad 1\nPress (Mute/Solo/Select)");
    EXPECT_EQ (processor->getParameterText (5), "LPF");
    EXPECT_EQ (processor->getParameterText (-1), "");

    char buffer[16];
    int length = (int) sizeof (buffer);
    ASSERT_TRUE (processor->getParameterNameChars (0, buffer, length));
    EXPECT_STREQ (buffer, "Main Volume");
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
