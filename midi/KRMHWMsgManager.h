// One instance's side of the controller's output: its parameter changes
// become LED states, its texts the controller's two-line display (long
// lines scroll) and the screen's mirror of it, all sent through the
// process-wide mapper, and only while the mapper serves this instance.
//
// The audio thread decides what should change (tick once per kernel block,
// parameterChanged for each applied change, the display queue writers) and
// writes small records into single-producer single-consumer rings; the
// instance's "KRMMidiSend" thread drains them and talks to the port, which
// sleeps to pace the controller. The audio thread never waits for the
// thread nor wakes it: the thread looks at the rings every 50 ms. Attaching
// and detaching are requests the thread carries out, so the port is never
// touched from the audio thread.
#pragma once

#include "kernel/CALockFreeQueueExt.h"
#include "midi/KRMHWMapper.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace VELTRUM
{
// One display text for the screen's mirror: line 1, a newline, line 2,
// zeros to the end (36 bytes).
struct KRMHWScreenText
{
    static constexpr int kBytes = 36;
    char bytes[kBytes] = {};
};

class KRMHWMsgManager final : private juce::Thread
{
public:
    static constexpr int kTurnMs = 50, kBlinkMs = 500, kBeatPulseMs = 50;
    // Ring sizes in ints: one frame, 3450 item values, one display message,
    // four screen texts can wait at a time.
    static constexpr int kFrameInts = 128, kItemInts = 6900, kDisplayInts = 128, kScreenInts = 36;
    static constexpr int kItemRecordInts = 2, kScreenRecordInts = KRMHWScreenText::kBytes / 4;
    static constexpr int kMaxDisplayChars = 126;
    static constexpr int kEmpty = -1;

    // Controller items (LED numbers).
    enum Item : int
    {
        kFirstStepItem = 0,
        kFirstPatternItem = 16,
        kFirstBankItem = 32,
        kFollowItemA = 36,
        kFollowItemB = 37,
        kSelectModeItem = 38,
        kSoloItem = 39,
        kMuteItem = 40,
        kFirstEffectModeItem = 41,
        kSecondHalfItem = 44,
        kSongModeItem = 45,
        kLoopModeItem = 46,
        kAccentItem = 47,
        kEditItem = 48,
        kBeatItem = 49,
        kPlayItem = 50,
        kStopItem = 51,
        kRecordItem = 52,
        kFirstPadItem = 53,
        kFirstDrumItem = 61
    };

    // With startThread false the owner (a test) turns the thread's work
    // itself with serviceQueues().
    KRMHWMsgManager (KRMHWClient& client, KRMHWMapper& mapper, KRMHWClock& clock, bool startSendThread = true);
    ~KRMHWMsgManager() override;

    //--- Any thread
    void requestAttach() noexcept { mAttachRequest = true; }
    void requestDetach() noexcept { mDetachRequest = true; }
    void requestFullRefresh() noexcept { mFullRefreshRequest = true; }
    void pulseBeatLed() noexcept { mBeatPulseRequest = true; }
    // Whether the connection's port scan ran at the send thread's last turn
    // (what the audio thread goes by: the connection's timers lock).
    bool isControllerScanRunning() const noexcept { return mScanRunning.load(); }

    //--- The audio thread
    bool queueItemValue (int item, int value) noexcept;
    bool queueRawFrame (int command, const uint8_t* data, int length) noexcept;
    bool queueDisplayText (const char* text, int prefix1, int prefix2) noexcept;
    bool queueDisplayValue (int parameterId) noexcept;
    bool popScreenText (KRMHWScreenText& out) noexcept;
    void parameterChanged (int id, float value) noexcept;
    void tick() noexcept;

    //--- The send thread's turn: attach or detach, drain, display, scroll.
    void serviceQueues();

private:
    void run() override;
    float value (int id) noexcept { return mClient.getControlParameter (id); }
    bool isVisible (int drum) noexcept;
    void refreshAll() noexcept;
    void updateBankPatternLeds() noexcept;
    void updateStepLeds() noexcept;
    // What step LED i (0-15) shows on the current page, the play cursor aside.
    bool stepLedState (int i) noexcept;
    void updatePlayCursor (int step) noexcept;
    void songPositionChanged (int position) noexcept;
    void updateTransportLeds (int state) noexcept;
    void updateEffectModeLeds (int mode) noexcept;
    void setPadsOff() noexcept;
    bool anyOf (int firstId) noexcept; // any of 16 mute or solo parameters at 1

    // Send thread.
    void processDisplayQueue();
    void advanceScroll();
    void showLines (const juce::String& line1, const juce::String& line2, int mode);
    juce::String windowOf (int line) const;

    KRMHWClient& mClient;
    KRMHWMapper& mMapper;
    KRMHWClock& mClock;

    CALockFreeQueueExt mFrames { kFrameInts, kFrameInts, kEmpty };
    CALockFreeQueueExt mItems { kItemInts, kItemRecordInts, kEmpty };
    CALockFreeQueueExt mDisplay { kDisplayInts, kDisplayInts, kEmpty };
    CALockFreeQueueExt mScreen { kScreenInts, kScreenRecordInts, kEmpty };

    // Flags between the audio thread and the send thread.
    // Whether the mapper served this instance at the send thread's last
    // turn: what the audio thread goes by, since asking the mapper locks.
    std::atomic<bool> mServed { false };
    std::atomic<bool> mScanRunning { false };
    std::atomic<bool> mAttachRequest { false }, mDetachRequest { false }, mFullRefreshRequest { false },
        mBeatPulseRequest { false }, mTick50 { false }, mTick500 { false };

    // LED bookkeeping: the audio thread's alone.
    int mQueuedPattern = -1, mQueuedBank = -1, mCurrentPattern = 0, mCurrentBank = 0;
    int mSelectedDrum = 0, mPlayStep = 0, mStepPage = 0, mSongMode = 0, mLoopState = 0, mEditMode = 0;
    // The song position the step LEDs show, and the next one while the song
    // plays (it blinks), -1 for none.
    int mSongPosition = 0, mSongPositionPending = -1;
    int mBlinkPhase = 0;
    bool mPauseBlink = false, mStopped = true, mSoloBlink = false, mMuteBlink = false;
    bool mStepsDirty = false, mBankPatternDirty = false;
    int mModeBlink[3] = {};
    uint32_t mLast50 = 0, mLast500 = 0, mPulseStart = 0;

    // The display: the send thread's alone.
    int mLastDisplayedParameter = -1;
    juce::String mScrollLine[2];
    int mScrollOffset[2] = {}, mScrollPrefix[2] = {};
};

} // namespace VELTRUM
