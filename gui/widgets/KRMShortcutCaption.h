// The keyboard-shortcut caption that knobs and switch buttons can show above
// themselves: a small label on the widget's parent, visible while its
// visibility parameter (the caption mode) is non-zero, centred 12 pixels
// above the widget unless a position was given, and placed once.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
/** A label named "shortcut" on parent, or null without a parent. The caller
    owns it. */
std::unique_ptr<juce::Label> createShortcutLabel (const juce::String& text, juce::Component* parent);

class KRMShortcutCaption
{
public:
    static constexpr int kAboveWidget = 12; // pixels between the caption's top and the widget's

    /** Creates the caption on parent; with a visibility parameter, registers
        listener for it and shows the caption only while it is non-zero. */
    void attach (VJGuiInterface* hub, VJParameterListener* listener, const juce::String& text,
                 juce::Component* parent, int visibilityId, int x, int y);
    /** Unregisters the listener; the caption leaves its parent. */
    void detach (VJGuiInterface* hub, VJParameterListener* listener);

    /** Whether id is the visibility parameter. */
    bool isVisibilityId (int id) const noexcept { return id != -1 && id == mVisibilityId; }
    /** Shows or hides the caption for the parameter's value, then places it. */
    void visibilityChanged (float value, const juce::Component& widget);
    /** Centres the caption over widget at the first call; the place stays. */
    void place (const juce::Component& widget);

    juce::Label* label() const noexcept { return mLabel.get(); }

private:
    std::unique_ptr<juce::Label> mLabel;
    int mVisibilityId = -1;
    int mX = -1, mY = -1;
};
} // namespace VELTRUM
