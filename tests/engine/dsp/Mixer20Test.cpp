// The Mixer20 mixing core: gain glide and ramp, mute and solo, destinations
// (stored values out of range go to the main pair), peaks and the master level.

#include "engine/dsp/Mixer20.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <xmmintrin.h>
#include <memory>

using namespace VELTRUM;

namespace
{
struct MixerFixture : ::testing::Test
{
    std::unique_ptr<Mixer20State> state = std::make_unique<Mixer20State>();
    ModuleValueRecord record {};
    ValueRecordRef values { record };
    float source[kMixer20Inputs][2][32] = {};
    Mixer20Input inputs[kMixer20Inputs];
    float mainLeft[32] = {}, mainRight[32] = {};

    MixerFixture()
    {
        for (int i = 0; i < kMixer20Inputs; ++i)
            inputs[i] = { source[i][0], source[i][1] };
        settledAtSilence();
    }
    // A mixer that has played a block with every level and the master at 0,
    // so that what follows glides from there.
    void settledAtSilence()
    {
        clearMixer20 (*state);
        run (1, 0.0f);
    }
    void setInput (int i, float left, float right, float level)
    {
        for (int j = 0; j < 32; ++j)
        {
            source[i][0][j] = left;
            source[i][1][j] = right;
        }
        values.setFloat (kMixer20Level + 4 * i, level);
    }
    void set (int first, int i, int32_t v) { values.setInt (first + 4 * i, v); }
    void run (int blocks = 1, float master = 0.5f)
    {
        for (int b = 0; b < blocks; ++b)
            processMixer20Core (*state, values, inputs, mainLeft, mainRight, master, rate);
    }
    float rate = 44100.0f;
};
} // namespace

// A mixer just made (its program or kit just loaded) plays its first block at
// its settings: a glide in from silence would fade in the first note.
TEST_F (MixerFixture, AMixerJustMadeStartsAtItsSettings)
{
    clearMixer20 (*state);
    setInput (0, 1.0f, -1.0f, 0.8f);
    setInput (1, 1.0f, 1.0f, 0.6f);
    set (kMixer20Mute, 1, 1);
    run (1, 0.5f);
    EXPECT_FLOAT_EQ (state->gains[0], 0.8f);
    EXPECT_FLOAT_EQ (state->gains[1], 0.0f) << "muted";
    EXPECT_FLOAT_EQ (state->masterGain, 0.5f);
    for (int k : { 0, 16, 31 })
        EXPECT_NEAR (mainLeft[k], 0.8f, 1e-6) << k;
}

TEST_F (MixerFixture, GainGlidesFivePercentPerBlockAndRampsAcrossTheBlock)
{
    setInput (0, 1.0f, -1.0f, 1.0f);
    run();
    EXPECT_FLOAT_EQ (state->gains[0], 0.05f);
    for (int k : { 0, 1, 16, 31 })
    {
        EXPECT_NEAR (mainLeft[k], 0.05f * (float) k / 32.0f, 1e-7) << k;
        EXPECT_NEAR (mainRight[k], -0.05f * (float) k / 32.0f, 1e-7) << k;
    }
    run (58);
    EXPECT_GT (state->gains[0], 0.95f) << "95 % reached after 59 blocks";
    EXPECT_LT (state->gains[0], 0.96f);
}

TEST_F (MixerFixture, SilentInputCostsNothingAndKeepsItsPeaks)
{
    values.setInt (kMixer20Metering, 1);
    setInput (4, 1.0f, 1.0f, 0.0f);
    state->inputPeaks[4][0] = 0.3f;
    run (3);
    EXPECT_EQ (state->gains[4], 0.0f);
    EXPECT_EQ (state->inputPeaks[4][0], 0.3f);
    EXPECT_EQ (mainLeft[31], 0.0f);
}

TEST_F (MixerFixture, MutingFadesOutAndClearsPeaks)
{
    values.setInt (kMixer20Metering, 1);
    setInput (2, 0.5f, 0.5f, 1.0f);
    run (100);
    const float before = state->gains[2];
    ASSERT_GT (state->inputPeaks[2][0], 0.0f);

    set (kMixer20Mute, 2, 1);
    run();
    EXPECT_FLOAT_EQ (state->gains[2], before * 0.95f);
    EXPECT_NEAR (state->inputPeaks[2][0], 0.5f * before, 1e-6) << "cleared, then this block's fade";
    run (400);
    EXPECT_LT (state->gains[2], 1e-6f);
}

