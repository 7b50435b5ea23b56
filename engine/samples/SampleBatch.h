// The samples of one whole load, read aside from the slots.
//
// A kit, a restored state or the start-up instrument brings every sample its
// drums play. Loaded one by one into the slots the kernel plays from, the
// old kit's programs would play some of the new files and the new programs
// would start before their files are there. A SampleBatch instead lists the
// load's files; the sample loader's thread reads them into the batch (never
// into a slot) and reports when the last one is read; the kernel then takes
// the batch together with the load's programs (SampleServer::installSample),
// swapping each file into its slot and leaving the slot's old sample in the
// batch, which frees it later on the thread that frees the load.
//
// Threads: `add` before the batch is staged, on the thread that builds the
// load; `itemDone` on the loader's thread; the waits and `isRead` anywhere;
// the items are the kernel's only once `isRead` is true.
#pragma once

#include "engine/samples/SampleLoader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace VELTRUM
{
class SampleBatch
{
public:
    struct Item
    {
        int drum = 0, layer = 0, j = 0, k = 0;
        juce::File file;
        // The file as read (null when it could not be), then, once the
        // kernel has the batch, the sample its slot held before.
        std::unique_ptr<SampleData> data;
        bool loaded = false;
    };

    SampleBatch() = default;
    ~SampleBatch();
    SampleBatch (const SampleBatch&) = delete;
    SampleBatch& operator= (const SampleBatch&) = delete;

    void add (int drum, int layer, int j, int k, const juce::File& file);
    int size() const noexcept { return (int) mItems.size(); }
    std::vector<Item>& items() noexcept { return mItems; }
    const std::vector<Item>& items() const noexcept { return mItems; }

    // Run once, on the thread that reads the last item, or at once here when
    // the batch is read already. Not run for a batch that is abandoned.
    void whenRead (std::function<void()> then);

    // Loader thread: item `index` is read (data null: it failed).
    void itemDone (int index, std::unique_ptr<SampleData> data);
    // The loader stopped before every item was read: the rest count as
    // failed and waiters wake, but `whenRead` does not run.
    void abandon();
    // The staging thread: the batch goes to the loader now (an empty batch
    // is read at once). False when it was staged before.
    bool staged();

    bool isRead() const noexcept { return mUnread.load (std::memory_order_acquire) == 0; }
    // False when time ran out first.
    bool waitUntilRead (int timeoutMs) const { return isRead() || (mRead.wait (timeoutMs) && isRead()); }
    int loadedCount() const noexcept;

private:
    void finish (bool runWhenRead);

    std::vector<Item> mItems;
    std::atomic<int> mUnread { -1 }; // -1 until staged
    mutable juce::WaitableEvent mRead { true };
    std::mutex mLock; // mWhenRead and the two flags
    bool mFinished = false, mAbandoned = false;
    std::function<void()> mWhenRead;
};

} // namespace VELTRUM
