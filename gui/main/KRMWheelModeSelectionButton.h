// The rings around the main panel's jog wheel that choose what it browses
// (mode 1 instruments, mode 2 kits). A ring paints only while it is on or
// under the mouse (the plate shows it otherwise) and takes clicks on the
// opaque pixels of its picture and on a 10-pixel band along its edge.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMWheelModeSelectionButton : public juce::Button
{
public:
    static constexpr int kRingBand = 10; // pixels of the edge that take clicks
    static constexpr int kOpaqueAlpha = 127;

    KRMWheelModeSelectionButton (int mode, const juce::String& name);

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
    bool hitTest (int x, int y) override;

    int getMode() const noexcept { return mMode; }

private:
    const int mMode;
    juce::Image mHoverImage, mOnImage;
};
} // namespace VELTRUM
