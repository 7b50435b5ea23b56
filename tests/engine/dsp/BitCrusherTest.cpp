// The Bit Crusher: hold lengths, the output grid at each depth, the one-sample
// delay at d = 0, truncation toward zero, and the lowered rate at every host rate.
#include "engine/dsp/BitCrusher.h"
#include "tests/engine/dsp/DspMeasures.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <set>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
StereoSignal crush (int bits, int downsample, const StereoSignal& in, float rate = 44100.0f)
{
    BitCrusher c;
    c.setUp (rate);
    const BitCrusherSettings s { bits, downsample };
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { c.process (s, l, r, ol, orr); });
}
} // namespace

TEST (BitCrusherTest, TheHoldLengthIsOneNineSeventeenUpToSeventyThree)
{
    const int expected[10] = { 1, 9, 17, 25, 33, 41, 49, 57, 65, 73 };
    for (int d = 0; d < 10; ++d)
        EXPECT_EQ (bitCrusherHoldLength (d), expected[d]) << d;
    EXPECT_EQ (bitCrusherHoldLength (99), 73) << "stored data past the control's range";
    EXPECT_EQ (bitCrusherGridSteps (16), 65544.0f);
    EXPECT_EQ (bitCrusherGridSteps (1), 10.0f);
}

TEST (BitCrusherTest, AtEachDepthAFullScaleSineLandsOnTheGridOf2PowNPlus8StepsPerUnit)
{
    for (int bits : { 1, 2, 4, 8, 12, 16 })
    {
        const StereoSignal out = crush (bits, 0, sineSignal (441.0, 1.0, 400));
        const double steps = std::ldexp (1.0, bits) + 8.0;
        std::set<float> levels (out.left.begin(), out.left.end());
        for (float v : levels)
        {
            const double k = (double) v * steps;
            ASSERT_NEAR (k, std::round (k), 1e-3 * std::fmax (1.0, std::fabs (k))) << bits << " bits: " << v;
        }
        // The signal spans at most -1..1, so it can use at most 2 (2^n + 8) + 1 levels;
        // the saturated blend keeps low depths far below that.
        EXPECT_LE (levels.size(), (size_t) (2.0 * steps + 1.0)) << bits;
        if (bits == 1)
        {
            EXPECT_EQ (levels.size(), 7u) << "1/16 + 0.28125 x 0.9999 reaches 0.34: -0.3 .. 0.3 in tenths";
        }
    }
}

TEST (BitCrusherTest, OneBitGivesTheBlendOfASixteenthAndTheSaturatedCopyOnATenStepGrid)
{
    // y = x/16 + 0.28125 tanh(3x): 0.5 gives 0.2858, truncated to 0.2.
    const StereoSignal out = crush (1, 0, constantSignal (0.5f, -0.5f, 2));
    EXPECT_FLOAT_EQ (out.left[5], 0.2f);
    EXPECT_FLOAT_EQ (out.right[5], -0.2f);
}

TEST (BitCrusherTest, DownsampleZeroIsTheInputOneSampleLateAndSmallNegativesTruncateToZero)
{
    StereoSignal in = sineSignal (1000.0, 0.7, 4);
    in.right.assign (in.right.size(), -1e-5f);
    const StereoSignal out = crush (16, 0, in);
    EXPECT_EQ (out.left[0], 0.0f);
    for (size_t i = 1; i < in.left.size(); ++i)
        ASSERT_NEAR (out.left[i], in.left[i - 1], 1.0 / 65544.0) << i;
    for (float v : out.right)
        ASSERT_EQ (v, 0.0f);
}

TEST (BitCrusherTest, ALongerHoldGlidesLinearlyFromOneCaptureToTheNext)
{
    // d = 1: a capture every 9 samples; between captures the steps are equal.
    const StereoSignal out = crush (16, 1, sineSignal (100.0, 0.9, 8));
    for (size_t i = 20; i + 2 < 200; ++i)
    {
        // Captures fall on every ninth sample; the glide bends only there.
        if ((i + 1) % 9 != 0)
        {
            ASSERT_NEAR (out.left[i + 1] - out.left[i], out.left[i + 2] - out.left[i + 1], 3.0 / 65544.0) << i;
        }
    }
}

TEST (BitCrusherTest, TheLoweredRateIsTheSameInHertzAtEveryHostRate)
{
    // d = 4 captures 1336 times a second (33 samples at 44.1 kHz): a 1 kHz tone
    // folds to 336 Hz. The fold's level against the tone's within 1 dB of
    // 44.1 kHz at every rate; d = 0 captures every sample at every rate.
    auto fold = [] (float rate) {
        const StereoSignal out = crush (16, 4, sineSignal (1000.0, 0.5, (int) (rate / 32), rate), rate);
        const std::vector<float> settled = tail (out.left, (size_t) (rate / 4));
        return krmtest::magnitudeAt (settled, 336.36, rate) / krmtest::magnitudeAt (settled, 1000.0, rate);
    };
    const double reference = fold (44100.0f);
    ASSERT_GT (reference, 0.01) << "the tone folds";
    for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        EXPECT_NEAR (decibels (fold (rate) / reference), 0.0, 1.0) << rate;
        for (int d = 0; d < 10; ++d)
            EXPECT_NEAR (bitCrusherHoldLength (d, rate) / rate, bitCrusherHoldLength (d) / 44100.0, d == 0 ? 1.0 / 44100.0 : 1e-6)
                << d << " at " << rate;
        EXPECT_EQ (bitCrusherHoldLength (0, rate), 1.0f);
    }
}

TEST (BitCrusherTest, ABlockNeitherAllocatesNorLocks)
{
    BitCrusher c;
    const BitCrusherSettings s { 4, 3 };
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { c.process (s, in, in, l, r); });
}
