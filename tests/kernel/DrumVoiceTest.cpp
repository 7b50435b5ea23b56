// A drum program patched Keyboard -> Oscillator -> Filter -> Vca, with an
// Envelope on the Vca, played by a pad note through a real kernel.
#include "kernel/KRMDrumNotes.h"
#include "KernelFakes.h"
#include "ProgramCommands.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KernelTiming.h"
#include "platform/Platform.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;

class DrumVoice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const juce::File resources = platform::processTempFolder().getChildFile ("drum-voice");
        juce::String error;
        ASSERT_TRUE (ClickSounds::writeClickSoundFiles (resources, error)) << error;
        setKernelResourcesFolder (resources);
        kernel.reset (KRMSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        kernel->init();
        processor.kernel = kernel.get();
        kernel->setProcessorInterface (&processor);
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
        output.assign ((size_t) kChannels * 32, 0.0f);
    }

    /** Stops the kit, patches drum 0 and starts the kit again, as a kit load does. */
    void startKitWithPatchedDrumZero()
    {
        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
        renderEnergy (12);
        krmtest::patchAnalogDrum (kernel->drumProgram (0));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (1));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
        renderEnergy (6);
        ASSERT_EQ (kernel->commandParser().programLifeState (0), KRMCommandParser::kLifeRunning);
    }

    /** Renders blocks and sums the energy of drum 0's voice output (the pair
        its dual stereo filter reads); its left lane goes into `left` as far as
        its reserved room allows. */
    double renderEnergy (int blocks)
    {
        double energy = 0.0;
        left.clear();
        for (int b = 0; b < blocks; ++b)
        {
            kernel->render (0, nullptr, kChannels, output.data(), 32);
            const float* voices = kernel->drumFilterInput (0);
            for (int i = 0; i < 32; ++i)
            {
                EXPECT_TRUE (std::isfinite (voices[4 * i]) && std::isfinite (voices[4 * i + 1]));
                energy += (double) voices[4 * i] * voices[4 * i] + (double) voices[4 * i + 1] * voices[4 * i + 1];
                if (left.size() < left.capacity())
                    left.push_back (voices[4 * i]);
            }
            for (float v : output)
                EXPECT_TRUE (std::isfinite (v));
        }
        return energy;
    }

    FakeProcessor processor;
    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    std::vector<float> output;
    std::vector<float> left;
    // Last, so it goes first: its threads use the store and the readers.
    KernelPtr kernel;
};
} // namespace

TEST_F (DrumVoice, APatchedDrumSoundsWhenItsPadIsHitAndStopsAfterItsRelease)
{
    startKitWithPatchedDrumZero();
    EXPECT_EQ (renderEnergy (8), 0.0);
    ASSERT_TRUE (kernel->drumProgram (0).isLoaded());

    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    left.reserve (3000 * 32);
    krmtest::RealtimeScope scope;
    const double sounding = renderEnergy (3000);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_GT (sounding, 1.0);
    // The default zone tracks from note 60 (middle C at A = 440 Hz), one
    // semitone per note of the note the drum received.
    NoteStack& notes = kernel->drumProgram (0).noteStack();
    ASSERT_EQ (notes.activeCount(), 1);
    const int note = notes.entry (notes.head()).note;
    const double expected = 261.6256 * std::pow (2.0, (note - 60) / 12.0);
    const std::vector<float> tail (left.begin() + 100 * 32, left.end());
    EXPECT_NEAR (dsptest::cents (dsptest::zeroCrossingFrequency (tail, 44100.0), expected), 0.0, 3.0) << note;
    EXPECT_LT (std::fabs (dsptest::mean (tail)), 0.01);

    // A full bend up on the drum's MIDI channel (0) raises the note by the program's bend
    // range (2 semitones in the default program header).
    ASSERT_TRUE (kernel->getProxy()->sendHostMidiToKernel (0xE0, 127, 127));
    renderEnergy (3000);
    const std::vector<float> bent (left.begin() + 100 * 32, left.end());
    const double bentUp = expected * std::pow (2.0, 2.0 * (16383.0 - 8192.0) / 8192.0 / 12.0);
    EXPECT_NEAR (dsptest::cents (dsptest::zeroCrossingFrequency (bent, 44100.0), bentUp), 0.0, 3.0);
    ASSERT_TRUE (kernel->getProxy()->sendHostMidiToKernel (0xE0, 0, 64));

    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
    renderEnergy (44100 / 32 * 20); // the default release has long ended by then
    EXPECT_LT (renderEnergy (100), 1e-6);
}

