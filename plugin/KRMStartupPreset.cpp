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
// With held, the pattern store's pieces are left out of inflated and checked
// as they are read into the store, when the image is taken. Why the file
// cannot be the start-up kit, or empty when the copy and the staged image
// are ready to take.
juce::String stagePreset (const VeltrumPreset& preset, KRMPresetChunkManager& chunk, std::unique_ptr<VeltrumPreset>& copy,
                          image::ImageBuffer& inflated, zstream::HeldPieces* held)
{
    KRMStagingTarget target (chunk);
    // Room for the largest data section, address space only until it is
    // inflated into. When all of it is, in huge pages its tens of megabytes
    // come in with a score of faults rather than thousands; with the store
    // held, only its first and last pieces are, in a few small pages.
    inflated.reserve ((size_t) preset.getMaxDataSize());
    if (held != nullptr)
        chunk.holdStorePieces (*held, inflated);
    else
        platform::adviseHugePages (inflated.data(), inflated.capacity());
    copy = preset.clone(); // the library's own preset keeps its attributes as scanned
    copy->loadFromOwnFileWhole (&target, inflated, held);
    chunk.holdNoStorePieces(); // a file that never reached the stage leaves no hold behind
    if (target.staged && ! copy->hadDamagedData())
        return {};
    chunk.discardStagedData();
    if (target.staged) // read, but from a stream that did not check out
        return "its instrument data is damaged (" + copy->getLastProblem() + ")";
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
        // Let go with the function: what only this read needs.
        image::ImageBuffer inflated;
        zstream::HeldPieces held;
        auto problem = stagePreset (*preset, chunk, copy, inflated, &held);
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
        if (! chunk.applyStaged())
        {
            // A held piece of the store did not check out. Read whole, the
            // file tells a damaged stream from a piece the split mistook.
            juce::Logger::writeToLog ("The start-up kit " + preset->getFile().getFullPathName().quoted() + " is read again whole: "
                                      + chunk.getLastError());
            held.clear();
            problem = stagePreset (*preset, chunk, copy, inflated, nullptr);
            if (problem.isNotEmpty())
            {
                why = "The start-up kit " + preset->getFile().getFullPathName().quoted() + " cannot be read: " + problem;
                if (id != candidates[candidates.size() - 1])
                    juce::Logger::writeToLog (why);
                continue;
            }
            chunk.applyStaged();
        }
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
