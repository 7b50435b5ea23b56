// What the processor uses of the software kernel: its render call, transport,
// tempo, the editor-open flag, the command proxy's host-MIDI and GUI-MIDI
// pushes, the parameter setter and the per-block event area. The software
// kernel is reached through this so that the block cutting can be driven by
// a test kernel; the processor's kernel adapter implements it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace VELTRUM
{
class VeltrumKernelInterface
{
public:
    static constexpr int kBlockSize = 32;     // samples per render call, fixed
    static constexpr int kMaxOutputs = 34;    // a main pair and 16 aux pairs

    virtual ~VeltrumKernelInterface() = default;

    virtual void shutdown() = 0;
    virtual void init() = 0;
    // init(), leaving what takes the system longest to finish beside the
    // caller's own set-up; finishInit() waits for it. Nothing renders before.
    virtual void beginInit() { init(); }
    virtual void finishInit() {}
    virtual void setSampleRate (double rate) = 0;
    // Overwrites an area of numOutputs rows of kBlockSize floats, one row per
    // output channel.
    virtual void render (int numOutputs, float* outputs, int numSamples) = 0;
    virtual void handleHostPitchWheel (int status, int data1, int data2) = 0;
    virtual void handleAllNotesOff() = 0;
    virtual void play (double quarterNotePosition) = 0; // -1 continues
    virtual void stop (bool full) = 0;
    virtual void setHostPosition (double quarterNotePosition) = 0;
    // The host's position holds `beatsToNextBlock` beats before the start of
    // the next kernel block (the carry of the last one plays first).
    virtual void setHostPosition (double quarterNotePosition, double beatsToNextBlock)
    {
        juce::ignoreUnused (beatsToNextBlock);
        setHostPosition (quarterNotePosition);
    }
    virtual void setTempo (float bpm) = 0;
    virtual float getTempo() const = 0;
    virtual void setEditorOpen (bool open) = 0;
    virtual bool isEditorOpen() const = 0;

    // The step sequencer plays.
    virtual bool isSequencerPlaying() const { return false; }
    // The external clock's last tick: its two flags (the first a bar restart)
    // and its tempo.
    virtual void setExternalClock (bool barRestart, bool secondFlag, float tempo) { juce::ignoreUnused (barRestart, secondFlag, tempo); }

    // Command proxy.
    virtual bool sendHostMidiToKernel (int status, int data1, int data2) = 0;
    // A pad note of the step sequencer or the pads (real-time command 91),
    // and one of the controller or the player's other notes (command 92).
    virtual bool sendSequencerMidiToKernel (int status, int data1, int data2) { return sendHostMidiToKernel (status, data1, data2); }
    virtual bool sendControllerMidiToKernel (int status, int data1, int data2) { return sendHostMidiToKernel (status, data1, data2); }
    // A pad note for the MIDI recorder (at the kernel's block counter).
    virtual void recordPadNote (int status, int note, int velocity) { juce::ignoreUnused (status, note, velocity); }
    // Kernel event 83 with a header word and a payload, and the short 4-byte
    // form with three bytes; false when the event queue is full.
    virtual bool sendEventToGui (int header, int byteCount, const void* payload) { juce::ignoreUnused (header, byteCount, payload); return false; }
    virtual bool sendShortEventToGui (int a, int b, int c) { juce::ignoreUnused (a, b, c); return false; }
    // A real-time command word without payload (a bank's recall of a pattern).
    virtual bool sendRealtimeCommand (int header) { juce::ignoreUnused (header); return false; }
    virtual bool sendMidiToGui (int status, int data1, int data2) = 0;
    // From the message thread: a text for the controller display and the
    // main panel's screen (two lines split at a line break).
    virtual bool sendDisplayText (const juce::String& text) = 0;

    // Parameter path of the processor.
    virtual void setParameter (int id, float value, bool kernelFlag) = 0;
    // From the message thread: queues the value for the kernel, which applies
    // it through the processor's parameter path at its next block. False when
    // the queue is full.
    virtual bool queueParameter (int id, float value, bool notifyGui, bool updateController) = 0;
    virtual void recordMotionValue (int id, float value) = 0;
    // Posts one whole event (header, then byteCount payload bytes) for the GUI
    // side, from any thread; false when the kernel's event reserve is full.
    virtual bool postEvent (uint32_t header, int byteCount, const void* payload) = 0;
    virtual uint32_t getBlockCounter() const = 0;
    virtual double getBlocksPerMillisecond() const = 0;
    virtual void setHostBlockCount (int count) = 0;
};

} // namespace VELTRUM
