/*
 * Runs the low-frequency oscillator one 32-sample block at a time and checks its rate, waveforms,
 * start delay, fade-in and restart. A fixture holds the state, settings, inputs and a 120 BPM
 * context; each test changes the settings, then calls for blocks, and the state carries over from
 * one block to the next. Rates are read from the phase after a single block, while shapes are
 * judged by counting over many blocks. The first few blocks cover the start and the beginning of
 * the fade, so several tests skip them.
 */
#include "engine/dsp/LfoCore.h"

#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr float kRate = 44100.0f;
constexpr float kBlockSeconds = 32.0f / kRate;

// Seeds the noise with a fixed value, so random waveforms repeat from run to run. Settings and
// inputs may be changed between blocks without resetting the phase.
struct LfoFixture
{
    LfoCoreState state;
    LfoSettings settings;
    LfoInputs inputs;
    dsp::DspContext context { kRate, 120.0f };

    LfoFixture() { initLfoCore (state, 12345u); }
    float block() { return computeLfoValue (state, settings, inputs, context); }
    std::vector<float> blocks (int n)
    {
        std::vector<float> out;
        for (int i = 0; i < n; ++i)
            out.push_back (block());
        return out;
    }
};
} // namespace

TEST (LfoCore, TheRateIsHeldInsideItsRange)
{
    struct Case { float rate; bool fast; float expectedHz; };
    const Case cases[] = {
        { 0.0f, false, 0.001f }, { 100.0f, false, 50.0f }, { 1000.0f, true, 800.0f },
        { 100.0f, true, 100.0f }, { 7.0f, false, 7.0f },
    };
    for (const Case& c : cases)
    {
        LfoFixture f;
        f.settings.mRate = c.rate;
        f.settings.mFastRange = c.fast;
        f.block();
        // The phase starts at 0, so one block leaves rate times block length in it: 800 Hz gives
        // about 0.58, still short of a wrap.
        EXPECT_NEAR (f.state.mPhase, c.expectedHz * kBlockSeconds, 1e-6f) << c.rate;
    }
}

TEST (LfoCore, RateModulationScalesByTheRangesBase)
{
    struct Case { bool fast; float input; float expectedHz; };
    // The factor is 256 to the power of the input in the normal range and 32 in the fast one:
    // 256^0.5 = 16, 256^-0.25 = 0.25, 32^0.5 = about 5.66.
    const Case cases[] = { { false, 0.5f, 16.0f }, { true, 0.5f, 1.0f * std::sqrt (32.0f) }, { false, -0.25f, 0.25f } };
    for (const Case& c : cases)
    {
        LfoFixture f;
        f.settings.mRate = 1.0f;
        f.settings.mFastRange = c.fast;
        f.inputs.mValues[1] = c.input;
        f.inputs.mConnected[1] = true;
        f.block();
        EXPECT_NEAR (f.state.mPhase, c.expectedHz * kBlockSeconds, 1e-5f) << c.input;
    }
}

TEST (LfoCore, TempoSyncFollowsTheHostTempo)
{
    LfoFixture f;
    f.settings.mSyncOn = true;
    f.settings.mSyncValue = 1.0f; // one cycle per beat: 2 Hz at 120 BPM
    // A free rate far from 2 Hz shows that sync overrides it.
    f.settings.mRate = 30.0f;
    f.block();
    EXPECT_NEAR (f.state.mPhase, 2.0f * kBlockSeconds, 1e-6f);
}

TEST (LfoCore, WithoutConnectionsTheAmplitudeIsOne)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoSquare;
    f.settings.mRate = 1.0f;
    f.blocks (3);
    EXPECT_FLOAT_EQ (f.block(), 0.5f);
    // Input 0 scales the amplitude once connected: 0.5 * 0.25 = 0.125. At 1 Hz these few blocks
    // stay in the high part of the square.
    f.inputs.mConnected[0] = true;
    f.inputs.mValues[0] = 0.25f;
    EXPECT_FLOAT_EQ (f.block(), 0.125f);
}

TEST (LfoCore, SquareWithWidthAQuarterIsHighForAQuarterOfEachCycle)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoSquare;
    f.settings.mWidth = 0.25f;
    f.settings.mRate = kRate / 32.0f / 100.0f; // a cycle of exactly 100 blocks
    f.blocks (2);                             // start and first fade block
    const std::vector<float> out = f.blocks (1000);
    int high = 0;
    for (float v : out)
        high += v > 0.0f ? 1 : 0;
    // Ten cycles with 25 high blocks each; the tolerance allows one block per cycle for edges that
    // fall between blocks.
    EXPECT_NEAR (high, 250, 10);
}

