/*
 * Keeps an on/off row and its kernel parameter in step. A click reaches setState, which stores the
 * state, writes the parameter and redraws; a change from elsewhere reaches parameterChanged, which
 * stores and redraws without writing.
 */
#include "gui/widgets/KRMBooleanPropertyComponent.h"

#include "gui/widgets/KRMPropertyRows.h"

namespace VELTRUM
{
KRMBooleanPropertyComponent::KRMBooleanPropertyComponent (VJGuiInterface* hub, int id, const juce::String& name,
                                                          const juce::String& onText, const juce::String& offText,
                                                          bool tall)
    : juce::BooleanPropertyComponent (name, onText, offText), mHub (hub), mId (id)
{
    preferredHeight = propertyrows::rowHeight (tall);
    // The row writes its value back once, as 0 or 1.
    setState (mHub != nullptr && mHub->getParameter (mId) > 0.0f);
    // Registered after the first write, so the constructor's own notification does not come back
    // to this row.
    if (mHub != nullptr)
        mHub->addParameterListener (mId, this);
}

KRMBooleanPropertyComponent::~KRMBooleanPropertyComponent()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (mId, this);
}

void KRMBooleanPropertyComponent::setState (bool newState)
{
    mState = newState;
    if (mHub != nullptr)
        mHub->changeParameter (VJGuiInterface::kChangeValue, mId, newState ? 1.0f : 0.0f, true, false, false);
    refresh();
}

void KRMBooleanPropertyComponent::paint (juce::Graphics& g) { juce::PropertyComponent::paint (g); }

void KRMBooleanPropertyComponent::parameterChanged (int, float value)
{
    // 0.3 shows as on; 0 and negative values show as off.
    mState = value > 0.0f;
    refresh();
}
} // namespace VELTRUM
