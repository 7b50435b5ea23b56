// The step-sequencer player as event streams (block, drum, velocity): step
// timing at three sample rates in its own and in the host's tempo, repeats,
// accents, the loop, shuffle, queued switches and song chains, motion lane
// playback and recording, the pad roller, the external clock, and a stress
// run of message-thread edits while the player plays.
#include "PlayerFixture.h"

#include "kernel/KernelTiming.h"

#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

TEST_F (Player, StepsLandOnTheirGridBlocksAtEveryRateInOwnAndHostTempo)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int hostBlock : { 0, 16 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, host block " << hostBlock);
            store->initialisePatternStore();
            kernel.events.clear();
            block = 0;
            for (int s = 0; s < 16; ++s)
                setHit (0, s % 3, s, 100);
            make (rate, 120.0f);
            player->start (-1.0);
            const double stepSeconds = 0.125;
            run ((int) (20 * stepSeconds * rate / 32.0), hostBlock);

            const auto notes = kernel.notes (true);
            ASSERT_GE (notes.size(), 20u);
            const int X = (int) (stepSeconds / (double) (32.0f / (float) rate));
            EXPECT_EQ (player->blocksPerStep(), X);
            // Every step goes out in the block whose start is nearest its grid
            // point, step 0 in the first block; the host's position, given at
            // the start of its blocks, changes nothing.
            for (int n = 0; n < 20; ++n)
                EXPECT_EQ (notes[(size_t) n], (Note { nearestBlock (n / 4.0, rate, 120.0), n % 16 % 3, 100 }))
                    << "step " << n;
        }
}

TEST_F (Player, At120BpmAStepLasts172BlocksAndANoteLasts31)
{
    setHit (0, 4, 0, 90);
    setHit (0, 4, 1, 90);
    make();
    player->start (-1.0);
    run (400);
    EXPECT_EQ (player->blocksPerStep(), 172);
    const auto on = kernel.notes (true);
    const auto off = kernel.notes (false);
    ASSERT_EQ (on.size(), 2u);
    ASSERT_EQ (off.size(), 2u);
    EXPECT_EQ (on[0].block, 0);
    EXPECT_EQ (on[1].block, 86 + 86);
    EXPECT_EQ (off[0], (Note { 31, 4, 0 }));
    EXPECT_EQ (off[1].block, on[1].block + 31);
}

TEST_F (Player, TheFirstStepAfterAStartPlaysNoEarlierThanTheMiddleOfItsWindow)
{
    setHit (0, 0, 0, 100, 0);   // earliest position
    setHit (0, 1, 1, 100, 0);   // the same on a later step
    make();
    player->start (-1.0);
    run (300);
    const auto on = kernel.notes (true);
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[0], (Note { 0, 0, 100 })) << "block 86 of the first window";
    EXPECT_EQ (on[1], (Note { 86 + 1, 1, 100 })) << "a position of 0 gives block 1 of the window";
}

TEST_F (Player, RepeatsSpreadOverTheStepAndAccentsPlayAt127)
{
    setHit (0, 2, 1, 60);
    store->setStepByte3 (0, 0, 1, 2, 3);
    setHit (0, 5, 1, 30);
    store->setStepByte3 (0, 0, 1, 5, 1);
    store->setStepByte1 (0, 0, 1, 5, 1);
    setHit (0, 6, 1, 50);
    store->setStepByte3 (0, 0, 1, 6, 200); // a damaged repeat never runs past the hit table
    make();
    player->start (-1.0);
    run (400);
    std::vector<Note> track2, track5;
    for (const auto& n : kernel.notes (true))
        if (n.drum == 2 || n.drum == 5)
            (n.drum == 2 ? track2 : track5).push_back (n);
    // Step 1's grid point is a quarter beat in; its hits share the second
    // half of its window evenly: three repeats an eighth of a step apart, one
    // repeat a quarter step after the first hit.
    auto at = [] (double steps) { return nearestBlock (steps / 4.0, 44100.0, 120.0); };
    EXPECT_EQ (track2, (std::vector<Note> { { at (1.0), 2, 60 }, { at (1.125), 2, 60 }, { at (1.25), 2, 60 },
                                            { at (1.375), 2, 60 } }));
    ASSERT_GE (track5.size(), 2u);
    EXPECT_EQ (track5[0], (Note { at (1.0), 5, 127 }));
    EXPECT_EQ (track5[1], (Note { at (1.25), 5, 127 }));

    // With the repeat lane switched off only the first hit plays.
    kernel.events.clear();
    parameters.values[StepSequencerPlayer::kMotionEnableFirst + 39 * 2 + 36] = 0.0f;
    block = 0;
    player->stop();
    player->start (-1.0);
    run (400);
    int hits = 0;
    for (const auto& n : kernel.notes (true))
        hits += n.drum == 2 ? 1 : 0;
    EXPECT_EQ (hits, 1);
}

