// What the editor's viewport shows: a vertical stack with the hardware-style
// main panel in the middle, the upper screen (the sequencer panel) sliding out
// above it and the lower screen (the top panel) sliding out below it. Two
// pairs of open/close buttons on the main panel's corners ask the editor to
// open or close a screen (GUI message 10); both screens slide in 1000 ms. The
// content grows while a screen is open and shrinks once it has slid shut, and
// the editor adapts its size limits after each change.
//
// Message thread only: the slide, its end and the hide timers run there.
#pragma once

#include "gui/main/KRMScreenComponent.h"
#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace VELTRUM
{
class AudioKernelProxy;
class HostParameterMap;
class KRMKernelEventDispatcher;
class KRMMainPanel;
class KRMWheelHandler;
class KRMPatternRecallInfoReader;
class KRMPresetChunkManager;
class KRMPresetFilterManager;
class KRMPresetManager;
class KRMSeqPanel;
class KRMTimer;
class KRMTopPanel;
class KRMUIEventManager;
class UIToUICmdSender;
class VeltrumPreset;

class KRMContentComponent : public juce::Component,
                            public juce::Button::Listener,
                            public juce::MultiTimer,
                            public juce::ChangeListener,
                            public VJGuiMessageListener
{
public:
    static constexpr int kSlideMs = 1000;     // a screen slides open or shut
    static constexpr int kHideDelayMs = 1000; // after a slide shut, the screen is hidden

    /** The kernel proxy, the host-parameter map and the further value are
        taken and not kept; context is null in this system. The jog dial's
        wheel handler goes to the main panel's selector wheel. */
    KRMContentComponent (VJGuiInterface* guiInterface, void* context, AudioKernelProxy* kernelProxy,
                         KRMUIEventManager* uiEventManager, UIToUICmdSender* guiCommandSender,
                         HostParameterMap* hostParameterMap, KRMPresetChunkManager* chunkManager,
                         KRMPresetManager* presetManager, KRMPresetFilterManager* filterManager,
                         KRMPresetFilterManager* secondFilterManager, KRMKernelEventDispatcher* kernelEventDispatcher,
                         KRMTimer* timer, juce::Viewport* viewport, KRMWheelHandler* wheelHandler, void* further);
    ~KRMContentComponent() override;

    /** Opens (page 1 sequencer, 2 song, 3 preferences; others keep the page)
        or closes the upper screen. */
    void showUpperScreen (bool open, int page);
    /** Opens the lower screen on top-panel page 0-3, shown once the slide has
        ended, or closes it (the top panel shows page 3 first). */
    void showLowerScreen (bool open, int page);
    /** The project all views show. */
    void refresh (VeltrumPreset* preset);
    int getMainPanelTop() const;
    /** The chunk manager's pattern store when a preset manager is present. */
    KRMPatternRecallInfoReader* getPatternStore() const;
    void toggleAlternateLook();

    VeltrumPreset* getCurrentPreset() const noexcept { return currentPreset; }
    KRMMainPanel& getMainPanel() { return *mainPanel; }
    KRMSeqPanel& getSeqPanel() { return *seqPanel; }
    KRMTopPanel& getTopPanel() { return *topPanel; }
    KRMScreenComponent& getUpperScreen() { return *upperScreen; }
    KRMScreenComponent& getLowerScreen() { return *lowerScreen; }
    /** The open/close buttons: upper (true) or lower pair, left or right. */
    juce::Button& getScreenButton (bool upper, bool left);

    /** The editor's size-limit update, run after every hide-timer tick. The
        editor sets it when it makes the content. */
    std::function<void()> editorSizeLimits;

    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback (int timerId) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resized() override;

private:
    enum HideTimer : int { kUpperHide = 0, kLowerHide = 1 };

    int topOffset() const;
    int lowerScreenTop() const;
    void setPairState (bool upper, bool open);
    void slide (KRMScreenComponent& screen, int y);
    void showTopPanelPage (int page);
    void hideScreen (KRMScreenComponent& screen);
    void updateEditorSizeLimits();

    // What the content asks of the main panel (each in one place).
    void setMainPanelProject (VeltrumPreset* preset);
    void toggleMainPanelAlternateLook();

    std::unique_ptr<juce::Button> upperButtonLeft, lowerButtonLeft, upperButtonRight, lowerButtonRight;
    std::unique_ptr<KRMMainPanel> mainPanel;
    KRMSeqPanel* seqPanel = nullptr;  // the upper screen's
    KRMTopPanel* topPanel = nullptr;  // the lower screen's
    std::unique_ptr<KRMScreenComponent> upperScreen, lowerScreen;
    KRMTimer* const timer;
    UIToUICmdSender* const guiCommandSender;
    KRMUIEventManager* const uiEventManager;
    KRMKernelEventDispatcher* const kernelEventDispatcher;
    KRMPresetChunkManager* const chunkManager;
    VeltrumPreset* currentPreset = nullptr;
    KRMPresetManager* const presetManager;
    KRMPresetFilterManager* const filterManager;
    void* const context;
    VJGuiInterface* const guiInterface;
    juce::ComponentAnimator animator;
    juce::Viewport* const viewport;
    int pendingPage = -1;
    // Whether a screen was last asked to be open: a screen sliding shut is
    // still visible until its hide timer runs.
    bool upperOpen = false, lowerOpen = false;
};
} // namespace VELTRUM
