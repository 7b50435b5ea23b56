// What the kernel benchmarks share: the kernel's resource files in a private
// folder, and a kernel with its readers attached so the whole block cycle runs.
#pragma once

#include "kernel/KRMClickSounds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"

#include <cmath>
#include <vector>

namespace krmbench
{
/** True when the n samples carry sound and no NaN or infinity: a benchmark that
    times a busy module refuses to report when what it timed was silent. */
inline bool sounds (const float* x, int n)
{
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    return energy > 0.0 && std::isfinite (energy);
}

inline void useBenchResources()
{
    const juce::File folder = VELTRUM::platform::processTempFolder().getChildFile ("bench-resources");
    juce::String error;
    VELTRUM::ClickSounds::ensureClickSoundFiles (folder, error);
    VELTRUM::setKernelResourcesFolder (folder);
}

struct SilentParameters final : VELTRUM::ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

/** A created and initialised kernel reading silent parameters and an empty
    pattern store; `kernel` is null when it could not be created. */
struct BenchKernel
{
    BenchKernel()
    {
        useBenchResources();
        kernel = VELTRUM::KRMSoftwareKernel::create();
        if (kernel == nullptr)
            return;
        kernel->init();
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }
    ~BenchKernel()
    {
        if (kernel != nullptr)
            VELTRUM::KRMSoftwareKernel::destroy (kernel);
    }
    BenchKernel (const BenchKernel&) = delete;
    BenchKernel& operator= (const BenchKernel&) = delete;

    void render (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b)
            kernel->render (0, nullptr, VELTRUM::KRMSoftwareKernel::kOutputChannels, outputs.data(), 32);
    }

    SilentParameters parameters;
    VELTRUM::KRMPatternRecallInfoReader store;
    VELTRUM::KRMSoftwareKernel* kernel = nullptr;
    std::vector<float> outputs = std::vector<float> ((size_t) VELTRUM::KRMSoftwareKernel::kOutputChannels * 32);
};
} // namespace krmbench
