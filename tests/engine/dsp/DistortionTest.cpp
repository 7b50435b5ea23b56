// The Distortion: the small-signal gain of mode 0 at drive 0, mode 1's
// one-sided clip, the output bound of every mode, mode 2's biquads and the
// sound of every mode at every host rate, drive and mode changes without a
// click, mode 3's plain path, and the output level after a reload and an edit.
#include "engine/dsp/Distortion.h"
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleTypes.h"
#include "tests/engine/dsp/DspMeasures.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;
constexpr double kRates[] = { 48000.0, 88200.0, 96000.0, 192000.0 };

StereoSignal distort (const DistortionSettings& s, const StereoSignal& in, float rate = kRate)
{
    Distortion d;
    d.setUp (rate);
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { d.process (s, l, r, ol, orr); });
}

float gainOf (float decibels) { return std::pow (10.0f, decibels / 20.0f); }

// The largest step between neighbouring samples of x[from, to).
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        step = std::fmax (step, std::fabs (x[i] - x[i - 1]));
    return step;
}
} // namespace

TEST (DistortionTest, ModeZeroAtDriveZeroGivesTheSmallSignalGainOfWTwoHundredthsAndItsScale)
{
    // W = 0.02: the low band is shaped by tanh (60 x) and scaled by 0.5 G / sqrt (0.02),
    // with x = 0.1 of the input: 0.6 x 0.5 / 0.141421 = 2.1213 times G (the table's first
    // segment has slope 0.99668).
    for (float gain : { 1.0f, 0.25f })
    {
        const DistortionSettings s { 0, 0.0f, gain };
        const StereoSignal out = distort (s, sineSignal (40.0, 0.002, 2000));
        const double ratio = rms (tail (out.left, 20000)) / (0.002 / std::sqrt (2.0));
        EXPECT_NEAR (ratio, 2.1213 * 0.99668 * gain, 0.02 * gain) << gain;
    }
}

TEST (DistortionTest, ModeOneClipsOnlyThePositiveExcursionsOfTheLowBand)
{
    const DistortionSettings s { 1, 0.3f, 1.0f };
    const StereoSignal out = distort (s, sineSignal (50.0, 0.8, 3000));
    const std::vector<float> settled = tail (out.left, 40000);
    float highest = -1e9f, lowest = 1e9f;
    for (float v : settled)
    {
        highest = std::fmax (highest, v);
        lowest = std::fmin (lowest, v);
    }
    EXPECT_GT (-lowest, 3.0f * highest) << "the negative half passes, the positive half is held";
    EXPECT_TRUE (allFinite (settled));
}

TEST (DistortionTest, AFullScaleSineComesOutAtMostTheBoundTimesTheOutGainInEveryModeAtEveryDrive)
{
    struct Case { int mode; float drive, outGainDb; };
    const Case cases[] = {
        { 0, 0.0f, 0.0f }, { 0, 1.0f, 24.0f },
        { 1, 0.0f, 0.0f }, { 1, 0.5f, 0.0f }, { 1, 1.0f, 0.0f }, { 1, 0.0f, 24.0f }, { 1, 1.0f, 24.0f }, { 1, 0.5f, -36.0f },
        { 2, 0.0f, 0.0f }, { 2, 1.0f, 24.0f },
        { 3, 0.0f, 0.0f }, { 3, 1.0f, 24.0f },
    };
    const StereoSignal in = sineSignal (100.0, 1.0, 1000);
    for (const Case& c : cases)
    {
        const float g = gainOf (c.outGainDb);
        const StereoSignal out = distort ({ c.mode, c.drive, g }, in);
        // The out gain glides from 1 after set-up: measure once it has arrived.
        const float loudest = std::fmax (peak (tail (out.left, 4000)), peak (tail (out.right, 4000)));
        EXPECT_LE (loudest, kDistortionPeakBound * g) << "mode " << c.mode << " drive " << c.drive << " gain " << c.outGainDb;
        EXPECT_GT (loudest, 0.05f * g) << "it sounds: mode " << c.mode << " drive " << c.drive;
        EXPECT_TRUE (allFinite (out.left));
    }
}

