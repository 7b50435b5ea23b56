/*
 * Paints only the button's label, leaving out any background or mouse-over effect, with the colour
 * taken afresh from the toggle and enabled states at each paint.
 */
#include "gui/main/KRMInfoButton.h"

namespace VELTRUM
{
juce::Colour KRMInfoButton::textColour() const
{
    return (getToggleState() ? juce::Colours::white : juce::Colours::black).withAlpha (isEnabled() ? 1.0f : 0.5f);
}

void KRMInfoButton::paintButton (juce::Graphics& g, bool, bool)
{
    // The text box of the framework's text buttons, without their background.
    const auto font = getFont();
    g.setFont (font);
    g.setColour (textColour());
    const int yIndent = juce::jmin (4, proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (getHeight(), getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    // In a free-standing 24 by 24 button cornerSize is 12 and the indent min (10, 2 + 6) = 8 on
    // both sides, leaving 8 for the text; a connected side would take 5.
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (isConnectedOnRight() ? 4 : 2));
    const int textWidth = getWidth() - leftIndent - rightIndent;
    if (textWidth > 0)
        g.drawFittedText (getButtonText(), leftIndent, yIndent, textWidth, getHeight() - yIndent * 2,
                          juce::Justification::centred, 2, 0.7f);
}
} // namespace VELTRUM
