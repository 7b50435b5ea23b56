// The factory start-up kit playing a dense pattern through the kernel: the
// analog kit built in memory by the factory generator's own code, loaded into
// a kernel as a kit load sends it, all 16 tracks hitting on every step of a
// 16-step pattern at 120 BPM while the sequencer runs. One benchmark iteration
// renders one second of audio (1378 blocks of 32 samples at 44.1 kHz), 60
// iterations in all. The CPU time per iteration is the CPU time per second of
// audio on one core; `realtime` is seconds of audio per CPU second.
//
// "Own effects" plays the kit as it ships (its inserts, returns and master
// effects). "Every slot busy" puts an effect into both inserts of all 16
// drums, both returns and both master slots first.
//
// "Stages" plays the own-effects kit with the kernel's stage clock attached and
// reports, per stage of the block, the milliseconds of CPU per second of audio
// (its share of the block's time-stamp ticks times the thread's CPU time).
#include "bench/BenchSupport.h"
#include "engine/dsp/EffectModule.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/StageClock.h"
#include "tests/tools/KitLoader.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <ctime>

using namespace VELTRUM;

namespace
{
constexpr int kBlocksPerSecond = 44100 / 32;

// Every slot busy: the inserts take these types in turn, the master slots a
// parametric EQ and a compressor, the returns keep the kit's plate and echo.
constexpr int kInsertTypes[] = { kModuleCompressor, kModuleParamEQ, kModuleDistortion, kModuleChorus,
                                 kModuleAnalogDualPhaser, kModuleDelay, kModuleBitCrusher };
int insertTypeOf (int drum, int insert) { return kInsertTypes[(drum + 3 * insert) % std::size (kInsertTypes)]; }

void fillEverySlot (factory::KitBuilder& kit)
{
    for (int d = 0; d < 16; ++d)
        for (int k = 0; k < 2; ++k)
            kit.setInsertEffect (d, k, insertTypeOf (d, k), 0.5f);
    kit.setTopEffect (0, kModuleParamEQ, 0.5f);
    kit.setTopEffect (1, kModuleCompressor, 1.0f);
}

class KitRig
{
public:
    explicit KitRig (bool everySlotBusy) : loader ("bench-kit")
    {
        problem = loader.loadAnalogKit (everySlotBusy ? fillEverySlot : nullptr);
        if (! problem.empty())
            return;
        loader.playEveryStep();
    }

    KRMSoftwareKernel& kernel() { return *loader.wired.kernel; }

    // The energy of the main pair over the blocks.
    double render (int blocks)
    {
        double energy = 0.0;
        const auto& out = loader.wired.output;
        for (int b = 0; b < blocks; ++b)
        {
            loader.render (1);
            for (int i = 0; i < 64; ++i)
                energy += (double) out[(size_t) i] * out[(size_t) i];
        }
        return energy;
    }

    // With every slot busy, each drum's two inserts must host their effects
    // and run them (not bypassed), or the figure would time empty slots.
    std::string checkInsertsBusy()
    {
        for (int d = 0; d < 16; ++d)
            for (int k = 0; k < 2; ++k)
            {
                const auto* slot =
                    reinterpret_cast<const EffectModule*> (kernel().drumProgram (d).programModule (kSlotFirstDrumEffect + k));
                if (slot == nullptr || slot->hostedEffect == nullptr || slot->effectType != insertTypeOf (d, k)
                    || slot->bypassStage != kEffectRunning)
                    return "drum " + std::to_string (d) + " insert " + std::to_string (k) + " does not run its effect";
            }
        return {};
    }

    // Half a second of the pattern: the kit must be heard with most of its
    // drums sounding, or the figure would time silence or a few voices.
    std::string checkSounding()
    {
        int fewest = 16;
        double heard = 0.0;
        for (int b = 0; b < kBlocksPerSecond / 2; ++b)
        {
            heard += render (1);
            if (b >= kBlocksPerSecond / 4)
                fewest = std::min (fewest, (int) kernel().voiceSystem().table.activeCount);
        }
        if (! (heard > 1.0) || ! std::isfinite (heard))
            return "the kit is silent or not finite";
        if (fewest < 8)
            return "only " + std::to_string (fewest) + " voices sound";
        return {};
    }

