// Two small fan-outs on the GUI side, both owned by the processor: the
// GUI-to-GUI command sender, which hands a command record to the listeners
// registered for its type, and the blink timer, which toggles a blink flag
// and tells the listeners of timer ids 0-68 on every tick.
#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>

namespace VELTRUM
{
class CmdSenderListener
{
public:
    virtual ~CmdSenderListener() = default;
    virtual void handleCommand (uint16_t word0, uint16_t word1, uint16_t word2, float value) = 0;
};

class CmdSender
{
public:
    // word0's low byte is the command type.
    struct Command
    {
        uint16_t word0 = 0;
        uint16_t word1 = 0;
        uint16_t word2 = 0;
        float value = 0.0f;
    };

    virtual void addListener (uint8_t type, CmdSenderListener* listener) = 0;
    // Removes the first registration of the listener under the type.
    virtual void removeListener (uint8_t type, CmdSenderListener* listener) = 0;
    // Every listener of the record's type, in the order they were added.
    virtual void sendCommand (const Command& command) = 0;
    virtual ~CmdSender() = default;
};

class UIToUICmdSender final : public CmdSender
{
public:
    void addListener (uint8_t type, CmdSenderListener* listener) override;
    void removeListener (uint8_t type, CmdSenderListener* listener) override;
    void sendCommand (const Command& command) override;

private:
    std::multimap<uint8_t, CmdSenderListener*> mListeners;
};

//==============================================================================
class KRMTimerListener
{
public:
    virtual ~KRMTimerListener() = default;
    virtual void timerEvent (int id, bool blinkOn) = 0;
};

// Made with its period, not started: whoever needs the blink starts it
// (startTimer (period())).
class KRMTimer final : public juce::Timer
{
public:
    static constexpr int kLastServedId = 68;

    explicit KRMTimer (int periodMs) : mPeriod (periodMs) {}
    ~KRMTimer() override { stopTimer(); }

    int period() const noexcept { return mPeriod; }
    bool blinkOn() const noexcept { return mBlink; }
    void addListener (int id, KRMTimerListener* listener) { mListeners.emplace (id, listener); }
    void removeListener (int id, KRMTimerListener* listener);
    void timerCallback() override;

private:
    const int mPeriod;
    bool mBlink = false;
    std::multimap<int, KRMTimerListener*> mListeners;
};

} // namespace VELTRUM
