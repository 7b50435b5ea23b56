// A small headless VST 2.4 host: loads a plug-in library through its
// VSTPluginMain entry, answers the plug-in's host callback (version, time
// info, MIDI output, automation, sample rate, block size, strings, can-do),
// and drives it block by block from the calling thread, which also serves as
// the plug-in's message thread through idle().
//
// Typical use:
//     VstHost host;
//     juce::String error;
//     if (! host.load (file, error) || ! host.open (44100.0, 512, error)) fail (error);
//     host.setTransport ({ 120.0, true, 0.0 });
//     host.process (events, 512);         // then read host.output (ch)
//     host.idle();                        // now and then, between blocks
//     host.close();                       // also done by the destructor
#pragma once

#include "platform/Platform.h"
#include "tools/host/Vst2.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace VELTRUM
{
namespace host
{
// One MIDI message (short message or SysEx) at a sample position.
struct TimedMidi
{
    int64_t sample = 0;
    std::vector<uint8_t> bytes;
};

// The host transport as the plug-in sees it through its time info.
struct Transport
{
    double tempo = 120.0;        // beats per minute
    bool playing = true;
    double startPpq = 0.0;       // position of sample 0, in quarter notes
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
};

// What a scan of the plug-in shows.
struct PluginInfo
{
    int32_t uniqueId = 0;
    int32_t version = 0;
    int numInputs = 0, numOutputs = 0, numParams = 0, numPrograms = 0;
    intptr_t flags = 0;
    int category = 0;
    int vstVersion = 0;
    int vendorVersion = 0;
    int latency = 0; // samples the plug-in's output comes after its input and timeline
    juce::String effectName, vendor, product;

    bool hasEditor() const noexcept { return (flags & effFlagsHasEditor) != 0; }
    bool isSynth() const noexcept { return (flags & effFlagsIsSynth) != 0; }
    bool usesChunks() const noexcept { return (flags & effFlagsProgramChunks) != 0; }
    bool canReplace() const noexcept { return (flags & effFlagsCanReplacing) != 0; }
    // The unique ID as its four characters ("VeKo").
    juce::String uniqueIdText() const;
};

// Called on the rendering thread around the host's own work inside process()
// (its event list and buffers, and the answers to the plug-in's callbacks
// during the block), so that a test can count what the plug-in does on that
// thread and nothing the host does.
struct HostWorkHooks
{
    void (*begins)() = nullptr;
    void (*ends)() = nullptr;
};

class VstHost
{
public:
    VstHost();
    ~VstHost();
    VstHost (const VstHost&) = delete;
    VstHost& operator= (const VstHost&) = delete;

    // Loads the library and creates the plug-in through VSTPluginMain.
    // False, with a message in error, when the file is missing, is no
    // library, has no entry point or the plug-in refuses to start.
    bool load (const juce::File& pluginFile, juce::String& error);

    // effOpen, then sample rate, block size (the largest block process()
    // will be given) and mains on. Output buffers are allocated here.
    bool open (double sampleRate, int maxBlockSize, juce::String& error);

    // Mains off, effClose, unloads the library. Safe to call twice.
    void close();

    bool isOpen() const noexcept { return opened; }
    PluginInfo getInfo() const;

    //==========================================================================
    // Parameters
    int getNumParameters() const noexcept;
    juce::String getParameterName (int index) const;
    juce::String getParameterDisplay (int index) const;
    juce::String getParameterLabel (int index) const;
    float getParameter (int index) const;
    void setParameter (int index, float value);

    // The plug-in's whole state (bank chunk). False when it has none.
    bool getChunk (juce::MemoryBlock& chunk);
    void setChunk (const juce::MemoryBlock& chunk);

    // Asks the plug-in for its editor's size (effEditGetRect). False when it
    // has no editor. This creates the editor but opens no window.
    bool getEditorSize (int& width, int& height);

    // Opens the editor inside the host's window (effEditOpen with the
    // window's handle: an X11 Window id on Linux). False when the plug-in
    // opened none. The thread that calls this becomes the plug-in's message
    // thread while the editor is open: it must go on calling idle().
    bool openEditor (uintptr_t parentWindow);
    // effEditClose; nothing when no editor is open.
    void closeEditor();
    bool isEditorOpen() const noexcept { return editorOpen; }

    //==========================================================================
    // Rendering
    void setTransport (const Transport& t);
    Transport getTransport() const;
    // The transport's position at the next block, in quarter notes.
    double getPpqPosition() const;
    // Samples processed so far (the transport's position moves with them
    // while it plays).
    int64_t getSamplesProcessed() const noexcept { return samplesProcessed; }

    // Sends the events (sample positions relative to this block, each in
    // 0 .. numSamples-1, sorted) and renders numSamples (1 .. max block size).
    void process (const std::vector<TimedMidi>& blockEvents, int numSamples);

    int getNumOutputs() const noexcept { return (int) outputs.size(); }
    // The last block's samples of output channel ch.
    const float* output (int ch) const noexcept { return outputs[(size_t) ch].data(); }
    const float* const* outputPointers() const noexcept { return outputPtrs.data(); }

    // Runs the plug-in's pending messages and timers on this thread.
    void idle();

    // For a plug-in that answers the "krmInstrumentReady" question (whether
    // its next block plays what it was given), this asks it and, while the
    // answer is no, runs its idle calls (no blocks: what the next block
    // renders must not depend on how long this took) until it says yes or
    // maxSeconds of wall time have passed. False only when it never did.
    bool settle (double maxSeconds);

    // The plug-in's vendor-specific call (effVendorSpecific): what it
    // answers, 0 when it knows nothing of index.
    intptr_t vendorSpecific (int index, intptr_t value, void* ptr, float opt = 0.0f);

    // The process level the plug-in is told: offline for a render that does
    // not keep pace with a clock (set before open: a plug-in reads it when
    // it is switched on).
    void setOffline (bool isOffline) noexcept { offline = isOffline; }

    // MIDI the plug-in has sent, positions counted from the first sample
    // processed. takeMidiOutput empties the list.
    std::vector<TimedMidi> takeMidiOutput();
    // How many parameter changes the plug-in has reported (audioMasterAutomate).
    int getNumAutomationEvents() const noexcept { return automationEvents.load(); }

    void setHostWorkHooks (HostWorkHooks hooks) noexcept { workHooks = hooks; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }

private:
    static VstIntPtr hostCallback (AEffect* effect, int opcode, int index, VstIntPtr value, void* ptr, float opt);
    VstIntPtr handleCallback (int opcode, int index, VstIntPtr value, void* ptr, float opt);
    VstIntPtr dispatch (int opcode, int index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) const;
    juce::String dispatchString (int opcode, int index) const;
    VstTimeInfo* fillTimeInfo();
    void collectMidiOutput (const VstEvents* events);

    platform::DynamicLibrary library;
    AEffect* effect = nullptr;
    bool opened = false;
    bool editorOpen = false;
    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    bool offline = false;

    std::vector<std::vector<float>> inputs, outputs;
    std::vector<float*> inputPtrs, outputPtrs;

    // Built per block for effProcessEvents.
    std::vector<VstMidiEvent> midiEvents;
    std::vector<VstMidiSysexEvent> sysexEvents;
    std::vector<VstIntPtr> eventList;

    mutable std::mutex stateLock;   // transport, time info and MIDI output
    Transport transport;
    bool transportChanged = true;
    int64_t blockStart = 0;         // first sample of the block being processed
    int64_t samplesProcessed = 0;
    double transportSamples = 0.0;  // samples the transport has moved
    std::vector<TimedMidi> midiOutput;
    std::atomic<int> automationEvents { 0 };
    HostWorkHooks workHooks;
};

} // namespace host
} // namespace VELTRUM
