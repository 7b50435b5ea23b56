// One line of the main panel's two-line display. The display is 16
// characters wide: a longer line scrolls, one character every 180 ms, with a
// 500 ms pause at its start and at its end, until the next text replaces it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMLcdScreenLabel : public juce::Label, public juce::Timer
{
public:
    static constexpr int kWidth = 16;     // characters the display shows
    static constexpr int kPauseMs = 500;  // at the start and the end of a scroll
    static constexpr int kStepMs = 180;   // per character

    KRMLcdScreenLabel (const juce::String& componentName, const juce::String& initialText);

    /** Shows the text as it is; a scroll stops. */
    void setLine (const juce::String& text, juce::NotificationType notify = juce::dontSendNotification);
    /** Shows the text up to its first line break, scrolling when it is
        longer than the display. */
    void setScrollingLine (const juce::String& text, juce::NotificationType notify = juce::dontSendNotification);

    /** One scroll step. */
    void timerCallback() override;

    const juce::String& getFullText() const noexcept { return mFullText; }
    int getScrollOffset() const noexcept { return mScrollOffset; }

private:
    void showWindow();

    juce::String mFullText;
    int mScrollOffset = 0;
    bool mScrolling = false;
};
} // namespace VELTRUM
