// One 32-sample block of each time-based effect (Chorus, Delay, Reverb2,
// Plate Reverb, Reverb) through its hosted process, with the kernel's
// long-buffer transfer that follows every block, on a running sine, at 44.1
// and 96 kHz. "share_of_realtime" is block time over the block's 32 samples
// at its rate.
//
// And the switch-in: a return slot of a created kernel switched from Bypass to
// the effect, the whole render block in which the master stage takes the new
// effect in (its instance, its delay memory, its init, its first run), after
// 32 MB of other memory has pushed the caches out. "longest_us" is the
// slowest such block against the 725.6 µs a 32-sample block lasts at 44.1 kHz.
#include "bench/BenchSupport.h"
#include "tests/support/EffectRig.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ProgramLayout.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace VELTRUM;

namespace
{
void effectBlock (benchmark::State& state)
{
    const int type = (int) state.range (0);
    const float rate = (float) state.range (1);
    fxtest::EffectRig rig (rate);
    fxtest::Effect& e = rig.add (type, 0, [type] (ValueRecordRef v) { fxtest::typicalSettings (type, v); });
    const std::vector<float> in = fxtest::sine (32 * 64, 0.01f, 0.5f);
    size_t at = 0;
    for (auto _ : state)
    {
        rig.block (e, in.data() + at, in.data() + at);
        at = (at + 32) % in.size();
        benchmark::DoNotOptimize (e.out[0].values[0]);
    }
    state.counters["share_of_realtime"] = benchmark::Counter ((double) state.iterations() * 32.0 / rate,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void switchIn (benchmark::State& state)
{
    const int type = (int) state.range (0);
    krmbench::BenchKernel bench;
    if (bench.kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    constexpr int kSlot = kSlotFirstTopEffect + 2; // return 1
    int16_t* block = bench.kernel->getTopParameterBlock (kSlot);
    auto name = [&] (int hosted) {
        initEffectBlock (block, moduleInstanceOfSlot (kSlot), hosted, kSectionTop);
        block[9] = 16256;
    };
    std::vector<uint8_t> elsewhere (32u << 20, 1);
    double longest = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        name (kModuleBypass);
        bench.render (4);
        for (size_t i = 0; i < elsewhere.size(); i += 64)
            elsewhere[i] = (uint8_t) (elsewhere[i] + 1);
        name (type);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        bench.render (1);
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
        longest = std::max (longest, us);
        benchmark::DoNotOptimize (bench.outputs.data());
    }
    state.counters["longest_us"] = longest;
}
} // namespace

BENCHMARK (effectBlock)
    ->ArgsProduct ({ { kModuleChorus, kModuleDelay, kModuleReverb2, kModulePlateReverb, kModuleReverb }, { 44100, 96000 } })
    ->ArgNames ({ "type", "rate" });
BENCHMARK (switchIn)->Arg (kModuleDelay)->Arg (kModuleReverb2)->Arg (kModulePlateReverb)->Arg (kModuleReverb)
    ->ArgNames ({ "type" })->Iterations (200);
