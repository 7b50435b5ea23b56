#pragma once
// The MDAFlanger effect (type 89): a stereo flanger on two 2048-sample rings
// with feedback, its delay swept by a parabolic LFO between a base and a
// base + range set by depth and balance. Hosted only. The delays are set in
// samples at 44.1 kHz and keep their times at other rates, as far as the
// rings reach.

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

/** The delay depth D of a depth setting (0..1), in samples at `sampleRate`:
    2000 depth^2 samples at 44.1 kHz, the same time at other rates, held at the
    longest delay the ring holds (reached past depth 0.97 at 48 kHz, 0.68 at
    96 kHz, 0.48 at 192 kHz). */
float mdaFlangerDelayDepth (float depth, float sampleRate) noexcept;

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
