// The MDADegrade: the hold length from the resampler control, the held
// staircase, both outputs carrying the one result, its hold and tone at every
// host rate, and a tail free of subnormals without flush-to-zero.
#include "engine/dsp/MDADegrade.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"
#include "tests/support/Subnormals.h"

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

TEST (MDADegradeTest, ItsHoldAndToneAreTheSameAtEveryHostRate)
{
    // The hold lasts the same time to the nearest sample; with no hold, fine
    // bits and a straight curve, the tone filter passes a tone at its 44.1 kHz
    // level within 0.3 dB below its corner and 0.6 dB past it, where the
    // filter's own mapping of the corner to the rate bends the slope a little.
    for (float rate : { 48000.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        for (float p3 : { 0.5f, 0.6f, 0.3f, 1.0f })
        {
            auto hold = [&] (float r) {
                MDADegrade d;
                d.setUp (r);
                MdaDegradeSettings s;
                s.resampler = p3;
                float in[32] = {}, l[32], o[32];
                d.process (s, in, in, l, o);
                return d.holdLength();
            };
            const int reference = hold (44100.0f);
            if (reference == 1)
                EXPECT_EQ (hold (rate), 1) << p3 << " at " << rate;
            else
                EXPECT_NEAR (hold (rate) / rate, reference / 44100.0, 0.5 / rate) << p3 << " at " << rate;
        }
        // Tones below and at each corner (500 Hz, 2 kHz, 7.9 kHz; eight poles).
        struct Tone { float tone; double hz, toleranceDb; };
        const Tone tones[] = { { 0.2f, 100.0, 0.3 }, { 0.2f, 400.0, 0.3 }, { 0.5f, 1000.0, 0.3 }, { 0.5f, 2500.0, 0.6 },
                               { 0.8f, 3000.0, 0.3 }, { 0.8f, 8000.0, 0.6 } };
        for (const Tone& t : tones)
            {
                const float tone = t.tone;
                const double hz = t.hz;
                MdaDegradeSettings s { 1.0f, 1.0f, 0.5f, tone, 0.5f, 0.5f };
                auto level = [&] (float r) {
                    MDADegrade d;
                    d.setUp (r);
                    const StereoSignal in = sineSignal (hz, 0.2, (int) (r / 32 / 2), r);
                    const StereoSignal out = renderBlocks (in, [&] (const float* a, const float* b, float* c, float* e) {
                        d.process (s, a, b, c, e);
                    });
                    return rms (tail (out.left, (size_t) (r / 4)));
                };
                const double reference = level (44100.0f);
                ASSERT_GT (reference, 1e-3) << tone << ", " << hz;
                EXPECT_NEAR (decibels (level (rate) / reference), 0.0, t.toleranceDb) << tone << ", " << hz << " Hz at " << rate;
            }
    }
}

TEST (MDADegradeTest, ItsTailIsFreeOfSubnormalsWithoutFlushToZero)
{
    // A bright tone lets a state fall from a normal value through the
    // subnormal range within a block once the held value is 0: every output
    // sample, through a tone and its silent tail, is 0 or normal.
    krmtest::ScopedSubnormals subnormals;
    ASSERT_TRUE (krmtest::ScopedSubnormals::kept());
    for (float tone : { 1.0f, 0.7f, 0.3f })
        for (float p3 : { 0.5f, 0.7f, 0.2f })
        {
            MdaDegradeSettings s;
            s.tone = tone;
            s.resampler = p3;
            MDADegrade d;
            d.setUp (44100.0f);
            StereoSignal in = sineSignal (300.0, 0.8, 2000);
            for (size_t i = 20000; i < in.left.size(); ++i)
                in.left[i] = in.right[i] = 0.0f;
            const StereoSignal out = renderBlocks (in, [&] (const float* a, const float* b, float* c, float* e) { d.process (s, a, b, c, e); });
            EXPECT_GT (rms (out.left), 0.01) << "it sounds";
            EXPECT_EQ (krmtest::countSubnormals (out.left), 0) << tone << ", " << p3;
        }
}
