// The name and number labels of a mixer strip: a press on a drum strip's
// label makes its drum the current drum (parameter 2497, with notification,
// so every view following the current drum hears of it). The labels of the
// returns and the master take no action.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMDoubleClickableLabel : public juce::Label
{
public:
    KRMDoubleClickableLabel (VJGuiInterface* gui, int strip, const juce::String& text = {});

    void mouseDown (const juce::MouseEvent&) override;

private:
    VJGuiInterface* const mGui;
    const int mStrip;
};
} // namespace VELTRUM
