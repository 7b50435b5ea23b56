/*
 * Drives the Vca block by block and checks its pan law, DC removal, panning, refusals, legato fade
 * and gliding levels. The pan gains are tested as a plain function; the rest goes through process,
 * mostly by way of a small struct that keeps a vca with its settings and inputs and feeds it a
 * long source. The vca carries state between blocks, so blocks must run in order. Tests that pick
 * their own pan run setUp again before the first block.
 */
#include "engine/dsp/Vca.h"
#include "support/RealtimeChecks.h"

#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

TEST (Vca, PanLawSendsTheEndsToOneSideAndThreeQuartersToEachAtTheCentre)
{
    struct Case { float pan, left, right; };
    // The rows fit 0.75 - pan - pan² on the left and 0.75 + pan - pan² on the right, with pan held
    // to -0.5..0.5. At -0.25 that is 0.75 + 0.25 - 0.0625 = 0.9375 and 0.75 - 0.25 - 0.0625 =
    // 0.4375.
    const Case cases[] = { { -0.5f, 1.0f, 0.0f }, { 0.0f, 0.75f, 0.75f }, { 0.5f, 0.0f, 1.0f },
                           { -0.25f, 0.9375f, 0.4375f }, { -3.0f, 1.0f, 0.0f }, { 3.0f, 0.0f, 1.0f } };
    for (const auto& c : cases)
    {
        const PanGains g = vcaPanGains (c.pan);
        EXPECT_FLOAT_EQ (g.left, c.left) << c.pan;
        EXPECT_FLOAT_EQ (g.right, c.right) << c.pan;
    }
}

namespace
{
struct Amp
{
    Vca vca;
    VcaSettings settings;
    VcaInputs inputs;
    std::vector<float> left, right;

    explicit Amp (float rate = 44100.0f) { vca.setUp (rate, settings); }

    void render (const std::vector<float>& source)
    {
        left.assign (source.size(), 0.0f);
        right.assign (source.size(), 0.0f);
        // Opened after the two assigns, which may allocate, so only the process calls are
        // measured.
        krmtest::RealtimeScope scope;
        for (size_t b = 0; b < source.size() / kBlockSamples; ++b)
        {
            inputs.source = source.data() + b * kBlockSamples;
            vca.process (settings, inputs, left.data() + b * kBlockSamples, right.data() + b * kBlockSamples);
        }
        EXPECT_REALTIME_SAFE (scope);
    }
};
} // namespace

TEST (Vca, RemovesDcFromItsOutputAtEverySampleRate)
{
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
    {
        const int n = (int) rate - (int) rate % kBlockSamples;
        std::vector<float> source ((size_t) n);
        for (int i = 0; i < n; ++i)
            source[(size_t) i] = 0.4f + 0.2f * std::sin (2.0f * (float) M_PI * 440.0f * (float) i / rate);
        Amp amp (rate);
        amp.render (source);
        // Only the last quarter is measured, once the DC filter has settled. The RMS check comes
        // first because silence would have a zero mean too.
        const std::vector<float> tail (amp.left.end() - n / 4, amp.left.end());
        ASSERT_GT (dsptest::rms (tail), 0.01) << rate;
        EXPECT_LT (std::fabs (dsptest::mean (tail)), 1e-3) << rate;
    }
}

TEST (Vca, PannedLeftFeedsOnlyTheLeftBufferAndAddsToWhatItHolds)
{
    Amp amp;
    amp.settings.pan = -0.5f;
    // The constructor already set the vca up with the default pan. A glide from there could leak
    // into the right buffer, which must stay exactly 0.
    amp.vca.setUp (44100.0f, amp.settings);
    std::vector<float> source (kBlockSamples * 64);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin ((float) i * 0.3f);
    amp.render (source);
    EXPECT_GT (dsptest::rms (amp.left), 0.05);
    EXPECT_EQ (dsptest::rms (amp.right), 0.0);
}