TEST_F (Player, TheLoopPlaysItsStepsInTurn)
{
    for (int s = 0; s < 16; ++s)
        setHit (0, 0, s, s + 1);
    parameters.values[StepSequencerPlayer::kLoopMode] = 1.0f;
    parameters.values[StepSequencerPlayer::kLoopDivisor] = 3.0f;
    parameters.values[StepSequencerPlayer::kLoopDivide] = 0.5f;
    parameters.values[StepSequencerPlayer::kLoopPosition] = 0.5f;
    make();
    player->start (-1.0);
    run (172 * 8);
    std::vector<int> played;
    for (const auto& n : kernel.notes (true))
        played.push_back (n.velocity - 1);
    ASSERT_GE (played.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (played[i] == 7 || played[i] == 8) << i;
        if (i > 0)
        {
            EXPECT_NE (played[i], played[i - 1]) << i;
        }
    }
}

TEST_F (Player, ShuffleLengthensTheFirstHalfOfEachBeatAndSoftensTheSecond)
{
    kernel.shuffle = 0.5f;
    parameters.values[StepSequencerPlayer::kSwingSubdivisions] = 0.0f; // two subdivisions a beat
    parameters.values[StepSequencerPlayer::kSwingVelocity] = 1.0f;
    for (int s = 0; s < 8; ++s)
        setHit (0, s, s, 100);
    make();
    player->start (-1.0);
    run (172 * 8 + 10);
    const auto on = kernel.notes (true);
    ASSERT_EQ (on.size(), 8u);
    // The steps of the first half of a beat last 1.45 steps, those of the
    // second half 0.55, so the next beat starts on time.
    const double steps[8] = { 0.0, 1.45, 2.9, 3.45, 4.0, 5.45, 6.9, 7.45 };
    for (int s = 0; s < 8; ++s)
    {
        EXPECT_EQ (on[(size_t) s].drum, s);
        EXPECT_EQ (on[(size_t) s].block, nearestBlock (steps[s] / 4.0, 44100.0, 120.0)) << "step " << s;
        // The notes of the second half are softer.
        EXPECT_EQ (on[(size_t) s].velocity, s % 4 < 2 ? 100 : 75) << "step " << s;
    }
}

TEST_F (Player, AQueuedPatternStartsWhenTheOldOneReturnsToStepZero)
{
    setHit (0, 0, 0, 100);
    setHit (1, 1, 0, 100);
    store->setPatternLength (0, 0, 4);
    store->setPatternLength (0, 1, 4);
    make();
    player->start (-1.0);
    run (172);
    player->selectPattern (1, 0);
    EXPECT_EQ (player->pendingPattern(), 1);
    EXPECT_EQ (player->currentPattern(), 0) << "queued, not switched";

    bool reported = false;
    for (int i = 0; i < 172 * 4 && ! reported; ++i)
    {
        run (1);
        int previous = 0, step = 0, switched = 0;
        if (player->queryStepReport (previous, step, switched) && switched != 0)
        {
            reported = true;
            EXPECT_EQ (step, 0);
        }
    }
    EXPECT_TRUE (reported);
    run (5); // the report comes in the block of the grid point and its hit
    EXPECT_EQ (player->currentPattern(), 1);
    EXPECT_EQ (kernel.loopDivides, (std::vector<std::pair<int, int>> { { 0, 1 } }));
    const auto on = kernel.notes (true);
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[1].drum, 1);
    EXPECT_EQ (on[1].block, nearestBlock (1.0, 44100.0, 120.0)) << "at the old pattern's end";
}

