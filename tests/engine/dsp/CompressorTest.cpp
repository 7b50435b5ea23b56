// The Compressor: its static curve against threshold and ratio for a signal
// in both channels, the threshold heard on a tone, the linked detector,
// silence, a first block that starts at its settings, stored words past the
// controls' ranges, and its attack and release times at every host rate.
#include "engine/dsp/Compressor.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"
#include "tests/support/Subnormals.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

StereoSignal compress (const CompressorSettings& s, const StereoSignal& in, float rate = kRate)
{
    Compressor c;
    c.setUp (s, rate);
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { c.process (s, l, r, ol, orr); });
}

CompressorSettings settings (float thresholdDb, float ratio)
{
    CompressorSettings s;
    s.threshold = thresholdDb;
    s.ratio = ratio;
    s.attack = 0.001f;
    s.release = 0.05f;
    return s;
}
} // namespace

TEST (CompressorTest, ASteadyLevelSettlesOnTheStaticCurveOfThresholdAndRatio)
{
    // A constant c on both channels is a level of c: the threshold shown is the one heard.
    struct Case { float thresholdDb, ratio, levelDb, expectedReductionDb; };
    const Case cases[] = {
        { -30.0f, 20.0f, -10.0f, 19.0f }, // 20 dB over at ratio 20: 19 dB less
        { -30.0f, 4.0f, -10.0f, 15.0f },
        { -20.0f, 2.0f, -10.0f, 5.0f },
        { -30.0f, 1.0f, -10.0f, 0.0f },   // ratio 1: unity at every level
        { -10.0f, 20.0f, -20.0f, 0.0f },  // below the threshold: untouched
    };
    for (const Case& c : cases)
    {
        const float level = std::pow (10.0f, c.levelDb / 20.0f);
        const StereoSignal out = compress (settings (c.thresholdDb, c.ratio), constantSignal (level, level, 400));
        const double reduction = -decibels (out.left.back() / level);
        EXPECT_NEAR (reduction, c.expectedReductionDb, 0.05) << c.thresholdDb << " dB, ratio " << c.ratio;
        EXPECT_FLOAT_EQ (out.left.back(), out.right.back());
    }
}

TEST (CompressorTest, ACentredToneIsCompressedFromTheThresholdShownAtTheRatioSet)
{
    // Threshold -20 dB, ratio 4, a 1 kHz sine on both channels (attack 1 ms,
    // release 50 ms: the detector rides just under the peaks).
    struct Case { double peakDb, reductionDb; };
    const Case cases[] = { { -40.0, 0.0 }, { -30.0, 0.0 }, { -10.0, 7.5 }, { 0.0, 15.0 } };
    for (const Case& c : cases)
    {
        const double level = std::pow (10.0, c.peakDb / 20.0);
        const StereoSignal in = sineSignal (1000.0, level, 1000);
        const StereoSignal out = compress (settings (-20.0f, 4.0f), in);
        const double reduction = -decibels (rms (tail (out.left, 20000)) / rms (tail (in.left, 20000)));
        EXPECT_NEAR (reduction, c.reductionDb, 0.5) << c.peakDb << " dB peak";
        EXPECT_NEAR (rms (tail (out.right, 20000)), rms (tail (out.left, 20000)), 1e-9);
    }
}

