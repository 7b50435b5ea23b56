// The AnalogDualPhaser: all-pass stages (flat magnitude without feedback), the
// clamped sweep, the feedback fade-in, dual mode, tempo sync and level compensation.
#include "engine/dsp/AnalogDualPhaser.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

StereoSignal phase (const PhaserSettings& s, const StereoSignal& in, AnalogDualPhaser* keep = nullptr)
{
    AnalogDualPhaser local;
    AnalogDualPhaser& p = keep != nullptr ? *keep : local;
    p.setUp (kRate);
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) {
        p.process (s, 120.0f, l, r, 1.0f, 1.0f, ol, orr);
    });
}
} // namespace

TEST (AnalogDualPhaserTest, WithoutFeedbackEachPhaserPassesEveryFrequencyAtItsLevel)
{
    PhaserSettings s; // depth 0: both cut-offs rest at 520 Hz
    for (double hz : { 60.0, 520.0, 3000.0, 12000.0 })
    {
        const StereoSignal out = phase (s, sineSignal (hz, 0.5, 600));
        EXPECT_NEAR (rms (tail (out.left, 8000)) / (0.5 / std::sqrt (2.0)), 1.0, 0.01) << hz;
        EXPECT_NEAR (rms (tail (out.right, 8000)) / (0.5 / std::sqrt (2.0)), 1.0, 0.01) << hz;
    }
}

TEST (AnalogDualPhaserTest, TheSweepCutOffIsHeldBetween10And16000Hz)
{
    EXPECT_FLOAT_EQ (phaserCutoff (0.0f, 1.0f), 520.0f);
    EXPECT_NEAR (phaserCutoff (0.12f, 1.0f), 520.0f * 2.0f, 0.01f); // 12 semitones up
    EXPECT_EQ (phaserCutoff (1.0f, 1.0f), 16000.0f);
    EXPECT_EQ (phaserCutoff (1.0f, -1.0f), 10.0f);
}

TEST (AnalogDualPhaserTest, TheFeedbackFadesInByEightPercentOfTheRestEachSample)
{
    AnalogDualPhaser p;
    p.setUp (kRate);
    EXPECT_EQ (p.feedbackFade(), 0.0f);
    float in[32] = {}, l[32], r[32];
    p.process (PhaserSettings(), 120.0f, in, in, 1.0f, 1.0f, l, r);
    EXPECT_NEAR (p.feedbackFade(), 1.0 - std::pow (0.92, 32.0), 1e-5);
}

TEST (AnalogDualPhaserTest, DualModeSendsTheSameSignalToBothSidesAndLevelFollowsDryWet)
{
    PhaserSettings s;
    s.dual = true;
    s.depth[0] = s.depth[1] = 0.3f;
    s.feedback[0] = s.feedback[1] = 0.5f;
    StereoSignal in = sineSignal (300.0, 0.4, 100);
    in.right = sineSignal (700.0, 0.2, 100).right;
    const StereoSignal out = phase (s, in);
    EXPECT_EQ (out.left, out.right);

    // Level compensation 1 + 2g (1 - g): 1.5 at g = 0.5 (no sweep, no feedback).
    PhaserSettings flat;
    const StereoSignal unit = phase (flat, sineSignal (1000.0, 0.5, 300));
    flat.dryWet = 0.5f;
    const StereoSignal boosted = phase (flat, sineSignal (1000.0, 0.5, 300));
    EXPECT_NEAR (rms (tail (boosted.left, 4000)) / rms (tail (unit.left, 4000)), 1.5, 1e-4);
}

TEST (AnalogDualPhaserTest, ASyncedSweepRunsAtItsRateInBeatsOfTheTempo)
{
    // Sync value 1 at 120 beats per minute is a cycle per beat: the 2 Hz sweep.
    PhaserSettings free;
    free.depth[0] = free.depth[1] = 0.5f;
    free.rate[0] = free.rate[1] = 2.0f;
    PhaserSettings synced = free;
    synced.sync = true;
    synced.syncValue[0] = synced.syncValue[1] = 1.0f;
    synced.rate[0] = synced.rate[1] = 7.0f; // not read while synced
    const StereoSignal in = sineSignal (800.0, 0.5, 200);
    EXPECT_EQ (phase (synced, in).left, phase (free, in).left);
}

TEST (AnalogDualPhaserTest, TheSweepMovesAroundItsCentreAndAFullDepthSineReachesBothClamps)
{
    for (bool noise : { false, true })
    {
        PhaserSettings s;
        s.noise[0] = s.noise[1] = noise;
        s.depth[0] = s.depth[1] = 1.0f;
        s.rate[0] = s.rate[1] = 5.0f;
        AnalogDualPhaser p;
        p.setUp (kRate);
        float in[32] = {}, l[32], r[32];
        float lowest = 1e9f, highest = 0.0f;
        for (int b = 0; b < 3000; ++b)
        {
            p.process (s, 120.0f, in, in, 1.0f, 1.0f, l, r);
            lowest = std::fmin (lowest, p.cutoff (0));
            highest = std::fmax (highest, p.cutoff (0));
        }
        EXPECT_LT (lowest, 515.0f) << noise;
        EXPECT_GT (highest, 525.0f) << noise;
        if (! noise)
        {
            EXPECT_EQ (lowest, 10.0f);
            EXPECT_EQ (highest, 16000.0f);
        }
    }
}

TEST (AnalogDualPhaserTest, ABlockNeitherAllocatesNorLocks)
{
    PhaserSettings s;
    s.noise[1] = true;
    s.depth[0] = 0.5f;
    s.feedback[0] = 0.9f;
    AnalogDualPhaser p;
    p.setUp (kRate);
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { p.process (s, 120.0f, in, in, 1.0f, 1.0f, l, r); });
}
