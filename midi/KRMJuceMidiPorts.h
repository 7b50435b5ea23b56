// The port system on the system's MIDI devices (the framework's MIDI inputs
// and outputs, on ALSA's sequencer under Linux).
#pragma once

#include "midi/KRMMidiPorts.h"

#include <atomic>

namespace VELTRUM
{
class KRMJuceMidiPorts final : public KRMMidiPortSystem
{
public:
    // Decided once: a system without the sequencer device has no MIDI, and
    // asking the framework there only fills the error output.
    bool isAvailable() override;
    juce::Array<KRMMidiPortInfo> getInputs() override;
    juce::Array<KRMMidiPortInfo> getOutputs() override;
    std::unique_ptr<KRMMidiPortInput> openInput (const juce::String& identifier,
                                                 KRMMidiPortInputCallback& callback) override;
    std::unique_ptr<KRMMidiPortOutput> openOutput (const juce::String& identifier) override;
    std::unique_ptr<KRMMidiPortOutput> createVirtualOutput (const juce::String& name) override;

private:
    enum { kUnknown, kPresent, kAbsent };
    std::atomic<int> mAvailability { kUnknown };
};
} // namespace VELTRUM
