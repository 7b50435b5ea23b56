/*
 * Implements undo and redo for single parameter changes and for the whole pattern store. A
 * parameter action keeps the two values, while a store action keeps compressed before and after
 * images. In both, a flag set by the first undo tells a real redo from the perform call that
 * merely registers the action. Snapshots are checked when they are unpacked, and the live store is
 * written only from an image that is complete and of the right size.
 */
#include "plugin/KRMUndoActions.h"

#include "kernel/KRMPatternRecallInfoReader.h"
#include "presets/ZlibStreams.h"

#include <limits>

#include <vector>

namespace VELTRUM
{
namespace
{
constexpr int kAllLanes = 39; // with the tracks' 16: every lane of every track
} // namespace

//==============================================================================
void KRMSnapshotBlock::take (const void* data, size_t size)
{
    mData.reset();
    juce::MemoryOutputStream out (mData, false);
    {
        auto zip = zstream::makeCompressor (out); // level 9, zlib header
        zip->write (data, size);
    } // the compressor ends the stream as it goes
    // Must come after the scope above: the compressor writes its last bytes when it is destroyed,
    // and the flush then trims the block to what was written.
    out.flush();
}

bool KRMSnapshotBlock::restore (juce::MemoryBlock& out) const
{
    // Emptied first, so a caller never finds old bytes after a failure.
    out.reset();
    if (mData.isEmpty())
        return false;
    juce::MemoryInputStream in (mData, false);
    zstream::InflatingInputStream unzip (in, std::numeric_limits<int64_t>::max());
    {
        // The inner scope ends the stream before the block is used. That trims the block to its
        // real size, which restoreOver() compares exactly.
        juce::MemoryOutputStream bytes (out, false);
        bytes.writeFromInputStream (unzip, -1);
    }
    // A stream that ends early or fails its check is no image of ours.
    if (unzip.hadError() || ! unzip.reachedEnd())
    {
        out.reset();
        return false;
    }
    return true;
}

//==============================================================================
void KRMPatternSnapshot::take (const uint8_t* block) { mBlock.take (block, kPatternStoreBytes); }

void KRMPatternSnapshot::take (const KRMPatternRecallInfoReader& store)
{
    // The audio thread may write the store meanwhile: copy it through the
    // store's own field access first.
    std::vector<uint8_t> block (kPatternStoreBytes);
    store.copyPatternData (block.data());
    take (block.data());
}

bool KRMPatternSnapshot::restoreOver (KRMPatternRecallInfoReader& store) const
{
    juce::MemoryBlock block;
    // restorePatternData() gets a bare pointer without a length, so the size has to be checked
    // here before the store is touched.
    if (! mBlock.restore (block) || block.getSize() != kPatternStoreBytes)
        return false;
    store.restorePatternData (static_cast<const uint8_t*> (block.getData()));
    return true;
}

//==============================================================================
void KRMOwnedAction::showMessage (const juce::String& text, bool flag)
{
    mOwner.sendDisplayText (text, flag);
    if (mOwner.isEditorOpen())
        mOwner.sendPatternDataChanged (kAllTracks);
}

//==============================================================================
void KRMSimpleAction::showMessage (const juce::String& text, bool flag) { mOwner.sendDisplayText (text, flag); }

bool KRMSimpleAction::perform()
{
    // The undo manager calls perform once on registration. For a change from 0.2 to 0.7 that call
    // does nothing, undo sets 0.2, and the next perform sets 0.7 again.
    if (! mUndone)
        return true; // the edit was made before the action
    mOwner.setParameterForUndo (mId, mNewValue);
    showMessage ("Redo Change\n" + getActionName(), false);
    return true;
}

bool KRMSimpleAction::undo()
{
    // Never reset, so every perform after the first undo counts as a redo.
    mUndone = true;
    mOwner.setParameterForUndo (mId, mOldValue);
    showMessage ("Undo Change\n" + getActionName(), false);
    return true;
}

//==============================================================================
KRMMemoryBlockAction::KRMMemoryBlockAction (KRMUndoOwner& owner, const uint8_t* source, KRMPatternRecallInfoReader& live,
                                            const juce::String& name, bool refresh)
    : KRMOwnedAction (owner), mLive (live), mName (name), mRefresh (refresh)
{
    if (source != nullptr)
        mBefore.take (source);
    else
        mBefore.take (live);
}

void KRMMemoryBlockAction::announce (const juce::String& prefix)
{
    if (mRefresh)
        mOwner.sendMotionLaneChanged (kAllTracks, kAllLanes);
    showMessage (prefix + mName, true);
}

bool KRMMemoryBlockAction::undo()
{
    mUndone = true;
    // Must happen before the restore below, or the after-image would hold the before state and
    // redo would change nothing. It is taken anew on each undo.
    mAfter.take (mLive);
    // On failure the store is left as it was and the problem is only logged. The method still
    // returns true, since the undo manager clears its history when an undo reports false.
    if (! mBefore.restoreOver (mLive))
        juce::Logger::writeToLog ("Undo " + mName + ": the saved patterns could not be read back");
    announce ("Undo\n");
    return true;
}

bool KRMMemoryBlockAction::perform()
{
    if (! mUndone)
        return true;
    // The after-image exists by now, because only undo() sets the flag that lets perform get this
    // far.
    if (! mAfter.restoreOver (mLive))
        juce::Logger::writeToLog ("Redo " + mName + ": the saved patterns could not be read back");
    announce ("Redo\n");
    return true;
}

} // namespace VELTRUM
