// Kernel timing: one render call with no commands (readers attached, so the
// whole block cycle runs), and creating, initialising and destroying a kernel.
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VELTRUM;

namespace
{
struct SilentParameters final : ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

void useBenchResources()
{
    const juce::File folder = platform::processTempFolder().getChildFile ("bench-resources");
    juce::String error;
    ClickSounds::ensureClickSoundFiles (folder, error);
    setKernelResourcesFolder (folder);
}
} // namespace

static void BM_KernelEmptyRender (benchmark::State& state)
{
    useBenchResources();
    KRMSoftwareKernel* kernel = KRMSoftwareKernel::create();
    if (kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    kernel->init();
    SilentParameters parameters;
    KRMPatternRecallInfoReader store;
    kernel->setParameterReader (&parameters);
    kernel->setPatternInfoReader (&store);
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
