// The main panel's jog wheel. It browses instruments, kits or projects the
// way the controller's jog dial does, by driving the same two kernel
// parameters: the dial position (one step per 10 pixels of vertical drag or
// per wheel notch; upward is forward) and the dial click (0 on press, 1 on a
// release that did not drag). The jog-dial browser reacts to both and loads;
// the wheel loads nothing itself. A right-click chooses what it browses.
#pragma once

#include "gui/widgets/KRMKnobs.h"
#include "kernel/KRMParameterIds.h"

namespace VELTRUM
{
// The browser the wheel belongs to: what it browses now, and the choice.
class KRMJogModeOwner
{
public:
    virtual ~KRMJogModeOwner() = default;
    // 1 instruments, 2 kits (or projects), 3 and 4 further modes; any other
    // value browses nothing.
    virtual int getJogMode() = 0;
    virtual void setJogMode (int mode, bool show) = 0;
};

class KRMInstrumentSelector : public KRMWheelEncoder
{
public:
    static constexpr int kJogPosition = KRMParameterIds::kControllerFunction;    // the index of the shown item
    static constexpr int kJogClick = KRMParameterIds::kControllerFunctionQuiet;  // 0 on press, 1 on a click
    static constexpr int kPadMode = KRMParameterIds::kPadMode;                   // 1 = select
    static constexpr int kBrowseProjects = 2419; // mode 2 browses projects when non-zero
    static constexpr int kSteps = 24;            // frames of the wheel, one per step
    static constexpr int kStepPixels = 10;
    static constexpr int kClickSlack = 3;        // a press that moves further is a drag
    static constexpr int kPatternCount = 64;     // mode 4 steps through 1..64

    KRMInstrumentSelector (VJGuiInterface* gui, KRMJogModeOwner* owner);
    ~KRMInstrumentSelector() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void sliderValueChanged (juce::Slider*) override;
    void parameterChanged (int id, float value) override;

private:
    bool browses() const;
    void set (int id, float value, bool notify);
    void showModeMenu();

    KRMJogModeOwner* mOwner;
    float mLastValue = 1.0f / 60.0f;
    float mLastMouseY = 0.0f;
    bool mDragged = false;
};
} // namespace VELTRUM
