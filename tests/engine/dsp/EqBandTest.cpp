// The equaliser band: cookbook responses by type, parameter glide with
// coefficient updates only while a parameter moves, and the dither.

#include "engine/dsp/EqBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace VELTRUM;

namespace
{
// |H| of the band's normalised coefficients at `hz`.
double magnitudeAt (const EqBand& b, double hz, double rate = 44100.0)
{
    // One sample of delay as a point on the unit circle: 1 at 0 Hz and -1 at half the sample rate,
    // so the response there reduces to plain or alternating sums of the coefficients.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) b.b0 + (double) b.b1 * z1 + (double) b.b2 * z2;
    // The leading 1 stands for a0, which the normalised coefficients have already divided out.
    const auto den = 1.0 + (double) b.a1 * z1 + (double) b.a2 * z2;
    return std::abs (num / den);
}

// Targets must be filled in before the set-up call, which starts the band at them, so a new band
// has its final coefficients without a glide.
EqBand band (int type, float hz, float gain, float octaves)
{
    EqBand b;
    b.type = type;
    b.frequencyTarget = hz;
    b.gainTarget = gain;
    b.bandwidthTarget = octaves;
    setUpEqBand (b, 44100.0f);
    return b;
}

// Peak level of a steady sine after the band, measured in the last blocks.
double sineGain (EqBand b, double hz)
{
    // The band is taken by value, so its filter memory and glide start afresh for each measurement
    // and the caller's copy stays untouched.
    float left[32], right[32];
    double peak = 0.0;
    for (int block = 0; block < 400; ++block)
    {
        // The phase runs on across blocks through block * 32 + i; restarting it per block would
        // add clicks to the measured tone. Filtering is in place, so the buffers are refilled each
        // time.
        for (int i = 0; i < 32; ++i)
            left[i] = right[i] = (float) std::sin (2.0 * M_PI * hz * (block * 32 + i) / 44100.0);
        processEqBand (b, left, right);
        if (block >= 300)
            for (int i = 0; i < 32; ++i)
                peak = std::max (peak, (double) std::fabs (left[i]));
    }
    return peak;
}
} // namespace

TEST (EqBand, EachTypeHasItsCookbookResponse)
{
    // A is a linear amplitude: the peaking centre and the shelves' far side reach A².
    EXPECT_NEAR (magnitudeAt (band (kEqBandPeaking, 1000.0f, 2.0f, 1.0f), 1000.0), 4.0, 1e-3);
    // Far from its centre the peaking band must leave the signal alone.
    EXPECT_NEAR (magnitudeAt (band (kEqBandPeaking, 1000.0f, 2.0f, 1.0f), 20.0), 1.0, 1e-2);
    EXPECT_NEAR (magnitudeAt (band (kEqBandLowShelf, 500.0f, 2.0f, 1.0f), 0.0), 4.0, 1e-3);
    EXPECT_NEAR (magnitudeAt (band (kEqBandLowShelf, 500.0f, 2.0f, 1.0f), 22000.0), 1.0, 1e-2);
    EXPECT_NEAR (magnitudeAt (band (kEqBandHighShelf, 5000.0f, 0.5f, 1.0f), 0.0), 1.0, 1e-3);
    // A below 1 cuts: 0.5 squared gives 0.25 at the top, while the low end stays at 1.
    EXPECT_NEAR (magnitudeAt (band (kEqBandHighShelf, 5000.0f, 0.5f, 1.0f), 22050.0), 0.25, 1e-2);
    EXPECT_NEAR (magnitudeAt (band (kEqBandLowPass, 1000.0f, 1.0f, 1.0f), 0.0), 1.0, 1e-4);
    EXPECT_NEAR (magnitudeAt (band (kEqBandLowPass, 1000.0f, 1.0f, 1.0f), 22050.0), 0.0, 1e-4);
    EXPECT_NEAR (magnitudeAt (band (kEqBandHighPass, 1000.0f, 1.0f, 1.0f), 0.0), 0.0, 1e-4);
    EXPECT_NEAR (magnitudeAt (band (kEqBandHighPass, 1000.0f, 1.0f, 1.0f), 22050.0), 1.0, 1e-4);
    // The band-pass has unity gain at its centre, whatever its bandwidth.
    EXPECT_NEAR (magnitudeAt (band (kEqBandBandPass, 2000.0f, 1.0f, 1.0f), 2000.0), 1.0, 1e-3);
    EXPECT_NEAR (magnitudeAt (band (kEqBandBandPass, 2000.0f, 1.0f, 1.0f), 0.0), 0.0, 1e-4);
}

