// The MDARoundPanner: constant power at every angle, the start angle, the
// still zone of the motion control and the turning speed.
#include "engine/dsp/MDARoundPanner.h"
#include "tests/support/EffectRender.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

TEST (MDARoundPannerTest, TheCentreGivesEqualSidesAndEveryAngleKeepsThePower)
{
    MDARoundPanner p;
    p.setUp (44100.0f);
    const StereoSignal in = constantSignal (0.6f, 0.2f, 1);
    float l[32], r[32];
    // The inputs differ, but the expected value uses their mean, (0.6 + 0.2) / 2 = 0.4; at the
    // centre each side gets cos 45° of it, about 0.283.
    p.process ({ 0.5f, 0.5f }, in.left.data(), in.right.data(), l, r); // angle 0, held still
    EXPECT_NEAR (l[0], 0.70711f * 0.4f, 1e-5f);
    EXPECT_NEAR (r[0], 0.70711f * 0.4f, 1e-5f);

    for (float pan : { 0.0f, 0.2f, 0.7f, 1.0f })
    {
        // The panner is not set up again, so each pan follows on from the last call's state. The
        // sum of squares must be 0.4 squared = 0.16 whatever angle sample 10 has.
        p.process ({ pan, 0.5f }, in.left.data(), in.right.data(), l, r);
        EXPECT_NEAR (l[10] * l[10] + r[10] * r[10], 0.16f, 1e-5f) << pan;
    }
}

TEST (MDARoundPannerTest, MotionBetween045And055HoldsTheAngleAndOutsideItTurns)
{
    const StereoSignal in = constantSignal (0.5f, 0.5f, 100);
    for (float motion : { 0.45f, 0.5f, 0.55f })
    {
        MDARoundPanner p;
        p.setUp (44100.0f);
        renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) { p.process ({ 0.75f, motion }, a, b, c, d); });
        // Pan 0.75 lies 0.25 past the centre, which is a quarter turn, about 1.571 radians.
        EXPECT_NEAR (p.angle(), 0.25f * 6.2831853f, 1e-5f) << motion;
    }
    MDARoundPanner p;
    p.setUp (44100.0f);
    // 0.65: (0.65 - 0.55) x 20 = 2 radians per second of angle.
    renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) { p.process ({ 0.5f, 0.65f }, a, b, c, d); });
    // 100 blocks of 32 samples are 3200 samples, so the angle goes from 0 to about 0.145 radians.
    EXPECT_NEAR (p.angle(), 2.0f * 3200.0f / 44100.0f, 1e-3f);
}

TEST (MDARoundPannerTest, ABlockNeitherAllocatesNorLocks)
{
    MDARoundPanner p;
    p.setUp (44100.0f);
    // Motion 0.9 is outside the still zone, so the blocks measured here are ones in which the
    // angle turns.
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { p.process ({ 0.3f, 0.9f }, in, in, l, r); });
}

TEST (MDARoundPannerTest, ItTurnsAtTheSameSpeedAtEveryHostRate)
{
    // Motion 0.65: 2 radians of angle a second at every rate.
    for (float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        MDARoundPanner p;
        p.setUp (rate);
        // About a quarter of a second, cut to whole blocks: 344 at 44.1 kHz, or 11008 samples. The
        // expected angle therefore uses the signal's real length.
        const StereoSignal in = constantSignal (0.5f, 0.5f, (int) (rate / 32.0f / 4.0f));
        renderBlocks (in, [&] (const float* a, const float* b, float* c, float* d) { p.process ({ 0.5f, 0.65f }, a, b, c, d); });
        EXPECT_NEAR (p.angle(), 2.0f * (float) in.left.size() / rate, 1e-3f) << rate;
    }
}
