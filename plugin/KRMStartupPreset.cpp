#include "plugin/KRMStartupPreset.h"

#include "platform/Platform.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/VeltrumPresetManager.h"
#include "presets/VeltrumPreferedPresetManager.h"

#include <memory>

namespace VELTRUM
{
namespace
{
// Reads the preset's file once: its attributes into a copy of the preset and
// its data image into the chunk manager's staging area, so that a damaged
// file is found before the selection or the instrument change. The data is
// inflated into inflated, where the staged image stays until it is taken.
// Why the file cannot be the start-up kit, or empty when the copy and the
// staged image are ready to take.
juce::String stagePreset (const VeltrumPreset& preset, KRMPresetChunkManager& chunk, std::unique_ptr<VeltrumPreset>& copy,
                          image::ImageBuffer& inflated)
{
    KRMStagingTarget target (chunk);
    // Room for the largest data section, address space only until it is
    // inflated into: in huge pages its tens of megabytes come in with a score
    // of faults rather than thousands.
    inflated.reserve ((size_t) preset.getMaxDataSize());
    platform::adviseHugePages (inflated.data(), inflated.capacity());
    copy = preset.clone(); // the library's own preset keeps its attributes as scanned
    copy->loadFromOwnFileWhole (&target, inflated);
    if (target.staged)
        return {};
    chunk.discardStagedData();
    if (target.seen)
        return "its instrument data is damaged (" + target.error + ")";
    return copy->getLastProblem().isNotEmpty() ? copy->getLastProblem() : juce::String ("it holds no instrument data");
}

// The defaults, and the library's new-project preset as the selection (so
// that the host state still names a preset).
StartupPresetResult startWithDefaults (KRMPresetFilterManager* selection, VeltrumPresetManager* library,
                                       KRMPresetChunkManager& chunk, const juce::String& why)
{
    chunk.loadDefaults();
    if (selection != nullptr && library != nullptr)
        selection->setCurrentPreset (library->getNewProjectPreset (&chunk));
    StartupPresetResult result;
    result.message = why + ": the instrument starts with its default kit";
    juce::Logger::writeToLog (result.message);
    return result;
}
} // namespace

StartupPresetResult loadStartupPreset (KRMPresetFilterManager& selection, VeltrumPresetManager* library,
                                       KRMPresetChunkManager& chunk, const juce::String& restoredPresetId)
{
    if (library == nullptr)
        return startWithDefaults (nullptr, nullptr, chunk, "No preset library");

    const auto root = library->getLibraryRoot();
    if (! root.isDirectory())
        return startWithDefaults (&selection, library, chunk, "The preset library " + root.getFullPathName().quoted() + " does not exist");

    // The last instance's kit first; when it is gone or damaged, the preferred one.
    juce::StringArray candidates;
    if (restoredPresetId.isNotEmpty())
        candidates.add (restoredPresetId);
    const auto preferredId = library->getPreferredPresetId (0);
    if (preferredId.isNotEmpty())
        candidates.addIfNotAlreadyThere (preferredId);

    juce::String why = "The preset library names no start-up kit in "
                       + VeltrumPreferedPresetManager::getListFile (root, library->getKind()).getFullPathName().quoted();
    for (const auto& id : candidates)
    {
        auto* preset = library->getIndexedPreset (id);
        if (preset == nullptr)
        {
            why = "The start-up kit " + id.quoted() + " is not in the preset library " + root.getFullPathName().quoted();
            continue;
        }
        std::unique_ptr<VeltrumPreset> copy;
        // Let go with the function: 38.5 MB that only this read needs.
        image::ImageBuffer inflated;
        const auto problem = stagePreset (*preset, chunk, copy, inflated);
        if (problem.isNotEmpty())
        {
            why = "The start-up kit " + preset->getFile().getFullPathName().quoted() + " cannot be read: " + problem;
            if (id != candidates[candidates.size() - 1])
                juce::Logger::writeToLog (why);
            continue;
        }
        if (selection.isBusy())
        {
            chunk.discardStagedData();
            return startWithDefaults (nullptr, nullptr, chunk, "The library selection is busy");
        }
        // What the read staged becomes the instrument, and the copy that read
        // it the selection: the file is read and inflated once.
        chunk.applyStagedData();
        selection.assignSharedPreset (std::move (copy));

        StartupPresetResult result;
        result.loaded = true;
        result.presetId = preset->getUniqueId();
        result.message = "Start-up kit: " + preset->getName() + " (" + preset->getFile().getFullPathName() + ")";
        juce::Logger::writeToLog (result.message);
        return result;
    }
    return startWithDefaults (&selection, library, chunk, why);
}

} // namespace VELTRUM
