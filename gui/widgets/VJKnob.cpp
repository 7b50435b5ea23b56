/*
 * Draws and drives a rotary control bound to one hub parameter. A user's drag goes out as begin,
 * value and end messages through send, while the hub's notices come back through parameterChanged
 * and set the slider without notification, so nothing echoes. The mouse handlers also share hover
 * state with a timer that, after a delay, shows the parameter bubble and enables the wheel. The
 * derived knob keeps that behaviour and replaces the painting with a frame picked from a vertical
 * picture strip.
 */
#include "gui/widgets/VJKnob.h"

#include "gui/widgets/KRMParameterBinding.h"
#include "tables/KRMKeys.h"

namespace VELTRUM
{
namespace
{
constexpr double kInterval = 0.001;
constexpr float kHighlightAlpha = 0.1f;
constexpr float kStateCorner = 4.0f;

juce::Colour stateColour (int state)
{
    switch (state)
    {
        case 1: return juce::Colours::yellow;
        case 2: return juce::Colours::green;
        case 3: return juce::Colours::blue;
        default: return juce::Colours::red;
    }
}
} // namespace

VJKnob::VJKnob (VJGuiInterface* hub, int parameterId)
    : mHub (hub), mParameterId (parameterId), mLearnable (parameterId != kUnbound)
{
    setName ("VeltrumSlider");
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setRange (0.0, 1.0, kInterval);
    setScrollWheelEnabled (false);
    if (parameterId != kUnbound && mHub != nullptr)
    {
        setValue (mHub->getParameter (parameterId), juce::dontSendNotification);
        addListener (this);
        mHub->addParameterListener (parameterId, this);
    }
}

VJKnob::~VJKnob()
{
    stopTimer();
    if (mParameterId != kUnbound && mHub != nullptr)
        mHub->removeParameterListener (mParameterId, this);
    mCaption.detach (mHub, this);
    removeListener (this);
}

void VJKnob::setParameterId (int id)
{
    const float value = rebindParameter (mHub, *this, mParameterId, id).value_or (0.5f);
    setValue (value, juce::dontSendNotification);
}

void VJKnob::setShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityId, int x, int y)
{
    mCaption.attach (mHub, this, text, parent, visibilityId, x, y);
}

bool VJKnob::preference (const juce::String& key)
{
    // False without a hub, so code inside a true branch may use mHub unchecked; an unset property
    // counts as yes.
    return mHub != nullptr && mHub->getProperty (key, kYes) == kYes;
}

void VJKnob::send (int kind, float value, bool flagA, bool flagB)
{
    if (mParameterId >= 0 && mHub != nullptr)
        mHub->changeParameter (kind, mParameterId, value, true, flagA, flagB);
}

void VJKnob::mouseEnter (const juce::MouseEvent& e)
{
    mHover = true;
    if (preference (kEditShowPopupOnOverKey))
    {
        mHoverStart = juce::Time::getMillisecondCounter();
        mHoverDelay = mHub->getIntProperty (kPopupDelayTimeKey, kDefaultPopupDelayMs);
        setScrollWheelEnabled (false);
        startTimer (kHoverPollMs);
    }
    juce::Slider::mouseEnter (e);
    repaint();
}

void VJKnob::timerCallback()
{
    // A start of 0 means no hover is pending. With a delay of 500 ms, a poll at exactly 500 does
    // nothing and a later one acts.
    if (mHoverStart != 0 && (int) (juce::Time::getMillisecondCounter() - mHoverStart) > mHoverDelay)
    {
        setScrollWheelEnabled (true);
        if (mHub != nullptr)
            mHub->showParameterBubble (mParameterId, this);
        mHoverStart = 0;
    }
    // Also ends the polling after mouseExit or mouseDown has cleared the start time, as neither
    // stops the timer itself.
    if (mHoverStart == 0)
        stopTimer();
}

void VJKnob::mouseExit (const juce::MouseEvent& e)
{
    mHover = false;
    mHoverStart = 0;
    if (mHub != nullptr)
        mHub->hideParameterBubble();
    setScrollWheelEnabled (false);
    juce::Slider::mouseExit (e);
    repaint();
}

