// The 2x oversampling filters: impulse responses from the recursions, DC gain,
// and state carried across blocks.

#include "engine/dsp/OversamplingFilters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;

namespace
{
// Written out here and not taken from the engine, so a changed engine coefficient shows up as a
// mismatch in the response tests.
constexpr float kB0 = 0.34450814f;
constexpr float kA1 = 0.064064056f;
constexpr float kA2 = 0.3139685f;
} // namespace

TEST (OversamplingFilters, CoefficientSetHasUnitDcGain)
{
    EXPECT_FLOAT_EQ (oversampling::kB1, 2.0f * oversampling::kB0);
    // At DC the inputs weigh kB0 + 2 kB0 + kB0 = 4 kB0, over 1 + kA1 + kA2. With the values above
    // both sides are about 1.378033.
    EXPECT_NEAR (4.0 * oversampling::kB0 / (1.0 + oversampling::kA1 + oversampling::kA2), 1.0, 1e-6);
}

TEST (OversamplingFilters, UpsamplingHoldsEachInputForTwoSamplesThroughTheRecursion)
{
    float in[32] = { 1.0f };
    float out[64];
    OversamplingState s;
    upsample2xMono (in, out, s);
    // The single 1 is held for two samples, so the recursion sees 1, 1, 0. That gives about
    // 0.3445, then 1.0115, then 0.8606.
    const float y0 = kB0;
    const float y1 = kB0 * (1.0f + 2.0f) - kA1 * y0;
    const float y2 = kB0 * (0.0f + 2.0f + 1.0f) - kA1 * y1 - kA2 * y0;
    EXPECT_NEAR (out[0], y0, 1e-7);
    EXPECT_NEAR (out[1], y1, 1e-7);
    EXPECT_NEAR (out[2], y2, 1e-7);
}

TEST (OversamplingFilters, DownsamplingUsesThreeInputsAndTheSummedFeedback)
{
    float in[64] = { 1.0f };
    float out[32];
    OversamplingState s;
    downsample2xMono (in, out, s);
    EXPECT_NEAR (out[0], kB0, 1e-7);
    // The first input is now two samples old and weighs kB0 again. Both feedback terms act on the
    // one previous output, hence kA1 + kA2; the result is about 0.2143.
    EXPECT_NEAR (out[1], kB0 - (kA1 + kA2) * kB0, 1e-7);

    // An input at the last sample of a block reaches the next block's first output.
    float last[64] = {};
    // The block's last output looks no further than input 62, so this sample is heard only through
    // the carried state. There it is the middle input, with weight 2 kB0, and the earlier outputs
    // are all zero.
    last[63] = 1.0f;
    OversamplingState carried;
    downsample2xMono (last, out, carried);
    float next[64] = {};
    downsample2xMono (next, out, carried);
    EXPECT_NEAR (out[0], 2.0f * kB0, 1e-7);
}

TEST (OversamplingFilters, ConstantInputSettlesAtTheGain)
{
    float ones32[32], ones64[64], out32L[32], out32R[32], out64L[64], out64R[64];
    for (auto& v : ones32) v = 1.0f;
    for (auto& v : ones64) v = 1.0f;

    OversamplingState up[2] = {};
    // The recursion's poles have a radius of about 0.56, so 20 blocks leave nothing of the
    // start-up and the last sample shows the gain alone.
    for (int block = 0; block < 20; ++block)
        upsample2xStereo (ones32, ones32, out64L, out64R, up, 1.0f);
    EXPECT_NEAR (out64L[63], 1.0f, 1e-5);
    EXPECT_NEAR (out64R[63], 1.0f, 1e-5);

    OversamplingState down[2] = {};
    for (int block = 0; block < 20; ++block)
        downsample2xStereo (ones64, ones64, out32L, out32R, down, 0.7f);
    EXPECT_NEAR (out32L[31], 0.7f, 1e-5);
    EXPECT_NEAR (out32R[31], 0.7f, 1e-5);

    OversamplingState upMono;
    for (int block = 0; block < 20; ++block)
        upsample2xMono (ones32, out64L, upMono);
    EXPECT_NEAR (out64L[63], 1.0f, 1e-5);
}

TEST (OversamplingFilters, UpThenDownKeepsALowToneAndStaysFinite)
{
    OversamplingState up[2] = {}, down[2] = {};
    float in[32], up64L[64], up64R[64], outL[32], outR[32];
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < 32; ++i)
            in[i] = (float) std::sin (2.0 * M_PI * 200.0 * (block * 32 + i) / 44100.0);
        upsample2xStereo (in, in, up64L, up64R, up, 1.0f);
        downsample2xStereo (up64L, up64R, outL, outR, down, 1.0f);
        // The first 100 blocks are left out so that the filters have settled.
        if (block >= 100)
            for (int i = 0; i < 32; ++i)
            {
                inEnergy += in[i] * in[i];
                outEnergy += outL[i] * outL[i];
                ASSERT_TRUE (std::isfinite (outR[i]));
            }
    }
    // Comparing energies ignores the delay of the two filters; 5 % is about 0.4 dB.
    EXPECT_NEAR (std::sqrt (outEnergy / inEnergy), 1.0, 0.05);
}
