#pragma once
// Where a block's time goes, for the benchmarks: a clock attached to the kernel
// globals (null otherwise, and then the stages only test the pointer) adds the
// processor's time-stamp ticks each stage of the block takes. Reading the
// time-stamp counter neither waits nor calls the system.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace VELTRUM
{

struct StageClock
{
    /** The voice stages run in this order within a voice (the passes of the voice render). */
    enum Stage : int
    {
        kKeyboards,
        kEnvelopes,
        kLfos,
        kOscillators,
        kVoiceFilters,
        kOtherVoiceModules,
        kVcas,
        kVoicePass,       ///< the whole voice pass: the stages above and what joins them
        kDrumFilters,
        kInsertEffects,
        kMasterStage,     ///< mixers, returns, master effects, slicer, master filter, meters
        kBlock,           ///< the whole render call
        kStages
    };
    static constexpr const char* kNames[kStages] = { "keyboards", "envelopes", "lfos", "oscillators", "voice_filters",
                                                    "other_voice_modules", "vcas", "voice_pass", "drum_filters",
                                                    "inserts", "master", "block" };

    uint64_t ticks[kStages] = {};

    static uint64_t now() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        return 0;
#endif
    }
};

/** Adds the time until it goes out of scope to a stage of the clock, when there is one. */
class StageTimer
{
public:
    StageTimer (StageClock* clock, int stage) noexcept : mClock (clock), mStage (stage), mStart (clock != nullptr ? StageClock::now() : 0) {}
    ~StageTimer() { stop(); }
    StageTimer (const StageTimer&) = delete;
    StageTimer& operator= (const StageTimer&) = delete;

    void stop() noexcept
    {
        if (mClock != nullptr)
            mClock->ticks[mStage] += StageClock::now() - mStart;
        mClock = nullptr;
    }

private:
    StageClock* mClock;
    int mStage;
    uint64_t mStart;
};

} // namespace VELTRUM
