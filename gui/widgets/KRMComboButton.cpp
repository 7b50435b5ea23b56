/*
 * Paints the button as a field with a drop-down arrow, using the main look's colour and font or
 * fixed ones without it.
 */
#include "gui/widgets/KRMComboButton.h"

#include "gui/widgets/KRMLookAndFeel.h"

namespace VELTRUM
{
void KRMComboButton::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    const auto* look = KRMLookAndFeel::getInstance();
    // Cut to a whole pixel: a height of 17 gives 5.5, hence 5, so the arrow's top edge stays
    // sharp.
    const float y0 = (float) (int) ((float) h * 0.5f - 3.0f);
    juce::Path arrow;
    arrow.addTriangle ((float) w - 10.0f, y0, (float) w - 6.0f, y0 + 6.0f, (float) w - 2.0f, y0);
    g.setColour (look != nullptr ? look->getAccentColour() : juce::Colour (0xFF7AACDE));
    g.fillPath (arrow);
    g.setColour (juce::Colours::black);
    g.setFont (look != nullptr ? look->getFont().withHeight (7.0f) : juce::Font (7.0f));
    g.drawFittedText (getButtonText(), 0, 0, w - 10, h, juce::Justification::centred, 1, 0.7f);
}
} // namespace VELTRUM
