// The toolbar's host-sync control: one switch to follow the host's play and
// stop, one to follow its tempo (the processor reads both parameters).
#pragma once

#include "gui/widgets/VJSwitchButton.h"

#include <memory>

namespace VELTRUM
{
class KRMHostComp : public juce::Component, public juce::Button::Listener
{
public:
    explicit KRMHostComp (VJGuiInterface* gui);
    ~KRMHostComp() override;

    juce::Button& getPlaySwitch() noexcept { return *mPlay; }
    juce::Button& getTempoSwitch() noexcept { return *mTempo; }

    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    VJGuiInterface* const mGui;
    std::unique_ptr<KRMSwitchButton> mPlay, mTempo;
};
} // namespace VELTRUM
