/*
 * Adds a generated bass signal, derived from the sum of both channels, to a stereo block. Setup
 * clears the core and derives its coefficients; each block then recomputes them only if a setting
 * changed. Two cascaded one-pole filters feed a three-level detector whose sign changes drive the
 * divider, and the chosen source passes two more poles with the same coefficients. Filter, divider
 * and envelope states carry over from block to block.
 */
#include "engine/dsp/MDASubBass.h"

#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kWet = 0.3f, kDry = 1.0f;
constexpr float kPhaseWrap = 6.28318501f;
// Filter states this small are stored as 0, so a silent tail costs nothing.
constexpr float kStateFloor = 1e-10f;

// Non-finite values become 0 as well, since a NaN in a recursive filter would otherwise feed
// itself for good.
float flushSmall (float v) noexcept { return std::fabs (v) < kStateFloor || ! std::isfinite (v) ? 0.0f : v; }
} // namespace

void MDASubBass::setUp (float sampleRate) noexcept
{
    *this = MDASubBass();
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    computeCoefficients();
}

void MDASubBass::computeCoefficients() noexcept
{
    const MdaSubBassSettings& p = mCopy;
    mDivider = 1.0f;
    mPhaseSign = 1.0f;
    // Truncation picks the type: 0.2 gives 0.7 and type 0, 0.5 gives 1.75 and type 1, 1.0 gives
    // 3.5 and type 3.
    mType = (int) (3.5f * (p.type < 0.0f ? 0.0f : (p.type > 1.0f ? 1.0f : p.type)));
    // Type 3 keeps a fixed cutoff because tune sets its sine's pitch instead.
    mFilterIn = dsp::shareAtRate (mType == 3 ? 0.018f : std::pow (10.0f, 2.0f * p.tune - 3.0f), mSampleRate);
    mFilterOut = 1.0f - mFilterIn;
    mThreshold = std::pow (10.0f, 3.0f * p.threshold - 3.0f);
    mRelease = dsp::poleAtRate (1.0f - std::pow (10.0f, -2.0f - 3.0f * p.release), mSampleRate);
    mOscillatorStep = (float) (0.456159 * std::pow (10.0, 1.5 * p.tune - 2.5) / dsp::rateRatio (mSampleRate));
}

void MDASubBass::updateMDASubBass (const MdaSubBassSettings& s) noexcept
{
    if (s.type == mCopy.type && s.tune == mCopy.tune && s.threshold == mCopy.threshold && s.release == mCopy.release)
        return;
    mCopy = s;
    computeCoefficients();
}

void MDASubBass::process (const MdaSubBassSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    updateMDASubBass (s);
    const float fi = mFilterIn, fo = mFilterOut, th = mThreshold;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float l = inLeft[i], r = inRight[i];
        mF1 = fo * mF1 + fi * (l + r);
        mF2 = fo * mF2 + fi * mF1;
        float sub = mF2 > th ? 1.0f : (mF2 >= -th ? 0.0f : -1.0f);
        // A sub of 0, inside the threshold band, never flips the divider, so small ripples around
        // zero are ignored. The phase sign turns only on the negative flip, once per input cycle:
        // detector values +1, -1, +1, -1 leave type 1 as +1, +1, -1, -1, half the frequency.
        if (sub * mDivider < 0.0f)
        {
            mDivider = -mDivider;
            if (mDivider < 0.0f)
                mPhaseSign = -mPhaseSign;
        }
        switch (mType)
        {
            case 1: sub = mPhaseSign * sub; break;
            case 2: sub = 2.0f * mPhaseSign * mF2; break;
            case 3:
                // Held at 1 while the signal is above the threshold, the envelope decays only
                // afterwards; the sine's phase runs on without a restart.
                mEnvelope = mF2 > th ? 1.0f : mEnvelope * mRelease;
                sub = mEnvelope * std::sin (mOscillatorPhase);
                mOscillatorPhase = std::fmod (mOscillatorPhase + mOscillatorStep, kPhaseWrap);
                break;
            default: break;
        }
        mF3 = fo * mF3 + fi * sub;
        mF4 = fo * mF4 + fi * mF3;
        outLeft[i] = kDry * l + kWet * mF4;
        outRight[i] = kDry * r + kWet * mF4;
    }
    mF1 = flushSmall (mF1);
    mF2 = flushSmall (mF2);
    mF3 = flushSmall (mF3);
    mF4 = flushSmall (mF4);
    // The sine's envelope decays as slowly as the release says: stored as 0
    // once inaudible, it never reaches the subnormal range.
    mEnvelope = flushSmall (mEnvelope);
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<MDASubBass>> (kModuleMDASubBass), "the instance fits its pool element");

KRM_MODULE_INIT (MDASubBass)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<MDASubBass> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (MDASubBass)
{
    (void) gains; (void) passThrough;
    processMdaEffect<MDASubBass, MdaSubBassSettings> (module, inputs);
}

} // namespace VELTRUM
