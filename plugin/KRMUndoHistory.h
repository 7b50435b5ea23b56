// How actions reach the processor's undo manager and how undo and redo run.
// The framework's undo manager is not thread-safe, so everything here that
// touches it runs on the message thread; loader threads hand their actions
// over through post, which carries them to the message thread.
//
// Rules of registration:
// - an action gets a new transaction named by its creator (the action's name);
// - while the user records during playback the recording pass is one
//   transaction: pattern edits join it, a recording pass's snapshot starts a
//   new one, and every other action is performed (its edit is not lost) and
//   then dropped, so the history stays as it is;
// - while a load or a reload of restored drums is under way, undo and redo
//   wait (the display says so): restored data that the kernel did not take
//   would make the history disagree with what sounds.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace VELTRUM
{
class KRMUndoHistory
{
public:
    struct Host
    {
        std::function<bool()> isRecordingDuringPlay;
        std::function<bool()> isBusy;
        std::function<void (const juce::String&)> sendDisplayText;
    };

    explicit KRMUndoHistory (juce::UndoManager& manager);
    // Actions still on their way to the message thread are deleted unperformed.
    ~KRMUndoHistory();

    void setHost (Host host) { mHost = std::move (host); }

    // Message thread. Takes the action (also when it is not kept).
    void perform (juce::UndoableAction* action, const juce::String& name);
    // Any thread: the action is registered as perform does, on the message
    // thread (at once when called there). Takes the action.
    void post (juce::UndoableAction* action, const juce::String& name);

    // Message thread. "Nothing to undo" / "Nothing to redo" when there is none.
    void undo();
    void redo();

    static constexpr const char* kBusyText = "Please wait\nLoading...";

private:
    bool refuseWhileBusy();

    juce::UndoManager& mManager;
    Host mHost;
    // Posted registrations find the history through this; it dies with it.
    std::shared_ptr<KRMUndoHistory*> mSelf;
};

} // namespace VELTRUM
