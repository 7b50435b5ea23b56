// The step-sequencer player's test fixture: a recording kernel that keeps
// every event with its block, a store, parameters and the player, driven
// block by block with or without a host that synchronises its position.
#pragma once

#include "KernelFakes.h"

#include "engine/runtime/KernelGlobals.h"
#include "kernel/StepSequencerPlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

namespace VELTRUM
{
namespace test
{
struct Note
{
    int block, drum, velocity;
    bool operator== (const Note& o) const { return block == o.block && drum == o.drum && velocity == o.velocity; }
};

inline std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{block " << n.block << ", drum " << n.drum << ", velocity " << n.velocity << "}";
}

// The kernel as the player sees it: every event is kept with its block, and
// parameter changes are stored as the processor would store them.
struct RecordingKernel final : StepSequencerKernel
{
    struct Event
    {
        int block;
        uint32_t word;
        float value;
    };
    std::vector<Event> events;
    std::vector<std::pair<int, float>> setThrough;
    std::vector<std::pair<int, int>> loopDivides;
    FakeParameters* parameters = nullptr;
    int block = 0;
    float clockTempo = 0.0f;
    float shuffle = 0.0f;

    RecordingKernel() { events.reserve (1 << 16); setThrough.reserve (1024); loopDivides.reserve (64); }

    void sendSequencerEvent (uint32_t word, float value) override
    {
        events.push_back ({ block, word, value });
        if ((word & 0xFF) == StepSequencerPlayer::kParameterEvent)
            parameters->values[(int) ((word >> 8) & 0xFFFF)] = value;
    }
    void setParameterThroughProcessor (int id, float value, bool, bool, bool, bool, bool) override
    {
        setThrough.push_back ({ id, value });
        parameters->values[id] = value;
    }
    void updateLoopDivide (int bank, int pattern, bool) override { loopDivides.push_back ({ bank, pattern }); }
    float externalClockTempo() override { return clockTempo; }
    float shuffleAmount() override { return shuffle; }

    std::vector<Note> notes (bool on) const
    {
        std::vector<Note> out;
        for (const auto& e : events)
            if ((e.word & 0xFF) == StepSequencerPlayer::kNoteEvent && ((e.word >> 8) & 0xFF) == (on ? 0x90u : 0x80u))
                out.push_back ({ e.block, (int) ((e.word >> 16) & 0xFF) - 60, (int) (e.word >> 24) });
        return out;
    }
    // (block, value) of every change of one parameter.
    std::vector<std::pair<int, float>> changesOf (int id) const
    {
        std::vector<std::pair<int, float>> out;
        for (const auto& e : events)
            if ((e.word & 0xFF) == StepSequencerPlayer::kParameterEvent && (int) ((e.word >> 8) & 0xFFFF) == id)
                out.push_back ({ e.block, e.value });
        return out;
    }
};

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<KRMPatternRecallInfoReader>();
        kernel.parameters = &parameters;
        parameters.values[StepSequencerPlayer::kTempoNudge] = 1.0f;
        parameters.values[StepSequencerPlayer::kRollerOff] = 1.0f;
        parameters.values[StepSequencerPlayer::kRollerRate] = 2.0f;
        for (int d = 0; d < 16; ++d)
            for (int l = 0; l < 39; ++l)
                parameters.values[StepSequencerPlayer::kMotionEnableFirst + 39 * d + l] = 1.0f;
    }

    void make (double rate = 44100.0, float bpm = 120.0f)
    {
        globals.setSampleRate (rate);
        globals.mTempo = bpm;
        player = std::make_unique<StepSequencerPlayer> (globals, kernel);
        player->setPatternStore (store.get());
        player->attachParameterHandler (&parameters);
    }

    // Advances n blocks; with a host block size, the host's position is
    // synchronised before every host block as the processor does.
    void run (int n, int hostBlock = 0)
    {
        for (int i = 0; i < n; ++i, ++block)
        {
            kernel.block = block;
            if (hostBlock > 0 && block % hostBlock == 0)
                player->syncPosition (block * 32.0 / globals.mSampleRate * globals.mTempo / 60.0);
            player->advanceBlock (false, false, 0);
        }
    }

    void setHit (int pattern, int track, int step, int velocity, int position = 0x80, int bank = 0)
    {
        store->setStepOnAndPosition ((uint8_t) bank, (uint8_t) pattern, (uint8_t) step, (uint8_t) track,
                                     (uint8_t) velocity, (uint8_t) position);
    }

    FakeParameters parameters;
    RecordingKernel kernel;
    KRMKernelGlobals globals;
    std::unique_ptr<KRMPatternRecallInfoReader> store;
    std::unique_ptr<StepSequencerPlayer> player;
    int block = 0;
};


// The block whose start is nearest to a nominal position: the block in
// which the player sends an event of that time.
inline int nearestBlock (double beats, double rate, double bpm)
{
    const double blockBeats = (double) (32.0f / (float) rate) * bpm / 60.0;
    return (int) std::floor (beats / blockBeats + 0.5);
}
} // namespace test
} // namespace VELTRUM
