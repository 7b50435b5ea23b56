// What the editor tells the user about the hardware controller and the
// host's MIDI set-up, and the four hidden codes typed on its keyboard:
// - the controller connection toggle and the reactions to the
//   controller-connected parameter 3172, shown in the connection pop-up;
// - the MIDI-controller-mode notice, the controller firmware check and the
//   MIDI-port warning with its "Don't show this message again" choice;
// - the typed codes: sound-designer mode (kept in "preset_edit.prefs"), the
//   duplicate-sample report, the alternate look and the skin.
//
// The editor owns one for as long as it lives; it registers for parameter
// 3172 when made and removes that registration when it goes. The editor
// hands every key press to keyPressed, and its connection pop-up calls
// showMidiPortWarning when it hides after a failed connection. Every box
// goes through the dialog seam in the dialog look. Message thread only.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMUIEventManager;

class KRMEditorNotices : private VJParameterListener, private juce::Timer
{
public:
    // Parameters read and written here.
    enum Id
    {
        kMidiPortWarningOff = 2420,
        kSkin = 2421,
        kHostKind = 3159, // 1: the standalone application
        kControllerConnected = 3172, // 0 no, 1 yes, 2 in MIDI-controller mode
        kFirmwareMajor = 3173,
        kFirmwareMinor = 3174,
        kFirmwarePatch = 3175,
        kSoundDesigner = 3207
    };
    // The connection pop-up's states.
    enum PopupState
    {
        kHidden = -1,
        kSucceeded = 0,
        kFailed = 1,
        kDisconnecting = 2,
        kConnecting = 3
    };
    static constexpr int kTypedCodePauseMs = 500;

    // What the notices ask of the editor's children; an empty one does nothing.
    struct EditorViews
    {
        // The connection pop-up: shows a state; its state now (kHidden when
        // hidden); after its next hide it shows the MIDI-port warning.
        std::function<void (int state)> showConnectionState;
        std::function<int()> connectionState;
        std::function<void()> warnWhenConnectionHides;
        // The content's alternate look.
        std::function<void()> toggleAlternateLook;
    };

    KRMEditorNotices (VJGuiInterface& hub, KRMAudioProcessor& processor, EditorViews views);
    ~KRMEditorNotices() override;

    void toggleControllerConnection();
    void checkControllerFirmware();
    void showMidiPortWarning();
    // Every key press of the editor: the typed codes. Always true (the editor
    // takes every key).
    bool keyPressed (const juce::KeyPress& key);
    // The typed-code buffer (what was typed since the last pause).
    const juce::String& getTypedCodes() const noexcept { return mTypedCodes; }

    // Sound-designer mode as "preset_edit.prefs" holds it: 1 on, 0 when the
    // file is missing, damaged or holds anything but a number in 0-1. The
    // editor reads it into parameter 3207 when it is made.
    static float readSoundDesignerMode();
    // True when (major, minor, patch) is below 1.1.2.
    static bool isFirmwareOutdated (int major, int minor, int patch) noexcept;

private:
    void parameterChanged (int id, float value) override;
    void timerCallback() override;

    void controllerConnectionChanged (int value);
    void toggleSoundDesignerMode();
    void writeDuplicateSampleReports();
    void toggleSkin();
    void startFirmwareUpdate();
    static void showBox (const juce::String& title, const juce::String& text);

    // The editor's side, one call each.
    void showConnectionState (int state);
    int connectionState() const;

    VJGuiInterface& mHub;
    KRMAudioProcessor& mProcessor;
    KRMUIEventManager* const mManager;
    const EditorViews mViews;
    juce::String mTypedCodes;

    JUCE_DECLARE_NON_COPYABLE (KRMEditorNotices)
};

} // namespace VELTRUM
