/*
 * Compares the sound engine's lookup tables and constants with literal values, and both tanh
 * approximations with std::tanh. The tests share no state and can run in any order. The function
 * tests probe the inputs where a lookup can go wrong: between entries, past both ends, negative
 * and NaN. Exact equality is asked for where a value is stored or mirrored by sign, and a
 * tolerance where a curve is approximated.
 */
#include "tables/DspConstants.h"
#include "tables/DspTables.h"
#include "tables/KRMSynthOptionNames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace VELTRUM;

TEST (SaturationTable, GivesTheTabulatedTanhWithOddSymmetryAndABoundedMagnitude)
{
    EXPECT_FLOAT_EQ (tanhTable (0.5f), 0.462117f);
    // Halfway between 0 and tanh (0.1) = 0.099668 lies 0.049834; tanh itself would give 0.049958,
    // so this pins the straight line between entries.
    EXPECT_NEAR (tanhTable (-0.05f), -0.049834f, 1e-6f);
    EXPECT_EQ (tanhTable (0.0f), 0.0f);
    // Entry 49 is tanh (4.9), an entry every 0.1. It is also the bound that the loop below holds
    // larger inputs to.
    EXPECT_FLOAT_EQ (kSaturationTable[49], 0.999889f);
    for (float x : { 4.9f, 5.0f, 100.0f, 1.0e30f, INFINITY })
    {
        EXPECT_LE (tanhTable (x), 0.999889f) << x;
        EXPECT_GE (tanhTable (-x), -0.999889f) << x;
    }
    for (float x = -6.0f; x < 6.0f; x += 0.013f)
    {
        EXPECT_EQ (tanhTable (-x), -tanhTable (x));
        EXPECT_NEAR (tanhTable (x), std::tanh (x), 5e-3f) << x;
    }
    // Converting NaN to an integer index is undefined, so it has to become 0 first; tanhRational
    // lets NaN through instead.
    EXPECT_EQ (tanhTable (NAN), 0.0f);
}

TEST (RationalTanh, StaysWithinATenThousandthOfTanhEverywhereAndIsOdd)
{
    // About 65,000 points, so the checks are ASSERTs: the first miss ends the test instead of
    // flooding the log.
    for (double x = -12.0; x < 12.0; x += 0.00037)
    {
        const float f = (float) x;
        ASSERT_NEAR (tanhRational (f), std::tanh ((double) f), 1e-4) << f;
        ASSERT_EQ (tanhRational (-f), -tanhRational (f)) << f;
    }
    EXPECT_EQ (tanhRational (0.0f), 0.0f);
    // The square of 1e30 overflows a float, and infinity over infinity is NaN, so a quotient needs
    // its input limited to pass here.
    for (float x : { 1.0e30f, INFINITY })
    {
        EXPECT_NEAR (tanhRational (x), 1.0f, 1e-4f) << x;
        EXPECT_NEAR (tanhRational (-x), -1.0f, 1e-4f) << x;
    }
    EXPECT_TRUE (std::isnan (tanhRational (NAN)));
}

TEST (SemitoneTable, GivesRatiosOfTheTabulatedSemitoneAndHoldsItsEnds)
{
    // Entries are 1.059463^x rounded to six decimals: 12 semitones read 1.999998.
    EXPECT_NEAR (semitoneRatio (12.0f), 2.0f, 2.5e-6f);
    EXPECT_FLOAT_EQ (semitoneRatio (0.0f), 1.0f);
    // Sixteen octaves would be 65536; the rounded base 1.059463 makes it 65534.88. Inputs beyond
    // either end take the end entry.
    EXPECT_FLOAT_EQ (semitoneRatio (192.0f), 65534.88f);
    EXPECT_FLOAT_EQ (semitoneRatio (200.0f), 65534.88f);
    EXPECT_FLOAT_EQ (semitoneRatio (-120.0f), 0.000977f);
    EXPECT_FLOAT_EQ (semitoneRatio (-500.0f), 0.000977f);
    EXPECT_FLOAT_EQ (semitoneRatio (NAN), 0.000977f);
    // Between whole semitones the ratio is the straight line of the segment.
    EXPECT_FLOAT_EQ (semitoneRatio (0.5f), 0.5f * (1.0f + kSemitoneTable[121]));
    // A negative fraction extends the segment from the truncated index (0 here).
    EXPECT_FLOAT_EQ (semitoneRatio (-0.5f), 1.0f - 0.5f * (kSemitoneTable[121] - 1.0f));
    // Index is semitone + 120, so the loop compares entries 0 to 312. Even the smallest, 0.000977
    // and its neighbour, must stay distinct after rounding.
    for (int s = -119; s <= 192; ++s)
        EXPECT_GT (kSemitoneTable[s + 120], kSemitoneTable[s + 119]);
}

