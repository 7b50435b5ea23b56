/*
 * One flag carries the lamp's state: triggers set it, the timer clears it, and painting shows red
 * only while it holds.
 */
#include "gui/widgets/KRMMidiMonitor.h"

namespace VELTRUM
{
void KRMMidiMonitor::trigger()
{
    mLit = true;
    repaint();
    if (! isTimerRunning())
        startTimer (kLitMs);
}

void KRMMidiMonitor::timerCallback()
{
    mLit = false;
    repaint();
    stopTimer();
}

void KRMMidiMonitor::paint (juce::Graphics& g)
{
    if (mLit)
        g.fillAll (juce::Colour (255, 0, 0).withAlpha (0.6f));
}
} // namespace VELTRUM
