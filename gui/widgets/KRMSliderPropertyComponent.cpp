/*
 * Converts between a slider's range and the 0 to 1 proportion kept in the hub. The hub holds the
 * only value: setValue writes to it, and refresh reads it back through getValue.
 */
#include "gui/widgets/KRMSliderPropertyComponent.h"

#include "gui/widgets/KRMPropertyRows.h"

#include <cmath>

namespace VELTRUM
{
KRMSliderPropertyComponent::KRMSliderPropertyComponent (VJGuiInterface* hub, int id, const juce::String& name,
                                                        float minimum, float maximum, float interval, bool tall)
    : juce::SliderPropertyComponent (name, minimum, maximum, interval, 1.0), mHub (hub), mId (id), mMinimum (minimum),
      mMaximum (maximum)
{
    preferredHeight = propertyrows::rowHeight (tall);
    // The row writes its value back once.
    setValue (getValue());
    refresh();
    // Registered after the first write, so that write cannot call back into a row still being
    // built.
    if (mHub != nullptr)
        mHub->addParameterListener (mId, this);
}

KRMSliderPropertyComponent::~KRMSliderPropertyComponent()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (mId, this);
}

void KRMSliderPropertyComponent::setValue (double newValue)
{
    // An empty range would divide by zero, and a value that is not finite must not reach the hub.
    if (mHub == nullptr || mMaximum <= mMinimum || ! std::isfinite (newValue))
        return;
    // With a range of 20 to 220, a slider at 70 is stored as 0.25, and getValue turns that back
    // into 70.
    const double proportion = (newValue - mMinimum) / (mMaximum - mMinimum);
    mHub->changeParameter (VJGuiInterface::kChangeValue, mId, (float) juce::jlimit (0.0, 1.0, proportion), false, false,
                           false);
}

double KRMSliderPropertyComponent::getValue() const
{
    // Without a hub, or with a value that is not finite, the row shows its minimum.
    const float p = mHub != nullptr ? mHub->getParameter (mId) : 0.0f;
    return (double) (std::isfinite (p) ? p : 0.0f) * (mMaximum - mMinimum) + mMinimum;
}

void KRMSliderPropertyComponent::parameterChanged (int, float value)
{
    if (! std::isfinite (value))
        return;
    // Going through setValue clamps what arrived: 1.5 is stored as 1.0, and refresh then shows the
    // maximum.
    setValue (value * (mMaximum - mMinimum) + mMinimum);
    refresh();
}
} // namespace VELTRUM
