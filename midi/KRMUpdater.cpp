/*
 * Drives one firmware update as a blocking sequence on its own thread: perform sends its frames
 * through exchange, which returns once the controller has taken the frame or the attempt has
 * failed. Answers arrive on another thread through handleReply and enterUpdateMode, which leave
 * them in fields guarded by mLock and wake the updater through mWake. The first step that fails
 * ends the run, and its result becomes mResult. An updater runs once, so a retry needs a new
 * object.
 */
#include "midi/KRMUpdater.h"

#include "platform/KRMDialogs.h"

#include <chrono>

namespace VELTRUM
{
namespace
{
using namespace controller;

// Statuses of an acknowledgement: 0 takes the frame, FF and FE ask for it again.
constexpr int kAccepted = 0x00, kResendA = 0xFF, kResendB = 0xFE;
// An acknowledgement without a status byte is taken as a request to resend.
constexpr int kNoStatus = -1;
constexpr int kThreadStopMs = 10000;
} // namespace

const juce::String KRMUpdater::kWindowTitle ("Kelvo Controller Update");

KRMUpdater::KRMUpdater (KRMUpdateLink& link, Timing timing)
    : juce::Thread ("Kelvo Updater"), mLink (link), mTiming (timing)
{
}

KRMUpdater::~KRMUpdater()
{
    signalThreadShouldExit();
    {
        // The exit flag is set before the lock is taken, so a waiter either sees it in its
        // predicate or is already asleep and gets this wake. stopThread alone would not wake a
        // wait on mWake.
        std::lock_guard<std::mutex> lock (mLock);
        mWake.notify_all();
    }
    stopThread (kThreadStopMs);
}

bool KRMUpdater::runUpdate (const firmware::UpdateImage& image, bool controllerAlreadyInUpdateMode)
{
    if (mStarted)
        return false;
    // The copy and the fields below are set before the thread starts, so perform can read them
    // without the lock.
    mImage = image;
    mBlocksTotal = blocksFor ((int64_t) mImage.firmware.getSize());
    mAlreadyInUpdateMode = controllerAlreadyInUpdateMode;
    {
        std::lock_guard<std::mutex> lock (mLock);
        mInUpdateMode = controllerAlreadyInUpdateMode;
    }
    mStarted = true;
    startThread (juce::Thread::Priority::normal);
    return true;
}

void KRMUpdater::enterUpdateMode()
{
    std::lock_guard<std::mutex> lock (mLock);
    mInUpdateMode = true;
    mWake.notify_all();
}

void KRMUpdater::handleReply (const ReceivedFrame& frame)
{
    if (frame.command != kAcknowledge)
        return;
    std::lock_guard<std::mutex> lock (mLock);
    // An acknowledgement of another frame (a late one of a frame already
    // taken) says nothing about the one waited for.
    if (frame.sequence != mExpectedSequence)
        return;
    // A status byte is 0 to 255, so kNoStatus, -1, cannot be mistaken for one. A second matching
    // reply before the thread wakes replaces the first.
    mReplyStatus = frame.length > 0 ? frame.payload[0] : kNoStatus;
    mReplied = true;
    mWake.notify_all();
}

void KRMUpdater::run()
{
    // Written once, when perform returns; until then getResult gives kRunning. It is atomic
    // because other threads may read it.
    mResult = perform();
}

// Success here means that this one frame was taken. A late acknowledgement of an earlier sending
// carries the same number and counts too; its duplicate is dropped by handleReply once the next
// number is expected.
KRMUpdater::Result KRMUpdater::exchange (int command, const uint8_t* payload, int length, bool packed, int sequence)
{
    KRMSysExFrame frame;
    writeSysExFrame (frame, command, payload, length, FrameLayout::kSubAddress, packed, sequence);
    const juce::MidiMessage message (frame.data, frame.size);
    bool lastRefused = false;
    for (int resends = 0;; ++resends)
    {
        // The first sending is not a resend: with maxResends at 5 a frame goes out six times. The
        // last attempt decides between refused and silent.
        if (resends > mTiming.maxResends)
            return lastRefused ? Result::kRefused : Result::kSilent;
        {
            // Expected before it goes: the answer may come at once.
            std::lock_guard<std::mutex> lock (mLock);
            mExpectedSequence = sequence;
            mReplied = false;
        }
        // Sent without mLock held, because handleReply needs that lock and the answer may arrive
        // during the call.
        if (! mLink.sendUpdateMessage (message))
            return Result::kNoOutput;

        // Counted from the end of the sending, and afresh for each resend.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (mTiming.acknowledgeMs);
        std::unique_lock<std::mutex> lock (mLock);
        for (;;)
        {
            const bool woken = mWake.wait_until (lock, deadline, [this] { return mReplied || threadShouldExit(); });
            // Tested before the reply, so a stop wins even when an acknowledgement has come in.
            if (threadShouldExit())
                return Result::kStopped;
            if (! woken)
            {
                lastRefused = false; // silence: the same frame again
                break;
            }
            // Cleared so that another pass of this loop waits for a new reply instead of reading
            // the same one again. The deadline stays where it was, and if it passes the frame is
            // sent again.
            mReplied = false;
            if (mReplyStatus == kAccepted)
                return Result::kSucceeded;
            if (mReplyStatus == kResendA || mReplyStatus == kResendB || mReplyStatus == kNoStatus)
            {
                lastRefused = true;
                break;
            }
            // Any other status: the controller is not done with the frame yet.
        }
    }
}

bool KRMUpdater::waitForUpdateMode()
{
    std::unique_lock<std::mutex> lock (mLock);
    mWake.wait_for (lock, std::chrono::milliseconds (mTiming.restartMs),
                    [this] { return mInUpdateMode || threadShouldExit(); });
    // False after a timeout or a stop; perform tells the two apart with threadShouldExit.
    return mInUpdateMode;
}

KRMUpdater::Result KRMUpdater::perform()
{
    platform::dialogs::Progress progress (kWindowTitle);
    progress.moved (0.0);

    if (! mAlreadyInUpdateMode)
    {
        // The request and its acknowledgement carry number 0.
        resetSysExSequence();
        const auto entered = exchange (kEnterUpdateMode, nullptr, 0, false, 0);
        if (entered != Result::kSucceeded)
            return entered;
        {
            std::lock_guard<std::mutex> lock (mLock);
            // Cleared before the restart is asked for, so an enterUpdateMode call that comes
            // during restartIntoUpdateMode is kept and the wait ends at once.
            mInUpdateMode = false;
        }
        mLink.restartIntoUpdateMode();
        if (! waitForUpdateMode())
            return threadShouldExit() ? Result::kStopped : Result::kNoUpdateMode;
    }

    // The start carries 0, the blocks 1, 2, ... (modulo 128), the end the next.
    resetSysExSequence();
    int sequence = 0;
    // Advances first, then gives the number: block index 0 carries 1, index 126 carries 127 and
    // index 127 carries 0.
    const auto next = [&sequence] { return sequence = (sequence + 1) % FrameLayout::kSequenceModulo; };
    auto result = exchange (kFirmwareStart, nullptr, 0, false, sequence);
    if (result != Result::kSucceeded)
        return result;

    const auto* bytes = static_cast<const uint8_t*> (mImage.firmware.getData());
    const auto size = (int64_t) mImage.firmware.getSize();
    for (int64_t block = 0; block < mBlocksTotal; ++block)
    {
        const auto offset = block * kBlockBytes;
        // The last block takes what is left: 100 bytes go as 28, 28, 28 and 16, numbered 1 to 4,
        // and the end frame carries 5.
        const int length = (int) std::min<int64_t> (kBlockBytes, size - offset);
        // Packed because firmware bytes may have the top bit set, which system-exclusive data
        // cannot carry.
        result = exchange (kFirmwareBlock, bytes + offset, length, true, next());
        if (result != Result::kSucceeded)
            return result;
        // Moves after the acknowledgement, so resends do not advance it; the first of 4 blocks
        // gives 0.25.
        progress.moved ((double) (block + 1) / (double) mBlocksTotal);
    }
    return exchange (kFirmwareEnd, nullptr, 0, false, next());
}

juce::String KRMUpdater::describeFailure (Result result)
{
    switch (result)
    {
        case Result::kRefused:
            return "The Kelvo Controller refused the update. Please restart it, then retry the update";
        case Result::kSilent:
            return "The Kelvo Controller stopped answering during the update. Please restart it, then retry the update";
        case Result::kNoUpdateMode:
            return "The Kelvo Controller did not restart in its update mode. Please restart it, then retry the update";
        case Result::kNoOutput:
            return "The Kelvo Controller was disconnected during the update. Please reconnect it, then retry the update";
        case Result::kStopped: return "The update was stopped before its end. Please retry the update";
        case Result::kRunning:
        // Neither is a failure, so both give an empty text.
        case Result::kSucceeded: break;
    }
    return {};
}

} // namespace VELTRUM