TEST_F (DrumVoice, ANoteIsHeardFromTheSecondBlockAfterTheOneThatTookIt)
{
    startKitWithPatchedDrumZero();
    ASSERT_EQ (renderEnergy (8), 0.0);
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    int heard = -1;
    for (int b = 0; b < 8 && heard < 0; ++b)
        if (renderEnergy (1) > 0.0)
            heard = b;
    // The latency the processor reports to the host and the sequencer plans with.
    EXPECT_EQ (heard, kerneltiming::kNoteLatencyBlocks);
}

TEST_F (DrumVoice, AHitStruckAndReleasedWithinOneBlockSoundsInEveryPriorityMode)
{
    startKitWithPatchedDrumZero();
    // Polyphonic, re-strike, mono low, high and last: the strike is the hit.
    for (int mode : { 0, 1, 2, 3, 4 })
    {
        SCOPED_TRACE (mode);
        ValueRecordRef (kernel->drumProgram (0).record (kSlotProgramHeader)).setInt (kProgramHeaderModeWord, mode);
        renderEnergy (44100 / 32 * 20); // whatever rang before has ended
        ASSERT_LT (renderEnergy (10), 1e-9);
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
        krmtest::RealtimeScope scope;
        const double energy = renderEnergy (2000);
        EXPECT_REALTIME_SAFE (scope);
        EXPECT_GT (energy, 1e-3);
        // The release ends it like any other note's.
        EXPECT_EQ (kernel->drumProgram (0).noteStack().activeCount(), 0);
    }
}

TEST_F (DrumVoice, TwoHeldPadsRollEachAtItsOwnRate)
{
    // Drums 0 and 1 as short hits; the pad roller on at four hits a beat
    // (one a step, 172 blocks at 120 bpm), not alternating; the sequencer
    // stands, the roller keeps its own clock.
    ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStop (1));
    renderEnergy (12);
    for (int d : { 0, 1 })
    {
        krmtest::patchAnalogDrum (kernel->drumProgram (d));
        int16_t* envelope = kernel->drumProgram (d).parameterImage().mSlots[kSlotFirstEnvelope];
        envelope[9] = envelope[10] = 80; // decay and release of about 5 ms
        envelope[11] = 0;                // no sustain
    }
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (2));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (1));
    ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
    renderEnergy (6);
    parameters.values[2531] = 0.0f; // roller on
    parameters.values[2529] = 4.0f;
    parameters.values[2530] = 1.0f;
    parameters.values[3203] = 1.0f;
    renderEnergy (4);

    // Pad 2 first, pad 1 a little later; each drum's hits from its lane of
    // the voices' output.
    std::vector<int> hits[2];
    bool sounding[2] = {};
    auto renderAndListen = [&] (int blocks, int from) {
        for (int b = 0; b < blocks; ++b)
        {
            renderEnergy (1);
            const float* voices = kernel->drumFilterInput (0);
            for (int d : { 0, 1 })
            {
                double e = 0.0;
                for (int i = 0; i < 32; ++i)
                    e += (double) voices[4 * i + 2 * d] * voices[4 * i + 2 * d];
                if (e > 1e-6 && ! sounding[d])
                    hits[d].push_back (from + b);
                sounding[d] = e > 1e-9;
            }
        }
    };
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (1), 100));
    renderAndListen (400, 0);
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    renderAndListen (172 * 12, 400);

    const double interval = 0.125 / (32.0 / 44100.0);
    for (int d : { 0, 1 })
    {
        ASSERT_GE (hits[d].size(), 10u) << "drum " << d;
        for (size_t i = 1; i < hits[d].size(); ++i)
            EXPECT_LE (hits[d][i] - hits[d][i - 1], interval + 1.0) << "drum " << d << ", hit " << i;
    }
}

