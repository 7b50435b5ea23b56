// The external MIDI clock: the instrument follows a clock of 24 ticks per
// quarter note with Start, Continue, Stop and Song Position Pointer from one
// MIDI input port. On the port's thread the manager measures the tempo from
// the tick times and counts the ticks; it hands small transport events over
// a lock-free queue to the audio thread, where the processor's transport
// update pops them and turns them into the kernel's play, stop, continue,
// tempo, position and beat.
//
// Each processor owns one; it listens through the process-wide
// KRMMidiInputs and releases its port when it goes.
#pragma once

#include "kernel/KernelServices.h"
#include "kernel/VKCommandQueue.h"
#include "midi/KRMMidiInputs.h"

#include <array>

namespace VELTRUM
{
// One transport event as the audio thread takes it.
struct KRMMidiClockEvent
{
    enum Kind { kNone = 5, kTick = 1, kStart = 2, kStop = 3, kContinue = 4 };

    int kind = kNone;
    double position = 0.0; // quarter notes since the start (ticks and continues)
    float tempo = 0.0f;    // bpm (ticks), inside the kernel's tempo range
    bool beat = false;     // this tick is the first of a quarter note
    bool restart = false;  // this beat is the start's: the kernel holds its position 0
};

// What the processor's transport update uses of the clock (a test drives it
// with events of its own).
class KRMMidiClockManagerInterface
{
public:
    virtual ~KRMMidiClockManagerInterface() = default;
    // One queued event; false when none is left. Audio thread, lock-free.
    virtual bool popTransportEvent (KRMMidiClockEvent& event) = 0;
    // Drops every queued event. Audio thread.
    virtual void flushEvents() = 0;
};

// The choice of the clock's port (the toolbar's selector).
class MidiClockSelectorListener
{
public:
    // The new device id; 1 when the name is the current one; 0 for "NO MIDI
    // CLOCK"; negative when the port cannot be opened.
    virtual int selectClockDevice (const juce::String& portName) = 0;
    virtual bool isClockDeviceActive (const juce::String& portName) = 0;

protected:
    ~MidiClockSelectorListener() = default;
};

class KRMMidiClockManager final : public MidiClockSelectorListener,
                                  public KRMMidiInputListener,
                                  public KRMMidiClockManagerInterface
{
public:
    static constexpr const char* kNoClockName = "NO MIDI CLOCK";
    static constexpr int kTicksPerQuarter = 24;
    // Kernel parameter: Start and Stop of the clock start and stop the
    // sequencer (1, the default); at 0 the first tick starts it.
    static constexpr int kFollowStartStopParameter = 3211;
    // The tempo is measured over the ticks of the last four quarter notes,
    // so that a jitter of a millisecond or two moves it by far less than a
    // per cent; a clock whose last six ticks leave that measure by more than
    // kTempoJumpRatio has changed its tempo, and the measure starts again
    // from them.
    static constexpr int kTempoWindowTicks = 4 * kTicksPerQuarter;
    static constexpr int kJumpTicks = 6;
    static constexpr double kTempoJumpRatio = 0.08;
    static constexpr int kQueueSlots = 16;

    KRMMidiClockManager() = default;
    // Releases the port (a clock byte must never reach a deleted manager).
    ~KRMMidiClockManager() override;

    // The processor's value store (parameter 3211); null: follow Start/Stop.
    void setParameterReader (ParameterReaderInterface* reader) noexcept { mParameters.store (reader); }

    // Message thread.
    int selectClockDevice (const juce::String& portName) override;
    bool isClockDeviceActive (const juce::String& portName) override;
    void releaseDevice();
    juce::String getDeviceName() const { return mDeviceName; }

    // The port's thread.
    void handleIncomingMidiMessage (int deviceId, KRMMidiPortInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (int, KRMMidiPortInput*, const juce::uint8*, int) override {}
    // The same for one message, with the device id this manager listens to
    // (what the port's thread does for each message).
    void handleClockMessage (const juce::MidiMessage& message);

    // Audio thread.
    bool popTransportEvent (KRMMidiClockEvent& event) override;
    void flushEvents() override;

private:
    enum Word { kKindWord = 0, kTickIndexWord = 1, kPositionWord = 4, kTempoWord = 6, kWords = 8 };

    bool followsStartStop() const noexcept;
    void handleClock (double timeStamp);
    void handleStart();
    void handleContinue();
    void handleStop();
    void handleSongPosition (int sixteenths);
    void restartMeasure() noexcept { mTimeCount = 0; }
    void measure (double timeStamp) noexcept;
    void push (int kind, int tickIndex, double position, double tempo) noexcept;

    std::atomic<ParameterReaderInterface*> mParameters { nullptr };
    juce::String mDeviceName;
    std::atomic<int> mDeviceId { 0 };

    // The port's thread only.
    bool mFirstTickPending = true;
    bool mStopped = true;
    int mTickCount = 0;
    double mTempo = 120.0;
    // Time stamps (seconds) of the last ticks, a ring of mTimeCount entries
    // ending at mTimeHead.
    std::array<double, kTempoWindowTicks + 1> mTimes {};
    int mTimeHead = 0, mTimeCount = 0;

    // The audio thread only.
    int mLastTickIndex = -1;
    bool mStartPending = false;
    bool mRestartPending = false;
    bool mConsumerStopped = false;
    double mPosition = 0.0;

    VKCommandQueueT<kQueueSlots, kWords, -1> mEvents;
};
} // namespace VELTRUM
