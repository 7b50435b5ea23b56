/*
 * Scales both channels by one shared gain, which follows the level of their sum sample by sample
 * and carries over between blocks. Settings become coefficients only when they change; the knee
 * setting picks both the loop and the meaning of the threshold coefficient.
 */
#include "engine/dsp/MDALimiter.h"

#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{
void MDALimiter::setUp (float sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    mCopy = MdaLimiterSettings();
    // Needed here because updateMDALimiter returns early when the first settings equal the
    // defaults.
    computeCoefficients();
    mGain = 0.0f;
}

void MDALimiter::computeCoefficients() noexcept
{
    const MdaLimiterSettings& p = mCopy;
    // The soft knee uses this as a slope, not a level, so its exponent runs the other way: at 0.6
    // the hard knee gets 0.158 and the soft one 0.631. Raising the setting limits less in both.
    mThreshold = p.knee <= 0.5f ? std::pow (10.0f, 2.0f * p.threshold - 2.0f) : std::pow (10.0f, 1.0f - 2.0f * p.threshold);
    mTrim = std::pow (10.0f, 2.0f * p.trim - 1.0f);
    mAttack = dsp::shareAtRate (std::pow (10.0f, -2.0f * p.attack), mSampleRate);
    mRelease = dsp::shareAtRate (std::pow (10.0f, -2.0f - 3.0f * p.release), mSampleRate);
}

void MDALimiter::updateMDALimiter (const MdaLimiterSettings& s) noexcept
{
    if (s.threshold == mCopy.threshold && s.trim == mCopy.trim && s.attack == mCopy.attack
        && s.release == mCopy.release && s.knee == mCopy.knee)
        return;
    mCopy = s;
    computeCoefficients();
}

void MDALimiter::process (const MdaLimiterSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    updateMDALimiter (s);
    const float t = mThreshold, at = mAttack, re = mRelease, trim = mTrim;
    float g = mGain;
    if (mCopy.knee > 0.5f)
    {
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float l = inLeft[i], r = inRight[i];
            // The target comes from the input alone: with t = 0.631 and a sum of 1 it is 0.613.
            const float target = 1.0f / (1.0f + t * std::fabs (l + r));
            g += (g > target ? at : re) * (target - g);
            outLeft[i] = l * trim * g;
            outRight[i] = r * trim * g;
        }
    }
    else
    {
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float l = inLeft[i], r = inRight[i];
            // The level is measured after the gain but before the trim. With g = 1, both inputs
            // 0.5 and t = 0.158 the excess is 0.342, and an attack share of 0.5 lowers g to 0.829.
            const float over = 0.5f * g * std::fabs (l + r) - t;
            if (over > 0.0f)
                g -= at * over;
            else
                g += re * (1.0f - g);
            outLeft[i] = l * trim * g;
            outRight[i] = r * trim * g;
        }
    }
    // A non-finite input must not leave the gain broken for good.
    mGain = std::isfinite (g) ? g : 0.0f;
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<MDALimiter>> (kModuleMDALimiter), "the instance fits its pool element");

KRM_MODULE_INIT (MDALimiter)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<MDALimiter> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (MDALimiter)
{
    (void) gains; (void) passThrough;
    processMdaEffect<MDALimiter, MdaLimiterSettings> (module, inputs);
}

} // namespace VELTRUM
