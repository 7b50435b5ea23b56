/*
 * Moves kernel events from a worker thread to the message thread and acts on them there. The
 * worker in run() touches just the queue and the pending count; edit tracking, gestures, timers
 * and pattern store edits belong to the message thread and need no lock among themselves. Three
 * arrays indexed by parameter id carry an edit from editStarted() through timerCallback() to
 * editEnded(). Erase and copy take their undo snapshot before they write to the store, while a
 * recording's snapshot is polled for on a timer of its own.
 */
#include "kernel/KRMKernelEventDispatcher.h"

#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"

#include <vector>

namespace VELTRUM
{
namespace
{
using Layout = PatternStoreLayout;

using namespace KernelCommand;

// Ids whose value reaches the MIDI manager's listeners with no editor open.
bool broadcastWithoutEditor (int id) noexcept { return id == 3169 || id == 3170 || id == 3180; }

constexpr int kCurrentBankId = 2514, kCurrentPatternId = 2515;
// Equals 3213, one above the highest parameter id 3212. Parameter timers and the recording timer
// share one number space, so this id can't collide with an edit's timer.
constexpr int kRecordTimer = KRMKernelEventDispatcher::kNumIds; // past every parameter id

juce::String bankLetter (int bank) { return juce::String::charToString ((juce::juce_wchar) ('A' + bank)); }
bool validBank (int b) noexcept { return b >= 0 && b < Layout::kBanks; }
bool validPattern (int p) noexcept { return p >= 0 && p < Layout::kPatternsPerBank; }

// The store is read by the audio thread while the message thread writes it:
// copies go through its relaxed field access.
void copyStoreRange (KRMPatternRecallInfoReader& store, int64_t from, int64_t to, size_t bytes)
{
    // The whole source range is read into scratch before anything is written, so overlapping or
    // identical ranges copy correctly. Offsets and size are in bytes from the start of the pattern
    // data.
    std::vector<uint8_t> scratch (bytes);
    sharedbytes::copyOut (store.getPatternData() + from, scratch.data(), bytes);
    sharedbytes::copyIn (store.getPatternData() + to, scratch.data(), bytes);
}

// A motion lane's parameter (its enable switch, or the parameter it drives)
// as (track, lane); false for any other id.
bool motionLaneOf (int id, int& track, int& lane)
{
    // The mapping is searched rather than computed, and the first match wins. The track and lane
    // outputs stay untouched when nothing matches, so callers must test the result before they use
    // them.
    for (int d = 0; d < Layout::kTracks; ++d)
        for (int l = 0; l < Layout::kLanes; ++l)
            if (KRMParameterIds::motionLaneEnableId (d, l) == id || KRMParameterIds::motionLaneBaseId (d, l) == id)
            {
                track = d;
                lane = l;
                return true;
            }
    return false;
}
} // namespace

//==============================================================================
KRMKernelEventDispatcher::KRMKernelEventDispatcher (AudioKernelProxy& proxy, CmdSender* commandSender,
                                                    KernelEventUIManager& uiEventManager, KernelEventProcessor& processor)
    : juce::Thread ("KRMKernelEventDispatcher"),
      mProxy (proxy),
      mCommandSender (commandSender),
      mUIEventManager (uiEventManager),
      mProcessor (processor)
{
    juce::ignoreUnused (mCommandSender);
    // The arrays start out zeroed, but 0 is a possible parameter value. Filling them with kNone
    // (-1) makes "no edit under way" distinct, and isTracking() and editEnded() depend on it.
    mEditStart.fill (kNone);
    mEditLast.fill (kNone);
    mGestureOpen.fill (false);
    // Started last, because run() may begin at once and uses members that must be set up by then.
    startThread();
}

KRMKernelEventDispatcher::~KRMKernelEventDispatcher()
{
    // The thread only pops and posts; it notices the request within one idle
    // sleep. It is never killed, which could leave a half-posted message.
    signalThreadShouldExit();
    // Wakes the thread out of wait(). The exit flag has to be set first, or the thread could wake,
    // find no request and go back to sleep.
    notify();
    // The second wait has no limit: run() uses mProxy and mPending, so the object must not go away
    // before the thread has ended.
    if (! waitForThreadToExit (100))
        waitForThreadToExit (-1);
    for (int id = 0; id <= kRecordTimer; ++id)
        stopTimer (id);
}

void KRMKernelEventDispatcher::run()
{
    KernelCommandSlot slot;
    while (! threadShouldExit())
    {
        // Empties the queue completely before sleeping, so a burst of events isn't spread out at
        // one event per 20 ms.
        while (mProxy.popEvent (slot))
        {
            // An event popped after the exit request is dropped here, before anything has been
            // allocated for it.
            if (threadShouldExit())
                return;
            auto* message = new VJKernelMessage (slot.words);
            // Counted before posting. The other way round, the message thread could handle the
            // event first and take the count below zero.
            mPending.fetch_add (1, std::memory_order_relaxed);
            // The EventMessage takes over the kernel message and the message queue takes over the
            // EventMessage, so an event that is never delivered is still freed.
            postMessage (new EventMessage (message->eventId(), slot.words[KernelCommand::kLengthWord], message));
        }
        // An event that arrives just after the queue ran empty waits up to 20 ms; the destructor's
        // notify() cuts the sleep short.
        wait (kIdleSleepMs);
    }
}

void KRMKernelEventDispatcher::handleMessage (const juce::Message& message)
{
    const auto* event = dynamic_cast<const EventMessage*> (&message);
    if (event == nullptr)
        return;
    mPending.fetch_sub (1, std::memory_order_relaxed);
    auto* kernelMessage = event->message;
    // Ownership passes to handleKernelEvent(). Without this reset the EventMessage destructor
    // would delete the same message a second time.
    event->message = nullptr;
    handleKernelEvent (kernelMessage);
}

void KRMKernelEventDispatcher::handleKernelEvent (VJKernelMessage* message)
{
    if (message == nullptr)
        return;
    // Frees the message on each way out of the switch, except where release() hands it to the
    // editor.
    std::unique_ptr<VJKernelMessage> owned (message);
    switch (message->eventId())
    {
        case kParameterEvent:
        {
            // The id is 16 bits wide, low byte first: bytes 0xD2 and 0x09 give 0x09D2, which is
            // 2514.
            const int id = message->headerByte (1) | (message->headerByte (2) << 8);
            // Bit 0 asks for the MIDI listeners and bit 1 for the host. They are tested
            // separately, so a value of 3 informs both.
            const int flags = message->headerByte (3);
            const float value = message->payloadFloat (0);
            if ((flags & 1) != 0 && (mGuiInterface != nullptr || broadcastWithoutEditor (id)))
                if (auto* midi = mUIEventManager.getMidiManager())
                    midi->parameterChangedByKernel (id, value);
            if ((flags & 2) != 0)
                mProcessor.notifyHostParameter (id, value);
            break;
        }
        case kMidiEvent:
        {
            const int status = message->headerByte (1);
            // MIDI status bytes begin at 0x80; anything lower is ignored. The two data bytes are
            // masked to the 7 bits that MIDI allows.
            if (mGuiInterface != nullptr && status >= 0x80)
                if (auto* midi = mGuiInterface->getMidiManager())
                    midi->midiFromKernel (juce::MidiMessage (status, message->headerByte (2) & 0x7F,
                                                             message->headerByte (3) & 0x7F));
            break;
        }
        case kProductEvent:
        {
            const int subId = message->headerByte (1);
            // Runs before the relay below, while this method still owns the message. After
            // release() it belongs to the editor and must not be read here.
            handleProductEvent (subId, *message);
            if (subId == kEventMidiActivity)
            {
                // A learned number completes the learn of the processor's
                // manager (the one the editor hands out), open editor or not.
                auto* midi = mGuiInterface != nullptr ? mGuiInterface->getMidiManager() : mUIEventManager.getMidiManager();
                if (midi != nullptr)
                {
                    // Byte 2 tells a controller (0) from a note (any other value), and byte 3
                    // holds its number.
                    if (message->headerByte (2) == 0)
                        midi->controllerLearned (message->headerByte (3));
                    else
                        midi->noteLearned (message->headerByte (3));
                }
                // MIDI activity ends here and isn't relayed to the editor as a kernel message.
                break;
            }
            if (mGuiInterface == nullptr)
                break;
            mGuiInterface->dispatchKernelMessage (subId, owned.release());
            break;
        }
        case kProgramsReloadedEvent:
            mUIEventManager.programsReloaded (message->headerByte (1) | (message->headerByte (2) << 8));
            break;
        case kProgramsRunningEvent:
            mUIEventManager.setKernelReady (message->headerByte (1) | (message->headerByte (2) << 8));
            break;
        default:
            break;
    }
}

void KRMKernelEventDispatcher::handleProductEvent (int subId, VJKernelMessage& message)
{
    switch (subId)
    {
        case kEventLoadStopped: mUIEventManager.loadStopAcknowledged(); break;
        case kEventSyncWithKernel: mUIEventManager.syncWithKernel(); break;
        case kEventEditStart: editStarted (message.payloadWord (0), message.payloadFloat (1), message.payloadWord (2) != 0); break;
        case kEventEditSettled: editEnded (message.payloadWord (0), message.payloadFloat (1)); break;
        case kEventSelectProgram: mProcessor.setCurrentProgram (message.payloadWord (0)); break;
        case kEventUndoRedo:
            // Word 0 picks the direction: 1 means undo, any other value means redo.
            if (message.payloadWord (0) == 1)
                mProcessor.undo();
            else
                mProcessor.redo();
            break;
        case kEventPatternEdit:
        case kEventSongEdit:
        {
            // The first payload word is not part of the edit and is skipped. With intCount 5 the
            // action gets 4 words; with intCount 0 or 1 it gets a count of 0 and a null pointer.
            const int count = juce::jmax (0, message.intCount - 1);
            const int32_t* words = count > 0 ? message.ints + 1 : nullptr;
            auto* action = subId == kEventPatternEdit ? mProcessor.createPatternEditAction (words, count)
                                                 : mProcessor.createSongEditAction (words, count);
            if (action != nullptr)
                performNamed (action, action->getActionName());
            break;
        }
        case kEventErase: eraseEvent (message); break;
        case kEventCopy: copyEvent (message); break;
        case kEventRecordingStarted:
            // The kernel has posted the store to its copier together with this
            // event; the copy is looked for now and then every 100 ms.
            mCopyChecksLeft = kCopyChecks;
            // Ends the polling of an earlier recording pass, so that its ticks can't use up the
            // checks just granted to this one.
            stopTimer (kRecordTimer);
            takeRecordingSnapshot (false);
            break;
        case kEventStoreDrum: mUIEventManager.storeDrumInUserPreset(); break;
        // The running total is printed as unsigned, so it doesn't turn negative above 2147483647.
        case kEventOutputSilenced:
            // The audio thread only counts; the log is written here.
            juce::Logger::writeToLog ("The output stage replaced " + juce::String (message.payloadWord (0))
                                      + " non-finite sample(s) by silence in " + juce::String (message.payloadWord (2))
                                      + " block(s); " + juce::String ((juce::uint32) message.payloadWord (1))
                                      + " since the instrument started");
            break;
        default: break;
    }
}

//==============================================================================
// Controller edits

void KRMKernelEventDispatcher::editStarted (int id, float value, bool openGesture)
{
    // The id comes from an event and indexes arrays of kNumIds entries, so it is checked before
    // any of them is touched.
    if (! validId (id))
        return;
    const auto p = (size_t) id;
    // Both hold the value from before the change. The first timer tick therefore normally sees a
    // difference, and the edit can end at the second tick at the earliest.
    mEditStart[p] = mEditLast[p] = value;
    if (! isUntimed (id))
        startTimer (id, kEditPeriodMs);
    // The two bypass switches run no timer and nothing else ends their edit:
    // their mark clears whoever changed them (the host's own automation
    // opens no gesture), or the next performance would never be reported.
    const bool bypassSwitch = id == 6 || id == 110;
    if (bypassSwitch)
        mProcessor.clearGestureMark (id);
    // Ids from kHostParameters (767) upwards are still tracked and timed, but they never open a
    // host gesture.
    if (! openGesture || id >= kHostParameters)
        return;
    if (bypassSwitch)
    {
        // Switched on from off, the edit ends at once.
        if (value == 0.0f)
        {
            // The event carries the value before the change, so 0 means the switch has just gone
            // on. The end is sent with 1, and no host gesture is opened.
            mUIEventManager.sendEditEnd (id, 1.0f);
            return;
        }
        // The switch is already back at its earlier value, so there is no change to wrap in a
        // gesture.
        if (mProcessor.getParameter (id) == value)
            return;
    }
    // A gesture already open is not begun again, which keeps each begin paired with one end.
    if (! mGestureOpen[p])
    {
        mGestureOpen[p] = true;
        mProcessor.beginParameterChangeGesture (id);
    }
}

void KRMKernelEventDispatcher::timerCallback (int timerId)
{
    // The counter starts at 10 and drops by one per tick, so the tenth tick reaches 0 and is the
    // last try.
    if (timerId == kRecordTimer)
        return takeRecordingSnapshot (--mCopyChecksLeft <= 0);
    if (! validId (timerId))
        return stopTimer (timerId);
    const auto p = (size_t) timerId;
    const float current = mProcessor.getParameter (timerId);
    // Still moving: note the new value and wait one more period. For a change from 0.2 to 0.5, the
    // tick at 500 ms stores 0.5 and the tick at 1000 ms finds it unchanged and sends the end.
    if (current != mEditLast[p])
    {
        mEditLast[p] = current;
        return;
    }
    // A full command queue keeps the edit open: the next period tries again.
    if (! mUIEventManager.sendEditEnd (timerId, current))
        return;
    // Only the watching stops here. mEditStart and the open gesture stay as they are until the
    // kernel's answer reaches editEnded(), which needs both.
    stopTimer (timerId);
    mEditLast[p] = kNone;
}

void KRMKernelEventDispatcher::closeGesture (int id)
{
    // There is no range check here; callers pass ids that are already known to be valid.
    const auto p = (size_t) id;
    if (id < kHostParameters && mGestureOpen[p])
    {
        // Cleared before the host is told, so a nested call finds the gesture closed and doesn't
        // end it twice.
        mGestureOpen[p] = false;
        mProcessor.endParameterChangeGesture (id);
    }
}

void KRMKernelEventDispatcher::editEnded (int id, float value)
{
    if (! validId (id))
        return;
    closeGesture (id);
    // The slicer's and master filter's switches close the gestures of the
    // values that they govern.
    const int governed[2] = { id == 6 ? 3 : (id == 110 ? 109 : -1), id == 6 ? 4 : -1 };
    // Id 6 governs 3 and 4, id 110 governs 109, and -1 marks an empty place. The governed values
    // run no timer, so timerCallback() never sends an end for them.
    for (int q : governed)
        if (q >= 0)
        {
            mProcessor.clearGestureMark (q);
            closeGesture (q);
        }

    const auto p = (size_t) id;
    const float start = mEditStart[p];
    // An end without a tracked start makes no undo step, nor does a value that came back to where
    // it began, such as 0.5 to 0.8 and back to 0.5.
    if (start != kNone && value != start && mProcessor.isReportedParameter (id))
        if (auto* action = mProcessor.createParameterAction (id, value, start))
            performNamed (action, action->getActionName());
    // Ends the tracking, so a repeated end event can't register a second undo step.
    mEditStart[p] = kNone;
}

void KRMKernelEventDispatcher::performNamed (KRMUndoableAction* action, const juce::String& name)
{
    // The name is set on the action as well as passed with it. Callers hand over a released
    // pointer and must not use the action afterwards.
    action->setActionName (name);
    mProcessor.performUndoableAction (action, name);
}

//==============================================================================
// Pattern store edits from the controller

int KRMKernelEventDispatcher::currentBank() { return (int) mProcessor.getParameter (kCurrentBankId); }
// Like the bank, the pattern is a float parameter cut down to an integer; eraseEvent() checks both
// before it uses them as indices.
int KRMKernelEventDispatcher::currentPattern() { return (int) mProcessor.getParameter (kCurrentPatternId); }

void KRMKernelEventDispatcher::resendMotionLanes (bool doIt, int fromTrack, int toTrack, int bank, int pattern)
{
    auto* store = mProcessor.getPatternStore();
    // Passing doIt as false turns the call into a no-op, which lets callers put their condition
    // into the argument.
    if (! doIt || store == nullptr || ! validBank (bank) || ! validPattern (pattern))
        return;
    for (int t = juce::jmax (0, fromTrack); t < juce::jmin (toTrack, (int) Layout::kTracks); ++t)
        for (int lane = 0; lane < Layout::kLanes; ++lane)
            if (store->trackHasLaneData ((uint8_t) bank, (uint8_t) pattern, (uint8_t) t, lane))
                mUIEventManager.sendMotionLaneChanged (t, lane);
}

void KRMKernelEventDispatcher::eraseEvent (const VJKernelMessage& message)
{
    auto* store = mProcessor.getPatternStore();
    const int b = currentBank(), q = currentPattern();
    const int kind = message.payloadWord (0), what = message.payloadWord (1);
    if (store == nullptr || ! validBank (b) || ! validPattern (q))
        return;
    // Taken before the store changes, so that it captures the state to return to. The early
    // returns below simply discard it.
    std::unique_ptr<KRMUndoableAction> action (mProcessor.createPatternSnapshot ("Erase", nullptr));
    juce::String name = "Erase ";
    // The lanes that held data are announced before they are cleared, so
    // that the kernel brings their parameters back to the stored values.
    switch (kind)
    {
        case 1:
            if (what < 0 || what >= Layout::kTracks)
                return;
            resendMotionLanes (true, what, what + 1, b, q);
            store->clearTrackSteps ((uint8_t) b, (uint8_t) q, (uint8_t) what);
            name << "Pad " << (what + 1);
            break;
        case 2:
            if (! validPattern (what))
                return;
            // The announcement names a track and a lane but no pattern, so it is sent only if the
            // erased pattern is the selected one.
            resendMotionLanes (what == q, 0, Layout::kTracks, b, q);
            store->resetPatternAt ((uint8_t) b, (uint8_t) what, true);
            // With bank 1 selected and what equal to 4, this reads "Pattern B5".
            name << "Pattern " << bankLetter (b) << (what + 1);
            break;
        case 3:
            if (! validBank (what))
                return;
            // Erasing another bank leaves the selected pattern's lanes as they were, so nothing is
            // announced then.
            resendMotionLanes (what == b, 0, Layout::kTracks, b, q);
            store->resetBank ((uint8_t) what, true);
            name << "Bank " << bankLetter (what);
            break;
        case 4:
        {
            int track = 0, lane = 0;
            // For this kind, what is a parameter id. One that belongs to no motion lane leaves the
            // store unchanged.
            if (! motionLaneOf (what, track, lane))
                return;
            store->clearTrackLane ((uint8_t) b, (uint8_t) q, (uint8_t) track, lane);
            mUIEventManager.sendMotionLaneChanged (track, lane);
            name << "Motion " << mProcessor.getParameterName (what);
            break;
        }
        default:
            return;
    }
    // The store has been changed by now; a null snapshot only means that the erase gets no undo
    // step.
    if (action != nullptr)
        performNamed (action.release(), name);
}

void KRMKernelEventDispatcher::copyEvent (const VJKernelMessage& message)
{
    auto* store = mProcessor.getPatternStore();
    if (store == nullptr)
        return;
    int kind[4], value[4];
    for (int i = 0; i < 4; ++i)
    {
        // The payload is four pairs of kind and value in words 0 to 7, naming the source first and
        // then the destination.
        kind[i] = message.payloadWord (2 * i);
        value[i] = message.payloadWord (2 * i + 1);
    }
    constexpr int kPattern = 2, kBank = 3;
    const int current = currentBank();
    // The -1 defaults fail the checks below, so a combination of kinds that no branch recognises
    // ends without a copy.
    int fromBank = -1, fromPattern = -1, toBank = -1, toPattern = -1;
    bool wholeBank = false;
    // A source without a bank uses the current one. In bank B, pattern 0 then pattern 3 copies B1
    // to B4; pattern 0, bank 2, pattern 5 copies B1 to C6.
    if (kind[0] == kPattern)
    {
        fromBank = current;
        fromPattern = value[0];
        if (kind[1] == kPattern)
            toBank = current, toPattern = value[1];
        else if (kind[1] == kBank && kind[2] == kPattern)
            toBank = value[1], toPattern = value[2];
    }
    else if (kind[0] == kBank)
    {
        fromBank = value[0];
        if (kind[1] == kPattern)
        {
            fromPattern = value[1];
            // Bank 0, pattern 1, bank 2, pattern 3 copies A2 to C4. If the second bank is left
            // out, the destination lies in the source's bank, not in the current one.
            if (kind[2] == kBank && kind[3] == kPattern)
                toBank = value[2], toPattern = value[3];
            else if (kind[2] == kPattern)
                toBank = value[0], toPattern = value[2];
        }
        else if (kind[1] == kBank)
        {
            toBank = value[1];
            wholeBank = true;
        }
    }
    if (! validBank (fromBank) || ! validBank (toBank))
        return;
    // A whole-bank copy leaves both patterns at -1, so they are checked only for a single pattern.
    if (! wholeBank && (! validPattern (fromPattern) || ! validPattern (toPattern)))
        return;

    // Made after all checks and before the first write: a refused copy costs no snapshot, and undo
    // gets the old contents.
    std::unique_ptr<KRMUndoableAction> action (mProcessor.createPatternSnapshot ("Copy", nullptr));
    juce::String name = "Copy ";
    if (wholeBank)
    {
        // One block of kBankBytes from pattern 0 carries the bank's patterns across together.
        copyStoreRange (*store, Layout::patternOffset (fromBank, 0), Layout::patternOffset (toBank, 0), Layout::kBankBytes);
        name << "Bank " << bankLetter (fromBank) << " to " << bankLetter (toBank);
    }
    else
    {
        copyStoreRange (*store, Layout::patternOffset (fromBank, fromPattern), Layout::patternOffset (toBank, toPattern),
                        Layout::kPatternBytes);
        name << "Pattern " << bankLetter (fromBank) << (fromPattern + 1) << " to " << bankLetter (toBank) << (toPattern + 1);
    }
    if (action != nullptr)
        performNamed (action.release(), name);
}

void KRMKernelEventDispatcher::takeRecordingSnapshot (bool lastTry)
{
    // The copy counts only when it is complete and nothing rewrote it while
    // the snapshot read it: the same even sequence number before and after.
    const uint8_t* buffer = mProcessor.patternCopyBuffer();
    const uint32_t before = mProcessor.patternCopySequence();
    // An odd sequence number means the copy is being rewritten, so it is left for a later check.
    if (buffer != nullptr && (before & 1u) == 0 && mProcessor.isPatternCopyComplete())
    {
        std::unique_ptr<KRMUndoableAction> action (mProcessor.createPatternSnapshot ("Record Session", buffer));
        // Keeps the snapshot's reads from being ordered after the second look at the sequence
        // number, which would let a rewrite go unnoticed.
        std::atomic_thread_fence (std::memory_order_acquire);
        stopTimer (kRecordTimer);
        // If the number was 8 before and is 10 now, the snapshot may mix two states. It is
        // discarded, and this pass isn't tried again.
        if (mProcessor.patternCopySequence() != before)
            juce::Logger::writeToLog ("Recording: the pattern copy changed while it was read; no undo step for this pass");
        else if (action != nullptr)
            performNamed (action.release(), "Record Session");
        return;
    }
    // Without a buffer there is nothing to wait for, so the search ends at once instead of using
    // up its checks.
    if (buffer == nullptr || lastTry)
    {
        stopTimer (kRecordTimer);
        juce::Logger::writeToLog ("Recording: no complete copy of the patterns; no undo step for this pass");
        return;
    }
    // Starting a running timer would reset its interval, so only the first unsuccessful look
    // starts it.
    if (! isTimerRunning (kRecordTimer))
        startTimer (kRecordTimer, kCopyCheckMs);
}

} // namespace VELTRUM
