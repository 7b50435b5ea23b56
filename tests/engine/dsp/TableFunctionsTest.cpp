/*
 * Checks the tanh and semitone tables and the 2x resamplers against known values, each within its
 * own tolerance. The resamplers work on 32 samples at the low rate and 64 at the high rate, and
 * keep their history in a state per direction or channel that must persist between blocks.
 */
#include "engine/dsp/OversamplingFilters.h"
#include "tables/DspTables.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;

TEST (TableFunctions, TanhTableMatchesTheSaturationExamplesAndIsOdd)
{
    struct Case { float x; float expected; };
    const Case cases[] = { { 0.5f, 0.462117f }, { -0.05f, -0.049834f }, { 0.0f, 0.0f }, { 100.0f, 0.999889f }, { -100.0f, -0.999889f } };
    for (const Case& c : cases)
        EXPECT_NEAR (tanhTable (c.x), c.expected, 2e-6f) << c.x;
    // The sweep hits points beyond the listed examples, so it allows 3e-3. That also covers the
    // ceiling: at 6 the true tanh is 0.999988, the table's limit 0.999889.
    for (float x = -6.0f; x <= 6.0f; x += 0.37f)
    {
        EXPECT_EQ (tanhTable (-x), -tanhTable (x));
        EXPECT_LE (std::fabs (tanhTable (x)), 0.999889f + 1e-6f);
        EXPECT_NEAR (tanhTable (x), std::tanh (x), 3e-3f) << x;
    }
    EXPECT_TRUE (std::isfinite (tanhTable (std::nanf (""))));
}

TEST (TableFunctions, SemitoneRatioDoublesPerOctaveAndHoldsItsEnds)
{
    EXPECT_NEAR (semitoneRatio (12.0f), 2.0f, 2.5e-6f); // the table rounds to six decimals
    EXPECT_NEAR (semitoneRatio (0.0f), 1.0f, 1e-7f);
    EXPECT_NEAR (semitoneRatio (-12.0f), 0.5f, 1.5e-6f);
    // Halfway between two semitones: rounding to a whole one would miss by about 0.044 and fail.
    EXPECT_NEAR (semitoneRatio (7.5f), std::pow (2.0f, 7.5f / 12.0f), 2e-3f);
    // Unclamped, 200 semitones would give about 104000.
    EXPECT_NEAR (semitoneRatio (200.0f), 65535.0f, 2.0f);
    EXPECT_NEAR (semitoneRatio (-500.0f), 0.000977f, 1e-6f);
}

TEST (Oversampling2x, ConstantOneSettlesAtTheGainUpAndDown)
{
    float ones[64], up[64], down[32];
    for (float& v : ones) v = 1.0f;
    OversamplingState upState, downState;
    // Repeated blocks let the start-up transient pass before the last samples are read.
    for (int block = 0; block < 20; ++block)
    {
        upsample2xMono (ones, up, upState);
        downsample2xMono (up, down, downState);
    }
    EXPECT_NEAR (up[63], 1.0f, 1e-5f);
    EXPECT_NEAR (down[31], 1.0f, 1e-5f);

    OversamplingState pair[2];
    float left[32], right[32];
    for (int block = 0; block < 20; ++block)
        downsample2xStereo (ones, ones, left, right, pair, 0.25f);
    EXPECT_NEAR (left[31], 0.25f, 1e-5f);
    EXPECT_NEAR (right[31], 0.25f, 1e-5f);
}

TEST (Oversampling2x, ALowToneSurvivesTheRoundTripAtUnityGain)
{
    const double pi = 3.14159265358979323846;
    auto roundTripLevel = [&] (double cyclesPerSample)
    {
        OversamplingState upState, downState;
        double energyIn = 0.0, energyOut = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            float in[32], up[64], out[32];
            for (int i = 0; i < 32; ++i)
                in[i] = (float) std::sin (2.0 * pi * cyclesPerSample * (block * 32 + i));
            upsample2xMono (in, up, upState);
            downsample2xMono (up, out, downState);
            // The first 320 samples are left out while the filters settle. Comparing energies
            // rather than samples keeps the filters' delay from counting as an error.
            if (block >= 10)
                for (int i = 0; i < 32; ++i) { energyIn += in[i] * in[i]; energyOut += out[i] * out[i]; }
        }
        return std::sqrt (energyOut / energyIn);
    };
    EXPECT_NEAR (roundTripLevel (100.0 / 44100.0), 1.0, 0.01);
    EXPECT_NEAR (roundTripLevel (1000.0 / 44100.0), 1.0, 0.01);
}
