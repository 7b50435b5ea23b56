#pragma once
// The ring-modulator core: the carrier audio times an internal sine (with a
// little pitch noise for an analog feel) or times a modulator input, blended
// with the dry carrier by a depth. It runs at twice the sample rate through the
// 2x oversampling filters so that the sum and difference tones alias less.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/OversamplingFilters.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleConverters.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the RingMod record. */
enum RingModValueId : int
{
    kRingModDepth = 5,     ///< "dry wet", 0 .. 1
    kRingModFrequency = 6  ///< "rate", Hz
};

/** Glide of the internal carrier after a sweep start: steady, first sweep, second sweep. */
enum RingModGlide : int
{
    kRingModSteady = 0,
    kRingModFirstSweep = 1,
    kRingModSecondSweep = 2
};

/** The converted values the core reads, once per block. */
struct RingModSettings
{
    float mFrequency = 0.0f;  ///< Hz
    float mDepth = 0.0f;      ///< 0 dry .. 1 pure ring modulation
    float mSweepOffset = 0.0f;///< Hz the second sweep starts above the carrier
    float mSweepTimeMs = 0.0f;

    static RingModSettings fromRecord (ValueRecordRef record) noexcept;
};

struct RingModCoreState
{
    int mGlide = kRingModSteady;
    Smoother mSmoother;
    float mPhase = 0.0f;              ///< radians
    float mSmoothedFrequency = 0.0f;  ///< half the carrier frequency (the core runs at twice the rate)
    float mSmoothedDepth = 0.0f;
    uint32_t mNoiseState = 0;
    OversamplingState mUpsampler[2];
    OversamplingState mDownsampler;
};

/** Module init: glide steady, the smoothed values at their settings, phase and filters
    cleared; the noise state carries on. */
void initRingModCore (RingModCoreState& state, const RingModSettings& settings) noexcept;

/** The carrier (32 samples) times the internal sine into output (32 samples). */
void processRingModSine (RingModCoreState& state, const RingModSettings& settings, const float* input,
                         float* output, const dsp::DspContext& context) noexcept;

/** The carrier times the modulator (each 32 samples) into output. */
void processRingModInputs (RingModCoreState& state, const RingModSettings& settings, const float* carrier,
                           float* output, const float* modulator) noexcept;

} // namespace VELTRUM
