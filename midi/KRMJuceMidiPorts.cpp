/*
 * Puts the framework's MIDI ports behind the port interfaces. Opening first asks whether the
 * system has a usable sequencer, then opens the framework's port and wraps it in an object that
 * owns it; a port that fails to open gives null. Incoming messages pass straight through the
 * wrapper, inside the framework's callback, with the wrapper named as their source. Without a
 * sequencer the device lists are empty.
 */
#include "midi/KRMJuceMidiPorts.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <alsa/asoundlib.h>
#include <unistd.h>

namespace VELTRUM
{
namespace
{
KRMMidiPortInfo infoOf (const juce::MidiDeviceInfo& d) { return { d.identifier, d.name }; }

juce::Array<KRMMidiPortInfo> infosOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::Array<KRMMidiPortInfo> result;
    for (const auto& d : devices)
        result.add (infoOf (d));
    return result;
}

// Forwards the framework's callbacks with this port as their source.
class JuceInput final : public KRMMidiPortInput, private juce::MidiInputCallback
{
public:
    // The open can fail and leave mInput null. openInput then throws the object away, which is why
    // the other methods use mInput without a test.
    JuceInput (const juce::String& identifier, KRMMidiPortInputCallback& callback) : mCallback (callback)
    {
        mInput = juce::MidiInput::openDevice (identifier, this);
    }
    // Closed in the body, not left to the member's own destruction, so that a callback still
    // running meets a complete object.
    ~JuceInput() override
    {
        // The framework's destructor stops the port and waits for its
        // callbacks to end.
        mInput.reset();
    }
    bool isOpen() const noexcept { return mInput != nullptr; }
    void start() override { mInput->start(); }
    void stop() override { mInput->stop(); }
    KRMMidiPortInfo getInfo() const override { return infoOf (mInput->getDeviceInfo()); }

private:
    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        mCallback.handleIncomingMidiMessage (this, message);
    }
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8* data, int numBytes, double timeStamp) override
    {
        mCallback.handlePartialSysexMessage (this, data, numBytes, timeStamp);
    }

    KRMMidiPortInputCallback& mCallback;
    std::unique_ptr<juce::MidiInput> mInput;
};

class JuceOutput final : public KRMMidiPortOutput
{
public:
    explicit JuceOutput (std::unique_ptr<juce::MidiOutput> output) : mOutput (std::move (output)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { mOutput->sendMessageNow (message); }
    KRMMidiPortInfo getInfo() const override { return infoOf (mOutput->getDeviceInfo()); }

private:
    std::unique_ptr<juce::MidiOutput> mOutput;
};

// Null passes through, so a JuceOutput made here has a port.
std::unique_ptr<KRMMidiPortOutput> wrap (std::unique_ptr<juce::MidiOutput> output)
{
    if (output == nullptr)
        return nullptr;
    return std::make_unique<JuceOutput> (std::move (output));
}
} // namespace

// The first call probes and the result is kept, also when it is kAbsent: a sequencer that appears
// later goes unseen by this object. Threads that come in together may each probe.
bool KRMJuceMidiPorts::isAvailable()
{
    int state = mAvailability.load();
    if (state == kUnknown)
    {
        state = kAbsent;
        // The node is tested first because the sequencer library prints errors when it cannot open
        // it. A user without read and write rights to it counts as having no MIDI.
        if (::access ("/dev/snd/seq", R_OK | W_OK) == 0)
        {
            snd_seq_t* handle = nullptr;
            // Only a trial: the handle is closed at once, so the probe leaves no sequencer client
            // behind.
            if (snd_seq_open (&handle, "default", SND_SEQ_OPEN_DUPLEX, 0) == 0 && handle != nullptr)
            {
                snd_seq_close (handle);
                state = kPresent;
            }
        }
        mAvailability.store (state);
    }
    return state == kPresent;
}

juce::Array<KRMMidiPortInfo> KRMJuceMidiPorts::getInputs()
{
    return isAvailable() ? infosOf (juce::MidiInput::getAvailableDevices()) : juce::Array<KRMMidiPortInfo>();
}

juce::Array<KRMMidiPortInfo> KRMJuceMidiPorts::getOutputs()
{
    return isAvailable() ? infosOf (juce::MidiOutput::getAvailableDevices()) : juce::Array<KRMMidiPortInfo>();
}

std::unique_ptr<KRMMidiPortInput> KRMJuceMidiPorts::openInput (const juce::String& identifier,
                                                               KRMMidiPortInputCallback& callback)
{
    if (! isAvailable())
        return nullptr;
    auto input = std::make_unique<JuceInput> (identifier, callback);
    if (! input->isOpen())
        return nullptr;
    return input;
}

std::unique_ptr<KRMMidiPortOutput> KRMJuceMidiPorts::openOutput (const juce::String& identifier)
{
    return isAvailable() ? wrap (juce::MidiOutput::openDevice (identifier)) : nullptr;
}

std::unique_ptr<KRMMidiPortOutput> KRMJuceMidiPorts::createVirtualOutput (const juce::String& name)
{
    return isAvailable() ? wrap (juce::MidiOutput::createNewDevice (name)) : nullptr;
}
} // namespace VELTRUM
