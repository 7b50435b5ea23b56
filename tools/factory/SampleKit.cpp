// STAND-IN: the sample kit is written without samples until its renderer is built.
#include "tools/factory/KitBuilder.h"
#include "tools/factory/FactoryPatterns.h"

namespace VELTRUM
{
namespace factory
{
void buildSampleKit (KitBuilder& kit)
{
    for (int d = 0; d < kDrums; ++d)
        kit.setDrum (d, { "Drum " + juce::String (d + 1), kKindPercussion, krmattr::kSample });
    writeFactoryPatterns (kit.patterns());
}

bool writeSampleKitAudio (const juce::File&, juce::String&) { return true; }
} // namespace factory
} // namespace VELTRUM
