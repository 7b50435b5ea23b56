// The factory library: the project's own kits written in the library layout
// (library / "Factory" / kit name / kit name + ".dat", packed samples in the
// kit's folder / "Audio" / "Drum"n / "Layer"m) and the preferred start-up
// preset list (library / "prefered_preset_0.prefs") naming the analog kit.
//
// Installing replaces the "Factory" folder only: the kits are built in a
// staging folder beside it and swapped in once every one is complete, so a
// failure leaves the old factory kits as they were, and a user's own presets
// ("User" and anything else under the root) are never touched.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
namespace factory
{
struct FactoryKitName
{
    const char* id;
    const char* name;
};

// The kits in the order they are written; the first is the start-up kit.
constexpr FactoryKitName kAnalogKit { "F_KRM_0001", "Analog Foundry" };
constexpr FactoryKitName kPhysicalKit { "F_KRM_0002", "Plucked and Struck" };
constexpr FactoryKitName kSampleKit { "F_KRM_0003", "Rendered Layers" };
// The analog drums with motion lanes on their grooves.
constexpr FactoryKitName kMotionKit { "F_KRM_0004", "Moving Lines" };
constexpr FactoryKitName kFactoryKits[] = { kAnalogKit, kPhysicalKit, kSampleKit, kMotionKit };

constexpr const char* kPreferredListFile = "prefered_preset_0.prefs";

// Writes every factory kit and the preferred list into the library root
// (created when missing). False, with the reason, when anything failed.
bool installFactoryLibrary (const juce::File& libraryRoot, juce::String& error);

// The library root the instrument uses: the stored library path, else the
// default root in the settings folder.
juce::File defaultLibraryRoot();

// Writes the drum kinds' default pictures into the instrument's icons folder
// (under its resources), the ones a drum without a picture of its own shows.
bool installDefaultIcons (juce::String& error);

// The preferred-list file's bytes for one id: position 0, the id and its zero byte.
juce::MemoryBlock preferredListBytes (const juce::String& presetId);

} // namespace factory
} // namespace VELTRUM
