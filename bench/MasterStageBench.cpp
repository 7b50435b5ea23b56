// The master stage per block: the eight drum filters, 16 drums through the send mixers, both returns,
// the main mixer with meters, both master effects, the slicer's place, the
// master filter and the output stage to 34 channels, with all four effect
// slots hosting Bypass (switch off, full wet, so the frame's crossfade runs).
#include "bench/BenchSupport.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ProgramLayout.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
void writeTopBlocks (KRMSoftwareKernel& kernel)
{
    for (int slot = kSlotFirstMixer20; slot < kSlotFirstMixer20 + 3; ++slot)
    {
        int16_t* b = kernel.getTopParameterBlock (slot);
        initMixer20Block (b, moduleInstanceOfSlot (slot), kSectionTop);
        b[84] = 1; // meters on
    }
    for (int slot = kSlotFirstTopEffect; slot < kSlotFirstTopEffect + 4; ++slot)
    {
        int16_t* b = kernel.getTopParameterBlock (slot);
        initEffectBlock (b, moduleInstanceOfSlot (slot), kModuleBypass, kSectionTop);
        b[9] = 16256; // full wet, as a new slot's block has it
    }
    int16_t* levels = kernel.getTopParameterBlock (kSlotGlobalKernelLevels);
    initGlobalKernelLevelsBlock (levels, 0, kSectionTop);
    levels[5] = 12000;
}
} // namespace

static void BM_MasterStageAllSlotsOnBypass (benchmark::State& state)
{
    krmbench::BenchKernel bench;
    if (bench.kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    KRMSoftwareKernel* kernel = bench.kernel;
    writeTopBlocks (*kernel);

    // The drums' voice sums as the eight dual stereo filters read them.
    static float filterInputs[8][4 * 32];
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 4 * 32; ++i)
            filterInputs[k][i] = 0.05f * std::sin (0.07f * (float) (i + k));
    static float drums[16][2][32];
    Mixer20Input inputs[16];
    for (int d = 0; d < 16; ++d)
    {
        for (int j = 0; j < 32; ++j)
            drums[d][0][j] = drums[d][1][j] = 0.05f * std::sin (0.1f * (float) (j + d));
        inputs[d] = { drums[d][0], drums[d][1] };
    }
    std::vector<float> outputs ((size_t) KRMSoftwareKernel::kOutputChannels * 32);
    KRMMasterStage& stage = kernel->masterStage();
    // Argument 1: with the eight drum filters; 0: the global stage and the output stage alone.
    const bool withFilters = state.range (0) != 0;

    for (auto _ : state)
    {
        stage.refreshTopRecords();
        if (withFilters)
            stage.runDualStereoFilters (filterInputs);
        stage.render (inputs);
        kernel->writeOutputs (KRMSoftwareKernel::kOutputChannels, outputs.data(), 32);
        kernel->flushEvents();
        benchmark::DoNotOptimize (outputs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 32);
}
BENCHMARK (BM_MasterStageAllSlotsOnBypass)->Arg (1)->Arg (0);
