// The Param EQ: the measured magnitude at each band's centre (or on a shelf's
// plateau) against the gain set, all bands off as a plain copy, the glide of
// a changed band and where it settles, band switches without a click, and
// centres, corners and bandwidths at every host rate.
#include "engine/dsp/ParamEQ.h"
#include "tests/engine/dsp/DspMeasures.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <complex>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

// |H| in dB of a band's coefficients at `hz`.
double bandResponseDb (const EqBand& b, double hz, double rate)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * hz / rate), z2 = z1 * z1;
    return decibels (std::abs (((double) b.b0 + (double) b.b1 * z1 + (double) b.b2 * z2)
                               / (1.0 + (double) b.a1 * z1 + (double) b.a2 * z2)));
}

// An equaliser that has run `blocks` of silence on `s` at `rate`.
ParamEQ settled (const ParamEqSettings& s, float rate, int blocks)
{
    ParamEQ eq;
    eq.setUp (rate);
    float in[32] = {}, l[32], r[32];
    for (int b = 0; b < blocks; ++b)
        eq.process (s, in, in, l, r);
    return eq;
}

// The largest step between neighbouring samples of x[from, to).
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        step = std::fmax (step, std::fabs (x[i] - x[i - 1]));
    return step;
}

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

TEST (ParamEQTest, ABandSettlesOnItsSetGainWhenOnlyTheGainMoves)
{
    // Peak 1 at 1 kHz: its coefficients once the glide is over give the set
    // gain at the centre within 0.05 dB, whether the bandwidth moves too (0.7
    // and 4 octaves) or not (1 octave, the start value).
    struct Case { float gainDb, octaves; };
    const Case cases[] = { { -20.0f, 1.0f }, { -10.0f, 1.0f }, { 10.0f, 1.0f }, { -20.0f, 0.7f }, { -20.0f, 4.0f }, { 6.0f, 4.0f } };
    for (const Case& c : cases)
    {
        const ParamEQ eq = settled (oneBand (1, 1000.0f, c.gainDb, c.octaves), kRate, 1000);
        EXPECT_NEAR (bandResponseDb (eq.band (1), 1000.0, kRate), c.gainDb, 0.05) << c.gainDb << " dB, " << c.octaves << " oct";
    }
}

TEST (ParamEQTest, SwitchingABandOnOrOffCrossfadesWithoutAClick)
{
    // A 200 Hz sine at 0.05 with a band switched on at block 200 and off at block
    // 400: no step in the block of a switch or the ten after it may pass 1.5
    // times the largest step of the steady sound on either side. The band was
    // heard before on a full-scale tone and switched off, so what it held then
    // must not ring out when it comes back.
    struct Case { int band; float hz, gainDb, octaves; };
    const Case cases[] = {
        { 1, 100.0f, 10.0f, 1.0f }, { 2, 200.0f, -20.0f, 0.7f }, { 0, 400.0f, 10.0f, 1.0f }, { 3, 150.0f, -15.0f, 1.0f },
    };
    const StereoSignal in = sineSignal (200.0, 0.05, 800);
    for (const Case& c : cases)
    {
        const ParamEqSettings onSettings = oneBand (c.band, c.hz, c.gainDb, c.octaves);
        ParamEqSettings offSettings = onSettings;
        offSettings.bands[c.band].on = false;
        ParamEQ eq;
        eq.setUp (kRate);
        // First heard for a while and switched off, so the switch-on below is not the first.
        float warm[32], l[32], r[32];
        for (int b = 0; b < 300; ++b)
        {
            krmtest::sineBlock (warm, 200.0, b);
            eq.process (b < 200 ? onSettings : offSettings, warm, warm, l, r);
        }
        StereoSignal out;
        out.left.resize (in.left.size());
        out.right.resize (in.right.size());
        for (size_t b = 0; b < in.left.size() / 32; ++b)
        {
            const ParamEqSettings& s = b >= 200 && b < 400 ? onSettings : offSettings;
            eq.process (s, &in.left[32 * b], &in.right[32 * b], &out.left[32 * b], &out.right[32 * b]);
        }
        const float off = largestStep (out.left, 100 * 32, 200 * 32);
        const float on = largestStep (out.left, 300 * 32, 400 * 32);
        const float steady = std::fmax (on, off);
        EXPECT_LE (largestStep (out.left, 200 * 32 - 1, 211 * 32), 1.5f * steady) << "band " << c.band << " on";
        EXPECT_LE (largestStep (out.left, 400 * 32 - 1, 411 * 32), 1.5f * steady) << "band " << c.band << " off";
        EXPECT_NE (on, off) << "the band is heard";
        EXPECT_FALSE (eq.bandActive (c.band));
    }
}

TEST (ParamEQTest, ABandSwitchedOnForTheFirstTimeStartsAtUnityGain)
{
    // Every band switched on at 0 dB in the first block: a tone passes at its
    // level from the first block on (the high shelf's set-up gain would dip it).
    struct Case { int band; float hz; double toneHz; };
    const Case cases[] = { { 3, 2000.0f, 10000.0 }, { 0, 400.0f, 100.0 }, { 1, 1000.0f, 1000.0 } };
    for (const Case& c : cases)
    {
        ParamEQ eq;
        eq.setUp (kRate);
        const ParamEqSettings s = oneBand (c.band, c.hz, 0.0f);
        const StereoSignal in = sineSignal (c.toneHz, 0.5, 100);
        const StereoSignal out = renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) {
            eq.process (s, l, r, ol, orr);
        });
        for (int b = 0; b < 100; b += 4)
        {
            const std::vector<float> x (in.left.begin() + 32 * b, in.left.begin() + 32 * (b + 4));
            const std::vector<float> y (out.left.begin() + 32 * b, out.left.begin() + 32 * (b + 4));
            ASSERT_NEAR (decibels (rms (y) / rms (x)), 0.0, 0.5) << "band " << c.band << ", block " << b;
        }
    }
}

