// One channel strip of the mixer: a 35 x 375 column over its skin picture,
// with the channel's volume fader, its two level meters, one button per
// effect slot and its name and number labels. Drum strips (KRMInstrumentSlice)
// add pan and send knobs, mute and solo and the output button. While the
// mixer's effect editor is up the strips collapse (GUI message 33): the
// fader, the name and the mute and solo buttons hide.
//
// Every control is bound to its kernel parameter through the hub; the strip
// follows the global effects-off switch (3177) on its effect buttons. The
// meters show what the mixer view hands them from the kernel's level events.
#pragma once

#include "gui/studio/AudioMeter.h"
#include "gui/studio/KRMDoubleClickableLabel.h"
#include "gui/studio/KRMFXButton.h"
#include "gui/studio/KRMFxListeners.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMMuteSoloButtonHandler.h"
#include "tables/KRMMixerStripLayout.h"

#include <memory>
#include <vector>

namespace VELTRUM
{
class KRMSlice : public KRMMuteSoloButtonHandler,
                 public juce::Button::Listener,
                 public juce::DragAndDropContainer,
                 public VJGuiMessageListener
{
public:
    static constexpr int kWidth = layout::kStripWidth, kHeight = layout::kStripHeight;
    static constexpr int kPictureTop = layout::kStripPictureTop;

    KRMSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB, uint8_t channel,
              uint8_t slotCount);
    ~KRMSlice() override;

    /** Re-reads the effect buttons and the control values (a kit or project
        was loaded). */
    virtual void refresh (KRMPreset* project);
    virtual void updateVisibility();

    int getChannel() const noexcept { return mChannel; }
    bool isCollapsed() const noexcept { return mCollapsed; }

    void setVolumeValue (float value);
    void setPanValue (float value);
    void setMetersVisible (bool on);
    void setMeterLevels (int8_t left, int8_t right);
    void decayMeters();

    KRMMixerVolumeSlider& getFader() noexcept { return *mFader; }
    KRMMixerKnob* getPanKnob() noexcept { return mPan.get(); }
    KRMFXButton& getEffectButton (int slot) noexcept { return *mFxButtons[(size_t) slot]; }
    int getEffectButtonCount() const noexcept { return (int) mFxButtons.size(); }
    AudioMeter& getMeter (bool right) noexcept { return right ? *mRightMeter : *mLeftMeter; }
    KRMDoubleClickableLabel& getNameLabel() noexcept { return *mNameLabel; }
    KRMDoubleClickableLabel& getNumberLabel() noexcept { return *mNumberLabel; }
    KRMMuteSoloButton& getMuteButton() noexcept { return *mMuteButton; }
    KRMMuteSoloButton& getSoloButton() noexcept { return *mSoloButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void parameterChanged (int id, float value) override;

protected:
    // The strip pictures by kind, as the art catalogue keeps them.
    enum PictureKind
    {
        kDrumPicture, kCurrentDrumPicture, kReturnPicture, kMasterPicture
    };
    virtual int pictureKind() const;

    std::unique_ptr<KRMMixerVolumeSlider> mFader;
    std::unique_ptr<KRMMixerKnob> mPan;
    std::vector<std::unique_ptr<KRMFXButton>> mFxButtons;
    FXSelectorListener* const mSelector;
    std::unique_ptr<KRMDoubleClickableLabel> mNameLabel, mNumberLabel;
    std::unique_ptr<AudioMeter> mLeftMeter, mRightMeter;
    KRMPreset* mProject = nullptr;
    bool mCollapsed = false;
};
} // namespace VELTRUM
