/*
 * Finds the hardware controller, keeps the connection and carries messages both ways. A scan
 * listens on the inputs and sends an identity request to one output after another; the reply fixes
 * the pair, and from then on dispatch turns that input's messages into listener events. Ordinary
 * sends are refused after a goodbye and during a firmware update, when the updater has the port to
 * itself. mPortLock guards the outputs and port names, mUpdaterLock the updater. Both are plain
 * mutexes, so a method holding one must not call another that takes the same one.
 */
#include "midi/KRMHWManager.h"

#include "platform/KRMDialogs.h"
#include "presets/VeltrumFindFolder.h"

#include <algorithm>

namespace VELTRUM
{
namespace
{
// Counts every sendMessage of the process: every 16th waits before it goes,
// so that a burst of LED messages does not overrun the controller's input.
std::atomic<uint32_t> gMessageCount { 0 };

juce::MidiMessage frameMessage (const controller::KRMSysExFrame& frame)
{
    return juce::MidiMessage (frame.data, frame.size);
}
} // namespace

// The 32-bit counter wraps after about 49 days, so times are compared by subtraction, not by size.
uint32_t KRMHWClock::nowMs() { return juce::Time::getMillisecondCounter(); }
void KRMHWClock::sleepMs (int ms) { juce::Thread::sleep (ms); }

KRMHWManager::KRMHWManager (KRMMidiPortSystem& ports, KRMMidiInputs& inputs, KRMHWClock& clock)
    : mPorts (ports), mInputs (inputs), mClock (clock)
{
}

const juce::String KRMHWManager::kCorruptedFileText ("The update file is corrupted, please reinstall Kelvo then retry the update");
const juce::String KRMHWManager::kUpdateSuccessTitle ("Update success!!");
const juce::String KRMHWManager::kUpdateSuccessText ("Please reboot Kelvo Controller then press Ok");

KRMHWManager::~KRMHWManager()
{
    stopTimer (kUpdateTimer);
    stopTimer (kRestartTimer);
    std::unique_ptr<KRMUpdater> running;
    {
        std::lock_guard<std::mutex> lock (mUpdaterLock);
        // Moved out under the lock but destroyed outside it, so an incoming reply waiting for
        // mUpdaterLock is not held up until the updater's thread has ended.
        running = std::move (mUpdater);
    }
    running.reset(); // stops its thread before the ports go
    mUpdating = false;
    disconnect (true, false);
    // These stop after disconnect has dropped the inputs, because until then an incoming message
    // can still start the goodbye and release timers.
    stopTimer (kScanTimer);
    stopTimer (kReconnectTimer);
    stopTimer (kGoodbyeTimer);
    stopTimer (kReleaseTimer);
    std::lock_guard<std::mutex> lock (mPortLock);
    mProbeOutput.reset();
    mControllerOutput.reset();
}

void KRMHWManager::addListener (KRMHWManagerListener* listener)
{
    if (listener != nullptr && std::find (mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back (listener);
}

void KRMHWManager::removeListener (KRMHWManagerListener* listener)
{
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

void KRMHWManager::notify (int type, int a, int b, const juce::MidiMessage* message)
{
    // Iterates the live list, so a listener must not add or remove listeners from within
    // hardwareEvent.
    for (auto* l : mListeners)
        l->hardwareEvent (type, a, b, message);
}

//==============================================================================
bool KRMHWManager::startScan()
{
    // True means a scan was already under way, false that this call began one.
    if (isTimerRunning (kScanTimer))
        return true;

    // Listen to every input but the product's own port and those that do
    // not open; the one the reply comes on is kept.
    for (const auto& r : mRegistrations)
        mInputs.removeListener (this, r.deviceId);
    mRegistrations.clear();
    const auto inputs = mPorts.getInputs();
    // Going backwards and inserting at the front leaves the registrations in the ports' order. An
    // id below 1 is not registered, and a device id already held is not registered twice.
    for (int i = inputs.size(); --i >= 0;)
    {
        const int id = mInputs.addListener (this, inputs[i].name);
        if (id >= 1 && std::none_of (mRegistrations.begin(), mRegistrations.end(),
                                     [id] (const Registration& r) { return r.deviceId == id; }))
            mRegistrations.insert (mRegistrations.begin(), { inputs[i].name, id });
    }

    {
        std::lock_guard<std::mutex> lock (mPortLock);
        mOutputs = mPorts.getOutputs();
        mProbeIndex = 0;
    }
    // Cleared before the first request goes out, or the reply would be taken for ordinary traffic.
    mIdentified = false;
    sendIdentityRequest (0);
    // A time in the future: the first output gets kFirstStepDelayMs on top of the normal interval
    // to answer.
    mLastStepTime = mClock.nowMs() + (uint32_t) kFirstStepDelayMs;
    startTimer (kScanTimer, kScanPeriodMs);
    return false;
}

void KRMHWManager::sendIdentityRequest (int outputIndex)
{
    std::lock_guard<std::mutex> lock (mPortLock);
    mProbeOutput.reset();
    if (outputIndex < 0 || outputIndex >= mOutputs.size())
        return;
    mProbeOutput = mPorts.openOutput (mOutputs[outputIndex].identifier);
    if (mProbeOutput != nullptr) // a port that does not open is passed over
        mProbeOutput->sendMessageNow (controller::identityRequest());
}

void KRMHWManager::scanStep()
{
    const uint32_t now = mClock.nowMs();
    // The signed difference matters: while mLastStepTime lies in the future it is negative and the
    // step waits. Unsigned it would be huge and the step would run at once.
    if ((int32_t) (now - mLastStepTime) < kStepIntervalMs)
        return;
    mLastStepTime = now;
    if (! mIdentified)
    {
        int index = 0, outputs = 0;
        {
            std::lock_guard<std::mutex> lock (mPortLock);
            // With 3 outputs, startScan probes 0, two steps probe 1 and 2, and the third reaches
            // index 3 and ends the scan, so the last output also gets its full interval.
            index = ++mProbeIndex;
            outputs = mOutputs.size();
        }
        if (index < outputs)
        {
            sendIdentityRequest (index);
            return;
        }
    }
    // Must stop before the restart below, since startScan returns at once while this timer runs.
    stopTimer (kScanTimer);
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        mProbeOutput.reset();
    }
    if (mIdentified)
        releaseOtherInputs();
    else
    {
        {
            std::lock_guard<std::mutex> lock (mPortLock);
            mProbeIndex = 0;
        }
        releaseOtherInputs();
        notify (kNotFound, 0, 0, nullptr);
        // While an update waits for the controller to come back, the scan
        // goes on until it is found.
        if (mUpdating)
            startScan();
    }
}

void KRMHWManager::timerCallback (int timerId)
{
    // The scan and update timers repeat until their work ends them; the others fire once and stop
    // themselves first.
    switch (timerId)
    {
        case kScanTimer:
            scanStep();
            break;
        case kGoodbyeTimer:
            stopTimer (kGoodbyeTimer);
            disconnect (false, false);
            notify (kReleased, 0, 0, nullptr);
            break;
        case kReconnectTimer:
            stopTimer (kReconnectTimer);
            disconnect (false, true);
            break;
        case kReleaseTimer:
            stopTimer (kReleaseTimer);
            releaseOtherInputs();
            break;
        case kUpdateTimer:
            checkUpdate();
            break;
        case kRestartTimer:
            stopTimer (kRestartTimer);
            // restartIntoUpdateMode has cleared the input name, so this drops the inputs of the
            // old connection before the new scan.
            releaseOtherInputs();
            startScan();
            break;
        default:
            break;
    }
}

void KRMHWManager::releaseOtherInputs()
{
    // Matched by name: inputs that share the connected name all stay, and with no name stored all
    // are dropped.
    const auto keep = getInputName();
    for (auto it = mRegistrations.begin(); it != mRegistrations.end();)
    {
        if (keep.isNotEmpty() && it->name == keep)
            ++it;
        else
        {
            mInputs.removeListener (this, it->deviceId);
            it = mRegistrations.erase (it);
        }
    }
}

//==============================================================================
void KRMHWManager::handleIncomingMidiMessage (int deviceId, KRMMidiPortInput* source, const juce::MidiMessage& message)
{
    if (mIdentified)
    {
        // Other inputs can stay registered until kReleaseTimer fires; their messages are dropped
        // here.
        if (deviceId == mConnectedDeviceId.load())
            dispatch (message);
        return;
    }
    if (! message.isSysEx())
        return;
    const auto identity = controller::identityOf (message);
    if (identity == controller::Identity::kNone)
        return;

    // The output that carried the request is not known from the reply, so the one probed last is
    // taken. The lock ends before connect, which takes it again.
    int probed = 0;
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        probed = mProbeIndex;
    }
    // Set before connect raises mIdentified, as from then on messages are checked against this id.
    mConnectedDeviceId = deviceId;
    connect (source != nullptr ? source->getInfo().name : juce::String(), probed);
    const int version = controller::identityFirmwareVersion (message);
    if (identity == controller::Identity::kUpdateMode)
    {
        // In its update mode the controller takes nothing but firmware.
        mUpdateModeIdentity = true;
        notify (kIdentifiedUpdateMode, 0, 0, nullptr);
        std::lock_guard<std::mutex> lock (mUpdaterLock);
        // An update that waited for the controller to come back in this mode goes on from here.
        if (mUpdater != nullptr)
            mUpdater->enterUpdateMode();
        return;
    }
    // Releasing is left to the timer, so no input is removed from within an input's own callback.
    startTimer (kReleaseTimer, kReleaseDelayMs);
    mUpdateModeIdentity = false;
    notify (identity == controller::Identity::kMidiController ? kIdentifiedMidiMode : kIdentified, 0, version, nullptr);
}

void KRMHWManager::connect (const juce::String& inputName, int outputIndex)
{
    mIdentified = true;
    stopTimer (kScanTimer);
    // The frame reader starts afresh, so nothing from an earlier connection affects this one.
    mReader.reset();
    std::lock_guard<std::mutex> lock (mPortLock);
    mInputName = inputName;
    mControllerOutput.reset();
    mOutputName = {};
    if (outputIndex >= 0 && outputIndex < mOutputs.size())
    {
        mOutputName = mOutputs[outputIndex].name;
        // The probed port itself, by its identifier: several ports may share a name.
        mControllerOutput = mPorts.openOutput (mOutputs[outputIndex].identifier);
    }
}

void KRMHWManager::dispatch (const juce::MidiMessage& message)
{
    using namespace controller;
    if (message.isSysEx())
    {
        if (! isControllerFrame (message))
            return;
        const auto frame = mReader.read (message);
        if (! frame.ok())
        {
            ++mRefusedFrames;
            return;
        }
        switch (frame.command)
        {
            case kGoodbye:
                mGoodbyeReceived = true;
                startTimer (kGoodbyeTimer, kGoodbyeDelayMs);
                break;
            case kControllerEvent: notify (kEventFrame, 0, 0, &message); break;
            case kEventGroupA:
            case kEventGroupB:
            case kEventGroupC:
            case kEventGroupD: notify (kEventGroupFrame, 0, 0, &message); break;
            case kAskSetting: notify (kSettingFrame, 0, 0, &message); break;
            case kAcknowledge:
            {
                // The lock is held during the call so that checkUpdate cannot take the updater
                // away and destroy it meanwhile.
                std::lock_guard<std::mutex> lock (mUpdaterLock);
                if (mUpdater != nullptr)
                    mUpdater->handleReply (frame);
                break;
            }
            default: break; // 10 is ignored
        }
        return;
    }
    // Notes on and off share kNote; the listener tells them apart by the message. The pointer
    // refers to the caller's message, so a listener that needs it later has to copy it.
    if (message.isController())
        notify (kControlChange, message.getControllerNumber(), message.getControllerValue(), &message);
    else if (message.isNoteOnOrOff())
        notify (kNote, message.getNoteNumber(), message.getRawData()[2] & 0x7F, &message);
    else if (message.isAftertouch())
        notify (kPressure, message.getNoteNumber(), message.getAfterTouchValue(), &message);
}

//==============================================================================
void KRMHWManager::disconnect (bool sendGoodbye, bool reconnect)
{
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        if (mControllerOutput != nullptr && sendGoodbye && ! mGoodbyeReceived)
        {
            controller::KRMSysExFrame frame;
            controller::initSysExFrame (frame, controller::kGoodbye, nullptr, 0, controller::FrameLayout::kSubAddress,
                                        true);
            mControllerOutput->sendMessageNow (frameMessage (frame));
        }
        mInputName = {};
        mOutputName = {};
        mControllerOutput.reset();
    }
    // Stands outside the block above because getInputName takes mPortLock. With the name cleared,
    // this releases all inputs.
    releaseOtherInputs();
    mGoodbyeReceived = false;
    mIdentified = false;
    mConnectedDeviceId = -1;
    if (reconnect)
        startScan();
}

bool KRMHWManager::sendNow (const juce::MidiMessage& message)
{
    // Test and send share one lock, or the port could be closed between them.
    std::lock_guard<std::mutex> lock (mPortLock);
    if (mControllerOutput == nullptr || mGoodbyeReceived)
        return false;
    mControllerOutput->sendMessageNow (message);
    return true;
}

bool KRMHWManager::sendMessage (const juce::MidiMessage& message)
{
    {
        // Refused messages are turned away before they are counted or delayed. The lock is not
        // held while sleeping, so sendNow tests the port again.
        std::lock_guard<std::mutex> lock (mPortLock);
        if (mControllerOutput == nullptr || mGoodbyeReceived || mUpdateModeIdentity || mUpdating)
            return false;
    }
    if ((gMessageCount.fetch_add (1) & 15u) == 15u)
        mClock.sleepMs (kPacingSleepMs);
    return sendNow (message);
}

bool KRMHWManager::setItemLed (int item, bool on) { return sendMessage (controller::itemLedMessage (item, on)); }

bool KRMHWManager::sendFrame (int command, const uint8_t* data, int length)
{
    // A frame between the updater's would take a number it counts on.
    if (mUpdating)
        return false;
    controller::KRMSysExFrame frame;
    controller::initSysExFrame (frame, command, data, length, controller::FrameLayout::kSubAddress, true);
    // Waits before each frame, where sendMessage waits only before some, and is not refused in the
    // controller's update mode.
    mClock.sleepMs (kPacingSleepMs);
    return sendNow (frameMessage (frame));
}

juce::String KRMHWManager::centreDisplayLine (const juce::String& text)
{
    juce::String line = text;
    const int n = line.length();
    if (n < kDisplayWidth)
    {
        const int pad = kDisplayWidth - n;
        // An odd gap gets its extra space on the left. A gap of 5 appends 1 space and puts 3 on
        // each side, 2 too many, and the final cut leaves 3 left and 2 right; a gap of 4 gives 2
        // and 2.
        if (pad % 2 != 0)
            line << " ";
        const auto spaces = juce::String::repeatedString (" ", (pad - 1) / 2 + 1);
        line = spaces + line + spaces;
    }
    return line.substring (0, kDisplayWidth);
}

bool KRMHWManager::sendDisplayLine (const juce::String& text, int command)
{
    const auto line = centreDisplayLine (text);
    uint8_t payload[kDisplayWidth] = {};
    for (int i = 0; i < kDisplayWidth; ++i)
    {
        const auto c = line[i];
        // Characters beyond 7 bits have no glyph on the display.
        payload[i] = (uint8_t) (c > 0 && c < 256 ? c : '?');
    }
    controller::KRMSysExFrame frame;
    controller::initSysExFrame (frame, command, payload, kDisplayWidth, controller::FrameLayout::kSubAddress, true);
    return sendMessage (frameMessage (frame));
}

bool KRMHWManager::showText (const juce::String& text, bool secondLine)
{
    if (mUpdateModeIdentity || mUpdating)
        return false;
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        if (mControllerOutput == nullptr)
            return false;
    }
    // After the controller's goodbye the line is refused like every send.
    return sendDisplayLine (text, secondLine ? controller::kDisplayLine2 : controller::kDisplayLine1);
}

