// The undo action family: what every action works through (its owner), the
// compressed snapshot block, and the actions that take back one parameter
// change or restore a snapshot of the pattern store.
//
// Snapshot actions are made after (a pattern snapshot: just before) the edit
// they take back, so their first perform does nothing; undo and perform then
// alternate. Every action tells the user on the controller display what was
// undone or redone and has the views redraw.
#pragma once

#include "kernel/KernelEventServices.h"

#include <juce_core/juce_core.h>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;

// What the actions do through the UI event manager and the editor. The
// processor's kernel event services answer it.
class KRMUndoOwner
{
public:
    virtual ~KRMUndoOwner() = default;
    // Stores the value and sends it to the kernel telling the GUI only (so
    // that the kernel reports no new edit); the host sees it.
    virtual void setParameterForUndo (int id, float value) = 0;
    // Stores the value without sending it to the kernel.
    virtual void storeParameterForUndo (int id, float value) = 0;
    virtual float getParameter (int id) = 0;
    virtual juce::String getParameterName (int id) = 0;
    // The controller display's two lines, split at "\n"; flag: the display's
    // second flag (the text stays until the next one).
    virtual void sendDisplayText (const juce::String& text, bool flag) = 0;
    virtual bool sendMotionLaneChanged (int track, int lane) = 0;

    // The open editor. Without one, the calls below do nothing.
    virtual bool isEditorOpen() = 0;
    // The views of a track (16: every track) redraw their pattern data.
    virtual void sendPatternDataChanged (int track) = 0;
    virtual void sendSongChainChanged() = 0;
    // A value set through the editor (its listeners are told); sendToKernel
    // also sends it to the kernel.
    virtual void setEditorParameter (int id, float value, bool sendToKernel) = 0;
};

// A byte range kept as a zlib stream (level 9, zlib header): most of what
// the actions snapshot is default values, so the images stay small.
class KRMSnapshotBlock
{
public:
    void take (const void* data, size_t size);
    void take (const juce::MemoryBlock& block) { take (block.getData(), block.getSize()); }
    // The bytes back; false (out empty) when the block is empty or damaged.
    bool restore (juce::MemoryBlock& out) const;
    bool isEmpty() const noexcept { return mData.isEmpty(); }
    void clear() { mData.reset(); }
    size_t getCompressedSize() const noexcept { return mData.getSize(); }

private:
    juce::MemoryBlock mData;
};

// A snapshot block of the whole pattern store.
class KRMPatternSnapshot
{
public:
    // From a plain block of the store's size, or from the live store.
    void take (const uint8_t* block);
    void take (const KRMPatternRecallInfoReader& store);
    // False (the store untouched) when the image is empty, damaged or of
    // another size.
    bool restoreOver (KRMPatternRecallInfoReader& store) const;
    bool isEmpty() const noexcept { return mBlock.isEmpty(); }

private:
    KRMSnapshotBlock mBlock;
};

// The product's actions with their owner: the flagged and track questions
// and the base message (display text, then every track's views redraw).
class KRMOwnedAction : public KRMUndoableAction
{
public:
    static constexpr uint8_t kNoTrack = 255;
    static constexpr int kAllTracks = 16;

    explicit KRMOwnedAction (KRMUndoOwner& owner) : mOwner (owner) {}

    virtual bool isFlagged() const { return true; }
    virtual uint8_t getTrack() const { return kNoTrack; }
    virtual void showMessage (const juce::String& text, bool flag);

protected:
    KRMUndoOwner& mOwner;
};

// One parameter change, named after the parameter.
class KRMSimpleAction final : public KRMOwnedAction
{
public:
    KRMSimpleAction (int id, float newValue, float oldValue, KRMUndoOwner& owner)
        : KRMOwnedAction (owner), mId (id), mNewValue (newValue), mOldValue (oldValue) {}

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return mOwner.getParameterName (mId); }
    bool isFlagged() const override { return false; }
    // The display text only: a parameter edit redraws no pattern view.
    void showMessage (const juce::String& text, bool flag) override;

private:
    const int mId;
    const float mNewValue, mOldValue;
    bool mUndone = false;
};

// The pattern store before an edit (erase, copy, a pattern or bank load, a
// recording pass): undo keeps the state of that moment as the after-image
// and restores the before-image; perform then restores the after-image.
class KRMMemoryBlockAction : public KRMOwnedAction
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
};

// The store before a recording pass, taken from the pattern copier's copy.
class KRMRecordAction final : public KRMMemoryBlockAction
{
public:
    KRMRecordAction (KRMUndoOwner& owner, const uint8_t* copy, KRMPatternRecallInfoReader& live)
        : KRMMemoryBlockAction (owner, copy, live, "Record Session", true) {}
};

} // namespace VELTRUM
