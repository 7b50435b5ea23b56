// Host-parameter timing: resolving a change into its targets (the audio
// thread does it for every parameter command), and what a host's scan of the
// 767 names and value texts costs.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "platform/Platform.h"
#include "plugin/HostParameterMap.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"

#include <benchmark/benchmark.h>

using namespace VELTRUM;

namespace
{
struct Instrument
{
    Instrument()
        : handler (1, platform::processTempFolder().getChildFile ("bench-plugin.prefs")), chunk (&handler), access (chunk)
    {
        chunk.loadDefaults();
        map.setChunkManager (&access);
        map.refreshDisplayEntries();
    }
    KRMParameterHandler handler;
    KRMPresetChunkManager chunk;
    KRMChunkManagerAccess access;
    HostParameterMap map { nullptr };
};

Instrument& instrument()
{
    static Instrument i;
    return i;
}
} // namespace

// One resolution and display conversion of every id in turn, per iteration.
static void BM_ResolveEveryParameterId (benchmark::State& state)
{
    auto& map = instrument().map;
    for (auto _ : state)
        for (int id = 0; id < KRMParameterIds::kCount; ++id)
        {
            ParameterTarget targets[kMaxParameterTargets];
            int index = 0;
            float v = 0.5f;
            int type = 0;
            map.resolveHostParameterTargets (id, 0.5f, targets, index, v, type);
            if (index >= 0 && index < kMaxParameterTargets)
                map.convertTargetForDisplay (targets[index], v, type);
            benchmark::DoNotOptimize (targets);
        }
    state.SetItemsProcessed (state.iterations() * KRMParameterIds::kCount);
}
BENCHMARK (BM_ResolveEveryParameterId);

// A host's scan: the name and the value text of each of the 767 parameters.
static void BM_HostScanOfNamesAndTexts (benchmark::State& state)
{
    auto& map = instrument().map;
    for (auto _ : state)
        for (int id = 0; id < KRMParameterIds::kHostCount; ++id)
        {
            auto name = map.getParameterName (id);
            auto text = map.getParameterText (id);
            benchmark::DoNotOptimize (name);
            benchmark::DoNotOptimize (text);
        }
    state.SetItemsProcessed (state.iterations() * KRMParameterIds::kHostCount);
}
BENCHMARK (BM_HostScanOfNamesAndTexts);