TEST (LfoCore, EveryWaveformStaysInsideHalfAmplitude)
{
    // The loop goes one past the last waveform: that value must still give finite, bounded output,
    // but is not required to move.
    for (int wave = kLfoRamp; wave <= kLfoRandomAlt + 1; ++wave)
    {
        LfoFixture f;
        f.settings.mWaveform = wave;
        f.settings.mRate = 13.0f;
        f.settings.mWidth = 0.3f;
        const std::vector<float> out = f.blocks (3000);
        float lo = 1.0f, hi = -1.0f;
        for (float v : out) { lo = std::fmin (lo, v); hi = std::fmax (hi, v); EXPECT_TRUE (std::isfinite (v)); }
        // a triangle moves in whole-block steps and may pass its corners by a few of them
        const float slack = wave == kLfoTriangle ? 0.1f : 1e-3f;
        EXPECT_GE (lo, -0.5f - slack) << wave;
        EXPECT_LE (hi, 0.5f + slack) << wave;
        if (wave <= kLfoRandomAlt)
        {
            EXPECT_GT (hi - lo, 0.5f) << "waveform " << wave << " moves";
        }
    }
}

TEST (LfoCore, SineFollowsItsRate)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoSine;
    f.settings.mRate = 5.0f;
    const std::vector<float> out = f.blocks (1378 * 2); // two seconds
    int crossings = 0;
    for (size_t i = 3; i < out.size(); ++i)
        crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f) ? 1 : 0;
    // Two seconds at 5 Hz are 10 cycles with two sign changes each.
    EXPECT_NEAR (crossings, 20, 1);
}

TEST (LfoCore, RandomValuesHoldForAPeriod)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoRandom;
    f.settings.mRate = kRate / 32.0f / 10.0f; // a new value every 10 blocks (138 Hz, the fast range)
    f.settings.mFastRange = true;
    const std::vector<float> out = f.blocks (200);
    int changes = 0;
    // Exact comparison works because a held value must repeat bit for bit; 200 blocks at 10 per
    // value give 20 changes.
    for (size_t i = 3; i < out.size(); ++i)
        changes += out[i] != out[i - 1] ? 1 : 0;
    EXPECT_NEAR (changes, 20, 2);
}

TEST (LfoCore, AStartDelayGivesSilenceThenAFadeInFromAFreshCycle)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoRamp;
    f.settings.mRate = 2.0f;
    f.settings.mStartDelayMs = 100.0f;
    f.settings.mFadeInMs = 50.0f;
    // A block lasts about 0.726 ms, so 100 ms ends within block 138.
    const int delayBlocks = (int) std::ceil (100.0 / (32000.0 / kRate)); // 138
    for (int i = 0; i < delayBlocks - 1; ++i)
        EXPECT_EQ (f.block(), 0.0f) << i;
    EXPECT_EQ (f.block(), 0.0f);  // the block that ends the delay restarts the cycle
    EXPECT_TRUE (f.state.mStarted);
    EXPECT_TRUE (f.state.mWrapped);
    const float first = f.block();
    // The ramp starts at its lowest value, -0.5, times the first step of an exponential fade with
    // a 50 ms time constant: about 0.0144, giving -0.0072.
    EXPECT_FLOAT_EQ (first, -0.5f * (1.0f - std::exp (-32000.0f / (kRate * 50.0f))));
    float previousGain = f.state.mFadeGain;
    for (int i = 0; i < 400; ++i)
    {
        f.block();
        EXPECT_GE (f.state.mFadeGain, previousGain);
        previousGain = f.state.mFadeGain;
    }
    // 400 blocks are about 290 ms, where a pure exponential would still be near 0.997, so the gain
    // has to settle on exactly 1.
    EXPECT_EQ (f.state.mFadeGain, 1.0f);
}

TEST (LfoCore, ARestartBeginsANewCycleAndKeepsTheNoise)
{
    LfoFixture f;
    f.settings.mRate = 3.0f;
    f.blocks (57);
    // Keeping the noise state lets a restarted oscillator continue its random sequence instead of
    // repeating it.
    const uint32_t noise = f.state.mNoiseState;
    restartLfoCore (f.state);
    EXPECT_EQ (f.state.mValue, -0.5f);
    EXPECT_TRUE (f.state.mWrapped && f.state.mFirstHalf && ! f.state.mStarted);
    EXPECT_EQ (f.state.mPhase, 0.0f);
    EXPECT_EQ (f.state.mNoiseState, noise);
}

TEST (LfoCore, ABlockIsRealtimeSafe)
{
    LfoFixture f;
    f.settings.mWaveform = kLfoSine;
    // Opened after the fixture is set up, so only the blocks are measured; blocks() is avoided
    // because its vector allocates.
    krmtest::RealtimeScope scope;
    for (int i = 0; i < 100; ++i)
        f.block();
    EXPECT_REALTIME_SAFE (scope);
}
