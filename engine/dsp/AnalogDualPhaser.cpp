#include "engine/dsp/AnalogDualPhaser.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"
#include "engine/runtime/KernelFault.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kPi = 3.14159265f;
// Sweep phase per block per Hz of rate and sample of rate: one block of a
// 1 Hz sine is 2 pi x 32 / sample rate, that is 64 pi / sample rate.
constexpr float kPhasePerBlock = 201.06194f;
constexpr float kHighestRate = 100.0f; // Hz
constexpr float kCentre = 520.0f, kLowestCutoff = 10.0f, kHighestCutoff = 16000.0f;
constexpr float kFadeStep = 0.08f; // per sample at the reference rate
constexpr int kFaultPhaserInput = 31, kFaultPhaserInputSub = 15;

struct Coefficients
{
    float b, c;
};

// The all-pass (B - z^-1) / (1 - B z^-1), B = exp (-2 pi fc / sr) by its cubic
// series at the reference rate. At other rates B is the one whose phase turns
// through -90 degrees at the same frequency in Hz as the reference's does
// (B = (1 - t) / (1 + t), t = tan of half that frequency in radians), so the
// notches sit where they sit at 44.1 kHz.
Coefficients allPass (float cutoff, float sampleRate) noexcept
{
    const float a = -2.0f * kPi * cutoff / dsp::kReferenceRate;
    float b = 1.0f + a + a * a * 0.5f + a * a * a * (1.0f / 6.0f);
    if (sampleRate != dsp::kReferenceRate)
    {
        // Held below a quarter turn, where the tangent (and with it B) would flip.
        const float halfTurn = std::fmin (std::atan ((1.0f - b) / (1.0f + b)) * (dsp::kReferenceRate / sampleRate), 1.5f);
        const float t = std::tan (halfTurn);
        b = (1.0f - t) / (1.0f + t);
    }
    return { b, 1.0f - b };
}

inline Coefficients between (const Coefficients& from, const Coefficients& to, int i) noexcept
{
    const float b = from.b + (to.b - from.b) * (float) (i + 1) * (1.0f / (float) kEffectBlockSize);
    return { b, 1.0f - b };
}

inline float stage (float in, float& state, const Coefficients& k) noexcept
{
    const float v = -k.c * in;
    const float y = v + state;
    state = dsp::flushDenormal (k.b * y + v);
    return y + in;
}
} // namespace

PhaserSettings phaserSettings (ValueRecordRef r) noexcept
{
    // The continuous values are held to their controls' 0..1: a stored dry/wet
    // word of -32768 would make the level compensation -11.
    auto unit = [&] (int id) { return clampSafe (r.getFloat (id), 0.0f, 1.0f); };
    PhaserSettings s;
    s.rate[0] = r.getFloat (kPhaserRate1);
    s.rate[1] = r.getFloat (kPhaserRate2);
    s.syncValue[0] = r.getFloat (kPhaserSync1);
    s.syncValue[1] = r.getFloat (kPhaserSync2);
    s.sync = r.getInt (kPhaserMidiSync) != 0;
    s.noise[0] = r.getInt (kPhaserShape1) != 0;
    s.noise[1] = r.getInt (kPhaserShape2) != 0;
    s.depth[0] = unit (kPhaserDepth1);
    s.depth[1] = unit (kPhaserDepth2);
    s.feedback[0] = unit (kPhaserFeedback1);
    s.feedback[1] = unit (kPhaserFeedback2);
    s.stereo = unit (kPhaserStereo);
    s.dual = r.getInt (kPhaserRouting) != 0;
    s.dryWet = unit (kPhaserDryWet);
    return s;
}

float phaserCutoff (float depth, float lfo) noexcept
{
    return clampSafe (kCentre * semitoneRatio (100.0f * depth * lfo), kLowestCutoff, kHighestCutoff);
}

float AnalogDualPhaser::NoiseLfo::next (float rate, float sampleRate) noexcept
{
    // A second-order low-pass of white noise, one value per block.
    const float o = 1.0f / std::tan ((0.5f * rate + 0.01f) * 30.0f / sampleRate * kPi);
    const float t = 1.0f / (o * o + 8.0f * o + 1.0f);
    // One noise value per block, so a higher rate spreads the same noise power
    // over more blocks and the low-pass (fixed in Hz) would pass less of it:
    // scaled by the root of the block-rate ratio, the sweep keeps its depth.
    const float n = dsp::nextNoise (seed) * std::sqrt (sampleRate / dsp::kReferenceRate);
    float y = (n + 2.0f * x1 + x2) * t - 2.0f * (1.0f - o * o) * t * y1 - (1.0f - 8.0f * o + o * o) * t * y2;
    y = dsp::flushDenormal (y);
    if (! std::isfinite (y))
        y = 0.0f;
    x2 = x1;
    x1 = n;
    y2 = y1;
    y1 = y;
    return 10.0f * y;
}

