#pragma once
// The master stage: the top program's fixed signal graph after the voices.
// Per block the eight dual stereo filters run on the drums' voice sums, then
// two send mixers feed the two return effects, the main mixer takes the drums
// and the returns, and its mix passes master effect 1, master effect 2, the
// slicer and the master filter to the master pair; the main mixer's buses are
// the auxiliary pairs. The main mixer's peaks leave as a level-meter event
// about every 20 ms.
//
// The top program's modules live here, inside the kernel object; their value
// records are converted from the top program's parameter blocks whenever a
// block has changed since the previous block.

#include "engine/dsp/BeatRepeater.h"
#include "engine/dsp/EffectModule.h"
#include "engine/dsp/Mixer20.h"
#include "engine/runtime/KernelSignal.h"
#include "engine/runtime/ModuleRuntime.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VELTRUM
{
class KRMSoftwareKernel;

class KRMMasterStage
{
public:
    static constexpr int kDrums = 16;
    static constexpr int kFirstSlot = 55;
    static constexpr int kSlotCount = 21; ///< slots 55-75
    static constexpr int kDualFilters = 8;
    static constexpr int kMixers = 3;     ///< main, send 1, send 2
    static constexpr int kEffects = 4;    ///< master 1, master 2, return 1, return 2

    explicit KRMMasterStage (KRMSoftwareKernel& kernel);

    /** Wires and initialises every top module (the kernel's setupTopProgram). */
    void setup() noexcept;
    /** Commits the memory the slicer takes at the rate; off the audio thread,
        before the audio thread plays at that rate. */
    void prepareForRate (float sampleRate) noexcept { mSlicerCapture.commitFor (sampleRate); }

    /** Converts the top blocks that changed since the last call into their records;
        an Effect block naming another effect type rebuilds that effect. */
    void refreshTopRecords() noexcept;

    /** The eight dual stereo filters on their interleaved input blocks. */
    void runDualStereoFilters (const float (*filterInputs)[4 * 32]) noexcept;
    /** Filtered channel of a drum (side 0 left, 1 right) from the last filter run. */
    const float* filteredDrum (int drum, int side) noexcept;

    /** Sends, returns, main mix, master effects, slicer, master filter and the meter. */
    void render (const Mixer20Input drums[kDrums]) noexcept;

    /** Pair 0: the master filter's output (silent before setup); pair 1-16: main mixer bus k. */
    void outputPair (int pair, const float*& left, const float*& right) noexcept;

    /** The module of a top slot, null for slots without one. */
    ModuleHeader* topModule (int slot) noexcept;
    /** The converted values of a top slot, null outside 55-75. */
    ModuleValueRecord* topRecord (int slot) noexcept;

    /** What the executor does to a top Effect slot (66-69) around a new block. */
    void releaseEffect (int slot) noexcept;
    void rebuildEffect (int slot) noexcept;
    /** The four effects afresh from their records, their lines empty. */
    void reinitialiseEffects() noexcept;

    /** The master volume target (GlobalKernelLevels value id 5) and the soft-clip
        switch (KRMTopSpec value id 5). */
    float masterVolume() const noexcept;
    bool softClip() const noexcept;
    /** The sequencer's shuffle amount (KRMTopSpec value id 4, 0..1). */
    float shuffleAmount() const noexcept;

    Mixer20Module& mixer (int index) noexcept { return mMixers[index]; }
    EffectModule& effect (int index) noexcept { return mEffects[index]; }
    BeatRepeaterModule& slicer() noexcept { return *mSlicer; }

private:
    // Room for a top module of the filters' pool class, 16-byte aligned.
    struct alignas (16) FilterStorage
    {
        uint8_t bytes[modulePayloadBytes (getModulePoolClass (kModuleDualStereoFilter))];
        ModuleHeader& module() noexcept { return *reinterpret_cast<ModuleHeader*> (bytes); }
    };

    ModuleValueRecord& record (int slot) noexcept { return mRecords[slot - kFirstSlot]; }
    int16_t* seenBlock (int slot) noexcept;
    void runEffect (int index, Signal& outLeft, Signal& outRight, const float* inLeft, const float* inRight) noexcept;
    void sendLevelMeter() noexcept;

    KRMSoftwareKernel& mKernel;
    // The fixed routes: B mixer outputs, A effect outputs, D slicer, C master filter.
    AudioSignal mA[8], mB[6], mC[2], mD[2];
    FilterStorage mDualFilters[kDualFilters];
    FilterStorage mMasterFilter;
    Mixer20Module mMixers[kMixers];
    EffectModule mEffects[kEffects];
    ModuleValueRecord mRecords[kSlotCount];
    // The slicer and its capture memory (18 MB), made and zeroed with the stage.
    std::unique_ptr<BeatRepeaterModule> mSlicer;
    SlicerCaptureMemory mSlicerCapture; // made here, off the audio thread
    // The top image as last converted, laid out as the kernel's (sized once at construction).
    std::vector<int16_t> mSeenImage;
    bool mBlockArrived[kSlotCount] = {}; ///< a block has come for the slot since setup
    float mMeterTime = 0.0f;
    float mConvertedRate = 0.0f; ///< the sample rate the records were converted at
    bool mReady = false;
};

} // namespace VELTRUM
