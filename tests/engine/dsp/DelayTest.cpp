#include "engine/dsp/Delay.h"

#include "support/EffectRig.h"
#include "support/SignalMeasures.h"
#include "tables/DspTables.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
// A pre-roll of silence as long as a line and one block: every line has been
// written over once before the measured input starts.
constexpr size_t kWarmUpSamples = 3001 * 32;

struct DelaySettings
{
    float time1 = 1000.0f, time2 = 1000.0f;
    float feedback1 = 0.0f, feedback2 = 0.0f;
    float damping = 0.0f;
    int link = 0;
    float sync = 0.0f, sync1 = 0.0f, sync2 = 0.0f;
    float pingPong = 0.0f;

    void apply (ValueRecordRef v) const
    {
        v.setFloat (kDelayTime1, time1);
        v.setFloat (kDelayTime2, time2);
        v.setFloat (kDelayFeedback1, feedback1);
        v.setFloat (kDelayFeedback2, feedback2);
        v.setFloat (kDelayDamping, damping);
        v.setBits (kDelayLink, (uint32_t) link);
        v.setFloat (kDelaySync, sync);
        v.setFloat (kDelaySync1, sync1);
        v.setFloat (kDelaySync2, sync2);
        v.setFloat (kDelayPingPong, pingPong);
    }
};

Effect& addDelay (EffectRig& rig, const DelaySettings& s, int program = 0)
{
    return rig.add (kModuleDelay, program, [&] (ValueRecordRef v) { s.apply (v); });
}

// Runs the warm-up on silence, then `input` (left, right), and returns what came out after the warm-up.
void renderAfterWarmUp (EffectRig& rig, Effect& e, const std::vector<float>& l, const std::vector<float>& r,
                        std::vector<float>& outL, std::vector<float>& outR)
{
    std::vector<float> silence (kWarmUpSamples, 0.0f), a, b;
    rig.render (e, silence, silence, a, b);
    rig.render (e, l, r, outL, outR);
}
} // namespace

TEST (Delay, echoesItsFirstInputAtTheSetTimeWithoutWaitingForTheLinesToFill)
{
    // A kit played at once after it loads must hear its delay: the lines come
    // cleared, so the first echo is due the delay (plus the two-sample read lag)
    // after the first input.
    EffectRig rig;
    ASSERT_TRUE (rig.ready);
    DelaySettings s;
    s.time1 = s.time2 = 100.0f;
    Effect& e = addDelay (rig, s);
    ASSERT_NE (e.module, nullptr);
    const std::vector<float> in = impulse (64 * 32, 10);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    EXPECT_EQ (firstAbove (l, 1e-6f), 10 + 102);
    EXPECT_EQ (firstAbove (r, 1e-6f), 10 + 102);
    EXPECT_NEAR (l[112], 8.0f * tanhTable (0.25f * 0.3f), 1e-4f);
}

TEST (Delay, echoLandsItsTimeInMillisecondsBehindItsInputAtEveryRate)
{
    // Times are kept in 1/44100 s: the echo lies the same time behind at every
    // rate, plus the kernel's read two samples behind the published delay.
    struct Case
    {
        float time;            // reference samples (1/44100 s)
        float sync, syncValue; // sync value s: 1/s beat at 120 BPM
        double milliseconds;
    };
    const Case cases[] = {
        { 1000.0f, 0.0f, 0.0f, 1000.0 / 44.1 },
        { 65.0f, 0.0f, 0.0f, 65.0 / 44.1 },
        { 20.0f, 0.0f, 0.0f, 65.0 / 44.1 },       // held at 65
        { 95968.0f, 0.0f, 0.0f, 95968.0 / 44.1 }, // the longest
        { 22050.0f, 1.0f, 1.0f, 500.0 },          // one beat
        { 5512.5f, 1.0f, 4.0f, 125.0 },           // a quarter beat
        { 88200.0f, 1.0f, 0.25f, 2000.0 },        // four beats
    };
    for (float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        for (const Case& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, time " << c.time << ", sync " << c.syncValue);
            EffectRig rig (rate);
            ASSERT_TRUE (rig.ready);
            DelaySettings s;
            s.time1 = s.time2 = c.time;
            s.sync = c.sync;
            s.sync1 = s.sync2 = c.syncValue;
            Effect& e = addDelay (rig, s);
            const size_t at = 100;
            const long lag = (long) std::floor (c.milliseconds * 0.001 * rate + 1e-6) + 2;
            const std::vector<float> in = impulse ((size_t) lag + 1000, at);
            std::vector<float> l, r;
            rig.render (e, in, in, l, r);
            const long first = firstAbove (l, 1e-6f);
            EXPECT_EQ (first, (long) at + lag);
            EXPECT_EQ (firstAbove (r, 1e-6f), first);
            // The line takes 0.5 x 0.6 of the input through the saturator at scale 0.25 and back x 8.
            if (first > 0)
                EXPECT_NEAR (l[(size_t) first], 8.0f * tanhTable (0.25f * 0.3f), 1e-4f);
        }
}

TEST (Delay, aSyncedTimeLongerThanTheLineTakesTheLongestSyncedValueThatFits)
{
    // At 60 BPM four beats (4 s) and three (3 s) are past the 2.18 s line: both
    // take two beats, the longest step that fits; one beat stays one beat.
    struct Case
    {
        float syncValue;
        double seconds;
    };
    for (float rate : { 44100.0f, 96000.0f })
        for (const Case& c : { Case { 0.25f, 2.0 }, Case { 0.33333334f, 2.0 }, Case { 1.0f, 1.0 } })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, sync " << c.syncValue);
            EffectRig rig (rate);
            rig.globals.mTempo = 60.0f;
            DelaySettings s;
            s.time1 = s.time2 = 44100.0f * (float) c.seconds;
            s.sync = 1.0f;
            s.sync1 = s.sync2 = c.syncValue;
            Effect& e = addDelay (rig, s);
            // The tempo glides from 120 to the host's through two slow stages.
            std::vector<float> silence (32 * 20000, 0.0f), a, b;
            rig.render (e, silence, silence, a, b);
            const auto& d = reinterpret_cast<DelayModule&> (*e.module);
            EXPECT_NEAR (d.currentDelay[0] / rate, c.seconds, 0.001); // the tempo's last trace of its glide
        }
}

