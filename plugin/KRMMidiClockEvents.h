// The external MIDI clock as the processor's transport takes it: the clock
// manager queues ticks, starts, stops and continues from the MIDI input
// thread, and the audio thread pops them once per host block.
#pragma once

namespace VELTRUM
{
struct KRMMidiClockEvent
{
    enum Kind { kNone = 0, kTick = 1, kStart = 2, kStop = 3, kContinue = 4 };

    int kind = kNone;
    double position = 0.0;   // quarter notes (ticks and continues)
    float tempo = 0.0f;      // bpm (ticks)
    bool barRestart = false; // a tick that starts a bar again
    bool secondFlag = false;
};

// STAND-IN for what the processor uses of KRMMidiClockManager until the MIDI
// subsystem builds it.
class KRMMidiClockManagerInterface
{
public:
    virtual ~KRMMidiClockManagerInterface() = default;
    // One queued event; false when none is left. Audio thread, lock-free.
    virtual bool popTransportEvent (KRMMidiClockEvent& event) = 0;
    // Drops every queued event.
    virtual void flushEvents() = 0;
};

} // namespace VELTRUM
