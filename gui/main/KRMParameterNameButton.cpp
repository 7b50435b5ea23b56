/*
 * Draws a knob's name from three states: highlight and open menu, set by the owner, and the mouse
 * state passed to the paint call.
 */
#include "gui/main/KRMParameterNameButton.h"

#include "tables/KRMPalette.h"

namespace VELTRUM
{
KRMParameterNameButton::KRMParameterNameButton (int column, int slot, const juce::String& text, VJGuiInterface* gui)
    : juce::Button (text), mColumn (column), mSlot (slot), mGui (gui)
{
    setButtonText (text);
    setSize (kWidth, kHeight);
    // Column 0 starts out highlighted; later changes come through setHighlight.
    setHighlight (column == 0);
}

void KRMParameterNameButton::setHighlight (bool on)
{
    // Repaints on a real change only, so the owner may call this freely for every column.
    if (mHighlight != on)
    {
        mHighlight = on;
        repaint();
    }
}

void KRMParameterNameButton::setMenuOpen (bool open)
{
    if (mMenuOpen != open)
    {
        mMenuOpen = open;
        repaint();
    }
}

void KRMParameterNameButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto area = getLocalBounds().toFloat();
    // An open menu keeps the pressed plate visible after the mouse button is released.
    if (down || mMenuOpen)
    {
        g.setColour (kNavyColour);
        g.fillRoundedRectangle (area, 2.0f);
    }
    auto text = mHighlight ? kOrangeColour : kOrangeColour.withMultipliedBrightness (0.7f);
    // The hover tint is left out while the menu is open, so the pressed look stays steady.
    if (over && ! mMenuOpen)
        text = text.brighter (0.2f);
    g.setColour (text);
    g.setFont (juce::Font ((float) kHeight - 2.0f));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace VELTRUM
