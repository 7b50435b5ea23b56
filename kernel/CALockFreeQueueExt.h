// A single-producer single-consumer ring of 32-bit integers that moves runs of
// up to `chunk` integers at a time, all or nothing. A reserved empty value
// marks a free cell; a run that contains it is refused.
//
// The cells are std::atomic words: the producer stores with release and the
// consumer loads with acquire, and the consumer frees cells with release before
// the producer (acquire) sees them free. Neither side reads the other's index.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class CALockFreeQueueExt
{
public:
    CALockFreeQueueExt (int capacity, int chunk, int emptyValue);
    virtual ~CALockFreeQueueExt();

    CALockFreeQueueExt (const CALockFreeQueueExt&) = delete;
    CALockFreeQueueExt& operator= (const CALockFreeQueueExt&) = delete;

    // A negative count means `chunk`; a count above `chunk` fails. Fails, storing
    // nothing, when any value is the empty value or any of the cells from the
    // write index is not free.
    bool write (const int32_t* values, int count = -1) noexcept;
    // Same count rule; fails, taking nothing, when any of the cells from the read
    // index is free. Otherwise copies them out and frees them.
    bool read (int32_t* out, int count = -1) noexcept;

    int capacity() const noexcept { return mCapacity; }
    int chunk() const noexcept { return mChunk; }
    int emptyValue() const noexcept { return mEmptyValue; }
    // Owned by one side each; for tests and diagnostics on that side.
    int readIndex() const noexcept { return mReadIndex; }
    int writeIndex() const noexcept { return mWriteIndex; }

private:
    int resolveCount (int count) const noexcept { return count < 0 ? mChunk : count; }

    int mChunk;
    int mEmptyValue;
    std::unique_ptr<std::atomic<int32_t>[]> mCells;
    int mCapacity;
    int mReadIndex = 0;  // consumer only
    int mWriteIndex = 0; // producer only
};
