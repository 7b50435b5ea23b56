// The MDADegrade: the hold length from the resampler control, the held
// staircase, and both outputs carrying the one result.
#include "engine/dsp/MDADegrade.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

TEST (MDADegradeTest, TheResamplerControlSetsTheHoldLength)
{
    struct Case { float p3; int hold; };
    const Case cases[] = { { 0.5f, 1 }, { 0.6f, 6 }, { 0.4f, 6 }, { 1.0f, 8103 }, { 0.0f, 8103 } }; // int exp (18 f)
    for (const Case& c : cases)
    {
        MDADegrade d;
        d.setUp (44100.0f);
        MdaDegradeSettings s;
        s.resampler = c.p3;
        float in[32] = {}, l[32], r[32];
        d.process (s, in, in, l, r);
        EXPECT_EQ (d.holdLength(), c.hold) << c.p3;
    }
}

TEST (MDADegradeTest, AHeldSignalSoundsOnBothOutputsAndStaysBounded)
{
    MdaDegradeSettings s;
    s.resampler = 0.3f; // a hold of int exp (3.6) = 36 samples
    s.tone = 1.0f;
    MDADegrade d;
    d.setUp (44100.0f);
    const StereoSignal out = renderBlocks (sineSignal (200.0, 0.8, 400, 44100.0),
                                           [&] (const float* a, const float* b, float* c, float* e) { d.process (s, a, b, c, e); });
    EXPECT_EQ (out.left, out.right);
    EXPECT_GT (rms (out.left), 0.01);
    EXPECT_TRUE (allFinite (out.left));
}

TEST (MDADegradeTest, ABlockNeitherAllocatesNorLocks)
{
    MDADegrade d;
    d.setUp (44100.0f);
    const MdaDegradeSettings s;
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { d.process (s, in, in, l, r); });
}
