// The kernel globals: one record per kernel that every program, voice and
// module reaches (rates, tempo, block timing, pool and table pointers).
#pragma once

#include <cstdint>

namespace VELTRUM
{
class KernelMessenger;
class DelayBlockPool;
class LongBufferTable;
class SignalPools;
class KRMHWModeManagerInterface;
class SampleServer;

// A 16-byte-aligned buffer of 262,144 floats (1 MiB) for scratch work.
struct AlignedBuffer
{
    static constexpr int kFloats = 262144;

    float* data = nullptr;
    void* raw = nullptr;
    int32_t size = 0;
};

// Allocates the buffer once (does nothing when it is already allocated).
bool allocateAlignedBuffer (AlignedBuffer& buffer) noexcept;
void freeAlignedBuffer (AlignedBuffer& buffer) noexcept;

struct KernelGlobals
{
    enum RateClass : int32_t { k44100 = 0, k48000 = 1, k88200 = 2, k96000 = 3, k192000 = 4, kRateClasses = 5 };
    // The nominal rate of each class, in Hz.
    static constexpr double kRateClassRates[kRateClasses] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };

    KernelGlobals() noexcept;
    virtual ~KernelGlobals();
    KernelGlobals (const KernelGlobals&) = delete;
    KernelGlobals& operator= (const KernelGlobals&) = delete;

    // Runs the engine at the rate the host asked for, so that every time, pitch
    // and coefficient derived from these fields means the same at every rate:
    // the sample rate is the rate itself, the block timing follows from it, and
    // the rate class names the nearest of the five classes (for tables kept per
    // class). A rate outside kMinSampleRate..kMaxSampleRate is refused: the
    // fields take the nearest accepted rate, `mRateAccepted` is cleared and the
    // kernel stays silent (see sampleRateRefusal for the reason). Returns
    // whether the rate was accepted.
    bool setSampleRate (double rate) noexcept;

    // The rate class nearest to a rate (by ratio): 0 = 44.1, 1 = 48, 2 = 88.2, 3 = 96, 4 = 192 kHz.
    static int32_t rateClassOf (double rate) noexcept;

    // The four accessor virtuals: fields returned by address.
    virtual int32_t* accessor1() noexcept { return &mAccessorInt1; }
    virtual int32_t* accessor2() noexcept { return &mAccessorInt2; }
    virtual uint8_t* accessor3() noexcept { return &mAccessorByte1; }
    virtual uint8_t* accessor4() noexcept { return &mAccessorByte2; }

    int32_t mReserved = 0;
    float mSampleRate = 44100.0f;  // the rate the host runs the instrument at (Hz)
    float mInverseSampleRate = 1.0f / 44100.0f;
    int32_t mRateClass = k44100;
    float mDoubledRate = 88200.0f;
    float mInverseDoubledRate = 1.0f / 88200.0f;
    float mRateKHz = 44.1f;
    float mMsPerSample = 1.0f / 44.1f;
    float mBlockDuration = 32.0f / 44100.0f;
    float mBlocksPerSecond = 44100.0f / 32.0f;
    float mBlockDurationMs = 32000.0f / 44100.0f;
    float mBlocksPerMs = 44.1f / 32.0f;
    float mTempo = 120.0f;
    // The top program's GlobalKernelLevels values: the product kernel points it
    // at the converted record (a ModuleValueRecord; value id 5 the master level).
    void* mLevelsRecord = nullptr;
    // The top program's GlobalKernelSettings values, the same way (value id 5 the
    // transpose in semitones, 6 the tuning reference in Hz): the voices' master tuning.
    void* mSettingsRecord = nullptr;
    void* mProgramImages[16] = {};
    int64_t mBlockStart = 0;
    int64_t mCounterFrequency = 0;
    KernelMessenger* mKernel[2] = {};
    void* mModulePools = nullptr;
    SignalPools* mSignalPools = nullptr;
    AlignedBuffer mScratch;
    void* mDrumProgramTable = nullptr;
    LongBufferTable* mLongBufferTable = nullptr;
    DelayBlockPool* mDelayBlockPool = nullptr;
    float mPerProgramValues[16] = {};
    int32_t mBlockCounter = 0;
    int32_t mControlWords[2] = { 0, 1 };
    // The controller's mode manager, which only the kernel calls.
    KRMHWModeManagerInterface* mModeManager = nullptr;
    int64_t mBlockDurationMicros = 0;
    uint8_t mFlag = 1;
    void* mVoiceTable = nullptr;
    uint8_t mVoiceGroups[16][2];
    uint8_t mTwoFlags[2] = {};
    void* mVoiceRecords[2] = {};
    SampleServer* mSampleServer = nullptr;
    int32_t mAccessorInt1 = 0;
    int32_t mAccessorInt2 = 0;
    uint8_t mAccessorByte1 = 0;
    uint8_t mAccessorByte2 = 0;
    // Control values written by command 36: [3 × (32 + a) + b] and [3 × (48 + a) + b],
    // and by command 69: [196].
    float mControlValues[197] = {};
    // Per-voice key pressure (written by the programs' poly pressure), read by
    // the modules of a voice through the ProgInputs pressure output.
    float mVoicePressure[16] = {};
    // Set by a module whose block process failed; the voice render reads and clears it.
    int32_t mModuleFailure = 0;
    /** The benchmarks' stage clock (StageClock.h); null but while one measures. */
    struct StageClock* mStageClock = nullptr;
    // The step-sequencer player's position in beats without shuffle, reported
    // every block; the slicer keeps its bar in step with it.
    double mNominalPosition = 0.0;
    // False after the host asked for a rate the instrument cannot play at.
    bool mRateAccepted = true;
};

// Why the instrument does not play at a rate: empty when it does.
const char* sampleRateRefusal (double rate) noexcept;

// The product's globals: accessor 1 answers its int32, accessor 3 the byte 1
// and accessor 4 the byte 16; accessor 2 is the base's.
struct KRMKernelGlobals : KernelGlobals
{
    int32_t* accessor1() noexcept override { return &mProductInt; }
    uint8_t* accessor3() noexcept override { return &mProductByte1; }
    uint8_t* accessor4() noexcept override { return &mProductByte16; }

    uint8_t mProductByte16 = 16;
    uint8_t mProductByte1 = 1;
    int32_t mProductInt = 0;
};

} // namespace VELTRUM
