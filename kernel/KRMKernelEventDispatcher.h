// The kernel event dispatcher: a thread of its own empties the kernel's event
// queue and posts every event, as a VJKernelMessage, to the message thread,
// where it acts on it: host notification, MIDI learn display, undo steps for
// pattern edits, host change gestures and undo steps for controller edits,
// program-state masks for the UI event manager, and the relay of every
// edit event to the open editor.
//
// A controller edit of parameter p: the processor reports its first change
// (83/34: p, value before, open-gesture flag); the dispatcher opens the host
// gesture and watches p every 500 ms; once p has rested for one period it
// sends the edit end to the kernel, whose answer (83/35) closes the gesture
// and, when the value moved, registers one undo step.
#pragma once

#include "kernel/AudioKernelProxy.h"
#include "kernel/KernelEventServices.h"
#include "kernel/UIToUICmdSender.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>

namespace VELTRUM
{
class KernelEventDispatcher
{
public:
    virtual ~KernelEventDispatcher() = default;
};

class KRMKernelEventDispatcher final : public KernelEventDispatcher,
                                       public juce::Thread,
                                       public juce::MessageListener,
                                       public juce::MultiTimer
{
public:
    static constexpr int kIdleSleepMs = 20;
    static constexpr int kEditPeriodMs = 500;
    static constexpr int kNumIds = 3213;
    static constexpr int kHostParameters = 767;
    // The recording snapshot looks for a complete pattern copy this often,
    // this many times, without blocking the message thread.
    static constexpr int kCopyCheckMs = 100;
    static constexpr int kCopyChecks = 10;
    static constexpr float kNone = -1.0f;

    KRMKernelEventDispatcher (AudioKernelProxy& proxy, CmdSender* commandSender, KernelEventUIManager& uiEventManager,
                              KernelEventProcessor& processor);
    ~KRMKernelEventDispatcher() override;

    // The open editor's hub, null while no editor is open.
    void setGuiInterface (KernelEventGuiInterface* gui) { mGuiInterface = gui; }
    KernelEventGuiInterface* getGuiInterface() const noexcept { return mGuiInterface; }

    void run() override;
    void handleMessage (const juce::Message& message) override;
    void timerCallback (int timerId) override;
    // For each track in [fromTrack, toTrack), each motion lane with data in
    // (bank, pattern) is announced to the kernel (command 83/44).
    void resendMotionLanes (bool doIt, int fromTrack, int toTrack, int bank, int pattern);

    // Acts on one event on the message thread and deletes it.
    void handleKernelEvent (VJKernelMessage* message);

    // Posted and not yet handled (information only).
    int pendingMessages() const noexcept { return mPending.load (std::memory_order_relaxed); }
    bool isGestureOpen (int id) const noexcept { return validId (id) && mGestureOpen[(size_t) id]; }
    bool isTracking (int id) const noexcept { return validId (id) && mEditStart[(size_t) id] != kNone; }

    // The framework message that carries one event: its id, word 0 and the
    // message, which it deletes when never handled.
    class EventMessage : public juce::Message
    {
    public:
        EventMessage (int id, int lengthWord, VJKernelMessage* m) : eventId (id), length (lengthWord), message (m) {}
        ~EventMessage() override { delete message; }
        const int eventId, length;
        mutable VJKernelMessage* message;
    };

    // Parameters of the master filter and slicer whose edits run no timer.
    static bool isUntimed (int id) noexcept { return id == 3 || id == 4 || id == 6 || id == 109 || id == 110; }

private:
    static bool validId (int id) noexcept { return id >= 0 && id < kNumIds; }

    void handleProductEvent (int subId, VJKernelMessage& message);
    void editStarted (int id, float value, bool openGesture);
    void editEnded (int id, float value);
    void closeGesture (int id);
    void eraseEvent (const VJKernelMessage& message);
    void copyEvent (const VJKernelMessage& message);
    void takeRecordingSnapshot (bool lastTry);
    void performNamed (KRMUndoableAction* action, const juce::String& name);
    int currentBank();
    int currentPattern();

    AudioKernelProxy& mProxy;
    CmdSender* mCommandSender; // kept for the views; not used here
    KernelEventUIManager& mUIEventManager;
    KernelEventGuiInterface* mGuiInterface = nullptr;
    std::atomic<int> mPending { 0 };
    KernelEventProcessor& mProcessor;
    std::array<float, kNumIds> mEditStart {};
    std::array<float, kNumIds> mEditLast {};
    std::array<bool, kNumIds> mGestureOpen {};
    int mCopyChecksLeft = 0;
};

} // namespace VELTRUM
