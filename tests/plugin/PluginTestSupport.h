// What the plug-in tests share: a fresh preference file, a fresh settings
// folder for a processor, and a library selection whose current preset's
// drum attributes a test sets.
#pragma once

#include "platform/Platform.h"
#include "support/LogCapture.h"
#include "support/RealtimeChecks.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"
#include "kernel/KRMUIEventManager.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <functional>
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

// A host's audio thread in real time: renderOne (block number) from the
// start until stopped or maxBlocks, a pause between blocks; what the blocks
// after the first do on the thread is counted (the first sets up the thread).
class RealtimeHostThread
{
public:
    RealtimeHostThread (std::function<void (int)> renderOne, int maxBlocks, int pauseMicros)
        : mThread ([this, renderOne = std::move (renderOne), maxBlocks, pauseMicros] {
              renderOne (mBlocks.load());
              ++mBlocks;
              RealtimeScope scope;
              while (! mStop.load() && mBlocks.load() < maxBlocks)
              {
                  renderOne (mBlocks.load());
                  ++mBlocks;
                  const RealtimeScope::Paused hostsOwnWait;
                  std::this_thread::sleep_for (std::chrono::microseconds (pauseMicros));
              }
              mCounts = scope.counts();
              mReport = scope.describe();
          })
    {
    }
    ~RealtimeHostThread() { stop(); }

    int blocks() const noexcept { return mBlocks.load(); }
    void waitForBlocks (int n, int atMost) const
    {
        while (blocks() < n && blocks() < atMost)
            std::this_thread::yield();
    }
    void stop()
    {
        mStop = true;
        if (mThread.joinable())
            mThread.join();
    }
    // After stop: no allocation, lock or wait (always true without counting).
    bool allocatedLockedOrWaited() const noexcept
    {
        return RealtimeScope::counting() && (mCounts.allocations != 0 || mCounts.locks != 0 || mCounts.waits != 0);
    }
    const std::string& report() const noexcept { return mReport; }

private:
    std::atomic<int> mBlocks { 0 };
    std::atomic<bool> mStop { false };
    RealtimeCounts mCounts;
    std::string mReport;
    std::thread mThread;
};

// A processor as a host makes one: the state (if any) before it is
// prepared, a play head, offline or not; null when it cannot be made.
inline std::unique_ptr<VELTRUM::KRMAudioProcessor> makeHostProcessor (bool offline, double rate, int block,
                                                                      juce::AudioPlayHead* head,
                                                                      const juce::MemoryBlock* state = nullptr)
{
    std::unique_ptr<VELTRUM::KRMAudioProcessor> p (VELTRUM::KRMAudioProcessor::createInstrumentProcessor (false));
    if (p == nullptr)
        return p;
    if (state != nullptr)
        p->setStateInformation (state->getData(), (int) state->getSize());
    p->setNonRealtime (offline);
    p->setPlayHead (head);
    p->prepareToPlay (rate, block);
    return p;
}

// One host block of `block` samples at `rate` with the play head moved on (120
// BPM); the main pair's left channel is appended to out, which must have room
// for it (the audio thread allocates nothing).
inline void renderHostBlock (VELTRUM::KRMAudioProcessor& p, HostPlayHead& head, std::vector<float>& out,
                             const juce::MidiBuffer& notes, int block, double rate)
{
    thread_local juce::AudioBuffer<float> buffer (34, block);
    thread_local juce::MidiBuffer midi = [] {
        juce::MidiBuffer m; // a host's buffer, with room for what the instrument sends
        m.ensureSize (8192);
        return m;
    }();
    midi.clear();
    midi.addEvents (notes, 0, -1, 0);
    p.processBlock (buffer, midi);
    out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    head.samples += block;
    head.ppq = (double) head.samples / rate * 2.0;
}

// The message loop until done() or the timeout; answers done().
inline bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done() && std::chrono::steady_clock::now() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return done();
}

// No library job is busy or running.
inline bool libraryIdle (VELTRUM::KRMAudioProcessor& p)
{
    auto* manager = p.getUIEventManager();
    return manager != nullptr && ! manager->isLoadBusy()
           && (manager->getLoader() == nullptr || ! manager->getLoader()->isRunning());
}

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
