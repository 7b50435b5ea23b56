/*
 * Adds motion following and right-click handling to the base knobs, and gives the strip and thumb
 * controls their pictures. A press goes through takeRightPress first: a right press is swallowed
 * up to its release, and opens the motion menu if a motion id is set, while other presses go on to
 * the base class. KRMBKnob shows values received from the hub without notification, so they are
 * not sent back, and turns user moves into parameter values with toParameter. The destructors use
 * the hub to drop their registrations, so a non-null hub must outlive its knobs.
 */
#include "gui/widgets/KRMKnobs.h"

#include "gui/widgets/KRMWidgetIds.h"
#include "platform/KRMDialogs.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
enum MotionMenuItem
{
    kEditMotion = 1,
    kSwitchMotion = 2
};

// Moves a listener's registration from one id to another (-1: none).
void rebind (VJGuiInterface* hub, VJParameterListener* listener, int& current, int next)
{
    // The old id has to be unregistered before it is overwritten, because nothing else remembers
    // it.
    if (current >= 0 && hub != nullptr)
        hub->removeParameterListener (current, listener);
    // The new id is stored even without a hub, so the getters still report it.
    current = next;
    if (current >= 0 && hub != nullptr)
        hub->addParameterListener (current, listener);
}

// A right-button press opens the motion menu (when the knob has a motion
// value parameter) and nothing else; true when the press was one.
bool takeRightPress (const juce::MouseEvent& e, bool& rightPress, VJGuiInterface* hub, int motionId, int parameterId)
{
    // Kept in the knob's own flag so that the drag and release that follow can be recognised as
    // part of a right press. It is set even when there is no motion id, and the press is then
    // swallowed without a menu.
    rightPress = e.mods.isPopupMenu();
    if (rightPress && motionId != -1)
        showMotionMenu (hub, parameterId);
    return rightPress;
}

const art::ImageFamily& family (int id) { return art::kImageFamilies[id]; }

// Null data gives an invalid image instead of a decoding attempt. Going through ImageCache lets
// controls with the same picture share its pixels.
juce::Image decode (ImageReference r)
{
    return r.data != nullptr ? juce::ImageCache::getFromMemory (r.data, r.size) : juce::Image();
}

// Thumb pictures by role; the catalogue keeps each family's own state order.
struct ThumbRoles
{
    int family, pressed, normal, hovered;
};
// The initialisers follow the field order pressed, normal, hovered, so the volume thumb uses
// picture 2 while held, 0 at rest and 1 under the mouse.
constexpr ThumbRoles kDryWetThumb { art::kFxDryWetThumb, 0, 1, 2 };
constexpr ThumbRoles kVolumeThumb { art::kFaderThumb, 2, 0, 1 };
} // namespace

void showMotionMenu (VJGuiInterface* hub, int parameterId)
{
    if (hub == nullptr)
        return;
    // Read before the menu opens, since both the item's text and the message need the state the
    // user was shown.
    const bool enabled = hub->isMotionEnabled (parameterId);
    juce::PopupMenu menu;
    menu.addItem (kSwitchMotion, enabled ? "Disable motion" : "Enable motion");
    menu.addItem (kEditMotion, "Edit motion");
    const int chosen = platform::dialogs::showMenu (menu);
    // Any other result, such as that of a dismissed menu, sends nothing.
    if (chosen != kEditMotion && chosen != kSwitchMotion)
        return;
    auto* message = new VJGuiMessage (3, 0);
    // The item ids start at 1 and the message's actions at 0: "Edit motion" goes out as 0 and the
    // switch item as 1.
    message->ints[0] = chosen - 1;
    message->ints[1] = parameterId;
    message->ints[2] = enabled ? 1 : 0;
    hub->sendGuiMessage (widgetids::kMotionMenuMessage, message, true);
}

//==============================================================================
KRMKnob::KRMKnob (VJGuiInterface* hub, int16_t parameterId) : VJKnob (hub, parameterId) {}

KRMKnob::~KRMKnob() { setMotionParameterId (-1); }

void KRMKnob::setMotionParameterId (int id) { rebind (mHub, this, mMotionId, id); }

