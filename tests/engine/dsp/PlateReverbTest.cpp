/*
 * Checks the plate reverb from its decay table, line lengths and noise generator up to rendered
 * audio. PlateSettings is written into the effect's value record when addPlate puts the module
 * into an EffectRig; the rig then renders a left and a right input, and the tests measure peaks,
 * first arrival, stereo difference and tail level. The tests that render build a new rig for each
 * setting, so no tail carries over from one to the next. The last test pins the output bit for
 * bit.
 */
#include "engine/dsp/PlateReverb.h"

#include "support/EffectRig.h"
#include "support/SignalMeasures.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
// By default only the reverb is heard, with the two chains fully apart. The order of the members
// matters, because the recorded-bytes test fills them by position.
struct PlateSettings
{
    float size = 0.5f, predelay = 0.0f, damp = 0.0f, lowCut = 0.0f, highCut = 1.0f, stereo = 1.0f;
    float wet = 1.0f, dry = 0.0f;

    void apply (ValueRecordRef v) const
    {
        v.setFloat (kPlateRoomSize, size);
        v.setFloat (kPlatePreDelay, predelay);
        v.setFloat (kPlateDamp, damp);
        v.setFloat (kPlateLowCut, lowCut);
        v.setFloat (kPlateHighCut, highCut);
        v.setFloat (kPlateStereo, stereo);
        v.setFloat (kPlateWet, wet);
        v.setFloat (kPlateDry, dry);
    }
};

// The callback holds s by reference, so it has to run before this call ends when a caller passes a
// temporary such as {}.
Effect& addPlate (EffectRig& rig, const PlateSettings& s)
{
    return rig.add (kModulePlateReverb, 0, [&] (ValueRecordRef v) { s.apply (v); });
}

// Valid only for an effect made by addPlate, since the cast itself does not check the module's
// type.
PlateReverbModule& plateOf (Effect& e) { return reinterpret_cast<PlateReverbModule&> (*e.module); }
} // namespace

TEST (PlateReverb, decayTableHoldsTheLineTimesAndGains)
{
    struct Entry
    {
        int k;
        float ms, gain;
    };
    // The four entries lie on one curve: time grows by about 1.065 a step, and gain is 0.75 to the
    // power ms / 80, so level falls equally per millisecond. For entry 4, 0.75^(54.814 / 80) =
    // 0.8211.
    for (const Entry& x : { Entry { 0, 42.6016f, 0.857961f }, Entry { 4, 54.814f, 0.821098f },
                            Entry { 9, 75.1145f, 0.763293f }, Entry { 10, 80.0f, 0.75f } })
    {
        const plate::DecayEntry e = plate::decayEntry (x.k);
        EXPECT_NEAR (e.milliseconds, x.ms, 1e-3f) << x.k;
        EXPECT_NEAR (e.gain, x.gain, 1e-6f) << x.k;
    }
}

TEST (PlateReverb, lineLengthsAndFeedbackGainsFollowTheSampleRate)
{
    for (float rate : { 44100.0f, 88200.0f })
    {
        EffectRig rig (rate);
        ASSERT_TRUE (rig.ready);
        Effect& e = addPlate (rig, {});
        ASSERT_NE (e.module, nullptr);
        PlateReverbModule& p = plateOf (e);
        // Pair 0: line A is the longer by 1.005; pair 1: line B.
        EXPECT_EQ (p.tank[0].r.length, (int) (rate * 42.6016f * 1.005f * 0.001f));
        EXPECT_EQ (p.tank[1].r.length, (int) (rate * 42.6016f * 0.001f));
        EXPECT_GT (p.tank[3].r.length, p.tank[2].r.length);
        EXPECT_EQ (p.predelay.r.length, (int) rate);
        EXPECT_EQ (p.modulatedAllpass.r.length, (int) (rate * 0.015f));
        EXPECT_EQ (p.leftChain[0].r.length, (int) (rate * 0.21f * 54.814f * 0.001f));
        EXPECT_EQ (p.rightChain[0].r.length, (int) (rate * 0.22f * 54.814f * 0.001f));
        // Table gains hold at 44.1 kHz and are raised to this power at other rates: at 88.2 kHz,
        // 0.857961^0.5 = 0.92626. Lines lie two to a pair, so tank[8] opens pair 4 and takes entry
        // 4.
        const float power = 44100.0f / rate;
        EXPECT_NEAR (p.tank[0].feedbackGain, std::pow (0.857961f, power), 1e-5f);
        EXPECT_NEAR (p.tank[8].feedbackGain, std::pow (plate::decayEntry (4).gain, power), 1e-5f);
    }
}

