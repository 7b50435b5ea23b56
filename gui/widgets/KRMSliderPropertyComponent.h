// A slider preference row bound to one kernel parameter that holds the
// slider's position as a proportion: the slider shows
// value × (maximum − minimum) + minimum and writes
// (slider − minimum) / (maximum − minimum), without notification; it follows
// the parameter.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMSliderPropertyComponent : public juce::SliderPropertyComponent, private VJParameterListener
{
public:
    KRMSliderPropertyComponent (VJGuiInterface* hub, int id, const juce::String& name, float minimum, float maximum,
                                float interval, bool tall);
    ~KRMSliderPropertyComponent() override;

    void setValue (double newValue) override;
    double getValue() const override;
    // The slider itself (tests move it as a user does).
    juce::Slider& getSlider() noexcept { return slider; }

private:
    void parameterChanged (int id, float value) override;

    VJGuiInterface* const mHub;
    const int mId;
    const float mMinimum, mMaximum;
};
} // namespace VELTRUM
