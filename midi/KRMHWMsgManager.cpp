/*
 * Turns parameter changes into LED states, controller frames and display texts, and hands them
 * through ring buffers to a send thread that talks to the mapper. parameterChanged() updates
 * cached state and either queues records at once or sets a dirty flag; tick() then works off the
 * flags, the beat pulse and the blinking. serviceQueues() runs on the send thread, drains the
 * rings and passes records on while the mapper serves this client. Screen text goes the opposite
 * way: showLines() writes it and popScreenText() fetches it. Atomic flags carry requests between
 * the two sides.
 */
#include "midi/KRMHWMsgManager.h"

#include "kernel/KRMParameterIds.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;

// The first word of a display record, which decides how the rest is read: a text record holds the
// two scroll prefixes in word 1 and characters from word 2 on, a parameter record holds just an id
// in word 1.
constexpr int kTextKind = 1, kParameterKind = 2;
constexpr int kJogPressTimeId = 3181;
constexpr int kFirstHeldId = 3161; // the edit gesture's held items, 8 ids
constexpr int kEffectModeId = 1490;
constexpr int kSecondHalfId = 2504;
constexpr int kFirstModeLatchId = 2382;
constexpr int kConnectedId = 3172, kSettingId = 3185;
constexpr int kLongJogPressMs = 1000;
} // namespace

KRMHWMsgManager::KRMHWMsgManager (KRMHWClient& client, KRMHWMapper& mapper, KRMHWClock& clock, bool startSendThread)
    : juce::Thread ("KRMMidiSend"), mClient (client), mMapper (mapper), mClock (clock)
{
    // Both timers start at the present time, so the first display turn and the first blink come a
    // full period after construction. The thread is started last, when these fields are set;
    // without it nothing here drains the rings by itself.
    mLast50 = mLast500 = mClock.nowMs();
    if (startSendThread)
        startThread (juce::Thread::Priority::normal);
}

KRMHWMsgManager::~KRMHWMsgManager()
{
    // The thread has to end before forget(): a serviceQueues() still running could otherwise bind
    // this client to the mapper again after it was removed.
    stopThread (1000);
    // Neither served nor waited for once it has gone.
    mMapper.forget (&mClient);
}

void KRMHWMsgManager::run()
{
    while (! threadShouldExit())
    {
        // stopThread() also wakes this wait, so a stop request does not have to sit out the turn.
        // The queues are then served one last time before the loop ends.
        wait (kTurnMs);
        serviceQueues();
    }
}

//==============================================================================
bool KRMHWMsgManager::queueItemValue (int item, int value) noexcept
{
    // The value is reduced to 0 or 1, so callers may pass a mode number or a blink phase directly.
    // A false result means the record was not queued.
    const int32_t record[kItemRecordInts] = { item, value != 0 ? 1 : 0 };
    return mItems.write (record);
}

bool KRMHWMsgManager::queueRawFrame (int command, const uint8_t* data, int length) noexcept
{
    int32_t record[kFrameInts] = {};
    // The length is clamped before the copy, so an oversized frame is cut to what the record holds
    // and a negative length becomes an empty frame. With length 0 the data pointer is not touched
    // and may be null, as in the kAskSetting request.
    length = std::clamp (length, 0, controller::FrameLayout::kMaxPackedData);
    record[0] = command;
    record[1] = length;
    if (length > 0)
        std::memcpy (record + 2, data, (size_t) length);
    return mFrames.write (record); // a full ring, or a word of -1, drops it
}

bool KRMHWMsgManager::queueDisplayText (const char* text, int prefix1, int prefix2) noexcept
{
    int32_t record[kDisplayInts] = {};
    record[0] = kTextKind;
    record[1] = (prefix1 & 0xFF) | ((prefix2 & 0xFF) << 8);
    for (int i = 0; text != nullptr && i < kMaxDisplayChars && text[i] != 0; ++i)
        record[2 + i] = (int32_t) (signed char) text[i];
    return mDisplay.write (record);
}

