/*
 * Steps an envelope block by block and checks the order of its stages, its output levels and its
 * end pulse. Each process call takes the settings and a gate event and fills four output values
 * and four pulse values. The envelope carries its stage from one call to the next, so the order of
 * blocks within a test matters. Outputs are the level minus 0.5, which makes a plain resting
 * envelope read -0.5 and a full one 0.5.
 */
#include "engine/dsp/Envelope.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELTRUM;

namespace
{
struct EnvelopeRun
{
    Envelope envelope;
    EnvelopeSettings settings;
    EnvelopeInputs inputs;
    float out[4] {};
    float pulse[4] {};

    // Baseline for the tests, which change single settings before their first block so that the
    // gate opens with them in place.
    EnvelopeRun()
    {
        inputs.gateConnected = true;
        settings.attack = 10.0f;
        settings.decay = 20.0f;
        settings.release = 30.0f;
        settings.sustain = 0.5f;
        settings.levelB = 1.0f;
        settings.hold = 0.0f;
    }
    // The event is rewritten on every call, so a gate change lasts one block and a plain block()
    // continues with no event.
    void block (int gate = kGateNone)
    {
        inputs.gateEvent = gate;
        envelope.process (settings, inputs, out, pulse);
    }
    // Looks at the stage before processing, so it returns 0 without running a block if the stage
    // is already current, and otherwise leaves in out the block that entered the stage. Gives -1
    // once the limit is used up.
    int blocksUntil (int stage, int limit = 5000)
    {
        for (int b = 0; b < limit; ++b)
        {
            if (envelope.stage() == stage)
                return b;
            block();
        }
        return -1;
    }
};
} // namespace

TEST (Envelope, StageCodesAreTheBitsOfItsCycle)
{
    // Listed in bit order, so entry i must equal 1 << i: idle is 1, attack is 4 and the end code
    // is 128.
    const int codes[] = { kEnvelopeIdle, kEnvelopeDelayStage, kEnvelopeAttackStage, kEnvelopeHoldStage,
                          kEnvelopeDecayStage, kEnvelopeSustainStage, kEnvelopeReleaseStage, kEnvelopeEnd };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (codes[i], 1 << i);
}

TEST (Envelope, WithoutAGateInputRestsAtMinusOneHalf)
{
    EnvelopeRun r;
    r.inputs.gateConnected = false;
    // The gate event is sent on purpose: with the input unconnected it must not start anything.
    r.block (kGateOpened);
    for (float v : r.out)
        EXPECT_EQ (v, -0.5f);
    EXPECT_TRUE (r.envelope.isIdle());
}

TEST (Envelope, RunsAttackDecaySustainReleaseAndEndsWithAPulse)
{
    EnvelopeRun r;
    krmtest::RealtimeScope scope;
    r.block (kGateOpened);
    EXPECT_EQ (r.envelope.stage(), kEnvelopeAttackStage);
    // Values come latest-first: value 3 is the first quarter of the block.
    EXPECT_LT (r.out[3], r.out[0]);
    // Counts the blocks after the one that opened the gate; the bounds are wide around the
    // expected 14.
    const int toDecay = r.blocksUntil (kEnvelopeDecayStage);
    EXPECT_GT (toDecay, 5);  // 10 ms is about 14 blocks
    EXPECT_LT (toDecay, 25);
    EXPECT_GE (r.blocksUntil (kEnvelopeSustainStage), 0);
    // Sustain 0.5 times levelB 1 gives level 0.5, which reads as 0 after the offset. Value 0 is
    // the latest one, so it has already settled.
    EXPECT_NEAR (r.out[0], 0.5f * 1.0f - 0.5f, 1e-4f);
    r.block (kGateClosed);
    EXPECT_EQ (r.envelope.stage(), kEnvelopeReleaseStage);
    bool pulsed = false;
    // The limit of 200 blocks keeps a release that never ends from hanging the test.
    for (int b = 0; b < 200 && ! r.envelope.isIdle(); ++b)
    {
        r.block();
        pulsed = pulsed || r.pulse[0] == 1.0f;
    }
    EXPECT_TRUE (pulsed);
    EXPECT_TRUE (r.envelope.isIdle());
    EXPECT_REALTIME_SAFE (scope);
    for (float v : r.out)
        EXPECT_FLOAT_EQ (v, -0.5f);
}

