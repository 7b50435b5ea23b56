/*
 * Skins the scroll bars of list boxes by loading one picture set at construction and letting a
 * shared bar object draw from it. The drawing overrides forward to that bar, and the size
 * overrides answer from the same pictures, so the layout the framework computes matches what is
 * painted.
 */
#include "gui/widgets/ListBoxLookAndFeel.h"

#include "gui/widgets/KRMArtImage.h"

namespace VELTRUM
{
ListBoxLookAndFeel::ListBoxLookAndFeel (int variant)
{
    // Picture set 1 is position 1 of the list families, set 0 position 0;
    // each set keeps its pictures as pressed, normal, over.
    const int set = variant == 1 ? 1 : 0;
    constexpr int kStoredPressed = 0, kStoredNormal = 1, kStoredOver = 2;
    // Indexed by look: look 0 reads stored picture 1, look 1 picture 2 and look 2 picture 0.
    const int stored[KRMSkinScrollbar::kLookCount] = { kStoredNormal, kStoredOver, kStoredPressed };
    mBar.track = artImage (art::kListScrollTrack, set);
    for (int look = 0; look < KRMSkinScrollbar::kLookCount; ++look)
    {
        mBar.up[look] = artImage (art::kListScrollUp, set, stored[look]);
        mBar.down[look] = artImage (art::kListScrollDown, set, stored[look]);
        mBar.thumb[look] = artImage (art::kListScrollThumb, set, stored[look]);
    }
}

void ListBoxLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                              int direction, bool vertical, bool mouseOver, bool down)
{
    // A false return means the skin did not draw the button, so the stock drawing takes over.
    if (! mBar.drawButton (g, direction, mouseOver, down))
        LookAndFeel_V2::drawScrollbarButton (g, bar, width, height, direction, vertical, mouseOver, down);
}

void ListBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int height, bool,
                                        int thumbStart, int thumbSize, bool mouseOver, bool down)
{
    mBar.draw (g, bar, height, thumbStart, thumbSize, mouseOver, down);
}

int ListBoxLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&)
{
    // Keeps the thumb from shrinking below its picture's height.
    return mBar.thumb[KRMSkinScrollbar::kOver].getHeight();
}

int ListBoxLookAndFeel::getDefaultScrollbarWidth() { return mBar.track.getWidth(); }

int ListBoxLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&) { return mBar.down[KRMSkinScrollbar::kPressed].getHeight(); }
} // namespace VELTRUM
