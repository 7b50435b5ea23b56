/*
 * Checks the all-pass reverb whose eight stages each hold an entry of the rig's long buffer table.
 * addReverb sets size and cut-off as the effect is added, and freeEntries counts the table's
 * unused entries to show that the stages take and return them. The effect gives silence for its
 * first 512 blocks of 32 samples, so the tests that listen to it must run past that point before
 * they expect sound.
 */
#include "engine/dsp/Reverb.h"

#include "support/EffectRig.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <set>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
Effect& addReverb (EffectRig& rig, float size, float cutoff = 20000.0f)
{
    return rig.add (kModuleReverb, 0, [&] (ValueRecordRef v) {
        v.setFloat (kReverbSize, size);
        v.setFloat (kReverbCutoff, cutoff);
    });
}

// An entry whose length is 0 counts as free.
int freeEntries (const LongBufferTable& t)
{
    int n = 0;
    for (int i = 0; i < LongBufferTable::kEntryCount; ++i)
        n += t.entry (i).length == 0 ? 1 : 0;
    return n;
}
} // namespace

TEST (Reverb, stageDelaysScaleWithSize)
{
    const int atZero[8] = { 120, 560, 840, 1380, 144, 578, 824, 1344 };
    // Size 1 gives six times the delay of size 0 at each stage: 120 becomes 720 for the first.
    const int atOne[8] = { 720, 3360, 5040, 8280, 864, 3468, 4944, 8064 };
    for (int k = 0; k < reverbfx::kStages; ++k)
    {
        EXPECT_EQ (reverbfx::stageDelay (k, 0.0f), atZero[k]) << k;
        EXPECT_EQ (reverbfx::stageDelay (k, 1.0f), atOne[k]) << k;
    }
}

TEST (Reverb, eachStageOwnsAnEntryAndTeardownGivesEachBackOnce)
{
    EffectRig rig;
    ASSERT_TRUE (rig.ready);
    const int before = freeEntries (*rig.table);
    Effect& e = addReverb (rig, 0.5f);
    auto& r = reinterpret_cast<ReverbModule&> (*e.module);
    // Sets drop duplicates, so eight members in each mean that no two stages share an entry or a
    // buffer.
    std::set<int> entries;
    std::set<const float*> buffers;
    for (const auto& h : r.stages)
    {
        entries.insert (h.entry);
        buffers.insert (rig.table->entry (h.entry).buffer);
        // Room for the longest delay, 8280 samples at size 1.
        EXPECT_GE (rig.table->entry (h.entry).length, 16384);
    }
    EXPECT_EQ (entries.size(), 8u);
    EXPECT_EQ (buffers.size(), 8u);
    EXPECT_EQ (*r.stages[0].delay, 5720);
    EXPECT_EQ (*r.stages[7].delay, 460);
    EXPECT_EQ (freeEntries (*rig.table), before - 8);
    rig.remove (e);
    EXPECT_EQ (freeEntries (*rig.table), before);
}

TEST (Reverb, theFirst512BlocksAreSilentAndThenItSounds)
{
    EffectRig rig;
    Effect& e = addReverb (rig, 0.5f);
    const std::vector<float> in = sine (32 * 700, 0.01f, 0.5f);
    std::vector<float> l, r;
    rig.render (e, in, in, l, r);
    EXPECT_EQ (peakOf (std::vector<float> (l.begin(), l.begin() + 512 * 32)), 0.0f);
    EXPECT_EQ (peakOf (std::vector<float> (r.begin(), r.begin() + 512 * 32)), 0.0f);
    EXPECT_GT (peakOf (std::vector<float> (l.begin() + 512 * 32, l.end())), 0.05f);
}

TEST (Reverb, impulseResponseDecaysBelowMinus90DecibelsWithinTheBoundItsSizeGives)
{
    for (float size : { 0.0f, 1.0f })
    {
        EffectRig rig;
        Effect& e = addReverb (rig, size);
        // The slowest stage loses its all-pass gain a = 0.2 size + 0.4 each
        // time round its line; four rounds more for the cascade to settle.
        const double a = 0.2 * size + 0.4;
        // At size 1, a = 0.6 loses 4.44 dB a round: 21 rounds for 90 dB, 25 with the four added,
        // times the 8280 samples of stage 3, the longest, is 207000.
        const double rounds = std::ceil (90.0 / (-20.0 * std::log10 (a))) + 4.0;
        const size_t start = 512 * 32;
        const size_t bound = (size_t) (rounds * reverbfx::stageDelay (3, size));
        std::vector<float> in (start + bound + 20 * 1024, 0.0f);
        // The impulse goes in right after the silent blocks; at sample 0 it would meet the stretch
        // in which the output is held at zero.
        in[start] = 1.0f;
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        ASSERT_TRUE (std::isfinite (peakOf (l)));
        ASSERT_GT (peakOf (l), 1e-3f) << "it sounds";
        EXPECT_LT (loudestTailAfter (l, r, (start + bound) + 1024), 1e-9) << "size " << size;
    }
}

TEST (Reverb, staysFiniteAndBoundedOnAFullScaleSineAtItsMostExtremeSettings)
{
    for (float cutoff : { 110.0f, 20000.0f })
    {
        EffectRig rig;
        Effect& e = addReverb (rig, 1.0f, cutoff);
        const std::vector<float> in = sine (44100 * 4, 0.002f);
        std::vector<float> l, r;
        rig.render (e, in, in, l, r);
        EXPECT_LT (peakOf (l), 10.0f);
        EXPECT_LT (peakOf (r), 10.0f);
        EXPECT_GT (peakOf (l), 0.01f);
    }
}

TEST (Reverb, blockTakesNoLockAndAllocatesNothing)
{
    EffectRig rig;
    Effect& e = addReverb (rig, 0.5f);
    const std::vector<float> in = sine (32, 0.01f);
    krmtest::RealtimeScope scope;
    // 600 blocks reach past the 512 silent ones, so the checks also cover 88 blocks of sounding
    // output.
    for (int b = 0; b < 600; ++b)
        rig.block (e, in.data(), in.data());
    EXPECT_REALTIME_SAFE (scope);
}
