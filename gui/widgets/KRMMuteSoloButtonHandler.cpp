#include "gui/widgets/KRMMuteSoloButtonHandler.h"

#include "kernel/KRMParameterIds.h"
#include "tables/KRMPalette.h"

namespace VELTRUM
{
namespace
{
enum Picture
{
    kOff,
    kOn
};

// The pictures in the switch order: off, pressed while off, on, pressed
// while on. Mute shows its off picture while pressed either way; solo shows
// the picture it is about to switch to.
KRMSwitchImages muteSoloImages (int family, Picture pressedOff)
{
    KRMSwitchImages images;
    images.slots[KRMSwitchImages::kNormal] = art::picture (family, 0, kOff);
    images.slots[KRMSwitchImages::kDown] = art::picture (family, 0, pressedOff);
    images.slots[KRMSwitchImages::kNormalOn] = art::picture (family, 0, kOn);
    images.slots[KRMSwitchImages::kDownOn] = art::picture (family, 0, kOff);
    return images;
}

bool isDrum (int channel) noexcept { return channel < KRMMuteSoloButtonHandler::kDrumCount; }
} // namespace

void KRMMuteSoloButton::paintOverChildren (juce::Graphics& g)
{
    // The letter is live text, dark on the lit picture.
    g.setColour (getToggleState() ? kNavyColour : kLabelTextColour.withAlpha (isEnabled() ? 0.9f : 0.4f));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

KRMMuteSoloButtonHandler::KRMMuteSoloButtonHandler (VJGuiInterface* gui, juce::uint8 channel, void* context1,
                                                    void* context2)
    : UIEventSender (gui, context1, context2), mChannel (channel)
{
    // Only drums have a mute and a solo: past drum 16 the ids would name
    // other drums' solos and volumes.
    const int mute = isDrum (channel) ? KRMParameterIds::kMuteFirst + channel : -1;
    const int solo = isDrum (channel) ? KRMParameterIds::kSoloFirst + channel : -1;
    mMuteButton = new KRMMuteSoloButton (gui, mute, muteSoloImages (art::kMuteButton, kOff));
    mSoloButton = new KRMMuteSoloButton (gui, solo, muteSoloImages (art::kSoloButton, kOn));
    mMuteButton->setButtonText ("M");
    mSoloButton->setButtonText ("S");
    for (auto* button : { mMuteButton, mSoloButton })
    {
        button->setClickingTogglesState (true);
        addChildComponent (button);
        button->setVisible (isDrum (channel));
    }
}

KRMMuteSoloButtonHandler::~KRMMuteSoloButtonHandler()
{
    // The two buttons and whatever the view added.
    deleteAllChildren();
}

void KRMMuteSoloButtonHandler::setMuteButtonState (bool on) { mMuteButton->setToggleState (on, juce::dontSendNotification); }

void KRMMuteSoloButtonHandler::setSoloButtonState (bool on) { mSoloButton->setToggleState (on, juce::dontSendNotification); }

void KRMMuteSoloButtonHandlerOwner::updateMuteSoloButtons (KRMPreset* preset)
{
    mPreset = preset;
    if (mGui == nullptr)
        return;
    for (int i = 0; i < KRMMuteSoloButtonHandler::kDrumCount; ++i)
    {
        const bool mute = mGui->getParameter (KRMParameterIds::kMuteFirst + i) != 0.0f;
        const bool solo = mGui->getParameter (KRMParameterIds::kSoloFirst + i) != 0.0f;
        if (auto* handler = mHandlers[i])
        {
            handler->setMuteButtonState (mute);
            handler->setSoloButtonState (solo);
        }
    }
}
} // namespace VELTRUM
