#pragma once
// The Karplus-Strong string: a delay ring read with a cubic fractional delay,
// a one-, two- or zero-pole damping filter in the loop, noise that follows the
// string's own level, and a soft saturator that keeps loud strings from
// building up. The excitation input is added into the loop.

#include "engine/model/ModuleConverters.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the KarplusStrong record. */
enum KarplusStrongValueId : int
{
    kKarplusNoiseAmount = 4, ///< 0 .. 2
    kKarplusDamping = 5,     ///< loop filter coefficient, 0 .. 1
    kKarplusFrequency = 6,   ///< Hz, 11.76 .. 20000
    kKarplusPoles = 7        ///< int 0 .. 2, the filter tap that feeds the loop
};

/** One string's delay line: a power-of-two ring in kernel memory. */
struct DelayRing
{
    static constexpr int kSize = 8192;
    static constexpr int kMask = kSize - 1;

    int32_t mWriteIndex = 0; ///< index of the last sample written
    float* mData = nullptr;
};

/** Zeroes the ring's 8192 samples (nothing when it has no memory). */
void clearDelayRing (DelayRing& ring) noexcept;
/** The sample d samples before the one about to be written (so a loop that reads d and
    writes once per sample repeats every d samples), by Catmull-Rom interpolation;
    d is held to 2 .. 8188. */
float readDelayRingCubic (const DelayRing& ring, float d) noexcept;

struct KarplusStrongSettings
{
    float mNoiseAmount = 0.0f;
    float mDamping = 0.0f;
    float mFrequency = 440.0f;
    int mPoles = 0;

    static KarplusStrongSettings fromRecord (ValueRecordRef record) noexcept;
};

struct KarplusStrongState
{
    DelayRing mRing;
    float mDelay = 100.0f;       ///< samples, reached at the end of the last block
    float mDelaySmooth1 = 100.0f;
    float mDelaySmooth2 = 100.0f;
    float mCoefficient = 0.0f;   ///< damping coefficient at the end of the last block
    float mCoefficientTarget = 0.0f;
    float mPole1 = 0.0f;
    float mPole2 = 0.0f;
    float mEnvelope = 0.0f;
    uint32_t mNoiseState = 10000000u;
    bool mStarted = false;       ///< false until the first block has set the values at their targets
};

/** A fresh string on `ring` (8192 floats, or null for none): every value at its start,
    the ring cleared. Its first block starts the delay and the damping at their targets. */
void initKarplusStrongState (KarplusStrongState& state, float* ring) noexcept;

/** One block: pitch modulation m1 (x 192 semitones), damping modulation m2 (x 2), the
    excitation (32 samples) into output (32 samples; null computes without storing).
    False when the loop went non-finite or ran away in this block (a NaN or a runaway
    came in with the excitation): the string is then set up afresh and the block's
    output is silent. */
bool processKarplusStrongBlock (KarplusStrongState& state, const KarplusStrongSettings& settings,
                                float sampleRate, float pitchModulation, float dampingModulation,
                                const float* excitation, float* output) noexcept;

} // namespace VELTRUM