TEST (CompressorTest, StoredWordsPastTheControlsAreHeldToTheirRanges)
{
    // A makeup word of 32767 converts to +121 dB, an input gain word to +36 dB;
    // the compressor holds them at +48 dB and +12 dB, and every other value to its control.
    struct Case { const char* what; CompressorSettings s; double expectedGain; };
    CompressorSettings loudMakeup = settings (0.0f, 1.0f);
    loudMakeup.makeup = std::pow (10.0f, 121.0f / 20.0f);
    CompressorSettings loudInput = settings (0.0f, 1.0f);
    loudInput.inputGain = std::pow (10.0f, 36.0f / 20.0f);
    CompressorSettings wild = settings (-200.0f, -5.0f);
    wild.attack = -3.0f;
    wild.release = 1e9f;
    wild.makeup = NAN;
    const Case cases[] = {
        { "makeup", loudMakeup, std::pow (10.0, 48.0 / 20.0) },
        { "input gain", loudInput, std::pow (10.0, 12.0 / 20.0) },
        // Threshold held at -50 dB, ratio at 1, makeup (not a number) at -24 dB.
        { "the rest", wild, std::pow (10.0, -24.0 / 20.0) },
    };
    for (const Case& c : cases)
    {
        ModuleValueRecord record {};
        ValueRecordRef r (record);
        r.setFloat (kCompressorThreshold, c.s.threshold);
        r.setFloat (kCompressorAttack, c.s.attack);
        r.setFloat (kCompressorRelease, c.s.release);
        r.setFloat (kCompressorRatio, c.s.ratio);
        r.setFloat (kCompressorInputGain, c.s.inputGain);
        r.setFloat (kCompressorMakeup, c.s.makeup);
        const CompressorSettings held = compressorSettings (r);
        const StereoSignal out = compress (held, constantSignal (1e-4f, 1e-4f, 200));
        EXPECT_TRUE (allFinite (out.left)) << c.what;
        EXPECT_NEAR (out.left.back() / 1e-4, c.expectedGain, 1e-3 * c.expectedGain) << c.what;
    }
}

TEST (CompressorTest, AttackAndReleaseTakeTheirTimesAtEveryHostRate)
{
    // The level steps from -60 to 0 dBFS at 0.5 s and back at 1.5 s (threshold
    // -40 dB, ratio 20: 38 dB of reduction). The time the reduction takes to
    // cover 63 % of its way (in dB) after each step: within 2 % (and one
    // sample) of 44.1 kHz.
    struct Times { double attack, release; };
    auto measure = [] (float attackSeconds, float releaseSeconds, double rate) {
        CompressorSettings s = settings (-40.0f, 20.0f);
        s.attack = attackSeconds;
        s.release = releaseSeconds;
        const size_t n = (size_t) (2.5 * rate) / 32 * 32, up = (size_t) (0.5 * rate), down = (size_t) (1.5 * rate);
        StereoSignal in = constantSignal (1e-3f, 1e-3f, (int) (n / 32));
        for (size_t i = up; i < down; ++i)
            in.left[i] = in.right[i] = 1.0f;
        const StereoSignal out = compress (s, in, (float) rate);
        std::vector<double> reduction (n);
        for (size_t i = 0; i < n; ++i)
            reduction[i] = -decibels (out.left[i] / in.left[i]);
        auto crossing = [&] (size_t from, size_t to, bool rising) {
            const double start = reduction[from - 1], end = reduction[to - 1];
            const double mark = start + 0.632 * (end - start);
            for (size_t i = from; i < to; ++i)
                if (rising ? reduction[i] >= mark : reduction[i] <= mark)
                    return (double) (i - from) / rate;
            return -1.0;
        };
        return Times { crossing (up, down, true), crossing (down, n, false) };
    };
    for (float attack : { 0.001f, 0.01f, 0.1f })
        for (float release : { 0.05f, 0.5f })
        {
            const Times reference = measure (attack, release, kRate);
            ASSERT_GT (reference.attack, 0.0) << attack;
            ASSERT_GT (reference.release, 0.0) << release;
            for (double rate : { 48000.0, 88200.0, 96000.0, 192000.0 })
            {
                const Times t = measure (attack, release, rate);
                EXPECT_NEAR (t.attack, reference.attack, 0.02 * reference.attack + 1.0 / kRate) << attack << " s at " << rate;
                EXPECT_NEAR (t.release, reference.release, 0.02 * reference.release + 1.0 / kRate) << release << " s at " << rate;
            }
        }
}

