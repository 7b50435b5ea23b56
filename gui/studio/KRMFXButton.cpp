/*
 * Shows one effect slot as a small lit or unlit button with its name drawn over the picture. The
 * lit state is set from outside, by the strip's refresh, by the all-effects switch or by the
 * slot's bypass parameter, and each path keeps an empty slot unlit. The type kept in mType links
 * them: setEffect stores it, and the later updates and the red overlay test it.
 */
#include "gui/studio/KRMFXButton.h"

#include "gui/studio/KRMMixerChannels.h"
#include "gui/widgets/KRMLookAndFeel.h"

namespace VELTRUM
{
namespace
{
enum Picture
{
    kP, kQ, kR
};
} // namespace

KRMSwitchImages KRMFXButton::pictures()
{
    KRMSwitchImages images;
    const auto picture = [] (int v) { return art::picture (art::kMixerOutputButton, 0, v); };
    images.slots[KRMSwitchImages::kNormal] = picture (kP);
    images.slots[KRMSwitchImages::kOver] = picture (kQ);
    images.slots[KRMSwitchImages::kDown] = picture (kR);
    images.slots[KRMSwitchImages::kNormalOn] = picture (kR);
    images.slots[KRMSwitchImages::kDownOn] = picture (kP);
    return images;
}

KRMFXButton::KRMFXButton (VJGuiInterface* gui, int dragId, uint8_t strip, uint8_t effect, const juce::String& name,
                          bool active, int type, FXSelectorListener* selector, const KRMSwitchImages& images)
    : KRMDraggableImageButton (gui, 0, dragId, effect, name, images),
      mStrip (strip), mEffect (effect), mType (type), mSelector (selector),
      mBypassId (mixer::fxBypassParameter (strip, effect))
{
    // A click must not flip the light by itself, because the light tells whether the effect runs.
    setClickingTogglesState (false);
    setToggleState (active && type != mixer::kNoEffect, juce::dontSendNotification);
    if (mHub != nullptr)
        mHub->addParameterListener (mBypassId, this);
}

KRMFXButton::~KRMFXButton()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (mBypassId, this);
}

void KRMFXButton::setEffect (const juce::String& name, int type, bool active)
{
    setName (name);
    mType = type;
    setToggleState (active && type != mixer::kNoEffect, juce::dontSendNotification);
    // The name is drawn by this component, so a new one needs a repaint even when the lit state
    // stays the same.
    repaint();
}

void KRMFXButton::setEffectOff (bool off)
{
    if (off)
        setToggleState (false, juce::dontSendNotification);
    else if (mType != mixer::kNoEffect)
        setToggleState (true, juce::dontSendNotification);
}

// The type test comes first and needs no interface; only a Distortion goes on to have its mode
// read.
bool KRMFXButton::isUnavailable()
{
    if (isFxTypeUnavailable (mType, mStrip))
        return true;
    if (mType != kDistortionType || mHub == nullptr)
        return false;
    const float mode = mHub->getParameter (fxSlotParameterBase (mStrip, mEffect));
    // The cast truncates, so a scaled mode from 2 up to just below 3 counts as mode 2.
    return (int) (mode * (float) fx::kContinuousRange) == kUnavailableDistortionMode;
}

void KRMFXButton::parameterChanged (int id, float value)
{
    // Bypass is inverted here: exactly 0 means the effect runs. Other ids belong to the base class
    // and must still reach it.
    if (id == mBypassId)
        setToggleState (value == 0.0f && mType != mixer::kNoEffect, juce::dontSendNotification);
    else
        KRMDraggableImageButton::parameterChanged (id, value);
}

void KRMFXButton::paintOverChildren (juce::Graphics& g)
{
    // The pictures are the button's child; its name is live text over them.
    drawCaption (g, *this, -2);
    if (isUnavailable())
        g.fillAll (juce::Colour (255, 0, 0).withAlpha (0.5f));
}

void drawCaption (juce::Graphics& g, const juce::Component& button, int top)
{
    g.setColour (juce::Colours::black);
    if (auto* look = KRMLookAndFeel::getInstance())
        g.setFont (look->getFont());
    else
        g.setFont (11.0f);
    // The box keeps the button's full height, so a top of -2 lifts the centred text by two pixels.
    // A long name is squeezed to no less than 70 percent of its width before it is shortened.
    g.drawFittedText (button.getName(), 0, top, button.getWidth(), button.getHeight(), juce::Justification::centred, 1,
                      0.7f);
}
} // namespace VELTRUM
