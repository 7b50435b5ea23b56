// The MDASubBass: dry only in silence, an octave down from the divider, a
// decaying sine retriggered by the level, and its filters, pitch and release
// at every host rate.
#include "engine/dsp/MDASubBass.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"
#include "tests/support/Subnormals.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
StereoSignal subBass (const MdaSubBassSettings& s, const StereoSignal& in, float rate = 44100.0f)
{
    MDASubBass b;
    b.setUp (rate);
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

TEST (MDASubBassTest, TheSinesTailIsFreeOfSubnormalsWithoutFlushToZero)
{
    // Type 3 at its shortest release: the sine's envelope falls by 1 % a sample
    // and would pass 1e-38 a fifth of a second after the input stops.
    krmtest::ScopedSubnormals subnormals;
    ASSERT_TRUE (krmtest::ScopedSubnormals::kept());
    StereoSignal in = sineSignal (60.0, 0.5, 2000);
    for (size_t i = 8000; i < in.left.size(); ++i)
        in.left[i] = in.right[i] = 0.0f;
    const StereoSignal out = subBass ({ 1.0f, 0.6f, 0.3f, 0.0f }, in);
    EXPECT_GT (peak (wetPart (out, in)), 1e-3f) << "the sine sounds";
    EXPECT_EQ (krmtest::countSubnormals (out.left), 0);
}

TEST (MDASubBassTest, ABlockNeitherAllocatesNorLocks)
{
    MDASubBass b;
    b.setUp (44100.0f);
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { b.process ({ 1.0f, 0.5f, 0.2f, 0.5f }, in, in, l, r); });
}

TEST (MDASubBassTest, ItsFiltersPitchAndReleaseAreTheSameAtEveryHostRate)
{
    // Type 3 (the decaying sine), tune 0.6, release 0.3: a 60 Hz tone for 0.2 s,
    // then silence. The sine's pitch while it decays within 1 %, its decay over
    // 0.1 s (in dB) within 5 %; type 0 (the square of the filtered input) on an
    // 80 Hz tone: its level within 0.5 dB of 44.1 kHz.
    struct Sound { double pitch, decayDb, squareLevel; };
    auto measure = [] (float rate) {
        const size_t second = (size_t) rate;
        StereoSignal in = sineSignal (60.0, 0.5, (int) (second / 32), rate);
        for (size_t i = second / 5; i < in.left.size(); ++i)
            in.left[i] = in.right[i] = 0.0f;
        const std::vector<float> w = wetPart (subBass ({ 1.0f, 0.6f, 0.3f, 0.3f }, in, rate), in);
        const std::vector<float> decaying (w.begin() + (long) (second / 4), w.begin() + (long) (second * 45 / 100));
        auto windowPeak = [&] (size_t from) {
            return peak (std::vector<float> (w.begin() + (long) from, w.begin() + (long) (from + second / 50)));
        };
        const double decay = decibels (windowPeak (second / 4) / windowPeak (second * 35 / 100));
        const StereoSignal tone = sineSignal (80.0, 0.5, (int) (second / 32), rate);
        const std::vector<float> square = wetPart (subBass ({ 0.0f, 0.6f, 0.3f, 0.65f }, tone, rate), tone);
        return Sound { zeroCrossingFrequency (decaying, rate), decay, rms (tail (square, second / 2)) };
    };
    const Sound reference = measure (44100.0f);
    ASSERT_GT (reference.pitch, 10.0);
    ASSERT_GT (reference.decayDb, 1.0);
    ASSERT_GT (reference.squareLevel, 1e-3);
    for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        const Sound s = measure (rate);
        EXPECT_NEAR (s.pitch, reference.pitch, 0.01 * reference.pitch) << rate;
        EXPECT_NEAR (s.decayDb, reference.decayDb, 0.05 * reference.decayDb) << rate;
        EXPECT_NEAR (decibels (s.squareLevel / reference.squareLevel), 0.0, 0.5) << rate;
    }
}
