// The editor's two-state picture buttons bound to one kernel parameter.
//
// A click toggles the parameter between 0 and 1 through the hub; the button
// is lit whenever the parameter is above one half, and a parameter change
// never sends a click back. Ctrl-click on a button bound to an id above 0
// opens the MIDI-CC learn bubble instead. VJSwitchButton takes the mouse only
// on the opaque pixels of its picture; KRMSwitchButton on its whole picture
// rectangle.
#pragma once

#include "gui/widgets/KRMShortcutCaption.h"
#include "kernel/VJGuiInterface.h"
#include "tables/KRMArtData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace VELTRUM
{
/** The eight state pictures of a switch: normal, over, down, disabled, then
    the same four for the on state. An empty reference leaves that state
    without a picture; the normal picture is required. */
struct KRMSwitchImages
{
    enum Slot
    {
        kNormal, kOver, kDown, kDisabled, kNormalOn, kOverOn, kDownOn, kDisabledOn, kSlotCount
    };
    std::array<ImageReference, kSlotCount> slots {};

    /** The pictures of a catalogue family whose variants are already in this
        order (from variant 0 on; missing variants stay empty). */
    static KRMSwitchImages ofFamily (int family, int position = 0);
    /** The pictures of a five-state catalogue family (off normal, over and
        down, on normal and down): no disabled pictures, no on-over one. */
    static KRMSwitchImages ofFiveStates (int family, int position = 0);
};

class VJSwitchButton : public juce::DrawableButton, public juce::Button::Listener, public VJParameterListener
{
public:
    VJSwitchButton (VJGuiInterface* hub, int parameterId, const KRMSwitchImages& images);
    ~VJSwitchButton() override;

    void setParameterId (int id);
    int getParameterId() const noexcept { return mParameterId; }
    /** New pictures; the size stays. */
    void setStateImages (const KRMSwitchImages& images);
    void setShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityId, int x = -1, int y = -1);
    juce::Label* getShortcutLabel() const noexcept { return mCaption.label(); }

    void mouseDown (const juce::MouseEvent&) override;
    bool hitTest (int x, int y) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void parameterChanged (int id, float value) override;

protected:
    /** The picture shown now, or null. */
    const juce::DrawableImage* shownImage() const;

    VJGuiInterface* const mHub;
    int mParameterId;

private:
    void applyValue (float value) { setToggleState (value > 0.5f, juce::dontSendNotification); }

    KRMShortcutCaption mCaption;
    juce::Point<int> mImageSize;
};

class KRMSwitchButton : public VJSwitchButton
{
public:
    using VJSwitchButton::VJSwitchButton;
    bool hitTest (int x, int y) override;
};

/** Carries the parameter id of a control that its owner reads and writes. */
struct UIParameterChanger
{
    int mParameterId = -1;
};

/** A plain tick-box toggle for the effect panels, which read its id and state. */
class KRMToggleButton : public UIParameterChanger, public juce::ToggleButton
{
public:
    KRMToggleButton (const juce::String& name, int parameterId) : juce::ToggleButton (name)
    {
        mParameterId = parameterId;
    }
};
} // namespace VELTRUM
