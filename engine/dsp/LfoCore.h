#pragma once
// The LFO core: one control value per 32-sample block, from a ramp, square,
// sine, triangle or held-random waveform, with tempo sync, rate and width
// modulation, a start delay and a fade-in. The Lfo module (Lfo.h) owns one core
// state and calls computeLfoValue once per block.

#include "engine/dsp/DspCommon.h"
#include "engine/model/ModuleConverters.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the Lfo record. */
enum LfoValueId : int
{
    kLfoRangeCode = 4,       ///< int, "synth type": 2 is the fast range
    kLfoRate = 5,            ///< Hz
    kLfoSyncValue = 6,       ///< cycles per beat (negative: beats per cycle)
    kLfoWaveform = 7,        ///< int, LfoWaveform
    kLfoWidth = 8,           ///< 0.01 .. 0.5
    kLfoSyncOn = 9,          ///< non-zero: the rate follows the tempo
    kLfoRateRange = 10,
    kLfoStartDelay = 11,     ///< ms
    kLfoFadeIn = 12,         ///< ms
    kLfoEnableMessaging = 13,///< int, non-zero: report the output to the editor
    kLfoPeriod = 14,         ///< int, samples per cycle at the unmodulated rate
    kLfoMessageWords = 15    ///< int: "message_rate" in the high half, "feedback info" in the low half
};

enum LfoWaveform : int
{
    kLfoRamp = 0,
    kLfoSquare = 1,
    kLfoSine = 2,
    kLfoTriangle = 3,
    kLfoRandom = 4,
    kLfoRandomAlt = 5
};

/** The converted values the core reads, taken from the record once per block. */
struct LfoSettings
{
    bool mSyncOn = false;
    float mSyncValue = 1.0f;
    float mRate = 1.0f;
    bool mFastRange = false;
    float mWidth = 0.5f;
    int mWaveform = kLfoRamp;
    float mStartDelayMs = 0.0f;
    float mFadeInMs = 0.0f;

    static LfoSettings fromRecord (ValueRecordRef record) noexcept;
};

/** The core's running state. */
struct LfoCoreState
{
    float mValue = -0.5f;       ///< before amplitude, -0.5 .. 0.5
    bool mWrapped = true;       ///< the cycle restarted in this block
    bool mFirstHalf = true;     ///< the phase is below the width
    bool mStarted = false;      ///< the start delay has passed
    double mSinePhase = 0.0;    ///< radians, grows without wrapping (double keeps it exact for hours)
    int32_t mHoldCounter = 0;   ///< samples since the last random value
    uint32_t mNoiseState = 0;
    float mPhase = 0.0f;        ///< 0 .. 1 in the cycle
    double mElapsedMs = 0.0;
    float mFadeStep = 0.0f;     ///< the fade-in's share of the remaining gap per block
    float mFadeGain = 0.0f;
    float mLastOutput = 0.0f;
};

/** The inputs of one block: amplitude, rate modulation, width modulation. */
struct LfoInputs
{
    float mValues[3] = { 1.0f, 0.0f, 0.0f };
    bool mConnected[3] = { false, false, false };
};

/** A fresh core (module init): the noise state is kept from `noiseSeed`. */
void initLfoCore (LfoCoreState& state, uint32_t noiseSeed) noexcept;
/** Restart on a gate: a new cycle from -0.5, the start delay and fade-in again. */
void restartLfoCore (LfoCoreState& state) noexcept;

/** One block: the LFO's output (fade gain x value x amplitude), also kept as the last output. */
float computeLfoValue (LfoCoreState& state, const LfoSettings& settings, const LfoInputs& inputs,
                       const dsp::DspContext& context) noexcept;

} // namespace VELTRUM