TEST (PlateReverb, noiseComesFromAFifteenBitGeneratorOfItsOwn)
{
    plate::Random15 random;
    // The classic 15-bit linear congruential sequence from seed 1.
    for (int expected : { 41, 18467, 6334, 26500, 19169 })
        EXPECT_EQ (random.next(), expected);
    // Goes on with the same generator, so the range is checked on the draws after those five.
    for (int i = 0; i < 100000; ++i)
    {
        const int x = random.next();
        ASSERT_GE (x, 0);
        ASSERT_LE (x, 32767);
    }
}

TEST (PlateReverb, levelAndDryZeroGiveSilenceAndDryOneAddsOneAndAHalfTimesTheInput)
{
    const std::vector<float> in = sine (32 * 50, 0.01f, 0.5f);
    {
        EffectRig rig;
        PlateSettings s;
        s.wet = 0.0f;
        Effect& e = addPlate (rig, s);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        EXPECT_EQ (peakOf (l), 0.0f);
        EXPECT_EQ (peakOf (r), 0.0f);
    }
    {
        EffectRig rig;
        PlateSettings s;
        s.wet = 0.0f;
        s.dry = 1.0f;
        Effect& e = addPlate (rig, s);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        // With the wet level at 0 the tank must add nothing at all: an input sample of 0.5 comes
        // out as 0.75.
        for (size_t i = 0; i < l.size(); ++i)
            ASSERT_FLOAT_EQ (l[i], 1.5f * in[i]) << i;
    }
}

TEST (PlateReverb, widthZeroSendsTheAverageOfBothChainsToBothSides)
{
    EffectRig rig;
    PlateSettings s;
    s.stereo = 0.0f;
    Effect& e = addPlate (rig, s);
    const std::vector<float> in = impulse (32 * 400, 0);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    // Two silent sides would also be equal, so the output must first be shown to sound.
    EXPECT_GT (peakOf (l), 1e-4f);
    for (size_t i = 0; i < l.size(); ++i)
        ASSERT_FLOAT_EQ (l[i], r[i]) << i;
}

TEST (PlateReverb, widthOneKeepsTheTwoChainsApart)
{
    EffectRig rig;
    Effect& e = addPlate (rig, {});
    const std::vector<float> in = impulse (32 * 400, 0);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    double difference = 0.0;
    for (size_t i = 0; i < l.size(); ++i)
        difference += std::fabs (l[i] - r[i]);
    EXPECT_GT (difference, 1e-3);
}

TEST (PlateReverb, preDelayReadsOneSampleBehindAtZeroAndTheWholeSecondAtOne)
{
    for (float p : { 0.0f, 1.0f })
    {
        EffectRig rig;
        PlateSettings s;
        s.predelay = p;
        Effect& e = addPlate (rig, s);
        // The 48000 samples run 3900 past the full second, leaving room for the delayed onset. Dry
        // is 0 by default, so the direct impulse cannot trip the threshold.
        const std::vector<float> in = impulse (32 * 1500, 0);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        const long first = firstAbove (l, 1e-6f);
        if (p == 0.0f)
            EXPECT_LT (first, 4000);
        else
            EXPECT_GT (first, 44099);
    }
}

