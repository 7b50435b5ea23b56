#include "plugin/KRMUndoHistory.h"

#include "plugin/KRMPatternActions.h"

#include <juce_events/juce_events.h>

namespace VELTRUM
{
KRMUndoHistory::KRMUndoHistory (juce::UndoManager& manager)
    : mManager (manager), mSelf (std::make_shared<KRMUndoHistory*> (this))
{
}

KRMUndoHistory::~KRMUndoHistory() { mSelf.reset(); }

void KRMUndoHistory::perform (juce::UndoableAction* action, const juce::String& name)
{
    std::unique_ptr<juce::UndoableAction> owned (action);
    if (owned == nullptr)
        return;
    if (mHost.isRecordingDuringPlay && mHost.isRecordingDuringPlay())
    {
        if (dynamic_cast<KRMPatternAction*> (owned.get()) != nullptr)
        {
            mManager.perform (owned.release()); // joins the recording pass
            return;
        }
        if (dynamic_cast<KRMRecordAction*> (owned.get()) == nullptr)
        {
            // Actions whose first perform is the edit (song entries, sample
            // loads) still make it; no undo entry breaks into the pass.
            owned->perform();
            return;
        }
    }
    mManager.beginNewTransaction (name);
    mManager.perform (owned.release());
}

void KRMUndoHistory::post (juce::UndoableAction* action, const juce::String& name)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        perform (action, name);
        return;
    }
    // The message owns the action until it is delivered; a message that is
    // never delivered (no message loop any more) deletes it.
    auto box = std::make_shared<std::unique_ptr<juce::UndoableAction>> (action);
    std::weak_ptr<KRMUndoHistory*> history = mSelf;
    juce::MessageManager::callAsync ([box, history, name] {
        if (auto self = history.lock())
            (*self)->perform (box->release(), name);
    });
}

bool KRMUndoHistory::refuseWhileBusy()
{
    if (! (mHost.isBusy && mHost.isBusy()))
        return false;
    if (mHost.sendDisplayText)
        mHost.sendDisplayText (kBusyText);
    return true;
}

void KRMUndoHistory::undo()
{
    if (! mManager.canUndo())
    {
        if (mHost.sendDisplayText)
            mHost.sendDisplayText ("Nothing to undo");
        return;
    }
    if (! refuseWhileBusy())
        mManager.undo();
}

void KRMUndoHistory::redo()
{
    if (! mManager.canRedo())
    {
        if (mHost.sendDisplayText)
            mHost.sendDisplayText ("Nothing to redo");
        return;
    }
    if (! refuseWhileBusy())
        mManager.redo();
}

} // namespace VELTRUM
