/*
 * Keeps the number on a drum column's button right for the half being shown. The constructor
 * registers for kSecondHalf and reads its present value; later changes reach showHalf through
 * parameterChanged, and paintButton draws the text in the on or off colours. Without a gui the
 * caption stays the text passed in.
 */
#include "gui/main/KRMInstrumentSelectButton.h"

#include "gui/main/KRMInstrumentIds.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
KRMInstrumentSelectButton::KRMInstrumentSelectButton (VJGuiInterface* gui, int column, const juce::String& text)
    : juce::Button (text), mGui (gui), mColumn (column)
{
    setButtonText (text);
    setSize (kSize, kSize);
    if (mGui != nullptr)
    {
        mGui->addParameterListener (padids::kSecondHalf, this);
        showHalf (mGui->getParameter (padids::kSecondHalf));
    }
}

KRMInstrumentSelectButton::~KRMInstrumentSelectButton()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (padids::kSecondHalf, this);
}

void KRMInstrumentSelectButton::showHalf (float secondHalf)
{
    // Columns count from 0 and captions from 1: column 2 reads 3 in the first half and 2 + 8 + 1 =
    // 11 in the second.
    setButtonText (juce::String (mColumn + (secondHalf != 0.0f ? padids::kColumns : 0) + 1));
}

void KRMInstrumentSelectButton::parameterChanged (int id, float value)
{
    if (id == padids::kSecondHalf)
        showHalf (value);
}

void KRMInstrumentSelectButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto area = getLocalBounds().toFloat().reduced (1.0f);
    const bool on = getToggleState() || down;
    g.setColour (on ? kAccentBlueColour : kNavyColour);
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (over ? kPaleBlueColour : kAccentBlueColour.withAlpha (0.6f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
    g.setColour (on ? kNavyColour : kPaleBlueColour);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}
} // namespace VELTRUM