bool KRMHWMsgManager::queueDisplayValue (int parameterId) noexcept
{
    // Just the id is queued. The text is fetched by describeParameter() when the send thread gets
    // to the record, so a fast run of changes costs one formatting and shows the value at that
    // moment.
    int32_t record[kDisplayInts] = {};
    record[0] = kParameterKind;
    record[1] = parameterId;
    return mDisplay.write (record);
}

bool KRMHWMsgManager::popScreenText (KRMHWScreenText& out) noexcept
{
    int32_t record[kScreenRecordInts];
    // An empty ring leaves out untouched, so the caller can keep showing its previous text.
    if (! mScreen.read (record))
        return false;
    std::memcpy (out.bytes, record, sizeof (out.bytes));
    return true;
}

//==============================================================================
bool KRMHWMsgManager::isVisible (int drum) noexcept
{
    // Eight pads show sixteen drums in two halves. Drum 11 is visible while the second-half
    // parameter is nonzero, and then sits on pad 11 % 8 = 3.
    return (value (kSecondHalfId) == 0.0f) == (drum < 8);
}

bool KRMHWMsgManager::anyOf (int firstId) noexcept
{
    // Relies on the sixteen drums having consecutive ids from firstId.
    for (int d = 0; d < 16; ++d)
        if (value (firstId + d) == 1.0f)
            return true;
    return false;
}

void KRMHWMsgManager::setPadsOff() noexcept
{
    for (int i = 0; i < 8; ++i)
        queueItemValue (kFirstPadItem + i, 0);
}

void KRMHWMsgManager::updateEffectModeLeds (int mode) noexcept
{
    queueItemValue (kFirstEffectModeItem, mode == 0);
    queueItemValue (kFirstEffectModeItem + 1, mode == 1);
    queueItemValue (kFirstEffectModeItem + 2, mode > 1);
}

void KRMHWMsgManager::updateTransportLeds (int state) noexcept
{
    // State 0 is stopped, 1 is playing and every other value counts as paused. Pausing queues no
    // play LED here; it sets mPauseBlink and tick() toggles the LED from its next blink on.
    if (state == 0)
    {
        queueItemValue (kStopItem, 1);
        queueItemValue (kPlayItem, 0);
        mPauseBlink = false;
        mStopped = true;
        setPadsOff();
    }
    else if (state == 1)
    {
        queueItemValue (kPlayItem, 1);
        queueItemValue (kStopItem, 0);
        mPauseBlink = false;
        mStopped = false;
    }
    else
    {
        mPauseBlink = true;
        mStopped = false;
        setPadsOff();
    }
}

void KRMHWMsgManager::updateBankPatternLeds() noexcept
{
    // These cached numbers are also what stepLedState() reads and what a queued bank or pattern is
    // compared with, so they have to be current before either is used.
    mCurrentBank = (int) value (Id::kBank);
    mCurrentPattern = (int) value (Id::kPattern);
    for (int i = 0; i < 16; ++i)
        queueItemValue (kFirstPatternItem + i, i == mCurrentPattern);
    for (int i = 0; i < 4; ++i)
        queueItemValue (kFirstBankItem + i, i == mCurrentBank);
}

bool KRMHWMsgManager::stepLedState (int i) noexcept
{
    // The sixteen step LEDs are a window on steps 16 * page to 16 * page + 15. Song mode takes
    // precedence over the length edit, and both over the pattern's own steps. In song mode,
    // position 21 lights LED 21 % 16 = 5, and that on page 1 alone.
    const int first = 16 * mStepPage;
    if (mSongMode != 0)
        return mSongPosition % 16 == i && mSongPosition >= first && mSongPosition < first + 16;
    if (mLoopState != 0)
        return mClient.getPatternLength (mCurrentBank, mCurrentPattern) >= i + first;
    return mClient.isStepLit (mCurrentBank, mCurrentPattern, i + first, mSelectedDrum, value (Id::kAccentMode) > 0.0f);
}

