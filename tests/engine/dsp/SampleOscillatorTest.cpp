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
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;
using namespace krmtest;

namespace
{
// Holds a server, the tone loaded into it and one block of output for each side. loadTone writes
// the tone to a file and waits until the server has it, keeping the samples in `sine` as the
// expected output; gate builds the inputs of one block, and play runs a fresh oscillator over
// them. left and right hold just the latest block, so a test that needs more must copy it out
// before the next process call.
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
        // The result may reach the listener after the call returns, so the wait comes before the
        // slot is looked at.
        ASSERT_TRUE (server.loadSampleIntoSlot (0, 0, 0, 0, new juce::FileInputStream (f), nullptr, &listener));
        ASSERT_TRUE (waitFor ([&] { return listener.total() == 1; }));
        ASSERT_TRUE (server.loader().slot (0, 0, 0, 0).inUse());
    }

    // gateOpened marks the block in which the gate opens, not that it is held; false in later
    // blocks lets the play go on.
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
        // init takes one of the server's 16 client entries and destroy returns it, so the two must
        // pair up or later oscillators find none.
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
    // The position runs from the second point at 0 to the third at 1; the outer two just shape the
    // curve between them.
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
    // Frames per block are 32 * 2^(semitones / 12), with the sum of pitch and modulation held to
    // -24..24. A modulation of 1 counts as 24 semitones: 24 + 0.5 * 24 = 36 is held at 24, which
    // gives 32 * 4 = 128.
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
    // Before the first block the step is already the largest one, 128 / 32 = 4 frames a sample;
    // process then sets it from its inputs.
    EXPECT_EQ (osc.framesPerBlock(), 128.0f);
    EXPECT_EQ (osc.pitchStep(), 4.0f);
    for (const auto& c : cases)
    {
        // No gate is connected and no sample is loaded: the step is worked out even when nothing
        // plays.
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
    // 128 samples are more than half of the tone's 220.5-sample cycle, so they include a crest
    // near 0.5; this would fail if the expected tone itself were silent.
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
    // Two blocks have been played; without the restart this would be frame 65.
    EXPECT_NEAR (left[1], sine[1], 1e-6f) << "a new gate restarts it";

    // gateConnected stays at its default here, so gateOpened alone must not start a play.
    SampleOscillatorInputs unwired;
    unwired.gateOpened = true;
    osc.process (&server, unwired, left, right);
    EXPECT_EQ (osc.trigger(), 0) << "without gate connections there is no trigger";
}

TEST_F (SampleOscillatorTest, WithoutAnEntryOrAfterTheServerDroppedItTheOutputsAreZero)
{
    loadTone();
    // The server has 16 client entries; these take them all, for another drum, so the next init
    // finds none.
    SampleOscillatorCore others[16];
    for (auto& o : others)
        o.init (&server, 5, 100, 0, 0, nullptr, nullptr);
    SampleOscillatorCore osc;
    std::fill (left, left + 32, 1.0f);
    osc.init (&server, 0, 100, 0, 0, left, right);
    EXPECT_EQ (osc.entry(), -1) << "all 16 entries are taken";
    // Ones in the buffer show that process writes the zeros itself, rather than leaving what init
    // put there.
    std::fill (left, left + 32, 1.0f);
    osc.process (&server, gate (true), left, right);
    for (float v : left)
        ASSERT_EQ (v, 0.0f);

    others[0].destroy (&server);
    osc.init (&server, 0, 100, 0, 0, left, right);
    EXPECT_EQ (osc.entry(), 0);
    osc.process (&server, gate (true), left, right);
    EXPECT_NE (left[5], 0.0f);

    // The argument is the drum's number plus one. A play was under way, so the next block would
    // carry on from frame 32 if the entry were still used.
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
    // The scope opens before init and is checked after destroy, so taking and returning the server
    // entry are held to the same rule as the blocks.
    RealtimeScope scope;
    osc.init (&server, 0, 100, 0, 0, left, right);
    // 3.7 semitones give a step of about 1.238 frames, so the reads fall between frames and the
    // interpolation has work to do.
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
    // One count for each input port: the single connection belongs to port 0, and sources lists
    // its signal in the same order as the connections.
    const int32_t counts[] = { 1, 0, 0, 0 };
    const ModuleInputs inputs { &gateConnection, sources, counts };

    for (int note = 0; note < 2; ++note)
    {
        SCOPED_TRACE (note);
        // After an init the gate counts as closed, so the signal held at 1 opens it again for the
        // second note. In a note's second block the same level is no longer an opening, and
        // reading goes on at frame 32 + 5 = 37.
        initModuleByType (*m, kModuleSampleOscillator, &record, 3, &globals);
        processModuleByType (*m, inputs);
        EXPECT_NEAR (outLeft.values[5], sine[5], 1e-6f) << "the note starts at the sample's start";
        EXPECT_NEAR (outRight.values[5], -sine[5], 1e-6f);
        processModuleByType (*m, inputs);
        EXPECT_NEAR (outLeft.values[5], sine[37], 1e-6f) << "and goes on: the held gate opened once";
    }

    destroyModule (*m, pools, signals);
    // A null client gets -1 and no entry, so the probe after it can still receive entry 0.
    EXPECT_EQ (server.registerClient (nullptr), -1);
    SampleServerClient probe;
    EXPECT_EQ (server.registerClient (&probe), 0) << "the module gave its entry back";
    destroyModulePools (pools);
}

