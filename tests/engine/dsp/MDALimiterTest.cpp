// The MDALimiter: the release toward unity below the threshold, the hard and
// soft knees holding a loud signal at the ceiling, and its attack and release
// times at every host rate.
#include "engine/dsp/MDALimiter.h"
#include "tests/support/EffectRender.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
StereoSignal limit (const MdaLimiterSettings& s, const StereoSignal& in, MDALimiter* keep = nullptr, float rate = 44100.0f)
{
    MDALimiter local;
    MDALimiter& lim = keep != nullptr ? *keep : local;
    lim.setUp (rate);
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
    lim.setUp (44100.0f);
    const MdaLimiterSettings s;
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { lim.process (s, in, in, l, r); });
}

TEST (MDALimiterTest, AttackAndReleaseTakeTheirTimesAtEveryHostRate)
{
    // Both knees: the gain after 0.5 s of a quiet level (released from 0) and
    // 2 ms into a loud one (attacking), and the time the release takes back to
    // 63 % of its way: within 2 % (and a sample) of 44.1 kHz.
    struct Times { double released, attacked, recovery; };
    for (float knee : { 0.0f, 1.0f })
    {
        const MdaLimiterSettings s { 0.5f, 0.5f, 0.5f, 0.2f, knee };
        auto measure = [&] (float rate) {
            MDALimiter lim;
            lim.setUp (rate);
            const size_t n = (size_t) rate / 32 * 32;
            StereoSignal in = constantSignal (0.02f, 0.02f, (int) (n / 32));
            for (size_t i = n / 2; i < n * 3 / 4; ++i)
                in.left[i] = in.right[i] = 0.9f;
            std::vector<float> gains;
            renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) {
                lim.process (s, a, b, c, d);
                gains.push_back (lim.gain());
            });
            const double perBlock = 32.0 / rate;
            const size_t loud = n / 2 / 32, quiet = n * 3 / 4 / 32;
            const double low = gains[quiet - 1], top = gains[loud - 1];
            size_t k = quiet;
            while (k < gains.size() && gains[k] < low + 0.632 * (top - low))
                ++k;
            return Times { top, gains[loud - 1 + (size_t) (0.002 / perBlock)], (double) (k - quiet + 1) * perBlock };
        };
        const Times reference = measure (44100.0f);
        ASSERT_LT (reference.attacked, 0.9 * reference.released) << "the loud level is limited";
        for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
        {
            const Times t = measure (rate);
            EXPECT_NEAR (t.released, reference.released, 0.02 * reference.released) << knee << " at " << rate;
            EXPECT_NEAR (t.attacked, reference.attacked, 0.02 * reference.attacked) << knee << " at " << rate;
            EXPECT_NEAR (t.recovery, reference.recovery, 0.02 * reference.recovery + 32.0 / 44100.0) << knee << " at " << rate;
        }
    }
}
