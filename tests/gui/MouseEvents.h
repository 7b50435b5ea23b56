// Synthesised mouse and wheel events for driving widgets without a display:
// each event is handed straight to the widget's handler, as the framework
// would after its own hit test.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace krmtest
{
class Mouse
{
public:
    explicit Mouse (juce::Component& target) : mTarget (target) {}

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods, int clicks = 1, bool dragged = false) const
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &mTarget, &mTarget,
                                 mNow, mDownAt, mNow, clicks, dragged);
    }

    void enter() { mTarget.mouseEnter (event (centre(), {})); }
    void exit() { mTarget.mouseExit (event (centre(), {})); }

    /** Press at a point (the centre by default) with extra modifiers. */
    void press (juce::ModifierKeys mods = {}, juce::Point<float> at = { -1.0f, -1.0f }, bool right = false)
    {
        mDownAt = at.x < 0 ? centre() : at;
        mButtons = mods.withFlags (right ? juce::ModifierKeys::rightButtonModifier
                                         : juce::ModifierKeys::leftButtonModifier);
        mTarget.mouseDown (event (mDownAt, mButtons));
        mAt = mDownAt;
    }
    /** Moves the held pointer by dx, dy from where it is. */
    void dragBy (float dx, float dy, juce::ModifierKeys extra = {})
    {
        tick();
        mAt += { dx, dy };
        mTarget.mouseDrag (event (mAt, mButtons.withFlags (extra.getRawFlags()), 1, hasLeftClickDistance()));
    }
    void release (juce::ModifierKeys extra = {})
    {
        tick();
        // The framework's release still names the button that was let go.
        mTarget.mouseUp (event (mAt, mButtons.withFlags (extra.getRawFlags()), 1, hasLeftClickDistance()));
    }
    void click (juce::ModifierKeys mods = {})
    {
        press (mods);
        release();
    }
    void doubleClick()
    {
        press();
        release();
        mTarget.mouseDoubleClick (event (centre(), juce::ModifierKeys::leftButtonModifier, 2));
    }
    void wheel (float deltaY)
    {
        tick();
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        mTarget.mouseWheelMove (event (centre(), {}), w);
    }

    juce::Point<float> centre() const { return mTarget.getLocalBounds().getCentre().toFloat(); }

private:
    // As the framework counts a drag: more than a few pixels from the press.
    bool hasLeftClickDistance() const { return mAt.getDistanceFrom (mDownAt) > 2.5f; }

    // Every event a new time: the slider drops a wheel event of the same time
    // as the last one.
    void tick() { mNow = mNow + juce::RelativeTime::milliseconds (10); }

    juce::Component& mTarget;
    juce::Time mNow { juce::Time::getCurrentTime() };
    juce::Point<float> mDownAt, mAt;
    juce::ModifierKeys mButtons;
};

inline const juce::ModifierKeys kCtrl { juce::ModifierKeys::ctrlModifier };
inline const juce::ModifierKeys kAlt { juce::ModifierKeys::altModifier };
} // namespace krmtest
