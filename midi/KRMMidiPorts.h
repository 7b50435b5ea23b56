// The one road between the product and the system's MIDI ports: list the
// input and output ports (identifier and name), open an input that delivers
// messages on its own thread, open an output, and create the product's own
// virtual port that other programs see.
//
// Everything in the product that opens a port goes through the port system
// set here (midiPortSystem()). The plug-in uses the system's devices
// (KRMJuceMidiPorts); tests install an in-process system
// (KRMInProcessMidiPorts) whose ports deliver on their own threads as a
// device does. Without a MIDI system (no ALSA sequencer) the lists are empty
// and nothing opens; the product works on without MIDI ports and says so
// once in the log (reportMidiSystemOnce).
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace VELTRUM
{
struct KRMMidiPortInfo
{
    juce::String identifier; // stable for as long as the port exists; what a port is opened by
    juce::String name;       // what the user sees; several ports may share one

    bool operator== (const KRMMidiPortInfo& other) const noexcept
    {
        return identifier == other.identifier && name == other.name;
    }
};

class KRMMidiPortInput;

// Called on the input port's own thread, one message at a time, in order.
class KRMMidiPortInputCallback
{
public:
    virtual ~KRMMidiPortInputCallback() = default;
    virtual void handleIncomingMidiMessage (KRMMidiPortInput* source, const juce::MidiMessage& message) = 0;
    // A piece of a system-exclusive message still arriving.
    virtual void handlePartialSysexMessage (KRMMidiPortInput* source, const juce::uint8* data, int numBytes,
                                            double timeStamp)
    {
        juce::ignoreUnused (source, data, numBytes, timeStamp);
    }
};

// An open input port: delivers to its callback between start() and stop();
// deleting it closes the port (no callback runs after the destructor).
class KRMMidiPortInput
{
public:
    virtual ~KRMMidiPortInput() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual KRMMidiPortInfo getInfo() const = 0;
};

// An open output port; deleting it closes the port.
class KRMMidiPortOutput
{
public:
    virtual ~KRMMidiPortOutput() = default;
    virtual void sendMessageNow (const juce::MidiMessage& message) = 0;
    virtual KRMMidiPortInfo getInfo() const = 0;
};

class KRMMidiPortSystem
{
public:
    virtual ~KRMMidiPortSystem() = default;

    // False when the system has no MIDI at all (no sequencer to open).
    virtual bool isAvailable() = 0;
    virtual juce::Array<KRMMidiPortInfo> getInputs() = 0;
    virtual juce::Array<KRMMidiPortInfo> getOutputs() = 0;
    // Null when no port has that identifier or it cannot be opened. The port
    // delivers only after start().
    virtual std::unique_ptr<KRMMidiPortInput> openInput (const juce::String& identifier,
                                                         KRMMidiPortInputCallback& callback) = 0;
    virtual std::unique_ptr<KRMMidiPortOutput> openOutput (const juce::String& identifier) = 0;
    // A new port of this process that other programs see as an input to
    // read from (what it is sent goes to them); it exists while the object
    // lives. Null without a MIDI system.
    virtual std::unique_ptr<KRMMidiPortOutput> createVirtualOutput (const juce::String& name) = 0;
};

// The port system the product uses: the installed one, else the system's
// devices. The installed system must outlive every port opened through it.
KRMMidiPortSystem& midiPortSystem();
// Installs a port system (null: back to the system's devices); returns the
// one installed before. Only while no port is open.
KRMMidiPortSystem* installMidiPortSystem (KRMMidiPortSystem* system);

// Writes one log line, the first time per process, when the port system has
// no MIDI; returns whether it has.
bool reportMidiSystemOnce (KRMMidiPortSystem& system);

// The name of the product's own virtual output port number n (1, 2, ...).
juce::String ownVirtualPortName (int number);
} // namespace VELTRUM
