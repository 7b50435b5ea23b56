#include "midi/KRMMidiClockManager.h"

#include "kernel/KernelTiming.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
constexpr double kMinTempo = kerneltiming::kMinTempoBpm, kMaxTempo = kerneltiming::kMaxTempoBpm;
// A tick spacing of more than a second (2.5 bpm) is no tempo: the clock
// paused (without a Stop) and came back. Slower clocks down to it play at
// the slowest tempo.
constexpr double kLongestTickSeconds = 1.0;

constexpr int32_t kEmptyWord = -1;
constexpr int kTickCountWrap = KRMMidiClockManager::kTempoWindowTicks * (1 << 24);

// A double in two words, low word first. The queue's free marker is -1, so a
// low word of all ones would make the slot look free: such a value is moved
// by its last bit (far below anything a tempo or position can tell apart).
void putDouble (int32_t* words, double value) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    if ((uint32_t) bits == (uint32_t) kEmptyWord)
        bits ^= 1u;
    words[0] = (int32_t) (uint32_t) bits;
    words[1] = (int32_t) (uint32_t) (bits >> 32);
}

double getDouble (const int32_t* words) noexcept
{
    const uint64_t bits = (uint64_t) (uint32_t) words[0] | ((uint64_t) (uint32_t) words[1] << 32);
    double value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}
} // namespace

KRMMidiClockManager::~KRMMidiClockManager() { releaseDevice(); }

//==============================================================================
int KRMMidiClockManager::selectClockDevice (const juce::String& portName)
{
    if (portName == mDeviceName && mDeviceName.isNotEmpty())
        return 1;
    releaseDevice();
    if (portName == kNoClockName)
        return 0;
    auto* inputs = KRMMidiInputs::getInstance();
    if (inputs == nullptr)
        return KRMMidiInputs::kNotOpened;
    const int id = inputs->addListener (this, portName);
    if (id < 0)
        return id;
    mDeviceName = portName;
    mDeviceId.store (id);
    return id;
}

bool KRMMidiClockManager::isClockDeviceActive (const juce::String& portName)
{
    auto* inputs = KRMMidiInputs::getInstance();
    return portName == mDeviceName && mDeviceName.isNotEmpty() && inputs != nullptr && inputs->isDeviceOpen (portName);
}

void KRMMidiClockManager::releaseDevice()
{
    const int id = mDeviceId.exchange (0);
    if (id > 0)
        if (auto* inputs = KRMMidiInputs::getInstance())
            inputs->removeListener (this, id);
    mDeviceName.clear();
}

//==============================================================================
bool KRMMidiClockManager::followsStartStop() const noexcept
{
    auto* parameters = mParameters.load();
    return parameters == nullptr || parameters->getParameter (kFollowStartStopParameter) != 0.0f;
}

void KRMMidiClockManager::handleIncomingMidiMessage (int deviceId, KRMMidiPortInput*, const juce::MidiMessage& message)
{
    if (deviceId == mDeviceId.load() && deviceId > 0)
        handleClockMessage (message);
}

void KRMMidiClockManager::handleClockMessage (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    if (size == 1)
    {
        switch (data[0])
        {
            case 0xF8: handleClock (message.getTimeStamp()); break;
            case 0xFA: handleStart(); break;
            case 0xFB: handleContinue(); break;
            case 0xFC: handleStop(); break;
            default: break;
        }
    }
    else if (size == 3 && data[0] == 0xF2)
        handleSongPosition ((data[1] & 0x7F) | ((data[2] & 0x7F) << 7));
}

void KRMMidiClockManager::handleStart()
{
    mTickCount = 0;
    mStopped = false;
    if (followsStartStop())
        restartMeasure();
    push (KRMMidiClockEvent::kStart, 0, 0.0, 0.0);
}

void KRMMidiClockManager::handleContinue()
{
    // The tick count stays: the position goes on from the Stop (or from a
    // song position received meanwhile).
    mStopped = false;
    if (followsStartStop())
        restartMeasure();
    push (KRMMidiClockEvent::kContinue, 0, mTickCount / (double) kTicksPerQuarter, 0.0);
}

void KRMMidiClockManager::handleStop()
{
    mStopped = true;
    push (KRMMidiClockEvent::kStop, 0, 0.0, 0.0);
}

void KRMMidiClockManager::handleSongPosition (int sixteenths)
{
    // A MIDI beat is a sixteenth note: six ticks. The next tick or Continue
    // carries the new position.
    mTickCount = sixteenths * (kTicksPerQuarter / 4);
}

