#pragma once
// The MDADegrade effect (type 88): a lo-fi stage. The mono sum is sampled and
// held every tn samples (averaged over the hold in mode 1), quantised to a few
// bits, bent by a harmonic curve and clipped, then low-passed by two
// four-pole chains and given a gain. Both outputs carry the result. Hosted only.
// The hold is set in samples at 44.1 kHz and lasts the same time at other rates.

#include "engine/dsp/MdaParameters.h"

namespace VELTRUM
{
struct MdaDegradeSettings
{
    float clipping = 0.8f;   ///< p1
    float bits = 0.5f;       ///< p2 "bit reducer"
    float resampler = 0.65f; ///< p3: 0.5 holds every sample
    float tone = 0.9f;       ///< p4
    float harmonics = 0.58f; ///< p5 "harm disto"
    float gain = 0.5f;       ///< p6
};

class MDADegrade
{
public:
    void setUp (float sampleRate) noexcept;
    void updateMDADegrade (const MdaDegradeSettings& settings) noexcept;
    void process (const MdaDegradeSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    /** Samples per hold (1 holds every sample). */
    int holdLength() const noexcept { return mHoldLength; }

private:
    void computeCoefficients() noexcept;
    void clearFilters() noexcept;

    MdaDegradeSettings mCopy;
    float mSampleRate = 44100.0f;
    int mMode = 0;
    int mHoldLength = 1, mHoldCounter = 1, mSavedCounter = 1, mBlockCounter = 0;
    float mClip = 1.0f, mFilterIn = 1.0f, mFilterOut = 0.0f;
    float mG1 = 1.0f, mG2 = 1.0f, mG3 = 1.0f, mLin = 1.0f, mLin2 = 1.0f;
    float mAccumulator = 0.0f, mHeld = 0.0f;
    float mState[8] = {};
};

} // namespace VELTRUM
