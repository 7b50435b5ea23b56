// The lock-free rings: hand-over by content, refusal rules, index wrap, and a
// bounded producer/consumer run on two threads (run it under TSan as well).
#include "kernel/CALockFreeQueueExt.h"
#include "kernel/VKCommandQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace VELTRUM;

namespace
{
// Fills a slot with numbers that depend on both n and the word's position, so two slots with
// different n differ in every word after the first. For n = 2, words 1 and 2 hold 129 and 130. A
// slot pieced together from two pushes therefore can't match any single expected slot in a memcmp.
KernelCommandSlot numberedSlot (int n)
{
    KernelCommandSlot slot;
    slot.words[0] = 128;
    for (int i = 1; i < KernelCommand::kSlotWords; ++i)
        slot.words[i] = n * 64 + i;
    return slot;
}
} // namespace

TEST (VKCommandQueue, RefusesTheFreeWordAnywhereAndStaysEmpty)
{
    VKCommandQueue queue (4);
    for (int word : { 0, 1, 17, 32 })
    {
        // Built afresh on each pass, so just one word is the free word and a refusal can be blamed
        // on that position alone.
        KernelCommandSlot slot = numberedSlot (1);
        slot.words[word] = (int32_t) KernelCommand::kFreeWord;
        EXPECT_FALSE (queue.push (slot)) << "word " << word;
    }
    // All four refusals went to the same queue, so an index moved by any one of them would still
    // show here.
    EXPECT_EQ (queue.writeIndex(), 0);
    KernelCommandSlot out;
    EXPECT_FALSE (queue.pop (out));
}

// All eight slots are usable; none is kept back to tell full from empty.
TEST (VKCommandQueue, CapacityPushesThenFullThenOneMoreAfterAPop)
{
    VKCommandQueue queue (8);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (queue.push (numberedSlot (i))) << i;
    // Eight pushes have brought the write index round to the read index, yet the queue is full.
    // Equal indices alone can't tell full from empty.
    EXPECT_FALSE (queue.push (numberedSlot (8)));

    KernelCommandSlot out;
    ASSERT_TRUE (queue.pop (out));
    EXPECT_EQ (0, std::memcmp (out.words, numberedSlot (0).words, sizeof (out.words)));
    // One pop frees exactly one slot: the ninth item fits and the tenth is refused.
    EXPECT_TRUE (queue.push (numberedSlot (8)));
    EXPECT_FALSE (queue.push (numberedSlot (9)));

    // First in, first out, across the wrap.
    for (int i = 1; i <= 8; ++i)
    {
        ASSERT_TRUE (queue.pop (out));
        EXPECT_EQ (out.words[1], i * 64 + 1);
    }
    EXPECT_FALSE (queue.pop (out));
    // Nine pushes and nine pops on eight slots leave both indices at 9 mod 8 = 1.
    EXPECT_EQ (queue.readIndex(), 1);
    EXPECT_EQ (queue.writeIndex(), 1);
}

