// Offline render through an open VstHost: host blocks of a fixed size or a
// repeating pattern of sizes, MIDI placed on its samples, the outputs written
// to a 32-bit float WAV file.
#pragma once

#include "tools/host/VstHost.h"

#include <atomic>
#include <functional>
#include <vector>

namespace VELTRUM
{
namespace host
{
// A host loop: when its transport reaches `from` it goes on at `to` (beats).
struct HostLoop
{
    enum class Jump
    {
        split,     // the block that reaches the loop end ends there
        overshoot, // the jump comes at the next block start, keeping what was run past
        land       // the jump comes at the next block start, landing on `to`
    };
    double from = 0.0, to = 0.0;
    Jump jump = Jump::split;

    bool enabled() const noexcept { return from > to; }
};

// A parameter the host automates: set before the block that holds `sample`.
struct AutomationPoint
{
    int64_t sample = 0;
    int index = 0;
    float value = 0.0f;
};

struct RenderSettings
{
    int64_t lengthSamples = 0;
    std::vector<int> blockSizes { 512 };   // used in turn, repeating
    int channels = 2;                      // the first outputs written to the file
    Transport transport;
    HostLoop loop;                         // none unless enabled
    std::vector<AutomationPoint> automation; // sorted by sample
    std::vector<TimedMidi> events;         // sorted by sample
    juce::File wavFile;
    // effEditIdle between blocks once this much time has passed, as a host's
    // idle timer would (each call moves the plug-in's message loop onto our
    // thread and back, so calling it after every block would cost more than
    // the render).
    double idleIntervalMs = 20.0;
    // Polled between blocks; once it is true the render stops, removes its
    // partial output and fails with "interrupted".
    const std::atomic<bool>* stop = nullptr;
};

struct RenderResult
{
    int64_t samplesWritten = 0;
    int blocks = 0;
    std::vector<TimedMidi> midiOutput;
};

// Called now and then with the share done (0-1).
using ProgressCallback = std::function<void (double)>;

// Opens the WAV file first (a temporary file beside it, renamed over it once
// complete), so an unwritable output fails before any rendering. On failure or
// a stop the temporary file is removed, the old file is untouched and error
// says why.
bool render (VstHost& host, const RenderSettings& settings, RenderResult& result,
             juce::String& error, const ProgressCallback& progress = {});

} // namespace host
} // namespace VELTRUM
