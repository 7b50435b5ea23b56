/*
 * Builds the factory kits into a staging folder inside the library, then swaps them in for the
 * live factory folder by renaming. The live folder is not touched until all the kits are written,
 * so a failed build leaves the installed ones as they were. The preferred list is handled last,
 * once the kits it may point to are in place. Failures travel up as false, with the caller's error
 * string passed down through the steps.
 */
#include "tools/factory/FactoryLibrary.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"
#include "presets/KRMPreset.h"
#include "presets/KRMProgramPreset.h"
#include "presets/VeltrumFindFolder.h"
#include "tools/factory/KitBuilder.h"

namespace VELTRUM
{
namespace factory
{
namespace
{
// Factory ids begin so; a preferred list naming anything else is the user's choice.
constexpr const char* kFactoryIdPrefix = "F_KRM_";

bool writeKit (const FactoryKitName& which, int generatorKind, void (*build) (KitBuilder&),
               const juce::File& stagingLibrary, juce::String& error)
{
    KitBuilder kit (which.name, which.id, generatorKind);
    build (kit);
    if (! kit.write (stagingLibrary, error))
        return false;
    // Only the sample generator needs audio beside its preset; it goes into the preset folder of
    // this kit under the same staging root, so the later swap moves both together.
    if (generatorKind == KRMProgramPreset::kGeneratorSample)
        return writeSampleKitAudio (KRMPreset::presetFolderIn (stagingLibrary, false, which.name), error);
    return true;
}

// The id a preferred list names first; empty when there is none.
juce::String firstPreferredId (const juce::File& list)
{
    juce::MemoryBlock bytes;
    if (! list.existsAsFile() || ! list.loadFileAsData (bytes) || bytes.getSize() <= 4)
        return {};
    // Skips the four-byte integer that preferredListBytes puts first. The strnlen limit keeps the
    // read inside the block when the file has no terminating zero.
    const char* text = static_cast<const char*> (bytes.getData()) + 4;
    return juce::String::fromUTF8 (text, (int) strnlen (text, bytes.getSize() - 4));
}

bool writePreferredList (const juce::File& libraryRoot, juce::String& error)
{
    const auto list = libraryRoot.getChildFile (kPreferredListFile);
    const auto current = firstPreferredId (list);
    // A list that names a preset of the user's stays as it is.
    if (current.isNotEmpty() && ! current.startsWith (kFactoryIdPrefix))
        return true;
    // Reached when the list is missing, too short, empty or starts with a factory id, so a list
    // naming another factory kit is also set back to the analog kit.
    const auto bytes = preferredListBytes (kAnalogKit.id);
    return files::writeAtomically (list, bytes.getData(), bytes.getSize(), error);
}
} // namespace

juce::MemoryBlock preferredListBytes (const juce::String& presetId)
{
    juce::MemoryOutputStream out;
    out.writeInt (0);
    // writeString ends the text with a zero byte: a ten-character ASCII id gives 4 + 10 + 1 = 15
    // bytes.
    out.writeString (presetId);
    return out.getMemoryBlock();
}

juce::File defaultLibraryRoot()
{
    const auto stored = platform::readLibPath();
    // A relative path would depend on the working directory, so it falls through to the default
    // folder.
    if (stored.isNotEmpty() && juce::File::isAbsolutePath (stored))
        return juce::File (stored);
    return platform::makerSettingsFolder().getChildFile (VeltrumFindFolder::getLibraryName());
}

bool installFactoryLibrary (const juce::File& libraryRoot, juce::String& error)
{
    if (! platform::ensureFolder (libraryRoot, error))
        return false;
    // Staged beside the live folder (same file system, so the swap is a rename).
    const auto staging = libraryRoot.getChildFile (".factory-staging");
    // Clears whatever an interrupted run left, which would otherwise be moved in with the new
    // kits.
    platform::removeTreeNoFollow (staging);
    if (! platform::ensureFolder (staging, error))
        return false;

    // The && chain stops at the first kit that fails, so error still describes that one.
    const bool built = writeKit (kAnalogKit, KRMProgramPreset::kGeneratorAnalog, buildAnalogKit, staging, error)
                       && writeKit (kPhysicalKit, KRMProgramPreset::kGeneratorPhysicalModel, buildPhysicalKit, staging, error)
                       && writeKit (kSampleKit, KRMProgramPreset::kGeneratorSample, buildSampleKit, staging, error)
                       && writeKit (kMotionKit, KRMProgramPreset::kGeneratorAnalog, buildMotionKit, staging, error);
    if (! built)
    {
        platform::removeTreeNoFollow (staging);
        return false;
    }

    const auto live = libraryRoot.getChildFile (krmattr::kFactory);
    const auto old = libraryRoot.getChildFile (".factory-old");
    // The name must be free before the live folder can be moved to it.
    platform::removeTreeNoFollow (old);
    if (live.exists() && ! live.moveFileTo (old))
    {
        error = "cannot move the old " + live.getFullPathName() + " aside";
        platform::removeTreeNoFollow (staging);
        return false;
    }
    if (! staging.getChildFile (krmattr::kFactory).moveFileTo (live))
    {
        error = "cannot put the new factory kits in " + live.getFullPathName();
        // On a first install there was no live folder, hence nothing to put back.
        if (old.exists())
            old.moveFileTo (live);
        platform::removeTreeNoFollow (staging);
        return false;
    }
    platform::removeTreeNoFollow (old);
    platform::removeTreeNoFollow (staging);
    // The new kits stay installed even if this last write fails and the function returns false.
    return writePreferredList (libraryRoot, error);
}

} // namespace factory
} // namespace VELTRUM
