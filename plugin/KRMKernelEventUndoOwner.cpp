// The undo actions' owner: what the actions change in the processor's value
// store, chunk manager and current preset, and what they ask of the UI event
// manager and the kernel.
#include "plugin/KRMKernelEventServices.h"

#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"

#include <vector>

namespace VELTRUM
{
namespace
{
// The values a kit or instrument undo brings back: the main values and the
// preferences. The drums' kinds and generators are their attributes (they
// come back with the attribute snapshots); run-time values (transport,
// selection, modes) are the session's, not the kit's, and the kernel is not
// told of them by a reload.
struct ValueRange
{
    int first, count;
};
constexpr ValueRange kUndoValueRanges[] = {
    { 0, parameters::kNumMainValues },
    { parameters::kFirstPreference, parameters::kNumPreferences },
};

constexpr size_t undoValueCount() noexcept
{
    size_t n = 0;
    for (const auto& r : kUndoValueRanges)
        n += (size_t) r.count;
    return n;
}

void copyIntoBlock (const std::vector<uint8_t>& bytes, juce::MemoryBlock& out)
{
    out.replaceAll (bytes.data(), bytes.size());
}
} // namespace

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

//==============================================================================
void KRMKernelEventServices::setParameterForUndo (int id, float value)
{
    if (auto* handler = mProcessor.getParameterHandler())
        handler->setParameter (id, value);
    // Command 12 with only the GUI flag: the kernel applies it and reports
    // no first change, so the undo makes no new edit of its own.
    if (auto* proxy = mKernel.kernel().getProxy())
        proxy->sendSetParameter (id, value, false, false, true, false, false);
    mProcessor.notifyHostParameter (id, value);
}

void KRMKernelEventServices::storeParameterForUndo (int id, float value)
{
    if (auto* manager = mProcessor.getUIEventManager())
        manager->setParameter (id, value, false, false, true, false, false, true, false);
    else if (auto* handler = mProcessor.getParameterHandler())
        handler->setParameter (id, value);
}

void KRMKernelEventServices::sendDisplayText (const juce::String& text, bool flag)
{
    if (auto* manager = mProcessor.getUIEventManager())
        manager->sendDisplayText (text, true, flag, 0, 0);
    else
        mKernel.sendDisplayText (text);
}

bool KRMKernelEventServices::isEditorOpen() { return mProcessor.getOpenEditor() != nullptr; }

// GUI message 0 (a track, or 16 for all) and 1 (the song chain), posted to
// the open editor's views.
void KRMKernelEventServices::sendPatternDataChanged (int track)
{
    if (auto* editor = mProcessor.getOpenEditor())
    {
        auto* message = new VJGuiMessage (1, 0);
        message->ints[0] = track;
        editor->hub().sendGuiMessage (kPatternDataMessage, message, false);
    }
}

void KRMKernelEventServices::sendSongChainChanged()
{
    if (auto* editor = mProcessor.getOpenEditor())
        editor->hub().sendGuiMessage (kSongChainMessage, new VJGuiMessage (0, 0), false);
}

void KRMKernelEventServices::setEditorParameter (int id, float value, bool sendToKernel)
{
    if (auto* editor = mProcessor.getOpenEditor())
        editor->setParameterValue (id, value, true, sendToKernel, false, false);
}

void KRMKernelEventServices::refreshCurrentPreset (int)
{
    if (auto* editor = mProcessor.getOpenEditor())
        editor->refreshCurrentPreset();
}

//==============================================================================
void KRMKernelEventServices::writeParameterValues (juce::MemoryBlock& out)
{
    out.setSize (undoValueCount() * sizeof (float));
    juce::MemoryOutputStream stream (out, false);
    auto* handler = mProcessor.getParameterHandler();
    for (const auto& range : kUndoValueRanges)
        for (int id = range.first; id < range.first + range.count; ++id)
            stream.writeFloat (handler != nullptr ? handler->getParameter (id) : 0.0f);
}

bool KRMKernelEventServices::readParameterValues (const juce::MemoryBlock& image)
{
    auto* handler = mProcessor.getParameterHandler();
    if (handler == nullptr || image.getSize() != undoValueCount() * sizeof (float))
        return false;
    juce::MemoryInputStream stream (image, false);
    for (const auto& range : kUndoValueRanges)
        for (int id = range.first; id < range.first + range.count; ++id)
            handler->setParameter (id, stream.readFloat());
    return true;
}

void KRMKernelEventServices::writeProgram (int drum, juce::MemoryBlock& out)
{
    out.reset();
    auto* chunk = mProcessor.getChunkManager();
    if (auto* program = chunk != nullptr ? chunk->getProgramPreset (drum + 1) : nullptr)
    {
        std::vector<uint8_t> bytes;
        program->buildImage (bytes);
        copyIntoBlock (bytes, out);
    }
}

bool KRMKernelEventServices::readProgram (int drum, const juce::MemoryBlock& image)
{
    auto* chunk = mProcessor.getChunkManager();
    auto* program = chunk != nullptr ? chunk->getProgramPreset (drum + 1) : nullptr;
    const auto* bytes = static_cast<const uint8_t*> (image.getData());
    if (program == nullptr || ! program->isLoadableImage (bytes, (int) image.getSize()))
        return false;
    return program->loadCheckedImage (bytes, (int) image.getSize()) == 0;
}

void KRMKernelEventServices::writeProject (juce::MemoryBlock& out)
{
    out.reset();
    if (auto* chunk = mProcessor.getChunkManager())
    {
        std::vector<uint8_t> bytes;
        chunk->getProjectPreset().buildImage (bytes);
        copyIntoBlock (bytes, out);
    }
}

bool KRMKernelEventServices::readProject (const juce::MemoryBlock& image)
{
    auto* chunk = mProcessor.getChunkManager();
    const auto* bytes = static_cast<const uint8_t*> (image.getData());
    if (chunk == nullptr || ! chunk->getProjectPreset().isReadableImage (bytes, (int) image.getSize()))
        return false;
    return chunk->getProjectPreset().parseImage (bytes, (int) image.getSize()) >= 0;
}

bool KRMKernelEventServices::withCurrentPreset (const std::function<void (KRMPreset&)>& use)
{
    auto* selection = mProcessor.getFilterManager (0);
    if (selection == nullptr || ! selection->hasCurrentPreset())
        return false;
    // The lock is recursive for its owner: a loader that holds it while it
    // builds its action gets it here too.
    if (! selection->lock (true))
    {
        juce::Logger::writeToLog ("Undo: the current preset is busy; its drum attributes were not kept");
        return false;
    }
    auto* preset = dynamic_cast<KRMPreset*> (selection->getCurrentPreset());
    if (preset != nullptr)
        use (*preset);
    selection->lock (false);
    return preset != nullptr;
}

bool KRMKernelEventServices::writeDrumAttributes (int drum, juce::XmlElement& root)
{
    return withCurrentPreset ([&] (KRMPreset& preset) { preset.writeDrumAttributesXml (drum, root); });
}

bool KRMKernelEventServices::readDrumAttributes (int drum, const juce::XmlElement& root)
{
    return withCurrentPreset ([&] (KRMPreset& preset) { preset.readDrumAttributesXml (drum, &root); });
}

bool KRMKernelEventServices::writeKitName (juce::String& name)
{
    return withCurrentPreset ([&] (KRMPreset& preset) { name = preset.getAttribute (krmattr::kKit); });
}

bool KRMKernelEventServices::readKitName (const juce::String& name)
{
    return withCurrentPreset ([&] (KRMPreset& preset) { preset.setAttribute (krmattr::kKit, name, true); });
}

//==============================================================================
bool KRMKernelEventServices::restoreKitFromUndo()
{
    // The kit reload that follows (reloadKitSamples) has the whole restored
    // instrument loaded into the kernel at once, then its samples: one load.
    return ! isReloadBusy() && mProcessor.getInstrumentPush() != nullptr;
}

// The UI event manager's kit reload: the whole instrument through the
// processor's load, then each drum's sample loads.
bool KRMKernelEventServices::reloadKitSamples()
{
    auto* manager = mProcessor.getUIEventManager();
    return manager != nullptr && ! isReloadBusy() && manager->restoreKitFromUndo();
}

bool KRMKernelEventServices::restoreInstrumentFromUndo (int drum)
{
    auto* manager = mProcessor.getUIEventManager();
    return manager != nullptr && ! isReloadBusy() && manager->restoreInstrumentFromUndo (drum);
}

bool KRMKernelEventServices::isReloadBusy()
{
    auto* manager = mProcessor.getUIEventManager();
    if (manager == nullptr)
        return false;
    auto* loader = manager->getLoader();
    return manager->isLoadBusy() || (loader != nullptr && loader->isRunning());
}

bool KRMKernelEventServices::isLoadRunning() { return getPendingReloads() > 0 || isReloadBusy(); }

bool KRMKernelEventServices::loadSample (int drum, int layer, const juce::File& file, bool checkFreeSlot, bool updateAttributes)
{
    auto* manager = mProcessor.getUIEventManager();
    unsigned int lengthMs = 0;
    constexpr int kSampleGenerator = 3;
    return manager != nullptr
           && manager->loadSample (drum, layer, 0, 0, kSampleGenerator, file, checkFreeSlot, updateAttributes, lengthMs);
}

bool KRMKernelEventServices::clearSample (int drum, int layer)
{
    auto* manager = mProcessor.getUIEventManager();
    return manager != nullptr && manager->clearSample (drum, layer);
}

// The layer's own load (or clear) is what the kernel plays; what follows
// from the drum's layers as a whole is its macros' fit to the longest sample.
void KRMKernelEventServices::reloadDrumSamples (int drum)
{
    if (auto* manager = mProcessor.getUIEventManager())
        manager->refitDrumToSamples (drum);
}

juce::String KRMKernelEventServices::getSampleFilePath (int drum, int layer)
{
    juce::String path;
    auto* library = KRMPresetManager::getInstance();
    if (library != nullptr)
        withCurrentPreset ([&] (KRMPreset& preset) { path = library->getSampleFilePath (preset, drum, layer); });
    return path;
}

void KRMKernelEventServices::showAlert (const juce::String& title, const juce::String& message)
{
    if (alert)
        alert (title, message);
    else
        juce::Logger::writeToLog (title + ": " + message);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
