// Kernel timing: one render call with no commands (readers attached, so the
// whole block cycle runs), and creating, initialising and destroying a kernel.
#include "BenchKernel.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VELTRUM;
using namespace benchkernel;

static void BM_KernelEmptyRender (benchmark::State& state)
{
    SilentParameters parameters;
    EmptyPatternStore store;
    KRMSoftwareKernel* kernel = createRenderingKernel (parameters, store);
    if (kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    std::vector<float> outputs ((size_t) KRMSoftwareKernel::kOutputChannels * 32);

    for (auto _ : state)
    {
        kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, outputs.data(), 32);
        benchmark::DoNotOptimize (outputs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 32);
    KRMSoftwareKernel::destroy (kernel);
}
BENCHMARK (BM_KernelEmptyRender);

static void BM_KernelCreateInitDestroy (benchmark::State& state)
{
    useBenchResources();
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
