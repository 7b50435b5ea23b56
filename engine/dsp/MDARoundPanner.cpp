/*
 * Folds the input to mono and places it between the outputs by the sine of a halved angle. The pan
 * setting gives the starting angle and motion a signed step per sample; the angle carries over
 * between blocks until a setting changes.
 */
#include "engine/dsp/MDARoundPanner.h"
#include "tables/DspConstants.h"

#include "engine/dsp/EffectGlue.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kAngleSpan = 12.566371f; // 4 pi: the angle is halved before use
constexpr float kQuarterPi = 0.7854f;
} // namespace

void MDARoundPanner::setUp (float sampleRate) noexcept
{
    mSampleRate = sampleRate;
    mCopy = MdaRoundPannerSettings();
    mAngle = 0.0f;
    // This is the step that a motion of 0.8 gives.
    mStep = 5.0f / sampleRate;
}

void MDARoundPanner::updateMDARoundPanner (const MdaRoundPannerSettings& s) noexcept
{
    if (s.pan == mCopy.pan && s.motion == mCopy.motion)
        return;
    mCopy = s;
    // Pan 0.25 gives full left, 0.5 equal gains and 0.75 full right. A change of motion alone also
    // brings the angle back here.
    mAngle = (s.pan - 0.5f) * kTwoPi;
    if (s.motion > 0.55f)
        mStep = (s.motion - 0.55f) / mSampleRate * 20.0f;
    else if (s.motion >= 0.45f)
        mStep = 0.0f;
    else
        mStep = (0.45f - s.motion) / mSampleRate * -20.0f;
}

void MDARoundPanner::process (const MdaRoundPannerSettings& s, const float* inLeft, const float* inRight,
                              float* outLeft, float* outRight) noexcept
{
    updateMDARoundPanner (s);
    float angle = mAngle;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float m = 0.5f * (inLeft[i] + inRight[i]);
        const float x = 0.5f * angle;
        // The two sines are a quarter turn apart, so their squares add up to 1 and the power stays
        // constant.
        outLeft[i] = -std::sin (x - kQuarterPi) * m;
        outRight[i] = std::sin (x + kQuarterPi) * m;
        angle += mStep;
    }
    // Shifting by 4 pi moves the halved angle by one full turn, so the gains do not jump.
    if (angle > kAngleSpan)
        angle -= kAngleSpan;
    else if (angle < 0.0f)
        angle += kAngleSpan;
    mAngle = std::isfinite (angle) ? angle : 0.0f;
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<MDARoundPanner>> (kModuleMDARoundPanner), "the instance fits its pool element");

KRM_MODULE_INIT (MDARoundPanner)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<MDARoundPanner> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (MDARoundPanner)
{
    (void) gains; (void) passThrough;
    processMdaEffect<MDARoundPanner, MdaRoundPannerSettings> (module, inputs);
}

} // namespace VELTRUM
