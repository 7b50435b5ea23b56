// The editor's parameter-bound rotary control and its film-strip form.
//
// VJKnob shows one kernel parameter (0 to 1) and writes it back through the
// editor hub: a gesture begin at the press, a value change on every move and
// a gesture end at the release. It shows the hub's value bubble on hover
// (after the preference's delay; the mouse wheel works only while that
// bubble is up) and on click, opens the MIDI-CC learn bubble on Ctrl-click,
// can carry a shortcut caption and outlines itself in the colour of its
// parameter's state. Values from the hub never move it while it is pressed.
//
// VJBKnob paints the knob as one frame of a vertical film strip:
// frame = trunc(value / maximum * (frames - 1)).
#pragma once

#include "gui/widgets/KRMShortcutCaption.h"
#include "gui/widgets/KRMSkinImageSet.h"
#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace VELTRUM
{
class VJKnob : public juce::Slider,
               public juce::Slider::Listener,
               public VJParameterListener,
               public juce::Timer
{
public:
    static constexpr int kHoverPollMs = 100;
    static constexpr int kDefaultPopupDelayMs = 1000;
    static constexpr int kUnbound = -1;

    VJKnob (VJGuiInterface* hub, int parameterId);
    ~VJKnob() override;

    /** Rebinds the knob; an id below 0 unbinds it and shows 0.5. */
    virtual void setParameterId (int id);
    int getParameterId() const noexcept { return mParameterId; }
    bool isLearnable() const noexcept { return mLearnable; }

    /** A caption on parent, shown while visibilityId is non-zero; x, y of -1
        centre it 12 pixels above the knob. */
    void setShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityId, int x = -1, int y = -1);
    juce::Label* getShortcutLabel() const noexcept { return mCaption.label(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void moved() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}
    void timerCallback() override;

    void parameterChanged (int id, float value) override;
    void parameterStateChanged (int id, float state) override;

protected:
    /** The value the knob sends: its value as a share of its maximum. */
    virtual float sentValue() const { return (float) (getValue() / getMaximum()); }
    void send (int kind, float value, bool flagA = false, bool flagB = false);
    bool isLearnClick (const juce::MouseEvent& e) const { return mLearnable && e.mods.isCtrlDown(); }
    /** Over the knob or held: the film strip lights its frame. */
    bool isHighlighted() const noexcept { return mHover || mMouseDown; }
    bool isHeld() const noexcept { return mMouseDown; }
    void paintStateFrame (juce::Graphics&);

    VJGuiInterface* const mHub;
    int mParameterId;

private:
    bool preference (const juce::String& key);

    juce::uint32 mHoverStart = 0;
    int mHoverDelay = 0;
    bool mMouseDown = false;
    bool mHover = false;
    int mState = -1;
    const bool mLearnable;
    bool mGestureOpen = false;
    KRMShortcutCaption mCaption;
};

class VJBKnob : public VJKnob, public KRMSkinnable
{
public:
    VJBKnob (VJGuiInterface* hub, int parameterId, const void* stripData, int stripSize, int frameCount);
    ~VJBKnob() override;

    int getFrameCount() const noexcept { return mFrameCount; }
    /** The frame the knob shows at its value. */
    int getFrameIndex() const;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

protected:
    void loadSkin (int) override {}
    juce::Image stripImage() const { return mStrip->getImage(); }

private:
    const int mFrameCount;
    std::unique_ptr<KRMSkinImageSet> mStrip;
};
} // namespace VELTRUM
