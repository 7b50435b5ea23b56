// A scroll bar drawn from skin images: a stretched track, up and down buttons
// and a thumb picture that keeps its own size whatever the thumb's, moved in
// proportion along the track. The main look and the library lists' look draw
// their bars with it, each from its own pictures.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
struct KRMSkinScrollbar
{
    enum Look { kNormal, kOver, kPressed, kLookCount }; // pressed: dragging, for the thumb

    juce::Image track;
    juce::Image up[kLookCount], down[kLookCount], thumb[kLookCount];

    static Look lookOf (bool mouseOver, bool down) noexcept { return down ? kPressed : mouseOver ? kOver : kNormal; }

    /** Draws the up (direction 0) or down (direction 2) button at (0, 0);
        false for the sideways directions, which the caller draws. */
    bool drawButton (juce::Graphics&, int direction, bool mouseOver, bool down) const;

    /** Always vertical: the track fills the bar between its buttons, the
        thumb picture goes where the framework's thumb is in proportion. */
    void draw (juce::Graphics&, const juce::ScrollBar&, int height, int thumbStart, int thumbSize, bool mouseOver,
               bool down) const;

    /** The thumb picture's top: the start of the thumb area when the thumb
        is at the start, its bottom at the end of the area when at the end.
        A thumb that fills the whole area (nothing to scroll) stays at the
        start. */
    static int thumbY (int height, int thumbStart, int thumbSize, int imageHeight) noexcept;

    int buttonSize() const noexcept { return up[kNormal].getHeight(); }
};
} // namespace VELTRUM
