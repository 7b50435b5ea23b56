#include "engine/dsp/Compressor.h"

#include "engine/dsp/EffectGlue.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
// Share of the remaining distance each smoothed value moves: ratio and
// threshold per block, the two gains per sample.
constexpr float kSmoothing = 0.25f;
// Below this envelope the detector reads -140 dB (log10 of 0 is not a level).
constexpr float kEnvelopeFloor = 1e-7f;
constexpr float kSilenceDecibels = -140.0f;
} // namespace

CompressorSettings compressorSettings (ValueRecordRef r) noexcept
{
    CompressorSettings s;
    s.threshold = r.getFloat (kCompressorThreshold);
    s.attack = r.getFloat (kCompressorAttack);
    s.release = r.getFloat (kCompressorRelease);
    s.ratio = r.getFloat (kCompressorRatio);
    s.inputGain = r.getFloat (kCompressorInputGain);
    s.makeup = r.getFloat (kCompressorMakeup);
    return s;
}

void Compressor::setUp (const CompressorSettings& s, float sampleRate) noexcept
{
    mSampleRate = sampleRate;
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
    mRatio += kSmoothing * (s.ratio - mRatio);
    mThreshold += kSmoothing * (s.threshold - mThreshold);
    const float period = 1.0f / mSampleRate;
    // Times at or below 0 (never converted so) would divide by zero: treat as instant.
    const float attack = s.attack > 0.0f ? std::exp (-period / s.attack) : 0.0f;
    const float release = s.release > 0.0f ? std::exp (-period / s.release) : 0.0f;
    // A ratio below 1 is never converted; guard the division all the same.
    const float ratio = mRatio >= 1.0f ? mRatio : 1.0f;

    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        mInputGain += kSmoothing * (s.inputGain - mInputGain);
        mMakeup += kSmoothing * (s.makeup - mMakeup);
        const float l = mInputGain * inLeft[i];
        const float r = mInputGain * inRight[i];
        const float level = std::fabs (l) + std::fabs (r);
        mEnvelope += (level - mEnvelope) * (mEnvelope <= level ? 1.0f - attack : 1.0f - release);
        mLevelDecibels = mEnvelope > kEnvelopeFloor ? 20.0f * std::log10 (mEnvelope) : kSilenceDecibels;

        float gain = mMakeup;
        if (mLevelDecibels >= mThreshold)
            gain *= std::pow (10.0f, ((mLevelDecibels - s.threshold) / ratio + mThreshold - mLevelDecibels) / 20.0f);
        outLeft[i] = gain * l;
        outRight[i] = gain * r;
    }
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
