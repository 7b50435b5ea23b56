#pragma once
// The four-stage ladder shared by the filter modules (Filter, DualStereoFilter,
// StereoFilter): coefficients, one lane's stages and mix, the drift phase.
//
// Coefficients are computed once per 32-sample block; within the block the
// ladder coefficient moves linearly from the previous block's value.

#include "engine/dsp/DspMath.h"
#include "tables/DspConstants.h"
#include "tables/DspTables.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{

/** Cut-off limits of the plain ladders, in Hz. */
constexpr float kLadderMinCutoff = 5.0f;
constexpr float kLadderMaxCutoff = 13000.0f;
/** Share of the gap a smoothed cut-off target closes per block. */
constexpr float kCutoffTargetGlide = 0.04036965f;
/** Share of the gap a block resonance keeps per block (it moves 94 % of the way). */
constexpr float kResonanceGlide = 0.9443697f;
/** Shares of their gaps the cut-off used and the cut-off modulation close per
    block, and the per-sample glides of resonance, gain and wet amount. */
constexpr float kCutoffUsedGlide = 0.96f;
constexpr float kCutoffModulationGlide = 0.95f;
constexpr float kLadderSampleGlide = 0.05f;
constexpr float kMinResonance = 0.001f;
constexpr float kMaxStereoResonance = 2.5f;
/** Drift phase step: 2 pi x 1.28 Hz, per second. */
constexpr float kDriftRadiansPerSecond = 8.042478f;

/** The stereo filters' low-pass cannot reach past kLadderMaxCutoff, and at any
    rate its stages dull the top octave: so above that cut-off the last part of
    the range opens the filter instead. The ladder's share of the output falls
    from 1 at kLadderMaxCutoff to 0 at kOpenCutoff; the rest is the ladder's own
    input saturation alone, so an open filter still shapes a hot drum as the
    ladder does but passes every frequency alike. From kOpenCutoff up ("30 kHz"
    at the top of the knob) no ladder is heard. Below kLadderMaxCutoff nothing
    changes. */
constexpr float kOpenCutoff = 26000.0f;

/** The ladder's share of a stereo filter's output for its mode and cut-off in Hz:
    1 but for a low-pass set above kLadderMaxCutoff. */
float openFilterWetShare (int mode, float cutoffHz) noexcept;

/** The ladder filters' glides at one sample rate: the per-block shares of the
    cut-off target, the cut-off used, the cut-off modulation and the block
    resonance, and the per-sample share of the resonance, gain and wet glides,
    each closing per second what it closes at 44.1 kHz. */
struct LadderGlides
{
    float rate = 0.0f;
    float cutoffTarget = kCutoffTargetGlide;
    float resonance = kResonanceGlide;
    float cutoffUsed = kCutoffUsedGlide;
    float cutoffModulation = kCutoffModulationGlide;
    float perSample = kLadderSampleGlide;

    /** Recomputes the shares when the rate is not the one they were made for. */
    void follow (float sampleRate) noexcept;
};

struct LadderCoefficients
{
    float g = 0.0f;            ///< one-pole coefficient of each stage
    float compensation = 0.0f; ///< resonance compensation C
};

/** g and C for a cut-off in Hz, clamped to 5..13000 first. */
LadderCoefficients ladderCoefficients (float cutoffHz, float sampleRate) noexcept;

/** One ladder lane: stage states and the blend memories of the stage inputs. */
struct LadderLane
{
    float stage[4] {};
    float previousInput[4] {}; ///< previous input of stage 1..4 (y0, s1, s2, s3)
    float feedback = 0.0f;

    void clear() noexcept { *this = LadderLane(); }

    /** Below this every state value counts as rest: after a sound the stages
        settle into a cycle near 1e-31 instead of reaching 0, so an idle lane
        would never be seen idle. Clearing such a lane moves its output by less
        than 1e-18 (-360 dB). */
    static constexpr float kRestLevel = 1e-20f;

    /** Every state value is below the rest level: fed +0 the lane, cleared, gives +0. */
    bool nearRest() const noexcept
    {
        static_assert (sizeof (LadderLane) == 9 * sizeof (float), "the lane is nine floats");
        float values[9];
        std::memcpy (values, this, sizeof (values));
        bool quiet = true;
        for (float v : values)
            quiet = quiet && std::fabs (v) < kRestLevel;
        return quiet;
    }

    /** Runs the four blended stages on the saturated input y0. */
    void runStages (float y0, float g) noexcept
    {
        float u = y0;
        for (int k = 0; k < 4; ++k)
        {
            const float a = kVecLadderInputWeight.lanes[0] * u + kVecLadderStateWeight.lanes[0] * previousInput[k];
            stage[k] = flushDenormal (stage[k] + g * (a - stage[k]));
            previousInput[k] = u;
            u = stage[k];
        }
    }

    /** The four stages without the flush. True when every new stage value is at
        least dsp::kFlushExact in magnitude, so that runStages would have given the
        same values; false (a NaN included) when the flush could have changed one. */
    bool runStagesUnflushed (float y0, float g) noexcept
    {
        float u = y0;
        bool exact = true;
        for (int k = 0; k < 4; ++k)
        {
            const float a = kVecLadderInputWeight.lanes[0] * u + kVecLadderStateWeight.lanes[0] * previousInput[k];
            stage[k] = stage[k] + g * (a - stage[k]);
            exact &= std::fabs (stage[k]) >= dsp::kFlushExact;
            previousInput[k] = u;
            u = stage[k];
        }
        return exact;
    }

    /** The mode's weighting of y0 and the four stages. */
    float mixOf (float y0, const LadderMix& m) const noexcept
    {
        return m.c[0] * y0 + m.c[1] * stage[0] + m.c[2] * stage[1] + m.c[3] * stage[2] + m.c[4] * stage[3];
    }

    /** The same, summed in double precision. */
    double mixOfPrecise (float y0, const LadderMix& m) const noexcept
    {
        return (double) m.c[0] * y0 + (double) m.c[1] * stage[0] + (double) m.c[2] * stage[1]
             + (double) m.c[3] * stage[2] + (double) m.c[4] * stage[3];
    }
};

/** Advances a drift phase by one block and wraps it into 0..2 pi. */
float advanceDriftPhase (float phase, float sampleRate) noexcept;

} // namespace VELTRUM