void KRMHWMsgManager::updateStepLeds() noexcept
{
    for (int i = 0; i < 16; ++i)
        queueItemValue (kFirstStepItem + i, stepLedState (i));
}

void KRMHWMsgManager::updatePlayCursor (int step) noexcept
{
    // In song mode the step LEDs show the song, not the pattern's cursor.
    if (mSongMode != 0)
    {
        // The step is still remembered, so that after leaving song mode the next move restores the
        // right LED.
        mPlayStep = step;
        return;
    }
    const int first = 16 * mStepPage;
    auto onPage = [first] (int s) { return s >= first && s < first + 16; };
    // The LED the cursor leaves gets its normal state back before the new one is inverted.
    // Inverting keeps the cursor visible on lit and unlit steps alike. On page 1, step 18 is LED
    // 2; a step on another page changes no LED.
    if (onPage (mPlayStep))
        queueItemValue (kFirstStepItem + mPlayStep - first, stepLedState (mPlayStep - first));
    mPlayStep = step;
    if (onPage (mPlayStep))
        queueItemValue (kFirstStepItem + mPlayStep - first, ! stepLedState (mPlayStep - first));
}

void KRMHWMsgManager::songPositionChanged (int position) noexcept
{
    if ((int) value (Id::kPlayState) == 0)
    {
        // Stopped: the position chosen is the one shown.
        mSongPosition = position;
        // A pending position left from playback would otherwise be taken as the current one at the
        // first announcement after a restart.
        mSongPositionPending = -1;
        if (mSongMode != 0)
            mStepsDirty = true;
        return;
    }
    // Playing: the song names the position that comes next; the one that
    // came next before is the one that plays now.
    if (mSongPositionPending >= 0)
        mSongPosition = mSongPositionPending;
    // With 4 pending, the announcement of 5 makes 4 the current position and 5 the pending one,
    // which tick() blinks.
    mSongPositionPending = position;
}

void KRMHWMsgManager::refreshAll() noexcept
{
    // The cached state is reloaded even when no controller is served, because parameterChanged()
    // compares later changes with it. Just the LED part below depends on being served.
    mQueuedPattern = (int) value (Id::kQueuedPattern);
    mQueuedBank = (int) value (Id::kQueuedBank);
    mSelectedDrum = Id::currentDrumFromValue (value (Id::kCurrentDrum));
    mSongMode = (int) value (Id::kSongMode);
    mSongPosition = (int) value (Id::kSongPosition);
    mSongPositionPending = -1;
    mStepPage = (int) value (Id::kCurrentStepsPage);
    mLoopState = (int) value (Id::kLengthEditState);
    mEditMode = (int) value (Id::kEditMode);
    updateTransportLeds ((int) value (Id::kPlayState));
    for (int j = 0; j < 3; ++j)
        mModeBlink[j] = (int) value (kFirstModeLatchId + j);
    // Stopping here loses nothing: serviceQueues() requests another full refresh as soon as the
    // mapper starts serving this client.
    if (! mServed.load())
        return;
    mStepsDirty = mBankPatternDirty = false;
    const int padMode = (int) value (Id::kPadMode);
    const int b = value (kSecondHalfId) != 0.0f ? 8 : 0;
    if (mEditMode == 0)
    {
        queueItemValue (kSongModeItem, mSongMode);
        queueItemValue (kFollowItemA, value (Id::kFollowMode) != 0.0f);
        queueItemValue (kFollowItemB, value (Id::kFollowMode) != 0.0f);
        queueItemValue (kLoopModeItem, value (Id::kLoopMode) != 0.0f);
        queueItemValue (kEditItem, 0);
        queueItemValue (kAccentItem, value (Id::kAccentMode) != 0.0f);
        queueItemValue (kRecordItem, value (Id::kRecord) != 0.0f);
        updateEffectModeLeds ((int) value (kEffectModeId));
        queueItemValue (kSoloItem, padMode == 3);
        queueItemValue (kMuteItem, padMode == 2);
        queueItemValue (kSelectModeItem, padMode == 1);
        queueItemValue (kSecondHalfItem, b != 0);
        for (int i = 0; i < 8; ++i)
        {
            // With the second half shown b is 8, so drum 10 lights item 2. A selected drum in the
            // hidden half matches no i and leaves the row dark.
            queueItemValue (kFirstDrumItem + i, mSelectedDrum - b == i);
            const bool state = padMode == 2 ? value (Id::kMuteFirst + b + i) != 0.0f
                               : padMode == 3 ? value (Id::kSoloFirst + b + i) != 0.0f
                                              : false;
            queueItemValue (kFirstPadItem + i, state);
        }
        updateBankPatternLeds();
        updateStepLeds();
    }
    else if (mEditMode == 1 || mEditMode == 2)
    {
        // In the edit modes the LEDs show what can be chosen: patterns and banks in both modes,
        // the pads in mode 1 alone.
        queueItemValue (kEditItem, 1);
        queueItemValue (kSoloItem, 0);
        queueItemValue (kMuteItem, 0);
        queueItemValue (kSecondHalfItem, b != 0);
        for (int i = 0; i < 8; ++i)
        {
            queueItemValue (kFirstDrumItem + i, 0);
            queueItemValue (kFirstPadItem + i, mEditMode == 1);
        }
        for (int i = 0; i < 16; ++i)
            queueItemValue (kFirstPatternItem + i, 1);
        for (int i = 0; i < 4; ++i)
            queueItemValue (kFirstBankItem + i, 1);
    }
}

