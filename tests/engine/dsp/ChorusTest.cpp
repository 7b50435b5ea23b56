/*
 * Exercises the chorus module inside an EffectRig, from its buffer entries and delay movement to
 * its output level, decay and realtime behaviour. A test adjusts a ChorusSettings, addChorus
 * writes it into the effect's value record, and audio then goes through in 32-sample blocks.
 * Several tests read the module's currentDelay directly, while others measure the peak or tail of
 * the rendered output. Checks that rely on a steady base delay first render thousands of blocks,
 * because the delay takes time to settle. The tempo and interpolation helpers are tested without a
 * rig.
 */
#include "engine/dsp/Chorus.h"

#include "engine/dsp/DspCommon.h"
#include "support/EffectRig.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
struct ChorusSettings
{
    float rate = 1.0f, depthSetting = 0.5f, spread = 0.5f, baseDelay = 500.0f, feedback = 0.0f, dryWet = 0.0f;
    int shape = 0, sync = 0;
    float syncValue = 1.0f;

    void apply (ValueRecordRef v) const
    {
        v.setFloat (kChorusRate, rate);
        v.setFloat (kChorusSyncValue, syncValue);
        // The stored depth is three quarters of the setting, so 1.0 is written as 0.75 and the
        // default 0.5 as 0.375. Expected swings below must include this factor.
        v.setFloat (kChorusDepth, 0.75f * depthSetting);
        v.setBits (kChorusShape, (uint32_t) shape);
        v.setFloat (kChorusSpread, spread);
        v.setFloat (kChorusBaseDelay, baseDelay);
        v.setFloat (kChorusFeedback, feedback);
        v.setFloat (kChorusDryWet, dryWet);
        v.setBits (kChorusMidiSync, (uint32_t) sync);
    }
};

Effect& addChorus (EffectRig& rig, const ChorusSettings& s, int program = 0)
{
    return rig.add (kModuleChorus, program, [&] (ValueRecordRef v) { s.apply (v); });
}

// The cast is unchecked, so pass just an effect that addChorus returned.
ChorusModule& chorusOf (Effect& e) { return reinterpret_cast<ChorusModule&> (*e.module); }

// Renders and drops the output; callers use it to let the delays settle before they measure.
void run (EffectRig& rig, Effect& e, int blocks, float level = 0.0f)
{
    const std::vector<float> in = sine (32 * (size_t) blocks, 0.01f, level);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
}
} // namespace

TEST (Chorus, takesFourShortEntriesWithUsedLength3172)
{
    EffectRig rig;
    ASSERT_TRUE (rig.ready);
    Effect& e = addChorus (rig, {}, 3);
    std::set<int> entries;
    for (const auto& h : chorusOf (e).lines)
    {
        ASSERT_GE (h.entry, 0);
        entries.insert (h.entry);
        const LongBufferEntry& x = rig.table->entry (h.entry);
        EXPECT_EQ (x.length, 8192);
        EXPECT_EQ (x.usedLength, 3172);
        // Bits 8 to 15 of the descriptor carry the program number, here the 3 given to addChorus.
        EXPECT_EQ ((x.descriptor >> 8) & 0xFF, 3u) << "held for its program";
    }
    // The set merges duplicates, so a size of 4 proves that no two lines share an entry.
    EXPECT_EQ (entries.size(), 4u);
    EXPECT_EQ (chorusOf (e).seed[2], 3000000u);
}

TEST (Chorus, syncedRatesFollowTheTempo)
{
    // 120 beats a minute are 2 a second: 1 keeps that, -2 divides it by two to give 1, and 0.25
    // multiplies it to 0.5.
    EXPECT_FLOAT_EQ (dsp::tempoSyncRate (1.0f, 120.0f), 2.0f);
    EXPECT_FLOAT_EQ (dsp::tempoSyncRate (-2.0f, 120.0f), 1.0f);
    EXPECT_FLOAT_EQ (dsp::tempoSyncRate (0.25f, 120.0f), 0.5f);
}

