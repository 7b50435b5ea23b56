/*
 * Shows a window of kWidth characters on a stored line and moves it by timer; the timer's current
 * interval also tells whether the scroll is pausing.
 */
#include "gui/main/KRMLcdScreenLabel.h"

namespace VELTRUM
{
KRMLcdScreenLabel::KRMLcdScreenLabel (const juce::String& componentName, const juce::String& initialText)
    : juce::Label (componentName, initialText)
{
}

void KRMLcdScreenLabel::setLine (const juce::String& text, juce::NotificationType notify)
{
    stopTimer();
    setText (text, notify);
}

void KRMLcdScreenLabel::setScrollingLine (const juce::String& text, juce::NotificationType notify)
{
    stopTimer();
    mFullText = text.upToFirstOccurrenceOf ("\n", false, false);
    if (mFullText.length() <= kWidth)
        return setLine (mFullText, notify);
    mScrollOffset = 0;
    mScrolling = true;
    showWindow();
    startTimer (kPauseMs);
}

void KRMLcdScreenLabel::timerCallback()
{
    if (getTimerInterval() == kPauseMs)
        startTimer (kStepMs);
    ++mScrollOffset;
    const int length = mFullText.length();
    // With 20 characters the last offset is 4, since 4 + 16 is 20, and it is held for 500 ms. The
    // next tick makes it 5, which is more than 20 - 16, and the scroll starts over.
    if (length == mScrollOffset + kWidth)
        startTimer (kPauseMs); // the end is in view: hold it
    if (mScrollOffset > length - kWidth)
    {
        mScrollOffset = 0;
        startTimer (kPauseMs); // back to the start: hold it
    }
    showWindow();
}

void KRMLcdScreenLabel::showWindow()
{
    setText (mFullText.substring (mScrollOffset, mScrollOffset + kWidth), juce::dontSendNotification);
}
} // namespace VELTRUM