    test::KitLoader loader;
    std::string problem;
};

void playDensePattern (benchmark::State& state, bool everySlotBusy)
{
    KitRig rig (everySlotBusy);
    if (rig.problem.empty())
        rig.problem = rig.checkSounding();
    if (rig.problem.empty() && everySlotBusy)
        rig.problem = rig.checkInsertsBusy();
    if (! rig.problem.empty())
    {
        state.SkipWithError (rig.problem.c_str());
        return;
    }
    double energy = 0.0;
    for (auto _ : state)
        energy += rig.render (kBlocksPerSecond);
    benchmark::DoNotOptimize (energy);
    if (! std::isfinite (energy))
        state.SkipWithError ("the output is not finite");
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    state.counters["voices"] = (double) rig.kernel().voiceSystem().table.activeCount;
}
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

void timeStages (benchmark::State& state)
{
    KitRig rig (false);
    if (rig.problem.empty())
        rig.problem = rig.checkSounding();
    if (! rig.problem.empty())
    {
        state.SkipWithError (rig.problem.c_str());
        return;
    }
    StageClock clock;
    rig.kernel().globals().mStageClock = &clock;
    double energy = 0.0;
    const double cpuStart = threadCpuSeconds();
    for (auto _ : state)
        energy += rig.render (kBlocksPerSecond);
    const double cpuPerSecondOfAudio = (threadCpuSeconds() - cpuStart) / (double) state.iterations();
    rig.kernel().globals().mStageClock = nullptr;
    benchmark::DoNotOptimize (energy);
    if (! std::isfinite (energy) || clock.ticks[StageClock::kBlock] == 0)
    {
        state.SkipWithError ("the output is not finite, or the clock saw no block");
        return;
    }
    // What the named stages leave of the voice pass and of the block.
    uint64_t voiceModules = 0;
    for (int s = StageClock::kKeyboards; s <= StageClock::kVcas; ++s)
        voiceModules += clock.ticks[s];
    const uint64_t block = clock.ticks[StageClock::kBlock];
    const uint64_t voicePass = clock.ticks[StageClock::kVoicePass];
    const uint64_t named = voicePass + clock.ticks[StageClock::kDrumFilters] + clock.ticks[StageClock::kInsertEffects]
                         + clock.ticks[StageClock::kMasterStage];
    auto msPerSecond = [&] (uint64_t ticks) { return 1000.0 * cpuPerSecondOfAudio * (double) ticks / (double) block; };
    for (int s = 0; s < StageClock::kStages; ++s)
        if (s != StageClock::kVoicePass)
            state.counters[StageClock::kNames[s]] = msPerSecond (clock.ticks[s]);
    state.counters["voice_plumbing"] = msPerSecond (voicePass > voiceModules ? voicePass - voiceModules : 0);
    state.counters["rest_of_block"] = msPerSecond (block > named ? block - named : 0);
    state.counters["voices"] = (double) rig.kernel().voiceSystem().table.activeCount;
}
} // namespace

static void BM_KitDensePatternStages (benchmark::State& state) { timeStages (state); }
BENCHMARK (BM_KitDensePatternStages)->Unit (benchmark::kMillisecond)->Iterations (20);

static void BM_KitDensePatternOwnEffects (benchmark::State& state) { playDensePattern (state, false); }
BENCHMARK (BM_KitDensePatternOwnEffects)->Unit (benchmark::kMillisecond)->Iterations (60);

static void BM_KitDensePatternEverySlotBusy (benchmark::State& state) { playDensePattern (state, true); }
BENCHMARK (BM_KitDensePatternEverySlotBusy)->Unit (benchmark::kMillisecond)->Iterations (60);
