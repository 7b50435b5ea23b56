// The toolbar's CPU-load bar: every 500 ms it takes the processor's smoothed
// load (an integer percentage), shows it as the tooltip ("37 %") and paints
// the bottom rows of its 6 x 15 segment picture, 15 rows at 100 % and above.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMAudioProcessor;

class KRMCpuLevel : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int kPeriodMs = 500;

    explicit KRMCpuLevel (KRMAudioProcessor* processor);
    ~KRMCpuLevel() override;

    /** The rows of the picture shown for a load: min (load, 100) * 15 / 100,
        none for a load below 1. */
    static int rowsFor (int load) noexcept;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

protected:
    /** The processor's load as the bar reads it (0 without a processor). */
    virtual int currentLoad() const;

private:
    KRMAudioProcessor* const mProcessor;
    juce::Image mSegments;
    int mLoad = 0;
};
} // namespace VELTRUM
