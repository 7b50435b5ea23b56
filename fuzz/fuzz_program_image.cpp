// The stored image of a drum program, as a stream (length in front, read
// over a reset program) and as a bare image read over a loaded program. A
// refused image leaves the program as it was and says why; an accepted one
// keeps the module, connection and coordinate limits, and its image written
// back loads again to the same image.
#include "fuzz/FuzzSupport.h"
#include "presets/KRMProgramPreset.h"

using namespace VELTRUM;

namespace
{
std::vector<uint8_t> imageOf (KRMProgramPreset& p)
{
    std::vector<uint8_t> image;
    p.buildImage (image);
    return image;
}

juce::MemoryBlock streamed (const std::vector<uint8_t>& image)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) image.size());
    out.write (image.data(), image.size());
    return out.getMemoryBlock();
}

void writeSeeds (const juce::File& folder)
{
    KRMProgramPreset preset;
    const int kinds[] = { KRMProgramPreset::kGeneratorAnalog, KRMProgramPreset::kGeneratorPhysicalModel,
                          KRMProgramPreset::kGeneratorSample };
    for (int kind : kinds)
        for (int variant = 0; variant < 2; ++variant)
        {
            std::vector<uint8_t> image;
            preset.buildDefaultImage (image, kind, variant);
            // The first byte picks the reader: 0 the stream, 1 the bare image.
            auto asStream = streamed (image);
            asStream.insert ("\0", 1, 0);
            krmfuzz::writeSeed (folder, "stream-" + juce::String (kind) + "-" + juce::String (variant), asStream);
            image.insert (image.begin(), 1);
            krmfuzz::writeSeed (folder, "image-" + juce::String (kind) + "-" + juce::String (variant), image);
        }
}

void checkLimits (KRMProgramPreset& p)
{
    KRM_FUZZ_CHECK (p.getUsedModuleCount() >= 0 && p.getUsedModuleCount() <= KRMProgramPreset::kMaxModules);
    KRM_FUZZ_CHECK (p.countUsedModules() <= KRMProgramPreset::kMaxModules);
    KRM_FUZZ_CHECK (p.getNumConnections() >= 0 && p.getNumConnections() <= KRMProgramPreset::kMaxConnections);
    KRM_FUZZ_CHECK (p.getCoordinateCount() >= 0 && p.getCoordinateCount() <= KRMProgramPreset::kMaxCoordinates);
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bare = (data[0] & 1) != 0;
    ++data;
    --size;

    static KRMProgramPreset preset;
    preset.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    const auto before = imageOf (preset);

    int result;
    if (bare)
    {
        result = preset.parseImage (data, (int) size);
    }
    else
    {
        juce::MemoryInputStream in (data, size, false);
        result = preset.loadImage (&in);
    }

    if (result < 0)
    {
        KRM_FUZZ_CHECK (preset.getLastError().isNotEmpty());
        KRM_FUZZ_CHECK (imageOf (preset) == before);
        return 0;
    }
    checkLimits (preset);

    const auto accepted = imageOf (preset);
    KRMProgramPreset again;
    const auto block = streamed (accepted);
    juce::MemoryInputStream in (block, false);
    KRM_FUZZ_CHECK (again.loadImage (&in) == 0);
    checkLimits (again);
    KRM_FUZZ_CHECK (imageOf (again) == accepted);
    return 0;
}
