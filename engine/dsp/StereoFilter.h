#pragma once
// One stereo ladder filter with a wet/dry cross-fade for its bypass (module
// type 74): the master filter of the top program and a voice module of every
// drum program. A slow drift moves its cut-off.

#include "engine/dsp/LadderFilter.h"

namespace VELTRUM
{
struct ModuleHeader;

/** Value ids of the StereoFilter's value record. */
enum StereoFilterValueId : int
{
    kStereoFilterFrequency = 4,
    kStereoFilterResonance = 5,
    kStereoFilterType = 6,   ///< int: 0, 2 or 4
    kStereoFilterBypass = 7  ///< int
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

    /** Runs on at another rate: the coefficients and glides follow it. */
    void setSampleRate (float sampleRate) noexcept;

    /** One block into whichever of the outputs is present (either may be null; with
        neither nothing is done and false is returned). */
    bool process (const Settings& settings, const Inputs& in, float* left, float* right) noexcept;

    float wetAmount() const noexcept { return mWet; }

private:
    /** One sample's step of the wet amount toward bypassed (0) or filtering (1). */
    float stepWet (bool bypass, bool both, float wet) const noexcept;
    float advanceWet (bool bypass, bool both, float wet) const noexcept;
    /** True when the inputs present are all +0 and both lanes are near rest. */
    bool isResting (const Inputs& in) const noexcept;

    float mSampleRate = 44100.0f;
    LadderGlides mGlides;
    LadderLane mLane[2];
    float mLastG = 0.0f;
    float mCutoffTarget = 0.0f;
    float mCutoffUsed = 0.0f;
    float mCutoffModulation = 0.0f;
    float mResonance = 0.0f;
    float mDriftPhase = 0.0f;
    float mWet = 1.0f;
    float mLadderShare = 1.0f; ///< the ladder's share of the wet signal (openFilterWetShare)
    bool mFirstBlock = true;
};

//==============================================================================
/** The master stage's run of the master filter: its inputs as given, into the
    outputs present (either may be null). */
void processStereoFilter (ModuleHeader& module, const StereoFilter::Inputs& inputs, float* left, float* right) noexcept;

} // namespace VELTRUM