TEST (PlateReverb, impulseResponseDecaysBelowMinus90DecibelsWithinTheBoundItsSizeGives)
{
    EffectRig rig;
    PlateSettings s;
    s.size = 0.5f;
    Effect& e = addPlate (rig, s);
    // Each pass through a tank line scales by o = 0.97 d, d = 1 - (1 - size)³;
    // the longest line is 80.4 ms. Half as many passes again for the damping
    // and all-pass states that carry energy from one pass into the next.
    const double d = 1.0 - 0.125, o = 0.97 * d;
    const double passes = 1.5 * std::ceil (90.0 / (-20.0 * std::log10 (o))) + 4.0;
    const size_t bound = (size_t) (passes * 44100.0 * 0.0804);
    // Renders 20480 samples beyond the bound, so that there is a tail left to measure from bound +
    // 1024 on.
    const std::vector<float> in = impulse (bound + 20 * 1024, 0);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    ASSERT_GT (peakOf (l), 1e-3f) << "it sounds";
    EXPECT_LT (loudestTailAfter (l, r, bound + 1024), 1e-9);
}

TEST (PlateReverb, staysFiniteAndBoundedOnAFullScaleSineAtItsMostExtremeSettings)
{
    for (float size : { 0.0f, 1.0f })
    {
        EffectRig rig;
        PlateSettings s;
        s.size = size;
        s.dry = 1.0f;
        s.damp = 1.0f;
        s.lowCut = 0.0f;
        s.highCut = 1.0f;
        Effect& e = addPlate (rig, s);
        const std::vector<float> in = sine (44100 * 4, 0.01f);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        // The limit covers the reverb together with the dry path, which alone contributes 1.5
        // times the input.
        EXPECT_LT (peakOf (l), 20.0f) << size;
        EXPECT_LT (peakOf (r), 20.0f) << size;
    }
}

TEST (PlateReverb, blockTakesNoLockAndAllocatesNothing)
{
    EffectRig rig;
    Effect& e = addPlate (rig, {});
    const std::vector<float> in = sine (32, 0.01f);
    // Opened after the rig, the effect and the input exist, so only the 100 blocks are watched.
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 100; ++b)
        rig.block (e, in.data(), in.data());
    EXPECT_REALTIME_SAFE (scope);
}

// The tank is rewritten for speed (the modulators' periods counted down, the
// noise drawn ahead, the all-pass chains side by side): every setting must keep
// the bytes recorded before, at the reference rate and at one that rescales the
// lines, the poles and the modulators, over long enough for every modulator to
// draw new targets and periods a few times.
TEST (PlateReverb, keepsItsRecordedBytesAtEveryRate)
{
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0xa5b7de891aa5e1c9ull }, Case { 96000.0f, 0x5d45a47d840e5a01ull } })
    {
        uint64_t hash = dsptest::kByteHashStart;
        double energy = 0.0;
        // Both settings feed one hash, left side before right; changing their order or any value
        // here changes the expected hash.
        PlateSettings settings[2];
        settings[1] = { 0.8f, 0.3f, 0.6f, 0.25f, 0.7f, 0.4f, 0.9f, 0.35f };
        for (const PlateSettings& s : settings)
        {
            EffectRig rig (c.rate);
            Effect& e = addPlate (rig, s);
            const size_t samples = (size_t) (c.rate * 2.5f);
            std::vector<float> inL = sine (samples, 0.013f, 0.5f), inR = sine (samples, 0.0071f, 0.3f);
            // At 44.1 kHz this leaves about 0.31 s of tone and 2.19 s of tail.
            for (size_t i = samples / 8; i < samples; ++i)
                inL[i] = inR[i] = 0.0f; // then the tail alone
            std::vector<float> l, r;
            rig.render (e, inL, inR, l, r);
            for (const std::vector<float>* side : { &l, &r })
            {
                hash = dsptest::hashBytes (hash, *side);
                for (float v : *side)
                    energy += (double) v * v;
            }
            // The tail still sounds at the end: the modulators' later draws are in the bytes.
            ASSERT_GT (std::fabs (l.back()) + std::fabs (l[l.size() - 100]), 1e-6f) << c.rate;
        }
        // A silent output would also give a stable hash, so the energy shows that there was sound
        // to compare.
        ASSERT_GT (energy, 100.0) << c.rate;
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}
