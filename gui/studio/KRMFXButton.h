// An effect slot's button on a mixer strip: it shows the effect's short name
// and is lit while the slot holds an effect that runs (its bypass parameter
// is 0 and its type is not 22, no effect). It is drawn red over when the
// slot's type is not one the slot offers, or a Distortion in the mode the
// slot cannot run. The buttons of one strip can be dragged onto each other.
// A click goes to the strip, which opens the effect editor.
#pragma once

#include "gui/widgets/KRMDraggableImageButton.h"

namespace VELTRUM
{
class FXSelectorListener;

/** The black caption the mixer's small buttons draw over their picture: the
    component's name fitted on one line, its top at `top`. */
void drawCaption (juce::Graphics& g, const juce::Component& button, int top);

class KRMFXButton : public KRMDraggableImageButton
{
public:
    static constexpr int kDistortionType = 32;
    static constexpr int kUnavailableDistortionMode = 2;

    KRMFXButton (VJGuiInterface* gui, int dragId, uint8_t strip, uint8_t effect, const juce::String& name, bool active,
                 int type, FXSelectorListener* selector, const KRMSwitchImages& images);
    ~KRMFXButton() override;

    /** The strip's refresh: name, type and whether the effect runs. */
    void setEffect (const juce::String& name, int type, bool active);
    /** All effects off (parameter 3177): off unlights; back on relights the
        button unless the slot is empty. */
    void setEffectOff (bool off);
    bool isUnavailable();

    int getType() const noexcept { return mType; }
    int getBypassParameter() const noexcept { return mBypassId; }

    void paintOverChildren (juce::Graphics&) override;
    void parameterChanged (int id, float value) override;

    /** The three 33 x 17 pictures P, Q, R as normal, over and down, and R, P
        as the lit state's normal and down. */
    static KRMSwitchImages pictures();

private:
    const uint8_t mStrip, mEffect;
    int mType;
    FXSelectorListener* const mSelector;
    const int mBypassId;
};
} // namespace VELTRUM
