#pragma once
// The MDAFlanger effect (type 89): a stereo flanger on two 2048-sample rings
// with feedback, its delay swept by a parabolic LFO between a base and a
// base + range set by depth and balance. Hosted only.

#include "engine/dsp/MdaParameters.h"

namespace VELTRUM
{
struct MdaFlangerSettings
{
    float rate = 0.0f;     ///< p1: below 0.01 the LFO stops at phase 0
    float depth = 0.0f;    ///< p2
    float feedback = 0.5f; ///< p3: 0.5 is none
    float balance = 0.0f;  ///< p4 "delay": share of the delay that sweeps
};

constexpr int kMdaFlangerRingLength = 2048;

class MDAFlanger
{
public:
    void setUp (float sampleRate) noexcept;
    void process (const MdaFlangerSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    float lfoPhase() const noexcept { return mPhase; }

private:
    float mRingLeft[kMdaFlangerRingLength];
    float mRingRight[kMdaFlangerRingLength];
    float mSampleRate;
    int mWrite;
    float mPhase;
    float mLastLeft, mLastRight;
};

} // namespace VELTRUM