void AnalogDualPhaser::setUp (float sampleRate) noexcept
{
    *this = AnalogDualPhaser();
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    mFadeShare = dsp::shareAtRate (kFadeStep, mSampleRate);
    mStageB[0] = mStageB[1] = allPass (mCutoff[0], mSampleRate).b;
    mNoise[0].seed = kNoiseSeed1;
    mNoise[1].seed = kNoiseSeed2;
}

void AnalogDualPhaser::process (const PhaserSettings& s, float tempo, const float* inLeft, const float* inRight,
                                float gainLeft, float gainRight, float* outLeft, float* outRight) noexcept
{
    float rate[2] = { s.rate[0], s.rate[1] };
    for (int p = 0; p < 2; ++p)
    {
        if (s.sync)
            rate[p] = dsp::tempoSyncRate (s.syncValue[p], tempo);
        // A stored word or a wild tempo must not stop the sweep or spin it past audio rates.
        rate[p] = clampSafe (rate[p], 0.0f, kHighestRate);
    }

    float lfo[2];
    for (int p = 0; p < 2; ++p)
    {
        if (s.noise[p])
            lfo[p] = mNoise[p].next (rate[p], mSampleRate);
        else
        {
            // Phaser 2's sine runs offset by stereo x pi.
            lfo[p] = std::sin (p == 0 ? mPhase[0] : s.stereo * kPi + mPhase[1]);
            mPhase[p] += rate[p] / mSampleRate * kPhasePerBlock;
            if (mPhase[p] >= kTwoPi)
                mPhase[p] = std::fmod (mPhase[p], kTwoPi);
            if (! std::isfinite (mPhase[p]) || mPhase[p] < 0.0f)
                mPhase[p] = 0.0f;
        }
    }
    // A noise LFO 2 blends with LFO 1 by the stereo setting.
    if (s.noise[1])
        lfo[1] = (1.0f - s.stereo) * lfo[0] + s.stereo * lfo[1];

    mCutoff[0] = phaserCutoff (s.depth[0], lfo[0]);
    mCutoff[1] = phaserCutoff (s.depth[1], lfo[1]);
    // The coefficients ramp across the block from where the last block left
    // them, so a deep, fast sweep moves smoothly instead of by block steps.
    const Coefficients from1 { mStageB[0], 1.0f - mStageB[0] }, from2 { mStageB[1], 1.0f - mStageB[1] };
    const Coefficients to1 = allPass (mCutoff[0], mSampleRate);
    const Coefficients to2 = allPass (mCutoff[1], mSampleRate);
    mStageB[0] = to1.b;
    mStageB[1] = to2.b;
    const float g = s.dryWet;
    const float level = (2.0f - 2.0f * g) * g + 1.0f;
    const float dual = s.dual ? 1.0f : 0.0f;
    const float fb1 = s.feedback[0], fb2 = s.feedback[1];
    float* s1 = mStages[0];
    float* s2 = mStages[1];

    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float l = gainLeft * inLeft[i];
        const float r = gainRight * inRight[i];
        const Coefficients k1 = between (from1, to1, i), k2 = between (from2, to2, i);

        float k = stage (l + dual * r, s1[0], k1) - tanhTable (fb1 * mFeedback[0]);
        for (int j = 1; j < kStages; ++j)
            k = stage (k, s1[j], k1);
        mFeedback[0] = k * mFade;

        float z = stage ((1.0f - dual) * r + dual * k, s2[0], k2) - tanhTable (fb2 * mFeedback[1]);
        for (int j = 1; j < kStages; ++j)
            z = stage (z, s2[j], k2);
        mFeedback[1] = mFade * z;
        mFade += mFadeShare * (1.0f - mFade);

        outLeft[i] = ((1.0f - dual) * k + dual * z) * level;
        outRight[i] = z * level;
    }
    // A non-finite input must not stay in the stages for good.
    if (! std::isfinite (mFeedback[0]) || ! std::isfinite (mFeedback[1]))
    {
        for (int p = 0; p < 2; ++p)
        {
            mFeedback[p] = 0.0f;
            for (float& st : mStages[p])
                st = 0.0f;
        }
    }
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<AnalogDualPhaser>> (kModuleAnalogDualPhaser), "the instance fits its pool element");

KRM_MODULE_INIT (AnalogDualPhaser)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<AnalogDualPhaser> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (AnalogDualPhaser)
{
    (void) passThrough;
    if (inputs.left == nullptr || inputs.right == nullptr)
    {
        KernelFault::raise (kFaultPhaserInput, kFaultPhaserInputSub);
        return;
    }
    const EffectOutputBuffers out = effectOutputs (module);
    if (! out.complete() || module.valueRecord == nullptr)
        return;
    const float tempo = module.globals != nullptr ? module.globals->mTempo : 120.0f;
    effectCore<AnalogDualPhaser> (module).process (phaserSettings (moduleValues (module)), tempo, inputs.left,
                                                   inputs.right, gains.left, gains.right, out.left, out.right);
}

KRM_MODULE_PROCESS (AnalogDualPhaser) { runEffectAsModule (module, inputs); }

} // namespace VELTRUM
