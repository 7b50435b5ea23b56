// The strip across the top of the editor (900 x 50; the editor shows its top
// 30 rows): the Load and Save menus, the project name with the loaders'
// progress under it, the three view buttons, the controller button, the
// metronome, host-sync and soft-clip controls, the CPU bar, the MIDI-clock
// lamp and the main output's two level meters.
//
// Loads go out as GUI message 15 to the editor, which starts them through
// the UI event manager; saves go through the project operations; nothing
// here talks to the kernel. The meters and the lamp follow the kernel's
// events as the dispatcher hands them to the message thread. Message thread.
#pragma once

#include "gui/main/VJPanel.h"

#include "gui/main/KRMSaveAsPanel.h"
#include "gui/widgets/KRMAudioMeterTimer.h"
#include "gui/widgets/KRMClickComp.h"
#include "gui/widgets/KRMCpuLevel.h"
#include "gui/widgets/KRMHostComp.h"
#include "gui/widgets/KRMLimiterComp.h"
#include "gui/widgets/KRMMidiMonitor.h"
#include "gui/widgets/KRMProjectName.h"
#include "gui/widgets/KRMToolbarAudioMeter.h"
#include "gui/widgets/VJSwitchButton.h"
#include "presets/KRMPresetFilterManager.h"

#include <memory>

namespace VELTRUM
{
class KRMAudioProcessor;

// The toolbar paints its own background over the panel base.
class KRMToolbar : public VJPanel,
                   public juce::Button::Listener,
                   public VeltrumPresetFilterManagerListener,
                   public juce::ComboBox::Listener,
                   public juce::Timer,
                   public VJGuiMessageListener,
                   public VJParameterListener,
                   public VJKernelListener,
                   public KRMAudioMeterTimerListener
{
public:
    // Load menu ids: a factory kit is its factory-list index + 1; a factory
    // project kFactoryProjectFirst + its index; a user project
    // kUserProjectFirst + its index; "Empty Kit" kEmptyKit.
    static constexpr int kEmptyKit = (int) 0x80000000u;
    static constexpr int kFactoryProjectFirst = kEmptyKit + 1;
    static constexpr int kUserProjectFirst = (int) 0xF0000000u;
    enum SaveMenuId { kSaveItem = 1, kSaveAsItem = 2 };
    enum View { kMainPanelView = 0, kUpperScreen = 1, kLowerScreen = 2 };
    // GUI messages
    static constexpr int kScreenMessage = 10, kLevelMessage = 38, kProgressMessage = 40;
    // Kernel messages
    static constexpr int kLevelMeterEvent = 23, kMidiClockBeatEvent = 46;
    static constexpr int kMainOutputWord = 11; // pair 20 in bits 0-15
    // Parameters
    static constexpr int kHostKind = 3159, kControllerConnected = 3172;
    static constexpr int kWidth = 900, kHeight = 50;
    static const juce::Rectangle<int> kSaveAsBounds;

    KRMToolbar (VJGuiInterface* gui, KRMPresetFilterManager* filter, KRMAudioProcessor* processor);
    ~KRMToolbar() override;

    void refreshProjectName();

    /** The Load menu as it stands (it narrows the filter while it reads). */
    juce::PopupMenu buildLoadMenu();
    /** A Load menu choice acted on (0: dismissed). */
    void takeLoadChoice (int id);
    juce::PopupMenu buildSaveMenu();
    void takeSaveChoice (int id);

    float getProgress() const noexcept { return mProgress; }
    KRMSaveAsPanel* getSaveAsDialog() const noexcept { return mSaveAsDialog.get(); }
    KRMProjectName& getProjectName() noexcept { return *mProjectName; }
    KRMToolbarAudioMeter& getMeter (int channel) noexcept { return channel == 0 ? *mMeterL : *mMeterR; }
    KRMMidiMonitor& getMidiLight() noexcept { return *mMidiLight; }
    KRMCpuLevel& getCpuBar() noexcept { return *mCpuBar; }
    KRMHostComp& getHostSync() noexcept { return *mHostSync; }
    juce::Button& getViewButton (int view) noexcept;
    juce::Button& getLoadButton() noexcept { return *mLoad; }
    juce::Button& getSaveButton() noexcept { return *mSave; }
    juce::Button& getControllerButton() noexcept { return *mController; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override {}
    void timerCallback() override {}
    void presetFilterManagerChanged (int event, int a, int b, void* pointer) override;
    void handleGuiMessage (int id, VJGuiMessage* message) override;
    void parameterChanged (int id, float value) override;
    void handleKernelMessage (int id, const int* words) override;
    void updateMeters() override;

private:
    void openSaveAsDialog();
    void saveCurrentProject();
    void createNewProject (const juce::String& name);
    void toggleControllerConnection();
    juce::String currentProjectName();

    VJGuiInterface* const mGui;
    KRMPresetFilterManager* const mFilterManager;
    KRMAudioProcessor* const mProcessor;
    juce::Image mBackgroundA, mBackgroundB;
    float mProgress = -1.0f;

    std::unique_ptr<KRMToolbarAudioMeter> mMeterL, mMeterR;
    std::unique_ptr<KRMSwitchButton> mLoad, mSave;
    std::unique_ptr<KRMLimiterComp> mSoftClip;
    std::unique_ptr<KRMClickComp> mMetronome;
    std::unique_ptr<KRMHostComp> mHostSync;
    std::unique_ptr<KRMSwitchButton> mCenter, mTop, mBottom;
    std::unique_ptr<KRMCpuLevel> mCpuBar;
    std::unique_ptr<KRMMidiMonitor> mMidiLight;
    std::unique_ptr<KRMProjectName> mProjectName;
    std::unique_ptr<KRMSwitchButton> mController;
    // A child of the toolbar's parent; the toolbar owns it so that it goes
    // with the toolbar at the latest, and replaces it on every "Save as".
    std::unique_ptr<KRMSaveAsPanel> mSaveAsDialog;
    std::unique_ptr<KRMAudioMeterTimer> mMeterTimer;
};
} // namespace VELTRUM
