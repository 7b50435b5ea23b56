/*
 * Paints a path button as an arrow that brightens under the mouse, followed by its text.
 */
#include "gui/widgets/KRMPathButton.h"

#include "gui/widgets/KRMPropertyRows.h"

namespace VELTRUM
{
void KRMPathButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    // Centres the 6-pixel arrow: a height of 20 gives 7, so it spans 7 to 13.
    const float y0 = (float) getHeight() * 0.5f - 3.0f;
    juce::Path arrow;
    arrow.addTriangle (5.0f, y0, 12.0f, y0 + 3.0f, 5.0f, y0 + 6.0f);
    const auto dark = propertyrows::darkOrange();
    g.setColour (isMouseOver ? dark.brighter (0.5f) : dark);
    g.fillPath (arrow);
    g.setColour (kOrangeColour);
    g.drawFittedText (getButtonText(), 25, 0, getWidth() - 25, getHeight(), juce::Justification::centredLeft, 1, 0.7f);
}
} // namespace VELTRUM
