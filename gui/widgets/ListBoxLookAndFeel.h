// The scroll bars of the library lists: narrower skin images than the main
// look's, in two sets (variant 1 and variant 0); each list takes one.
#pragma once

#include "gui/widgets/KRMSkinScrollbar.h"

namespace VELTRUM
{
class ListBoxLookAndFeel : public juce::LookAndFeel_V2
{
public:
    explicit ListBoxLookAndFeel (int variant);

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool vertical, bool mouseOver, bool down) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool vertical,
                        int thumbStart, int thumbSize, bool mouseOver, bool down) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;

private:
    KRMSkinScrollbar mBar;
};
} // namespace VELTRUM