bool KRMHWManager::showTwoLines (const juce::String& line1, const juce::String& line2)
{
    // A refused first line keeps the second from being sent; true means both went out.
    if (! showText (line1, false))
        return false;
    return showText (line2, true);
}

//==============================================================================
bool KRMHWManager::startFirmwareUpdate()
{
    return startFirmwareUpdateFrom (VeltrumFindFolder::getInstance()->getResourcesFolder().getChildFile ("update"));
}

bool KRMHWManager::startFirmwareUpdateFrom (const juce::File& updateFolder)
{
    // The newest file in the folder is taken without asking. The dialog opens only when there is
    // none, and an empty File from it gives false.
    const auto newest = firmware::findNewestUpdateFile (updateFolder);
    if (newest.existsAsFile())
        return checkAndRunUpdate (newest);
    const auto chosen = platform::dialogs::chooseFile (
        "Select a file", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
        firmware::kUpdateFilePattern, false);
    return chosen != juce::File() && checkAndRunUpdate (chosen);
}

bool KRMHWManager::checkAndRunUpdate (const juce::File& file)
{
    firmware::UpdateImage image;
    const auto fault = firmware::readUpdateFile (file, image);
    if (fault != firmware::FileFault::kNone)
    {
        DBG ("update file refused: " << firmware::describeFileFault (fault));
        platform::dialogs::tell ("Error", kCorruptedFileText, juce::MessageBoxIconType::NoIcon);
        return false;
    }
    return runFirmwareUpdate (image);
}

