// The mixer page: 19 channel strips side by side (16 drums, the two returns,
// the master), the current drum's strip highlighted, the strips' meters fed
// from the kernel's level events and falling at every 50 ms tick, and the
// effect edit window that slides up over the strips when an effect button is
// clicked. The view is the one answer to the effect buttons' and the edit
// window's questions about the effect slots (FXEditorListener).
//
// Levels arrive as kernel events on the message thread; the view drops them
// while the effect editor is up or sliding, so the hidden meters never queue
// work. Message thread only.
#pragma once

#include "gui/main/VJPanel.h"
#include "gui/widgets/KRMAudioMeterTimer.h"

#include "gui/studio/KRMFxListeners.h"
#include "gui/studio/KRMInstrumentSlice.h"
#include "gui/studio/KRMMixerChannels.h"
#include "gui/widgets/KRMMuteSoloButtonHandler.h"

#include <array>
#include <memory>

namespace VELTRUM
{
class KRMPresetChunkManager;

class KRMMixerView : public VJPanel,
                     public KRMAudioMeterTimerListener,
                     public KRMMuteSoloButtonHandlerOwner,
                     public FXEditorListener,
                     public VJParameterListener,
                     public VJGuiMessageListener,
                     public VJKernelListener,
                     public juce::ChangeListener,
                     public juce::ComponentAnimator
{
public:
    static constexpr int kMeterPeriodMs = 50;
    static constexpr int kSlideMs = 500;
    static constexpr int kEditorTop = 217;
    static constexpr int kMinimumWidth = 744;

    KRMMixerView (VJGuiInterface* gui, void* contextA, void* contextB, KRMPresetChunkManager* chunkManager);
    ~KRMMixerView() override;

    /** A kit or project was loaded. */
    void refresh (KRMPreset* preset);
    void showFxEditor (bool show);
    void selectFxForEdit (uint8_t strip);
    void notifyStripsCollapsed (bool collapsed);
    /** One tick of the meter timer: every meter falls one step. */
    void updateMeters() override;

    bool isFxEditorShown() const noexcept { return mFxEditorShown; }
    int getFxEditorStrip() const noexcept { return mFxEditorStrip; }
    juce::Component& getFxEditWindow() noexcept { return *mFxEditWindow; }
    KRMSlice& getStrip (int strip) noexcept { return *mStrips[(size_t) strip]; }
    KRMInstrumentSlice& getDrumStrip (int drum) noexcept { return *static_cast<KRMInstrumentSlice*> (mStrips[(size_t) drum].get()); }

    void paint (juce::Graphics&) override {}
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void fxParameterChanged (uint8_t strip, uint8_t effect, int parameterIndex, float value) override;
    void fxTypeSelected (uint8_t strip, uint8_t effect, uint8_t type) override;
    void fxSelected (uint8_t strip, uint8_t effect) override;
    juce::String getFxName (uint8_t strip, uint8_t effect) override;
    void setFxBypass (bool bypass, uint8_t strip, uint8_t effect) override;
    bool isFxActive (uint8_t strip, uint8_t effect) override;
    uint8_t getFxType (uint8_t strip, uint8_t effect) override;

    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void handleKernelMessage (int id, const int* words) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    static constexpr std::array<int, 5> kWatchedParameters { mixer::kCurrentDrum, mixer::kCurrentVolume,
                                                             mixer::kCurrentPan, mixer::kCurrentSend1,
                                                             mixer::kCurrentSend2 };
    static constexpr std::array<int, 2> kHandledMessages { mixer::kFxTypeMessage, mixer::kOpenFxEditorMessage };

    bool levelsDropped() const;
    const int16_t* storedEffectBlock (int strip, int effect) const;
    /** The strip whose button shows a slot the edit window names. */
    static int stripShowing (int strip, int effect) noexcept;

    KRMPresetChunkManager* const mChunkManager;
    std::array<std::unique_ptr<KRMSlice>, mixer::kStripCount> mStrips;
    std::unique_ptr<juce::Component> mFxEditWindow;
    std::unique_ptr<KRMAudioMeterTimer> mMeterTimer;
    bool mFxEditorShown = false;
    int mFxEditorStrip = -1;
};
} // namespace VELTRUM