// A drum muted (or its level put to 0) is silent at every rate: its next hit
// is not heard at all, a drum still ringing fades out from the glide's first
// step (no click) and is silent within 20 ms, and once it is unmuted its next
// hit plays at its level from the first sample.
TEST_F (MixerFixture, AMutedDrumsNextHitIsSilentAndAnUnmutedOnesIsHeardInFull)
{
    for (float sampleRate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (bool mute : { true, false })
        {
            SCOPED_TRACE (testing::Message() << sampleRate << (mute ? " muted" : " level 0"));
            rate = sampleRate;
            auto silence = [&] (bool on) {
                if (mute)
                    set (kMixer20Mute, 0, on ? 1 : 0);
                else
                    values.setFloat (kMixer20Level, on ? 0.0f : 0.8f);
            };
            auto heard = [&] {
                float peak = 0.0f;
                for (int j = 0; j < 32; ++j)
                    peak = std::max ({ peak, std::fabs (mainLeft[j]), std::fabs (mainRight[j]) });
                return peak;
            };
            clearMixer20 (*state);
            silence (false);
            setInput (0, 0.5f, -0.5f, 0.8f);
            run (300);
            ASSERT_NEAR (heard(), 0.4f, 1e-4) << "the drum sounds first";

            // Muted between hits: the tail has ended, the next hit comes one block later.
            silence (true);
            setInput (0, 0.0f, 0.0f, mute ? 0.8f : 0.0f);
            run();
            setInput (0, 0.5f, -0.5f, mute ? 0.8f : 0.0f);
            run();
            EXPECT_EQ (heard(), 0.0f) << "the next hit";

            // Muted while it rings.
            silence (false);
            setInput (0, 0.5f, -0.5f, 0.8f);
            run (300);
            const float before = state->gains[0];
            silence (true);
            run();
            EXPECT_FLOAT_EQ (state->gains[0], before * 0.95f) << "it fades from the glide's first step";
            run ((int) std::ceil (0.02f * sampleRate / 32.0f));
            EXPECT_EQ (state->gains[0], 0.0f);
            EXPECT_EQ (heard(), 0.0f) << "silent within 20 ms";

            // Unmuted between hits: the next hit at its level at once.
            setInput (0, 0.0f, 0.0f, mute ? 0.8f : 0.0f);
            run();
            silence (false);
            run();
            setInput (0, 0.5f, -0.5f, 0.8f);
            run();
            EXPECT_NEAR (mainLeft[0], 0.4f, 1e-6) << "the first sample of the hit";
        }
}

TEST_F (MixerFixture, SoloSilencesOtherDrumsButNotTheReturns)
{
    for (int i : { 0, 1, 16 })
        setInput (i, 1.0f, 1.0f, 1.0f);
    set (kMixer20Destination, 1, 2);
    set (kMixer20Destination, 16, 3);
    set (kMixer20Solo, 0, 1);
    run (10);
    EXPECT_GT (state->gains[0], 0.0f);
    EXPECT_EQ (state->gains[1], 0.0f) << "a drum without solo is skipped";
    EXPECT_EQ (state->buses[2][0][31], 0.0f);
    EXPECT_GT (state->gains[16], 0.0f);
    EXPECT_GT (state->buses[3][0][31], 0.0f) << "inputs 16-19 always pass";
}

TEST_F (MixerFixture, MuteDoesNotApplyToSoloedDrumsOrReturns)
{
    setInput (5, 1.0f, 1.0f, 1.0f);
    setInput (17, 1.0f, 1.0f, 1.0f);
    set (kMixer20Mute, 5, 1);
    set (kMixer20Solo, 5, 1);
    set (kMixer20Mute, 17, 1);
    run (2);
    EXPECT_GT (state->gains[5], 0.0f);
    EXPECT_GT (state->gains[17], 0.0f);
}

TEST_F (MixerFixture, DestinationsPickBusesAndSumInputsThatShareOne)
{
    setInput (0, 1.0f, 1.0f, 1.0f);
    setInput (1, 2.0f, 2.0f, 1.0f);
    set (kMixer20Destination, 0, 3);
    set (kMixer20Destination, 1, 3);
    run (2);
    const float g = state->gains[0];
    EXPECT_NEAR (state->buses[3][0][0], 0.05f * 1.0f + 0.05f * 2.0f, 1e-6);
    EXPECT_GT (g, 0.0f);
    EXPECT_EQ (mainLeft[0], 0.0f);
    EXPECT_EQ (mainLeft[31], 0.0f);
}

TEST_F (MixerFixture, StoredDestinationsOutsideTheBusesGoToTheMainPair)
{
    for (int32_t bad : { 20, 25, -1, 0x7FFF, -32768 })
    {
        setInput (0, 1.0f, 1.0f, 0.0f);
        settledAtSilence();
        setInput (0, 1.0f, 1.0f, 1.0f);
        set (kMixer20Destination, 0, bad);
        run();
        EXPECT_NEAR (mainLeft[31], 0.05f * 31.0f / 32.0f, 1e-6) << bad;
    }
    EXPECT_EQ (mixer20Bus (19), 19);
    EXPECT_EQ (mixer20Bus (1), 1);
    EXPECT_EQ (mixer20Bus (0), 0);
}

TEST_F (MixerFixture, PeaksHoldUntilReadAndOutputPeaksFollowTheMasterLevel)
{
    values.setInt (kMixer20Metering, 1);
    setInput (0, 1.0f, -0.5f, 1.0f);
    run (60);
    // The largest contribution is the last sample of the last block's ramp.
    const float g59 = 1.0f - std::pow (0.95f, 59), g60 = 1.0f - std::pow (0.95f, 60);
    const float peakL = state->inputPeaks[0][0];
    EXPECT_NEAR (peakL, g59 + (g60 - g59) * 31.0f / 32.0f, 1e-5);
    EXPECT_NEAR (state->inputPeaks[0][1], 0.5f * peakL, 1e-6);
    const float master = state->masterGain;
    EXPECT_NEAR (master, 0.5f * (1.0f - std::pow (0.99f, 60)), 1e-5);
    EXPECT_NEAR (state->outputPeaks[0], std::fabs (mainLeft[31]) * master, 1e-6);

    // Level down: the fade starts at the gain reached (the block's first
    // sample), and that peak then holds while the input fades.
    setInput (0, 1.0f, -0.5f, 0.0f);
    run (100);
    EXPECT_NEAR (state->inputPeaks[0][0], g60, 1e-5);

    state->peaksRead = 1;
    run();
    EXPECT_EQ (state->peaksRead, 0);
    EXPECT_LT (state->inputPeaks[0][0], 0.01f) << "cleared and measured again";
}

TEST_F (MixerFixture, WithoutMeteringPeaksStayZero)
{
    setInput (0, 1.0f, 1.0f, 1.0f);
    run (5);
    EXPECT_EQ (state->inputPeaks[0][0], 0.0f);
    EXPECT_EQ (state->outputPeaks[0], 0.0f);
    EXPECT_GT (state->masterGain, 0.0f) << "the master level is smoothed regardless";
}

TEST_F (MixerFixture, AFadedInputReachesGainZeroAndIsSkippedWithOrWithoutFlushToZero)
{
    // Flush-to-zero and denormals-are-zero, as hosts may or may not set them.
    const unsigned int saved = _mm_getcsr();
    struct Case { const char* what; bool flush; bool mute; };
    const Case cases[] = { { "level 0, FTZ off", false, false }, { "level 0, FTZ on", true, false },
                           { "muted, FTZ off", false, true },    { "muted, FTZ on", true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        _mm_setcsr (c.flush ? (saved | 0x8040u) : (saved & ~0x8040u));
        clearMixer20 (*state);
        setInput (3, 0.5f, 0.5f, 1.0f);
        set (kMixer20Mute, 3, 0);
        run (100);
        ASSERT_GT (mainLeft[31], 0.4f) << "the input sounds first";
        if (c.mute)
            set (kMixer20Mute, 3, 1);
        else
            values.setFloat (kMixer20Level + 4 * 3, 0.0f);
        run (400);
        EXPECT_EQ (state->gains[3], 0.0f);
        EXPECT_EQ (mainLeft[0], 0.0f);
        EXPECT_EQ (mainLeft[31], 0.0f);
    }
    _mm_setcsr (saved);
}
