#include "engine/dsp/Compressor.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
// Share of the remaining distance each smoothed value moves at the reference
// rate: ratio and threshold per block, the two gains per sample.
constexpr float kSmoothing = 0.25f;
// The controls' ranges; a stored word past them is held there (a makeup word
// of 32767 would otherwise be +121 dB).
constexpr float kLowestThreshold = -50.0f, kHighestThreshold = 0.0f;
constexpr float kLowestRatio = 1.0f, kHighestRatio = 20.0f;
constexpr float kShortestAttack = 0.0001f, kLongestAttack = 1.0f;
constexpr float kShortestRelease = 0.005f, kLongestRelease = 2.0f;
constexpr float kLowestInputGain = 0.25118864f, kHighestInputGain = 3.9810717f; // -12 .. +12 dB
constexpr float kLowestMakeup = 0.063095734f, kHighestMakeup = 251.18864f;       // -24 .. +48 dB
// Below this envelope the detector reads -140 dB (log10 of 0 is not a level).
constexpr float kEnvelopeFloor = 1e-7f;
constexpr float kSilenceDecibels = -140.0f;
// An envelope below this reads as silence anyway; it is put to 0 at the end of
// a block (a block's release cannot take it from here to a subnormal).
constexpr float kEnvelopeZero = 1e-20f;
} // namespace

CompressorSettings compressorSettings (ValueRecordRef r) noexcept
{
    CompressorSettings s;
    s.threshold = clampSafe (r.getFloat (kCompressorThreshold), kLowestThreshold, kHighestThreshold);
    s.attack = clampSafe (r.getFloat (kCompressorAttack), kShortestAttack, kLongestAttack);
    s.release = clampSafe (r.getFloat (kCompressorRelease), kShortestRelease, kLongestRelease);
    s.ratio = clampSafe (r.getFloat (kCompressorRatio), kLowestRatio, kHighestRatio);
    s.inputGain = clampSafe (r.getFloat (kCompressorInputGain), kLowestInputGain, kHighestInputGain);
    s.makeup = clampSafe (r.getFloat (kCompressorMakeup), kLowestMakeup, kHighestMakeup);
    return s;
}

void Compressor::setUp (const CompressorSettings& s, float sampleRate) noexcept
{
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    mShare = dsp::shareAtRate (kSmoothing, mSampleRate);
    mRatio = s.ratio;
    mThreshold = s.threshold;
    mInputGain = s.inputGain;
    mMakeup = s.makeup;
    mEnvelope = 0.0f;
    mLevelDecibels = kSilenceDecibels;
}

void Compressor::process (const CompressorSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    mRatio += mShare * (s.ratio - mRatio);
    mThreshold += mShare * (s.threshold - mThreshold);
    const float period = 1.0f / mSampleRate;
    // Times at or below 0 (never converted so) would divide by zero: treat as instant.
    const float attack = s.attack > 0.0f ? std::exp (-period / s.attack) : 0.0f;
    const float release = s.release > 0.0f ? std::exp (-period / s.release) : 0.0f;
    // A ratio below 1 is never converted; guard the division all the same.
    const float ratio = mRatio >= 1.0f ? mRatio : 1.0f;

    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        mInputGain += mShare * (s.inputGain - mInputGain);
        mMakeup += mShare * (s.makeup - mMakeup);
        const float l = mInputGain * inLeft[i];
        const float r = mInputGain * inRight[i];
        // The louder channel is the level: a signal in both channels reads its
        // own level, so the threshold shown is where compression starts.
        const float level = std::fmax (std::fabs (l), std::fabs (r));
        mEnvelope += (level - mEnvelope) * (mEnvelope <= level ? 1.0f - attack : 1.0f - release);
        mLevelDecibels = mEnvelope > kEnvelopeFloor ? 20.0f * std::log10 (mEnvelope) : kSilenceDecibels;

        float gain = mMakeup;
        if (mLevelDecibels >= mThreshold)
            gain *= std::pow (10.0f, ((mLevelDecibels - s.threshold) / ratio + mThreshold - mLevelDecibels) / 20.0f);
        outLeft[i] = gain * l;
        outRight[i] = gain * r;
    }
    // A non-finite input must not leave the detector broken for good, and a
    // release into silence must not creep through the subnormal range.
    if (! std::isfinite (mEnvelope) || mEnvelope < kEnvelopeZero)
        mEnvelope = 0.0f;
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<Compressor>> (kModuleCompressor), "the instance fits its pool element");

KRM_MODULE_INIT (Compressor)
{
    (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<Compressor> (module).setUp (values != nullptr ? compressorSettings (ValueRecordRef (*values)) : CompressorSettings(),
                                              moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (Compressor)
{
    (void) gains; (void) passThrough;
    const EffectOutputBuffers out = effectOutputs (module);
    if (! out.complete() || module.valueRecord == nullptr)
        return;
    effectCore<Compressor> (module).process (compressorSettings (moduleValues (module)), inputs.left, inputs.right,
                                             out.left, out.right);
}

} // namespace VELTRUM
