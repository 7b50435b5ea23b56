// STAND-IN: the physical-model kit is written with the default physical patch
// on every drum until its own voices are designed.
#include "tools/factory/KitBuilder.h"
#include "tools/factory/FactoryPatterns.h"

namespace VELTRUM
{
namespace factory
{
void buildPhysicalKit (KitBuilder& kit)
{
    for (int d = 0; d < kDrums; ++d)
        kit.setDrum (d, { "Drum " + juce::String (d + 1), kKindPercussion, krmattr::kPhysicalModel });
    writeFactoryPatterns (kit.patterns());
}
} // namespace factory
} // namespace VELTRUM