bool KRMHWManager::runFirmwareUpdate (const firmware::UpdateImage& image)
{
    if (mUpdating || image.firmware.getSize() == 0)
        return false;
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        if (mControllerOutput == nullptr || mGoodbyeReceived)
            return false;
    }
    // Raised before the updater starts, so that sendMessage and sendFrame refuse from then on.
    mUpdating = true;
    {
        std::lock_guard<std::mutex> lock (mUpdaterLock);
        mUpdater = std::make_unique<KRMUpdater> (static_cast<KRMUpdateLink&> (*this), mUpdateTiming);
        mUpdater->runUpdate (image, mUpdateModeIdentity);
    }
    startTimer (kUpdateTimer, kUpdateCheckMs);
    return true;
}

void KRMHWManager::checkUpdate()
{
    std::unique_ptr<KRMUpdater> finished;
    {
        std::lock_guard<std::mutex> lock (mUpdaterLock);
        if (mUpdater == nullptr || ! mUpdater->isFinished())
            return;
        // Taken under the lock, which is then released, so a late acknowledge finds no updater
        // instead of one being destroyed.
        finished = std::move (mUpdater);
    }
    stopTimer (kUpdateTimer);
    stopTimer (kRestartTimer);
    mLastUpdateResult = finished->getResult();
    finished.reset();
    // Cleared before the dialog, so ordinary sends are not refused while it is open.
    mUpdating = false;
    if (mLastUpdateResult == KRMUpdater::Result::kSucceeded)
        platform::dialogs::tell (kUpdateSuccessTitle, kUpdateSuccessText, juce::MessageBoxIconType::InfoIcon);
    else
        platform::dialogs::tell ("Error", KRMUpdater::describeFailure (mLastUpdateResult),
                                 juce::MessageBoxIconType::WarningIcon);
}