void KRMKnob::mouseDown (const juce::MouseEvent& e)
{
    // The menu gets the knob's own parameter id; the motion id only decides whether there is a
    // menu.
    if (! takeRightPress (e, mRightPress, mHub, mMotionId, mParameterId))
        VJKnob::mouseDown (e);
}

void KRMKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! mRightPress)
        VJKnob::mouseDrag (e);
}

void KRMKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! mRightPress)
        VJKnob::mouseUp (e);
    // Cleared after the test above, so the release of a right press is swallowed too and the next
    // press starts afresh.
    mRightPress = false;
}

//==============================================================================
KRMThumbSlider::KRMThumbSlider (VJGuiInterface* hub, int16_t parameterId, ImageReference pressed,
                                ImageReference normal, ImageReference hovered)
    : KRMKnob (hub, parameterId), mPressed (decode (pressed)), mNormal (decode (normal)), mHovered (decode (hovered))
{
}

// The thumb's centre travels between the two insets, with the highest value at the top. In a
// slider 220 high with a thumb 20 high, proportion 1 gives 20 + 0 - 10 = 10, and proportion 0
// gives 20 + 180 - 10 = 190. The normal picture's height serves all three states, so the thumb
// does not jump when its picture changes.
int KRMThumbSlider::getThumbY()
{
    const double p = valueToProportionOfLength (getValue());
    return (int) (kTravelInset + (1.0 - p) * (getHeight() - 2 * kTravelInset) - mNormal.getHeight() * 0.5);
}

void KRMThumbSlider::paint (juce::Graphics& g)
{
    // Held wins over highlighted, as the pointer is usually over the thumb during a drag.
    const auto& thumb = isHeld() ? mPressed : (isHighlighted() ? mHovered : mNormal);
    g.setOpacity (1.0f);
    g.drawImageAt (thumb, 0, getThumbY());
}

KRMFxDryWetSlider::KRMFxDryWetSlider (VJGuiInterface* hub)
    : KRMThumbSlider (hub, -1, art::picture (kDryWetThumb.family, 0, kDryWetThumb.pressed),
                      art::picture (kDryWetThumb.family, 0, kDryWetThumb.normal),
                      art::picture (kDryWetThumb.family, 0, kDryWetThumb.hovered))
{
}

KRMMixerVolumeSlider::KRMMixerVolumeSlider (VJGuiInterface* hub, int16_t parameterId)
    : KRMThumbSlider (hub, parameterId, art::picture (kVolumeThumb.family, 0, kVolumeThumb.pressed),
                      art::picture (kVolumeThumb.family, 0, kVolumeThumb.normal),
                      art::picture (kVolumeThumb.family, 0, kVolumeThumb.hovered))
{
}

//==============================================================================
KRMBKnob::KRMBKnob (VJGuiInterface* hub, int16_t parameterId, const void* stripData, int stripSize, int frameCount,
                    int motionParameterId, bool optionFlag)
    : VJBKnob (hub, parameterId, stripData, stripSize, frameCount), mMotionId (motionParameterId), mOption (optionFlag)
{
    // Registered directly and not through rebind, which would first remove a registration that was
    // never made, because mMotionId already holds the new id.
    if (mMotionId >= 0 && mHub != nullptr)
        mHub->addParameterListener (mMotionId, this);
    // The skew is still 1 here. setSkew only stores its exponent, so a knob that is skewed later
    // needs its value set again to show the right position.
    if (parameterId >= 0 && mHub != nullptr)
        setValue (fromParameter (mHub->getParameter (parameterId)), juce::dontSendNotification);
    setSize (stripImage().getWidth(), stripImage().getWidth());
}

KRMBKnob::~KRMBKnob() { setMotionParameterId (-1); }

// On a range of 0 to 1 with skew 2, position 0.5 gives 0.25, and fromParameter takes 0.25 back to
// 0.5.
float KRMBKnob::toParameter (double p) const
{
    const double lo = getMinimum(), hi = getMaximum();
    if (mSkew != 1.0)
        return (float) std::pow ((p - lo) / (hi - lo), mSkew);
    // Undoes the division by the maximum in sentValue: a slider at 50 of 100 arrives here as 0.5
    // and leaves as 50.
    return (float) (p * hi);
}

