/*
 * Paints a text key from two colours that swap roles when the key is down or toggled on. KRMButton
 * is the same key, set to fire on the press and not on the release.
 */
#include "gui/widgets/KRMLcdTextButton.h"

#include "gui/widgets/KRMLookAndFeel.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
KRMLcdTextButton::KRMLcdTextButton (const juce::String& text, int smallFont) : juce::Button (text), mSmallFont (smallFont)
{
    setButtonText (text);
}

void KRMLcdTextButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    // The look may not exist, in which case the palette colours and a height of 11 stand in.
    auto* look = KRMLookAndFeel::getInstance();
    const auto dark = look != nullptr ? look->mFirstColour : kDarkColour;
    const auto light = look != nullptr ? look->mSecondColour : kLightColour;
    const float height = mSmallFont != 0 ? 10.0f : (float) (look != nullptr ? look->getFontHeight() : 11);

    auto fill = dark, text = light;
    // Disabled is tested first, so a disabled key that is toggled on is still drawn uninverted,
    // with its text at half strength.
    if (! isEnabled())
        text = light.withAlpha (0.5f);
    else if (isButtonDown || getToggleState())
        std::swap (fill, text);

    const int w = getWidth(), h = getHeight();
    g.setColour (fill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 4.0f);
    g.setColour (text);
    KRMLookAndFeel::drawRoundedOutline (g, 0, 0, w, h, isMouseOver ? 3.0f : 1.0f);
    g.setFont (juce::Font (height));
    g.drawText (getButtonText(), 0, 0, w, h, juce::Justification::centred, false);
}

KRMButton::KRMButton (void* owner, const juce::String& text, const juce::String& tooltip)
    : KRMLcdTextButton (text, 0), mOwner (owner)
{
    setTooltip (tooltip);
    setTriggeredOnMouseDown (true);
}
} // namespace VELTRUM
