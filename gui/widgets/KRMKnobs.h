// The concrete knobs, encoders and faders the views place.
//
// Film-strip knobs (KRMBKnob and its mixer, encoder and effect forms) send a
// skewed value: p^skew of their position p, and show a received value v at
// v^(1/skew). Knobs and faders bound to a per-drum parameter also follow the
// parameter's motion value (the value motion plays) and offer a right-click
// menu that switches motion for their parameter or opens its lane.
#pragma once

#include "gui/widgets/VJKnob.h"
#include "tables/KRMArtData.h"

namespace VELTRUM
{
/** The right-click motion menu of a knob with a motion value parameter: item
    2 "Enable motion" / "Disable motion", item 1 "Edit motion"; a choice sends
    GUI message 31 {item - 1, parameter, enabled before} synchronously. */
void showMotionMenu (VJGuiInterface* hub, int parameterId);

class KRMKnob : public VJKnob
{
public:
    KRMKnob (VJGuiInterface* hub, int16_t parameterId);
    ~KRMKnob() override;

    void setMotionParameterId (int id);
    int getMotionParameterId() const noexcept { return mMotionId; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int mMotionId = -1;
    bool mRightPress = false;
};

class KRMThumbSlider : public KRMKnob
{
public:
    static constexpr int kTravelInset = 20; // the thumb's centre stops this far from either end

    KRMThumbSlider (VJGuiInterface* hub, int16_t parameterId, ImageReference pressed, ImageReference normal,
                    ImageReference hovered);

    /** The thumb's top edge at the current value. */
    int getThumbY();

    bool hitTest (int, int) override { return true; }
    void paint (juce::Graphics&) override;

private:
    juce::Image mPressed, mNormal, mHovered;
};

class KRMFxDryWetSlider : public KRMThumbSlider
{
public:
    explicit KRMFxDryWetSlider (VJGuiInterface* hub);
};

class KRMMixerVolumeSlider : public KRMThumbSlider
{
public:
    KRMMixerVolumeSlider (VJGuiInterface* hub, int16_t parameterId);
};

class KRMBKnob : public VJBKnob
{
public:
    KRMBKnob (VJGuiInterface* hub, int16_t parameterId, const void* stripData, int stripSize, int frameCount,
              int motionParameterId, bool optionFlag);
    ~KRMBKnob() override;

    void setSkew (double skew) noexcept { mSkew = skew; }
    double getSkew() const noexcept { return mSkew; }
    /** The parameter value of a knob position, and the position of a value. */
    float toParameter (double position) const;
    double fromParameter (float value) const;

    /** Shows a parameter value on the knob; the flags as for setValue. */
    void setSliderValueFromProportion (float proportion, bool sendUpdate, bool synchronous);
    void setParameterId (int id) override;
    void setMotionParameterId (int id);
    int getMotionParameterId() const noexcept { return mMotionId; }

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void parameterChanged (int id, float value) override;

protected:
    float sentValue() const override { return toParameter (getValue() / getMaximum()); }

private:
    bool ignores (const juce::MouseEvent& e) const { return ! isEnabled() || mRightPress || e.mods.isPopupMenu(); }

    int mMotionId;
    bool mRightPress = false;
    const bool mOption;
    double mSkew = 1.0;
};

class KRMMixerKnob : public KRMBKnob
{
public:
    KRMMixerKnob (VJGuiInterface* hub, int16_t parameterId, ImageReference strip, int motionParameterId, bool optionFlag);
    bool hitTest (int, int) override { return true; }
};

/** The effect panels' knob: unbound, no motion, option off. */
class KRMFXKnob : public KRMMixerKnob
{
public:
    KRMFXKnob (VJGuiInterface* hub, ImageReference strip) : KRMMixerKnob (hub, -1, strip, -1, false) {}
};

class KRMEncoder : public KRMBKnob
{
public:
    KRMEncoder (VJGuiInterface* hub, int16_t parameterId, bool optionFlag, int motionParameterId);
    ~KRMEncoder() override;
    void parameterChanged (int id, float value) override;
};

class KRMWheelEncoder : public VJBKnob
{
public:
    KRMWheelEncoder (VJGuiInterface* hub, int16_t parameterId);
};
} // namespace VELTRUM
