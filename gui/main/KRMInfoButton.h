// The main panel's "?" button: a text button without a background whose
// text is white while it is on and black while it is off, half transparent
// while disabled.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMInfoButton : public juce::TextButton
{
public:
    static constexpr float kFontHeight = 16.0f;

    explicit KRMInfoButton (const juce::String& text) : juce::TextButton (text, juce::String()) {}

    juce::Font getFont() const { return juce::Font (kFontHeight); }
    /** The colour the text paints in now. */
    juce::Colour textColour() const;

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;
};
} // namespace VELTRUM
