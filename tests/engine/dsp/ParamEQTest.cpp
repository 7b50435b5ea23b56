// The Param EQ: the measured magnitude at each band's centre (or on a shelf's
// plateau) against the gain set, all bands off as a plain copy, and the glide
// of a changed band.
#include "engine/dsp/ParamEQ.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

ParamEqSettings oneBand (int band, float hz, float gainDb, float octaves = 1.0f)
{
    ParamEqSettings s;
    s.bands[band].on = true;
    s.bands[band].frequency = hz;
    s.bands[band].gain = std::pow (10.0f, gainDb / 20.0f);
    s.bands[band].bandwidth = octaves;
    return s;
}

// The steady gain in dB of a sine at `hz` through the equaliser.
double measuredGainDb (const ParamEqSettings& s, double hz)
{
    ParamEQ eq;
    eq.setUp (kRate);
    const StereoSignal in = sineSignal (hz, 0.1, 3000);
    const StereoSignal out = renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) {
        eq.process (s, l, r, ol, orr);
    });
    return decibels (rms (tail (out.left, 60000)) / rms (tail (in.left, 60000)));
}
} // namespace

TEST (ParamEQTest, EachBandReachesItsSetGainAtItsCentreOrOnItsPlateau)
{
    struct Case { int band; float hz, gainDb, octaves; double measureHz; };
    const Case cases[] = {
        { 1, 1000.0f, 10.0f, 1.0f, 1000.0 },   // peak 1 at its centre
        { 1, 200.0f, -20.0f, 0.7f, 200.0 },
        { 2, 5000.0f, 6.0f, 2.0f, 5000.0 },    // peak 2
        { 2, 3000.0f, -12.0f, 4.0f, 3000.0 },
        { 0, 400.0f, 10.0f, 1.0f, 25.0 },      // low shelf: far below its corner
        { 0, 400.0f, -20.0f, 1.0f, 25.0 },
        { 3, 2000.0f, 8.0f, 1.0f, 20000.0 },   // high shelf: near the top
        { 3, 2000.0f, -15.0f, 1.0f, 20000.0 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (measuredGainDb (oneBand (c.band, c.hz, c.gainDb, c.octaves), c.measureHz), c.gainDb, 0.35)
            << "band " << c.band << " at " << c.hz << " Hz";
}

TEST (ParamEQTest, APeakLeavesFrequenciesFarFromItsCentreAlone)
{
    const ParamEqSettings s = oneBand (1, 1000.0f, 10.0f, 1.0f);
    EXPECT_NEAR (measuredGainDb (s, 60.0), 0.0, 0.3);
    EXPECT_NEAR (measuredGainDb (s, 15000.0), 0.0, 0.3);
}

TEST (ParamEQTest, WithEveryBandOffTheOutputIsTheInput)
{
    ParamEQ eq;
    eq.setUp (kRate);
    const ParamEqSettings off;
    const StereoSignal in = sineSignal (700.0, 0.7, 20);
    const StereoSignal out = renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) {
        eq.process (off, l, r, ol, orr);
    });
    EXPECT_EQ (out.left, in.left);
    EXPECT_EQ (out.right, in.right);
}

TEST (ParamEQTest, ShelvesStartWithPeakingCoefficientsAndAChangedBandGlidesATenthPerBlock)
{
    ParamEQ eq;
    eq.setUp (kRate);
    EXPECT_EQ (eq.band (0).type, kEqBandLowShelf);
    EXPECT_EQ (eq.band (3).type, kEqBandHighShelf);
    EXPECT_EQ (eq.band (3).gain, 0.1f);
    EXPECT_EQ (eq.band (0).b0, 1.0f) << "a unity peaking band until the first update";

    const ParamEqSettings s = oneBand (1, 2000.0f, 6.0f);
    float in[32] = {}, l[32], r[32];
    eq.process (s, in, in, l, r);
    EXPECT_NEAR (eq.band (1).frequency, 1000.0f + 0.1f * 1000.0f, 0.01f);
    eq.process (s, in, in, l, r);
    EXPECT_NEAR (eq.band (1).frequency, 1190.0f, 0.01f);
}

TEST (ParamEQTest, ABlockNeitherAllocatesNorLocks)
{
    ParamEQ eq;
    eq.setUp (kRate);
    ParamEqSettings s = oneBand (1, 800.0f, 6.0f);
    s.bands[0] = { true, 100.0f, 2.0f, 1.0f };
    s.bands[3] = { true, 8000.0f, 0.5f, 1.0f };
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { eq.process (s, in, in, l, r); });
}
