/*
 * Turns an endless dial into browsing steps whose meaning depends on the owner's jog mode.
 * Vertical mouse movement becomes single steps of the slider, sliderValueChanged reduces each to a
 * direction, and the mode decides how that direction moves the jog position in the hub. Position
 * changes coming from the hub only turn the picture. A press and release without a drag sends a
 * jog click, and a popup-menu click chooses the mode.
 */
#include "gui/widgets/KRMInstrumentSelector.h"

#include "platform/KRMDialogs.h"

#include <cmath>

namespace VELTRUM
{
KRMInstrumentSelector::KRMInstrumentSelector (VJGuiInterface* gui, KRMJogModeOwner* owner)
    : KRMWheelEncoder (gui, (int16_t) kUnbound), mOwner (owner)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRotaryParameters (0.0f, juce::MathConstants<float>::pi, false);
    setRange (0.0, 1.0, 1.0 / kSteps);
    setValue (1.0 / 48.0, juce::dontSendNotification);
    addListener (this);
    if (mHub != nullptr)
        mHub->addParameterListener (kJogPosition, this);
}

KRMInstrumentSelector::~KRMInstrumentSelector()
{
    if (mHub != nullptr)
        mHub->removeParameterListener (kJogPosition, this);
    removeListener (this);
}

void KRMInstrumentSelector::paint (juce::Graphics& g) { KRMWheelEncoder::paint (g); }

bool KRMInstrumentSelector::browses() const
{
    const int mode = mOwner != nullptr ? mOwner->getJogMode() : 0;
    return mode >= 1 && mode <= 4;
}

void KRMInstrumentSelector::set (int id, float value, bool notify)
{
    if (mHub != nullptr)
        mHub->changeParameter (VJGuiInterface::kChangeValue, id, value, notify, false, false);
}

void KRMInstrumentSelector::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showModeMenu();
        return;
    }
    if (e.mods.isShiftDown())
        return;
    mLastMouseY = e.position.y;
    // The press sends 0 and an undragged release sends 1, so a click reaches the hub as a change
    // from 0 to 1.
    if (browses())
        set (kJogClick, 0.0f, true);
    KRMWheelEncoder::mouseDown (e);
}

void KRMInstrumentSelector::mouseDrag (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > kClickSlack)
        mDragged = true;
    // One step per 10 pixels; the slider's own rotary drag is not used.
    const double step = 1.0 / kSteps;
    // Moving down lowers the value. The reference point moves only when a step is taken, so slow
    // movement adds up across events, while one large jump still counts as a single step.
    if (e.position.y - mLastMouseY > (float) kStepPixels)
    {
        setValue (getValue() - step, juce::dontSendNotification);
        mLastMouseY = e.position.y;
        // The silent setValue calls no listeners, so the step is passed on by hand.
        sliderValueChanged (this);
    }
    else if (mLastMouseY - e.position.y > (float) kStepPixels)
    {
        setValue (getValue() + step, juce::dontSendNotification);
        mLastMouseY = e.position.y;
        sliderValueChanged (this);
    }
}

void KRMInstrumentSelector::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;
    if (e.mods.isShiftDown())
    {
        // A shift-click loads in select mode, whatever the pads do now.
        const float padMode = mHub != nullptr ? mHub->getParameter (kPadMode) : 0.0f;
        // The pad mode is switched only around the click and put back afterwards; if it is already
        // 1 it is left alone.
        const bool forced = (int) padMode != 1;
        if (forced)
            set (kPadMode, 1.0f, false);
        set (kJogClick, 1.0f, true);
        if (forced)
            set (kPadMode, (float) (int) padMode, false);
        return;
    }
    if (mDragged)
        mDragged = false; // a drag never clicks
    else if (browses())
        set (kJogClick, 1.0f, true);
    KRMWheelEncoder::mouseUp (e);
}

void KRMInstrumentSelector::sliderValueChanged (juce::Slider*)
{
    const auto low = (float) getMinimum(), high = (float) getMaximum();
    const auto v = (float) getValue();
    // The wheel never stops at an end.
    if (v == high)
    {
        // Shifting the last value by a full turn keeps the direction right at the ends. If the
        // dial rests at 1 after wrapping downwards, a step up is clamped to 1 again; the last
        // value becomes 0, so 1 > 0 still reads as up.
        mLastValue -= high - low;
        setValue (low, juce::dontSendNotification);
    }
    else if (v == low)
    {
        mLastValue += high - low;
        setValue (high, juce::dontSendNotification);
    }
    // v still holds the value from before the wrap, while the next line stores the one after it.
    const int direction = v > mLastValue ? 1 : -1;
    mLastValue = (float) getValue();

    if (mHub == nullptr || mOwner == nullptr)
        return;
    const int position = (int) mHub->getParameter (kJogPosition);
    switch (mOwner->getJogMode())
    {
        case 1:
        case 2:
            set (kJogPosition, (float) (position + direction), false);
            break;
        case 3:
            // This mode has two positions, 0 and 1, so a step in either direction flips between
            // them.
            set (kJogPosition, (float) (1 - position), false);
            break;
        case 4:
        {
            // Positions run from 1 to kPatternCount and wrap: a step down from 1 gives 0, which
            // becomes kPatternCount, and a step up from kPatternCount gives 1.
            int n = position + direction;
            if (n < 1)
                n += kPatternCount;
            else if (n > kPatternCount)
                n -= kPatternCount;
            set (kJogPosition, (float) n, false);
            break;
        }
        default:
            break;
    }
}

void KRMInstrumentSelector::parameterChanged (int id, float value)
{
    if (id != kJogPosition)
    {
        KRMWheelEncoder::parameterChanged (id, value);
        return;
    }
    // The picture follows the dial whoever turns it.
    if (! std::isfinite (value))
        return;
    // The second modulo brings negative positions into range: -1 leaves remainder -1 and ends as
    // frame kSteps - 1. The finite check comes first because converting NaN or infinity to int is
    // undefined.
    const int frame = (((int) value % kSteps) + kSteps) % kSteps;
    setValue ((double) frame / kSteps, juce::dontSendNotification);
}

void KRMInstrumentSelector::showModeMenu()
{
    const int mode = mOwner != nullptr ? mOwner->getJogMode() : 0;
    const bool projects = mHub != nullptr && mHub->getParameter (kBrowseProjects) != 0.0f;
    juce::PopupMenu menu;
    menu.addItem (1, "Instrument Mode", true, mode == 1);
    // Only the label depends on the browse setting; both names choose mode 2.
    menu.addItem (2, projects ? "Project Mode" : "Kit Mode", true, mode == 2);
    const int chosen = platform::dialogs::showMenu (menu);
    // A result of 0 or less leaves the mode as it is.
    if (chosen > 0 && mOwner != nullptr)
        mOwner->setJogMode (chosen, true);
}
} // namespace VELTRUM
