// When the player's notes go out, against a host that starts anywhere,
// loops and jumps at any sample, with host blocks that do not line up with
// the kernel's: every step once, in the block nearest its time; shuffle that
// delays the off-beat steps without losing one; a step's motion in effect
// when its note starts; every held pad rolling at its own rate; the
// metronome's beats with the notes heard on them.
#include "PlayerFixture.h"

#include "kernel/KernelTiming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// How a host's loop or jump reaches the plug-in.
enum class Jump
{
    splitBlock,    // the host ends a block exactly at the jump point
    keepOvershoot, // it jumps at its next block start, keeping what it ran past
    land           // it jumps at its next block start, landing on the target
};

struct HostJump
{
    double from, to; // beats
    Jump how;
};

// A host driving the player as the processor does: host blocks of the given
// sizes cut into kernel blocks of 32 samples, the last one's tail carried
// into the next host block, the host position given at each host block's
// start together with the beats to the next kernel block.
struct HostRun
{
    struct Block
    {
        double start;   // host position at the kernel block's first sample
        double landing; // the start or jump before it, when this is the first block after one; else -1
    };
    std::vector<Block> blocks; // every kernel block, in order
};

// The steps a host run should bring, in order: the grid points in each
// kernel block's reach, that is within half a block of its start; in the
// first block after a start or a jump from the landing on. Drum d on step d
// of 16, at four steps a beat.
struct Expected
{
    double grid;
    int drum;
};

std::vector<Expected> expectedSteps (const HostRun& run, double blockBeats)
{
    std::vector<Expected> out;
    double reached = 0.0;
    for (size_t k = 0; k < run.blocks.size(); ++k)
    {
        // Each block reaches half-way to the next one's start; the reaches
        // of blocks in a row meet without a gap.
        const auto& b = run.blocks[k];
        const bool last = k + 1 == run.blocks.size() || run.blocks[k + 1].landing >= 0.0;
        const double from = b.landing >= 0.0 ? b.landing : reached;
        const double to = last ? b.start + 0.5 * blockBeats : 0.5 * (b.start + run.blocks[k + 1].start);
        reached = to;
        for (int m = (int) std::ceil (from * 4.0); m / 4.0 < to; ++m)
            if (m / 4.0 >= from)
                out.push_back ({ m / 4.0, m % 16 });
    }
    return out;
}

// Every note of the run is the expected step, in its block: the grid point
// within half a block of the block's start (a grid point exactly half-way
// belongs to either), never before a landing.
void expectStepsInTheirBlocks (const std::vector<Note>& played, const HostRun& run, double blockBeats)
{
    const auto expected = expectedSteps (run, blockBeats);
    ASSERT_EQ (played.size(), expected.size());
    constexpr double kRounding = 1.0e-9;
    for (size_t i = 0; i < played.size(); ++i)
    {
        const Note& n = played[i];
        ASSERT_LT ((size_t) n.block, run.blocks.size());
        const auto& b = run.blocks[(size_t) n.block];
        EXPECT_EQ (n.drum, expected[i].drum) << "note " << i << " at block " << n.block;
        EXPECT_LE (std::fabs (expected[i].grid - b.start), 0.5 * blockBeats + kRounding)
            << "note " << i << ": step at beat " << expected[i].grid << " in block " << n.block << " at beat " << b.start;
        if (b.landing >= 0.0)
        {
            EXPECT_GE (expected[i].grid, b.landing - kRounding) << "note " << i << " before the landing";
        }
    }
}

