#include "tests/vst/SoundingKit.h"

#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace VELTRUM
{
namespace test
{
namespace
{
// The envelope of the patch as a short hit: no sustain, decay and release of
// about 5 ms (block words 9-11 of the Envelope), so that hits stand apart
// even when shuffle brings them within a tenth of a step.
void makeShortHit (KRMProgramPreset& image)
{
    constexpr int kDecayWord = 9, kReleaseWord = 10, kSustainWord = 11;
    constexpr int kFiveMilliseconds = 80;
    image.setModuleWord (kSlotFirstEnvelope, kDecayWord, kFiveMilliseconds);
    image.setModuleWord (kSlotFirstEnvelope, kReleaseWord, kFiveMilliseconds);
    image.setModuleWord (kSlotFirstEnvelope, kSustainWord, 0);
}
} // namespace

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

juce::File writeSoundingKitChunk (VstHarness& vst, const juce::String& name,
                                  const std::function<void (KRMAudioProcessor&)>& edit, int drums)
{
    return writeProcessorStateChunk (vst, name, [&] (KRMAudioProcessor& processor) {
        for (int drum = 1; drum <= drums; ++drum)
        {
            auto& image = *processor.getChunkManager()->getProgramPreset (drum);
            krmtest::patchAnalogDrumImage (image);
            makeShortHit (image);
        }
        if (edit)
            edit (processor);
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

double energyFrom (const juce::AudioBuffer<float>& audio, double sampleRate, double fromSecond)
{
    double e = 0.0;
    const int first = juce::jlimit (0, audio.getNumSamples(), (int) (fromSecond * sampleRate));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = first; i < audio.getNumSamples(); ++i)
            e += (double) audio.getSample (c, i) * audio.getSample (c, i);
    return e;
}
std::vector<int64_t> onsets (const juce::AudioBuffer<float>& audio, double sampleRate, float threshold, double quietSeconds)
{
    std::vector<int64_t> out;
    const int64_t quiet = (int64_t) (quietSeconds * sampleRate);
    int64_t below = quiet;
    const float* x = audio.getReadPointer (0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        if (std::fabs (x[i]) > threshold)
        {
            if (below >= quiet)
                out.push_back (i);
            below = 0;
        }
        else
            ++below;
    }
    return out;
}

float peakOver (const juce::AudioBuffer<float>& audio, int64_t from, int64_t length)
{
    const int64_t end = std::min<int64_t> (audio.getNumSamples(), from + length);
    float peak = 0.0f;
    for (int64_t i = std::max<int64_t> (0, from); i < end; ++i)
        peak = std::max (peak, std::fabs (audio.getSample (0, (int) i)));
    return peak;
}
} // namespace test
} // namespace VELTRUM
