// The kernel's fixed memories: the delay blocks, the per-program long delay
// buffers and the two signal pools. Everything is laid out when the kernel is
// built, for the largest sample rate the instrument runs at; nothing here
// allocates on the audio thread, and nothing there clears a buffer: a line
// that is handed out reads as silence wherever it has not been written since.
#pragma once

#include "engine/runtime/KernelSignal.h"
#include "tables/DspConstants.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace VELTRUM
{
struct KernelGlobals;

//==============================================================================
// kReferenceSampleRate (tables/DspConstants.h) is the rate at which the stored
// times and the tables of line lengths count their samples: a "reference
// sample" is 1/44100 s at every rate.
/** The largest rate the instrument runs at; the fixed memories are laid out for it. */
constexpr float kLargestSampleRate = 192000.0f;

/** `referenceSamples` reference samples at `rate`, rounded up to a multiple of `multiple`. */
constexpr int scaledLength (int referenceSamples, double rate, int multiple) noexcept
{
    const double exact = (double) referenceSamples * rate / (double) kReferenceSampleRate;
    auto n = (int64_t) exact;
    if ((double) n < exact)
        ++n;
    n = (n + multiple - 1) / multiple * multiple;
    return (int) n;
}

/** Samples at `rate` per reference sample (1 at 44.1 kHz, 2.177 at 96 kHz). */
inline float referenceScale (float rate) noexcept
{
    return rate > 0.0f ? rate / kReferenceSampleRate : 1.0f;
}

//==============================================================================
// Blocks of 1024 floats with a map (1 free, -1 used); the last block starts as
// 0 and is never handed out. A run is handed out as it was left: its user reads
// only what it has written since (Reverb2 keeps track).
class DelayBlockPool
{
public:
    /** Room for a Reverb2 in each of the four slots that offer one at the
        largest rate (774 blocks each at 192 kHz; the Reverb2 checks it), and
        the last block that is never handed out. */
    static constexpr int kBlockCount = 3200;
    static constexpr int kBlockFloats = 1024;

    DelayBlockPool() noexcept;

    // First run of n free blocks, lowest start first; null when n is outside
    // 1..kBlockCount-1 or no run exists.
    float* allocateDelayBlocks (int n) noexcept;
    // Frees the run of n blocks that starts at address; an address that is not
    // a block start of this pool, or a run beyond it, is ignored.
    void releaseDelayBlocks (const float* address, int n) noexcept;

    /** Commits blocks 0..count-1 (the first-fit runs come from the bottom), off
        the audio thread; their contents stay as they are. */
    void commitBlocks (int count) noexcept;

    int mapEntry (int block) const noexcept { return block >= 0 && block < kBlockCount ? mMap[block] : 0; }
    const float* blockAddress (int block) const noexcept { return mBlocks + (size_t) block * kBlockFloats; }

private:
    alignas (16) float mBlocks[(size_t) kBlockCount * kBlockFloats];
    int32_t mMap[kBlockCount];
};

//==============================================================================
// Per-program delay buffers for the effects (Chorus, Delay, Reverb).
struct LongBufferEntry
{
    int32_t length = 0;          // floats; 0 = free
    uint32_t descriptor = 255;   // byte 0 kind, 1 program, 2 fresh, 3 entry; 255 when free
    int32_t writePosition = 0;
    int32_t previousWritePosition = 0;
    int32_t delay = 0;
    int32_t usedLength = 0;
    float* buffer = nullptr;
    // Where the buffer lies: stripe and slot (0-1 long, 2-5 short); -1 when free.
    int16_t stripe = -1;
    int16_t stripeSlot = -1;
    // Positions 0..filled-1 have been written since the entry was taken; the
    // rest still hold an earlier user's samples and are read as silence. The
    // buffer is never cleared.
    int32_t filled = 0;
};

class LongBufferTable;

struct LongBufferHandle
{
    LongBufferTable* table = nullptr;
    int entry = -1;
    float* input = nullptr;   // 32 new samples per block
    float* output = nullptr;  // 64 delayed samples per block
    int32_t* delay = nullptr;
    int32_t* writePosition = nullptr;
};

class LongBufferTable
{
public:
    static constexpr int kEntryCount = 136;
    static constexpr int kProgramStripes = 17; // stripe p belongs to program p; the rest are spare
    static constexpr int kLongSlots = 2;
    static constexpr int kShortSlots = 4;
    /** Buffer lengths in reference samples: a long buffer holds 2.18 s, a short one 0.19 s. */
    static constexpr int kLongFloats = 96000;
    static constexpr int kShortFloats = 8192;
    /** What a slot holds: its buffer at the largest rate. */
    static constexpr int kLongCapacity = scaledLength (kLongFloats, kLargestSampleRate, 32);
    static constexpr int kShortCapacity = scaledLength (kShortFloats, kLargestSampleRate, 32);
    static constexpr size_t kShortBase = (size_t) kLongSlots * kLongCapacity * sizeof (float);
    static constexpr size_t kStripeBytes = kShortBase + (size_t) kShortSlots * kShortCapacity * sizeof (float);
    /** Enough stripes for every entry at once: the programs' own, and spares for
        the long buffers that do not fit there (two to a stripe). */
    static constexpr int kStripeCount = kProgramStripes + (kEntryCount - kProgramStripes * kLongSlots + 1) / kLongSlots;
    static constexpr size_t kBlockBytes = kStripeBytes * kStripeCount;
    static constexpr int kSilentFloats = 64;
    /** Spare stripes kept committed beyond those in use: room for a drum's
        second Delay and second Chorus, or for a Reverb's eight long buffers. */
    static constexpr int kSpareReserve = 4;

    enum Kind : int { kKindShort = 1, kKindLong = 2, kKindThree = 3, kKindFour = 4 };

    /** Floats of an entry of `kind` (short or long) taken at `rate`: its time, at most a slot. */
    static int entryLength (int kind, float rate) noexcept;

    LongBufferTable() noexcept;
    ~LongBufferTable();
    LongBufferTable (const LongBufferTable&) = delete;
    LongBufferTable& operator= (const LongBufferTable&) = delete;

    // Allocates the stripe block (address space only) and the silent buffer and
    // enables the table; false (table stays disabled) when the memory cannot be had.
    bool init (KernelGlobals* globals) noexcept;
    void freeMemory() noexcept;
    bool isEnabled() const noexcept { return mEnabled; }

    // The entry index claimed (or, for kinds 3 and 4, the index of a free
    // entry without claiming it); -1 with a fault when nothing can be claimed.
    // The entry's length is its time at the globals' rate.
    int claimEntry (int kind, int program, int usedLength) noexcept;
    void releaseEntry (int entry) noexcept;

    // Once per block: moves every buffer's 32 new samples in and its 64
    // delayed samples out.
    void transferBlock() noexcept;

    /** Off the audio thread (creation, a rate change, a kit about to be staged):
        commits what the entries may take at `rate` — every program's own stripe
        and kSpareReserve spare stripes beyond those in use — so that the audio
        thread never faults a page in. Contents are left as they are. */
    void commitMemory (float rate) noexcept;
    /** commitMemory at the rate of the last call (nothing before one): keeps the
        spare reserve ahead of what the audio thread has reached. Any thread but
        the audio thread, at any time. */
    void commitAhead() noexcept;
    /** Bytes committed by the calls so far (for the figures). */
    size_t committedBytes() const noexcept;

    /** The spare stripes an instrument needs at once, given the long and short
        lines each program's effects take (program p = stripe p): what does
        not fit a program's own stripe goes to the spares in order. */
    static int spareStripesFor (const int (&longLines)[kProgramStripes], const int (&shortLines)[kProgramStripes]) noexcept;
    /** Off the audio thread, before an instrument that needs `spares` spare
        stripes reaches it: commits them and the reserve beyond, at once, and
        keeps them committed from then on (also over a rate change). */
    void commitSpares (int spares) noexcept;

    const LongBufferEntry& entry (int index) const noexcept { return mEntries[index]; }
    LongBufferEntry& entry (int index) noexcept { return mEntries[index]; }
    float* inputArea (int index) noexcept { return mInput[index]; }
    float* outputArea (int index) noexcept { return mOutput[index]; }
    int programCount (int kind, int program) const noexcept;
    const uint8_t* block() const noexcept { return mBlock; }
    float* slotAddress (int stripe, int slot) const noexcept;

private:
    bool findSlot (int kind, int program, int& stripe, int& slot) const noexcept;
    static int countIndex (int kind) noexcept; // counts are kept for kinds 2, 3, 1, 4
    // Copies n ring samples from position p on, silence where nothing was written.
    static void readRing (const LongBufferEntry& e, int p, int n, float* out) noexcept;

    bool mEnabled = false;
    int32_t mCounts[4][17] = {};
    LongBufferEntry mEntries[kEntryCount];
    uint8_t* mBlock = nullptr;
    float* mSilent = nullptr;
    KernelGlobals* mGlobals = nullptr;
    alignas (16) float mInput[kEntryCount][32] = {};
    alignas (16) float mOutput[kEntryCount][64] = {};
    // Which slots of each stripe hold a live buffer: the placement map.
    bool mOccupied[kStripeCount][kLongSlots + kShortSlots] = {};
    int mLastTransferSteps = 0;
    // Spare stripes the audio thread has reached (the highest in use + 1), read
    // by the committing thread.
    std::atomic<int> mSparesReached { 0 };
    // Spare stripes an instrument on its way to the audio thread will reach.
    std::atomic<int> mSparesPromised { 0 };
    // The committing side (never the audio thread).
    std::mutex mCommitLock;
    float mCommitRate = 0.0f;
    int mCommittedStripes = 0;
    size_t mCommittedBytes = 0;
};

bool acquireProgramDelayBuffer (LongBufferHandle& handle, int kind, int program, int usedLength, LongBufferTable& table) noexcept;
void releaseProgramDelayBuffer (LongBufferTable& table, int entry) noexcept;

//==============================================================================
// Two free-listed pools: 320 audio signals (rate 8) and 160 control signals (rate 4).
class SignalPools
{
public:
    static constexpr int kAudioCount = 320;
    static constexpr int kControlCount = 160;

    SignalPools() noexcept;
    void reset() noexcept;

    Signal* allocateSignalBlock() noexcept;
    Signal* allocateSmallSignalBlock() noexcept;
    // Null signals, signals that are not from a pool and signals that are
    // already free are ignored.
    void releaseSignalBlock (Signal* signal) noexcept;

    int audioFreeCount() const noexcept { return mAudioFree; }
    int controlFreeCount() const noexcept { return mControlFree; }

private:
    template <typename SignalType, int Count>
    Signal* take (SignalType (&pool)[Count], int& freeCount, int& head) noexcept;
    template <typename SignalType, int Count>
    bool giveBack (SignalType (&pool)[Count], int& freeCount, int& head, Signal* signal) noexcept;

    AudioSignal mAudio[kAudioCount];
    ControlSignal mControl[kControlCount];
    int mAudioFree = 0, mAudioHead = -1;
    int mControlFree = 0, mControlHead = -1;
};

inline Signal* allocateSignalBlock (SignalPools& pools) noexcept { return pools.allocateSignalBlock(); }
inline Signal* allocateSmallSignalBlock (SignalPools& pools) noexcept { return pools.allocateSmallSignalBlock(); }
inline void releaseSignalBlock (SignalPools& pools, Signal* signal) noexcept { pools.releaseSignalBlock (signal); }

// Fault codes of the pools.
constexpr int kFaultLongBufferProgram = -1;
constexpr int kFaultLongBufferProgramSub = (int) 0x9ABCDEF0u;
constexpr int kFaultLongBufferFull = 35, kFaultLongBufferFullSub = 28;
constexpr int kFaultSignalHead = 42, kFaultSignalHeadSub = 54;
constexpr int kFaultSignalRate = 4660, kFaultSignalRateSub = 9029;

} // namespace VELTRUM
