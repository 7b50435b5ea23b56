#include "plugin/KRMUndoActions.h"

#include "kernel/KRMPatternRecallInfoReader.h"

#include <vector>

namespace VELTRUM
{
namespace
{
constexpr int kAllTracks = 16, kAllLanes = 39;
} // namespace

bool KRMSimpleAction::perform()
{
    if (! mUndone)
        return true; // the edit was made before the action
    mOwner.setParameterForUndo (mId, mNewValue);
    mOwner.sendDisplayText ("Redo Change\n" + getActionName());
    return true;
}

bool KRMSimpleAction::undo()
{
    mUndone = true;
    mOwner.setParameterForUndo (mId, mOldValue);
    mOwner.sendDisplayText ("Undo Change\n" + getActionName());
    return true;
}

//==============================================================================
void KRMPatternSnapshot::take (const uint8_t* block)
{
    mData.reset();
    juce::MemoryOutputStream out (mData, false);
    {
        juce::GZIPCompressorOutputStream zip (out, 9); // zlib header, level 9
        zip.write (block, kPatternStoreBytes);
        zip.flush();
    }
}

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
    if (mData.isEmpty())
        return false;
    juce::MemoryInputStream in (mData, false);
    juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    std::vector<uint8_t> block (kPatternStoreBytes);
    if (unzip.read (block.data(), (int) kPatternStoreBytes) != (int) kPatternStoreBytes)
        return false;
    store.restorePatternData (block.data());
    return true;
}

//==============================================================================
KRMMemoryBlockAction::KRMMemoryBlockAction (KRMUndoOwner& owner, const uint8_t* source, KRMPatternRecallInfoReader& live,
                                            const juce::String& name, bool refresh)
    : mLive (live), mName (name), mRefresh (refresh), mOwner (owner)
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
    mOwner.sendDisplayText (prefix + mName);
}

bool KRMMemoryBlockAction::undo()
{
    mUndone = true;
    mAfter.take (mLive);
    if (! mBefore.restoreOver (mLive))
        juce::Logger::writeToLog ("Undo " + mName + ": the saved patterns could not be read back");
    announce ("Undo\n");
    return true;
}

bool KRMMemoryBlockAction::perform()
{
    if (! mUndone)
        return true;
    if (! mAfter.restoreOver (mLive))
        juce::Logger::writeToLog ("Redo " + mName + ": the saved patterns could not be read back");
    announce ("Redo\n");
    return true;
}

} // namespace VELTRUM
