#include "engine/dsp/MDADegrade.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kStateFloor = 1e-10f;
} // namespace

void MDADegrade::setUp (float sampleRate) noexcept
{
    *this = MDADegrade();
    mSampleRate = sampleRate;
    computeCoefficients();
}

void MDADegrade::clearFilters() noexcept
{
    for (float& s : mState)
        s = 0.0f;
    mAccumulator = 0.0f;
    mHeld = 0.0f;
}

void MDADegrade::computeCoefficients() noexcept
{
    const MdaDegradeSettings& p = mCopy;
    float f;
    if (p.resampler > 0.5f)
    {
        mMode = 1;
        f = p.resampler - 0.5f;
    }
    else
    {
        mMode = 0;
        f = 0.5f - p.resampler;
    }
    // The hold of p3 = 0 or 1 is exp (9) samples at 44.1 kHz; never below one.
    // At other rates it lasts the same time (to the nearest sample); a hold of
    // one sample (no resampling) stays one.
    const int hold = (int) std::exp (18.0f * clampSafe (f, 0.0f, 0.5f));
    const int scaled = hold <= 1 ? 1 : (int) std::lround (dsp::samplesAtRate (hold, mSampleRate));
    mHoldLength = scaled < 1 ? 1 : scaled;
    mHoldCounter = mSavedCounter = 1;
    mBlockCounter = 0;
    mClip = std::pow (10.0f, 1.5f * p.clipping - 1.5f);

    const float corner = std::pow (10.0f, 2.0f * p.tone + 2.30104f);
    const float k = 2.0f - 1.996002051446915f * std::cos (0.647f * corner / mSampleRate);
    // k^2 falls to the constant only for a corner at 0 Hz; keep the root real.
    const float root = std::sqrt (std::fmax (0.0f, k * k - 1.5983593e-5f));
    mFilterOut = (root - k) / -0.0039979485f;
    const float oneMinus = 1.0f - mFilterOut;
    mFilterIn = oneMinus * oneMinus * oneMinus * oneMinus;

    mG1 = std::ldexp (1.0f, (int) (12.0f * clampSafe (p.bits, 0.0f, 1.0f)) + 2);
    mG2 = 1.0f / (2.0f * mG1);
    mG1 = p.resampler > 0.5f ? -mG1 / (float) mHoldLength : -mG1;
    mG3 = std::pow (10.0f, 2.0f * p.gain - 1.0f);
    if (p.harmonics > 0.5f)
        mLin = mLin2 = std::pow (10.0f, 0.3f * (0.5f - p.harmonics));
    else
    {
        mLin = std::pow (10.0f, 0.3f * (p.harmonics - 0.5f));
        mLin2 = 1.0f;
    }
}

void MDADegrade::updateMDADegrade (const MdaDegradeSettings& s) noexcept
{
    if (s.clipping == mCopy.clipping && s.bits == mCopy.bits && s.resampler == mCopy.resampler && s.tone == mCopy.tone
        && s.harmonics == mCopy.harmonics && s.gain == mCopy.gain)
        return;
    mCopy = s;
    computeCoefficients();
}

void MDADegrade::process (const MdaDegradeSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    updateMDADegrade (s);
    mBlockCounter += kEffectBlockSize;
    if (mBlockCounter >= mHoldLength)
    {
        mBlockCounter = 0;
        mHoldCounter = mSavedCounter;
    }

    const float fi = mFilterIn, fo = mFilterOut;
    const float mode = (float) mMode;
    float* st = mState;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        mAccumulator = inLeft[i] + inRight[i] + mode * mAccumulator;
        if (mHoldCounter >= mHoldLength) // ">=": a counter past the hold still samples
        {
            // The quantiser truncates toward zero; clamp first, so that a wild
            // input never reaches an undefined float-to-int conversion.
            float v = (float) (int) clampSafe (mG1 * mAccumulator, -1.0e9f, 1.0e9f) * mG2;
            v = v > 0.0f ? std::fmin (std::pow (v, mLin2), mClip) : std::fmax (-std::pow (-v, mLin), -mClip);
            mHeld = v;
            mAccumulator = 0.0f;
            mHoldCounter = 0;
        }
        ++mHoldCounter;

        // Each state carries the denormal guard: a bright tone's pole is small,
        // so a state falls from a normal value through the subnormal range
        // within a block once the held value is 0.
        st[0] = flushDenormal (fi * (mHeld * mG3) + fo * st[0]);
        st[1] = flushDenormal (st[0] + fo * st[1]);
        st[2] = flushDenormal (st[1] + fo * st[2]);
        st[3] = flushDenormal (st[2] + fo * st[3]);
        st[4] = flushDenormal (fi * st[3] + fo * st[4]);
        st[5] = flushDenormal (st[4] + fo * st[5]);
        st[6] = flushDenormal (st[5] + fo * st[6]);
        st[7] = flushDenormal (st[6] + fo * st[7]);
        outLeft[i] = outRight[i] = st[7];
    }

    if (std::fabs (st[0]) >= kStateFloor && std::isfinite (st[7]))
        mSavedCounter = mHoldCounter;
    else
        clearFilters();
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<MDADegrade>> (kModuleMDADegrade), "the instance fits its pool element");

KRM_MODULE_INIT (MDADegrade)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<MDADegrade> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (MDADegrade)
{
    (void) gains; (void) passThrough;
    processMdaEffect<MDADegrade, MdaDegradeSettings> (module, inputs);
}

} // namespace VELTRUM