TEST (EqBand, TypeThreeAndUnknownCodesBehaveAsLowPass)
{
    const EqBand lowPass = band (kEqBandLowPass, 3000.0f, 1.0f, 0.5f);
    // Codes without a response of their own, a negative one included, must still end up with
    // usable coefficients.
    for (int type : { 3, 7, -1 })
    {
        const EqBand other = band (type, 3000.0f, 1.0f, 0.5f);
        EXPECT_FLOAT_EQ (other.b0, lowPass.b0) << type;
        EXPECT_FLOAT_EQ (other.b1, lowPass.b1) << type;
        EXPECT_FLOAT_EQ (other.a1, lowPass.a1) << type;
        EXPECT_FLOAT_EQ (other.a2, lowPass.a2) << type;
    }
}

TEST (EqBand, FilteredSineMatchesTheResponse)
{
    // Checks the sample loop against the same A² = 4 that the coefficients predict.
    EXPECT_NEAR (sineGain (band (kEqBandPeaking, 1000.0f, 2.0f, 1.0f), 1000.0), 4.0, 0.05);
    // The tone lies 20 times above the cut-off, where a second-order slope leaves about 1/400,
    // well under the limit.
    EXPECT_LT (sineGain (band (kEqBandLowPass, 500.0f, 1.0f, 1.0f), 10000.0), 0.01);
}

TEST (EqBand, SteadyTargetsKeepTheCoefficients)
{
    EqBand b = band (kEqBandPeaking, 800.0f, 1.5f, 2.0f);
    const EqBand before = b;
    float l[32] = {}, r[32] = {};
    for (int block = 0; block < 10; ++block)
        processEqBand (b, l, r);
    // Compared exactly: the band already sits at its targets, so not even a rounding-sized drift
    // is allowed.
    EXPECT_EQ (b.b0, before.b0);
    EXPECT_EQ (b.b1, before.b1);
    EXPECT_EQ (b.a2, before.a2);
}

TEST (EqBand, FrequencyStepGlidesAndRecomputesUntilTheRestIsBelowTheThreshold)
{
    EqBand b = band (kEqBandPeaking, 1000.0f, 2.0f, 1.0f);
    // Only the target moves; the current frequency stays at 1000 Hz until a block is processed.
    b.frequencyTarget = 2000.0f;
    float l[32] = {}, r[32] = {};

    processEqBand (b, l, r);
    EXPECT_NEAR (b.frequency, 1100.0f, 1e-3) << "0.1 of the way per block";
    // The angular frequency follows the glided 1100 Hz, not the 2000 Hz target.
    EXPECT_NEAR (b.w0, 2.0 * M_PI * 1100.0 / 44100.0, 1e-5);

    // Starts at 1 for the block already run above, so the loop numbers its blocks from 2.
    int recomputed = 1, lastChange = 0;
    for (int block = 2; block <= 150; ++block)
    {
        const float b0 = b.b0, w0 = b.w0;
        processEqBand (b, l, r);
        if (b.b0 != b0 || b.w0 != w0)
        {
            ++recomputed;
            lastChange = block;
        }
    }
    // 1000 x 0.9^n falls below 0.01 Hz after about 110 blocks.
    EXPECT_GE (lastChange, 100);
    EXPECT_LE (lastChange, 112);
    // The count can equal the number of the last changed block only if no block before it was
    // skipped.
    EXPECT_EQ (recomputed, lastChange) << "every block recomputes while the step is still moving";
    // Stopping short of the target by less than the threshold must not be noticeable in the final
    // response.
    EXPECT_NEAR (magnitudeAt (b, 2000.0), 4.0, 0.01);
}

TEST (EqBand, SilenceStaysTinyAndFiniteWithTheDither)
{
    EqBand b = band (kEqBandLowShelf, 100.0f, 4.0f, 1.0f);
    // A known start value, so the last check can tell that the noise generator advanced.
    b.noise = 12345u;
    float l[32] = {}, r[32] = {};
    for (int block = 0; block < 1000; ++block)
    {
        // Cleared before each block, since processing in place would otherwise feed the band its
        // own output.
        for (int i = 0; i < 32; ++i)
            l[i] = r[i] = 0.0f;
        processEqBand (b, l, r);
    }
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_TRUE (std::isfinite (l[i]));
        // The shelf lifts low frequencies by 4² = 16, and the dither must stay below this bound
        // even so.
        EXPECT_LT (std::fabs (l[i]), 1e-15f);
        // A NaN fails this comparison too, so the right channel needs no separate finite check.
        EXPECT_LT (std::fabs (r[i]), 1e-15f);
    }
    EXPECT_NE (b.noise, 12345u);
}
