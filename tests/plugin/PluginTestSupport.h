// What the plug-in tests share: a fresh preference file, a fresh settings
// folder for a processor, and a library selection whose current preset's
// drum attributes a test sets.
#pragma once

#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "plugin/KRMParameterHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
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
