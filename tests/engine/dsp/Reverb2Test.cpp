/*
 * Checks the reverb from its buffer sizes to its sound. Two tests call the length functions
 * directly; the others build a rig and add the effect through addReverb2, which fills its value
 * record from a Reverb2Settings, then run it in blocks of 32 samples. Delay memory comes from one
 * block pool that the rig's effects share, so usedBlocks can compare what an effect holds with
 * what it gives back. Values written after the effect is added reach it while it runs, which the
 * pre-delay growth and gain tests rely on.
 */
#include "engine/dsp/Reverb2.h"

#include "support/EffectRig.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
struct Reverb2Settings
{
    float gain = 1.0f, damping = 0.0f, bandwidth = 1.0f, decaySetting = 1.0f;
    float predelaySetting = 0.0f, forward = 0.0f, feedback = 0.0f;

    void apply (ValueRecordRef v) const
    {
        v.setFloat (kReverb2Gain, gain);
        v.setFloat (kReverb2Damping, damping);
        v.setFloat (kReverb2Bandwidth, bandwidth);
        // The record takes the tank's factor, not the setting: 0.5 is stored as 0.325. The decay
        // test multiplies by the same 0.65 for its bound, so the two must change together.
        v.setFloat (kReverb2Decay, 0.65f * decaySetting);
        v.setFloat (kReverb2PredelayTime, predelaySetting * predelaySetting);
        v.setFloat (kReverb2PredelayForward, forward);
        v.setFloat (kReverb2PredelayFeedback, feedback);
    }
};

Effect& addReverb2 (EffectRig& rig, const Reverb2Settings& s)
{
    return rig.add (kModuleReverb2, 0, [&] (ValueRecordRef v) { s.apply (v); });
}

// A map entry of -1 marks a taken block. The loop stops one short of kBlockCount, so the last
// block is not counted.
int usedBlocks (const DelayBlockPool& pool)
{
    int n = 0;
    for (int b = 0; b < DelayBlockPool::kBlockCount - 1; ++b)
        n += pool.mapEntry (b) == -1 ? 1 : 0;
    return n;
}
} // namespace

TEST (Reverb2, lineLengthsAreTheRequestedLengthsRoundedDownToAMultipleOfFour)
{
    const int expected[reverb2::kLineCount] = { 208, 156, 560, 408, 996, 6596, 2664, 5512, 1344, 6248, 3936, 4684 };
    for (int k = 0; k < reverb2::kLineCount; ++k)
        EXPECT_EQ (reverb2::lineLength (reverb2::kLines[k].requested, reverb2::kMaxLine), expected[k]) << k;
    const int combs[reverb2::kCombCount] = { 4412, 440, 2200, 8888 };
    for (int k = 0; k < reverb2::kCombCount; ++k)
        EXPECT_EQ (reverb2::lineLength (reverb2::kCombs[k].requested, reverb2::kMaxComb), combs[k]) << k;
    // A request of zero gives the full maximum, and one above the maximum is cut to it; 20000
    // passes unchanged where the maximum allows it.
    EXPECT_EQ (reverb2::lineLength (0, reverb2::kMaxLine), 16384);
    EXPECT_EQ (reverb2::lineLength (20000, reverb2::kMaxLine), 16384);
    EXPECT_EQ (reverb2::lineLength (20000, reverb2::kMaxComb), 20000);
}

TEST (Reverb2, preDelayLengthFollowsTheSquaredSettingInMultiplesOfFour)
{
    EXPECT_EQ (reverb2::predelayLength (1.0f), 131072);
    EXPECT_EQ (reverb2::predelayLength (0.0f), 0);
    EXPECT_EQ (reverb2::predelayLength (0.25f), 32768);
    EXPECT_EQ (reverb2::predelayLength (0.0001f), 12); // 13.1 samples
}

TEST (Reverb2, takesEveryLineAndTheLongestPreDelayAtInitAndGivesThemBack)
{
    EffectRig rig;
    ASSERT_TRUE (rig.ready);
    // The settings ask for no pre-delay, yet its 128 blocks (131072 / 1024) are taken all the
    // same; with 39 for the lines and 18 for the combs that makes 185.
    Effect& e = addReverb2 (rig, {});
    // Twelve lines and four combs of ceil (length / 1024) blocks, and 128 blocks of pre-delay.
    EXPECT_EQ (usedBlocks (*rig.blocks), 1 + 1 + 1 + 1 + 1 + 7 + 3 + 6 + 2 + 7 + 4 + 5 + 5 + 1 + 3 + 9 + 128);
    rig.remove (e);
    EXPECT_EQ (usedBlocks (*rig.blocks), 0);
}

