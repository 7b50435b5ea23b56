// Single-producer single-consumer rings of fixed-size slots that hand a slot
// over by its content: a reserved "free" word marks a free cell, and a value
// equal to it may never be stored.
//
// The producer writes only into a slot that is entirely free and never writes
// the free word; the consumer takes only a slot that is entirely filled and
// frees it after copying it out. Each side keeps its own index and never reads
// the other's. Every cell is a std::atomic word: the producer stores with
// release and the consumer loads with acquire, so whatever a command points at
// (a stream, a buffer) is visible to the consumer once it sees the slot full,
// and the freeing is visible to the producer before it refills the slot.
#pragma once

#include "engine/runtime/KRMCommandMessages.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace VELTRUM
{
namespace detail
{
// The shared hand-over of both slot rings: `words` words per slot, `freeWord`
// as the free marker, a run-time slot count.
class SlotRingCore
{
public:
    SlotRingCore (int slotCount, int wordsPerSlot, uint32_t freeWord);
    ~SlotRingCore() = default;
    SlotRingCore (const SlotRingCore&) = delete;
    SlotRingCore& operator= (const SlotRingCore&) = delete;

    // False when any given word is the free marker or the slot at the write
    // index is not free (the ring is full). Otherwise copies every word.
    bool push (const uint32_t* words) noexcept;
    // False when any word of the slot at the read index is free (empty ring, or
    // a slot not completely written). Otherwise copies it out and frees it.
    bool pop (uint32_t* out) noexcept;

    int slotCount() const noexcept { return mSlotCount; }
    int wordsPerSlot() const noexcept { return mWordsPerSlot; }
    // Owned by one side each; for tests and diagnostics on that side.
    int readIndex() const noexcept { return mReadIndex; }
    int writeIndex() const noexcept { return mWriteIndex; }

private:
    std::atomic<uint32_t>* slotAt (int index) const noexcept { return mCells.get() + (size_t) index * (size_t) mWordsPerSlot; }

    std::unique_ptr<std::atomic<uint32_t>[]> mCells;
    int mSlotCount;
    int mWordsPerSlot;
    uint32_t mFreeWord;
    int mReadIndex = 0;  // consumer only
    int mWriteIndex = 0; // producer only
};
} // namespace detail

//==============================================================================
// The command and event ring of 132-byte slots; 0xFAFAFAFA marks a free word.
class VKCommandQueue
{
public:
    explicit VKCommandQueue (int capacity);
    virtual ~VKCommandQueue();

    bool push (const KernelCommandSlot& slot) noexcept;
    bool pop (KernelCommandSlot& out) noexcept;

    int capacity() const noexcept { return mCore.slotCount(); }
    int readIndex() const noexcept { return mCore.readIndex(); }
    int writeIndex() const noexcept { return mCore.writeIndex(); }

private:
    detail::SlotRingCore mCore;
};

//==============================================================================
// A ring of SlotCount commands of Words integers; a slot whose words all hold
// EmptyValue is free. Used for short transport and clock records.
template <int SlotCount, int Words, int32_t EmptyValue>
class VKCommandQueueT
{
public:
    static_assert (SlotCount > 0 && Words > 0, "a ring needs slots and words");

    VKCommandQueueT() : mCore (SlotCount, Words, (uint32_t) EmptyValue) {}
    virtual ~VKCommandQueueT() = default;

    bool push (const int32_t* command) noexcept { return mCore.push (reinterpret_cast<const uint32_t*> (command)); }
    bool pop (int32_t* out) noexcept { return mCore.pop (reinterpret_cast<uint32_t*> (out)); }

    static constexpr int slotCount() noexcept { return SlotCount; }
    static constexpr int wordsPerSlot() noexcept { return Words; }
    int readIndex() const noexcept { return mCore.readIndex(); }
    int writeIndex() const noexcept { return mCore.writeIndex(); }

private:
    detail::SlotRingCore mCore;
};

} // namespace VELTRUM