TEST (DistortionTest, ModeTwoHasItsTunedBiquadsAt44kHzAndTheSameResponsesInHertzAtOtherRates)
{
    // The rows the mode was tuned with at 44.1 kHz (its biquads run at 88.2 kHz),
    // to the single precision they were given in.
    const DistortionBiquadRow tuned[2] = { { 0.999243855, -1.99848771, 0.999243855, -1.99848545, 0.998489976 },
                                           { 0.225938782, 0.451877564, 0.225938782, -0.491018444, 0.394773573 } };
    for (int k = 0; k < 2; ++k)
    {
        const DistortionBiquadRow row = distortionBiquadRow (kRate, k);
        EXPECT_NEAR (row.b0, tuned[k].b0, 1e-7) << k;
        EXPECT_NEAR (row.b1, tuned[k].b1, 1e-7) << k;
        EXPECT_NEAR (row.b2, tuned[k].b2, 1e-7) << k;
        EXPECT_NEAR (row.a1, tuned[k].a1, 1e-7) << k;
        EXPECT_NEAR (row.a2, tuned[k].a2, 1e-7) << k;
    }
    // |H| in dB of a row at `hz`, run at twice `rate`.
    auto responseDb = [] (const DistortionBiquadRow& k, double hz, double rate) {
        const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * hz / (2.0 * rate)), z2 = z1 * z1;
        return decibels (std::abs (((double) k.b0 + (double) k.b1 * z1 + (double) k.b2 * z2)
                                   / (1.0 + (double) k.a1 * z1 + (double) k.a2 * z2)));
    };
    // The corners match exactly; towards the top the bilinear warping of the
    // doubled 44.1 kHz rate bends the low-pass's shoulder by up to 0.15 dB.
    for (double rate : kRates)
        for (int k = 0; k < 2; ++k)
            for (double hz : { 20.0, 30.0, 100.0, 5000.0, 15000.0, 17000.0 })
                EXPECT_NEAR (responseDb (distortionBiquadRow ((float) rate, k), hz, rate),
                             responseDb (distortionBiquadRow (kRate, k), hz, kRate), k == 0 ? 0.01 : 0.15)
                    << rate << " Hz, biquad " << k << " at " << hz << " Hz";
}

TEST (DistortionTest, EveryModeSoundsAtEveryHostRateAsAt44kHz)
{
    // A 200 Hz tone: its level and its fundamental within 0.5 dB of 44.1 kHz
    // (the harmonics above 20 kHz that a higher rate keeps carry almost nothing).
    struct Case { int mode; float drive; };
    const Case cases[] = { { 0, 0.0f }, { 0, 0.7f }, { 1, 0.2f }, { 1, 1.0f }, { 2, 0.0f }, { 2, 0.6f }, { 3, 0.5f } };
    for (const Case& c : cases)
    {
        const DistortionSettings s { c.mode, c.drive, 1.0f };
        const StereoSignal reference = distort (s, sineSignal (200.0, 0.5, 2000, kRate), kRate);
        const std::vector<float> settledReference = tail (reference.left, 22050);
        const double level = rms (settledReference);
        const double fundamental = krmtest::magnitudeAt (settledReference, 200.0, kRate);
        ASSERT_GT (level, 1e-3) << "mode " << c.mode << " sounds at 44.1 kHz";
        for (double rate : kRates)
        {
            const int blocks = (int) (2000 * rate / kRate);
            const StereoSignal out = distort (s, sineSignal (200.0, 0.5, blocks, rate), (float) rate);
            const std::vector<float> settled = tail (out.left, (size_t) (rate / 2.0));
            EXPECT_NEAR (decibels (rms (settled) / level), 0.0, 0.5) << "mode " << c.mode << " drive " << c.drive << " at " << rate;
            EXPECT_NEAR (decibels (krmtest::magnitudeAt (settled, 200.0, rate) / fundamental), 0.0, 0.5)
                << "mode " << c.mode << " drive " << c.drive << " at " << rate;
        }
    }
}

