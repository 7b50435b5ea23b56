// One 32-sample block of each time-based effect (Chorus, Delay, Reverb2,
// Plate Reverb, Reverb) through its hosted process, with the kernel's
// long-buffer transfer that follows every block, on a running sine.
// "share_of_realtime" is block time over the block's 32 samples at 44.1 kHz.
#include "tests/support/EffectRig.h"

#include <benchmark/benchmark.h>

using namespace VELTRUM;

namespace
{
void effectBlock (benchmark::State& state)
{
    const int type = (int) state.range (0);
    fxtest::EffectRig rig;
    fxtest::Effect& e = rig.add (type, 0, [type] (ValueRecordRef v) { fxtest::typicalSettings (type, v); });
    const std::vector<float> in = fxtest::sine (32 * 64, 0.01f, 0.5f);
    size_t at = 0;
    for (auto _ : state)
    {
        rig.block (e, in.data() + at, in.data() + at);
        at = (at + 32) % in.size();
        benchmark::DoNotOptimize (e.out[0].values[0]);
    }
    state.counters["share_of_realtime"] = benchmark::Counter ((double) state.iterations() * 32.0 / 44100.0,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (effectBlock)->Arg (kModuleChorus)->Arg (kModuleDelay)->Arg (kModuleReverb2)->Arg (kModulePlateReverb)
    ->Arg (kModuleReverb)->ArgNames ({ "type" });