TEST (Reverb2, impulseResponseDecaysBelowMinus90DecibelsWithinTheBoundItsDecayGives)
{
    for (float decaySetting : { 0.5f, 1.0f })
    {
        EffectRig rig;
        Reverb2Settings s;
        s.decaySetting = decaySetting;
        Effect& e = addReverb2 (rig, s);
        // Each round of the tank (its eight lines, 31980 samples) passes the decay
        // factor F four times; the bound counts only two of them, for what the
        // all-pass lines hold back, and four rounds more for the combs and
        // diffusers to settle.
        const double F = 0.65 * decaySetting;
        // For F = 0.65, two factors lose 7.48 dB a round, so 90 dB take 13 rounds, 17 with the
        // four added: 543660 samples.
        const double rounds = std::ceil (90.0 / (-20.0 * std::log10 (F * F))) + 4.0;
        const size_t bound = (size_t) (rounds * 31980.0);
        const std::vector<float> in = impulse (bound + 20 * 1024, 0);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        ASSERT_TRUE (std::isfinite (peakOf (l)) && std::isfinite (peakOf (r)));
        ASSERT_GT (peakOf (l), 1e-3f) << "it sounds";
        EXPECT_LT (loudestTailAfter (l, r, bound + 1024), 1e-9) << "decay " << decaySetting;
    }
}

TEST (Reverb2, growingThePreDelayTouchesNoOtherInstancesLines)
{
    // Two reverbs side by side; the first one's pre-delay grows to the longest
    // after init. The second must sound exactly as it does alone.
    const std::vector<float> in = sine (32 * 600, 0.01f, 0.5f);
    std::vector<float> aloneL, aloneR;
    {
        EffectRig rig;
        Effect& only = addReverb2 (rig, {});
        rig.render (only, in, in, aloneL, aloneR);
    }
    EffectRig rig;
    Effect& first = addReverb2 (rig, {});
    Effect& second = addReverb2 (rig, {});
    // Set after init and before the first block, so the growth from 0 to 131072 samples happens
    // while both effects run.
    first.values().setFloat (kReverb2PredelayTime, 1.0f);
    for (size_t b = 0; b < in.size(); b += 32)
    {
        rig.block ({ &first, &second }, in.data() + b, in.data() + b);
        for (int j = 0; j < 32; ++j)
            ASSERT_EQ (second.left()[j], aloneL[b + (size_t) j]) << "sample " << b + (size_t) j;
    }
}

TEST (Reverb2, followsAGainStepAtFivePercentABlock)
{
    EffectRig rig;
    Reverb2Settings s;
    s.gain = 0.0f;
    Effect& e = addReverb2 (rig, s);
    e.values().setFloat (kReverb2Gain, 1.0f);
    const std::vector<float> silence (32, 0.0f);
    rig.block (e, silence.data(), silence.data());
    // A block covers 5 % of what is left: 0 + 0.05 * 1 = 0.05, then 0.05 + 0.05 * 0.95 = 0.0975.
    // The smoothed gain lives in the module, apart from the value record, which already holds 1.
    EXPECT_FLOAT_EQ (reinterpret_cast<Reverb2Module&> (*e.module).gain, 0.05f);
    rig.block (e, silence.data(), silence.data());
    EXPECT_FLOAT_EQ (reinterpret_cast<Reverb2Module&> (*e.module).gain, 0.0975f);
}

TEST (Reverb2, staysFiniteAndBoundedOnAFullScaleSineAtItsMostExtremeSettings)
{
    EffectRig rig;
    Reverb2Settings s;
    s.decaySetting = 1.0f;
    s.predelaySetting = 1.0f;
    s.forward = 1.0f;
    s.feedback = 0.81f;
    s.damping = 0.0f;
    Effect& e = addReverb2 (rig, s);
    // 352800 samples are more than two trips through the 131072-sample pre-delay, so its feedback
    // has time to build up.
    const std::vector<float> in = sine (44100 * 8, 0.005f);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    EXPECT_LT (peakOf (l), 100.0f);
    EXPECT_LT (peakOf (r), 100.0f);
    EXPECT_GT (peakOf (l), 0.01f);
}

TEST (Reverb2, aPoolWithoutRoomLeavesTheEffectSilentAndTakesNothing)
{
    EffectRig rig;
    constexpr int kHogged = DelayBlockPool::kBlockCount - 10;
    float* hog = rig.blocks->allocateDelayBlocks (kHogged);
    ASSERT_NE (hog, nullptr);
    Effect& e = addReverb2 (rig, {});
    // Ten blocks would hold several of the short lines, so an unchanged count shows that a failed
    // init keeps none of them.
    EXPECT_EQ (usedBlocks (*rig.blocks), kHogged);
    const std::vector<float> in = sine (32 * 4, 0.01f);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    EXPECT_EQ (peakOf (l), 0.0f);
}

TEST (Reverb2, blockTakesNoLockAndAllocatesNothing)
{
    EffectRig rig;
    Effect& e = addReverb2 (rig, {});
    const std::vector<float> in = sine (32, 0.01f);
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 100; ++b)
        rig.block (e, in.data(), in.data());
    EXPECT_REALTIME_SAFE (scope);
}