TEST_F (SampleOscillatorTest, AsAModuleItChoosesTheLayerByItsVoicesVelocity)
{
    loadTone();
    CountingListener listener;
    // loadTone left this file behind; loading it again gives layer 3 something to play, so that
    // the velocity has two layers to choose from.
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
        // The layer is chosen during init from the voice whose index is passed, here 5, so the
        // velocity must be in place first.
        voices->voices[5].setVelocity (c.velocity);
        initModuleByType (*m, kModuleSampleOscillator, &record, 5, &globals);
        EXPECT_EQ (server.selection (0).layers[0], c.layer) << c.velocity;
    }
    SignalPools signals;
    signals.reset();
    destroyModule (*m, pools, signals);
    destroyModulePools (pools);
}

//==============================================================================
namespace
{
// Loads one channel into drum 0 layer 0 of the server, with a window record,
// and waits for it.
void loadInto (SampleServer& server, const std::vector<float>& samples, double fileRate, ModuleValueRecord* settings,
               SampleEncoding encoding = SampleEncoding::float32)
{
    // Gives each load its own file name, so a new file does not overwrite one loaded earlier.
    static int files = 0;
    const juce::File dir = platform::processTempFolder().getChildFile ("sample-osc-play");
    SampleFileContent content;
    content.encoding = encoding;
    content.rate = fileRate;
    content.samples = { samples };
    const juce::File f = writeSampleFile (dir, juce::String (files++) + ".wav", wavBytes (content));
    CountingListener listener;
    ASSERT_TRUE (server.loadSampleIntoSlot (0, 0, 0, 0, new juce::FileInputStream (f), settings, &listener));
    ASSERT_TRUE (waitFor ([&] { return listener.total() == 1; }, 20000));
    // A total of 1 ends the wait; the loaded count then tells whether that one result was a loaded
    // sample.
    ASSERT_EQ (listener.loaded.load(), 1);
}

// A SampleServerSettings record: the window from `start` (a fraction) to the
// end, without fades, forwards or backwards, at unity gain.
ModuleValueRecord playWindow (float start, bool reverse)
{
    ModuleValueRecord r {};
    ValueRecordRef v (r);
    v.setInt (kSettingsReverse, reverse ? 1 : 0);
    v.setFloat (kSettingsStart, start);
    // Each fade has its two ends at the same place, so its length is zero: the fade-in at start,
    // the fade-out at 1.
    v.setFloat (kSettingsFadeInEnd, start);
    v.setFloat (kSettingsFadeOutStart, 1.0f);
    v.setFloat (kSettingsEnd, 1.0f);
    // 0.5 is the setting for unity gain, so the samples come out at their own level.
    v.setFloat (kSettingsGain, 0.5f);
    return r;
}

// Blocks of the left output from a gate opening at `pitch` semitones.
std::vector<float> playBlocks (SampleServer& server, int blocks, float pitch)
{
    SampleOscillatorCore osc;
    float l[32], r[32];
    osc.init (&server, 0, 100, 0, 0, l, r);
    std::vector<float> played;
    for (int block = 0; block < blocks; ++block)
    {
        SampleOscillatorInputs in;
        in.gateConnected = true;
        in.gateOpened = block == 0;
        in.pitchFactor = pitch;
        osc.process (&server, in, l, r);
        played.insert (played.end(), l, l + 32);
    }
    osc.destroy (&server);
    return played;
}
} // namespace

