// The transport keys of the main panel's tempo corner: record, stop and play.
// Play and stop drive the play-state parameter and are lit from it every
// time (the section keeps no play state of its own); the play key also
// mirrors the controller's play LED. Everything is lit without notification,
// so mirroring the kernel never runs a click.
#pragma once

#include "gui/main/KRMSection.h"
#include "gui/main/UIEventSender.h"
#include "kernel/UIToUICmdSender.h"

namespace VELTRUM
{
class KRMRecordButton;
class VJSwitchButton;

class KRMTransportSection : public UIEventSender,
                            public KRMSection,
                            public KRMTimerListener,
                            public juce::Button::Listener,
                            public VJKernelListener,
                            public VJParameterListener
{
public:
    static constexpr int kStepBlinkEvent = 50;

    KRMTransportSection (VJGuiInterface* gui, void* timer, void* context);
    ~KRMTransportSection() override;

    /** 0 lights stop; 1 lights play; any other state (pause) leaves both
        dark. */
    void setPlayState (int state);
    void showStopped();
    void showRunning (bool playing);

    void refresh() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void parameterChanged (int id, float value) override;
    void handleKernelMessage (int id, const int* words) override;
    void timerEvent (int id, bool blinkOn) override;

    VJSwitchButton* getPlayButton() const noexcept { return playButton; }
    VJSwitchButton* getStopButton() const noexcept { return stopButton; }
    KRMRecordButton* getRecordButton() const noexcept { return recordButton; }

private:
    void writePlayState (int state);

    // Children, owned through the section (created in this order).
    VJSwitchButton* playButton = nullptr;
    VJSwitchButton* stopButton = nullptr;
    KRMRecordButton* recordButton = nullptr;
};
} // namespace VELTRUM