TEST (CompressorTest, GainChangesGlideInTheSameTimeAtEveryHostRate)
{
    // Below the threshold the output is makeup x input: a makeup step from
    // 0 dB to +12 dB at sample 3200 covers 63 % of its way (in gain) within a
    // sample of 44.1 kHz at every rate.
    auto glide = [] (float rate) {
        CompressorSettings s = settings (0.0f, 1.0f);
        Compressor c;
        c.setUp (s, rate);
        const StereoSignal in = constantSignal (0.01f, 0.01f, 200);
        StereoSignal out = in;
        for (size_t b = 0; b < in.left.size(); b += 32)
        {
            s.makeup = b < 3200 ? 1.0f : 3.9810717f;
            c.process (s, &in.left[b], &in.right[b], &out.left[b], &out.right[b]);
        }
        for (size_t i = 3200; i < out.left.size(); ++i)
            if (out.left[i] / 0.01f >= 1.0f + 0.632f * 2.9810717f)
                return (double) (i - 3199) / rate;
        return -1.0;
    };
    const double reference = glide (kRate);
    ASSERT_GT (reference, 0.0);
    for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        EXPECT_NEAR (glide (rate), reference, 1.0 / kRate) << rate;
}

TEST (CompressorTest, SilenceReadsMinus140DecibelsAndGivesTheMakeupGainOnly)
{
    CompressorSettings s = settings (-50.0f, 20.0f);
    s.makeup = 10.0f;
    Compressor c;
    c.setUp (s, kRate);
    float in[32] = {}, l[32], r[32];
    c.process (s, in, in, l, r);
    EXPECT_EQ (c.levelDecibels(), -140.0f);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ (l[i], 0.0f);

    // A small level under a high threshold passes at the makeup gain.
    s.threshold = 0.0f;
    const StereoSignal out = compress (s, constantSignal (0.01f, 0.01f, 100));
    EXPECT_NEAR (out.left.back(), 0.1f, 1e-6f);
}

TEST (CompressorTest, TheDetectorIsLinkedSoALoudLeftChannelTurnsTheRightDownToo)
{
    const StereoSignal out = compress (settings (-30.0f, 10.0f), constantSignal (0.3f, 0.001f, 400));
    EXPECT_LT (out.right.back() / 0.001f, 0.2f);
    EXPECT_NEAR (out.left.back() / 0.3f, out.right.back() / 0.001f, 1e-4f);
}

TEST (CompressorTest, TheFirstBlocksAfterSetUpAreCompressedAsSetNotBlastedByARatioOfZero)
{
    // Ratio 1, threshold -50 dB, a -10 dBFS input: unity gain from the first sample on.
    const float level = std::pow (10.0f, -10.0f / 20.0f);
    const StereoSignal out = compress (settings (-50.0f, 1.0f), sineSignal (200.0, level, 8));
    EXPECT_LE (peak (out.left), level * 1.0001f);
    EXPECT_GT (peak (out.left), 0.9f * level);
}

TEST (CompressorTest, AReleasedEnvelopeNeverBecomesSubnormalWithoutFlushToZero)
{
    // The shortest release (5 ms) after a full-scale tone: within half a second
    // of silence the envelope would pass 1e-38; it stays 0 or normal throughout.
    krmtest::ScopedSubnormals subnormals;
    ASSERT_TRUE (krmtest::ScopedSubnormals::kept());
    CompressorSettings s = settings (-20.0f, 4.0f);
    s.release = 0.005f;
    Compressor c;
    c.setUp (s, kRate);
    float in[32], l[32], r[32];
    for (int b = 0; b < 3000; ++b)
    {
        for (int i = 0; i < 32; ++i)
            in[i] = b < 100 ? std::sin (0.1f * (float) (32 * b + i)) : 0.0f;
        c.process (s, in, in, l, r);
        ASSERT_NE (std::fpclassify (c.envelope()), FP_SUBNORMAL) << b;
    }
    EXPECT_EQ (c.envelope(), 0.0f);
}

TEST (CompressorTest, ABlockNeitherAllocatesNorLocks)
{
    CompressorSettings s = settings (-20.0f, 4.0f);
    Compressor c;
    c.setUp (s, kRate);
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { c.process (s, in, in, l, r); });
}
