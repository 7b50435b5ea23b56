/*
 * Binds a combo-box row to a parameter holding the index. A user's choice goes through setIndex,
 * which writes it to the parameter, while showValue turns a parameter value into an index without
 * writing back.
 */
#include "gui/widgets/KRMChoicePropertyComponent.h"

#include "gui/widgets/KRMPropertyRows.h"

#include <cmath>

namespace VELTRUM
{
KRMChoicePropertyComponent::KRMChoicePropertyComponent (VJGuiInterface* hub, int id, const juce::String& name,
                                                        const juce::StringArray& texts, bool tall)
    : juce::ChoicePropertyComponent (name), mHub (hub), mId (id)
{
    preferredHeight = propertyrows::rowHeight (tall);
    choices = texts;
    // Uses showValue, not setIndex, so that building the row leaves the parameter untouched.
    showValue (mHub != nullptr ? mHub->getParameter (mId) : 0.0f);
    if (mHub != nullptr)
        mHub->addParameterListener (mId, this);
    // The framework's row keeps its combo box to itself; it is the row's child.
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            box->setColour (juce::ComboBox::textColourId, kOrangeColour);
            box->setColour (juce::ComboBox::buttonColourId, propertyrows::darkOrange());
        }
}

KRMChoicePropertyComponent::~KRMChoicePropertyComponent()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (mId, this);
}

void KRMChoicePropertyComponent::setIndex (int newIndex)
{
    mIndex = newIndex;
    if (mHub != nullptr)
        mHub->changeParameter (VJGuiInterface::kChangeValue, mId, (float) newIndex, true, false, false);
    refresh();
}

void KRMChoicePropertyComponent::parameterChanged (int, float value) { showValue (value); }

void KRMChoicePropertyComponent::showValue (float value)
{
    // The cast drops the fraction, so 2.7 gives 2; NaN and infinity have no integer value and
    // become -1, which selects nothing.
    mIndex = std::isfinite (value) ? (int) value : -1;
    refresh();
}
} // namespace VELTRUM