//==============================================================================
void KRMHWMsgManager::parameterChanged (int id, float v) noexcept
{
    const bool on = v != 0.0f;
    const int b = value (kSecondHalfId) != 0.0f ? 8 : 0;
    const int padMode = (int) value (Id::kPadMode);
    // Mute and solo are handled as one range, which requires the solo ids to follow directly after
    // the sixteen mute ids. Any id below kSoloFirst is taken as a mute.
    if (id >= Id::kMuteFirst && id < Id::kSoloFirst + 16)
    {
        const bool mute = id < Id::kSoloFirst;
        const int drum = id - (mute ? Id::kMuteFirst : Id::kSoloFirst);
        const int matching = mute ? 2 : 3;
        bool& blink = mute ? mMuteBlink : mSoloBlink;
        // While the pads show something else, the mute or solo button blinks as long as one of its
        // drums is on. Once the pads show that very state, the blinking is not needed.
        if (padMode != matching)
        {
            if (on)
                blink = true;
            else if (! anyOf (mute ? Id::kMuteFirst : Id::kSoloFirst))
            {
                blink = false;
                queueItemValue (mute ? kMuteItem : kSoloItem, 0);
            }
        }
        else
            blink = false;
        if (isVisible (drum))
            queueItemValue (kFirstPadItem + drum % 8, padMode == matching && on);
        return;
    }
    switch (id)
    {
        case Id::kLoopMode:
            queueItemValue (kLoopModeItem, on);
            mStepsDirty = true;
            break;
        case kEffectModeId: updateEffectModeLeds ((int) v); break;
        case Id::kFollowMode:
            queueItemValue (kFollowItemA, on);
            queueItemValue (kFollowItemB, on);
            break;
        case Id::kCurrentDrum:
        {
            // mSelectedDrum still holds the previous drum here, so its LEDs have to be cleared
            // before the field is overwritten.
            const int old = mSelectedDrum;
            if (isVisible (old))
            {
                queueItemValue (kFirstDrumItem + old % 8, 0);
                if (padMode == 1)
                    queueItemValue (kFirstPadItem + old % 8, 0);
            }
            mSelectedDrum = Id::currentDrumFromValue (v);
            if (isVisible (mSelectedDrum))
            {
                queueItemValue (kFirstDrumItem + mSelectedDrum % 8, 1);
                if (padMode == 1)
                    queueItemValue (kFirstPadItem + mSelectedDrum % 8, 1);
            }
            mStepsDirty = true;
            break;
        }
        case kSecondHalfId:
        {
            queueItemValue (kSecondHalfItem, on);
            const int half = on ? 8 : 0;
            const bool selectedVisible = (mSelectedDrum >= 8) == on;
            // In mute and solo mode the loop below rewrites all eight pads, so clearing them first
            // would be wasted. In the other modes they are cleared, and select mode then lights
            // the chosen drum if it lies in the half now shown.
            if (padMode != 2 && padMode != 3)
                setPadsOff();
            if (padMode == 1 && selectedVisible)
                queueItemValue (kFirstPadItem + mSelectedDrum % 8, 1);
            if (padMode == 2 || padMode == 3)
                for (int i = 0; i < 8; ++i)
                    queueItemValue (kFirstPadItem + i,
                                    value ((padMode == 2 ? Id::kMuteFirst : Id::kSoloFirst) + i + half) != 0.0f);
            for (int i = 0; i < 8; ++i)
                queueItemValue (kFirstDrumItem + i, selectedVisible && mSelectedDrum % 8 == i);
            break;
        }
        case Id::kPadMode:
        {
            const int mode = (int) v;
            queueItemValue (kSelectModeItem, mode == 1);
            queueItemValue (kSoloItem, mode == 3);
            queueItemValue (kMuteItem, mode == 2);
            // Select mode shows neither mutes nor solos on the pads, so both blink flags are
            // worked out afresh from the parameters. Entering mute or solo mode ends that button's
            // own blinking.
            if (mode == 1)
            {
                mMuteBlink = anyOf (Id::kMuteFirst);
                mSoloBlink = anyOf (Id::kSoloFirst);
            }
            if (mode == 2)
                mMuteBlink = false;
            if (mode == 3)
                mSoloBlink = false;
            for (int i = 0; i < 8; ++i)
            {
                bool state = false;
                if (mode == 1)
                    state = mSelectedDrum == i + b;
                else if (mode == 2)
                    state = value (Id::kMuteFirst + i + b) != 0.0f;
                else if (mode == 3)
                    state = value (Id::kSoloFirst + i + b) != 0.0f;
                queueItemValue (kFirstPadItem + i, state);
            }
            break;
        }
        case Id::kBank:
            // The bank has changed, so no choice is waiting any more and its blinking ends. The
            // LEDs follow in tick(), which merges several changes into one update.
            mQueuedBank = -1;
            mBankPatternDirty = true;
            break;
        case Id::kPattern:
            mQueuedPattern = -1;
            mBankPatternDirty = true;
            mStepsDirty = true;
            break;
        case Id::kQueuedBank:
        case Id::kQueuedPattern:
        {
            // In an edit mode the pattern and bank LEDs belong to the gesture, so queued choices
            // must not change them.
            if (value (Id::kEditMode) != 0.0f)
                break;
            const bool bank = id == Id::kQueuedBank;
            int& queued = bank ? mQueuedBank : mQueuedPattern;
            const int next = (int) v;
            // The LED that blinked for the old choice goes dark whenever the
            // choice moves, bank A and pattern 1 included; the current one
            // is lit again by the bank/pattern refresh.
            if (queued >= 0 && queued != next)
                queueItemValue ((bank ? kFirstBankItem : kFirstPatternItem) + queued,
                                queued == (bank ? mCurrentBank : mCurrentPattern));
            // A pattern equal to the current one still counts as queued while another bank is
            // waiting, since it is then a different pattern. With bank 0, pattern 3 playing and
            // bank 1 queued, choosing pattern 3 keeps it blinking.
            const bool isCurrent = bank ? next == mCurrentBank : (next == mCurrentPattern && mQueuedBank < 0);
            queued = isCurrent ? -1 : next;
            break;
        }
        case Id::kAccentMode:
            queueItemValue (kAccentItem, on);
            mStepsDirty = true;
            break;
        case Id::kCurrentStepsPage:
            mStepPage = (int) v;
            mStepsDirty = true;
            break;
        case Id::kLengthEditState:
            queueItemValue (kFollowItemA, on);
            queueItemValue (kFollowItemB, on);
            mLoopState = (int) v;
            mStepsDirty = true;
            break;
        case Id::kSongMode:
            mSongMode = (int) v;
            queueItemValue (kSongModeItem, on);
            mStepsDirty = true;
            break;
        case Id::kPlayPosition: updatePlayCursor ((int) v); break;
        case Id::kSongPosition: songPositionChanged ((int) v); break;
        case Id::kRecord: queueItemValue (kRecordItem, on); break;
        case Id::kPlayState: updateTransportLeds ((int) v); break;
        case Id::kStepKey: mStepsDirty = true; break;
        case 2382:
        case 2383:
        case 2384: mModeBlink[id - 2382] = (int) v; break;
        // Entering or leaving an edit mode changes most LED groups at once, so the whole picture
        // is rebuilt. mEditMode itself is updated by that refresh, on the next tick().
        case Id::kEditMode: mFullRefreshRequest = true; break;
        case kConnectedId:
            if ((int) v == 1)
            {
                queueRawFrame (controller::kAskSetting, nullptr, 0);
                // A controller that has just come holds LEDs of its own.
                mFullRefreshRequest = true;
            }
            break;
        case kSettingId:
        {
            const uint8_t setting = (uint8_t) (int) v;
            queueRawFrame (controller::kSetSetting, &setting, 1);
            break;
        }
        case Id::kBarDown:
        case Id::kBarUp:
        {
            const bool follow = value (Id::kFollowMode) != 0.0f;
            // Holding a bar key inverts its LED against the follow state: with follow on it goes
            // dark and comes back on release, with follow off it lights and goes dark again.
            queueItemValue (id == Id::kBarDown ? kFollowItemB : kFollowItemA, on != follow);
            break;
        }
        default: break;
    }
}

