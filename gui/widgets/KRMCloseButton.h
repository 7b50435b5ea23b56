// The small tinted cross that closes the live pad's edit panel; Escape
// presses it too.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMCloseButton : public juce::ImageButton
{
public:
    explicit KRMCloseButton (juce::Colour colour);
};
} // namespace VELTRUM