TEST (Envelope, WithZeroAttackAndFullBreakLevelGoesStraightToDecayAtFullLevel)
{
    EnvelopeRun r;
    r.settings.attack = 0.0f;
    r.settings.levelB = 1.0f; // break level = peak
    r.block (kGateOpened);
    EXPECT_EQ (r.envelope.stage(), kEnvelopeDecayStage);
    EXPECT_NEAR (r.out[3], 0.5f, 0.05f); // starts at level 1 (value 1 - 0.5)
}

TEST (Envelope, AGateClosingDuringTheDelayEndsWithoutAttack)
{
    EnvelopeRun r;
    r.settings.delay = 100.0f;
    r.block (kGateOpened);
    // One block is far shorter than the delay, so the gate closes below while the attack is still
    // to come.
    EXPECT_EQ (r.envelope.stage(), kEnvelopeDelayStage);
    r.block (kGateClosed);
    EXPECT_TRUE (r.envelope.isIdle());
    for (float v : r.out)
        EXPECT_EQ (v, -0.5f);
}

TEST (Envelope, OneShotIgnoresTheGateClosingAndReleasesAfterTheDecay)
{
    EnvelopeRun r;
    r.settings.oneShot = true;
    r.block (kGateOpened);
    r.block (kGateClosed);
    EXPECT_EQ (r.envelope.stage(), kEnvelopeAttackStage);
    // No further gate event is sent, so the release must follow from the decay ending by itself.
    EXPECT_GE (r.blocksUntil (kEnvelopeReleaseStage), 0);
    EXPECT_LT (r.blocksUntil (kEnvelopeIdle), 500);
}

TEST (Envelope, AReleaseEndsOnlyAtABlocksFirstQuarter)
{
    // A release that completes within a block waits for the next block's first
    // quarter, so the end pulse always lands in value 0.
    for (float release : { 1.0f, 3.0f, 7.5f, 11.0f })
    {
        EnvelopeRun r;
        // No attack to wait for, so the release can be started by the second block; the varied
        // release times make it run out at different points within a block.
        r.settings.attack = 0.0f;
        r.settings.release = release;
        r.block (kGateOpened);
        r.block (kGateClosed);
        int pulses = 0;
        for (int b = 0; b < 100 && ! r.envelope.isIdle(); ++b)
        {
            r.block();
            for (int i = 1; i < 4; ++i)
                EXPECT_EQ (r.pulse[i], 0.0f);
            // Summed over the whole release, so both a missing and a repeated pulse fail the count
            // below.
            pulses += r.pulse[0] == 1.0f;
        }
        EXPECT_EQ (pulses, 1) << release;
    }
}

TEST (Envelope, InvertMirrorsTheOutputAndAmplitudeScalesIt)
{
    EnvelopeRun plain, inverted;
    inverted.settings.invert = true;
    plain.settings.attack = inverted.settings.attack = 0.0f;
    plain.inputs.amplitudeConnected = inverted.inputs.amplitudeConnected = true;
    // Entry 4 acts as the amplitude here: full level 1 becomes 0.5 before the offset, so the first
    // value is near 0 instead of 0.5.
    plain.inputs.modulation[4] = inverted.inputs.modulation[4] = 0.5f;
    plain.block (kGateOpened);
    inverted.block (kGateOpened);
    // The mirror is taken around zero after the offset, hence a plain change of sign.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (inverted.out[i], -plain.out[i]);
    EXPECT_NEAR (plain.out[3], 0.5f * 1.0f - 0.5f, 0.05f);
}

TEST (Envelope, ModeTwoRunsFromItsStartLevelToItsPeakAndBack)
{
    EnvelopeRun r;
    r.settings.mode = 2;
    r.settings.hold = -0.6f;  // start/end (-0.6 + 1) / 2 = 0.2
    r.settings.levelB = 0.6f; // peak (0.6 + 1) / 2 = 0.8
    r.block (kGateOpened);
    EXPECT_NEAR (r.out[3], 0.2f - 0.5f, 0.05f);
    r.blocksUntil (kEnvelopeDecayStage);
    // The block that entered the decay may still hold attack values, so one more is run before
    // reading the earliest quarter.
    r.block();
    EXPECT_GT (r.out[3], 0.5f - 0.5f); // on its way from the peak down to 0.5
    r.block (kGateClosed);
    r.blocksUntil (kEnvelopeIdle);
    // In this mode the rest level is the start level, so the idle output is -0.3 and not -0.5.
    EXPECT_NEAR (r.out[0], 0.2f - 0.5f, 1e-5f);
}
