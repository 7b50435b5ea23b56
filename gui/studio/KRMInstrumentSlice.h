// A drum's channel strip: the strip's fader, meters and effect buttons, and
// the drum's pan and two send knobs, mute and solo and its output button,
// whose menu routes the drum to the main pair or an auxiliary pair. The
// strip of the current drum is drawn orange; a press on the strip or its
// labels makes its drum the current drum.
#pragma once

#include "gui/studio/KRMOutputSelectButton.h"
#include "gui/studio/KRMSlice.h"

namespace VELTRUM
{
class KRMInstrumentSlice : public KRMSlice
{
public:
    static constexpr double kSendSkew = 0.3;

    KRMInstrumentSlice (VJGuiInterface* gui, FXSelectorListener* selector, void* contextA, void* contextB, uint8_t drum);
    ~KRMInstrumentSlice() override;

    void refresh (KRMPreset* project) override;
    void updateVisibility() override;

    void setCurrent (bool on);
    bool isCurrent() const noexcept { return mCurrent; }
    void setSend1Value (float value);
    void setSend2Value (float value);

    KRMMixerKnob& getSendKnob (int send) noexcept { return send == 0 ? *mSend1 : *mSend2; }
    KRMOutputSelectButton& getOutputButton() noexcept { return *mOutput; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void buttonClicked (juce::Button*) override;

protected:
    int pictureKind() const override;

private:
    void chooseOutput();

    bool mCurrent = false;
    std::unique_ptr<KRMMixerKnob> mSend1, mSend2;
    std::unique_ptr<KRMOutputSelectButton> mOutput;
};
} // namespace VELTRUM
