/*
 * Draws a button as bare text, taking font and accent colour from the main look when that is the
 * look in force and from framework defaults otherwise.
 */
#include "gui/widgets/KRMTransparentButton.h"

#include "gui/widgets/KRMLookAndFeel.h"

namespace VELTRUM
{
namespace
{
constexpr float kTextHeight = 16.0f;
constexpr float kMinimumHorizontalScale = 0.7f;
} // namespace

KRMTransparentButton::KRMTransparentButton (const juce::String& name) : juce::TextButton (name)
{
    setTriggeredOnMouseDown (true);
}

juce::Colour KRMTransparentButton::textColour (bool over)
{
    auto* look = dynamic_cast<KRMLookAndFeel*> (&getLookAndFeel());
    const auto accent = look != nullptr ? look->getAccentColour() : findColour (juce::TextButton::textColourOffId);
    // Multiplies the accent's own opacity, so an accent at 0.8 is drawn at 0.4 when the mouse is
    // elsewhere.
    return over ? accent : accent.withMultipliedAlpha (0.5f);
}

void KRMTransparentButton::paintButton (juce::Graphics& g, bool over, bool)
{
    auto* look = dynamic_cast<KRMLookAndFeel*> (&getLookAndFeel());
    g.setFont ((look != nullptr ? look->getFont() : juce::Font()).withHeight (kTextHeight));
    g.setColour (textColour (over));
    // A long name is squeezed to no less than 70% of its width before it is shortened.
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1, kMinimumHorizontalScale);
}
} // namespace VELTRUM