void KRMHWMsgManager::tick() noexcept
{
    // The full refresh goes first because, when served, it clears the two dirty flags and so saves
    // sending the same LEDs twice.
    if (mFullRefreshRequest.exchange (false))
        refreshAll();
    if (mBankPatternDirty)
    {
        mBankPatternDirty = false;
        updateBankPatternLeds();
    }
    if (mStepsDirty)
    {
        mStepsDirty = false;
        updateStepLeds();
    }

    const uint32_t now = mClock.nowMs();
    // mPulseStart doubles as the running flag, with 0 meaning idle; a clock reading of 0 is
    // therefore stored as 1. A beat that arrives during a pulse is absorbed and does not lengthen
    // it.
    if (mBeatPulseRequest.exchange (false) || mPulseStart != 0)
    {
        if (mPulseStart == 0)
        {
            mPulseStart = now == 0 ? 1 : now;
            queueItemValue (kBeatItem, 1);
        }
        else if (now - mPulseStart >= (uint32_t) kBeatPulseMs)
        {
            mPulseStart = 0;
            queueItemValue (kBeatItem, 0);
        }
    }
    // The unsigned difference stays right when the clock wraps: from 0xFFFFFFFB to 5 it gives 10.
    if (now - mLast50 >= (uint32_t) kTurnMs)
    {
        mLast50 = now;
        mTick50 = true;
    }
    // Everything below runs once per blink period. mBlinkPhase alternates between 0 and 1 and is
    // used directly as the LED value, so all blinking items stay in step.
    if (now - mLast500 < (uint32_t) kBlinkMs)
        return;
    mLast500 = now;
    mBlinkPhase = 1 - mBlinkPhase;
    mTick500 = true;
    const auto jogPressed = (uint32_t) (int) value (kJogPressTimeId);
    if (jogPressed != 0 && (now & 0x7FFFFFFFu) - jogPressed > (uint32_t) kLongJogPressMs)
    {
        // The jog dial's mode is chosen: its name blinks and the scroll waits.
        mTick500 = false;
        queueDisplayText (mBlinkPhase == 1 ? "Jog Mode\n" : "", 0, 0);
    }
    if (mEditMode != 0)
    {
        // An empty first slot is read as nothing held, and the other slots are then not looked at.
        // The return below keeps the normal blinking off the LEDs that the edit mode uses.
        const int first = (int) value (kFirstHeldId);
        if (first != 0)
        {
            queueItemValue (kEditItem, mBlinkPhase);
            queueItemValue (first, mBlinkPhase);
            for (int i = 1; i < 8; ++i)
                if (const int item = (int) value (kFirstHeldId + i); item != 0)
                    queueItemValue (item, mBlinkPhase);
        }
        return;
    }
    if (mQueuedPattern >= 0)
        queueItemValue (kFirstPatternItem + mQueuedPattern, mBlinkPhase);
    if (mQueuedBank >= 0)
        queueItemValue (kFirstBankItem + mQueuedBank, mBlinkPhase);
    if (mPauseBlink)
        queueItemValue (kPlayItem, mBlinkPhase);
    if (mSongMode != 0)
    {
        queueItemValue (kSongModeItem, mBlinkPhase);
        const int first = 16 * mStepPage;
        // The pending position blinks if it lies on the shown page: position 35 on page 2 is LED
        // 3. The value -1 for none is below every page's first step and drops out here.
        if (! mStopped && mSongPositionPending >= first && mSongPositionPending < first + 16)
            queueItemValue (kFirstStepItem + mSongPositionPending % 16, mBlinkPhase);
    }
    if (mSoloBlink)
        queueItemValue (kSoloItem, mBlinkPhase);
    if (mMuteBlink)
        queueItemValue (kMuteItem, mBlinkPhase);
    for (int j = 0; j < 3; ++j)
        if (mModeBlink[j] != 0)
            queueItemValue (kFirstEffectModeItem + j, mBlinkPhase);
}

