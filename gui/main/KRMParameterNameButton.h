// The name of what one assignable knob of a drum column controls, as a
// small text button under the knob: orange text, brighter in the column of
// the current drum (the highlight), drawn pressed while its owner's
// assignment menu is open. Clicks reach the owner as button clicks.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMParameterNameButton : public juce::Button
{
public:
    static constexpr int kWidth = 84, kHeight = 12;

    KRMParameterNameButton (int column, int slot, const juce::String& text, VJGuiInterface* gui);

    int getColumn() const noexcept { return mColumn; }
    int getSlot() const noexcept { return mSlot; }
    void setHighlight (bool on);
    bool isHighlighted() const noexcept { return mHighlight; }
    void setMenuOpen (bool open);
    bool isMenuOpen() const noexcept { return mMenuOpen; }

    void paintButton (juce::Graphics&, bool over, bool down) override;

private:
    const int mColumn, mSlot;
    VJGuiInterface* const mGui;
    bool mHighlight = false, mMenuOpen = false;
};
} // namespace VELTRUM
