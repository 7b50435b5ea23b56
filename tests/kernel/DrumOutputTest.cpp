// A sounding drum through the whole block cycle to the plug-in's outputs: its
// voices, its dual stereo filter and inserts, the main mixer, the master chain
// and the output stage; on the main pair, and on its auxiliary pair alone
// when it is routed there. The top program's blocks arrive through the
// command proxy as the processor sends a project's.
#include "kernel/KRMDrumNotes.h"
#include "ProgramCommands.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "platform/Platform.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;

class DrumOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (kernel, nullptr);
        // The project's top blocks: master volume at unity, drum 1 in the main mix.
        std::vector<int16_t> levels (DefaultBlockLength::kGlobalKernelLevels);
        initGlobalKernelLevelsBlock (levels.data(), 0, kSectionTop);
        levels[5] = (int16_t) std::lround (envelopeTimeToPosition (0.5f) * 16256.0f);
        pushTopBlock (kSlotGlobalKernelLevels, levels);
        mixer.resize (DefaultBlockLength::kMixer20);
        initMixer20Block (mixer.data(), 0, kSectionTop);
        pushTopBlock (kSlotFirstMixer20, mixer);

        // Drum 1 patched and the kit started, as a kit load does.
        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
        render (12);
        krmtest::patchAnalogDrum (kernel->drumProgram (0));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (1));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
        render (6);
        ASSERT_EQ (kernel->commandParser().programLifeState (0), KRMCommandParser::kLifeRunning);
    }

    // The slot is the one the block's header names.
    void pushTopBlock (int, const std::vector<int16_t>& block) { ASSERT_TRUE (wired.pushTopBlock (block)); }

    // Renders blocks and sums the energy of each stereo pair (0 main, k aux k);
    // nothing allocates here, so the render can be checked for it.
    const std::vector<double>& render (int blocks)
    {
        std::fill (energy.begin(), energy.end(), 0.0);
        for (int b = 0; b < blocks; ++b)
        {
            kernel->render (0, nullptr, kChannels, output.data(), 32);
            for (int c = 0; c < kChannels; ++c)
                for (int j = 0; j < 32; ++j)
                {
                    const float v = output[(size_t) c * 32 + (size_t) j];
                    EXPECT_TRUE (std::isfinite (v));
                    energy[(size_t) (c / 2)] += (double) v * v;
                }
        }
        return energy;
    }

    WiredKernel wired { "drum-output" };
    KernelPtr& kernel = wired.kernel;
    FakeParameters& parameters = wired.parameters;
    std::vector<float>& output = wired.output;
    std::vector<int16_t> mixer;
    std::vector<double> energy = std::vector<double> (17, 0.0);
};
} // namespace

TEST_F (DrumOutput, AHitDrumIsHeardOnTheMainPairAndOnlyThere)
{
    EXPECT_EQ (render (8)[0], 0.0) << "silent before the hit";
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    krmtest::RealtimeScope scope;
    render (400);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_GT (energy[0], 0.05);
    for (int pair = 1; pair <= 16; ++pair)
        EXPECT_EQ (energy[(size_t) pair], 0.0) << "aux pair " << pair;
}

TEST_F (DrumOutput, RoutedToAnAuxPairTheDrumLeavesTheMainPair)
{
    // Output 3 for drum 1: the mixer's destination word and the routing parameter.
    mixer[7] = 3;
    pushTopBlock (kSlotFirstMixer20, mixer);
    parameters.values[1735] = 3.0f;

    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    render (400);
    EXPECT_GT (energy[3], 0.05);
    EXPECT_LT (energy[0], 1e-9) << "only the master filter's fading tail may remain";
    for (int pair = 1; pair <= 16; ++pair)
        if (pair != 3)
        {
            EXPECT_EQ (energy[(size_t) pair], 0.0) << "aux pair " << pair;
        }
}