//==============================================================================
void KRMHWMsgManager::serviceQueues()
{
    // Detaching is handled before attaching, so with both requests waiting the client ends up
    // bound.
    if (mDetachRequest.exchange (false))
        mMapper.bind (nullptr);
    if (mAttachRequest.exchange (false))
    {
        mMapper.bind (&mClient);
        mFullRefreshRequest = true;
    }
    const bool served = mMapper.isServing (&mClient);
    // The controller shows everything of the instance it has just come to
    // serve (it has come, or come over from another instance).
    if (served && ! mServed.exchange (served))
        mFullRefreshRequest = true;
    mServed = served;
    mScanRunning = mMapper.getManager().isScanRunning();
    int32_t item[kItemRecordInts];
    // The rings are emptied even when this client is not served. Old records would otherwise fill
    // them and reach the controller later as outdated states.
    while (mItems.read (item))
        if (served)
            mMapper.setItemLed (item[0], item[1]);
    int32_t frame[kFrameInts];
    while (mFrames.read (frame))
        if (served)
            mMapper.sendFrame (frame[0], reinterpret_cast<const uint8_t*> (frame + 2), frame[1]);
    if (mTick50.exchange (false))
        processDisplayQueue();
    if (mTick500.exchange (false))
        advanceScroll();
}