void VJKnob::mouseDown (const juce::MouseEvent& e)
{
    mMouseDown = true;
    if (isLearnClick (e))
    {
        // A learn click returns before the gesture opens, so mouseUp sends no end for it.
        if (mHub != nullptr)
            mHub->showMidiCCBubble (mParameterId, this);
        return;
    }
    if (preference (kEditShowPopupOnClickKey))
        mHub->showParameterBubble (mParameterId, this);
    mHoverStart = 0;
    // The begin goes out before the base class handles the press, as that can already change the
    // value.
    send (VJGuiInterface::kChangeBegin, sentValue());
    mGestureOpen = true;
    juce::Slider::mouseDown (e);
}

void VJKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (isLearnClick (e))
    {
        if (mHub != nullptr)
            mHub->showMidiCCBubble (mParameterId, this);
        return;
    }
    juce::Slider::mouseDrag (e);
}

void VJKnob::mouseUp (const juce::MouseEvent& e)
{
    mMouseDown = false;
    if (mHub != nullptr)
        mHub->hideParameterBubble();
    if (mGestureOpen)
        send (VJGuiInterface::kChangeEnd, sentValue());
    mGestureOpen = false;
    juce::Slider::mouseUp (e);
    repaint();
}

void VJKnob::sliderValueChanged (juce::Slider*) { send (VJGuiInterface::kChangeValue, sentValue()); }

void VJKnob::parameterChanged (int id, float value)
{
    // Notices for the caption's visibility id go to the caption. Any other value is taken as the
    // knob's own, and is dropped while the mouse is down so that it does not fight the drag.
    if (mCaption.isVisibilityId (id))
        mCaption.visibilityChanged (value, *this);
    else if (! mMouseDown)
        setValue (value, juce::dontSendNotification);
}

void VJKnob::parameterStateChanged (int id, float state)
{
    // Compared after truncation, so 2.0 followed by 2.7 causes no repaint.
    if (id != mParameterId || (int) state == mState)
        return;
    mState = (int) state;
    repaint();
}

void VJKnob::moved() { mCaption.place (*this); }

void VJKnob::paintStateFrame (juce::Graphics& g)
{
    if (mState == -1)
        return;
    g.setColour (stateColour (mState));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, kStateCorner, 1.0f);
}

void VJKnob::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    paintStateFrame (g);
}

//==============================================================================
VJBKnob::VJBKnob (VJGuiInterface* hub, int parameterId, const void* stripData, int stripSize, int frameCount)
    : VJKnob (hub, parameterId), mFrameCount (juce::jmax (1, frameCount)),
      mStrip (std::make_unique<KRMSkinImageSet> (stripData, stripSize))
{
    addImageSet (mStrip.get());
    const auto strip = mStrip->getImage();
    // Each frame is one knob high: a 40 by 1240 strip with 31 frames gives a 40 by 40 knob.
    setSize (strip.getWidth(), strip.getHeight() / mFrameCount);
}

VJBKnob::~VJBKnob() { mStrip.reset(); }

int VJBKnob::getFrameIndex() const
{
    const double maximum = getMaximum() == 0.0 ? 1.0 : getMaximum();
    // Truncates, so with 31 frames a value of 0.99 gives 29.7 and frame 29; the last frame needs
    // the maximum. The formula relies on a minimum of 0.
    const int index = (int) ((float) getValue() / maximum * (mFrameCount - 1));
    return juce::jlimit (0, mFrameCount - 1, index);
}

bool VJBKnob::hitTest (int x, int y)
{
    // The knob's coordinates index the strip directly, so at the knob's initial size the first
    // frame's alpha decides, whatever frame is drawn.
    const auto strip = mStrip->getImage();
    if (! strip.isValid() || x < 0 || y < 0 || x >= strip.getWidth() || y >= strip.getHeight())
        return false;
    return strip.getPixelAt (x, y).getAlpha() >= 127;
}

void VJBKnob::paint (juce::Graphics& g)
{
    const auto strip = mStrip->getImage();
    if (strip.isValid())
    {
        const int w = strip.getWidth();
        const int h = strip.getHeight() / mFrameCount;
        const int x = (int) ((getWidth() - w) * 0.5);
        const int y = (int) ((getHeight() - h) * 0.5);
        const int sourceY = getFrameIndex() * h;
        g.drawImage (strip, x, y, w, h, 0, sourceY, w, h);
        if (isHighlighted())
        {
            g.setColour (juce::Colours::white.withAlpha (kHighlightAlpha));
            // The last argument fills the picture's alpha shape with the faint white, so
            // transparent parts stay unlit.
            g.drawImage (strip, x, y, w, h, 0, sourceY, w, h, true);
        }
    }
    paintStateFrame (g);
}
} // namespace VELTRUM
