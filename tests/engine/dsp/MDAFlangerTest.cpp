// The MDAFlanger: a stopped LFO gives the delay base + range, the LFO sweeps
// the delay between base and base + range, and the delay keeps its time at
// every host rate.
#include "engine/dsp/MDAFlanger.h"
#include "tests/support/EffectRender.h"

#include <gtest/gtest.h>

#include <memory>

using namespace VELTRUM;
using namespace dsptest;

TEST (MDAFlangerTest, ARateBelowOnePercentStopsTheLfoAndDelaysByBasePlusRange)
{
    auto f = std::make_unique<MDAFlanger>();
    f->setUp (44100.0f);
    // depth 0.5: D = 500 samples; feedback 0.5: none; balance 0.5: base 250, range 250.
    const MdaFlangerSettings s { 0.005f, 0.5f, 0.5f, 0.5f };
    StereoSignal in = constantSignal (0.0f, 0.0f, 40);
    in.left[3] = 1.0f;
    in.right[7] = 0.5f;
    const StereoSignal out = renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) { f->process (s, a, b, c, d); });
    EXPECT_EQ (f->lfoPhase(), 0.0f);
    EXPECT_FLOAT_EQ (out.left[503], -1.0f);
    EXPECT_FLOAT_EQ (out.right[507], -0.5f);
    EXPECT_EQ (out.left[502], 0.0f);
}

TEST (MDAFlangerTest, TheSweptDelayStaysBetweenBaseAndBasePlusRange)
{
    auto f = std::make_unique<MDAFlanger>();
    f->setUp (44100.0f);
    const MdaFlangerSettings s { 0.6f, 0.4f, 0.5f, 0.5f }; // D = 320: base 160, range 160
    StereoSignal in = constantSignal (0.0f, 0.0f, 400);
    for (size_t i = 0; i < in.left.size(); i += 1000)
        in.left[i] = 1.0f;
    const StereoSignal out = renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) { f->process (s, a, b, c, d); });
    for (size_t click = 0; click + 1000 < in.left.size(); click += 1000)
    {
        size_t first = 0;
        for (size_t i = click; i < click + 1000 && first == 0; ++i)
            if (out.left[i] != 0.0f)
                first = i;
        ASSERT_GE (first - click, 159u) << click;
        ASSERT_LE (first - click, 321u) << click;
    }
}

TEST (MDAFlangerTest, ABlockNeitherAllocatesNorLocks)
{
    auto f = std::make_unique<MDAFlanger>();
    f->setUp (44100.0f);
    const MdaFlangerSettings s { 0.5f, 0.7f, 0.9f, 0.3f };
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { f->process (s, in, in, l, r); });
}

TEST (MDAFlangerTest, TheDelayKeepsItsTimeAtEveryHostRateAsFarAsTheRingReaches)
{
    // The LFO stopped: an impulse comes back base + range later, 2000 depth^2
    // samples at 44.1 kHz. Within a sample at every rate for depths that fit
    // the ring there (0.45 at 192 kHz); past that the delay is held at the ring's longest.
    struct Case { float depth, rate; };
    const Case cases[] = { { 0.45f, 48000.0f }, { 0.9f, 48000.0f }, { 0.45f, 88200.0f }, { 0.6f, 96000.0f },
                           { 0.45f, 192000.0f }, { 1.0f, 192000.0f } };
    for (const Case& c : cases)
    {
        auto f = std::make_unique<MDAFlanger>();
        f->setUp (c.rate);
        const MdaFlangerSettings s { 0.005f, c.depth, 0.5f, 0.5f };
        StereoSignal in = constantSignal (0.0f, 0.0f, 300);
        in.left[3] = 1.0f;
        const StereoSignal out = renderBlocks (in, [&] (const float* a, const float* b, float* o, float* d) { f->process (s, a, b, o, d); });
        size_t echo = 0;
        for (size_t i = 4; i < out.left.size() && echo == 0; ++i)
            if (std::fabs (out.left[i]) > 0.1f)
                echo = i - 3;
        const double wanted = std::fmin (2000.0 * c.depth * c.depth * c.rate / 44100.0, kMdaFlangerRingLength - 3.0);
        EXPECT_NEAR ((double) echo, wanted, 1.0) << c.depth << " at " << c.rate;
        EXPECT_NEAR (mdaFlangerDelayDepth (c.depth, c.rate), wanted, 0.01) << c.depth << " at " << c.rate;
    }
}
