// What the kernel benchmarks share: click files in a private folder, a
// parameter reader that reads 0, and a kernel with its readers attached.
#pragma once

#include "kernel/KRMClickSounds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"

namespace benchkernel
{
struct SilentParameters final : VELTRUM::ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

inline void useBenchResources()
{
    const juce::File folder = VELTRUM::platform::processTempFolder().getChildFile ("bench-resources");
    juce::String error;
    VELTRUM::ClickSounds::ensureClickSoundFiles (folder, error);
    VELTRUM::setKernelResourcesFolder (folder);
}

// A created and initialised kernel with both readers attached (null on failure).
inline VELTRUM::KRMSoftwareKernel* createRenderingKernel (SilentParameters& parameters, VELTRUM::KRMPatternRecallInfoReader& store)
{
    useBenchResources();
    VELTRUM::KRMSoftwareKernel* kernel = VELTRUM::KRMSoftwareKernel::create();
    if (kernel == nullptr)
        return nullptr;
    kernel->init();
    kernel->setParameterReader (&parameters);
    kernel->setPatternInfoReader (&store);
    return kernel;
}
} // namespace benchkernel
