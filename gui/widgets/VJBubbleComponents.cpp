/*
 * Lays out and paints the text of two speech bubbles. Both keep a text object that computes its
 * layout when the text or colour changes and reuses it for size and painting. The parameter bubble
 * registers with the hub for one id at a time and rebuilds its text on a notice for that id; the
 * string bubble rebuilds when its caller sets text. Both take their colour from the current look.
 */
#include "gui/widgets/VJBubbleComponents.h"

namespace VELTRUM
{
namespace
{
constexpr float kTextHeight = 12.0f;
constexpr float kMaxTextWidth = 256.0f;
constexpr int kExtraWidth = 26, kExtraHeight = 16; // room for the bubble's outline and tail

juce::Colour textColourOf (const juce::Component& bubble)
{
    return bubble.findColour (juce::TooltipWindow::textColourId);
}

void allowSidesOnly (juce::BubbleComponent& bubble)
{
    bubble.setAllowedPlacement (juce::BubbleComponent::left | juce::BubbleComponent::right);
}
} // namespace

void VJBubbleText::setText (const juce::String& text, juce::Colour colour)
{
    mText = text;
    mColour = colour;
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.append (text, juce::Font (kTextHeight), colour);
    mLayout.createLayout (s, kMaxTextWidth);
}

void VJBubbleText::getContentSize (int& width, int& height) const
{
    // The casts drop fractions: a layout 80.7 wide and 24.5 high gives 106 by 40.
    width = (int) mLayout.getWidth() + kExtraWidth;
    height = (int) mLayout.getHeight() + kExtraHeight;
}

void VJBubbleText::paint (juce::Graphics& g, int width, int height, juce::Colour colour)
{
    // The look may have changed since the text was laid out.
    if (colour != mColour)
        setText (mText, colour);
    const auto area = juce::Rectangle<float> (mLayout.getWidth(), mLayout.getHeight())
                          .withCentre (juce::Rectangle<float> ((float) width, (float) height).getCentre());
    mLayout.draw (g, area);
}

//==============================================================================
VJBubbleParamComponent::VJBubbleParamComponent (VJGuiInterface* gui) : mGui (gui) { allowSidesOnly (*this); }

VJBubbleParamComponent::~VJBubbleParamComponent()
{
    // Unregisters so that the hub keeps no pointer to a destroyed bubble.
    if (mParameterId >= 0 && mGui != nullptr)
        mGui->removeParameterListener (mParameterId, this);
}

void VJBubbleParamComponent::setParameterId (int id)
{
    // The old binding goes first, so the bubble listens to at most one parameter and binding the
    // same id again does not register it twice.
    if (mParameterId >= 0 && mGui != nullptr)
        mGui->removeParameterListener (mParameterId, this);
    mParameterId = id;
    if (id < 0 || mGui == nullptr)
        return;
    mGui->addParameterListener (id, this);
    refresh();
}

void VJBubbleParamComponent::parameterChanged (int id, float)
{
    // Notices for other ids are ignored, and an unbound bubble ignores them all.
    if (id == mParameterId && id >= 0)
        refresh();
}

void VJBubbleParamComponent::refresh()
{
    // Needs a hub and a bound id; setParameterId returns before this call when either is absent.
    mText.setText (mGui->getParameterName (mParameterId) + " \n" + mGui->getParameterText (mParameterId),
                   textColourOf (*this));
    repaint();
}

void VJBubbleParamComponent::getContentSize (int& width, int& height) { mText.getContentSize (width, height); }

void VJBubbleParamComponent::paintContent (juce::Graphics& g, int width, int height)
{
    mText.paint (g, width, height, textColourOf (*this));
}

//==============================================================================
VJBubbleStringComponent::VJBubbleStringComponent() { allowSidesOnly (*this); }

void VJBubbleStringComponent::setText (const juce::String& text)
{
    mText.setText (text, textColourOf (*this));
    repaint();
}

void VJBubbleStringComponent::getContentSize (int& width, int& height) { mText.getContentSize (width, height); }

void VJBubbleStringComponent::paintContent (juce::Graphics& g, int width, int height)
{
    mText.paint (g, width, height, textColourOf (*this));
}
} // namespace VELTRUM
