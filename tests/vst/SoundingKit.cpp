#include "tests/vst/SoundingKit.h"

#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"

#include <cstdlib>
#include <memory>

namespace VELTRUM
{
namespace test
{
juce::File writeProcessorStateChunk (const VstHarness& vst, const juce::String& name,
                                     const std::function<void (KRMAudioProcessor&)>& edit)
{
    // The processor keeps its preference files in a settings folder of this run.
    const auto home = platform::processTempFolder().getChildFile ("vst-settings");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::MemoryBlock state;
    {
        std::unique_ptr<KRMAudioProcessor> processor (KRMAudioProcessor::createInstrumentProcessor (false));
        if (processor == nullptr)
            return {};
        edit (*processor);
        processor->getStateInformation (state);
    }
    VeltrumFindFolder::deleteInstance();
    auto file = vst.tempFile (name);
    file.replaceWithData (state.getData(), state.getSize());
    return file;
}

juce::File writeSoundingKitChunk (VstHarness& vst, const juce::String& name)
{
    return writeProcessorStateChunk (vst, name, [] (KRMAudioProcessor& processor) {
        krmtest::patchAnalogDrumImage (*processor.getChunkManager()->getProgramPreset (1));
    });
}

// Drum 1 struck every half second from `from` seconds on, `count` times.
juce::String drumOneNotes (double from, int count)
{
    // krm-host reads beats: two a second at the tempo the renders give (120).
    juce::StringArray notes;
    for (int i = 0; i < count; ++i)
        notes.add (juce::String (2.0 * (from + 0.5 * i), 2) + ":" + juce::String (kDrumOneNote) + ":110:0.4:1");
    return notes.joinIntoString (",");
}

// The energy of every channel from `fromSecond` on.
double energyFrom (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSecond)
{
    double e = 0.0;
    const int first = juce::jlimit (0, audio.getNumSamples(), (int) (fromSecond * sampleRate));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = first; i < audio.getNumSamples(); ++i)
            e += (double) audio.getSample (c, i) * audio.getSample (c, i);
    return e;
}
} // namespace test
} // namespace VELTRUM
