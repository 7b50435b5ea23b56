// A sounding drum heard at the plug-in's outputs through the processor: the
// host block is cut into kernel blocks, the drum's voices, its filters, the
// main mixer, the master chain and the output stage run, and the processor
// copies the 34 channels into the host's buffer. Routed to an auxiliary pair,
// the drum is heard there and leaves the main pair.
#include "kernel/KRMDrumNotes.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMParameterHandler.h"
#include "presets/VeltrumFindFolder.h"
#include "engine/model/DefaultRecords.h"
#include "tests/kernel/ProgramCommands.h"
#include "tests/plugin/PluginTestSupport.h"
#include "support/DrumPatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class ProcessorOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("processor-output");
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 256);
        kernel = &dynamic_cast<KRMKernelAdapter*> (processor->getKernel())->kernel();

        // The project's top blocks as a project load sends them: master
        // volume at unity and drum 1 in the main mix.
        std::vector<int16_t> levels (DefaultBlockLength::kGlobalKernelLevels);
        initGlobalKernelLevelsBlock (levels.data(), 0, kSectionTop);
        levels[5] = (int16_t) std::lround (envelopeTimeToPosition (0.5f) * 16256.0f);
        sendTopBlock (levels);
        mixer.resize (DefaultBlockLength::kMixer20);
        initMixer20Block (mixer.data(), 0, kSectionTop);
        sendTopBlock (mixer);

        // Drum 1 patched and started, as a kit load does.
        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
        renderBlocks (3);
        krmtest::patchAnalogDrum (kernel->drumProgram (0));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (1));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
        renderBlocks (2);
        ASSERT_TRUE (kernel->drumProgram (0).isLoaded());
    }

    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    void sendTopBlock (const std::vector<int16_t>& block)
    {
        ASSERT_TRUE (test::sendModuleBlock (*kernel->getProxy(), 0, block.data()));
        renderBlocks (1);
    }

    // Host blocks of 256 samples; the energy of each stereo pair (0 main, k aux k).
    std::vector<double> renderBlocks (int blocks, bool noteOnFirst = false)
    {
        std::vector<double> energy (17, 0.0);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (noteOnFirst && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, kDrumOneNote, (juce::uint8) 100), 17);
            buffer.clear();
            processor->processBlock (buffer, midi);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const float v = buffer.getSample (c, i);
                    EXPECT_TRUE (std::isfinite (v));
                    energy[(size_t) (c / 2)] += (double) v * v;
                }
        }
        return energy;
    }

    static constexpr int kDrumOneNote = drumnotes::noteOfDrum (0);

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    KRMSoftwareKernel* kernel = nullptr;
    juce::AudioBuffer<float> buffer { 34, 256 };
    std::vector<int16_t> mixer;
};
} // namespace

TEST_F (ProcessorOutput, AHostNoteIsHeardOnTheMainPairAndOnlyThere)
{
    const auto before = renderBlocks (4);
    EXPECT_EQ (before[0], 0.0) << "silent before the note";

    const auto hit = renderBlocks (50, true);
    EXPECT_GT (hit[0], 0.05) << "the drum is heard on the main pair";
    for (int pair = 1; pair <= 16; ++pair)
        EXPECT_EQ (hit[(size_t) pair], 0.0) << "aux pair " << pair;
}

TEST_F (ProcessorOutput, RoutedToAnAuxPairTheDrumIsHeardThereAndLeavesTheMainPair)
{
    // Output 3 for drum 1: the mixer's destination word and the routing value.
    mixer[7] = 3;
    sendTopBlock (mixer);
    processor->getParameterHandler()->setParameter (1735, 3.0f);

    const auto hit = renderBlocks (50, true);
    EXPECT_GT (hit[3], 0.05) << "heard on aux pair 3";
    EXPECT_LT (hit[0], 1e-9) << "only the master filter's fading tail may remain";
    for (int pair = 1; pair <= 16; ++pair)
        if (pair != 3)
        {
            EXPECT_EQ (hit[(size_t) pair], 0.0) << "aux pair " << pair;
        }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

//==============================================================================
// Host parameters through the kernel's parameter setter and the master stage.

TEST_F (ProcessorOutput, MainVolumeAtZeroSilencesANoteHeardAtTheDefault)
{
    processor->setParameter (0, 0.88f); // "Main Volume" at its default
    renderBlocks (2);
    const auto heard = renderBlocks (50, true);
    ASSERT_GT (heard[0], 0.05);

    processor->setParameter (0, 0.0f);
    renderBlocks (20); // the master gain glides to its target
    const auto silenced = renderBlocks (50, true);
    EXPECT_LT (silenced[0], heard[0] * 1e-6);
}

TEST_F (ProcessorOutput, ADrumsVolumeAndMuteChangeItsLevelOnTheMainPair)
{
    auto hit = [this] {
        renderBlocks (20); // the previous note's tail and the mixer's ramps
        return renderBlocks (50, true)[0];
    };
    processor->setParameter (39, 0.78947f); // drum 1's volume at its default
    const double normal = hit();
    ASSERT_GT (normal, 0.05);
    processor->setParameter (39, 0.4f);
    const double lower = hit();
    EXPECT_LT (lower, normal * 0.5) << "a lower volume is quieter";
    EXPECT_GT (lower, 0.0);
    processor->setParameter (39, 0.0f);
    EXPECT_LT (hit(), normal * 1e-6) << "volume 0 is silent";

    processor->setParameter (39, 0.78947f);
    processor->setParameter (7, 1.0f); // drum 1 muted
    EXPECT_LT (hit(), normal * 1e-6);
    processor->setParameter (7, 0.0f);
    EXPECT_NEAR (hit(), normal, normal * 0.2) << "unmuted it is heard as before";
}