class PlayerTiming : public Player
{
protected:
    HostRun runHost (double rate, double bpm, double startBeats, const std::vector<int>& hostBlockSizes,
                     const std::vector<HostJump>& jumps, double untilBeats)
    {
        HostRun out;
        const double beatsPerSample = bpm / 60.0 / rate;
        double x = startBeats; // the host's position at its next block
        int carry = 0;
        size_t nextJump = 0, size = 0;
        bool landed = true;
        double landing = startBeats;
        player->start (startBeats);
        while (x < untilBeats)
        {
            int n = hostBlockSizes[size++ % hostBlockSizes.size()];
            const HostJump* jump = nextJump < jumps.size() ? &jumps[nextJump] : nullptr;
            bool jumpsAfter = false;
            if (jump != nullptr && x + n * beatsPerSample > jump->from)
            {
                jumpsAfter = true;
                if (jump->how == Jump::splitBlock)
                    n = std::max (1, (int) std::llround ((jump->from - x) / beatsPerSample));
            }

            player->syncPosition (x, carry * beatsPerSample);
            if (n > carry)
            {
                int offset = carry;
                while (offset < n)
                {
                    kernel.block = block;
                    out.blocks.push_back ({ x + offset * beatsPerSample, landed ? landing : -1.0 });
                    landed = false;
                    player->advanceBlock (false, false, 0);
                    ++block;
                    offset += 32;
                }
                carry = offset - n;
            }
            else
                carry -= n;

            const double end = x + n * beatsPerSample;
            x = end;
            if (jumpsAfter)
            {
                x = jump->how == Jump::keepOvershoot ? jump->to + (end - jump->from) : jump->to;
                landing = x;
                landed = true;
                ++nextJump;
            }
        }
        return out;
    }
};

} // namespace

