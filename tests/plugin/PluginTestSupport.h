// What the plug-in tests share: a fresh preference file, a fresh settings
// folder for a processor, and a library selection whose current preset's
// drum attributes a test sets.
#pragma once

#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>
#include <map>
#include <utility>

namespace krmtest
{
// A "plugin.prefs" in a folder of its own.
inline juce::File freshPrefsFile()
{
    static int counter = 0;
    auto folder = VELTRUM::platform::processTempFolder().getChildFile ("prefs-" + juce::String (++counter));
    folder.createDirectory();
    return folder.getChildFile ("plugin.prefs");
}

// Points the settings folder (XDG_CONFIG_HOME) at a new, empty folder, so that
// a processor starts from no stored settings.
inline juce::File useFreshSettingsFolder (const juce::String& name)
{
    auto home = VELTRUM::platform::processTempFolder().getChildFile (name);
    home.deleteRecursively();
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    return home;
}

// A processor as a host makes it, prepared for blocks of hostBlock samples
// at 44.1 kHz; null when it cannot be made.
inline std::unique_ptr<VELTRUM::KRMAudioProcessor> makePreparedProcessor (int hostBlock)
{
    std::unique_ptr<VELTRUM::KRMAudioProcessor> p (VELTRUM::KRMAudioProcessor::createInstrumentProcessor (false));
    if (p != nullptr)
        p->prepareToPlay (44100.0, hostBlock);
    return p;
}

// Host blocks and the message loop, as a running host drives them, until
// done() answers true or the time is up; answers done().
template <typename Done>
bool runHostUntil (VELTRUM::KRMAudioProcessor& p, int hostBlock, Done&& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::AudioBuffer<float> buffer (34, hostBlock);
    while (! done() && std::chrono::steady_clock::now() < deadline)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
        if (! done())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return done();
}

// The main pair's left channel over `blocks` host blocks that follow
// `silence` blocks of nothing: a note at the first, let go at the eighth.
inline std::vector<float> renderNote (VELTRUM::KRMAudioProcessor& p, int hostBlock, int note, int blocks, int silence = 0)
{
    std::vector<float> out;
    juce::AudioBuffer<float> buffer (34, hostBlock);
    for (int b = -silence; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        if (b == 8)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        if (b >= 0)
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
    }
    return out;
}

inline double energyOf (const std::vector<float>& samples)
{
    double e = 0.0;
    for (float v : samples)
        e += (double) v * v;
    return e;
}

// A host's play head at 120 BPM whose position and play state the test moves.
struct HostPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        return info;
    }
    bool playing = false;
    double ppq = 0.0;
    int64_t samples = 0;
};

// The current preset of the library selection: its drums' attributes, the
// lock a name request tries and whether a preset is current at all.
struct FakeLibrarySelection : VELTRUM::KRMDrumAttributeAccess
{
    bool getDrumAttribute (int drum, const juce::String& name, juce::String& value) override
    {
        if (! hasPreset)
            return false;
        const auto it = attributes.find ({ drum, name });
        value = it != attributes.end() ? it->second : juce::String();
        return true;
    }
    void setDrumAttribute (int drum, const juce::String& name, const juce::String& value) override
    {
        attributes[{ drum, name }] = value;
    }
    bool lock (bool) override { return ! busy; }
    void unlock() override {}
    bool hasCurrentPreset() override { return hasPreset; }

    std::map<std::pair<int, juce::String>, juce::String> attributes;
    bool hasPreset = true;
    bool busy = false;
};
} // namespace krmtest
