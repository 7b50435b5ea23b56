// The toolbar's soft-clip control: a switch for the output's soft clipper
// and two clip lamps that light when the kernel reports clipping and stay lit
// until the user clicks them.
#pragma once

#include "gui/widgets/VJSwitchButton.h"

#include <memory>

namespace VELTRUM
{
class KRMLimiterComp : public juce::Component, public juce::Button::Listener, public VJParameterListener
{
public:
    static constexpr int kLampX = 6, kUpperLampY = 7, kLowerLampY = 15;

    explicit KRMLimiterComp (VJGuiInterface* gui);
    ~KRMLimiterComp() override;

    bool areLampsLit() const noexcept { return mUpperLit && mLowerLit; }
    juce::Button& getSwitch() noexcept { return *mSwitch; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;
    void parameterChanged (int id, float value) override;

private:
    VJGuiInterface* const mGui;
    std::unique_ptr<KRMSwitchButton> mSwitch;
    juce::Image mUpperLamp, mLowerLamp;
    bool mUpperLit = false, mLowerLit = false;
};
} // namespace VELTRUM
