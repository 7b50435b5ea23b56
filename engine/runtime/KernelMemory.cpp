/*
 * Hands out delay memory and signals from fixed stores, and moves delay samples between the users'
 * work areas and their ring buffers. A long buffer is claimed after init, exchanges samples in
 * transferBlock once per block, and goes back through releaseEntry. Claims publish how many spare
 * stripes they have reached in an atomic, which the committing side reads to keep memory ready
 * ahead of them; a mutex guards the rest of the commit state. Signals come from two free lists,
 * linked by index and chosen by rate code.
 */
#include "engine/runtime/KernelMemory.h"

#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace VELTRUM
{
//==============================================================================
void fillSignal (Signal& signal, float value) noexcept
{
    // The rate code is checked before valueCount is used; a signal with another code raises a
    // fault and keeps its values.
    const int rate = signal.rateCode();
    if (rate != Signal::kRateAudio && rate != Signal::kRateControl && rate != Signal::kRateScalar)
    {
        KernelFault::raise (kFaultSignalRate, kFaultSignalRateSub);
        return;
    }
    const int n = signal.valueCount();
    for (int i = 0; i < n; ++i)
        signal.values[i] = value;
}

//==============================================================================
DelayBlockPool::DelayBlockPool() noexcept
{
    // The last block's 0 matches neither the free mark nor the used mark, so the search cannot
    // take it and a release cannot free it.
    for (int i = 0; i < kBlockCount - 1; ++i)
        mMap[i] = 1;
    mMap[kBlockCount - 1] = 0;
}

float* DelayBlockPool::allocateDelayBlocks (int n) noexcept
{
    if (n < 1 || n > kBlockCount - 1)
        return nullptr;

    // The last start tried still ends the run before the reserved block: for n = 774 it is 2425,
    // and the run ends at block 3198. A search that finds 5 free blocks from start 0 and then a
    // used one goes on at start 6.
    for (int start = 0; start <= kBlockCount - 1 - n; ++start)
    {
        int run = 0;
        while (run < n && mMap[start + run] == 1)
            ++run;
        if (run == n)
        {
            for (int i = 0; i < n; ++i)
                mMap[start + i] = -1;
            return mBlocks + (size_t) start * kBlockFloats;
        }
        start += run; // the block at start + run is taken: no run can begin before it
    }
    return nullptr;
}

void DelayBlockPool::releaseDelayBlocks (const float* address, int n) noexcept
{
    // The address is compared with the pool's start before the subtraction, since a negative
    // difference would turn into a huge unsigned offset.
    if (address == nullptr || n < 1 || address < mBlocks)
        return;
    const size_t offset = (size_t) (address - mBlocks);
    if (offset % kBlockFloats != 0)
        return;
    const size_t first = offset / kBlockFloats;
    if (first + (size_t) n > (size_t) (kBlockCount - 1))
        return;
    // Only blocks marked used change, so releasing a run that is already free has no effect.
    for (size_t i = first; i < first + (size_t) n; ++i)
        if (mMap[i] == -1)
            mMap[i] = 1;
}

void DelayBlockPool::commitBlocks (int count) noexcept
{
    // The clamp keeps the committed range inside mBlocks, whatever count is asked for.
    count = count < 0 ? 0 : (count > kBlockCount ? kBlockCount : count);
    platform::commitMemory (mBlocks, sizeof (float) * (size_t) count * kBlockFloats);
}

//==============================================================================
LongBufferTable::LongBufferTable() noexcept = default;

// Any kind but kKindLong gets the short length. At 48000 Hz a long entry needs 104489.8 samples,
// which scaledLength rounds up to 104490 and then to 104512, the next multiple of 32. The cap
// keeps an entry inside its slot at rates above the largest one.
int LongBufferTable::entryLength (int kind, float rate) noexcept
{
    const bool isLong = kind == kKindLong;
    const int n = scaledLength (isLong ? kLongFloats : kShortFloats, rate > 0.0f ? rate : kReferenceSampleRate, 32);
    const int capacity = isLong ? kLongCapacity : kShortCapacity;
    return n < capacity ? n : capacity;
}

LongBufferTable::~LongBufferTable()
{
    freeMemory();
}

// Can be called again: the old memory goes first, and every entry, count and occupancy mark is
// reset, so buffers claimed before are no longer valid. On failure the table stays disabled,
// because freeMemory has already cleared mEnabled.
bool LongBufferTable::init (KernelGlobals* globals) noexcept
{
    freeMemory();
    for (auto& e : mEntries)
        e = LongBufferEntry();
    std::memset (mCounts, 0, sizeof (mCounts));
    std::memset (mInput, 0, sizeof (mInput));
    std::memset (mOutput, 0, sizeof (mOutput));
    std::memset (mOccupied, 0, sizeof (mOccupied));

    // The block comes from calloc: address space only, until commitMemory faults
    // in the part the entries may take at the running rate. Nothing clears it:
    // an entry reads as silence where it has not been written since it was taken.
    static_assert (alignof (std::max_align_t) >= 16, "calloc's blocks keep the 16-byte alignment");
    auto* block = static_cast<uint8_t*> (std::calloc (1, kBlockBytes));
    auto* silent = static_cast<float*> (platform::alignedAllocate (sizeof (float) * kSilentFloats));
    // Either allocation may have failed alone, so both are released; free accepts null.
    if (block == nullptr || silent == nullptr)
    {
        std::free (block);
        platform::alignedFree (silent);
        return false;
    }
    mGlobals = globals;
    mLastTransferSteps = 0;
    mSparesReached.store (0, std::memory_order_relaxed);
    mSparesPromised.store (0, std::memory_order_relaxed);
    {
        // The committing thread may look at the block at any time.
        const std::lock_guard<std::mutex> lock (mCommitLock);
        mBlock = block;
        mSilent = silent;
        mCommitRate = 0.0f;
        mCommittedStripes = 0;
        mCommittedBytes = 0;
    }
    // Set last, once the block, the silent buffer and the cleared entries are all in place for
    // transferBlock.
    mEnabled = true;
    return true;
}

// Entries keep their buffer pointers into the freed block. Clearing mEnabled makes transferBlock
// return before it follows them, and init resets them. The lock makes this wait for a commit that
// is still touching the block.
void LongBufferTable::freeMemory() noexcept
{
    mEnabled = false;
    const std::lock_guard<std::mutex> lock (mCommitLock);
    std::free (mBlock);
    platform::alignedFree (mSilent);
    mBlock = nullptr;
    mSilent = nullptr;
    mCommitRate = 0.0f;
    mCommittedStripes = 0;
    mCommittedBytes = 0;
}

// Gives the row of mCounts for a kind, or -1 for an unknown one, such as the 255 in a free entry's
// descriptor.
int LongBufferTable::countIndex (int kind) noexcept
{
    switch (kind)
    {
        case kKindLong: return 0;
        case kKindThree: return 1;
        case kKindShort: return 2;
        case kKindFour: return 3;
        default: return -1;
    }
}

int LongBufferTable::programCount (int kind, int program) const noexcept
{
    const int k = countIndex (kind);
    return (k >= 0 && program >= 0 && program < 17) ? mCounts[k][program] : 0;
}

// A stripe holds its two long slots first and its four short ones from kShortBase on, so slot 3
// lies one short capacity past kShortBase. Slots are spaced by their capacity at the largest rate,
// so addresses do not move when the rate changes.
float* LongBufferTable::slotAddress (int stripe, int slot) const noexcept
{
    uint8_t* base = mBlock + (size_t) stripe * kStripeBytes;
    if (slot < kLongSlots)
        return reinterpret_cast<float*> (base + (size_t) slot * kLongCapacity * sizeof (float));
    return reinterpret_cast<float*> (base + kShortBase + (size_t) (slot - kLongSlots) * kShortCapacity * sizeof (float));
}

// The program must be in 0..16, as it indexes its own stripe directly. Long buffers look at slots
// 0-1 and short ones at 2-5. If program 3 already holds two long buffers, its third goes to slot 0
// of stripe 17, provided that is free.
bool LongBufferTable::findSlot (int kind, int program, int& stripe, int& slot) const noexcept
{
    const int firstSlot = kind == kKindLong ? 0 : kLongSlots;
    const int lastSlot = kind == kKindLong ? kLongSlots : kLongSlots + kShortSlots;

    // The program's own stripe first, then the spare stripes in order.
    auto search = [&] (int s) {
        for (int k = firstSlot; k < lastSlot; ++k)
            if (! mOccupied[s][k])
            {
                stripe = s;
                slot = k;
                return true;
            }
        return false;
    };
    if (search (program))
        return true;
    for (int s = kProgramStripes; s < kStripeCount; ++s)
        if (search (s))
            return true;
    return false;
}

// Nothing is written until both a free entry and a free slot are found, so a failed claim leaves
// nothing to undo.
int LongBufferTable::claimEntry (int kind, int program, int usedLength) noexcept
{
    if (program < 0 || program > 16)
    {
        KernelFault::raise (kFaultLongBufferProgram, kFaultLongBufferProgramSub);
        return -1;
    }

    int index = -1;
    // A length of 0 marks a free entry. The search is needed for kinds 3 and 4 too, but they leave
    // the length at 0, so the next claim can get the same index.
    for (int i = 0; i < kEntryCount; ++i)
        if (mEntries[i].length == 0)
        {
            index = i;
            break;
        }
    if (index < 0)
    {
        KernelFault::raise (kFaultLongBufferFull, kFaultLongBufferFullSub);
        return -1;
    }

    if (kind != kKindShort && kind != kKindLong)
        return index; // other kinds only ask for a free index

    // The block is null before init and after freeMemory, and slotAddress would otherwise build a
    // pointer from it.
    if (mBlock == nullptr)
        return -1;

    int stripe = -1, slot = -1;
    if (! findSlot (kind, program, stripe, slot))
    {
        KernelFault::raise (kFaultLongBufferFull, kFaultLongBufferFullSub);
        return -1;
    }

    LongBufferEntry& e = mEntries[index];
    // The length is fixed at the rate in force now; a later rate change does not resize an entry
    // already claimed.
    e.length = entryLength (kind, mGlobals != nullptr ? mGlobals->mSampleRate : kReferenceSampleRate);
    e.buffer = slotAddress (stripe, slot);
    e.stripe = (int16_t) stripe;
    e.stripeSlot = (int16_t) slot;
    // The fresh flag (byte 2) would keep a previous user's samples from being
    // heard until the new user has filled the buffer once, which silences a long
    // delay for two seconds. The written extent does that job sample by sample:
    // what has not been written since the take reads as silence, so the first
    // echo sounds at once, and the buffer needs no clearing.
    e.descriptor = (uint32_t) kind | ((uint32_t) program << 8) | ((uint32_t) index << 24);
    e.usedLength = usedLength;
    e.writePosition = 0;
    e.previousWritePosition = 0;
    e.delay = 0;
    e.filled = 0;
    // The work areas too: a new user must not read the last block of the old one.
    std::memset (mInput[index], 0, sizeof (mInput[index]));
    std::memset (mOutput[index], 0, sizeof (mOutput[index]));
    mOccupied[stripe][slot] = true;
    ++mCounts[countIndex (kind)][program];
    // Keeps the highest spare reached: stripe 19 gives 3. Releases do not lower it, so the
    // committed reserve never shrinks behind a buffer that comes and goes.
    if (stripe >= kProgramStripes && stripe - kProgramStripes + 1 > mSparesReached.load (std::memory_order_relaxed))
        mSparesReached.store (stripe - kProgramStripes + 1, std::memory_order_relaxed);
    return index;
}

void LongBufferTable::releaseEntry (int index) noexcept
{
    if (index < 0 || index >= kEntryCount)
        return;
    LongBufferEntry& e = mEntries[index];
    std::memset (mInput[index], 0, sizeof (mInput[index]));
    std::memset (mOutput[index], 0, sizeof (mOutput[index]));

    // Only a claimed entry has a count and a slot to give back, so a second release changes
    // neither.
    if (e.length > 0)
    {
        // Unpacks what claimEntry stored: a long buffer of program 3 in entry 7 has the descriptor
        // 0x07000302, which gives kind 2 and program 3.
        const int kind = (int) (e.descriptor & 0xFF);
        const int program = (int) ((e.descriptor >> 8) & 0xFF);
        const int k = countIndex (kind);
        if (k >= 0 && program < 17 && mCounts[k][program] > 0)
            --mCounts[k][program];
        if (e.stripe >= 0 && e.stripeSlot >= 0)
            mOccupied[e.stripe][e.stripeSlot] = false;
    }

    e.descriptor = 255;
    e.length = 0;
    e.writePosition = 0;
    e.previousWritePosition = 0;
    e.delay = 0;
    e.buffer = nullptr;
    e.stripe = -1;
    e.stripeSlot = -1;
    e.filled = 0;
}

// The range must not cross the end of the ring; transferBlock splits it where it would. With 96
// samples filled, a read of 64 from position 64 copies 32 and adds 32 zeros.
void LongBufferTable::readRing (const LongBufferEntry& e, int p, int n, float* out) noexcept
{
    // Positions below the written extent hold this user's samples; the rest read as silence.
    const int valid = e.filled >= e.length ? n : (e.filled > p ? (e.filled - p < n ? e.filled - p : n) : 0);
    if (valid > 0)
        std::memcpy (out, e.buffer + p, sizeof (float) * (size_t) valid);
    for (int j = valid; j < n; ++j)
        out[j] = 0.0f;
}

// Input goes in before output is read, so short delays can reach the samples of this very block.
// The routine reads writePosition but does not advance it; the handle gives its user the address.
void LongBufferTable::transferBlock() noexcept
{
    if (! mEnabled)
        return;

    int steps = 0;
    for (int i = 0; i < kEntryCount; ++i)
    {
        LongBufferEntry& e = mEntries[i];
        const int L = e.length;
        if (L <= 0 || e.buffer == nullptr)
            continue;

        // 1. The 32 new samples go in at the previous write position.
        int w = e.previousWritePosition % L;
        // The remainder of a negative number is negative in C++, so one length is added to bring
        // the position back into the ring.
        if (w < 0)
            w += L;
        // Each position wraps on its own, so a block that crosses the end continues at 0. The
        // extent below grows only without a gap: with 64 filled, a write at 64 makes it 96, while
        // a write at 128 leaves it at 64.
        for (int j = 0; j < 32; ++j)
            e.buffer[(w + j) % L] = mInput[i][j];
        // The written extent grows while the writes run on from it without a gap.
        if (e.filled < L && w <= e.filled)
            e.filled = w + 32 < L ? (w + 32 > e.filled ? w + 32 : e.filled) : L;
        ++steps;

        // 2. Read position, wrapped into the buffer.
        int r = (e.writePosition - e.delay - 2) % L;
        // With a length of 96000, writePosition 32 and delay 80, the position is -50 and wraps to
        // 95950.
        if (r < 0)
            r += L;

        const bool fresh = (e.descriptor & 0xFF0000u) != 0;
        if (fresh)
        {
            std::memcpy (mOutput[i], mSilent, sizeof (float) * 64);
            ++steps;
        }
        else if (r > L - 64)
        {
            // Fewer than 64 samples remain before the end, so the rest comes from the start of the
            // ring: from 95950 in a ring of 96000, 50 samples are read there and 14 from position
            // 0.
            const int n1 = L - r;
            readRing (e, r, n1, mOutput[i]);
            readRing (e, 0, 64 - n1, mOutput[i] + n1);
            steps += 2;
        }
        else
        {
            readRing (e, r, 64, mOutput[i]);
            ++steps;
        }

        // 4. A fresh buffer delivers silence until it has been filled once.
        if (fresh && e.writePosition >= e.usedLength - 32)
            e.descriptor &= ~0xFF0000u;

        // The next call stores its input where writePosition stands now, so the samples go in one
        // block after the position was set.
        e.previousWritePosition = e.writePosition;
    }
    mLastTransferSteps = steps;
}

// Works through the stripes from the bottom and remembers how far it came, so a repeated call at
// the same rate touches only stripes added since. The lock is held throughout, so freeMemory
// cannot take the block away meanwhile.
void LongBufferTable::commitMemory (float rate) noexcept
{
    const std::lock_guard<std::mutex> lock (mCommitLock);
    // The negated test turns away NaN as well as zero and negative rates.
    if (mBlock == nullptr || ! (rate > 0.0f))
        return;
    if (rate != mCommitRate)
    {
        // A new rate takes more (or less) of each slot: commit afresh.
        mCommitRate = rate;
        mCommittedStripes = 0;
        mCommittedBytes = 0;
    }
    // A promise may run ahead of the claims, or claims may pass it; the larger of the two decides.
    const int reached = std::max (mSparesReached.load (std::memory_order_relaxed),
                                  mSparesPromised.load (std::memory_order_relaxed));
    // With 3 spares reached this asks for 17 + 3 + 4 = 24 stripes, and at most for the 68 that
    // exist.
    int wanted = kProgramStripes + reached + kSpareReserve;
    wanted = wanted < kStripeCount ? wanted : kStripeCount;
    const size_t longBytes = sizeof (float) * (size_t) entryLength (kKindLong, rate);
    const size_t shortBytes = sizeof (float) * (size_t) entryLength (kKindShort, rate);
    for (; mCommittedStripes < wanted; ++mCommittedStripes)
    {
        for (int k = 0; k < kLongSlots + kShortSlots; ++k)
        {
            // Only the part of a slot that an entry fills at this rate is committed, not its full
            // capacity.
            const size_t bytes = k < kLongSlots ? longBytes : shortBytes;
            if (platform::commitMemory (slotAddress (mCommittedStripes, k), bytes))
                mCommittedBytes += bytes;
        }
    }
}

void LongBufferTable::commitAhead() noexcept
{
    float rate = 0.0f;
    {
        // The lock ends with this scope because commitMemory takes the same mutex, which a thread
        // cannot lock twice.
        const std::lock_guard<std::mutex> lock (mCommitLock);
        rate = mCommitRate;
    }
    // Nothing before the first commit at a known rate (init and rate changes).
    commitMemory (rate);
}

// If program 0 takes 5 long and 6 short lines and program 1 takes 3 long ones, 3 + 1 = 4 long
// lines overflow and fill 2 spares, while 2 short lines overflow and fit in 1. Both kinds share
// the same spares, so the answer is the larger number, 2.
int LongBufferTable::spareStripesFor (const int (&longLines)[kProgramStripes],
                                      const int (&shortLines)[kProgramStripes]) noexcept
{
    int longOverflow = 0, shortOverflow = 0;
    for (int p = 0; p < kProgramStripes; ++p)
    {
        // Clamped per program, because slots one program leaves free in its own stripe are not
        // lent to another.
        longOverflow += std::max (0, longLines[p] - kLongSlots);
        shortOverflow += std::max (0, shortLines[p] - kShortSlots);
    }
    // Long and short slots of the spares fill from the first spare on, each kind on its own.
    const int spares = std::max ((longOverflow + kLongSlots - 1) / kLongSlots, (shortOverflow + kShortSlots - 1) / kShortSlots);
    return std::min (spares, kStripeCount - kProgramStripes);
}

void LongBufferTable::commitSpares (int spares) noexcept
{
    int promised = mSparesPromised.load (std::memory_order_relaxed);
    // Raises the promise to at least this number and never lowers it. A failed exchange reloads
    // the current value, so the loop ends as soon as another thread has promised as much or more.
    while (spares > promised && ! mSparesPromised.compare_exchange_weak (promised, spares, std::memory_order_relaxed))
    {
    }
    // Without a rate from an earlier commitMemory this commits nothing, but the promise stays and
    // counts in the first real commit.
    commitAhead();
}

size_t LongBufferTable::committedBytes() const noexcept
{
    // The cast allows a const method to lock the mutex, which is not declared mutable.
    const std::lock_guard<std::mutex> lock (const_cast<std::mutex&> (mCommitLock));
    return mCommittedBytes;
}

// Returns true only when a short or long buffer was claimed. The handle then points straight into
// the table's arrays, so it must not outlive the table or be used after the entry's release.
bool acquireProgramDelayBuffer (LongBufferHandle& handle, int kind, int program, int usedLength, LongBufferTable& table) noexcept
{
    handle = LongBufferHandle();
    handle.table = &table;
    const int index = table.claimEntry (kind, program, usedLength);
    if (index < 0 || (kind != LongBufferTable::kKindShort && kind != LongBufferTable::kKindLong))
    {
        // Kinds 3 and 4 return false even when they succeed: their free index, or -1, is in
        // handle.entry, and the sample pointers stay null.
        handle.entry = kind == LongBufferTable::kKindShort || kind == LongBufferTable::kKindLong ? -1 : index;
        return false;
    }
    LongBufferEntry& e = table.entry (index);
    handle.entry = index;
    handle.input = table.inputArea (index);
    handle.output = table.outputArea (index);
    handle.delay = &e.delay;
    handle.writePosition = &e.writePosition;
    return true;
}

void releaseProgramDelayBuffer (LongBufferTable& table, int entry) noexcept
{
    // Negative entries, such as the -1 of a failed claim, pass this test and are ignored by
    // releaseEntry.
    if (entry > LongBufferTable::kEntryCount - 1)
        return;
    table.releaseEntry (entry);
}

//==============================================================================
SignalPools::SignalPools() noexcept
{
    reset();
}

// Links each pool in index order, 0 to 1 and so on, with -1 at the end. Signals still held become
// free too, so no one may go on using one after a reset.
void SignalPools::reset() noexcept
{
    for (int i = 0; i < kAudioCount; ++i)
    {
        Signal& s = mAudio[i];
        s.index = (int16_t) i;
        s.nextFree = (int16_t) (i + 1 < kAudioCount ? i + 1 : -1);
        s.flags = ((uint32_t) Signal::kRateAudio << Signal::kRateShift) | Signal::kFreeBit | Signal::kPooledBit;
        s.offset = 0.5f;
    }
    for (int i = 0; i < kControlCount; ++i)
    {
        Signal& s = mControl[i];
        s.index = (int16_t) i;
        s.nextFree = (int16_t) (i + 1 < kControlCount ? i + 1 : -1);
        s.flags = ((uint32_t) Signal::kRateControl << Signal::kRateShift) | Signal::kFreeBit | Signal::kPooledBit;
        s.offset = 0.5f;
    }
    mAudioHead = 0;
    mAudioFree = kAudioCount;
    mControlHead = 0;
    mControlFree = kControlCount;
}

template <typename SignalType, int Count>
Signal* SignalPools::take (SignalType (&pool)[Count], int& freeCount, int& head) noexcept
{
    // A head of -1 means the pool is used up, which returns null without a fault; only a head past
    // the pool's end counts as one.
    if (head < 0)
        return nullptr;
    if (head >= Count)
    {
        KernelFault::raise (kFaultSignalHead, kFaultSignalHeadSub);
        return nullptr;
    }
    Signal& s = pool[head];
    if (freeCount > 0)
    {
        head = s.nextFree;
        --freeCount;
    }
    // Drops the last holder's reference count and the free mark. The rate code has to survive,
    // since fillSignal and releaseSignalBlock both read it.
    s.flags &= ~(Signal::kFreeBit | Signal::kPooledBit | Signal::kRefCountMask);
    s.nextFree = -1;
    s.offset = 0.5f;
    s.flags |= Signal::kPooledBit;
    // Clears the values left by the last holder, so a new signal starts at zero.
    fillSignal (s, 0.0f);
    return &s;
}

template <typename SignalType, int Count>
bool SignalPools::giveBack (SignalType (&pool)[Count], int& freeCount, int& head, Signal* signal) noexcept
{
    const int index = signal->index;
    // Only a record of this pool that is in use goes back on its free list;
    // anything else would tie the list into a loop.
    if (index < 0 || index >= Count || static_cast<Signal*> (&pool[index]) != signal || (signal->flags & Signal::kFreeBit) != 0)
        return false;
    // The signal goes to the front of the list and is the next one taken: with head 5, giving back
    // signal 2 links it to 5 and makes 2 the head.
    signal->nextFree = (int16_t) head;
    ++freeCount;
    head = index;
    signal->flags |= Signal::kFreeBit;
    return true;
}

Signal* SignalPools::allocateSignalBlock() noexcept
{
    return take (mAudio, mAudioFree, mAudioHead);
}

Signal* SignalPools::allocateSmallSignalBlock() noexcept
{
    return take (mControl, mControlFree, mControlHead);
}

// The rate code chooses the pool, so a holder must leave it as it was; with the other pool's code,
// giveBack's address check fails and the signal is not returned.
void SignalPools::releaseSignalBlock (Signal* signal) noexcept
{
    if (signal == nullptr || (signal->flags & Signal::kPooledBit) == 0)
        return;
    if (signal->rateCode() == Signal::kRateAudio)
        giveBack (mAudio, mAudioFree, mAudioHead, signal);
    else
        giveBack (mControl, mControlFree, mControlHead, signal);
}

} // namespace VELTRUM
