// The sample oscillator core: the 4-point interpolation, pitch to frames per
// block, the trigger, playing a loaded sample at pitch, and silence without an
// entry or after the server dropped it.
#include "engine/dsp/SampleOscillator.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/Voices.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"
#include "support/SampleFiles.h"
#include "support/SampleListeners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;
using namespace krmtest;

namespace
{
class SampleOscillatorTest : public ::testing::Test
{
protected:
    // A 200 Hz float sine, left, and its negative, right, in drum 0 layer 0.
    void loadTone()
    {
        const juce::File dir = platform::processTempFolder().getChildFile ("sample-osc");
        SampleFileContent content;
        content.encoding = SampleEncoding::float32;
        sine = tone (20000, 200.0, 44100.0, 0.5f);
        std::vector<float> negative (sine.size());
        for (size_t i = 0; i < sine.size(); ++i)
            negative[i] = -sine[i];
        content.samples = { sine, negative };
        const juce::File f = writeSampleFile (dir, "tone.wav", wavBytes (content));
        CountingListener listener;
        ASSERT_TRUE (server.loadSampleIntoSlot (0, 0, 0, 0, new juce::FileInputStream (f), nullptr, &listener));
        ASSERT_TRUE (waitFor ([&] { return listener.total() == 1; }));
        ASSERT_TRUE (server.loader().slot (0, 0, 0, 0).inUse());
    }

    SampleOscillatorInputs gate (bool opened, float pitch = 0.0f) const
    {
        SampleOscillatorInputs in;
        in.gateConnected = true;
        in.gateOpened = opened;
        in.pitchFactor = pitch;
        return in;
    }

    // Plays blocks from a gate opening at pitch (semitones); collects the left
    // output, and the right one when asked.
    std::vector<float> play (int blocks, float pitch, std::vector<float>* rightOut = nullptr)
    {
        SampleOscillatorCore osc;
        osc.init (&server, 0, 100, 0, 0, left, right);
        std::vector<float> played;
        for (int block = 0; block < blocks; ++block)
        {
            osc.process (&server, gate (block == 0, pitch), left, rightOut != nullptr ? right : nullptr);
            played.insert (played.end(), left, left + 32);
            if (rightOut != nullptr)
                rightOut->insert (rightOut->end(), right, right + 32);
        }
        osc.destroy (&server);
        return played;
    }

    SampleServer server;
    std::vector<float> sine;
    float left[32] = {}, right[32] = {};
};
} // namespace

TEST (SampleInterpolation, PassesThroughItsPointsAndReproducesLines)
{
    EXPECT_FLOAT_EQ (interpolateSample (0.0f, 3.0f, -1.0f, 2.0f, 7.0f), -1.0f);
    EXPECT_FLOAT_EQ (interpolateSample (1.0f, 3.0f, -1.0f, 2.0f, 7.0f), 2.0f);
    for (float f : { 0.1f, 0.25f, 0.5f, 0.9f })
        EXPECT_NEAR (interpolateSample (f, -1.0f, 0.0f, 1.0f, 2.0f), f, 1e-6f) << f;
    // A smooth curve: a sine sampled 20 times a cycle, read between samples.
    const double w = 2.0 * juce::MathConstants<double>::pi / 20.0;
    for (float f : { 0.3f, 0.7f })
        EXPECT_NEAR (interpolateSample (f, (float) std::sin (-w), 0.0f, (float) std::sin (w), (float) std::sin (2 * w)),
                     std::sin (w * f), 1e-3) << f;
}