void KRMHWMsgManager::processDisplayQueue()
{
    int32_t record[kDisplayInts];
    int32_t last[kDisplayInts] = {};
    bool any = false;
    // Just the newest record is kept, so a burst of messages ends as one display update per turn.
    while (mDisplay.read (record))
    {
        std::memcpy (last, record, sizeof (last));
        any = true;
    }
    if (! any)
        return;
    juce::String text;
    if (last[0] == kTextKind)
    {
        // The display's characters are 8-bit, one per word.
        for (int i = 0; i < kMaxDisplayChars && last[2 + i] != 0; ++i)
            text += juce::String::charToString ((juce::juce_wchar) (uint8_t) last[2 + i]);
        mScrollOffset[0] = mScrollOffset[1] = 0;
        mScrollPrefix[0] = last[1] & 0xFF;
        mScrollPrefix[1] = (last[1] >> 8) & 0xFF;
    }
    else if (last[0] == kParameterKind)
    {
        char chars[kMaxDisplayChars + 1] = {};
        if (mClient.describeParameter (last[1], chars, (int) sizeof (chars)) <= 0)
            return;
        chars[kMaxDisplayChars] = 0;
        text = juce::String::fromUTF8 (chars);
        // The scroll restarts for a different parameter alone. Repeated changes of the same one
        // keep the offset, so a long text does not jump back to its start while a value is being
        // turned.
        if (last[1] != mLastDisplayedParameter)
            mScrollOffset[0] = mScrollOffset[1] = mScrollPrefix[0] = mScrollPrefix[1] = 0;
        mLastDisplayedParameter = last[1];
    }
    else
        return;

    const int newline = text.indexOfChar ('\n');
    const auto line1 = newline < 0 ? text : text.substring (0, newline);
    const auto line2 = newline < 0 ? juce::String() : text.substring (newline + 1);
    if (line1.length() <= 16 && line2.length() <= 16)
    {
        // Empty scroll lines tell advanceScroll() that there is nothing to move, and it then
        // resets the offsets too.
        mScrollLine[0] = mScrollLine[1] = {};
        showLines (line1, line2, 0);
        return;
    }
    mScrollLine[0] = line1;
    mScrollLine[1] = line2;
    // In the middle of a scroll the new text is shown at the current offset, and mode 2 sends the
    // second line alone to the controller.
    if (mScrollOffset[0] != 0 || mScrollOffset[1] != 0)
        showLines (windowOf (0), windowOf (1), 2);
    else
        showLines (line1.substring (0, 16), line2.substring (0, 16), 0);
}

