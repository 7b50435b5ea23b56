// The look-and-feel base shared by the maker's instruments: two base colours
// and the height of the general text, from which the library lists take
// their row height (1.3 times it).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class VJLookAndFeel : public juce::LookAndFeel_V2
{
public:
    virtual int getFontHeight() { return 11; }

    juce::Colour mFirstColour;  // backgrounds of text editors, tooltips and buttons
    juce::Colour mSecondColour; // outlines and light text
};
} // namespace VELTRUM
