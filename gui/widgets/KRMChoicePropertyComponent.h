// A choice preference row bound to one kernel parameter that holds the chosen
// index itself (0, 1, 2 ...): it shows the integer part of the value, writes
// the chosen index (notified) and follows the parameter.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMChoicePropertyComponent : public juce::ChoicePropertyComponent, private VJParameterListener
{
public:
    KRMChoicePropertyComponent (VJGuiInterface* hub, int id, const juce::String& name, const juce::StringArray& choices,
                                bool tall);
    ~KRMChoicePropertyComponent() override;

    void setIndex (int newIndex) override;
    int getIndex() const override { return mIndex; }

private:
    void parameterChanged (int id, float value) override;
    // A stored value outside the choices shows none of them.
    void showValue (float value);

    VJGuiInterface* const mHub;
    const int mId;
    int mIndex = 0;
};
} // namespace VELTRUM