TEST (DistortionTest, TheOutGainGlidesInTheSameTimeAtEveryHostRate)
{
    // From 1 (after set-up) to 4: the time the glide takes to cover 63 % of its
    // way, within a block of 44.1 kHz.
    auto glide = [] (float rate) {
        Distortion d;
        d.setUp (rate);
        float in[32] = {}, l[32], r[32];
        int blocks = 0;
        while (d.smoothedGain() < 1.0f + 0.632f * 3.0f && blocks < 100000)
        {
            d.process ({ 3, 0.5f, 4.0f }, in, in, l, r);
            ++blocks;
        }
        return blocks * 32.0 / rate;
    };
    const double reference = glide (kRate);
    for (double rate : kRates)
        EXPECT_NEAR (glide ((float) rate), reference, 32.0 / kRate) << rate;
}

TEST (DistortionTest, DriveAndModeChangesGlideWithoutAClick)
{
    // A 200 Hz sine at 0.5; the change lands at block 300 (sample 9600, near a
    // peak of the sine). No step in the 20 ms after it may pass 1.5 times the
    // largest step of the steady sound before it or after it has settled.
    struct Case { int modeFrom, modeTo; float driveFrom, driveTo; };
    const Case cases[] = {
        { 0, 1, 0.3f, 0.3f }, { 1, 0, 0.3f, 0.3f }, { 0, 3, 0.5f, 0.5f }, { 2, 0, 0.5f, 0.5f },
        { 3, 3, 0.0f, 1.0f }, { 0, 0, 0.0f, 1.0f }, { 1, 1, 1.0f, 0.0f }, { 2, 2, 0.0f, 1.0f },
    };
    constexpr size_t kChange = 9600, kAfter = 882, kSettled = 30000;
    const StereoSignal in = sineSignal (200.0, 0.5, 1200);
    for (const Case& c : cases)
    {
        Distortion d;
        d.setUp (kRate);
        StereoSignal out;
        out.left.resize (in.left.size());
        out.right.resize (in.right.size());
        for (size_t b = 0; b < in.left.size(); b += 32)
        {
            const bool after = b >= kChange;
            const DistortionSettings s { after ? c.modeTo : c.modeFrom, after ? c.driveTo : c.driveFrom, 1.0f };
            d.process (s, &in.left[b], &in.right[b], &out.left[b], &out.right[b]);
        }
        const float before = largestStep (out.left, kChange - 4000, kChange);
        const float settled = largestStep (out.left, kSettled, out.left.size());
        const float change = largestStep (out.left, kChange - 1, kChange + kAfter);
        EXPECT_LE (change, 1.5f * std::fmax (before, settled))
            << "mode " << c.modeFrom << " to " << c.modeTo << ", drive " << c.driveFrom << " to " << c.driveTo;
        EXPECT_EQ (d.activeMode(), c.modeTo);
    }
}

TEST (DistortionTest, ModeThreeSaturatesHalfWavesThroughA19kHzLowPass)
{
    const DistortionSettings s { 3, 0.0f, 1.0f };
    // Drive 0: D = 1, A = G; a small input stays nearly linear, x 0.1 x 10.
    const StereoSignal out = distort (s, sineSignal (100.0, 0.01, 400));
    EXPECT_NEAR (rms (tail (out.left, 4000)) / (0.01 / std::sqrt (2.0)), 1.0, 0.02);
}