TEST (Delay, holdsTheTargetBetween65AndTheLineLessOneBlock)
{
    for (float time : { 10.0f, 200000.0f })
    {
        EffectRig rig;
        DelaySettings s;
        s.time1 = s.time2 = 1000.0f;
        Effect& e = addDelay (rig, s);
        e.values().setFloat (kDelayTime1, time);
        std::vector<float> silence (32 * 20000, 0.0f), l, r;
        rig.render (e, silence, silence, l, r);
        auto& d = reinterpret_cast<DelayModule&> (*e.module);
        EXPECT_NEAR (d.currentDelay[0], time < 65.0f ? 65.0f : 95968.0f, 0.5f);
    }
}

TEST (Delay, glidesToALongerTimeAtTheSlowestReadSpeed)
{
    EffectRig rig;
    DelaySettings s;
    s.time1 = s.time2 = 1000.0f;
    Effect& e = addDelay (rig, s);
    e.values().setFloat (kDelayTime1, 2000.0f);
    const std::vector<float> silence (32, 0.0f);
    auto& d = reinterpret_cast<DelayModule&> (*e.module);
    rig.block (e, silence.data(), silence.data());
    // The read runs at 1 - 0.492063493 samples per sample while the gap is 98.41 or more.
    EXPECT_NEAR (d.currentDelay[0], 1000.0f + 32.0f * 0.492063493f, 1e-3f);
    EXPECT_EQ (*d.lines[0].delay, 1015);
    for (int b = 0; b < 200; ++b)
        rig.block (e, silence.data(), silence.data());
    EXPECT_NEAR (d.currentDelay[0], 2000.0f, 1.0f);
}

TEST (Delay, pingPongSendsTheFirstEchoOfALeftInputFromTheRightLineAndTheNextFromTheLeft)
{
    EffectRig rig;
    DelaySettings s;
    s.time1 = s.time2 = 500.0f;
    s.feedback1 = s.feedback2 = 0.5f;
    s.pingPong = 1.0f;
    Effect& e = addDelay (rig, s);
    const std::vector<float> left = impulse (4000, 10), none (4000, 0.0f);
    std::vector<float> l, r;
    renderAfterWarmUp (rig, e, left, none, l, r);
    const long firstRight = firstAbove (r, 1e-6f);
    const long firstLeft = firstAbove (l, 1e-6f);
    ASSERT_GT (firstRight, 0);
    ASSERT_GT (firstLeft, 0);
    EXPECT_LT (firstRight, firstLeft);
    EXPECT_NEAR ((double) (firstLeft - firstRight), 502.0, 2.0);
}

TEST (Delay, linkCopiesTheLeftTimeAndFeedbackToTheRight)
{
    EffectRig rig;
    DelaySettings s;
    s.time1 = 700.0f;
    s.time2 = 3000.0f;
    s.feedback1 = 0.5f;
    s.feedback2 = 0.0f;
    s.link = 1;
    Effect& e = addDelay (rig, s);
    const std::vector<float> in = impulse (4000, 0);
    std::vector<float> l, r;
    renderAfterWarmUp (rig, e, in, in, l, r);
    auto& d = reinterpret_cast<DelayModule&> (*e.module);
    EXPECT_NEAR (d.currentDelay[1], 700.0f, 0.5f);
    // Second echoes on both sides: the right has the left's feedback. The right
    // read keeps the fraction its glide left, so it may lead by a sample an echo.
    const long secondLeft = firstAbove (l, 1e-6f, 800), secondRight = firstAbove (r, 1e-6f, 800);
    ASSERT_GT (secondLeft, 0);
    ASSERT_GT (secondRight, 0);
    EXPECT_NEAR ((double) secondRight, (double) secondLeft, 2.0);
}