TEST_F (Player, ASongChainPlaysItsPatternsInOrderAndWraps)
{
    // The kernel's part: at every reported switch the song position moves to
    // the next chain entry, which is queued as the next pattern.
    parameters.values[StepSequencerPlayer::kSongMode] = 1.0f;
    const int chain[3] = { 5, 2, 9 };
    for (int i = 0; i < 3; ++i)
    {
        store->setSongEntry ((uint8_t) i, (uint8_t) chain[i]);
        store->setPatternLength (0, (uint8_t) chain[i], 2);
        setHit (chain[i], chain[i], 0, 100);
    }
    store->setSongLength (3);
    parameters.values[StepSequencerPlayer::kPattern] = 5.0f;
    make();
    player->start (-1.0);
    run (1);
    int position = 0;
    player->selectPattern (chain[1], 0);
    for (int i = 0; i < 172 * 2 * 5; ++i)
    {
        run (1);
        int previous = 0, step = 0, switched = 0;
        if (player->queryStepReport (previous, step, switched) && switched != 0)
        {
            parameters.values[StepSequencerPlayer::kPattern] = (float) player->currentPattern();
            player->clearPatternChangeFlag();
            position = (position + 1) % store->getSongLength();
            player->selectPattern (store->getSongEntry ((uint8_t) ((position + 1) % store->getSongLength())), 0);
        }
    }
    std::vector<int> patterns;
    for (const auto& n : kernel.notes (true))
        patterns.push_back (n.drum);
    EXPECT_EQ (patterns, (std::vector<int> { 5, 2, 9, 5, 2 }));
}

TEST_F (Player, MotionLanesSendInterpolatedValuesThroughTheStep)
{
    // 30 BPM at 4 steps per beat: 0.5 s per step, two updates per point.
    store->setVolumeMotion (0, 0, 0, 1, 0, 0.0f);
    store->setVolumeMotion (0, 0, 0, 1, 1, 1.0f);
    store->updateMotionMask (0, 0, 0, 1, 1u << 2, 1.0f);
    store->setEffectMotion (0, 0, 3, 1, 9, 1, 0, 0.25f); // lane 33
    store->updateMotionMask (0, 0, 3, 1, uint64_t (1) << 33, 0.25f);
    make (44100.0, 30.0f);
    player->start (-1.0);
    run (1000);
    EXPECT_EQ (player->motionSubdivisions(), 2);

    const int volumeMotion = 2598; // drum 0
    const auto values = kernel.changesOf (volumeMotion);
    ASSERT_EQ (values.size(), 3u);
    const double blocksPerStep = 0.5 / (double) (32.0f / 44100.0f);
    EXPECT_FLOAT_EQ (values[0].second, 0.0f);
    EXPECT_FLOAT_EQ (values[1].second, 0.5f);
    EXPECT_FLOAT_EQ (values[2].second, 1.0f);
    EXPECT_EQ (values[0].first, (int) std::ceil (1.0 * blocksPerStep) - 1) << "at the grid point";
    EXPECT_EQ (values[1].first, (int) std::ceil (1.125 * blocksPerStep) - 1) << "an eighth of a step later";
    EXPECT_EQ (values[2].first, (int) std::ceil (1.25 * blocksPerStep) - 1) << "a quarter of a step later";

    // The driven-lane sets: lane 2 of drum 0, lane 33 of drum 3 on a bit of
    // its own (not lane 1).
    EXPECT_EQ (player->drivenLanes (0), 1u << 2);
    EXPECT_EQ (player->drivenLanes (3), uint64_t (1) << 33);
    EXPECT_EQ (kernel.changesOf (2534).size(), 1u);
    ASSERT_EQ (kernel.changesOf (2950 + 9 + 12 * 3).size(), 1u);
    EXPECT_FLOAT_EQ (kernel.changesOf (2950 + 9 + 12 * 3)[0].second, 0.25f);

    // A lane switched off leaves the driven set.
    parameters.values[StepSequencerPlayer::kMotionEnableFirst + 2] = 0.0f;
    run (3500);
    EXPECT_EQ (player->drivenLanes (0), 0u);
    EXPECT_EQ (kernel.changesOf (volumeMotion).size(), 3u);
}