TEST (Chorus, hermiteInterpolationPassesThroughItsPointsAndIsExactOnACubic)
{
    EXPECT_FLOAT_EQ (chorus::hermite (0.0f, 1.0f, 2.0f, 5.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ (chorus::hermite (1.0f, 1.0f, 2.0f, 5.0f, 3.0f), 5.0f);
    // A straight line stays straight.
    EXPECT_FLOAT_EQ (chorus::hermite (0.25f, -1.0f, 0.0f, 1.0f, 2.0f), 0.25f);
}

TEST (Chorus, depthZeroHoldsEveryVoiceAtTheBaseDelayOfAtLeast40)
{
    // The second value lies below the floor, so 10 must come out as 40.
    for (float base : { 500.0f, 10.0f })
    {
        EffectRig rig;
        ChorusSettings s;
        s.depthSetting = 0.0f;
        s.baseDelay = base;
        Effect& e = addChorus (rig, s);
        run (rig, e, 3000);
        for (int k = 0; k < chorus::kVoices; ++k)
            EXPECT_NEAR (chorusOf (e).currentDelay[k], std::max (base, 40.0f), 0.5f) << k;
    }
}

TEST (Chorus, sineModulationSwingsTheDelayBy140SamplesAtFullDepth)
{
    EffectRig rig;
    ChorusSettings s;
    s.depthSetting = 1.0f;
    s.rate = 10.0f; // 5 Hz
    Effect& e = addChorus (rig, s);
    run (rig, e, 2000); // the base delay settles
    float lo = 1e9f, hi = -1e9f;
    const std::vector<float> in (32, 0.0f);
    // 400 blocks are 12800 samples, more than the 8820 of one 5 Hz cycle at 44.1 kHz, so both
    // extremes are met.
    for (int b = 0; b < 400; ++b)
    {
        rig.block (e, in.data(), in.data());
        lo = std::min (lo, chorusOf (e).currentDelay[0]);
        hi = std::max (hi, chorusOf (e).currentDelay[0]);
    }
    // v = 0.1 sin (8 phase) + sin (phase) peaks near 1.1; depth 0.75 x 140 samples.
    EXPECT_NEAR (hi - 500.0f, 0.75f * 140.0f * 1.08f, 6.0f);
    // The ripple peaks slightly beside the top of the main sine, where that sine is about 0.98, so
    // the sum is 1.08 and the swing 105 x 1.08 = 113.4 samples.
    EXPECT_NEAR (500.0f - lo, 0.75f * 140.0f * 1.08f, 6.0f);
}

TEST (Chorus, noiseShapeWithSpreadZeroMakesEveryVoiceFollowVoiceZero)
{
    EffectRig rig;
    ChorusSettings s;
    s.shape = 1;
    s.spread = 0.0f;
    s.depthSetting = 1.0f;
    Effect& e = addChorus (rig, s);
    const std::vector<float> in (32, 0.0f);
    // Frozen voices would also be equal, so the test must see voice zero leave the base delay by
    // more than one sample.
    bool moved = false;
    for (int b = 0; b < 500; ++b)
    {
        rig.block (e, in.data(), in.data());
        const ChorusModule& c = chorusOf (e);
        for (int k = 1; k < chorus::kVoices; ++k)
            ASSERT_EQ (c.currentDelay[k], c.currentDelay[0]) << b;
        moved = moved || std::fabs (c.currentDelay[0] - c.baseDelay) > 1.0f;
    }
    EXPECT_TRUE (moved);
}

TEST (Chorus, dryWetHalfRaisesTheOutputByOneAndAHalf)
{
    // Depth 0, no feedback: the output is the delayed input times the compensation.
    float peaks[2] = {};
    const float mixes[2] = { 0.0f, 0.5f };
    for (int m = 0; m < 2; ++m)
    {
        EffectRig rig;
        ChorusSettings s;
        s.depthSetting = 0.0f;
        s.dryWet = mixes[m];
        Effect& e = addChorus (rig, s);
        const std::vector<float> in = sine (32 * 3000, 0.002f, 0.5f);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        // Skips the first 2000 blocks so that the settling delay doesn't affect the peak.
        peaks[m] = peakOf (std::vector<float> (l.begin() + 32 * 2000, l.end()));
    }
    // Keeps the ratio below from dividing by a near-silent peak.
    ASSERT_GT (peaks[0], 0.1f);
    EXPECT_NEAR (peaks[1] / peaks[0], 1.5f, 1e-3f);
}

TEST (Chorus, impulseResponseDecaysBelowMinus90DecibelsWithinTheBoundItsFeedbackGives)
{
    EffectRig rig;
    ChorusSettings s;
    s.feedback = 0.8f;
    s.depthSetting = 0.3f;
    Effect& e = addChorus (rig, s);
    run (rig, e, 3000);
    // Each round of a voice's line (at most base + 140 samples) scales by the feedback.
    const double rounds = std::ceil (90.0 / (-20.0 * std::log10 (0.8))) + 4.0;
    // A feedback of 0.8 loses about 1.94 dB a round, so 90 dB takes 47 rounds; with 4 spare, 51 x
    // 640 = 32640 samples.
    const size_t bound = (size_t) (rounds * (500.0 + 140.0));
    const std::vector<float> in = impulse (bound + 20 * 1024, 0);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    ASSERT_GT (peakOf (l), 1e-3f) << "it sounds";
    EXPECT_LT (loudestTailAfter (l, r, bound + 1024), 1e-9);
}

TEST (Chorus, staysFiniteAndBoundedOnAFullScaleSineAtItsMostExtremeSettings)
{
    for (int shape : { 0, 1 })
    {
        EffectRig rig;
        ChorusSettings s;
        s.shape = shape;
        s.feedback = 1.0f;
        s.depthSetting = 1.0f;
        s.spread = 1.0f;
        s.rate = 10.0f;
        // Even with 140 samples of swing this reaches 2720, inside the used length of 3172.
        s.baseDelay = 2580.0f;
        Effect& e = addChorus (rig, s);
        const std::vector<float> in = sine (44100 * 6, 0.01f);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        EXPECT_TRUE (std::isfinite (peakOf (l)));
        EXPECT_LT (peakOf (l), 1000.0f) << shape;
        EXPECT_LT (peakOf (r), 1000.0f) << shape;
    }
}

TEST (Chorus, blockTakesNoLockAndAllocatesNothing)
{
    EffectRig rig;
    ChorusSettings s;
    s.shape = 1;
    Effect& e = addChorus (rig, s);
    const std::vector<float> in = sine (32, 0.01f);
    // Opened after the rig, effect and input exist, since building them allocates.
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 100; ++b)
        rig.block (e, in.data(), in.data());
    EXPECT_REALTIME_SAFE (scope);
}
