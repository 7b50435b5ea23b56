#pragma once
// The MDALimiter effect (type 92): a feedback limiter on the mono sum with a
// hard knee (the gain is pulled down by the attack factor while the level is
// over the threshold) or a soft knee (the gain glides toward 1 / (1 + t x
// level)), then a trim. Hosted only. The attack and release shares were tuned
// per sample at 44.1 kHz; they keep their times at other rates.

#include "engine/dsp/MdaParameters.h"

namespace VELTRUM
{
struct MdaLimiterSettings
{
    float threshold = 0.6f; ///< p1
    float trim = 0.6f;      ///< p2
    float attack = 0.15f;   ///< p3
    float release = 0.5f;   ///< p4
    float knee = 0.4f;      ///< p5: above 0.5 soft
};

class MDALimiter
{
public:
    /** The coefficients of the initial parameter copies, and gain 0. */
    void setUp (float sampleRate) noexcept;

    /** Recomputes the coefficients (only when a parameter moved since the last call). */
    void updateMDALimiter (const MdaLimiterSettings& settings) noexcept;

    void process (const MdaLimiterSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    /** The level of the mono sum the limiter holds to: threshold x trim. */
    float ceiling() const noexcept { return mThreshold * mTrim; }
    float gain() const noexcept { return mGain; }

private:
    void computeCoefficients() noexcept;

    MdaLimiterSettings mCopy;
    float mSampleRate = 44100.0f;
    float mThreshold = 1.0f, mTrim = 1.0f, mAttack = 1.0f, mRelease = 0.0f;
    float mGain = 0.0f;
};

} // namespace VELTRUM