TEST_F (Player, RecordingMotionWritesTheLaneOfThePlayPosition)
{
    make();
    player->start (-1.0);
    // Step 5, point 2: half a step after step 5's grid point.
    const double blocksPerStep = 0.125 / (double) (32.0f / 44100.0f);
    run ((int) (5.55 * blocksPerStep));
    ASSERT_EQ (player->playedStep(), 6) << "the second half of step 5's time is step 6's window";
    player->recordMotionValue (39 + 3, 0.5f); // volume of drum 3
    EXPECT_FLOAT_EQ (store->getVolumeMotion (0, 0, 3, 5, 2), 0.5f);
    EXPECT_EQ (store->getLaneMask (0, 0, 3, 5), 1u << 2);

    player->recordMotionValue (527 + 4, 0.75f); // insert effect 2, parameter 4, drum 0
    EXPECT_EQ (store->getLaneMask (0, 0, 0, 5), 1u << 28);
    EXPECT_FLOAT_EQ (store->getEffectMotion (0, 0, 0, 1, 4, 5, 2), 0.75f);

    // A later value of the same pass (step 6, point 1) clears the points it
    // skipped.
    store->setVolumeMotion (0, 0, 3, 5, 3, 0.9f);
    store->setVolumeMotion (0, 0, 3, 6, 0, 0.9f);
    store->updateMotionMask (0, 0, 3, 6, 1u << 2, 0.9f);
    run ((int) (0.75 * blocksPerStep));
    player->recordMotionValue (39 + 3, 0.25f);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (0, 0, 3, 5, 3), -2.0f);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (0, 0, 3, 6, 0), -2.0f);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (0, 0, 3, 6, 1), 0.25f);
    EXPECT_FLOAT_EQ (store->getVolumeMotion (0, 0, 3, 5, 2), 0.5f);

    // Without new values for more than four points the pass ends and the
    // lane plays again.
    run ((int) (3 * blocksPerStep));
    kernel.events.clear();
    run ((int) (14 * blocksPerStep));
    EXPECT_FALSE (kernel.changesOf (2598 + 3).empty());
}

TEST_F (Player, AHeldPadRollsAtTheRollerRate)
{
    parameters.values[StepSequencerPlayer::kRollerOff] = 0.0f;
    parameters.values[StepSequencerPlayer::kRollerRate] = 2.0f;     // every 2 steps
    parameters.values[StepSequencerPlayer::kRollerAlternate] = 1.0f; // no alternation
    make();
    run (2);
    EXPECT_FLOAT_EQ (player->rollInterval(), 2.0f);
    EXPECT_TRUE (player->rollerInput (0x90, 61, 90));
    EXPECT_FALSE (player->rollerInput (0x90, 61, 90)) << "already rolling";
    EXPECT_FALSE (player->rollerInput (0x90, 80, 90)) << "not a drum";
    run (172 * 8);
    player->rollerInput (0x80, 61, 0);
    run (172 * 4);
    const auto on = kernel.notes (true);
    ASSERT_GE (on.size(), 4u);
    for (const auto& n : on)
        EXPECT_EQ (n.drum, 1);
    EXPECT_EQ (on[0].velocity, 90);
    const double blocksPerRoll = 2 * 0.125 / (double) (32.0f / 44100.0f);
    for (size_t i = 1; i < on.size(); ++i)
        EXPECT_NEAR (on[i].block - on[i - 1].block, blocksPerRoll, 1.0) << i;
    EXPECT_LE (on.back().block, 2 + 172 * 8 + 1) << "the roll ends with the release";
    EXPECT_EQ (kernel.notes (false).size(), on.size()) << "every roll hit is released";

    // A rate of 0 keeps the interval finite.
    parameters.values[StepSequencerPlayer::kRollerRate] = 0.0f;
    run (1);
    EXPECT_TRUE (std::isfinite (player->rollInterval()));
    EXPECT_LE (player->rollInterval(), 64.0f);
}

TEST_F (Player, StoppingReleasesEveryHeldNote)
{
    setHit (0, 7, 0, 100);
    make();
    player->start (-1.0);
    run (5);
    ASSERT_EQ (kernel.notes (true).size(), 1u);
    ASSERT_TRUE (kernel.notes (false).empty());
    player->pause();
    EXPECT_EQ (kernel.notes (false), (std::vector<Note> { { 4, 7, 0 } }));
    run (100);
    EXPECT_EQ (kernel.notes (false).size(), 1u);
}