double KRMBKnob::fromParameter (float v) const
{
    if (mSkew == 1.0)
        return v;
    const double lo = getMinimum(), hi = getMaximum();
    // Zero and negative values bypass pow, which yields NaN for a negative base with a fractional
    // exponent.
    const double w = v > 0.0f ? std::pow ((double) v, 1.0 / mSkew) : (double) v;
    return lo + (hi - lo) * w;
}

void KRMBKnob::setSliderValueFromProportion (float proportion, bool sendUpdate, bool synchronous)
{
    // The synchronous flag counts only when sendUpdate is set.
    const auto notification = ! sendUpdate ? juce::dontSendNotification
                                           : (synchronous ? juce::sendNotificationSync : juce::sendNotificationAsync);
    setValue (fromParameter (proportion), notification);
}

void KRMBKnob::setParameterId (int id)
{
    VJBKnob::setParameterId (id);
    // The new parameter's value is shown at once; an id of -1 leaves the knob where it stood.
    if (id >= 0 && mHub != nullptr)
        setValue (fromParameter (mHub->getParameter (id)), juce::dontSendNotification);
}

void KRMBKnob::setMotionParameterId (int id) { rebind (mHub, this, mMotionId, id); }

void KRMBKnob::mouseDown (const juce::MouseEvent& e)
{
    // A disabled knob stops before takeRightPress, so it does not open the menu either.
    if (isEnabled() && ! takeRightPress (e, mRightPress, mHub, mMotionId, mParameterId))
        VJBKnob::mouseDown (e);
}

void KRMBKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! ignores (e))
        VJBKnob::mouseDrag (e);
}

void KRMBKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! ignores (e))
        VJBKnob::mouseUp (e);
    mRightPress = false;
}

void KRMBKnob::sliderValueChanged (juce::Slider*) { send (VJGuiInterface::kChangeValue, sentValue()); }
// With the option on, the start of a drag raises the first trailing flag and its end the second,
// so the two mark out the gesture.
void KRMBKnob::sliderDragStarted (juce::Slider*) { send (VJGuiInterface::kChangeValue, sentValue(), mOption, false); }
void KRMBKnob::sliderDragEnded (juce::Slider*) { send (VJGuiInterface::kChangeValue, sentValue(), false, mOption); }

void KRMBKnob::parameterChanged (int id, float value)
{
    // Unlike the plain knob this one follows its values while it is held
    // too: motion moves it under the pointer.
    if (id != mParameterId && id != mMotionId)
        return VJBKnob::parameterChanged (id, value);
    setValue (fromParameter (value), juce::dontSendNotification);
}

//==============================================================================
KRMMixerKnob::KRMMixerKnob (VJGuiInterface* hub, int16_t parameterId, ImageReference strip, int motionParameterId,
                            bool optionFlag)
    : KRMBKnob (hub, parameterId, strip.data, strip.size, family (art::kMixerKnobStrip).frames, motionParameterId,
                optionFlag)
{
}

KRMEncoder::KRMEncoder (VJGuiInterface* hub, int16_t parameterId, bool optionFlag, int motionParameterId)
    : KRMBKnob (hub, parameterId, art::picture (art::kEncoderStrip).data, art::picture (art::kEncoderStrip).size,
                family (art::kEncoderStrip).frames, motionParameterId, optionFlag)
{
    if (mHub != nullptr)
        mHub->addParameterListener (widgetids::kSkin, this);
    // The skins are loaded before setSkin picks one; skin 0 then stays until the hub reports
    // another.
    loadSkins();
    setSkin (0);
}

KRMEncoder::~KRMEncoder()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (widgetids::kSkin, this);
}

void KRMEncoder::parameterChanged (int id, float value)
{
    // The skin id is taken out first, so its number is not mistaken for a knob value.
    if (id == widgetids::kSkin)
        return setSkin ((int) value);
    KRMBKnob::parameterChanged (id, value);
}

KRMWheelEncoder::KRMWheelEncoder (VJGuiInterface* hub, int16_t parameterId)
    : VJBKnob (hub, parameterId, art::picture (art::kJogWheelStrip).data, art::picture (art::kJogWheelStrip).size,
               family (art::kJogWheelStrip).frames)
{
}
} // namespace VELTRUM
