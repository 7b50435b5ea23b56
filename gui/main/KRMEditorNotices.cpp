/*
 * Turns changes of the controller-connected parameter, calls from the editor and typed keys into
 * pop-up states, message boxes and parameter changes. What a connection change means depends
 * partly on the state the pop-up shows at that moment, so the pop-up serves as the memory of an
 * attempt in progress. A successful connection leads straight on to the firmware check. Typed
 * characters gather in mTypedCodes, which the timer empties after a pause. The views are optional
 * callbacks, so each is tested before it is called.
 */
#include "gui/main/KRMEditorNotices.h"

#include "gui/main/KRMEditorValues.h"
#include "midi/KRMHWMapper.h"
#include "platform/KRMDialogs.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferenceFile.h"
#include "tables/KRMKeys.h"

namespace VELTRUM
{
namespace
{
const char* const kSoundDesignerCode = "mirt";
const char* const kDuplicateReportCode = "tovelin";
const char* const kAlternateLookCode = "dentolume";
const char* const kSkinCode = "felnirav";

juce::LookAndFeel* dialogLook() { return KRMAudioProcessor::getDialogLookAndFeel(); }
} // namespace

KRMEditorNotices::KRMEditorNotices (VJGuiInterface& hub, KRMAudioProcessor& processor, EditorViews views)
    : mHub (hub), mProcessor (processor), mManager (processor.getUIEventManager()), mViews (std::move (views))
{
    mHub.addParameterListener (kControllerConnected, this);
}

KRMEditorNotices::~KRMEditorNotices()
{
    stopTimer();
    mHub.removeParameterListener (kControllerConnected, this);
}

//==============================================================================
// The controller

void KRMEditorNotices::toggleControllerConnection()
{
    // The pop-up shows kConnecting before the check goes out, because a later 0 counts as a
    // failure only while it is in that state. Any non-zero value, 2 included, is taken as a
    // connection to drop.
    showConnectionState (mHub.getParameter (kControllerConnected) != 0.0f ? kDisconnecting : kConnecting);
    if (mManager != nullptr)
        mManager->sendControllerCheck();
}

void KRMEditorNotices::parameterChanged (int id, float value)
{
    if (id == kControllerConnected)
        controllerConnectionChanged ((int) value);
}

// Values other than 1 and 2 are judged by the pop-up: while it shows kConnecting the attempt has
// failed, after kSucceeded the link is going away, and in the remaining states, such as kHidden,
// nothing happens.
void KRMEditorNotices::controllerConnectionChanged (int value)
{
    if (value == 1)
    {
        showConnectionState (kSucceeded);
        checkControllerFirmware();
    }
    else if (value == 2)
    {
        // The controller answers as a plain MIDI controller: let it go, say
        // how to switch it back, and ask for it again.
        toggleControllerConnection();
        showBox ("Switch to Kelvo Mode", "You are using Kelvo in MIDI Controller mode.\nTo switch back to Kelvo mode,\n"
                                         "press simultaneously:\n\nFilter + Slicer + Roller");
        toggleControllerConnection();
    }
    else if (connectionState() == kConnecting)
    {
        showConnectionState (kFailed);
        if (mViews.warnWhenConnectionHides)
            mViews.warnWhenConnectionHides();
    }
    else if (connectionState() == kSucceeded)
        showConnectionState (kDisconnecting);
}

bool KRMEditorNotices::isFirmwareOutdated (int major, int minor, int patch) noexcept
{
    // The first part that differs from 1.1 decides, and the patch counts only when both match:
    // 1.0.9 is outdated, 2.0.0 is not, 1.1.1 is and 1.1.2 is not.
    if (major != 1)
        return major < 1;
    if (minor != 1)
        return minor < 1;
    return patch < 2;
}

void KRMEditorNotices::checkControllerFirmware()
{
    // Each part is cut to one byte before the comparison, so 258 counts as 2 and -1 as 255.
    const auto part = [this] (int id) { return (int) (uint8_t) (int) mHub.getParameter (id); };
    if (! isFirmwareOutdated (part (kFirmwareMajor), part (kFirmwareMinor), part (kFirmwarePatch)))
        return;
    // The update can be started from here only in the standalone application; under other hosts
    // the user is just told where to do it.
    if ((int) mHub.getParameter (kHostKind) == 1)
    {
        if (platform::dialogs::askYesNo ("Warning", "Your Kelvo Controller is not up to date, do you want to update it now?",
                                         "OK", "Cancel", dialogLook()))
            startFirmwareUpdate();
    }
    else
        showBox ("Warning", "Your Kelvo Controller is not up to date, you should update it using Kelvo standalone "
                            "application or Kelvo Tessmark.");
}

void KRMEditorNotices::startFirmwareUpdate()
{
    // With no mapper instance, an accepted update ends here without a message.
    if (auto* mapper = KRMHWMapper::getInstance())
        mapper->getManager().startFirmwareUpdate();
}

void KRMEditorNotices::showMidiPortWarning()
{
    if ((int) mHub.getParameter (kHostKind) == 1 || mHub.getParameter (kMidiPortWarningOff) != 0.0f)
        return;
    platform::dialogs::Request request;
    request.kind = platform::dialogs::Kind::message;
    request.title = "Warning: MIDI Ports";
    request.text = "You need to turn off some MIDI connections in your sequencer software.\n\nPlease go to your "
                   "sequencer's MIDI settings and turn off 'Kelvo Private In' and 'Kelvo Private Out'";
    request.buttons = { "Ok" };
    request.toggle = "Don't show this message again";
    request.icon = juce::MessageBoxIconType::NoIcon;
    request.lookAndFeel = dialogLook();
    request.buttonShortcuts = false;
    // The choice is stored and posted to the listeners but not sent to the kernel. Without the
    // tick nothing is stored, so the warning can appear again.
    if (platform::dialogs::ask (request).toggled)
        setEditorParameter (mManager, mHub, kMidiPortWarningOff, 1.0f, true, false);
}

//==============================================================================
// Typed codes

bool KRMEditorNotices::keyPressed (const juce::KeyPress& key)
{
    // A key that has no text adds nothing to the buffer.
    const auto character = key.getTextCharacter();
    if (character != 0)
        mTypedCodes += juce::String::charToString (character);
    // The whole buffer must equal a code, so a stray letter typed first spoils the match until a
    // pause clears it. A match does not restart the timer; the one started by the preceding letter
    // still empties the buffer.
    if (mTypedCodes == kSoundDesignerCode)
        toggleSoundDesignerMode();
    else if (mTypedCodes == kDuplicateReportCode)
        writeDuplicateSampleReports();
    else if (mTypedCodes == kAlternateLookCode)
    {
        if (mViews.toggleAlternateLook)
            mViews.toggleAlternateLook();
    }
    else if (mTypedCodes == kSkinCode)
        toggleSkin();
    else
        startTimer (kTypedCodePauseMs); // restarts a running timer
    return true;
}

void KRMEditorNotices::timerCallback()
{
    // A JUCE timer repeats until stopped, so it is stopped here and runs again only after the next
    // key.
    mTypedCodes.clear();
    stopTimer();
}

float KRMEditorNotices::readSoundDesignerMode()
{
    auto props = prefs::openPreferenceFile (VeltrumFindFolder::getInstance()->getPresetEditPrefsFile());
    return props != nullptr ? (float) prefs::readNumber (*props, kPresetEditKey, 0.0, 1.0, 0.0) : 0.0f;
}

void KRMEditorNotices::toggleSoundDesignerMode()
{
    const auto file = VeltrumFindFolder::getInstance()->getPresetEditPrefsFile();
    auto props = prefs::openPreferenceFile (file);
    if (props == nullptr)
        return;
    // The file decides the direction, not parameter 3207, which may still hold the value read when
    // the editor was made. Switching off deletes the file instead of storing another value.
    if (file.existsAsFile() && props->getValue (kPresetEditKey) == "1")
    {
        if (! file.deleteFile())
        {
            showBox ("Error", "Cannot delete \"" + file.getFullPathName() + "\"");
            return;
        }
        showBox ("Info", "You have disabled sound designer mode.\nYou need to restart Kelvo before using it.");
        return;
    }
    props->setValue (kPresetEditKey, "1");
    juce::String error;
    if (! prefs::saveIfNeeded (*props, error))
    {
        showBox ("Error", error);
        return;
    }
    showBox ("Info", "You have enabled sound designer mode.\nYou need to restart Kelvo before using it.");
}

void KRMEditorNotices::writeDuplicateSampleReports()
{
    if (mHub.getParameter (kSoundDesigner) == 0.0f)
        return;
    const auto library = VeltrumFindFolder::getInstance()->getLibraryFolder();
    KRMPresetManager::writeDuplicateSampleReport (library.getChildFile (krmattr::kFactory));
    KRMPresetManager::writeDuplicateSampleReport (library.getChildFile (krmattr::kUser));
}

void KRMEditorNotices::toggleSkin()
{
    // Only 1 leads to 0; any other value leads to 1.
    const float next = (int) mHub.getParameter (kSkin) != 1 ? 1.0f : 0.0f;
    mHub.changeParameter (VJGuiInterface::kChangeValue, kSkin, next, true, false, false);
}

//==============================================================================
void KRMEditorNotices::showBox (const juce::String& title, const juce::String& text)
{
    platform::dialogs::showMessage (title, text, juce::MessageBoxIconType::NoIcon, "Ok", dialogLook());
}

void KRMEditorNotices::showConnectionState (int state)
{
    if (mViews.showConnectionState)
        mViews.showConnectionState (state);
}

// Without a callback the state reads as kHidden, so a lost connection is then neither reported as
// failed nor shown as disconnecting.
int KRMEditorNotices::connectionState() const { return mViews.connectionState ? mViews.connectionState() : kHidden; }

} // namespace VELTRUM