void KRMMidiClockManager::measure (double t) noexcept
{
    constexpr int capacity = (int) std::tuple_size<decltype (mTimes)>::value;
    auto at = [this] (int back) { return mTimes[(size_t) ((mTimeHead - back + capacity) % capacity)]; };

    if (! std::isfinite (t))
        return;
    if (mTimeCount > 0)
    {
        const double since = t - at (0);
        // Ticks that share a time stamp (a burst) tell no tempo; a long gap,
        // or a time that runs backwards (the sender's clock was set again),
        // starts the measure again.
        if (since == 0.0)
            return;
        if (since < 0.0 || since > kLongestTickSeconds)
            restartMeasure();
    }
    mTimeHead = (mTimeHead + 1) % capacity;
    mTimes[(size_t) mTimeHead] = t;
    mTimeCount = std::min (mTimeCount + 1, capacity);
    if (mTimeCount < 2)
        return;

    const int spans = mTimeCount - 1;
    double interval = (t - at (spans)) / spans;
    if (spans > kJumpTicks)
    {
        const double recent = (t - at (kJumpTicks)) / kJumpTicks;
        if (std::abs (recent / interval - 1.0) > kTempoJumpRatio)
        {
            mTimeCount = kJumpTicks + 1; // the measure starts again from the recent ticks
            interval = recent;
        }
    }
    mTempo = std::clamp (60.0 / (kTicksPerQuarter * interval), kMinTempo, kMaxTempo);
}

void KRMMidiClockManager::handleClock (double timeStamp)
{
    const bool follow = followsStartStop();
    if (mStopped && follow)
        return;
    measure (timeStamp);
    if (! follow && mFirstTickPending)
    {
        // Without following Start and Stop the stream's first tick starts the transport.
        handleStart();
        mFirstTickPending = false;
    }
    push (KRMMidiClockEvent::kTick, mTickCount % kTicksPerQuarter, mTickCount / (double) kTicksPerQuarter, mTempo);
    // The count wraps at a whole bar, years of ticks before it could overflow.
    if (++mTickCount >= kTickCountWrap)
        mTickCount -= kTickCountWrap;
}

void KRMMidiClockManager::push (int kind, int tickIndex, double position, double tempo) noexcept
{
    int32_t words[kWords] = { kind, tickIndex, 0, 0, 0, 0, 0, 0 };
    putDouble (words + kPositionWord, position);
    putDouble (words + kTempoWord, tempo);
    mEvents.push (words); // a full queue drops it: the next tick carries the position again
}

//==============================================================================
bool KRMMidiClockManager::popTransportEvent (KRMMidiClockEvent& event)
{
    event = {};
    int32_t words[kWords];
    if (! mEvents.pop (words))
        return false;

    event.kind = words[kKindWord];
    switch (event.kind)
    {
        case KRMMidiClockEvent::kTick:
        {
            const int previous = mLastTickIndex;
            mLastTickIndex = ((words[kTickIndexWord] % kTicksPerQuarter) + kTicksPerQuarter) % kTicksPerQuarter;
            const double position = getDouble (words + kPositionWord);
            if ((mLastTickIndex == 0 && previous != 0) || mStartPending)
            {
                if (mRestartPending)
                {
                    mPosition = 0.0;
                    event.restart = true;
                    mRestartPending = false;
                }
                else
                    // The tick's own position, a whole quarter at index 0:
                    // right even when ticks were dropped on the way.
                    mPosition = position;
                mLastTickIndex = 0;
                event.beat = true;
                mStartPending = false;
            }
            else
                mPosition = position;
            event.position = mPosition;
            event.tempo = (float) getDouble (words + kTempoWord);
            break;
        }
        case KRMMidiClockEvent::kStart:
            mPosition = 0.0;
            mLastTickIndex = 0;
            mStartPending = mRestartPending = true;
            mConsumerStopped = false;
            break;
        case KRMMidiClockEvent::kStop:
            mConsumerStopped = true;
            event.position = mPosition;
            break;
        case KRMMidiClockEvent::kContinue:
            mConsumerStopped = false;
            mPosition = getDouble (words + kPositionWord);
            event.position = mPosition;
            break;
        default: event.kind = KRMMidiClockEvent::kNone; break;
    }
    return true;
}

void KRMMidiClockManager::flushEvents()
{
    int32_t words[kWords];
    while (mEvents.pop (words))
    {
    }
}
} // namespace VELTRUM