TEST_F (Player, LiveRecordingWritesTheNoteAtItsPositionInTheCurrentStep)
{
    make();
    player->start (-1.0);
    run (172 * 2 + 20); // a little after step 2's grid point
    player->recordNote (0x90, 63, 77);
    EXPECT_EQ (store->getStepOn (0, 0, 2, 3), 77);
    const int expected = (int) (std::fmod (player->position() * 4.0, 1.0) * 255.0) + 128;
    EXPECT_EQ (store->getStepByte2 (0, 0, 2, 3), (uint8_t) expected);

    parameters.values[StepSequencerPlayer::kQuantizeRecord] = 1.0f;
    player->recordNote (0x90, 64, 50);
    EXPECT_EQ (store->getStepByte2 (0, 0, 2, 4), 0x80);
    player->recordNote (0x90, 90, 50); // not a drum: nothing
    EXPECT_TRUE (store->isPatternEmpty (0, 1));
}

TEST_F (Player, AnExternalClockWithoutTicksYetLeavesTheTempoFinite)
{
    parameters.values[StepSequencerPlayer::kExternalClock] = 1.0f;
    setHit (0, 0, 1, 100);
    make();
    player->start (-1.0);
    run (200);
    EXPECT_TRUE (std::isfinite (player->position()));
    EXPECT_GT (player->blocksPerStep(), 0);
    EXPECT_LE (player->position(), 1.0) << "never past the next clock beat";

    // A clock beat moves the position onto the next whole beat.
    kernel.clockTempo = 240.0f;
    player->advanceBlock (true, false, 0);
    EXPECT_DOUBLE_EQ (player->nominalPosition(), 1.0);
}

TEST_F (Player, TheBlockAdvanceWithEveryTrackBusyNeitherAllocatesNorLocks)
{
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
        {
            setHit (0, t, s, 100);
            store->setStepByte3 (0, 0, (uint8_t) s, (uint8_t) t, 2);
            for (int lane = 0; lane < 36; ++lane)
            {
                store->setLanePoint (0, 0, (uint8_t) t, (uint8_t) s, lane, 0, 0.5f);
                store->setLanePoint (0, 0, (uint8_t) t, (uint8_t) s, lane, 1, 0.7f);
            }
            store->updateMotionMask (0, 0, (uint8_t) t, (uint8_t) s, (uint64_t (1) << 36) - 1, 0.5f);
        }
    parameters.values[StepSequencerPlayer::kRollerOff] = 0.0f;
    make();
    player->start (-1.0);
    player->rollerInput (0x90, 60, 100);
    kernel.events.reserve (1 << 20);
    for (int id = 0; id < StepSequencerPlayer::kParameterCount; ++id)
        parameters.values.emplace (id, 0.0f); // the fake's map allocates on new keys
    kernel.shuffle = 0.6f;
    krmtest::RealtimeScope scope;
    run (1000);
    // With the host's position, and a relocation.
    run (500, 16);
    player->syncPosition (3.3, 0.001);
    run (500, 16);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_GT (kernel.notes (true).size(), 16u * 10u);
}

TEST_F (Player, RecordingIntoAPatternNobodyWroteTakesNoPageFaultOnceItIsCommitted)
{
    // The store keeps unwritten pages as the system's zero page, so a first
    // write into them would fault in a page on the audio thread. The player
    // announces the pattern it plays; committing what it announced (the
    // kernel's pattern copier thread does it within a few milliseconds)
    // makes the recording into it fault-free.
    make();
    kernel.events.reserve (1 << 16);
    for (int id = 0; id < StepSequencerPlayer::kParameterCount; ++id)
        parameters.values.emplace (id, 0.0f); // the fake's map allocates on new keys
    auto recordPass = [&] {
        for (int i = 0; i < 2000; ++i)
        {
            run (1);
            if (i % 7 == 0)
                player->recordNote (0x90, 60 + i % 16, 90);
            if (i % 3 == 0)
                player->recordMotionValue (39 + i % 16, 0.25f + 0.5f * (float) (i % 2));
            if (i % 5 == 0)
                player->recordMotionValue (527 + 12 * (i % 16) + i % 12, 0.75f); // insert effect 2
        }
    };
    // A pass over pattern A1 first: the test's own buffers see their first
    // writes there.
    player->start (-1.0);
    recordPass();
    player->stop();
    kernel.events.clear();

    constexpr int kBank = 2, kPattern = 11;
    ASSERT_FALSE (store->isPatternCommitted (kBank, kPattern));
    parameters.values[StepSequencerPlayer::kBank] = (float) kBank;
    player->selectPattern (kPattern, kBank);
    store->commitAnnounced();
    ASSERT_TRUE (store->isPatternCommitted (kBank, kPattern));
    player->start (-1.0);
    {
        krmtest::RealtimeScope scope;
        recordPass();
        EXPECT_REALTIME_STRICT (scope);
    }
    bool notes = false, volume = false, effect = false;
    for (uint8_t t = 0; t < 16; ++t)
        for (uint8_t s = 0; s < 16; ++s)
        {
            notes = notes || store->getStepOn (kBank, kPattern, s, t) == 90;
            volume = volume || store->getVolumeMotion (kBank, kPattern, t, s, 0) != -2.0f;
            effect = effect || store->getEffectMotion (kBank, kPattern, t, 1, 0, s, 0) != -2.0f;
        }
    EXPECT_TRUE (notes && volume && effect) << "the pass recorded into the pattern";
}

