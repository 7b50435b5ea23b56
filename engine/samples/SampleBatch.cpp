/*
 * Tracks the reading of one load's files with a count that staged() raises from -1 to the number
 * of items and itemDone() lowers. The call that brings it down to zero runs finish(), which
 * records the outcome under the lock, wakes the waiters and runs the stored callback. abandon()
 * ends a staged batch early and drops the callback instead.
 */
#include "engine/samples/SampleBatch.h"

namespace VELTRUM
{
SampleBatch::~SampleBatch() = default;

void SampleBatch::add (int drum, int layer, int j, int k, const juce::File& file)
{
    mItems.push_back (Item { drum, layer, j, k, file, nullptr, false });
}

bool SampleBatch::staged()
{
    int unstaged = -1;
    // Only the step from -1 succeeds, so a second staging returns false and leaves a running count
    // alone.
    if (! mUnread.compare_exchange_strong (unstaged, size(), std::memory_order_acq_rel))
        return false;
    if (size() == 0)
        finish (true);
    return true;
}

void SampleBatch::itemDone (int index, std::unique_ptr<SampleData> data)
{
    if (index < 0 || index >= size())
        return;
    auto& item = mItems[(size_t) index];
    item.loaded = data != nullptr;
    item.data = std::move (data);
    // The item is filled in before this release decrement, so a thread that sees zero through
    // isRead() also sees its data.
    if (mUnread.fetch_sub (1, std::memory_order_acq_rel) == 1)
        finish (true);
}

void SampleBatch::abandon()
{
    if (mUnread.exchange (0, std::memory_order_acq_rel) > 0)
        finish (false);
}

void SampleBatch::whenRead (std::function<void()> then)
{
    {
        const std::lock_guard<std::mutex> lock (mLock);
        // Testing and storing under the lock finish() takes means the callback is either picked up
        // there or run below, never lost between the two.
        if (! mFinished)
        {
            mWhenRead = std::move (then);
            return;
        }
    }
    if (then && ! mAbandoned)
        then();
}

void SampleBatch::finish (bool runWhenRead)
{
    // The hand-over may own this batch (through the load it posts): it is
    // taken out before it runs, so that nothing holds it afterwards.
    std::function<void()> then;
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mFinished = true;
        mAbandoned = ! runWhenRead;
        then = std::exchange (mWhenRead, {});
    }
    mRead.signal();
    if (runWhenRead && then)
        then();
}

int SampleBatch::loadedCount() const noexcept
{
    int n = 0;
    for (const auto& item : mItems)
        n += item.loaded ? 1 : 0;
    return n;
}

} // namespace VELTRUM
