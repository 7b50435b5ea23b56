// The undo actions of parameter edits and of pattern-store snapshots. Each is
// made after (a snapshot: just before) the edit it takes back, so its first
// perform does nothing; undo and perform then alternate. Each tells the user
// on the controller display what was undone or redone.
// STAND-IN: with no editor yet, the snapshot actions post no "pattern data
// changed" GUI message, and the actions have no flagged/track questions.
#pragma once

#include "kernel/KernelEventServices.h"

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;

// What the actions do through the UI event manager. STAND-IN interface: the
// processor answers it until the UI event manager is built.
class KRMUndoOwner
{
public:
    virtual ~KRMUndoOwner() = default;
    // Stores the value, sends it to the kernel telling the GUI only, and lets
    // the host see it.
    virtual void setParameterForUndo (int id, float value) = 0;
    virtual juce::String getParameterName (int id) = 0;
    // The controller display's two lines, split at "\n".
    virtual void sendDisplayText (const juce::String& text) = 0;
    virtual bool sendMotionLaneChanged (int track, int lane) = 0;
};

// One parameter change, named after the parameter.
class KRMSimpleAction final : public KRMUndoableAction
{
public:
    KRMSimpleAction (int id, float newValue, float oldValue, KRMUndoOwner& owner)
        : mId (id), mNewValue (newValue), mOldValue (oldValue), mOwner (owner) {}

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return mOwner.getParameterName (mId); }

private:
    const int mId;
    const float mNewValue, mOldValue;
    bool mUndone = false;
    KRMUndoOwner& mOwner;
};

// A zlib-compressed image (level 9) of the whole pattern store.
class KRMPatternSnapshot
{
public:
    // From a plain block of the store's size, or from the live store.
    void take (const uint8_t* block);
    void take (const KRMPatternRecallInfoReader& store);
    // False (the store untouched) when the image is empty or damaged.
    bool restoreOver (KRMPatternRecallInfoReader& store) const;
    bool isEmpty() const noexcept { return mData.isEmpty(); }

private:
    juce::MemoryBlock mData;
};

// The pattern store before an edit (erase, copy, a recording pass): undo
// keeps the state of that moment as the after-image and restores the
// before-image; perform then restores the after-image.
class KRMMemoryBlockAction : public KRMUndoableAction
{
public:
    // source: a block of the store's size holding the before state, or null
    // for the live store as it is now.
    KRMMemoryBlockAction (KRMUndoOwner& owner, const uint8_t* source, KRMPatternRecallInfoReader& live,
                          const juce::String& name, bool refresh);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return mName; }
    void setActionName (const juce::String& name) override { mName = name; }

private:
    void announce (const juce::String& prefix);

    bool mUndone = false;
    KRMPatternSnapshot mAfter, mBefore;
    KRMPatternRecallInfoReader& mLive;
    juce::String mName;
    const bool mRefresh;
    KRMUndoOwner& mOwner;
};

// The store before a recording pass, taken from the pattern copier's copy.
class KRMRecordAction final : public KRMMemoryBlockAction
{
public:
    KRMRecordAction (KRMUndoOwner& owner, const uint8_t* copy, KRMPatternRecallInfoReader& live)
        : KRMMemoryBlockAction (owner, copy, live, "Record Session", true) {}
};

} // namespace VELTRUM
