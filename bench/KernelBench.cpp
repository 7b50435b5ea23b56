// Kernel timing: one render call with no commands (readers attached, so the
// whole block cycle runs), creating, initialising and destroying a kernel, and
// the step sequencer's block advance with every track busy.
#include "bench/BenchSupport.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/StepSequencerPlayer.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VELTRUM;


// Three timings at different levels. The first builds one BenchKernel outside the timed loop and
// renders with it repeatedly, while the second builds and destroys a whole kernel in each
// iteration. The third needs no KRMSoftwareKernel: it fills a pattern store, then drives
// StepSequencerPlayer directly, with SequencerParameters answering its parameter reads and
// DiscardingKernel taking its output.
static void BM_KernelEmptyRender (benchmark::State& state)
{
    krmbench::BenchKernel bench;
    if (bench.kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    for (auto _ : state)
    {
        bench.render();
        benchmark::DoNotOptimize (bench.outputs.data());
        benchmark::ClobberMemory();
    }
    // Counts 32 frames per render, so the reported rate is in frames, not in calls.
    state.SetItemsProcessed (state.iterations() * 32);
}
BENCHMARK (BM_KernelEmptyRender);

static void BM_KernelCreateInitDestroy (benchmark::State& state)
{
    krmbench::useBenchResources();
    for (auto _ : state)
    {
        KRMSoftwareKernel* kernel = KRMSoftwareKernel::create();
        if (kernel == nullptr)
        {
            state.SkipWithError ("kernel creation failed");
            return;
        }
        kernel->init();
        benchmark::DoNotOptimize (kernel);
        KRMSoftwareKernel::destroy (kernel);
    }
}
BENCHMARK (BM_KernelCreateInitDestroy)->Unit (benchmark::kMillisecond)->Iterations (5);

//==============================================================================
// The step sequencer's block advance with all 16 tracks busy: a hit with
// repeats on every step and every motion lane carrying points.
namespace
{
struct SequencerParameters final : ParameterReaderInterface
{
    float getParameter (int id) override
    {
        if (id == StepSequencerPlayer::kTempoNudge)
            return 1.0f;
        if (id == StepSequencerPlayer::kRollerOff)
            return 1.0f;
        // Covers 16 * 39 = 624 consecutive ids; the end is exclusive, and ids matched by no test
        // read 0.
        if (id >= StepSequencerPlayer::kMotionEnableFirst && id < StepSequencerPlayer::kMotionEnableFirst + 16 * 39)
            return 1.0f;
        return 0.0f;
    }
};

struct DiscardingKernel final : StepSequencerKernel
{
    void sendSequencerEvent (uint32_t word, float value) override
    {
        // Adds only the lowest bit, so a word of 7 adds 1 and a word of 8 adds nothing: the sum
        // makes use of each word but is not an event count.
        events += word & 1u;
        benchmark::DoNotOptimize (value);
    }
    void setParameterThroughProcessor (int, float, bool, bool, bool, bool, bool) override {}
    void updateLoopDivide (int, int, bool) override {}
    float externalClockTempo() override { return 0.0f; }
    float shuffleAmount() override { return 0.3f; }
    uint64_t events = 0;
};
} // namespace

static void BM_SequencerBlockAdvanceAllTracksBusy (benchmark::State& state)
{
    auto store = std::make_unique<KRMPatternRecallInfoReader>();
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
        {
            // The two step setters take the step before the track, while the lane and mask calls
            // below take the track first. Both are uint8_t, so the compiler would accept a swap.
            store->setStepOnAndPosition (0, 0, (uint8_t) s, (uint8_t) t, 100, 0x80);
            store->setStepByte3 (0, 0, (uint8_t) s, (uint8_t) t, 3);
            for (int lane = 0; lane < 36; ++lane)
                for (int k = 0; k < 4; ++k)
                    store->setLanePoint (0, 0, (uint8_t) t, (uint8_t) s, lane, (uint8_t) k, 0.25f * (float) k);
            // Sets bits 0 to 35, one for each lane filled above. The shift needs the 64-bit type
            // because 36 exceeds a 32-bit width.
            store->updateMotionMask (0, 0, (uint8_t) t, (uint8_t) s, (uint64_t (1) << 36) - 1, 0.5f);
        }
    KRMKernelGlobals globals;
    globals.setSampleRate (44100.0);
    globals.mTempo = 120.0f;
    SequencerParameters parameters;
    DiscardingKernel kernel;
    // Declared after the store, globals, parameters and kernel, so the player is destroyed before
    // everything it was given.
    StepSequencerPlayer player (globals, kernel);
    player.setPatternStore (store.get());
    player.attachParameterHandler (&parameters);
    player.start (-1.0);

    for (auto _ : state)
    {
        player.advanceBlock (false, false, 0);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize (kernel.events);
    // One item is one block here, not one frame.
    state.SetItemsProcessed (state.iterations());
}
BENCHMARK (BM_SequencerBlockAdvanceAllTracksBusy);
