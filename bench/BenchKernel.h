// What the kernel benchmarks share: click files in a private folder and the
// two readers whose absence keeps a kernel silent.
#pragma once

#include "kernel/KRMClickSounds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"

namespace benchkernel
{
struct SilentParameters final : VELTRUM::ParameterReaderInterface
{
    float getParameter (int) override { return 0.0f; }
};

struct EmptyPatternStore final : VELTRUM::PatternInfoReader
{
    int getSongLength() override { return 1; }
    const uint8_t* getPatternStoreData() override { return nullptr; }
};

inline void useBenchResources()
{
    const juce::File folder = VELTRUM::platform::processTempFolder().getChildFile ("bench-resources");
    juce::String error;
    VELTRUM::ClickSounds::ensureClickSoundFiles (folder, error);
    VELTRUM::setKernelResourcesFolder (folder);
}

// A created and initialised kernel with both readers attached (null on failure).
inline VELTRUM::KRMSoftwareKernel* createRenderingKernel (SilentParameters& parameters, EmptyPatternStore& store)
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