TEST (Vca, WithoutASourceOrWhenDisabledAddsNothing)
{
    Amp amp;
    float left[kBlockSamples] = {}, right[kBlockSamples] = {};
    EXPECT_FALSE (amp.vca.process (amp.settings, amp.inputs, left, right));
    const float source[kBlockSamples] = { 1.0f };
    amp.inputs.source = source;
    amp.inputs.amount = 0.0f;
    EXPECT_FALSE (amp.vca.process (amp.settings, amp.inputs, left, right));
    // Back to full amount, so only the enabled switch can cause the third refusal.
    amp.inputs.amount = 1.0f;
    amp.settings.enabled = false;
    EXPECT_FALSE (amp.vca.process (amp.settings, amp.inputs, left, right));
    for (int i = 0; i < kBlockSamples; ++i)
        EXPECT_EQ (left[i] + right[i], 0.0f);
}

TEST (Vca, ALegatoHandOverFadesTheBlockToSilence)
{
    Amp amp;
    std::vector<float> source (kBlockSamples * 40, 0.0f);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin ((float) i * 0.5f);
    // Forty blocks bring the gain up before the fade begins.
    amp.render (source);
    amp.inputs.legatoFade = true;
    float left[kBlockSamples] = {}, right[kBlockSamples] = {};
    amp.inputs.source = source.data();
    amp.vca.process (amp.settings, amp.inputs, left, right);
    // The fade has to happen inside the block: sample 31 is below 0.005, while samples 1 to 3
    // still sum to more than 0.05.
    EXPECT_LT (std::fabs (left[31]), 0.01f * 0.5f);
    EXPECT_GT (std::fabs (left[1]) + std::fabs (left[2]) + std::fabs (left[3]), 0.05f);
}

// The pan and output level glide across each block as the gain moves and the
// pan is modulated, into buffers that already hold a sound: the sums keep
// their recorded bytes.
TEST (Vca, AGlidingPanAndLevelKeepTheirRecordedBytes)
{
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0x66da45b6022888aaull }, Case { 96000.0f, 0x7a984c68e72c99d1ull } })
    {
        Amp amp (c.rate);
        amp.settings.outputLevel = 0.7f;
        amp.settings.gain = 0.9f;
        amp.settings.pan = 0.1f;
        amp.vca.setUp (c.rate, amp.settings);
        amp.inputs.amount = 0.8f;
        constexpr int kBlocks = 48;
        std::vector<float> source (kBlockSamples * kBlocks), left (source.size()), right (source.size());
        for (size_t i = 0; i < source.size(); ++i)
        {
            source[i] = 0.5f * std::sin ((float) i * 0.05f) + 0.1f;
            left[i] = 0.25f * std::sin ((float) i * 0.011f);
            // The held sounds are opposite, so they cancel in left + right and leave what the vca
            // added.
            right[i] = -left[i];
        }
        krmtest::RealtimeScope scope;
        for (int b = 0; b < kBlocks; ++b)
        {
            amp.inputs.source = source.data() + b * kBlockSamples;
            amp.inputs.panModulation = 0.2f * std::sin ((float) b * 0.7f);
            // The level steps through 0.5, 0.7 and 0.9 and repeats, so it has a new target in each
            // block.
            amp.settings.outputLevel = 0.5f + 0.4f * (float) (b % 3) / 2.0f;
            amp.vca.process (amp.settings, amp.inputs, left.data() + b * kBlockSamples, right.data() + b * kBlockSamples);
        }
        EXPECT_REALTIME_SAFE (scope);
        uint64_t hash = 1469598103934665603ull;
        for (const std::vector<float>* side : { &left, &right })
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (side->data());
            for (size_t i = 0; i < side->size() * sizeof (float); ++i)
                hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
        // Both sides carry the VCA's sound on top of what they held.
        double added = 0.0;
        for (size_t i = 0; i < left.size(); ++i)
            added += std::fabs (left[i] + right[i]);
        ASSERT_GT (added, 10.0) << c.rate;
        // A mismatch prints the new hash in hex, ready to compare with the recorded one.
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}