TEST (DistortionTest, TheOutGainIsTheSameAfterAReloadAndAfterAnEdit)
{
    ModuleValueRecord loaded {}, edited {};
    ConverterGlobals globals;
    std::vector<int16_t> block (18, 0);
    block[11] = 0;    // mode 0
    block[10] = 4000; // drive
    block[8] = 12000; // out gain
    ASSERT_TRUE (loadEffectParameters (kModuleDistortion, block.data(), (int) block.size(), ValueRecordRef (loaded), globals));

    std::vector<int16_t> other = block;
    other[8] = 0;
    ASSERT_TRUE (loadEffectParameters (kModuleDistortion, other.data(), (int) other.size(), ValueRecordRef (edited), globals));
    ParameterUpdate update;
    ASSERT_TRUE (updateEffectParameter (kModuleDistortion, 12000, 8, update, ValueRecordRef (edited), globals));

    const float expected = std::pow (10.0f, (60.0f * 12000.0f / 16256.0f - 36.0f) / 20.0f);
    EXPECT_NEAR (ValueRecordRef (loaded).getFloat (kDistortionOutGain), expected, 1e-5f * expected);
    EXPECT_EQ (ValueRecordRef (edited).getFloat (kDistortionOutGain), ValueRecordRef (loaded).getFloat (kDistortionOutGain));

    const StereoSignal in = sineSignal (300.0, 0.3, 300);
    const StereoSignal a = distort (distortionSettings (ValueRecordRef (loaded)), in);
    const StereoSignal b = distort (distortionSettings (ValueRecordRef (edited)), in);
    EXPECT_EQ (a.left, b.left);
    EXPECT_GT (rms (a.left), 0.01);
}

TEST (DistortionTest, ABlockNeitherAllocatesNorLocksInAnyMode)
{
    for (int mode = 0; mode < 4; ++mode)
    {
        Distortion d;
        d.setUp (kRate);
        const DistortionSettings s { mode, 0.7f, 2.0f };
        expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { d.process (s, in, in, l, r); });
    }
    // Nor while it crossfades from one mode to the next and glides its drive.
    Distortion d;
    d.setUp (kRate);
    int block = 0;
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) {
        const int step = block++;
        d.process ({ (step / 3) % 4, (float) (step % 2), 2.0f }, in, in, l, r);
    });
}

TEST (DistortionTest, TheSplitBandModesKeepTheirRecordedBytesAtEveryRate)
{
    // Modes 0 and 1 (the band split with its shaper or its one-sided clip),
    // the drive and out gain moving every 40 blocks so that each block's ramps
    // are in the bytes, at 44.1 and 96 kHz.
    struct Case { double rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0, 0xa8c9bfcbcde4f0f4ull }, Case { 96000.0, 0xd50be1e180da267cull } })
    {
        uint64_t hash = dsptest::kByteHashStart;
        double energy = 0.0;
        for (int mode : { 0, 1 })
        {
            Distortion d;
            d.setUp ((float) c.rate);
            StereoSignal in = sineSignal (130.0, 0.8, 1200, c.rate);
            const StereoSignal high = sineSignal (2900.0, 0.2, 1200, c.rate);
            for (size_t i = 0; i < in.left.size(); ++i)
                in.right[i] = 0.5f * in.left[i] - high.left[i];
            StereoSignal out;
            out.left.resize (in.left.size());
            out.right.resize (in.right.size());
            for (size_t b = 0; b < in.left.size(); b += 32)
            {
                const int step = (int) (b / 32 / 40);
                const DistortionSettings s { mode, 0.15f * (float) (step % 7), 0.5f + 0.25f * (float) (step % 3) };
                d.process (s, &in.left[b], &in.right[b], &out.left[b], &out.right[b]);
            }
            for (const std::vector<float>* side : { &out.left, &out.right })
            {
                hash = dsptest::hashBytes (hash, *side);
                for (float v : *side)
                    energy += (double) v * v;
            }
            ASSERT_EQ (d.activeMode(), mode);
        }
        ASSERT_GT (energy, 1.0) << c.rate;
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}
