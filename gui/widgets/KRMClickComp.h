// The toolbar's metronome control: the metronome switch (bound to its
// parameter) and the click-level knob, which writes the level as a plain set
// without echo to the other views.
#pragma once

#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/VJSwitchButton.h"

#include <memory>

namespace VELTRUM
{
class KRMClickComp : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener
{
public:
    explicit KRMClickComp (VJGuiInterface* gui);
    ~KRMClickComp() override;

    juce::Slider& getLevelKnob() noexcept { return *mKnob; }
    juce::Button& getSwitch() noexcept { return *mSwitch; }

    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override {}

private:
    VJGuiInterface* const mGui;
    std::unique_ptr<KRMSwitchButton> mSwitch;
    std::unique_ptr<KRMMixerKnob> mKnob;
};
} // namespace VELTRUM