TEST (LadderTables, MixRecordsAndResonanceScalesFollowTheModes)
{
    // The weights fit a polynomial in a one-pole low pass L, with c[k] on k poles in a row: 4P HP
    // is (1 - L)^4 = 1, -4, 6, -4, 1.
    struct Case { int mode; const char* label; float c[5]; float scale; };
    const Case cases[] = {
        { 0, "2P LP", { 0, 0, 1, 0, 0 }, 2.45f },   { 1, "4P LP", { 0, 0, 0, 0, 1 }, 2.5f },
        { 2, "2P BP", { 0, 2, -3, 0, 0 }, 2.45f },  { 3, "4P BP", { 0, 0, 4, -8, 4 }, 2.1f },
        { 4, "2P HP", { 1, -2, 1, 0, 0 }, 2.45f },  { 5, "4P HP", { 1, -4, 6, -4, 1 }, 2.1f },
        { 6, "1P HP", { 1, -1, 0, 0, 0 }, 2.45f },  { 7, "NOTCH", { 0, 1, -1, 0, 0 }, 2.45f },
    };
    for (const auto& c : cases)
    {
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ (ladderMix (c.mode).c[k], c.c[k]) << c.mode << " weight " << k;
        EXPECT_EQ (ladderResonanceScale (c.mode), c.scale) << c.mode;
        // Mix, scale and name are looked up by the same mode number, so reordering one table means
        // reordering all three.
        EXPECT_EQ (kFilterTypeNames[c.mode], c.label);
    }
    // Comparing addresses shows that modes out of range are clamped to the end records, 0 and 7,
    // and that ladderMix returns a reference, not a copy.
    EXPECT_EQ (&ladderMix (-3), &ladderMix (0));
    EXPECT_EQ (&ladderMix (40), &ladderMix (7));
}

TEST (OscillatorLabels, NameEveryWaveformNumber)
{
    const char* expected[] = { "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE", "RANDOM", "WAVE",
                               "TRI SAW", "WIDE RECT", "NAR RECT", "PINK NOISE" };
    for (int i = 0; i < (int) std::size (expected); ++i)
        EXPECT_EQ (kWaveformNames[i], expected[i]);
}

TEST (BandLimitedStep, RisesFromZeroOvershootsAndSettlesAtOne)
{
    const float* t = bandLimitedStep();
    EXPECT_LT (std::fabs (t[0]), 0.001f);
    float peak = 0.0f;
    int peakAt = 0;
    for (int i = 0; i < kStepTableSize; ++i)
        if (t[i] > peak) { peak = t[i]; peakAt = i; }
    EXPECT_GT (peak, 1.05f);            // a band-limited step rings above its end
    EXPECT_LT (peakAt, 8 * kStepPhases); // minimum phase: the energy comes first
    // Rows 19 on (past the oscillator's 20 taps) stay within 1 % of the end value.
    for (int i = 19 * kStepPhases; i < kStepTableSize; ++i)
        EXPECT_NEAR (t[i], 1.0f, 0.01f) << i;
    // The end is held a hundred times closer to 1 than the rows before it.
    EXPECT_NEAR (t[kStepTableSize - 1], 1.0f, 1e-4f);
}

TEST (DspConstants, HoldTheSinglePrecisionValuesTheEngineReads)
{
    EXPECT_EQ (kTwoPi, 6.2831855f);
    // The rate 44100 / 32 = 1378.125 is exact in a float; the period 32 / 44100 is not, so its
    // literal must round to the same float.
    EXPECT_EQ (kBlockPeriod44100, 7.2562357e-4f);
    EXPECT_EQ (kBlockRate44100, 1378.125f);
    EXPECT_EQ (kBlockPeriod48000, 6.6666666e-4f);
    EXPECT_EQ (kBlockRate48000, 1500.0f);
    EXPECT_EQ (kBlockPeriod96000, 3.3333333e-4f);
    EXPECT_EQ (kBlockRate96000, 3000.0f);
    EXPECT_EQ (kBlockPeriod88200, 3.6281178e-4f);
    EXPECT_EQ (kBlockRate88200, 2756.25f);
    EXPECT_EQ (kCompressorLevelFloor, 1.0e-7f);
    EXPECT_EQ (kLivePadLogScale, 0.25f);
    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ (kVecZero.lanes[lane], 0.0f);
        EXPECT_EQ (kVecTwo.lanes[lane], 2.0f);
        EXPECT_EQ (kVecHalf.lanes[lane], 0.5f);
        EXPECT_EQ (kVecInvBlockSize.lanes[lane], 0.03125f);
        EXPECT_EQ (kVecPointNine.lanes[lane], 0.9f);
        // These two weights are 10/13 and 3/13 and add up to 1; changing one alone changes the
        // level of the weighted sum.
        EXPECT_EQ (kVecLadderInputWeight.lanes[lane], 0.7692308f);
        EXPECT_EQ (kVecLadderStateWeight.lanes[lane], 0.23076923f);
    }
    // Aligned SSE loads of four floats need 16-byte addresses.
    EXPECT_EQ (alignof (FloatLanes), 16u);
}

// A block lasts 32 samples of the rate it runs at: the four tabled rates
// give their constants, any other rate its own pair.
TEST (DspConstants, GiveEachRateTheBlockPairOfItsOwnPeriod)
{
    struct Case { double rate; float period; float blocks; };
    // The last two rates have no constants: 22050 / 32 = 689.0625 and 192000 / 32 = 6000, so
    // borrowing a tabled pair would fail.
    const Case cases[] = {
        { 44100.0, kBlockPeriod44100, 1378.125f }, { 48000.0, kBlockPeriod48000, 1500.0f },
        { 88200.0, kBlockPeriod88200, 2756.25f },  { 96000.0, kBlockPeriod96000, 3000.0f },
        { 22050.0, 32.0f / 22050.0f, 689.0625f },  { 192000.0, 32.0f / 192000.0f, 6000.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (blockTimingForRate (c.rate).period, c.period) << c.rate;
        EXPECT_EQ (blockTimingForRate (c.rate).rate, c.blocks) << c.rate;
    }
}