// The master tune and transpose arrive as the top program's GlobalKernelSettings
// block, as a project sends it, and every voice started after it reads them.
TEST_F (DrumVoice, TheMasterTransposeAndTuneOfTheTopSettingsMoveTheDrumsPitch)
{
    startKitWithPatchedDrumZero();
    auto pitchOfAHit = [this] {
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
        left.clear();
        left.reserve (1500 * 32);
        renderEnergy (1500);
        const std::vector<float> tail (left.begin() + 100 * 32, left.end());
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
        renderEnergy (44100 / 32 * 20); // the release has long ended by then
        return dsptest::zeroCrossingFrequency (tail, 44100.0);
    };
    auto sendSettings = [this] (int transposeWord, int tuneWord) {
        std::vector<int16_t> block (DefaultBlockLength::kGlobalKernelSettings);
        initGlobalKernelSettingsBlock (block.data(), 0, kSectionTop);
        block[4] = 6166; // 120 beats per minute
        block[5] = (int16_t) transposeWord;
        block[6] = (int16_t) tuneWord;
        EXPECT_TRUE (kernel->getProxy()->sendModuleData (kModuleGlobalKernelSettings, kSectionTop, 0, 0, block.data(),
                                                        2 * (int) block.size(), false));
        renderEnergy (4);
    };

    const double standard = pitchOfAHit();
    ASSERT_GT (standard, 20.0);
    struct Case { int transposeWord, tuneWord; double ratio; };
    const Case cases[] = { { 12, 8128, 2.0 }, { -5, 8128, std::pow (2.0, -5.0 / 12.0) }, { 0, 16256, 460.0 / 440.0 },
                           { 0, 8128, 1.0 } };
    for (const auto& c : cases)
    {
        sendSettings (c.transposeWord, c.tuneWord);
        EXPECT_NEAR (dsptest::cents (pitchOfAHit(), standard * c.ratio), 0.0, 3.0)
            << "transpose " << c.transposeWord << ", tune word " << c.tuneWord;
    }
}

// Above 192 kHz the delay lines and capture buffers no longer hold what they
// are sized for, and below 22.05 kHz the voices reach past Nyquist: the kernel
// runs on at the nearest rate it plays at but is not heard, and says why.
TEST_F (DrumVoice, AtARateItDoesNotPlayAtTheInstrumentIsSilentAndSaysWhy)
{
    // Drum 1 into the main mix, the master volume at unity.
    auto main = silentMixerBlock (kSlotFirstMixer20);
    main[4] = 12288;
    ASSERT_TRUE (sendModuleBlock (*kernel->getProxy(), 0, main.data()));
    ASSERT_TRUE (sendModuleBlock (*kernel->getProxy(), 0, masterLevelBlock().data()));
    struct Case { double rate; bool heard; };
    const Case cases[] = { { 192000.0, true }, { 384000.0, false }, { 8000.0, false }, { 22050.0, true } };
    for (const auto& c : cases)
    {
        kernel->setSampleRate (c.rate);
        startKitWithPatchedDrumZero();
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
        double mainEnergy = 0.0;
        for (int b = 0; b < 400; ++b)
        {
            renderEnergy (1);
            for (int i = 0; i < 64; ++i)
                mainEnergy += (double) output[(size_t) i] * output[(size_t) i];
        }
        ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
        renderEnergy (44100 / 32 * 20);
        EXPECT_EQ (mainEnergy > 1e-3, c.heard) << c.rate << " Hz: " << mainEnergy;
        EXPECT_EQ (sampleRateRefusal (c.rate)[0] == '\0', c.heard) << c.rate;
    }
}