TEST (ParamEQTest, CentresCornersAndBandwidthsAreTheSameAtEveryHostRate)
{
    // From each band's settled coefficients: a peak's gain at its centre within
    // 0.05 dB and the octaves between its half-gain points within 2 %; a
    // shelf's half-gain frequency within 2 % of 44.1 kHz.
    auto halfGainOctaves = [] (const EqBand& b, double centre, double rate, double gainDb) {
        // The half-gain point between `outside` and the centre, by bisection in log frequency.
        auto crossing = [&] (double outside) {
            double far = outside, near = centre;
            for (int k = 0; k < 60; ++k)
            {
                const double mid = std::sqrt (far * near);
                (std::fabs (bandResponseDb (b, mid, rate)) < 0.5 * std::fabs (gainDb) ? far : near) = mid;
            }
            return std::sqrt (far * near);
        };
        return std::log2 (crossing (0.49 * rate) / crossing (5.0));
    };
    struct Peak { float hz, octaves, gainDb; };
    const Peak peaks[] = { { 100.0f, 0.7f, 10.0f }, { 1000.0f, 1.0f, -20.0f }, { 1000.0f, 4.0f, 6.0f }, { 5000.0f, 1.0f, 10.0f },
                           { 5000.0f, 0.7f, -12.0f } };
    for (const Peak& p : peaks)
    {
        const ParamEQ reference = settled (oneBand (1, p.hz, p.gainDb, p.octaves), kRate, 1000);
        const double width = halfGainOctaves (reference.band (1), p.hz, kRate, p.gainDb);
        EXPECT_NEAR (width, p.octaves, 0.05 * p.octaves) << p.hz << " Hz at 44.1 kHz";
        for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        {
            const ParamEQ eq = settled (oneBand (1, p.hz, p.gainDb, p.octaves), rate, 4000);
            EXPECT_NEAR (bandResponseDb (eq.band (1), p.hz, rate), p.gainDb, 0.05) << p.hz << " Hz at " << rate;
            EXPECT_NEAR (halfGainOctaves (eq.band (1), p.hz, rate, p.gainDb), width, 0.02 * width) << p.hz << " Hz at " << rate;
        }
    }
    struct Shelf { int band; float hz, gainDb; };
    const Shelf shelves[] = { { 0, 100.0f, 10.0f }, { 0, 800.0f, -20.0f }, { 3, 2000.0f, 8.0f }, { 3, 6000.0f, -15.0f } };
    for (const Shelf& sh : shelves)
    {
        auto corner = [&] (float rate) {
            const ParamEQ eq = settled (oneBand (sh.band, sh.hz, sh.gainDb), rate, rate > 50000.0f ? 4000 : 1000);
            double lo = 5.0, hi = 0.45 * kRate; // the half-gain point, by bisection in log frequency
            const bool low = sh.band == 0;
            for (int k = 0; k < 60; ++k)
            {
                const double mid = std::sqrt (lo * hi);
                const bool nearPlateau = std::fabs (bandResponseDb (eq.band (sh.band), mid, rate)) > 0.5 * std::fabs (sh.gainDb);
                (nearPlateau == low ? lo : hi) = mid;
            }
            return std::sqrt (lo * hi);
        };
        const double reference = corner (kRate);
        for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
            EXPECT_NEAR (corner (rate), reference, 0.02 * reference) << "band " << sh.band << " at " << sh.hz << " Hz, " << rate;
    }
}

TEST (ParamEQTest, AChangedBandGlidesInTheSameTimeAtEveryHostRate)
{
    // Peak 1 from 1000 Hz to 2000 Hz: the time its frequency takes to cover
    // 63 % of the way, within a block of 44.1 kHz.
    auto glide = [] (float rate) {
        ParamEQ eq;
        eq.setUp (rate);
        const ParamEqSettings s = oneBand (1, 2000.0f, 6.0f);
        float in[32] = {}, l[32], r[32];
        int blocks = 0;
        while (eq.band (1).frequency < 1632.0f && blocks < 100000)
        {
            eq.process (s, in, in, l, r);
            ++blocks;
        }
        return blocks * 32.0 / rate;
    };
    const double reference = glide (kRate);
    for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        EXPECT_NEAR (glide (rate), reference, 32.0 / kRate) << rate;
}

TEST (ParamEQTest, ABlockNeitherAllocatesNorLocks)
{
    ParamEQ eq;
    eq.setUp (kRate);
    ParamEqSettings s = oneBand (1, 800.0f, 6.0f);
    s.bands[0] = { true, 100.0f, 2.0f, 1.0f };
    s.bands[3] = { true, 8000.0f, 0.5f, 1.0f };
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { eq.process (s, in, in, l, r); });
    // Nor while its bands switch on and off.
    int block = 0;
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) {
        ParamEqSettings switching = s;
        for (int b = 0; b < kParamEqBands; ++b)
            switching.bands[b].on = ((block >> b) & 1) != 0;
        ++block;
        eq.process (switching, in, in, l, r);
    });
}
