/*
 * Makes edited plug-in states by restoring a kit's state into a processor in this process,
 * changing it and reading back the chunk file it writes. Each public edit passes its change as a
 * callback to one shared routine, which switches the settings folder around the work and restores
 * it. That switch changes an environment variable of the whole process, so edits must not overlap.
 * An empty block stands for failure, and a loaded sample is also checked by searching the unpacked
 * state for its file name.
 */
#include "tests/vst/EditedStates.h"

#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "platform/Platform.h"
#include "plugin/KRMPresetChunkManager.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/vst/SoundingKit.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace VELTRUM
{
namespace test
{
namespace
{
juce::MemoryBlock editedState (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                               const std::function<void (KRMAudioProcessor&)>& edit)
{
    // The processor keeps its settings apart, so that the plug-in's stay as
    // they are, but it works on the plug-in's library (a sample path is an
    // attribute of the library's current kit).
    const juce::String config (std::getenv ("XDG_CONFIG_HOME"));
    // The library is looked up before the settings folder is switched, because afterwards the
    // plug-in's own library path could no longer be read. With no path stored, the default folder
    // is used.
    const auto library = platform::readLibPath().isNotEmpty() ? juce::File (platform::readLibPath())
                                                              : platform::makerSettingsFolder().getChildFile (VeltrumFindFolder::getLibraryName());
    const auto apart = platform::processTempFolder().getChildFile ("vst-settings");
    setenv ("XDG_CONFIG_HOME", apart.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    platform::writeLibPath (library.getFullPathName(), error);
    const auto file = writeProcessorStateChunk (vst, name + ".chunk", [&] (KRMAudioProcessor& processor) {
        processor.setStateInformation (kit.getData(), (int) kit.getSize());
        edit (processor);
    });
    // Other tests' processors start without a library.
    platform::libPathSettingsFile().deleteFile();
    // The folder is switched back only after the library path file is deleted; the other way
    // round, the deletion would hit the plug-in's own setting.
    setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
    juce::MemoryBlock state;
    if (file.existsAsFile())
        file.loadFileAsData (state);
    // Still empty if no chunk file was written, which callers take as failure.
    return state;
}
} // namespace

juce::MemoryBlock stateWithEffectTypes (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                        const std::vector<SlotType>& slots)
{
    return editedState (vst, kit, name, [&slots] (KRMAudioProcessor& processor) {
        for (const auto& s : slots)
            processor.getUIEventManager()->setEffectType (s.instrument, s.effect, true, true, s.type);
    });
}

juce::MemoryBlock stateWithDrumCopied (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                       int from, int to)
{
    return editedState (vst, kit, name, [from, to] (KRMAudioProcessor& processor) {
        std::vector<uint8_t> image;
        auto& chunk = *processor.getChunkManager();
        // The program is copied by way of its byte image: one program writes it and the other
        // parses the length returned, so the two share no data.
        const int length = chunk.getProgramPreset (from)->buildImage (image);
        chunk.getProgramPreset (to)->parseImage (image.data(), length);
    });
}

juce::MemoryBlock stateWithSampleLoaded (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                         int drum, const juce::File& file)
{
    // Stays false if the edit never runs, so that case also ends in an empty block.
    bool loaded = false;
    auto state = editedState (vst, kit, name, [drum, &file, &loaded] (KRMAudioProcessor& processor) {
        constexpr int kSampleGenerator = 3;
        unsigned int lengthMs = 0;
        // Drums count from 1 in this function but from 0 in loadSample, so drum 1 is passed as 0.
        loaded = processor.getUIEventManager()->loadSample (drum - 1, 0, 0, 0, kSampleGenerator, file, true, true, lengthMs);
    });
    // The state names the file (the drum's sample path), or the edit did not take.
    return loaded && stateNames (state, file.getFileName()) ? state : juce::MemoryBlock();
}

bool stateNames (const juce::MemoryBlock& state, const juce::String& text)
{
    juce::MemoryInputStream compressed (state, false);
    juce::GZIPDecompressorInputStream in (&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock plain;
    in.readIntoMemoryBlock (plain);
    // Built with an explicit length, because the unpacked state is binary and a zero byte would
    // otherwise end the search early.
    const std::string bytes (static_cast<const char*> (plain.getData()), plain.getSize());
    return bytes.find (text.toStdString()) != std::string::npos;
}
} // namespace test
} // namespace VELTRUM
