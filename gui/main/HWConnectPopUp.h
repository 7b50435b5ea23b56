// The overlay that reports connecting the hardware controller: over the
// whole editor, a box with "Kelvo Controller" and the state, and a turning
// wheel while it connects. "Connecting..." turns until the editor shows the
// answer, or for 10 seconds before it gives up as "Connection Failed"; every
// other state shows for a second and then hides. Hidden after a failed
// connection it has the editor show its MIDI-port warning. Message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class KRMEditorComponent;

class HWConnectPopUp : public juce::Component, public juce::Timer
{
public:
    enum State
    {
        kSucceeded = 0,
        kFailed = 1,
        kDisconnecting = 2,
        kConnecting = 3
    };
    static constexpr int kShowMs = 1000;         // a result, before it hides
    static constexpr int kSpinStepMs = 40;       // one turn of the wheel
    static constexpr int kGiveUpMs = 10000;      // "Connecting..." without an answer
    static constexpr float kSpinStep = 0.0833333f; // radians a step

    /** The editor hears of a hide after a failed connection; it may be null. */
    explicit HWConnectPopUp (KRMEditorComponent* editor);
    ~HWConnectPopUp() override;

    /** Shows the overlay in a state (0-3; any other value is taken as
        "Connection Failed"). */
    void showState (int state);
    int getState() const noexcept { return mState; }
    int getSpinCount() const noexcept { return mSpinCount; }
    /** Set when a connection failed while connecting: the next hide shows the
        editor's MIDI-port warning once. */
    void setWarnWhenHidden (bool warn) noexcept { mWarnWhenHidden = warn; }
    bool getWarnWhenHidden() const noexcept { return mWarnWhenHidden; }

    static juce::String stateText (int state);

    void timerCallback() override;
    void paint (juce::Graphics&) override;

protected:
    /** The millisecond counter the 10 seconds are measured on. */
    virtual juce::uint32 now() const { return juce::Time::getMillisecondCounter(); }

private:
    int mSpinCount = 0;
    juce::Image mWheelImage;
    juce::Image mPanelImage;
    int mState = kSucceeded;
    KRMEditorComponent* const mEditor;
    bool mWarnWhenHidden = false;
    juce::uint32 mStartTime = 0;
};
} // namespace VELTRUM
