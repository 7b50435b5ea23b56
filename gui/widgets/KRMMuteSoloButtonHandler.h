// The drum's "M" and "S" buttons of every channel view (mixer strip, studio
// drum strip, sequencer track), and the part of the views holding sixteen
// channels that refreshes all their buttons from the kernel at once.
#pragma once

#include "gui/main/UIEventSender.h"
#include "gui/widgets/VJSwitchButton.h"

namespace VELTRUM
{
class KRMPreset;

/** A drum's mute or solo switch: its picture with its letter over it. */
class KRMMuteSoloButton : public KRMSwitchButton
{
public:
    using KRMSwitchButton::KRMSwitchButton;
    void paintOverChildren (juce::Graphics&) override; // the picture is a child
};

class KRMMuteSoloButtonHandler : public UIEventSender, public juce::Component, public VJParameterListener
{
public:
    static constexpr int kDrumCount = 16;

    /** Channels 0-15 are drums and show their buttons; the view places them.
        Other channels keep hidden buttons bound to nothing. */
    KRMMuteSoloButtonHandler (VJGuiInterface* gui, juce::uint8 channel, void* context1, void* context2);
    ~KRMMuteSoloButtonHandler() override;

    void setMuteButtonState (bool on);
    void setSoloButtonState (bool on);

    void parameterChanged (int, float) override {}

protected:
    KRMMuteSoloButton* mMuteButton;
    KRMMuteSoloButton* mSoloButton;
    const juce::uint8 mChannel;
};

class KRMMuteSoloButtonHandlerOwner : public UIEventSender
{
public:
    using UIEventSender::UIEventSender;

    /** Reads every drum's mute and solo (non-zero is on) and sets the
        buttons of the handlers that exist. */
    void updateMuteSoloButtons (KRMPreset* preset);

protected:
    KRMMuteSoloButtonHandler* mHandlers[KRMMuteSoloButtonHandler::kDrumCount] {};
    KRMPreset* mPreset = nullptr;
};
} // namespace VELTRUM