// Template arguments are the number of slots, the words per slot and the empty value, here -1.
TEST (VKCommandQueueT, SlotOfEmptyValuesIsFreeAndEmptyValueIsRefused)
{
    VKCommandQueueT<16, 8, -1> queue;
    int32_t command[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    int32_t out[8] = {};
    EXPECT_FALSE (queue.pop (out));

    command[5] = -1;
    EXPECT_FALSE (queue.push (command));
    // The valid value has to be put back, or every push below would be refused too.
    command[5] = 6;

    for (int i = 0; i < 16; ++i)
    {
        // Only the first word changes, running from 100 to 115 to show the order; the constant 8
        // in the last word shows that the end of the slot came across too.
        command[0] = 100 + i;
        ASSERT_TRUE (queue.push (command));
    }
    EXPECT_FALSE (queue.push (command));
    for (int i = 0; i < 16; ++i)
    {
        ASSERT_TRUE (queue.pop (out));
        EXPECT_EQ (out[0], 100 + i);
        EXPECT_EQ (out[7], 8);
    }
    EXPECT_FALSE (queue.pop (out));
}

TEST (CALockFreeQueueExt, CountRules)
{
    // Arguments are the number of cells, the chunk size and the empty value. The chunk is the
    // largest count per call and also the default.
    CALockFreeQueueExt ring (32, 4, -1);
    const int32_t values[5] = { 1, 2, 3, 4, 5 };
    int32_t out[5] = {};

    // A count of zero succeeds and leaves the index alone.
    EXPECT_TRUE (ring.write (values, 0));
    EXPECT_EQ (ring.writeIndex(), 0);
    EXPECT_FALSE (ring.write (values, 5)) << "above chunk fails on an empty ring";
    EXPECT_FALSE (ring.read (out, 1)) << "nothing to read";

    // The empty value comes second, so a ring that stored values while still checking them would
    // leave the 7 behind for the next read.
    const int32_t withEmpty[4] = { 7, -1, 8, 9 };
    EXPECT_FALSE (ring.write (withEmpty, 4));
    EXPECT_FALSE (ring.read (out, 1)) << "a refused write stores nothing";

    EXPECT_TRUE (ring.write (values)) << "default count is the chunk";
    EXPECT_EQ (ring.writeIndex(), 4);
    EXPECT_FALSE (ring.read (out, 5));
    // Gets all four values, so the refused read of five consumed none of them.
    ASSERT_TRUE (ring.read (out));
    EXPECT_EQ (out[0], 1);
    EXPECT_EQ (out[3], 4);
}

TEST (CALockFreeQueueExt, AllOrNothingWhenTheRingIsNearlyFull)
{
    // Ten cells are not a multiple of the chunk, so two full writes leave a remainder of 2 to test
    // against.
    CALockFreeQueueExt ring (10, 4, -1);
    const int32_t values[4] = { 10, 11, 12, 13 };
    int32_t out[4] = {};
    ASSERT_TRUE (ring.write (values, 4));
    ASSERT_TRUE (ring.write (values, 4));
    EXPECT_FALSE (ring.write (values, 4)) << "only 2 cells are free";
    EXPECT_TRUE (ring.write (values, 2));
    EXPECT_FALSE (ring.write (values, 1));

    // Reading more than is stored fails and takes nothing.
    ASSERT_TRUE (ring.read (out, 4));
    ASSERT_TRUE (ring.read (out, 4));
    EXPECT_FALSE (ring.read (out, 3));
    ASSERT_TRUE (ring.read (out, 2));
    EXPECT_EQ (out[0], 10);
    EXPECT_EQ (out[1], 11);
    // Ten values read from ten cells bring the read index back to 0.
    EXPECT_EQ (ring.readIndex(), 0);
}

TEST (CALockFreeQueueExt, IndicesWrapBackToZero)
{
    CALockFreeQueueExt ring (6900, 2, -1);
    int32_t pair[2] = {};
    int32_t out[2] = {};
    for (int i = 0; i < 3450; ++i)
    {
        pair[0] = i;
        // Starts at -2 and falls, so it never equals the empty value -1, while other negative
        // numbers are shown to pass.
        pair[1] = -2 - i;
        ASSERT_TRUE (ring.write (pair, 2)) << i;
    }
    // 3450 pairs fill the 6900 cells exactly, so the ring is full with its write index back at 0.
    EXPECT_FALSE (ring.write (pair, 2));
    EXPECT_EQ (ring.writeIndex(), 0);
    for (int i = 0; i < 3450; ++i)
    {
        ASSERT_TRUE (ring.read (out, 2)) << i;
        ASSERT_EQ (out[0], i);
        ASSERT_EQ (out[1], -2 - i);
    }
    EXPECT_EQ (ring.readIndex(), 0);
    EXPECT_EQ (ring.writeIndex(), 0);
}

//==============================================================================
// Two threads: every item arrives once, whole and in order. Bounded in count
// and in time; a stall fails rather than hangs.
namespace
{
// With 16 slots this takes the command queue round 6250 times, and the integer ring, holding 8
// records, 12500 times.
constexpr int kStressItems = 100000;
// The limit only stops a stalled hand-over: on a machine busy with other
// work, two yielding threads can need far longer than on an idle one.
constexpr auto kStressTimeLimit = std::chrono::seconds (120);
} // namespace

TEST (RingStress, CommandQueueHandsOverWholeSlotsInOrder)
{
    VKCommandQueue queue (16);
    std::atomic<bool> stop { false };
    const auto deadline = std::chrono::steady_clock::now() + kStressTimeLimit;

    std::thread producer ([&] {
        // n advances only after an accepted push, so a number refused by a full queue is tried
        // again and no gap appears in the sequence.
        for (int n = 0; n < kStressItems && ! stop.load(); )
            if (queue.push (numberedSlot (n)))
                ++n;
            else
                std::this_thread::yield();
    });

    int received = 0;
    bool intact = true;
    KernelCommandSlot out;
    while (received < kStressItems && std::chrono::steady_clock::now() < deadline)
    {
        if (! queue.pop (out))
        {
            std::this_thread::yield();
            continue;
        }
        // Expecting the next number in sequence catches lost, repeated and reordered slots as well
        // as mixed ones.
        const KernelCommandSlot expected = numberedSlot (received);
        // Recorded in a flag because an ASSERT would return from the test with the producer still
        // joinable, and destroying such a std::thread ends the process.
        if (std::memcmp (out.words, expected.words, sizeof (out.words)) != 0)
            intact = false;
        ++received;
    }
    // Must come before the join: if the deadline ended the loop, the producer may be retrying on a
    // full queue that nobody empties any more.
    stop.store (true);
    producer.join();

    EXPECT_TRUE (intact);
    EXPECT_EQ (received, kStressItems);
}

TEST (RingStress, IntegerRingHandsOverWholeRecordsInOrder)
{
    CALockFreeQueueExt ring (32, 4, -1);
    std::atomic<bool> stop { false };
    const auto deadline = std::chrono::steady_clock::now() + kStressTimeLimit;

    std::thread producer ([&] {
        int32_t record[4];
        for (int n = 0; n < kStressItems && ! stop.load(); )
        {
            // Record 2 is 8, 9, 10, 11. Values are never negative, so none can be the empty value
            // -1.
            for (int i = 0; i < 4; ++i)
                record[i] = n * 4 + i;
            if (ring.write (record, 4))
                ++n;
            else
                std::this_thread::yield();
        }
    });

    int received = 0;
    bool intact = true;
    int32_t out[4];
    while (received < kStressItems && std::chrono::steady_clock::now() < deadline)
    {
        if (! ring.read (out, 4))
        {
            std::this_thread::yield();
            continue;
        }
        for (int i = 0; i < 4; ++i)
            if (out[i] != received * 4 + i)
                intact = false;
        ++received;
    }
    stop.store (true);
    producer.join();

    // A stall leaves this flag true, so the count below is needed to catch it.
    EXPECT_TRUE (intact);
    EXPECT_EQ (received, kStressItems);
}
