// Writes new firmware into the controller. On its own thread, with a
// progress window: switches the controller into its update mode (command 0;
// it restarts and answers the probe with its update-mode identity), then
// sends the start (command 1), the firmware in blocks of 28 bytes (command 3)
// and the end (command 2), each acknowledged by the controller with the
// frame's sequence number before the next goes.
//
// An acknowledgement with status 0 lets the next frame go; FF or FE, an
// empty one, or none within the acknowledgement time sends the same frame
// again with the same number, at most maxResends times, after which the
// update ends with a message that says what happened. The controller stays
// in its update mode then, so a new update starts again at command 1.
// The update succeeds only once the end frame is acknowledged.
//
// Threads: runUpdate and the destructor on the message thread; handleReply
// and enterUpdateMode on the controller input's thread; the frames go out on
// the updater's own thread through the connection's lock.
#pragma once

#include "midi/KRMSysExFrame.h"
#include "midi/KRMUpdateFile.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace VELTRUM
{
// What the updater asks of the connection to the controller.
class KRMUpdateLink
{
public:
    virtual ~KRMUpdateLink() = default;
    // Sends on the controller's output (the only messages that go out while
    // an update runs); false when there is no output.
    virtual bool sendUpdateMessage (const juce::MidiMessage& message) = 0;
    // The controller restarts into its update mode: the connection lets its
    // ports go, looks for it again and calls enterUpdateMode when it answers
    // with its update-mode identity.
    virtual void restartIntoUpdateMode() = 0;
};

class KRMUpdater final : private juce::Thread
{
public:
    struct Timing
    {
        int acknowledgeMs = 1500;  // the wait for one acknowledgement
        int maxResends = 5;        // of one frame, before the update gives up
        int restartMs = 20000;     // the wait for the controller to come back in its update mode
    };
    enum class Result
    {
        kRunning,
        kSucceeded,
        kRefused,      // the controller kept asking for the same frame again
        kSilent,       // the controller stopped answering
        kNoUpdateMode, // the controller did not come back in its update mode
        kNoOutput,     // the controller's output went away
        kStopped       // the updater was stopped before the end
    };

    static constexpr int kBlockBytes = controller::FrameLayout::kMaxPackedData; // 28
    static const juce::String kWindowTitle; // "Kelvo Controller Update"

    KRMUpdater (KRMUpdateLink& link, Timing timing);
    ~KRMUpdater() override;

    // Starts sending the image; false when this updater already ran.
    bool runUpdate (const firmware::UpdateImage& image, bool controllerAlreadyInUpdateMode);
    // The controller answers in its update mode.
    void enterUpdateMode();
    // An acknowledgement from the controller (the frame has passed the
    // connection's frame check).
    void handleReply (const controller::ReceivedFrame& frame);

    bool isFinished() const noexcept { return mResult.load() != Result::kRunning && mStarted; }
    Result getResult() const noexcept { return mResult.load(); }
    int64_t getBlocksTotal() const noexcept { return mBlocksTotal; }
    // The user's text for a result that is not a success.
    static juce::String describeFailure (Result result);

    // The number of blocks an image of that many firmware bytes is sent in.
    static int64_t blocksFor (int64_t bytes) noexcept { return (bytes + kBlockBytes - 1) / kBlockBytes; }

private:
    void run() override;
    Result perform();
    // Sends one frame and waits for its acknowledgement, sending it again as
    // the controller asks or stays silent.
    Result exchange (int command, const uint8_t* payload, int length, bool packed, int sequence);
    bool waitForUpdateMode();

    KRMUpdateLink& mLink;
    const Timing mTiming;
    firmware::UpdateImage mImage;
    int64_t mBlocksTotal = 0;
    bool mStarted = false;
    bool mAlreadyInUpdateMode = false;
    std::atomic<Result> mResult { Result::kRunning };

    // The acknowledgement the thread waits for, under mLock.
    std::mutex mLock;
    std::condition_variable mWake;
    int mExpectedSequence = -1;
    bool mReplied = false;
    int mReplyStatus = 0;
    bool mInUpdateMode = false;
};

} // namespace VELTRUM
