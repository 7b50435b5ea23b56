// The master stage's eight drum filters (two stereo ladders each) for one
// 32-sample block: fed a tone, and fed silence after their tails have died,
// where they skip their sample loop.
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

    DrumFilters()
    {
        settings.frequency[0] = settings.frequency[1] = 0.6f;
        settings.resonance[0] = settings.resonance[1] = 0.5f;
        for (auto& f : filters)
            f.setUp (44100.0f, settings);
        for (int i = 0; i < DualStereoFilter::kLanes * kBlockSamples; ++i)
            tone[i] = 0.5f * std::sin (0.07f * (float) (i / DualStereoFilter::kLanes));
    }
    void run (const float* in)
    {
        for (auto& f : filters)
            f.process (settings, in);
    }
};

void drumFilterBlocks (benchmark::State& state, bool idle)
{
    DrumFilters d;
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
    state.SetItemsProcessed (state.iterations() * kBlockSamples);
}
} // namespace

static void BM_DrumFiltersBusy (benchmark::State& state) { drumFilterBlocks (state, false); }
static void BM_DrumFiltersIdle (benchmark::State& state) { drumFilterBlocks (state, true); }
BENCHMARK (BM_DrumFiltersBusy);
BENCHMARK (BM_DrumFiltersIdle);