bool KRMHWManager::sendUpdateMessage (const juce::MidiMessage& message)
{
    // Leaves out the goodbye and update tests of the ordinary sends, because this is the path they
    // make way for.
    std::lock_guard<std::mutex> lock (mPortLock);
    if (mControllerOutput == nullptr)
        return false;
    mControllerOutput->sendMessageNow (message);
    return true;
}

void KRMHWManager::restartIntoUpdateMode()
{
    // The controller restarts: its ports go now, the scan for it starts on
    // the message thread once it has had the time to come back.
    {
        std::lock_guard<std::mutex> lock (mPortLock);
        mInputName = {};
        mOutputName = {};
        mControllerOutput.reset();
    }
    // The inputs stay registered until kRestartTimer fires; with mIdentified false, their messages
    // count only as possible identity replies.
    mGoodbyeReceived = false;
    mIdentified = false;
    mConnectedDeviceId = -1;
    startTimer (kRestartTimer, kUpdateRestartMs);
}

juce::String KRMHWManager::getInputName() const
{
    // Returns a copy taken under the lock; a caller that already holds mPortLock must not come
    // here.
    std::lock_guard<std::mutex> lock (mPortLock);
    return mInputName;
}

juce::String KRMHWManager::getOutputName() const
{
    std::lock_guard<std::mutex> lock (mPortLock);
    return mOutputName;
}

int KRMHWManager::getNumRegisteredInputs() const { return (int) mRegistrations.size(); }

} // namespace VELTRUM