TEST_F (SampleOscillatorTest, PitchSetsTheSourceFramesPerBlock)
{
    struct Case { float pitchFactor; float modulation; bool modulated; float frames; };
    const Case cases[] = {
        { 0.0f, 0.0f, false, 32.0f },   // d = 1
        { 24.0f, 0.0f, false, 128.0f }, // d = 0.25, two octaves up
        { -24.0f, 0.0f, false, 8.0f },  // d = 4, two octaves down
        { 12.0f, 0.0f, false, 64.0f },
        { 24.0f, 0.5f, true, 128.0f },  // +36 through modulation is held at two octaves
        { 0.0f, -1.5f, true, 8.0f },    // -36
        { 0.0f, 0.5f, false, 32.0f },   // modulation counts only when port 1 is connected
    };
    SampleOscillatorCore osc;
    osc.init (&server, 0, 100, 0, 0, left, right);
    EXPECT_EQ (osc.framesPerBlock(), 128.0f);
    EXPECT_EQ (osc.pitchStep(), 4.0f);
    for (const auto& c : cases)
    {
        SampleOscillatorInputs in;
        in.pitchFactor = c.pitchFactor;
        in.pitchModulation = c.modulation;
        in.pitchConnected = c.modulated;
        osc.process (&server, in, left, right);
        EXPECT_NEAR (osc.framesPerBlock(), c.frames, 1e-3f) << c.pitchFactor << " " << c.modulation;
    }
}

TEST_F (SampleOscillatorTest, AtPitchZeroTheSampleComesOutUnchanged)
{
    loadTone();
    std::vector<float> rightPlayed;
    const std::vector<float> played = play (4, 0.0f, &rightPlayed);
    float peak = 0.0f;
    for (size_t i = 0; i < played.size(); ++i)
    {
        EXPECT_NEAR (played[i], sine[i], 1e-6f) << i;
        EXPECT_FLOAT_EQ (rightPlayed[i], -played[i]);
        peak = std::max (peak, std::abs (played[i]));
    }
    EXPECT_GT (peak, 0.3f) << "it sounds";
}

TEST_F (SampleOscillatorTest, AnOctaveUpReadsEveryOtherFrame)
{
    loadTone();
    const std::vector<float> played = play (3, 12.0f);
    for (size_t i = 0; i < played.size(); ++i)
        EXPECT_NEAR (played[i], sine[2 * i], 1e-5f) << i;
}

TEST_F (SampleOscillatorTest, ThePlayStartsOnlyWhenTheGateOpens)
{
    loadTone();
    SampleOscillatorCore osc;
    osc.init (&server, 0, 100, 0, 0, left, right);
    osc.process (&server, gate (true), left, right);
    EXPECT_EQ (osc.trigger(), 1);
    osc.process (&server, gate (false), left, right);
    EXPECT_EQ (osc.trigger(), 0) << "reported once";
    EXPECT_NEAR (left[0], sine[32], 1e-6f) << "the play goes on";

    osc.process (&server, gate (true), left, right);
    EXPECT_NEAR (left[1], sine[1], 1e-6f) << "a new gate restarts it";

    SampleOscillatorInputs unwired;
    unwired.gateOpened = true;
    osc.process (&server, unwired, left, right);
    EXPECT_EQ (osc.trigger(), 0) << "without gate connections there is no trigger";
}

TEST_F (SampleOscillatorTest, WithoutAnEntryOrAfterTheServerDroppedItTheOutputsAreZero)
{
    loadTone();
    SampleOscillatorCore others[16];
    for (auto& o : others)
        o.init (&server, 5, 100, 0, 0, nullptr, nullptr);
    SampleOscillatorCore osc;
    std::fill (left, left + 32, 1.0f);
    osc.init (&server, 0, 100, 0, 0, left, right);
    EXPECT_EQ (osc.entry(), -1) << "all 16 entries are taken";
    std::fill (left, left + 32, 1.0f);
    osc.process (&server, gate (true), left, right);
    for (float v : left)
        ASSERT_EQ (v, 0.0f);

    others[0].destroy (&server);
    osc.init (&server, 0, 100, 0, 0, left, right);
    EXPECT_EQ (osc.entry(), 0);
    osc.process (&server, gate (true), left, right);
    EXPECT_NE (left[5], 0.0f);

    server.clearSampleSlots (0 + 1); // drops this drum's entry
    std::fill (left, left + 32, 1.0f);
    osc.process (&server, gate (false), left, right);
    for (float v : left)
        ASSERT_EQ (v, 0.0f) << "no stale buffer is read";

    for (auto& o : others)
        o.destroy (&server);
}