TEST (SampleOscillatorPlay, EveryBlockEdgeStepsLikeTheInsideOfABlockInBothDirections)
{
    // A ramp names its frames: sample n holds n / 10^4, and the 4-point
    // polynomial reproduces a line, so each output sample tells the source
    // position it was read at.
    constexpr float kScale = 1.0e-4f;
    // The longest play, 24 blocks at an octave up, covers 768 * 2 = 1536 frames, so 4000 leave
    // room in both directions.
    std::vector<float> ramp (4000);
    for (size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = (float) n * kScale;
    for (const bool reverse : { false, true })
        for (const float pitch : { 1.0f, -1.0f, 5.0f, -5.0f, 12.0f, -12.0f })
        {
            SCOPED_TRACE (testing::Message() << (reverse ? "reverse" : "forward") << " at " << pitch << " semitones");
            SampleServer server;
            ModuleValueRecord settings = playWindow (0.0f, reverse);
            loadInto (server, ramp, 44100.0, &settings);
            const std::vector<float> played = playBlocks (server, 24, pitch);
            const double ideal = (reverse ? -1.0 : 1.0) * std::pow (2.0, pitch / 12.0);
            double worstInside = 0.0, worstEdge = 0.0;
            // Past the first block's start: its first samples interpolate
            // across the sample's edge, where the ramp does not go on.
            for (size_t i = 12; i < played.size(); ++i)
            {
                // Dividing by kScale turns a difference in level into frames: at an octave up,
                // 0.0002 between neighbours is a step of 2, and backwards the sign turns.
                const double step = ((double) played[i] - (double) played[i - 1]) / kScale;
                // Sample i starts a block when i is a multiple of 32, so its step crosses the
                // edge; the two kinds are kept apart to show where an error comes from.
                double& worst = i % 32 == 0 ? worstEdge : worstInside;
                worst = std::max (worst, std::fabs (step - ideal));
            }
            EXPECT_GT (std::fabs (played.back() - played.front()), 0.01f) << "it plays";
            EXPECT_LT (worstInside, 1e-3) << "frames off the pitch's step inside a block";
            EXPECT_LT (worstEdge, 1e-3) << "frames off the pitch's step across a block edge";
        }
}

TEST (SampleOscillatorPlay, ALongSampleKeepsItsPitchToItsEnd)
{
    // 301 s of a 1 kHz tone at +1 semitone, heard 1 s, 60 s and 300 s in.
    constexpr double kRate = 44100.0, kSeconds = 301.0;
    // At 300 s the play is at frame 13230000. Single-precision numbers from 8388608 up have no
    // fraction bits, so a position kept in one would read whole frames and lose the pitch there.
    SampleServer server;
    ModuleValueRecord settings = playWindow (0.0f, false);
    loadInto (server, tone ((int) (kRate * kSeconds), 1000.0, kRate, 0.5f), kRate, &settings, SampleEncoding::int16);
    for (const double at : { 1.0, 60.0, 300.0 })
    {
        SCOPED_TRACE (testing::Message() << at << " s into the sample");
        ValueRecordRef (settings).setFloat (kSettingsStart, (float) (at / kSeconds));
        // The fade-in end moves with the start to keep the fade at zero length. Both are written
        // after the load, so the record must stay alive and is read again for each play.
        ValueRecordRef (settings).setFloat (kSettingsFadeInEnd, (float) (at / kSeconds));
        const std::vector<float> played = playBlocks (server, 600, 1.0f); // 0.43 s of output
        EXPECT_GT (dsptest::rms (played), 0.3);
        EXPECT_LT (std::fabs (dsptest::cents (dsptest::zeroCrossingFrequency (played, kRate), 1000.0 * std::pow (2.0, 1.0 / 12.0))),
                   1.0);
    }
}

TEST (SampleOscillatorPlay, ASampleSoundsAtItsPitchAtEveryEngineRate)
{
    // A 44.1 kHz file converted to the engine rate on load, played at pitch.
    const std::vector<float> file = tone (44100, 1000.0, 44100.0, 0.5f);
    for (const float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        for (const float pitch : { 0.0f, 7.0f, -12.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz at " << pitch << " semitones");
            // The server converts to this rate on load. Without that, a 44.1 kHz file in a 48 kHz
            // engine would sound about 147 cents sharp, far outside the 1 cent allowed.
            SampleServer server (rate);
            ModuleValueRecord settings = playWindow (0.0f, false);
            loadInto (server, file, 44100.0, &settings);
            std::vector<float> played = playBlocks (server, (int) (0.4 * rate / 32), pitch);
            played.erase (played.begin(), played.begin() + (long) (0.05 * rate)); // past the resampler's onset
            EXPECT_GT (dsptest::rms (played), 0.3);
            // The expected pitch does not depend on the rate: 1498.3 Hz at +7 semitones, 500 Hz at
            // -12.
            EXPECT_LT (std::fabs (dsptest::cents (dsptest::zeroCrossingFrequency (played, rate),
                                                  1000.0 * std::pow (2.0, pitch / 12.0))),
                       1.0);
        }
}
