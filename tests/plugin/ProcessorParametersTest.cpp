// Host parameters through the processor with its real kernel: automation
// from the audio and the message thread reaches the engine's targets and
// the texts the host reads follow it; every host parameter has a name.
#include "kernel/KRMDrumNotes.h"
#include "engine/runtime/ConnectionManager.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"
#include "support/DrumPatch.h"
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
    const int drumTwoLevel = topWord (63, 8);
    ASSERT_NE (drumTwoLevel, 16256);
    processor->setParameter (40, 1.0f);
    EXPECT_EQ (topWord (63, 8), drumTwoLevel) << "not before the kernel's block";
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

TEST_F (ProcessorParameters, AutomatingADrumsPanningChangesItsSound)
{
    // Drum 1 patched Keyboard -> Oscillator -> Filter -> Vca 1 and started, as a kit load does.
    ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
    for (int i = 0; i < 3; ++i)
        render();
    krmtest::patchAnalogDrum (kernel->drumProgram (0));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (1));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
    for (int i = 0; i < 2; ++i)
        render();
    ASSERT_TRUE (kernel->drumProgram (0).isLoaded());

    // The energy of drum 1's voices over one hit of a quarter second.
    auto hit = [this] {
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
        double energy = 0.0;
        for (int block = 0; block < 44; ++block)
        {
            midi.clear();
            processor->processBlock (buffer, midi);
            // The last kernel block of the host block: its drum voice pair.
            const float* voices = kernel->drumFilterInput (0);
            for (int i = 0; i < 32; ++i)
                energy += (double) voices[4 * i] * voices[4 * i] + (double) voices[4 * i + 1] * voices[4 * i + 1];
        }
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
        for (int block = 0; block < 200; ++block)
            render();
        return energy;
    };

    // Host automation on the audio thread, as a host plays it back: the pan
    // law puts drum 1 fully on its first Vca (gain 1) at 0 and takes it off
    // (gain 0) at 1; the centre gives 0.75.
    auto automate = [this] (float pan) {
        std::thread audio ([&] { processor->setParameter (57, pan); });
        audio.join();
    };
    automate (0.0f);
    const double full = hit();
    EXPECT_GT (full, 1.0) << "the drum sounds";
    automate (0.5f);
    const double centre = hit();
    EXPECT_NEAR (centre / full, 0.75 * 0.75, 0.1);
    EXPECT_EQ (processor->getParameterText (57), "centred");
    automate (1.0f);
    EXPECT_LT (hit(), full * 1e-4) << "panned off the drum's Vca";
}

TEST_F (ProcessorParameters, AMacroSetsTheAmountOfTheConnectionItIsAssignedTo)
{
    ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
    for (int i = 0; i < 3; ++i)
        render();
    krmtest::patchAnalogDrum (kernel->drumProgram (0));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
    for (int i = 0; i < 2; ++i)
        render();

    // Drum 1's macro 1 assigned to the amount of Envelope 1 -> Vca 1's level, 0 to 8000.
    int length = 0;
    int16_t* assignment = processor->getChunkManager()->getProgramPreset (1)->getModuleBlock (kSlotKRMProgSpec, length) + 4;
    const int envelope = kSlotFirstEnvelope, vca = kSlotFirstVca;
    const int16_t words[14] = { 2, 0, (int16_t) moduleSectionOfSlot (envelope), (int16_t) getSlotModuleType (envelope),
                                (int16_t) moduleInstanceOfSlot (envelope), 0, 0, 0, 8000,
                                (int16_t) moduleSectionOfSlot (vca), (int16_t) getSlotModuleType (vca),
                                (int16_t) moduleInstanceOfSlot (vca), 0, 1 };
    std::copy (std::begin (words), std::end (words), assignment);

    const auto* connection = kernel->drumProgram (0).manager().findConnectionByKey (makeConnectionKey (vca, 1, 0, envelope, 0));
    ASSERT_NE (connection, nullptr);
    std::thread host ([&] { processor->setParameter (143, 0.5f); }); // a host's own thread
    host.join();
    EXPECT_EQ (connection->getAmountValue(), 16256) << "the engine changes on the audio thread only";
    render();
    EXPECT_EQ (connection->getAmountValue(), 4000);
}

TEST_F (ProcessorParameters, EveryHostParameterHasANameAndAText)
{
    for (int i = 0; i < processor->getNumParameters(); ++i)
    {
        EXPECT_TRUE (processor->getParameterName (i).isNotEmpty()) << i;
        EXPECT_LE (processor->getParameterText (i).getNumBytesAsUTF8(), 24u) << i;
    }
    // The first drum's label comes from the current kit (its kind, else "Instrument 1").
    EXPECT_TRUE (processor->getParameterName (39).endsWith (" 1 Volume")) << processor->getParameterName (39);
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