TEST_F (SampleOscillatorTest, ProcessingTakesNoLockAndAllocatesNothing)
{
    loadTone();
    SampleOscillatorCore osc;
    RealtimeScope scope;
    osc.init (&server, 0, 100, 0, 0, left, right);
    for (int block = 0; block < 20; ++block)
        osc.process (&server, gate (block == 0, 3.7f), left, right);
    osc.destroy (&server);
    EXPECT_REALTIME_SAFE (scope);
}

TEST_F (SampleOscillatorTest, AsAModuleAGateHeldAcrossInitOpensOnceAndTheSamplePlaysThroughItsPorts)
{
    loadTone();
    ModulePools pools;
    ASSERT_TRUE (createModulePools (pools));
    SignalPools signals;
    signals.reset();
    KernelGlobals globals;
    globals.mSampleServer = &server;

    constexpr int kSlot = 41; // the voice's sample oscillator
    ASSERT_EQ (getSlotModuleType (kSlot), kModuleSampleOscillator);
    ModuleValueRecord record {};
    initModuleInstanceRecord (record.mHeader, 1, kSlot, &globals); // program 1 is drum 0

    ModuleHeader* m = allocateModuleOfType (pools, kModuleSampleOscillator);
    ASSERT_NE (m, nullptr);
    AudioSignal outLeft, outRight;
    getModuleOutputs (*m)[0] = &outLeft;
    getModuleOutputs (*m)[1] = &outRight;

    ControlSignal gateSignal;
    fillSignal (gateSignal, 1.0f); // held high throughout
    ModuleConnection gateConnection;
    gateConnection.pack (1, kSlotKeyboard, 0, 0, kSlot, 0, 16256, 0, 0, 0);
    Signal* sources[] = { &gateSignal };
    const int32_t counts[] = { 1, 0, 0, 0 };
    const ModuleInputs inputs { &gateConnection, sources, counts };

    for (int note = 0; note < 2; ++note)
    {
        SCOPED_TRACE (note);
        initModuleByType (*m, kModuleSampleOscillator, &record, 3, &globals);
        processModuleByType (*m, inputs);
        EXPECT_NEAR (outLeft.values[5], sine[5], 1e-6f) << "the note starts at the sample's start";
        EXPECT_NEAR (outRight.values[5], -sine[5], 1e-6f);
        processModuleByType (*m, inputs);
        EXPECT_NEAR (outLeft.values[5], sine[37], 1e-6f) << "and goes on: the held gate opened once";
    }

    destroyModule (*m, pools, signals);
    EXPECT_EQ (server.registerClient (nullptr), -1);
    SampleServerClient probe;
    EXPECT_EQ (server.registerClient (&probe), 0) << "the module gave its entry back";
    destroyModulePools (pools);
}

TEST_F (SampleOscillatorTest, AsAModuleItChoosesTheLayerByItsVoicesVelocity)
{
    loadTone();
    CountingListener listener;
    const juce::File f = platform::processTempFolder().getChildFile ("sample-osc").getChildFile ("tone.wav");
    ASSERT_TRUE (server.loadSampleIntoSlot (0, 3, 0, 0, new juce::FileInputStream (f), nullptr, &listener));
    ASSERT_TRUE (waitFor ([&] { return listener.total() == 1; }));

    ModulePools pools;
    ASSERT_TRUE (createModulePools (pools));
    auto voices = std::make_unique<VoiceSystem>();
    KernelGlobals globals;
    globals.mSampleServer = &server;
    globals.mVoiceRecords[0] = voices.get();
    ModuleValueRecord record {};
    initModuleInstanceRecord (record.mHeader, 1, 41, &globals);
    ModuleHeader* m = allocateModuleOfType (pools, kModuleSampleOscillator);
    ASSERT_NE (m, nullptr);

    // Layers 0 and 3: velocity 0 gives x = 0.25 (layer 0), 127 gives x = 1.24 (layer 3).
    struct Case { int velocity; int layer; };
    for (const Case c : { Case { 0, 0 }, Case { 127, 3 } })
    {
        voices->voices[5].setVelocity (c.velocity);
        initModuleByType (*m, kModuleSampleOscillator, &record, 5, &globals);
        EXPECT_EQ (server.selection (0).layers[0], c.layer) << c.velocity;
    }
    SignalPools signals;
    signals.reset();
    destroyModule (*m, pools, signals);
    destroyModulePools (pools);
}
