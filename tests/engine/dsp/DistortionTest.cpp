// The Distortion: the small-signal gain of mode 0 at drive 0, mode 1's
// one-sided clip, mode 2's oversampled path (silent without coefficients),
// mode 3's plain path, and the output level after a reload and after an edit.
#include "engine/dsp/Distortion.h"
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleTypes.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

StereoSignal distort (const DistortionSettings& s, const StereoSignal& in, int rateClass = 0)
{
    Distortion d;
    d.setUp (kRate, rateClass);
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { d.process (s, l, r, ol, orr); });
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

TEST (DistortionTest, ModeTwoSoundsAt44kHzAndIsSilentWhereItHasNoCoefficients)
{
    const DistortionSettings s { 2, 0.5f, 1.0f };
    const StereoSignal in = sineSignal (200.0, 0.5, 400);
    EXPECT_GT (rms (tail (distort (s, in, 0).left, 4000)), 0.05);
    EXPECT_EQ (peak (distort (s, in, 1).left), 0.0f);
    EXPECT_EQ (distortionBiquadRow (3, 1).b0, 0.0f);
    EXPECT_FLOAT_EQ (distortionBiquadRow (0, 0).b0, 0.999243855f);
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
        d.setUp (kRate, 0);
        const DistortionSettings s { mode, 0.7f, 2.0f };
        expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { d.process (s, in, in, l, r); });
    }
}
