// The kernel's fixed memory pools: the delay blocks, the per-program long
// delay buffers and the two signal pools. Everything is sized when the kernel
// is built; nothing here allocates on the audio thread.
#pragma once

#include "engine/runtime/KernelSignal.h"

#include <cstddef>
#include <cstdint>

namespace VELTRUM
{
struct KernelGlobals;

//==============================================================================
// 2000 blocks of 1024 floats with a map (1 free, -1 used). Block 1999 starts
// as 0 and is never handed out.
class DelayBlockPool
{
public:
    static constexpr int kBlockCount = 2000;
    static constexpr int kBlockFloats = 1024;

    DelayBlockPool() noexcept;

    // First run of n free blocks, lowest start first; null when n is outside
    // 1..1999 or no run exists. The run is zeroed.
    float* allocateDelayBlocks (int n) noexcept;
    // Frees the run of n blocks that starts at address; an address that is not
    // a block start of this pool, or a run beyond it, is ignored.
    void releaseDelayBlocks (const float* address, int n) noexcept;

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
    static constexpr int kStripeCount = 136;
    static constexpr int kProgramStripes = 17; // stripe p belongs to program p; 17-135 are spare
    static constexpr size_t kStripeBytes = 899072;
    static constexpr size_t kBlockBytes = kStripeBytes * kStripeCount; // 122,273,792
    static constexpr int kLongFloats = 96000;
    static constexpr int kShortFloats = 8192;
    static constexpr size_t kLongOffsets[2] = { 0, 384000 };
    static constexpr size_t kShortBase = 768000;
    static constexpr int kLongSlots = 2;
    static constexpr int kShortSlots = 4;
    static constexpr int kSilentFloats = 64;

    enum Kind : int { kKindShort = 1, kKindLong = 2, kKindThree = 3, kKindFour = 4 };

    LongBufferTable() noexcept;
    ~LongBufferTable();
    LongBufferTable (const LongBufferTable&) = delete;
    LongBufferTable& operator= (const LongBufferTable&) = delete;

    // Allocates the stripe block and the silent buffer and enables the table;
    // false (table stays disabled) when the memory cannot be had.
    bool init (KernelGlobals* globals) noexcept;
    void freeMemory() noexcept;
    bool isEnabled() const noexcept { return mEnabled; }

    // The entry index claimed (or, for kinds 3 and 4, the index of a free
    // entry without claiming it); -1 with a fault when nothing can be claimed.
    int claimEntry (int kind, int program, int usedLength) noexcept;
    void releaseEntry (int entry) noexcept;

    // Once per block: moves every buffer's 32 new samples in and its 64
    // delayed samples out.
    void transferBlock() noexcept;

    const LongBufferEntry& entry (int index) const noexcept { return mEntries[index]; }
    LongBufferEntry& entry (int index) noexcept { return mEntries[index]; }
    float* inputArea (int index) noexcept { return mInput[index]; }
    float* outputArea (int index) noexcept { return mOutput[index]; }
    int programCount (int kind, int program) const noexcept;
    const uint8_t* block() const noexcept { return mBlock; }

private:
    bool findSlot (int kind, int program, int& stripe, int& slot) const noexcept;
    float* slotAddress (int stripe, int slot) const noexcept;
    static int countIndex (int kind) noexcept; // counts are kept for kinds 2, 3, 1, 4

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