TEST_F (PlayerTiming, StartsLoopsAndJumpsTakeThePatternPositionFromTheHostAlone)
{
    struct Case
    {
        const char* what;
        double rate;
        std::vector<int> hostBlocks;
        double start;
        std::vector<HostJump> jumps;
    };
    const std::vector<int> even { 512 }, odd { 500, 37, 1024, 3 };
    const Case cases[] = {
        { "start at bar 1", 44100.0, even, 0.0, {} },
        { "start at bar 2 (its downbeat plays)", 44100.0, even, 4.0, {} },
        { "start on the grid point of step 2 of bar 2", 48000.0, odd, 4.5, {} },
        { "start on step 9", 44100.0, odd, 2.25, {} },
        { "start inside step 9's window, after its grid point", 96000.0, even, 2.3, {} },
        { "loop from bar 3's end to bar 2, split at the loop point", 44100.0, even, 0.0, { { 12.0, 4.0, Jump::splitBlock } } },
        { "the same loop, overshoot kept", 44100.0, odd, 0.0, { { 12.0, 4.0, Jump::keepOvershoot } } },
        { "the same loop, landing on bar 2", 48000.0, even, 0.0, { { 12.0, 4.0, Jump::land } } },
        { "a loop of odd sample length, twice", 44100.0, odd, 0.0,
          { { 9.0 + 7.0 / 22050.0, 2.0 + 3.0 / 22050.0, Jump::land }, { 9.0 + 7.0 / 22050.0, 2.0 + 3.0 / 22050.0, Jump::land } } },
        { "a jump back into step 5's window after its grid point", 44100.0, even, 0.0, { { 9.0, 5.3, Jump::land } } },
        { "a jump ahead", 96000.0, odd, 0.0, { { 6.0, 13.0, Jump::keepOvershoot } } },
        { "a jump back to the start", 44100.0, even, 0.0, { { 30.0, 0.0, Jump::land } } },
        { "a loop at 88.2 kHz, overshoot kept", 88200.0, odd, 0.0, { { 12.0, 4.0, Jump::keepOvershoot } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        store->initialisePatternStore();
        for (int s = 0; s < 16; ++s)
            setHit (0, s, s, 100);
        kernel.events.clear();
        block = 0;
        make (c.rate, 120.0f);
        const double untilBeats = c.jumps.empty() ? c.start + 6.0 : c.jumps.back().from + 3.0;
        const auto host = runHost (c.rate, 120.0, c.start, c.hostBlocks, c.jumps, untilBeats);
        const double blockBeats = (double) (32.0f / (float) c.rate) * 2.0;
        const auto played = kernel.notes (true);
        ASSERT_GT (played.size(), 16u) << "the run plays";
        expectStepsInTheirBlocks (played, host, blockBeats);
    }
}

TEST_F (PlayerTiming, EveryStepPlaysOnceInOrderAtAnyShuffleWithTheDelayItAsks)
{
    for (int subdivisions : { 0, 1 }) // 8th and 16th swing
        for (float bpm : { 90.0f, 120.0f, 174.0f })
            for (int hostBlock : { 0, 16 })
                for (int tenth = 0; tenth <= 10; ++tenth)
                {
                    const double amount = tenth / 10.0;
                    SCOPED_TRACE (testing::Message() << "1635 = " << subdivisions << ", " << bpm << " bpm, shuffle "
                                                     << amount << ", host block " << hostBlock);
                    store->initialisePatternStore();
                    for (int s = 0; s < 16; ++s)
                        setHit (0, s, s, 100);
                    kernel.events.clear();
                    block = 0;
                    kernel.shuffle = (float) amount;
                    parameters.values[StepSequencerPlayer::kSwingSubdivisions] = (float) subdivisions;
                    make (48000.0, bpm);
                    player->start (-1.0);
                    const double blockBeats = (double) (32.0f / 48000.0f) * bpm / 60.0;
                    run ((int) (8.0 / blockBeats), hostBlock); // two passes

                    const auto map = StepSequencerPlayer::SwingMap::make (amount, 1 << (subdivisions + 1), 4.0);
                    const auto on = kernel.notes (true);
                    ASSERT_EQ (on.size(), 32u);
                    for (int m = 0; m < 32; ++m)
                    {
                        const Note& n = on[(size_t) m];
                        EXPECT_EQ (n.drum, m % 16) << "step " << m;
                        // The step plays at its shuffled time, in the block nearest to it.
                        const double shuffled = map.nominalOf (m / 4.0);
                        EXPECT_NEAR (n.block, shuffled / blockBeats, 0.5 + 1e-4) << "step " << m;
                        if (m > 0)
                        {
                            EXPECT_GT (n.block - on[(size_t) m - 1].block, 1) << "step " << m << " merges with the one before";
                        }
                    }
                    // What the shuffle asks: the off-beat 16th (1635 = 1) or
                    // 8th (1635 = 0) is late by 0.9 × amount of its subdivision.
                    const int offStep = subdivisions == 1 ? 1 : 2;
                    const double delay = map.nominalOf (offStep / 4.0) - offStep / 4.0;
                    EXPECT_NEAR (delay, 0.9 * amount * (subdivisions == 1 ? 0.25 : 0.5), 1e-9);
                }
}

TEST_F (PlayerTiming, AStepsMotionIsInEffectWhenItsNoteStarts)
{
    // Drum 0 on steps 2 and 6; the lane's points hold 0.9 on every step but
    // these two, which start at 0.2 and 0.6.
    for (int lane : { 0, 2, 12, 24 })
        for (int position : { 0, 128, 255 })
        {
            SCOPED_TRACE (testing::Message() << "lane " << lane << ", position " << position);
            store->initialisePatternStore();
            kernel.events.clear();
            block = 0;
            for (int s = 0; s < 16; ++s)
                for (int k = 0; k < 4; ++k)
                {
                    const float value = (s == 2 || s == 6) ? (s == 2 ? 0.2f : 0.6f) : 0.9f;
                    store->setLanePoint (0, 0, 0, (uint8_t) s, lane, (uint8_t) k, value);
                    store->updateMotionMask (0, 0, 0, (uint8_t) s, uint64_t (1) << lane, value);
                }
            setHit (0, 0, 2, 100, position);
            setHit (0, 0, 6, 100, position);
            make (96000.0, 120.0f);
            player->start (-1.0);
            run ((int) (2.0 / ((double) (32.0f / 96000.0f) * 2.0)));

            const int id = StepSequencerPlayer::motionParameterId (lane, 0);
            float inEffect = -1.0f;
            std::vector<float> atNotes;
            for (const auto& e : kernel.events)
            {
                const uint32_t code = e.word & 0xFF;
                if (code == StepSequencerPlayer::kParameterEvent && (int) ((e.word >> 8) & 0xFFFF) == id)
                    inEffect = e.value;
                else if (code == StepSequencerPlayer::kNoteEvent && ((e.word >> 8) & 0xFF) == 0x90)
                    atNotes.push_back (inEffect);
            }
            EXPECT_EQ (atNotes, (std::vector<float> { 0.2f, 0.6f }));
        }
}

TEST_F (PlayerTiming, EveryHeldPadRollsAtItsOwnRate)
{
    parameters.values[StepSequencerPlayer::kRollerOff] = 0.0f;
    for (bool playing : { false, true })
        for (float rate : { 2.0f, 4.0f })
            for (bool alternate : { false, true })
                for (bool lowFirst : { true, false })
                {
                    SCOPED_TRACE (testing::Message() << (playing ? "playing" : "standing") << ", rate " << rate
                                                     << (alternate ? ", alternating" : "") << (lowFirst ? ", low pad first" : ", high pad first"));
                    kernel.events.clear();
                    block = 0;
                    parameters.values[StepSequencerPlayer::kRollerRate] = rate;
                    parameters.values[StepSequencerPlayer::kRollerAlternate] = alternate ? 0.0f : 1.0f;
                    make (48000.0, 120.0f);
                    if (playing)
                        player->start (-1.0);
                    const double blocksPerStep = 0.125 / (double) (32.0f / 48000.0f);
                    const double interval = 4.0 / rate * blocksPerStep;
                    run (3);
                    const int first = lowFirst ? 60 : 61, second = lowFirst ? 61 : 60;
                    player->rollerInput (0x90, first, 100);
                    run ((int) (2.3 * blocksPerStep));
                    player->rollerInput (0x90, second, 100);
                    run ((int) (20 * blocksPerStep));
                    player->rollerInput (0x80, first, 0);
                    player->rollerInput (0x80, second, 0);

                    std::map<int, std::vector<int>> hits;
                    for (const auto& n : kernel.notes (true))
                        hits[n.drum].push_back (n.block);
                    for (int drum : { 0, 1 })
                    {
                        const auto& h = hits[drum];
                        ASSERT_GE (h.size(), 8u) << "drum " << drum;
                        for (size_t i = 1; i < h.size(); ++i)
                        {
                            EXPECT_LE (h[i] - h[i - 1], interval + 1.0) << "drum " << drum << ", hit " << i;
                            // Alternating, each pad swings on its own: after
                            // its first interval a quarter, then three quarters.
                            if (alternate && i >= 2)
                            {
                                EXPECT_NEAR (h[i] - h[i - 1], (i % 2 == 0 ? 0.25 : 0.75) * interval, 1.0)
                                    << "drum " << drum << ", hit " << i;
                            }
                        }
                    }
                }
}

TEST_F (PlayerTiming, TheMetronomeBeatsWhenItsBeatIsHeard)
{
    // The kernel starts a click in the block a beat is reported, at once;
    // the beat's notes go out in the block nearest their time and are heard
    // a note latency later. A start (at 0 or on a later beat) clicks with its
    // first heard note, never before it.
    for (double start : { 0.0, 4.0, 2.3 })
        for (double rate : { 48000.0, 88200.0 })
        {
            SCOPED_TRACE (testing::Message() << "start at " << start << ", " << rate << " Hz");
            kernel.events.clear();
            block = 0;
            make (rate, 120.0f);
            player->start (start);
            std::vector<int> ticks;
            const double blockBeats = (double) (32.0f / (float) rate) * 2.0;
            for (int b = 0; b < (int) (4.0 / blockBeats); ++b)
            {
                kernel.block = block++;
                player->advanceBlock (false, false, 0);
                int patternStart = 0;
                if (player->beatTick (patternStart))
                    ticks.push_back (b);
            }
            std::vector<int> expected;
            for (double beat = std::ceil (start); beat < start + 4.0; beat += 1.0)
            {
                const int at = nearestBlock (beat - start, rate, 120.0) + kerneltiming::kNoteLatencyBlocks;
                if ((at + 1) * blockBeats < 4.0)
                    expected.push_back (at);
            }
            EXPECT_EQ (ticks, expected);
        }
}
