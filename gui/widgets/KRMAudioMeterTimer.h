// The tick that lets level meters fall: the toolbar and the mixer page each
// own one and start it at 50 ms; every tick calls the listener's
// updateMeters. Message thread.
#pragma once

#include <juce_events/juce_events.h>

namespace VELTRUM
{
class KRMAudioMeterTimerListener
{
public:
    virtual ~KRMAudioMeterTimerListener() = default;
    virtual void updateMeters() = 0;
};

class KRMAudioMeterTimer : public juce::Timer
{
public:
    static constexpr int kFallPeriodMs = 50;

    /** The listener is not owned and must outlive the timer's ticks. */
    explicit KRMAudioMeterTimer (KRMAudioMeterTimerListener* listener) : mListener (listener) {}
    ~KRMAudioMeterTimer() override { stopTimer(); }

    void timerCallback() override
    {
        if (mListener != nullptr)
            mListener->updateMeters();
    }

private:
    KRMAudioMeterTimerListener* const mListener;
};
} // namespace VELTRUM
