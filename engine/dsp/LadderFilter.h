#pragma once
// The four-stage ladder shared by the filter modules, and the two stereo
// ladders built on it: the DualStereoFilter (two stereo filters run as four
// lanes, one per drum after its voices) and the StereoFilter (one stereo
// filter with a bypass cross-fade: the master filter, and a voice module).
//
// Coefficients are computed once per 32-sample block; within the block the
// ladder coefficient moves linearly from the previous block's value.

#include "tables/DspConstants.h"
#include "tables/DspTables.h"

namespace VELTRUM
{

/** Cut-off limits of the plain ladders, in Hz. */
constexpr float kLadderMinCutoff = 5.0f;
constexpr float kLadderMaxCutoff = 13000.0f;
/** Share of the gap a smoothed cut-off target closes per block. */
constexpr float kCutoffTargetGlide = 0.04036965f;
/** Share of the gap a block resonance keeps per block (it moves 94 % of the way). */
constexpr float kResonanceGlide = 0.9443697f;
constexpr float kMinResonance = 0.001f;
constexpr float kMaxStereoResonance = 2.5f;
/** Drift phase step: 2 pi x 1.28 Hz, per second. */
constexpr float kDriftRadiansPerSecond = 8.042478f;

struct LadderCoefficients
{
    float g = 0.0f;            ///< one-pole coefficient of each stage
    float compensation = 0.0f; ///< resonance compensation C
};

/** g and C for a cut-off in Hz, clamped to 5..13000 first. */
LadderCoefficients ladderCoefficients (float cutoffHz, float sampleRate) noexcept;

/** Adds and removes a tiny bias: values that feed back never go denormal. */
inline float flushDenormal (float v) noexcept
{
    v += 1e-25f;
    v -= 1e-25f;
    return v;
}

/** One ladder lane: stage states and the blend memories of the stage inputs. */
struct LadderLane
{
    float stage[4] {};
    float previousInput[4] {}; ///< previous input of stage 1..4 (y0, s1, s2, s3)
    float feedback = 0.0f;

    void clear() noexcept { *this = LadderLane(); }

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

//==============================================================================
/** Two stereo ladders as four lanes: 0 filter A left, 1 A right, 2 B left, 3 B right. */
class DualStereoFilter
{
public:
    struct Settings
    {
        float frequency[2] { 0.99f, 0.99f }; ///< normalised cut-off position 0..1
        float resonance[2] { 0.1f, 0.1f };
        int mode[2] {};                      ///< ladder mode of A and B
    };

    static constexpr int kLanes = 4;

    /** Clears the lanes, starts the smoothed values at the settings' targets and the
        ladder coefficients at 0, so the first block opens from closed. */
    void setUp (float sampleRate, const Settings& settings) noexcept;

    /** One block: `interleaved` holds 32 frames of the four lanes. */
    void process (const Settings& settings, const float* interleaved) noexcept;

    const float* output (int lane) const noexcept { return mOutput[lane]; }
    float* output (int lane) noexcept { return mOutput[lane]; }

private:
    float mSampleRate = 44100.0f;
    LadderLane mLane[kLanes];
    float mCutoff[2] {};
    float mResonance[2] {};
    float mLastG[2] {};
    alignas (16) float mOutput[kLanes][kBlockSamples] {};
};

//==============================================================================
/** One stereo ladder with a wet/dry cross-fade for its bypass. */
class StereoFilter
{
public:
    struct Settings
    {
        float frequency = 0.99f; ///< normalised cut-off position 0..1
        float resonance = 0.1f;
        int mode = 0;
        bool bypass = false;
    };

    struct Inputs
    {
        const float* left = nullptr;  ///< 32 samples
        const float* right = nullptr; ///< 32 samples
        float cutoffModulation = 0.0f;
        float resonanceModulation = 0.0f;
        float level = 1.0f;
    };

    /** Starts smoothed values at their targets, clears the lanes and the drift, fully wet. */
    void setUp (float sampleRate, const Settings& settings) noexcept;

    /** One block into whichever of the outputs is present (either may be null; with
        neither nothing is done and false is returned). */
    bool process (const Settings& settings, const Inputs& in, float* left, float* right) noexcept;

    float wetAmount() const noexcept { return mWet; }

private:
    float mSampleRate = 44100.0f;
    LadderLane mLane[2];
    float mLastG = 0.0f;
    float mCutoffTarget = 0.0f;
    float mCutoffUsed = 0.0f;
    float mCutoffModulation = 0.0f;
    float mResonance = 0.0f;
    float mDriftPhase = 0.0f;
    float mWet = 1.0f;
    bool mFirstBlock = true;
};

} // namespace VELTRUM
