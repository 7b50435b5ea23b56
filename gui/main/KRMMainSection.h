// The tempo corner of the main panel: the transport keys, the TAP key and an
// endless BPM encoder. TAP taps the tempo, or switches the metronome while
// the pads select (pad mode 1); the encoder sets the tempo, or nudges the
// tempo-nudge value in pad mode 1. While the instrument follows the host's
// tempo the encoder is disabled.
#pragma once

#include "gui/main/KRMSection.h"
#include "gui/main/UIEventSender.h"

namespace VELTRUM
{
class KRMEncoder;
class KRMTransportSection;
class VJSwitchButton;

class KRMMainSection : public UIEventSender,
                       public KRMSection,
                       public juce::Button::Listener,
                       public VJParameterListener,
                       public VJKernelListener,
                       public juce::Slider::Listener
{
public:
    static constexpr float kNudgeScale = 0.24f; // tempo nudge per unit of encoder travel
    static constexpr double kBpmInterval = 0.0001;

    KRMMainSection (VJGuiInterface* gui, void* timer, void* context);
    ~KRMMainSection() override;

    void refresh() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void parameterChanged (int id, float value) override;
    void handleKernelMessage (int id, const int* words) override;

    KRMTransportSection* getTransport() const noexcept { return transport; }
    VJSwitchButton* getTapButton() const noexcept { return tapButton; }
    KRMEncoder* getBpmEncoder() const noexcept { return bpmEncoder; }

private:
    /** The encoder takes the tempo again while the instrument keeps its own
        tempo (nothing happens without a host). */
    void setBpmEditable (bool editable);
    void showTempo();
    float valueOf (int id) const { return mGui != nullptr ? mGui->getParameter (id) : 0.0f; }

    // Children, owned through the section.
    KRMTransportSection* transport = nullptr;
    VJSwitchButton* tapButton = nullptr;
    KRMEncoder* bpmEncoder = nullptr;

    float mLastBpmValue = 0.5f;
};
} // namespace VELTRUM