TEST_F (Player, EditsOnAnotherThreadWhilePlayingAreRaceFree)
{
    // The message thread edits steps, points, headers and whole patterns
    // while the audio thread plays and records into the same store.
    for (int t = 0; t < 16; ++t)
        setHit (0, t, t, 100);
    parameters.values[StepSequencerPlayer::kImmediateSwitch] = 1.0f;
    make();
    player->start (-1.0);

    std::vector<uint8_t> pattern ((size_t) PatternStoreLayout::storedPatternSize (7));
    {
        int position = 0;
        std::vector<uint8_t> whole (kPatternStoreBytes);
        store->write (whole.data(), position);
        std::copy (whole.begin(), whole.begin() + (long) pattern.size(), pattern.begin());
    }

    std::atomic<bool> done { false };
    std::thread editor ([&] {
        for (int round = 0; ! done.load(); ++round)
        {
            const auto s = (uint8_t) (round % 64), t = (uint8_t) (round % 16);
            store->setStepOn (0, 0, s, t, (uint8_t) (round % 128));
            store->setStepByte3 (0, 0, s, t, (uint8_t) (round % 4));
            store->setVolumeMotion (0, 0, t, s, (uint8_t) (round % 4), 0.5f);
            store->updateMotionMask (0, 0, t, s, 1u << 2, 0.5f);
            store->setPatternLength (0, 0, (uint8_t) (1 + round % 64));
            if (round % 50 == 0)
            {
                int position = 0;
                store->readPattern (7, pattern.data(), position, 0, 0, 0, 0);
            }
            if (round % 500 == 0)
            {
                std::vector<uint8_t> copy (kPatternStoreBytes);
                store->copyPatternData (copy.data());
            }
        }
    });

    parameters.values[2527] = 1.0f;
    for (int i = 0; i < 20000; ++i)
    {
        run (1);
        if (i % 7 == 0)
            player->recordNote (0x90, 60 + i % 16, 90);
        if (i % 11 == 0)
            player->recordMotionValue (39 + i % 16, 0.25f);
    }
    done.store (true);
    editor.join();
    EXPECT_GT (kernel.notes (true).size(), 0u);
}

TEST_F (Player, StopAtPatternEndFreezesAtTheNextReturnToStepZero)
{
    setHit (0, 0, 0, 100);
    setHit (0, 1, 3, 100);
    store->setPatternLength (0, 0, 4);
    make();
    player->setStopAtPatternEnd (true);
    player->start (-1.0);
    run (172 * 8);
    EXPECT_TRUE (player->stoppedAtEnd());
    EXPECT_EQ (kernel.notes (true).size(), 2u) << "one pass: steps 0 and 3";
    EXPECT_EQ (kernel.notes (false).size(), 2u);

    // A restart plays the pattern again from its start.
    player->restart();
    run (10);
    EXPECT_EQ (kernel.notes (true).size(), 3u);
}

TEST_F (Player, EveryBlockReportsThePositionItsOutputPlaysInTheGlobals)
{
    make();
    player->start (-1.0);
    run (100);
    // The slicer reads where the block's output is: its notes were sent a
    // note latency earlier. Block 99 starts 99 blocks of 32 samples in at
    // 44.1 kHz and 120 bpm (two beats a second).
    const double blockBeats = (double) (32.0f / 44100.0f) * 2.0;
    EXPECT_NEAR (globals.mNominalPosition, (99 - kerneltiming::kNoteLatencyBlocks) * blockBeats, 1e-6);
    run (100);
    EXPECT_NEAR (globals.mNominalPosition, (199 - kerneltiming::kNoteLatencyBlocks) * blockBeats, 1e-6);
}
