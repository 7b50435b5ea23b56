// The Compressor: its static curve against threshold and ratio, the linked
// detector, silence, and a first block that starts at its settings.
#include "engine/dsp/Compressor.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

StereoSignal compress (const CompressorSettings& s, const StereoSignal& in)
{
    Compressor c;
    c.setUp (s, kRate);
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
    // The detector reads |left| + |right|: a constant c on both channels is a level of 2c.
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
        const StereoSignal out = compress (settings (c.thresholdDb, c.ratio), constantSignal (0.5f * level, 0.5f * level, 400));
        const double reduction = -decibels (out.left.back() / (0.5 * level));
        EXPECT_NEAR (reduction, c.expectedReductionDb, 0.05) << c.thresholdDb << " dB, ratio " << c.ratio;
        EXPECT_FLOAT_EQ (out.left.back(), out.right.back());
    }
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

TEST (CompressorTest, ABlockNeitherAllocatesNorLocks)
{
    CompressorSettings s = settings (-20.0f, 4.0f);
    Compressor c;
    c.setUp (s, kRate);
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { c.process (s, in, in, l, r); });
}
