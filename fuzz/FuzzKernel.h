// A running kernel for the targets that feed one: created once, its click
// files in the process's scratch folder, the processor's callbacks answered by
// nothing and both readers attached, so that every block renders. Never
// destroyed: the kernel runs threads of its own.
#pragma once

#include "fuzz/FuzzSupport.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"

#include <vector>

namespace krmfuzz
{
struct SilentProcessor final : VELTRUM::AudioProcessorInterface
{
    void setParameterFromControl (int, float, bool, bool, bool, bool, bool, bool, bool, bool, bool) override {}
    void handleControlEvent (int, int, int, int, int, int, int) override {}
    void signalControllerManager() override {}
    void processControllerInput() override {}
    void reloadState() override {}
};

struct KernelRig
{
    static constexpr int kChannels = VELTRUM::KRMSoftwareKernel::kOutputChannels;

    KernelRig()
    {
        const auto resources = scratchFile ("kernel-resources");
        juce::String error;
        VELTRUM::ClickSounds::writeClickSoundFiles (resources, error);
        VELTRUM::setKernelResourcesFolder (resources);
        kernel = VELTRUM::KRMSoftwareKernel::create();
        kernel->init();
        kernel->setProcessorInterface (&processor);
    }

    /** The readers go in last: from then on every block renders. */
    void attach (VELTRUM::ParameterReaderInterface& parameters)
    {
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }

    /** One block of every output channel into `output`. */
    void renderBlock() { kernel->render (0, nullptr, kChannels, output.data(), 32); }

    SilentProcessor processor;
    VELTRUM::KRMPatternRecallInfoReader store;
    VELTRUM::KRMSoftwareKernel* kernel = nullptr;
    std::vector<float> output = std::vector<float> ((size_t) kChannels * 32, 0.0f);
};
} // namespace krmfuzz
