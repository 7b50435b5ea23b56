/*
 * Each side scans the whole run from its own index first and touches cells only in a second pass,
 * so a refused call leaves the ring and that index as they were. The cells themselves tell whether
 * they are free, so the two sides share no count and the ring can fill up completely.
 */
#include "kernel/CALockFreeQueueExt.h"

CALockFreeQueueExt::CALockFreeQueueExt (int capacity, int chunk, int emptyValue)
    : mChunk (chunk > 0 ? chunk : 1),
      mEmptyValue (emptyValue),
      mCapacity (capacity > 0 ? capacity : 1)
{
    // A run can never be longer than the ring.
    if (mChunk > mCapacity)
        mChunk = mCapacity;

    mCells.reset (new std::atomic<int32_t>[(size_t) mCapacity]);
    for (int i = 0; i < mCapacity; ++i)
        mCells[i].store (mEmptyValue, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

CALockFreeQueueExt::~CALockFreeQueueExt() = default;

bool CALockFreeQueueExt::write (const int32_t* values, int count) noexcept
{
    count = resolveCount (count);
    if (count > mChunk)
        return false;
    if (count == 0)
        return true;

    // Stored as data, the empty value would read as a free cell and the reader would stop in front
    // of it.
    for (int i = 0; i < count; ++i)
        if (values[i] == mEmptyValue)
            return false;

    for (int i = 0, c = mWriteIndex; i < count; ++i, c = (c + 1) % mCapacity)
        if (mCells[c].load (std::memory_order_acquire) != mEmptyValue)
            return false;

    // With capacity 4, index 3 and count 2, the run fills cells 3 and 0 and the index becomes 1.
    int c = mWriteIndex;
    for (int i = 0; i < count; ++i, c = (c + 1) % mCapacity)
        mCells[c].store (values[i], std::memory_order_release);

    mWriteIndex = c;
    return true;
}

bool CALockFreeQueueExt::read (int32_t* out, int count) noexcept
{
    count = resolveCount (count);
    if (count > mChunk)
        return false;
    if (count == 0)
        return true;

    for (int i = 0, c = mReadIndex; i < count; ++i, c = (c + 1) % mCapacity)
        if (mCells[c].load (std::memory_order_acquire) == mEmptyValue)
            return false;

    int c = mReadIndex;
    for (int i = 0; i < count; ++i, c = (c + 1) % mCapacity)
    {
        // Copy first, then free: once the empty value is stored, the writer may refill the cell.
        out[i] = mCells[c].load (std::memory_order_acquire);
        mCells[c].store (mEmptyValue, std::memory_order_release);
    }

    mReadIndex = c;
    return true;
}
