/*
 * Keeps the process-wide port system in one atomic pointer, read afresh at each lookup. The
 * devices object is a function-local static, so it is not built until a lookup finds nothing
 * installed.
 */
#include "midi/KRMMidiPorts.h"

#include "midi/KRMJuceMidiPorts.h"

#include <atomic>

namespace VELTRUM
{
namespace
{
std::atomic<KRMMidiPortSystem*> sInstalled { nullptr };
std::atomic<bool> sReported { false };
} // namespace

KRMMidiPortSystem& midiPortSystem()
{
    if (auto* installed = sInstalled.load())
        return *installed;
    static KRMJuceMidiPorts devices;
    return devices;
}

KRMMidiPortSystem* installMidiPortSystem (KRMMidiPortSystem* system) { return sInstalled.exchange (system); }

bool reportMidiSystemOnce (KRMMidiPortSystem& system)
{
    const bool available = system.isAvailable();
    // The exchange lets a single caller write the line even if several threads get here together.
    if (! available && ! sReported.exchange (true))
        juce::Logger::writeToLog ("MIDI: no MIDI system here (no ALSA sequencer); MIDI input and output ports are off");
    return available;
}

juce::String ownVirtualPortName (int number) { return "IAC Driver Kelvo" + juce::String (number) + " Midi OUT"; }
} // namespace VELTRUM
