#include "engine/dsp/Distortion.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/runtime/KernelFault.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kGainSmoothing = 0.25f; // per block
constexpr float kBiasSmoothing = 0.03f; // per block
constexpr float kLowPassHz = 19000.0f;
constexpr float kPi = 3.14159265f;
constexpr int kFaultDistortionOutput = 49, kFaultDistortionOutputSub = 14;

// Mode 2's rows by sample-rate class (44.1, 48, 88.2, 96 kHz): high-pass, low-pass.
constexpr DistortionBiquadRow kRows[4][2] = {
    { { 0.999243855f, -1.99848771f, 0.999243855f, -1.99848545f, 0.998489976f },
      { 0.225938782f, 0.451877564f, 0.225938782f, -0.491018444f, 0.394773573f } },
    {},
    {},
    {},
};

// The half-wave saturator: positive excursions through tanh, negative ones straight.
inline float halfWave (float x) noexcept { return 10.0f * (x >= 0.0f ? tanhTable (x) : x); }
} // namespace

DistortionSettings distortionSettings (ValueRecordRef r) noexcept
{
    DistortionSettings s;
    s.mode = r.getInt (kDistortionMode);
    s.drive = r.getFloat (kDistortionDrive);
    s.outGain = r.getFloat (kDistortionOutGain);
    return s;
}

const DistortionBiquadRow& distortionBiquadRow (int rateClass, int biquad) noexcept
{
    const int c = rateClass >= 0 && rateClass < 4 ? rateClass : 1;
    return kRows[c][biquad & 1];
}

float Distortion::Biquad::run (const DistortionBiquadRow& k, float x) noexcept
{
    const float y = dsp::flushDenormal (k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void Distortion::setUp (float sampleRate, int rateClass) noexcept
{
    *this = Distortion();
    mSampleRate = sampleRate;
    mRows[0] = distortionBiquadRow (rateClass, 0);
    mRows[1] = distortionBiquadRow (rateClass, 1);
}

void Distortion::process (const DistortionSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    mGain += kGainSmoothing * (s.outGain - mGain);
    if (! std::isfinite (mGain))
        mGain = 1.0f;
    const float* const in[2] = { inLeft, inRight };
    float* const out[2] = { outLeft, outRight };
    if (s.mode == 0 || s.mode == 1)
        splitBands (s, in, out);
    else if (s.mode == 2)
        oversampled (s, in, out);
    else
        plain (s, in, out);
}

void Distortion::splitBands (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept
{
    const float k = clampSafe (s.drive, 0.0f, 1.0f);
    const bool clip = s.mode == 1;
    float m, biasTarget, w;
    if (! clip)
    {
        m = std::pow (900.0f, -14400.0f / mSampleRate);
        biasTarget = 0.0f;
        w = 0.15f * k + 0.02f;
    }
    else
    {
        m = std::pow (8000.0f, -128000.0f / mSampleRate);
        biasTarget = 0.1f;
        const float k4 = 4.0f * k;
        w = 0.3f * k4 * k4 * k4 * k4 + 0.015f;
    }
    mBias += kBiasSmoothing * (biasTarget - mBias);
    const float bias = mBias;
    const float scale = 0.5f * mGain / std::sqrt (w);
    const float shapeGain = 6000.0f * w;

    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = mChannels[c];
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float x = 0.1f * in[c][i];
            ch.low = m * ch.low + (1.0f - m) * x;
            const float high = x - ch.low;
            const float slope = 0.5f * (ch.low - ch.previousLow);
            ch.previousLow = ch.low;
            if (! clip)
            {
                const float shaped = tanhTable (0.5f * shapeGain * (ch.low + slope) + bias);
                out[c][i] = ((1.1f * high + shaped) * 0.1f - bias) * scale;
            }
            else
            {
                const float shaped = std::fmin (10.0f * k + shapeGain * (ch.low + slope), 0.7f);
                out[c][i] = ((0.4f * high + shaped) * 0.1f - bias) * scale;
            }
        }
        if (! std::isfinite (ch.low))
            ch.low = ch.previousLow = 0.0f;
    }
}

void Distortion::oversampled (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept
{
    const float k = clampSafe (s.drive, 0.0f, 1.0f);
    const float drive = std::pow (100.0f, k);
    const float outScale = mGain / std::pow (9.0f, k);
    float up[2][2 * kEffectBlockSize];
    upsample2xStereo (in[0], in[1], up[0], up[1], mUp, 0.1f * drive);
    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = mChannels[c];
        for (int i = 0; i < 2 * kEffectBlockSize; ++i)
        {
            const float y = ch.lowPass.run (mRows[1], ch.highPass.run (mRows[0], halfWave (up[c][i])));
            up[c][i] = tanhTable (y);
        }
    }
    downsample2xStereo (up[0], up[1], out[0], out[1], mDown, outScale);
}

void Distortion::plain (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept
{
    const float k = clampSafe (s.drive, 0.0f, 1.0f);
    const float drive = std::pow (100.0f, k);
    const float outScale = mGain / std::pow (9.0f, k);
    const float o = std::tan (kPi * std::fmin (kLowPassHz / mSampleRate, 0.49f));
    const float feed = o / (o + 1.0f);
    const float back = (o - 1.0f) / (o + 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        Channel& ch = mChannels[c];
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float shaped = halfWave (0.1f * drive * in[c][i]);
            const float y = (shaped + ch.previousShaped) * feed - back * ch.previousOutput;
            ch.previousShaped = shaped;
            ch.previousOutput = dsp::flushDenormal (y);
            out[c][i] = outScale * tanhTable (y);
        }
        if (! std::isfinite (ch.previousOutput) || ! std::isfinite (ch.previousShaped))
            ch.previousOutput = ch.previousShaped = 0.0f;
    }
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<Distortion>> (kModuleDistortion), "the instance fits its pool element");

KRM_MODULE_INIT (Distortion)
{
    (void) values; (void) voiceIndex; (void) type;
    newEffectCore<Distortion> (module).setUp (moduleSampleRate (module), globals != nullptr ? globals->mRateClass : 0);
}

KRM_EFFECT_PROCESS (Distortion)
{
    // The Distortion takes its inputs at unit gain, hosted or run as a module.
    (void) gains; (void) passThrough;
    const EffectOutputBuffers out = effectOutputs (module);
    if (! out.complete())
    {
        KernelFault::raise (kFaultDistortionOutput, kFaultDistortionOutputSub);
        return;
    }
    if (module.valueRecord == nullptr)
        return;
    effectCore<Distortion> (module).process (distortionSettings (moduleValues (module)), inputs.left, inputs.right,
                                             out.left, out.right);
}

KRM_MODULE_PROCESS (Distortion) { runEffectAsModule (module, inputs); }

} // namespace VELTRUM
