// The arrow buttons with which the content opens and closes its screens: a
// plain button named "open_panel" that draws one of four 33 x 33 pictures by
// its (optionally inverted) toggle state and the mouse.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMOpenClosePanelButton : public juce::Button
{
public:
    enum Picture
    {
        kOnHighlighted,
        kOffHighlighted,
        kOn,
        kOff,
        kPictureCount
    };

    explicit KRMOpenClosePanelButton (bool inverted);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

    /** The picture that paints now. */
    Picture shownPicture (bool isMouseOver, bool isButtonDown) const;

private:
    const bool mInverted;
    juce::Image mImages[kPictureCount];
};
} // namespace VELTRUM
