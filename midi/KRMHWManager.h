// The connection to the hardware controller: finds it among the system's
// MIDI ports by probing each output with the identity request and pairing
// it with the input the reply comes on, holds those two ports, sends the
// controller LED messages, display lines and frames, and turns what it sends
// into controller events for its listener (the process-wide mapper).
//
// Threads: the timers, startScan and disconnect run on the message thread;
// handleIncomingMidiMessage on the controller input's thread; the sends on
// the serving instance's send thread. The controller's output port is
// opened on the input thread (when the reply comes), used by the send thread
// and closed by the message thread, so it and the names that go with it are
// kept under one lock that no audio thread ever takes. The pacing sleeps
// happen outside it, on the sending thread.
//
// While a firmware update runs nothing but the updater's frames goes out:
// the updater sends them on its own thread through the same lock, the input
// thread hands it the acknowledgements and the update-mode identity, and
// the message thread's update timer shows its end and deletes it.
#pragma once

#include "midi/KRMMidiInputs.h"
#include "midi/KRMMidiPorts.h"
#include "midi/KRMSysExFrame.h"
#include "midi/KRMUpdater.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace VELTRUM
{
class KRMConnector
{
public:
    virtual ~KRMConnector() = default;
    virtual void disconnect (bool sendGoodbye, bool reconnect) = 0;
};

class KRMHWManagerListener
{
public:
    virtual ~KRMHWManagerListener() = default;
    virtual void hardwareEvent (int type, int a, int b, const juce::MidiMessage* message) = 0;
};

// The manager's time: the millisecond clock its scan steps are measured by
// and the sleeps that pace its sends. Tests give their own.
class KRMHWClock
{
public:
    virtual ~KRMHWClock() = default;
    virtual uint32_t nowMs();
    virtual void sleepMs (int ms);
};

class KRMHWManager : public juce::MultiTimer,
                     public KRMMidiInputListener,
                     public KRMConnector,
                     private KRMUpdateLink
{
public:
    // Events handed to the listener.
    enum Event : int
    {
        kIdentified = 0,           // b: firmware version
        kIdentifiedMidiMode = 2,   // b: firmware version
        kReleased = 3,             // one second after the controller's goodbye
        kIdentifiedUpdateMode = 4,
        kControlChange = 5,        // a: controller, b: value
        kNote = 6,                 // a: note, b: velocity (0 for a note off)
        kPressure = 7,             // a: note, b: pressure
        kNotFound = 8,             // a scan found no controller
        kEventFrame = 9,           // frame command 13
        kEventGroupFrame = 11,     // frame commands 18, 19, 20, 23
        kSettingFrame = 12         // frame command 26
    };
    enum Timer : int
    {
        kScanTimer = 0,      // one scan step
        kGoodbyeTimer = 1,   // releases the controller after its goodbye
        kReconnectTimer = 2, // disconnects and scans again
        kReleaseTimer = 3,   // closes the inputs that did not answer
        kUpdateTimer = 4,    // looks after a running firmware update
        kRestartTimer = 5    // the controller has restarted into its update mode: scan
    };
    static constexpr int kScanPeriodMs = 100, kFirstStepDelayMs = 500, kStepIntervalMs = 201;
    static constexpr int kGoodbyeDelayMs = 1000, kReconnectDelayMs = 1000, kReleaseDelayMs = 50;
    static constexpr int kPacingSleepMs = 10;
    static constexpr int kDisplayWidth = 16;
    static constexpr int kUpdateCheckMs = 100, kUpdateRestartMs = 3000;

    KRMHWManager (KRMMidiPortSystem& ports, KRMMidiInputs& inputs, KRMHWClock& clock);
    ~KRMHWManager() override;

    void addListener (KRMHWManagerListener* listener);
    void removeListener (KRMHWManagerListener* listener);

    // Starts looking for the controller; true (doing nothing) while a scan runs.
    bool startScan();
    bool isScanRunning() const { return isTimerRunning (kScanTimer); }
    bool isIdentified() const noexcept { return mIdentified.load(); }
    // Starts the reconnect timer (the mapper, when an instance asks for a
    // controller that is not connected).
    void scheduleReconnect() { startTimer (kReconnectTimer, kReconnectDelayMs); }

    // Sends to the controller; false (sending nothing) without a controller
    // output or after its goodbye.
    bool sendMessage (const juce::MidiMessage& message);
    bool setItemLed (int item, bool on);
    bool sendFrame (int command, const uint8_t* data, int length);
    bool showText (const juce::String& text, bool secondLine);
    bool showTwoLines (const juce::String& line1, const juce::String& line2);
    bool sendDisplayLine (const juce::String& text, int command);
    // The 16 characters a display line is sent as: centred, the odd space in
    // front, cut to 16.
    static juce::String centreDisplayLine (const juce::String& text);

    void disconnect (bool sendGoodbye, bool reconnect) override;

    //==========================================================================
    // The firmware update (message thread). startFirmwareUpdate takes the
    // newest update file of the resources folder's "update" folder, or asks
    // for one; checkAndRunUpdate refuses a file that is not an update with
    // the "Error" box and sends nothing. runFirmwareUpdate starts the update
    // and is false when there is no controller or one already runs; the
    // update's end is shown in a box by the update timer.
    bool startFirmwareUpdate();
    bool startFirmwareUpdateFrom (const juce::File& updateFolder);
    bool checkAndRunUpdate (const juce::File& file);
    bool runFirmwareUpdate (const firmware::UpdateImage& image);
    bool isUpdateRunning() const noexcept { return mUpdating.load(); }
    // The acknowledgement time and resends of the next update (tests shorten them).
    void setUpdateTiming (KRMUpdater::Timing timing) { mUpdateTiming = timing; }
    // The result of the last update that ended (kRunning before any).
    KRMUpdater::Result getLastUpdateResult() const noexcept { return mLastUpdateResult; }
    static const juce::String kCorruptedFileText, kUpdateSuccessTitle, kUpdateSuccessText;

    void timerCallback (int timerId) override;
    void handleIncomingMidiMessage (int deviceId, KRMMidiPortInput* source, const juce::MidiMessage& message) override;
    void handlePartialSysexMessage (int, KRMMidiPortInput*, const juce::uint8*, int) override {}

    // What the connection has refused since it was made, by its reason.
    int refusedFrames() const noexcept { return mRefusedFrames.load(); }
    juce::String getInputName() const;
    juce::String getOutputName() const;
    int getNumRegisteredInputs() const;

private:
    struct Registration
    {
        juce::String name;
        int deviceId = 0;
    };

    void sendIdentityRequest (int outputIndex);
    void scanStep();
    void connect (const juce::String& inputName, int outputIndex);
    void releaseOtherInputs();
    void dispatch (const juce::MidiMessage& message);
    void notify (int type, int a, int b, const juce::MidiMessage* message);
    // The controller output under the port lock; false when there is none
    // or it said goodbye.
    bool sendNow (const juce::MidiMessage& message);
    // KRMUpdateLink: the updater's thread.
    bool sendUpdateMessage (const juce::MidiMessage& message) override;
    void restartIntoUpdateMode() override;
    void checkUpdate();

    KRMMidiPortSystem& mPorts;
    KRMMidiInputs& mInputs;
    KRMHWClock& mClock;

    std::vector<KRMHWManagerListener*> mListeners; // message thread, before any port opens
    std::vector<Registration> mRegistrations;       // message thread

    // The ports and what names them: under mPortLock.
    mutable std::mutex mPortLock;
    juce::Array<KRMMidiPortInfo> mOutputs; // the outputs listed when the scan started
    std::unique_ptr<KRMMidiPortOutput> mProbeOutput;
    std::unique_ptr<KRMMidiPortOutput> mControllerOutput;
    int mProbeIndex = 0;
    juce::String mInputName, mOutputName;

    std::atomic<bool> mIdentified { false };
    std::atomic<bool> mGoodbyeReceived { false };
    std::atomic<int> mConnectedDeviceId { -1 };
    std::atomic<int> mRefusedFrames { 0 };
    uint32_t mLastStepTime = 0;
    std::atomic<bool> mUpdateModeIdentity { false };
    controller::FrameReader mReader; // the input thread's (reset when it connects)

    // The running update: made and deleted on the message thread, told of
    // acknowledgements and the update-mode identity on the input thread.
    std::mutex mUpdaterLock;
    std::unique_ptr<KRMUpdater> mUpdater;
    std::atomic<bool> mUpdating { false };
    KRMUpdater::Timing mUpdateTiming;
    KRMUpdater::Result mLastUpdateResult = KRMUpdater::Result::kRunning;
};

} // namespace VELTRUM
