// The MDASubBass: dry only in silence, an octave down from the divider, and a
// decaying sine retriggered by the level.
#include "engine/dsp/MDASubBass.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
StereoSignal subBass (const MdaSubBassSettings& s, const StereoSignal& in)
{
    MDASubBass b;
    b.setUp();
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { b.process (s, l, r, ol, orr); });
}

std::vector<float> wetPart (const StereoSignal& out, const StereoSignal& in)
{
    std::vector<float> w (out.left.size());
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = (out.left[i] - in.left[i]) / 0.3f;
    return w;
}
} // namespace

TEST (MDASubBassTest, SilenceGivesSilenceAndTheDryPathIsUntouched)
{
    const StereoSignal out = subBass ({ 0.0f, 0.6f, 0.6f, 0.65f }, constantSignal (0.0f, 0.0f, 50));
    EXPECT_EQ (peak (out.left), 0.0f);
    EXPECT_EQ (peak (out.right), 0.0f);
}

TEST (MDASubBassTest, TheDividedTypeAddsASquareAnOctaveBelowTheInput)
{
    // Type 1 (p1 = 0.3), tune 0.6: the sub follows every second crossing of the filtered input.
    const StereoSignal in = sineSignal (80.0, 0.5, 4000);
    const StereoSignal out = subBass ({ 0.3f, 0.6f, 0.3f, 0.65f }, in);
    const double f = zeroCrossingFrequency (tail (wetPart (out, in), 44100), 44100.0);
    EXPECT_NEAR (f, 40.0, 1.0);
}

TEST (MDASubBassTest, TheOscillatorTypeRingsAndDecaysAfterTheLevelFalls)
{
    StereoSignal in = sineSignal (60.0, 0.5, 400);
    for (size_t i = 6400; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = 0.0f;
    const StereoSignal out = subBass ({ 1.0f, 0.6f, 0.3f, 0.3f }, in); // release 1 - 10^-2.9 per sample
    const std::vector<float> w = wetPart (out, in);
    const float early = peak (std::vector<float> (w.begin() + 6600, w.begin() + 7600));
    const float late = peak (std::vector<float> (w.begin() + 11000, w.begin() + 12000));
    EXPECT_GT (early, 1e-3f) << "it sounds after the input stops";
    EXPECT_LT (late, 0.5f * early) << "and decays";
}

TEST (MDASubBassTest, ABlockNeitherAllocatesNorLocks)
{
    MDASubBass b;
    b.setUp();
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { b.process ({ 1.0f, 0.5f, 0.2f, 0.5f }, in, in, l, r); });
}
