/*
 * Loads four arrow pictures for one direction and picks among them at each paint.
 */
#include "gui/main/KRMOpenClosePanelButton.h"

#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMOpenClosePanelButton::KRMOpenClosePanelButton (bool inverted) : juce::Button ("open_panel"), mInverted (inverted)
{
    // The two directions have their own arrows.
    for (int p = 0; p < kPictureCount; ++p)
        mImages[p] = artImage (art::kOpenClosePanelButton, inverted ? 1 : 0, p);
    // The first picture sets the size; paintButton draws unscaled, so all four need equal
    // dimensions.
    setSize (mImages[0].getWidth(), mImages[0].getHeight());
}

KRMOpenClosePanelButton::Picture KRMOpenClosePanelButton::shownPicture (bool isMouseOver, bool isButtonDown) const
{
    // Inversion swaps the meaning of the toggle: an inverted button that is toggled off shows the
    // "on" picture.
    const bool on = getToggleState() != mInverted;
    if (isMouseOver || isButtonDown)
        return on ? kOnHighlighted : kOffHighlighted;
    return on ? kOn : kOff;
}

void KRMOpenClosePanelButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    g.drawImageAt (mImages[shownPicture (isMouseOver, isButtonDown)], 0, 0);
}
} // namespace VELTRUM