juce::String KRMHWMsgManager::windowOf (int line) const
{
    const auto& text = mScrollLine[line];
    const int prefix = mScrollPrefix[line], offset = mScrollOffset[line];
    // The first prefix characters stay in place while the rest moves behind them, 16 characters in
    // total. With prefix 4 and offset 3 the window is characters 0 to 3 followed by 7 to 18.
    return text.substring (0, prefix) + text.substring (prefix + offset, offset + 16);
}

void KRMHWMsgManager::advanceScroll()
{
    if (mScrollLine[0].isEmpty() && mScrollLine[1].isEmpty())
    {
        mScrollOffset[0] = mScrollOffset[1] = 0;
        return;
    }
    for (int line = 0; line < 2; ++line)
        if (++mScrollOffset[line] > mScrollLine[line].length() - 16)
            mScrollOffset[line] = 0;
    showLines (windowOf (0), windowOf (1), 0);
}

void KRMHWMsgManager::showLines (const juce::String& line1, const juce::String& line2, int mode)
{
    int32_t record[kScreenRecordInts] = {};
    auto* bytes = reinterpret_cast<char*> (record);
    // The windows live as long as the bytes are copied from them.
    const auto window1 = line1.substring (0, 16), window2 = line2.substring (0, 16);
    const char* a = window1.toRawUTF8();
    const char* b = window2.toRawUTF8();
    // The limit is applied again in bytes, since 16 characters can take more than 16 bytes in
    // UTF-8. The text takes at most 16 + 1 + 16 = 33 bytes of the record.
    const int la = std::min ((int) std::strlen (a), 16), lb = std::min ((int) std::strlen (b), 16);
    std::memcpy (bytes, a, (size_t) la);
    bytes[la] = '\n';
    std::memcpy (bytes + la + 1, b, (size_t) lb);
    (void) mScreen.write (record); // a full ring drops it
    // The screen's copy is queued before this check, so it keeps working when the controller is
    // absent or serves another client.
    if (! mMapper.isServing (&mClient))
        return;
    if (mode == 0)
        mMapper.showTwoLines (line1, line2);
    else if (mode == 1)
        mMapper.showText (line1, false);
    else
        mMapper.showText (line2, true);
}

} // namespace VELTRUM
