#include "kernel/VKCommandQueue.h"

namespace VELTRUM
{
namespace detail
{
SlotRingCore::SlotRingCore (int slotCount, int wordsPerSlot, uint32_t freeWord)
    : mSlotCount (slotCount > 0 ? slotCount : 1),
      mWordsPerSlot (wordsPerSlot > 0 ? wordsPerSlot : 1),
      mFreeWord (freeWord)
{
    const size_t cells = (size_t) mSlotCount * (size_t) mWordsPerSlot;
    mCells.reset (new std::atomic<uint32_t>[cells]);
    for (size_t i = 0; i < cells; ++i)
        mCells[i].store (mFreeWord, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

bool SlotRingCore::push (const uint32_t* words) noexcept
{
    for (int i = 0; i < mWordsPerSlot; ++i)
        if (words[i] == mFreeWord)
            return false;

    std::atomic<uint32_t>* slot = slotAt (mWriteIndex);
    // The consumer frees a slot word by word after copying it; every word must
    // be free before the producer may write any of them.
    for (int i = 0; i < mWordsPerSlot; ++i)
        if (slot[i].load (std::memory_order_acquire) != mFreeWord)
            return false;

    for (int i = 0; i < mWordsPerSlot; ++i)
        slot[i].store (words[i], std::memory_order_release);

    mWriteIndex = (mWriteIndex + 1) % mSlotCount;
    return true;
}

bool SlotRingCore::pop (uint32_t* out) noexcept
{
    std::atomic<uint32_t>* slot = slotAt (mReadIndex);
    // Check every word before anything is copied or freed: a slot that still
    // holds a free word is empty or not completely written, and stays as it is.
    for (int i = 0; i < mWordsPerSlot; ++i)
        if (slot[i].load (std::memory_order_acquire) == mFreeWord)
            return false;

    for (int i = 0; i < mWordsPerSlot; ++i)
        out[i] = slot[i].load (std::memory_order_acquire);

    for (int i = 0; i < mWordsPerSlot; ++i)
        slot[i].store (mFreeWord, std::memory_order_release);

    mReadIndex = (mReadIndex + 1) % mSlotCount;
    return true;
}
} // namespace detail

//==============================================================================
VKCommandQueue::VKCommandQueue (int capacity)
    : mCore (capacity, KernelCommand::kSlotWords, KernelCommand::kFreeWord)
{
}

VKCommandQueue::~VKCommandQueue() = default;

bool VKCommandQueue::push (const KernelCommandSlot& slot) noexcept
{
    return mCore.push (reinterpret_cast<const uint32_t*> (slot.words));
}

bool VKCommandQueue::pop (KernelCommandSlot& out) noexcept
{
    return mCore.pop (reinterpret_cast<uint32_t*> (out.words));
}

} // namespace VELTRUM
