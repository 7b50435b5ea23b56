// A port system inside the process: devices are added by name, and what a
// device sends reaches the input ports opened on it on each port's own
// thread, one message after another, as the system's devices deliver. The
// product's virtual output ports appear as inputs of the same name, as they
// do to other programs, and what is sent to them reaches the inputs opened on
// them. What this process sends to a device's output port is kept.
//
// Tests install it with installMidiPortSystem (it must outlive every port
// opened through it); it also stands where a host has no MIDI system but a
// loopback is wanted.
#pragma once

#include "midi/KRMMidiPorts.h"

#include <mutex>
#include <vector>

namespace VELTRUM
{
class KRMInProcessMidiPorts final : public KRMMidiPortSystem
{
public:
    KRMInProcessMidiPorts() = default;
    ~KRMInProcessMidiPorts() override;

    // Without a MIDI system nothing is listed and nothing opens.
    void setAvailable (bool available);

    // A device that sends to this process (listed as an input port), and one
    // this process sends to (listed as an output port).
    void addInputDevice (const KRMMidiPortInfo& info);
    void addOutputDevice (const KRMMidiPortInfo& info);
    // The device goes from the lists; its open ports stay open but hear nothing.
    void removeDevice (const juce::String& identifier);

    // Sends as the input device: every started port open on it gets the
    // message on its thread. A message without a time stamp is stamped now,
    // in seconds, as a device's are. False when no port is open on it.
    bool sendFromDevice (const juce::String& identifier, const juce::MidiMessage& message);
    // Waits until the ports open on the device have delivered everything
    // sent so far; false when that took longer than the time given.
    bool waitUntilDelivered (const juce::String& identifier, int timeoutMs = 5000);

    // Input ports open on the device right now, and ever opened.
    int getOpenCount (const juce::String& identifier) const;
    int getOpenedTotal (const juce::String& identifier) const;
    // What this process sent to the output device, in order.
    std::vector<juce::MidiMessage> getSentTo (const juce::String& identifier) const;

    bool isAvailable() override;
    juce::Array<KRMMidiPortInfo> getInputs() override;
    juce::Array<KRMMidiPortInfo> getOutputs() override;
    std::unique_ptr<KRMMidiPortInput> openInput (const juce::String& identifier,
                                                 KRMMidiPortInputCallback& callback) override;
    std::unique_ptr<KRMMidiPortOutput> openOutput (const juce::String& identifier) override;
    std::unique_ptr<KRMMidiPortOutput> createVirtualOutput (const juce::String& name) override;

    class Input;
    class Output;

private:
    struct Device
    {
        KRMMidiPortInfo info;
        bool listedAsInput = false, listedAsOutput = false, removed = false;
        std::vector<Input*> openInputs;
        std::vector<juce::MidiMessage> sent;
        int openedTotal = 0;
    };
    void outputSent (const juce::String& identifier, const juce::MidiMessage& message);
    void inputClosed (Input* input);
    void virtualOutputClosed (const juce::String& identifier);

    Device* find (const juce::String& identifier) const; // under mLock
    void addDevice (const KRMMidiPortInfo& info, bool asInput);

    mutable std::mutex mLock;
    bool mAvailable = true;
    std::vector<std::unique_ptr<Device>> mDevices; // listed in the order they were added
    int mVirtualCount = 0;
};
} // namespace VELTRUM
