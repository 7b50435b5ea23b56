#include "tests/vst/EditedStates.h"

#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMPresetChunkManager.h"
#include "tests/vst/SoundingKit.h"

#include <cstdlib>
#include <functional>

namespace VELTRUM
{
namespace test
{
namespace
{
juce::MemoryBlock editedState (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                               const std::function<void (KRMAudioProcessor&)>& edit)
{
    // The processor keeps its settings apart; the plug-in's stay where they are.
    const juce::String config (std::getenv ("XDG_CONFIG_HOME"));
    const auto file = writeProcessorStateChunk (vst, name + ".chunk", [&] (KRMAudioProcessor& processor) {
        processor.setStateInformation (kit.getData(), (int) kit.getSize());
        edit (processor);
    });
    setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
    juce::MemoryBlock state;
    if (file.existsAsFile())
        file.loadFileAsData (state);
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
        const int length = chunk.getProgramPreset (from)->buildImage (image);
        chunk.getProgramPreset (to)->parseImage (image.data(), length);
    });
}

juce::MemoryBlock stateWithSampleLoaded (const VstHarness& vst, const juce::MemoryBlock& kit, const juce::String& name,
                                         int drum, const juce::File& file)
{
    return editedState (vst, kit, name, [drum, &file] (KRMAudioProcessor& processor) {
        constexpr int kSampleGenerator = 3;
        unsigned int lengthMs = 0;
        processor.getUIEventManager()->loadSample (drum - 1, 0, 0, 0, kSampleGenerator, file, true, true, lengthMs);
    });
}
} // namespace test
} // namespace VELTRUM
