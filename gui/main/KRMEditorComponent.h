// The plug-in's editor window, one per open editor of an instance: the
// toolbar on top, below it the viewport "MainWindowViewport" showing the
// content (main panel and screens), the controller-connection and rendering
// popups over the whole window, a tooltip window and a resize corner. It is
// the hub of every view; it follows the current project preset for them and
// reacts to the controller, view-request and drum-generator parameters.
//
// It opens at 920 x 710; its height may change between 600 pixels and the
// height of the toolbar and the content together, its width follows the
// viewport. Message thread.
#pragma once

#include "gui/main/VeltrumAudioFilterEditor.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/VeltrumPresetManager.h"

#include <memory>

namespace VELTRUM
{
class AudioRendererPopUp;
class HWConnectPopUp;
class VeltrumPreset;
class KRMContentComponent;
class KRMEditorMessages;
class KRMEditorNotices;

class KRMEditorComponent : public VeltrumAudioFilterEditor,
                           public VeltrumPresetManagerListener,
                           public VeltrumPresetFilterManagerListener,
                           public VJGuiMessageListener,
                           public VJParameterListener,
                           public VJKernelListener,
                           public juce::ChangeListener,
                           public juce::KeyListener,
                           public juce::Timer
{
public:
    static constexpr int kInitialWidth = 920, kInitialHeight = 710;
    static constexpr int kToolbarHeight = 30, kCornerSize = 15, kMinimumHeight = 600;
    static constexpr int kScrollBarThickness = 18, kTooltipDelayMs = 700;

    explicit KRMEditorComponent (KRMAudioProcessor& processor);
    ~KRMEditorComponent() override;

    void setCurrentPreset (VeltrumPreset* preset);
    void refreshCurrentPreset() override;
    VeltrumPreset* getCurrentPreset() const noexcept { return mCurrentPreset; }

    // Minimum (viewport width - 2, 600), maximum (viewport width, toolbar +
    // content); an editor taller than toolbar and content shrinks to them.
    void updateSizeLimits();
    void showUpperScreen (bool open, int page);
    void showLowerScreen (bool open, int page);
    void scrollToMainPanel();
    // The stored values of the drum's twelve automatable parameters, sent again.
    void resendDrumBaseValues (int drum);
    // The stored value of the parameter behind a motion lane (0-35), sent again.
    void resendLaneBaseValue (int drum, int lane);
    // A drum parameter's drum, motion slot, motion-enable id and motion value
    // id; false for an id that is no drum parameter.
    bool getMotionMapping (int id, int& drum, int& slot, int& enableId, int& valueId);

    // VJParameterListener: the controller, view requests, export progress,
    // drum generators and kinds, the pad map model.
    void parameterChanged (int id, float value) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void handleKernelMessage (int, const int*) override {}
    void presetManagerChanged (int event, int a, int b, VeltrumPreset* preset) override;
    void presetFilterManagerChanged (int event, int a, int b, void* pointer) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void timerCallback() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    juce::Viewport& getViewport() noexcept { return mViewport; }
    juce::Component* getToolbar() const noexcept { return mToolbar.get(); }
    juce::Component* getContent() const noexcept { return mViewport.getViewedComponent(); }
    KRMContentComponent* getContentComponent() const noexcept;
    // The controller's connection, its firmware and the MIDI-port warning,
    // through the notices handler.
    void toggleControllerConnection();
    void checkControllerFirmware();
    void showMidiPortWarning();
    AudioRendererPopUp& getRenderPopup() noexcept { return *mRenderPopup; }
    HWConnectPopUp& getConnectionPopup() noexcept { return *mConnectionPopup; }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return mConstrainer; }

    // The GUI messages the editor carries out and the parameters it follows.
    static const std::vector<int>& handledGuiMessages();
    static std::vector<int> followedParameters();

private:
    void registerListeners (bool add);
    void readSoundDesignerMode();
    void drumGeneratorChanged (int drum, int type);

    juce::ComponentBoundsConstrainer mConstrainer;
    juce::Viewport mViewport { "MainWindowViewport" };
    std::unique_ptr<juce::Component> mToolbar;
    // The GUI-message and notices handlers; they go before the children.
    std::unique_ptr<KRMEditorMessages> mMessages;
    std::unique_ptr<KRMEditorNotices> mNotices;
    std::unique_ptr<HWConnectPopUp> mConnectionPopup;
    std::unique_ptr<AudioRendererPopUp> mRenderPopup;
    std::unique_ptr<juce::TooltipWindow> mTooltipWindow;
    std::unique_ptr<juce::ResizableCornerComponent> mResizer;
    KRMPresetFilterManager* const mFilterManager;
    VeltrumPreset* mCurrentPreset = nullptr;
    juce::String mTypedCodeBuffer;
};
} // namespace VELTRUM
