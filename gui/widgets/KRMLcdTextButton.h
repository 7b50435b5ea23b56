// The editor's text buttons, styled as keys of an LCD display: a dark
// rounded key with light text that inverts while pressed or switched on, and
// a thicker outline under the mouse. They draw themselves with the main
// look's dark and light colours, whatever look they are given.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMLcdTextButton : public juce::Button
{
public:
    KRMLcdTextButton (const juce::String& text, int smallFont);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    int mSmallFont; // non-zero: the 10-pixel font
};

/** The LCD key with its creator, a tooltip and action on mouse-down. */
class KRMButton : public KRMLcdTextButton
{
public:
    KRMButton (void* owner, const juce::String& text, const juce::String& tooltip);

    void* getOwner() const noexcept { return mOwner; }

private:
    void* mOwner; // not owned, not used by the button
};
} // namespace VELTRUM
