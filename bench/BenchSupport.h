// What the kernel benchmarks share: the kernel's resource files in a private folder.
#pragma once

#include "kernel/KRMClickSounds.h"
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"

namespace krmbench
{
inline void useBenchResources()
{
    const juce::File folder = VELTRUM::platform::processTempFolder().getChildFile ("bench-resources");
    juce::String error;
    VELTRUM::ClickSounds::ensureClickSoundFiles (folder, error);
    VELTRUM::setKernelResourcesFolder (folder);
}
} // namespace krmbench
