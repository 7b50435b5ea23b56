// The toolbar's MIDI-clock lamp: a 5 x 5 red light that a trigger lights for
// 200 ms. A trigger while it is lit does not lengthen the 200 ms, so under a
// steady flood it goes dark briefly between a tick and the next trigger.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMMidiMonitor : public juce::Component, public juce::Timer
{
public:
    static constexpr int kLitMs = 200;

    KRMMidiMonitor() = default;
    ~KRMMidiMonitor() override { stopTimer(); }

    void trigger();
    bool isLit() const noexcept { return mLit; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    bool mLit = false;
};
} // namespace VELTRUM
