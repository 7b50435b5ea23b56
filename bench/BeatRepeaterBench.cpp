// The master slicer per 32-sample block at 44.1 kHz and 120 bpm: bypassed
// (recording only) and engaged in the plain, reverse-pan and crush modes.
// "share_of_realtime" is render time over the audio time rendered (0.01 is 1 %).
// And the block in which the slicer lets go after most of a 40 bpm bar
// engaged (the slowest block around the release), against the 725 us a
// 32-sample block lasts at 44.1 kHz.
#include "engine/dsp/BeatRepeater.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

using namespace VELTRUM;

namespace
{
constexpr float kRate = 44100.0f;
constexpr int kBlock = 32;

// The master stage keeps its one slicer outside the module pools; so does the bench.
struct OwnSlicer
{
    explicit OwnSlicer (ModulePools& pools)
    {
        resetModuleOutputs (own->header, kModuleBeatRepeater, &pools.zeroSignal);
    }
    std::unique_ptr<BeatRepeaterModule> own = std::make_unique<BeatRepeaterModule>();
};

void runSlicer (benchmark::State& state, int size, int flags, int bypass)
{
    KRMKernelGlobals globals;
    globals.setSampleRate (kRate);
    globals.mTempo = 120.0f;
    ModulePools pools;
    if (! createModulePools (pools))
    {
        state.SkipWithError ("no module pools");
        return;
    }
    ModuleValueRecord record {};
    initModuleInstanceRecord (record.mHeader, 0, kSlotBeatRepeater, &globals);
    ValueRecordRef values (record);
    values.setInt (kBeatRepeaterSizeValue, size);
    values.setInt (kBeatRepeaterEffectValue, flags);
    values.setInt (kBeatRepeaterBypassValue, 1);
    OwnSlicer own (pools);
    ModuleHeader* module = &own.own->header;
    SlicerCaptureMemory capture;
    capture.commitFor (globals.mSampleRate);
    capture.attach (asBeatRepeater (*module));
    initModuleByType (*module, kModuleBeatRepeater, &record, 0, &globals);
    BeatRepeaterModule& slicer = asBeatRepeater (*module);

    float in[2][kBlock], out[2][kBlock];
    for (int i = 0; i < kBlock; ++i)
        in[0][i] = in[1][i] = 0.5f * std::sin (0.05f * (float) i);
    const double beatsPerBlock = (double) globals.mBlockDuration * globals.mTempo / 60.0;
    int64_t blocks = 0;
    auto block = [&] {
        processBeatRepeater (slicer, in[0], in[1], out[0], out[1]);
        globals.mNominalPosition = (double) (++blocks) * beatsPerBlock;
    };
    // A bar recorded, then the mode engaged for a bar before timing.
    for (int b = 0; b < 2800; ++b)
        block();
    values.setInt (kBeatRepeaterBypassValue, bypass);
    for (int b = 0; b < 2800; ++b)
        block();

    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (out);
    }
    state.counters["share_of_realtime"] = benchmark::Counter ((double) state.iterations() * kBlock / kRate,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    destroyModulePools (pools);
}

void BM_SlicerBlockBypassed (benchmark::State& state) { runSlicer (state, 0, 0, 1); }
void BM_SlicerBlockRepeat (benchmark::State& state) { runSlicer (state, 3, 0, 0); }
void BM_SlicerBlockReversePan (benchmark::State& state) { runSlicer (state, 1, kSlicerReverse | kSlicerPan, 0); }
void BM_SlicerBlockCrush (benchmark::State& state) { runSlicer (state, 5, kSlicerCrush, 0); }
} // namespace

// Each iteration engages the slicer for almost a bar at 40 bpm (264,600
// samples of capture), lets it go, and times the slowest of the next 40 blocks.
void BM_SlicerReleaseBlock (benchmark::State& state)
{
    KRMKernelGlobals globals;
    globals.setSampleRate (kRate);
    globals.mTempo = 40.0f;
    ModulePools pools;
    if (! createModulePools (pools))
    {
        state.SkipWithError ("no module pools");
        return;
    }
    ModuleValueRecord record {};
    initModuleInstanceRecord (record.mHeader, 0, kSlotBeatRepeater, &globals);
    ValueRecordRef values (record);
    values.setInt (kBeatRepeaterBypassValue, 1);
    OwnSlicer own (pools);
    ModuleHeader* module = &own.own->header;
    SlicerCaptureMemory capture;
    capture.commitFor (globals.mSampleRate);
    capture.attach (asBeatRepeater (*module));
    initModuleByType (*module, kModuleBeatRepeater, &record, 0, &globals);
    BeatRepeaterModule& slicer = asBeatRepeater (*module);

    float in[2][kBlock], out[2][kBlock];
    for (int i = 0; i < kBlock; ++i)
        in[0][i] = in[1][i] = 0.5f * std::sin (0.05f * (float) i);
    const double beatsPerBlock = (double) globals.mBlockDuration * globals.mTempo / 60.0;
    const int barBlocks = slicerBarSamples (kRate, globals.mTempo) / kBlock;
    int64_t blocks = 0;
    auto block = [&] {
        processBeatRepeater (slicer, in[0], in[1], out[0], out[1]);
        globals.mNominalPosition = (double) (++blocks) * beatsPerBlock;
    };
    for (int b = 0; b < barBlocks; ++b)
        block();
    for (auto _ : state)
    {
        values.setInt (kBeatRepeaterBypassValue, 0);
        for (int b = 0; b < barBlocks - 100; ++b)
            block();
        values.setInt (kBeatRepeaterBypassValue, 1);
        double slowest = 0.0;
        for (int b = 0; b < 40; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            block();
            slowest = std::max (slowest, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        }
        benchmark::DoNotOptimize (out);
        state.SetIterationTime (slowest);
    }
    destroyModulePools (pools);
}

BENCHMARK (BM_SlicerBlockBypassed);
BENCHMARK (BM_SlicerBlockRepeat);
BENCHMARK (BM_SlicerBlockReversePan);
BENCHMARK (BM_SlicerBlockCrush);
BENCHMARK (BM_SlicerReleaseBlock)->UseManualTime()->Iterations (20)->Unit (benchmark::kMicrosecond);
