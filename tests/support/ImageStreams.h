// Helpers for tests of the stored program and project images: build an image,
// and frame it behind a stored length as the preset streams carry it.
#pragma once

#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace VELTRUM
{
namespace test
{
template <typename Preset>
std::vector<uint8_t> imageOf (Preset& preset)
{
    std::vector<uint8_t> image;
    preset.buildImage (image);
    return image;
}

// The image behind a stored length, which may differ from its real size.
inline juce::MemoryBlock streamed (const std::vector<uint8_t>& image, int storedLength)
{
    juce::MemoryOutputStream out;
    out.writeInt (storedLength);
    out.write (image.data(), image.size());
    return out.getMemoryBlock();
}
} // namespace test
} // namespace VELTRUM
