// krm-host's editor commands: a snapshot of the plug-in's editor as a PNG
// file, and the editor's figures (time to open, memory, message-thread CPU).
// Both show the editor in a real X window (tools/host/EditorWindow.h) on
// DISPLAY or an Xvfb of their own, with the host's audio thread running.
#pragma once

#include <juce_core/juce_core.h>

namespace VELTRUM
{
namespace host
{
struct SnapshotSettings
{
    juce::File plugin, out;
    juce::String page;          // a page of plugin/KRMEditorRequest.h, or empty for the editor as it opens
    double sampleRate = 44100.0;
    int blockSize = 512;
    double maxWaitSeconds = 20.0;
};

struct SnapshotResult
{
    int width = 0, height = 0;
    double msToFirstPaint = 0.0;
    bool settled = false;
    juce::String display;
};

// Loads the plug-in, opens its editor, asks for the page, waits until the
// editor has drawn, and writes what the window shows to settings.out.
bool takeSnapshot (const SnapshotSettings& settings, SnapshotResult& result, juce::String& error);

struct EditorBenchSettings
{
    juce::File plugin;
    double sampleRate = 44100.0;
    int blockSize = 512;
    int opens = 10;             // the editor is opened and closed this many times
    double idleSeconds = 10.0;  // how long the open editor idles for the CPU figure
};

struct EditorBenchResult
{
    double firstOpenMs = 0.0;       // effEditGetRect until the first drawing, the first time
    double laterOpenMs = 0.0;       // the same for a later open, mean
    double residentMb = 0.0;        // resident memory the open editor adds
    double residentAfterOpensMb = 0.0; // resident memory after all opens, against before the first
    double messageCpuPercent = 0.0; // the message thread's CPU while the open editor idles, % of one core
    int64_t audioBlocks = 0;        // blocks the audio thread rendered meanwhile
    bool finite = true;
};

bool runEditorBench (const EditorBenchSettings& settings, EditorBenchResult& result, juce::String& error);

} // namespace host
} // namespace VELTRUM
