// The MDALimiter: the release toward unity below the threshold, the hard and
// soft knees holding a loud signal at the ceiling.
#include "engine/dsp/MDALimiter.h"
#include "tests/support/EffectRender.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
StereoSignal limit (const MdaLimiterSettings& s, const StereoSignal& in, MDALimiter* keep = nullptr)
{
    MDALimiter local;
    MDALimiter& lim = keep != nullptr ? *keep : local;
    lim.setUp();
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) { lim.process (s, l, r, ol, orr); });
}

// The level the limiter holds: half the sum of both outputs.
float monoPeak (const StereoSignal& s, size_t from)
{
    float p = 0.0f;
    for (size_t i = from; i < s.left.size(); ++i)
        p = std::fmax (p, 0.5f * std::fabs (s.left[i] + s.right[i]));
    return p;
}
} // namespace

TEST (MDALimiterTest, BelowTheThresholdTheGainRisesFromZeroByTheReleaseFactorEachSample)
{
    MdaLimiterSettings s;
    s.threshold = 1.0f; // t = 1
    s.trim = 0.5f;      // trim = 1
    s.release = 0.0f;   // re = 0.01
    const StereoSignal out = limit (s, constantSignal (0.1f, 0.1f, 2));
    float g = 0.0f;
    for (int i = 0; i < 64; ++i)
    {
        g += 0.01f * (1.0f - g);
        ASSERT_NEAR (out.left[(size_t) i], 0.1f * g, 1e-6f) << i;
    }
}

TEST (MDALimiterTest, ALoudSignalIsHeldAtTheCeilingOnceTheAttackHasActed)
{
    struct Case { float threshold, trim, attack, release, knee; float tolerance; };
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 0.001f }, // hard knee, instant attack, slow release
        { 0.8f, 0.7f, 0.2f, 1.0f, 0.0f, 0.02f },  // slower attack
        { 0.2f, 0.4f, 0.0f, 1.0f, 0.0f, 0.001f },
    };
    for (const Case& c : cases)
    {
        const MdaLimiterSettings s { c.threshold, c.trim, c.attack, c.release, c.knee };
        MDALimiter lim;
        const StereoSignal out = limit (s, sineSignal (220.0, 1.0, 2000), &lim);
        const float ceiling = lim.ceiling();
        EXPECT_LE (monoPeak (out, 44100), ceiling * (1.0f + c.tolerance)) << c.threshold;
        EXPECT_GE (monoPeak (out, 44100), ceiling * 0.9f) << "the loud signal reaches the ceiling";
    }
}

TEST (MDALimiterTest, TheSoftKneeGlidesTowardOneOverOnePlusThresholdTimesLevel)
{
    MdaLimiterSettings s { 0.5f, 0.5f, 0.0f, 0.0f, 1.0f }; // t = 10^0 = 1, trim 1, at = 1, re = 0.01
    const StereoSignal out = limit (s, constantSignal (0.5f, 0.5f, 100));
    EXPECT_NEAR (out.left.back(), 0.5f * 1.0f / (1.0f + 1.0f), 1e-5f);
}

TEST (MDALimiterTest, ABlockNeitherAllocatesNorLocks)
{
    MDALimiter lim;
    lim.setUp();
    const MdaLimiterSettings s;
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { lim.process (s, in, in, l, r); });
}