TEST (Delay, staysBoundedAndFiniteOnAFullScaleSineAtItsMostExtremeSettings)
{
    for (float pingPong : { 0.0f, 1.0f })
        for (float damping : { 0.0f, 1.0f })
        {
            EffectRig rig;
            DelaySettings s;
            s.time1 = 65.0f;
            s.time2 = 95968.0f;
            s.feedback1 = s.feedback2 = 1.0f;
            s.damping = damping;
            s.pingPong = pingPong;
            Effect& e = addDelay (rig, s);
            const std::vector<float> in = sine (kWarmUpSamples + 200000, 0.003f);
            std::vector<float> l, r;
            rig.render (e, in, in, l, r);
            // What is written back is saturated: at most 2 / C.
            const float bound = 2.0f / (pingPong != 0.0f ? 0.0375f : 0.25f);
            EXPECT_LE (peakOf (l), bound) << pingPong << " " << damping;
            EXPECT_LE (peakOf (r), bound);
            EXPECT_GT (peakOf (l), 0.1f);
        }
}

TEST (Delay, decaysBelowMinus90DecibelsWithinTheBoundItsFeedbackGives)
{
    EffectRig rig;
    DelaySettings s;
    s.time1 = s.time2 = 1000.0f;
    s.feedback1 = s.feedback2 = 0.5f; // loop gain 0.6 x 1.6 x 0.5 = 0.48 an echo
    Effect& e = addDelay (rig, s);
    const std::vector<float> in = impulse (60000, 0);
    std::vector<float> l, r;
    renderAfterWarmUp (rig, e, in, in, l, r);
    const double echoesTo90dB = std::ceil (90.0 / (-20.0 * std::log10 (0.48))) + 1.0;
    const size_t bound = (size_t) (echoesTo90dB * 1002.0) + 1024;
    ASSERT_GT (peakOf (l), 1e-3f) << "it sounds";
    EXPECT_LT (loudestTailAfter (l, r, bound + 1024), 1e-9);
}

TEST (Delay, aLineThatCannotBeHadLeavesTheEffectSilent)
{
    EffectRig rig;
    rig.table->freeMemory();
    DelaySettings s;
    Effect& e = addDelay (rig, s);
    const std::vector<float> in = sine (32 * 10, 0.01f);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    EXPECT_EQ (peakOf (l), 0.0f);
    EXPECT_EQ (peakOf (r), 0.0f);
}

TEST (Delay, blockTakesNoLockAndAllocatesNothing)
{
    EffectRig rig;
    DelaySettings s;
    s.feedback1 = 0.7f;
    Effect& e = addDelay (rig, s);
    const std::vector<float> in = sine (32, 0.01f);
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 100; ++b)
        rig.block (e, in.data(), in.data());
    EXPECT_REALTIME_SAFE (scope);
}

TEST (Delay, keepsItsRecordedBytesAtEveryRate)
{
    // A plain stereo delay with damping and a ping-pong one, each with its
    // times changed halfway so that the read positions glide, and the
    // feedback with them: every per-sample state is in the bytes.
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0x86eba5ee408f0152ull }, Case { 96000.0f, 0x971c023be3290369ull } })
    {
        uint64_t hash = dsptest::kByteHashStart;
        double energy = 0.0;
        DelaySettings settings[2];
        settings[0] = { 3000.0f, 4100.0f, 0.7f, 0.5f, 0.6f, 0, 0.0f, 0.0f, 0.0f, 0.0f };
        settings[1] = { 2500.0f, 2500.0f, 0.8f, 0.3f, 0.3f, 1, 0.0f, 0.0f, 0.0f, 1.0f };
        for (const DelaySettings& s : settings)
        {
            EffectRig rig (c.rate);
            Effect& e = addDelay (rig, s);
            const size_t samples = (size_t) (c.rate * 1.5f) / 32 * 32;
            std::vector<float> inL = sine (samples, 0.013f, 0.5f), inR = sine (samples, 0.0071f, 0.3f);
            for (size_t i = samples / 10; i < samples; ++i)
                inL[i] = inR[i] = 0.0f; // then the echoes alone
            std::vector<float> l[2], r[2];
            const size_t half = samples / 2;
            rig.render (e, std::vector<float> (inL.begin(), inL.begin() + (long) half),
                        std::vector<float> (inR.begin(), inR.begin() + (long) half), l[0], r[0]);
            e.values().setFloat (kDelayTime1, s.time1 * 1.7f);
            e.values().setFloat (kDelayTime2, s.time2 * 0.6f);
            e.values().setFloat (kDelayFeedback1, s.feedback1 * 0.8f);
            rig.render (e, std::vector<float> (inL.begin() + (long) half, inL.end()),
                        std::vector<float> (inR.begin() + (long) half, inR.end()), l[1], r[1]);
            for (const std::vector<float>* side : { &l[0], &r[0], &l[1], &r[1] })
            {
                hash = dsptest::hashBytes (hash, *side);
                for (float v : *side)
                    energy += (double) v * v;
            }
            // The input has ended before the glide: what sounds after it is echoes.
            ASSERT_GT (peakOf (l[1]) + peakOf (r[1]), 1e-4f) << c.rate;
        }
        ASSERT_GT (energy, 1.0) << c.rate << " " << energy;
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}
