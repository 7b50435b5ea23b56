// One 32-sample block of each tone effect as the engine runs it: a pooled
// instance, its record filled by the effect converters from a typical block,
// a sine on both inputs. "share_of_realtime" is render time over the audio
// time rendered at 44.1 kHz (0.001 is 0.1 %).
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr int kBlockSamples = 32;
constexpr double kRate = 44100.0;

// A block with every word at mid travel, and the switches and choices that
// pick the costly paths set.
std::vector<int16_t> typicalBlock (int type, int mode)
{
    // The block is 40 words for every type, longer than the highest index set below, 23. The mode
    // argument reaches the block only for the distortion; the other types ignore it.
    std::vector<int16_t> b (40, 8128);
    switch (type)
    {
        case kModuleBitCrusher: b[9] = 7; b[10] = 3; break;
        case kModuleDistortion: b[11] = (int16_t) mode; break;
        case kModuleParamEQ: b[19] = b[20] = b[21] = b[22] = 1; break;
        case kModuleAnalogDualPhaser: b[13] = 0; b[18] = 1; b[22] = 0; b[23] = 0; break;
        default: break;
    }
    return b;
}

void runEffect (benchmark::State& state, int type, int mode = 0)
{
    ModulePools pools;
    auto signals = std::make_unique<SignalPools>();
    if (! createModulePools (pools))
    {
        state.SkipWithError ("no module pools");
        return;
    }
    KRMKernelGlobals globals;
    // The globals hold plain pointers to the pools, so both pools have to outlive the module,
    // which is why the teardown at the end destroys the module before the module pools.
    globals.mModulePools = &pools;
    globals.mSignalPools = signals.get();
    ModuleValueRecord record {};
    const std::vector<int16_t> block = typicalBlock (type, mode);
    // The record is filled before the init that receives its address, and it must stay alive
    // through the timing loop: a routine such as the phaser's reads its settings from the module's
    // record again on every block.
    loadEffectParameters (type, block.data(), (int) block.size(), ValueRecordRef (record), ConverterGlobals());
    AudioSignal left, right;
    ModuleHeader* m = allocateModuleOfType (pools, type);
    getModuleOutputs (*m)[0] = &left;
    getModuleOutputs (*m)[1] = &right;
    initModuleByType (*m, type, &record, 0, &globals);

    float inL[kBlockSamples], inR[kBlockSamples];
    for (int i = 0; i < kBlockSamples; ++i)
    {
        // At 44.1 kHz, 0.11 radians a sample is about 772 Hz on the left and 0.07 about 491 Hz on
        // the right, so the two channels carry different material. The same 32 samples are fed on
        // every iteration.
        inL[i] = 0.7f * std::sin (0.11f * (float) i);
        inR[i] = 0.5f * std::sin (0.07f * (float) i);
    }
    for (auto _ : state)
    {
        processHostedEffect (*m, { inL, inR }, {}, 0);
        benchmark::DoNotOptimize (left.values[0]);
        benchmark::DoNotOptimize (right.values[31]);
    }
    // The rate flag divides the audio seconds by the elapsed time and the invert flag turns that
    // over. For example, 1000 iterations are 32000 samples or 0.726 s of audio; rendered in
    // 0.000726 s they report 0.001.
    state.counters["share_of_realtime"] = benchmark::Counter ((double) state.iterations() * kBlockSamples / kRate,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The two outputs are locals that no pool handed out, so they are swapped for the pools'
    // silent signal before the module is torn down with the signal pools.
    getModuleOutputs (*m)[0] = getModuleOutputs (*m)[1] = &pools.silentSignal;
    destroyModule (*m, pools, *signals);
    releaseModule (pools, m);
    destroyModulePools (pools);
}
} // namespace

static void BM_AnalogDualPhaserBlock (benchmark::State& s) { runEffect (s, kModuleAnalogDualPhaser); }
// The three distortion benchmarks differ only in the mode that typicalBlock stores in word 11;
// signal, record and timing loop are the same, so their figures compare directly.
static void BM_DistortionBlockSplitBands (benchmark::State& s) { runEffect (s, kModuleDistortion, 0); }
static void BM_DistortionBlockOversampled (benchmark::State& s) { runEffect (s, kModuleDistortion, 2); }
static void BM_DistortionBlockPlain (benchmark::State& s) { runEffect (s, kModuleDistortion, 3); }
static void BM_ParamEQBlockFourBands (benchmark::State& s) { runEffect (s, kModuleParamEQ); }
static void BM_CompressorBlock (benchmark::State& s) { runEffect (s, kModuleCompressor); }
static void BM_BitCrusherBlock (benchmark::State& s) { runEffect (s, kModuleBitCrusher); }
static void BM_MDASubBassBlock (benchmark::State& s) { runEffect (s, kModuleMDASubBass); }
static void BM_MDADegradeBlock (benchmark::State& s) { runEffect (s, kModuleMDADegrade); }
static void BM_MDAFlangerBlock (benchmark::State& s) { runEffect (s, kModuleMDAFlanger); }
static void BM_MDARoundPannerBlock (benchmark::State& s) { runEffect (s, kModuleMDARoundPanner); }
static void BM_MDALimiterBlock (benchmark::State& s) { runEffect (s, kModuleMDALimiter); }
BENCHMARK (BM_AnalogDualPhaserBlock);
BENCHMARK (BM_DistortionBlockSplitBands);
BENCHMARK (BM_DistortionBlockOversampled);
BENCHMARK (BM_DistortionBlockPlain);
BENCHMARK (BM_ParamEQBlockFourBands);
BENCHMARK (BM_CompressorBlock);
BENCHMARK (BM_BitCrusherBlock);
BENCHMARK (BM_MDASubBassBlock);
BENCHMARK (BM_MDADegradeBlock);
BENCHMARK (BM_MDAFlangerBlock);
BENCHMARK (BM_MDARoundPannerBlock);
BENCHMARK (BM_MDALimiterBlock);
