// The master stage's eight drum filters (two stereo ladders each) for one
// 32-sample block, run together as the master stage runs them: fed a tone, fed silence after their tails have died (where
// they skip their sample loop), and fed a tone at their open setting.
#include "bench/BenchSupport.h"
#include "engine/dsp/DualStereoFilter.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace VELTRUM;

namespace
{
constexpr int kFilters = 8;

struct DrumFilters
{
    DualStereoFilter filters[kFilters];
    DualStereoFilter::Settings settings;
    float tone[DualStereoFilter::kLanes * kBlockSamples];
    float silence[DualStereoFilter::kLanes * kBlockSamples] {};

    explicit DrumFilters (float frequency = 0.6f)
    {
        settings.frequency[0] = settings.frequency[1] = frequency;
        settings.resonance[0] = settings.resonance[1] = 0.5f;
        for (auto& f : filters)
            f.setUp (44100.0f, settings);
        for (int i = 0; i < DualStereoFilter::kLanes * kBlockSamples; ++i)
            tone[i] = 0.5f * std::sin (0.07f * (float) (i / DualStereoFilter::kLanes));
    }
    // As the master stage runs them: all eight in one call, their ladders' lanes in one loop.
    void run (const float* in)
    {
        DualStereoFilter* each[kFilters];
        DualStereoFilter::Settings same[kFilters];
        const float* inputs[kFilters];
        for (int k = 0; k < kFilters; ++k)
        {
            each[k] = &filters[k];
            same[k] = settings;
            inputs[k] = in;
        }
        DualStereoFilter::processTogether (each, same, inputs, kFilters);
    }
};

void drumFilterBlocks (benchmark::State& state, bool idle, float frequency = 0.6f)
{
    DrumFilters d (frequency);
    for (int b = 0; b < 100; ++b)
        d.run (d.tone);
    if (idle)
        for (int b = 0; b < 4000; ++b) // the tails die away
            d.run (d.silence);
    for (auto _ : state)
    {
        d.run (idle ? d.silence : d.tone);
        benchmark::DoNotOptimize (d.filters[kFilters - 1].output (0));
        benchmark::ClobberMemory();
    }
    // Busy filters must have filtered sound in every lane, idle ones given silence.
    for (const auto& f : d.filters)
        for (int lane = 0; lane < DualStereoFilter::kLanes; ++lane)
            if (krmbench::sounds (f.output (lane), kBlockSamples) == idle)
            {
                state.SkipWithError (idle ? "an idle filter sounds" : "a busy filter is silent");
                return;
            }
    state.SetItemsProcessed (state.iterations() * kBlockSamples);
}
} // namespace

static void BM_DrumFiltersBusy (benchmark::State& state) { drumFilterBlocks (state, false); }
static void BM_DrumFiltersIdle (benchmark::State& state) { drumFilterBlocks (state, true); }
// At the top of their range (every kit's default) the filters are open: the
// drums pass their input saturation alone.
static void BM_DrumFiltersOpenBusy (benchmark::State& state) { drumFilterBlocks (state, false, 1.0f); }
BENCHMARK (BM_DrumFiltersBusy);
BENCHMARK (BM_DrumFiltersIdle);
BENCHMARK (BM_DrumFiltersOpenBusy);
