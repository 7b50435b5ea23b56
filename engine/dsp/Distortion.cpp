#include "engine/dsp/Distortion.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"
#include "engine/runtime/KernelFault.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kGainSmoothing = 0.25f;  // per block at the reference rate
constexpr float kDriveSmoothing = 0.25f; // per block, as the output gain
constexpr float kBiasSmoothing = 0.03f;  // per block
// A mode change crossfades over this many samples at the reference rate (5.8 ms).
constexpr float kModeFadeSamples = 256.0f;
constexpr float kLowPassHz = 19000.0f;
constexpr float kPi = 3.14159265f;
// The out-gain control's top, +24 dB: a stored word past it is held there.
constexpr float kHighestOutGain = 15.848932f;
constexpr int kFaultDistortionOutput = 49, kFaultDistortionOutputSub = 14;
constexpr int kPlainMode = 3;

// Mode 2's biquads, run at twice the base rate: a 29.9 Hz high-pass and a
// 17 kHz low-pass (cookbook forms), the frequencies and Qs of the rows the
// mode was tuned with at 44.1 kHz.
constexpr double kHighPassHz = 29.875149, kHighPassQ = 1.4083454;
constexpr double kLowPassRowHz = 17000.0, kLowPassQ = 1.0785106;

// The half-wave saturator: positive excursions through tanh, negative ones straight.
inline float halfWave (float x) noexcept { return 10.0f * (x >= 0.0f ? tanhTable (x) : x); }

inline int modePath (int mode) noexcept { return mode == 0 || mode == 1 || mode == 2 ? mode : kPlainMode; }

inline float ramp (float from, float to, int i) noexcept
{
    return from + (to - from) * (float) (i + 1) * (1.0f / (float) kEffectBlockSize);
}

// What modes 0 and 1 derive from the drive and the output gain.
struct SplitShape
{
    float shapeGain, offset, scale, negativeBound;
};

SplitShape splitShape (bool clip, float k, float gain) noexcept
{
    if (! clip)
    {
        const float w = 0.15f * k + 0.02f;
        return { 3000.0f * w, 0.0f, 0.5f * gain / std::sqrt (w), 0.0f };
    }
    const float k4 = 4.0f * k;
    const float w = 0.3f * k4 * k4 * k4 * k4 + 0.015f;
    const float root = std::sqrt (w);
    // The clipped side stops at 0.7; the other side is held softly at 14 sqrt (W),
    // which the output scale 0.5 G / sqrt (W) turns into 0.7 G at every drive.
    return { 6000.0f * w, 10.0f * k, 0.5f * gain / root, 14.0f * root };
}

// Modes 2 and 3+: the input gain 0.1 x 100^k and the output scale G / 9^k.
inline float plainInputGain (float k) noexcept { return 0.1f * std::pow (100.0f, k); }
inline float plainOutputScale (float k, float gain) noexcept { return gain / std::pow (9.0f, k); }
} // namespace

DistortionSettings distortionSettings (ValueRecordRef r) noexcept
{
    DistortionSettings s;
    s.mode = r.getInt (kDistortionMode);
    s.drive = r.getFloat (kDistortionDrive);
    s.outGain = r.getFloat (kDistortionOutGain);
    return s;
}

DistortionBiquadRow distortionBiquadRow (float sampleRate, int biquad) noexcept
{
    const double rate = 2.0 * (sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate);
    const bool highPass = (biquad & 1) == 0;
    const double w0 = 2.0 * M_PI * (highPass ? kHighPassHz : kLowPassRowHz) / rate;
    const double alpha = std::sin (w0) / (2.0 * (highPass ? kHighPassQ : kLowPassQ));
    const double c = std::cos (w0);
    const double a0 = 1.0 + alpha;
    const double b0 = (highPass ? 1.0 + c : 1.0 - c) * 0.5 / a0;
    return { b0, highPass ? -2.0 * b0 : 2.0 * b0, b0, -2.0 * c / a0, (1.0 - alpha) / a0 };
}

double Distortion::Biquad::run (const DistortionBiquadRow& k, double x) noexcept
{
    // The denormal guard of the single-precision filters, here in double: it
    // clears a decaying state long before the double subnormal range.
    double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
    y += 1e-25;
    y -= 1e-25;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
}

void Distortion::setUp (float sampleRate) noexcept
{
    *this = Distortion();
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
    mGainShare = dsp::shareAtRate (kGainSmoothing, mSampleRate);
    mDriveShare = dsp::shareAtRate (kDriveSmoothing, mSampleRate);
    mBiasShare = dsp::shareAtRate (kBiasSmoothing, mSampleRate);
    mFadeStep = (float) (1.0 / dsp::samplesAtRate (kModeFadeSamples, mSampleRate));
    mRows[0] = distortionBiquadRow (mSampleRate, 0);
    mRows[1] = distortionBiquadRow (mSampleRate, 1);
}

void Distortion::clearMode (int mode) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (mode == 0 || mode == 1)
            mSplit[mode][c] = SplitChannel();
        else if (mode == 2)
        {
            mOver[c] = OversampledChannel();
            mUp[c] = mDown[c] = OversamplingState();
        }
        else
            mPlain[c] = PlainChannel();
    }
}

void Distortion::process (const DistortionSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    const int mode = modePath (s.mode);
    const float drive = clampSafe (s.drive, 0.0f, 1.0f);
    if (mFresh)
    {
        // The first block starts at its settings; only later changes glide.
        mFresh = false;
        mDrive = drive;
        mMode = mode;
    }
    // A change waits for a running crossfade to finish, then fades in itself.
    if (mFadingFrom < 0 && mode != mMode)
    {
        mFadingFrom = mMode;
        mMode = mode;
        clearMode (mode);
        mFade = 0.0f;
    }

    Block b;
    b.gain0 = mGain;
    mGain += mGainShare * (clampSafe (s.outGain, 0.0f, kHighestOutGain) - mGain);
    b.gain1 = mGain;
    b.drive0 = mDrive;
    mDrive += mDriveShare * (drive - mDrive);
    b.drive1 = mDrive;
    if (mMode == 0 || mMode == 1)
        mBias += mBiasShare * ((mMode == 1 ? 0.1f : 0.0f) - mBias);
    b.bias = mBias;

    const float* const in[2] = { inLeft, inRight };
    float* const out[2] = { outLeft, outRight };
    if (mFadingFrom < 0)
    {
        runMode (mMode, b, in, out);
        return;
    }
    float faded[2][kEffectBlockSize];
    float* const fadedOut[2] = { faded[0], faded[1] };
    runMode (mFadingFrom, b, in, fadedOut);
    runMode (mMode, b, in, out);
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float f = std::fmin (1.0f, mFade + (float) (i + 1) * mFadeStep);
        for (int c = 0; c < 2; ++c)
            out[c][i] = faded[c][i] + (out[c][i] - faded[c][i]) * f;
    }
    mFade += (float) kEffectBlockSize * mFadeStep;
    if (mFade >= 1.0f)
    {
        mFade = 1.0f;
        mFadingFrom = -1;
    }
}

void Distortion::runMode (int mode, const Block& b, const float* const in[2], float* const out[2]) noexcept
{
    if (mode == 0 || mode == 1)
        splitBands (mode == 1, b, in, out);
    else if (mode == 2)
        oversampled (b, in, out);
    else
        plain (b, in, out);
}

void Distortion::splitBands (bool clip, const Block& b, const float* const in[2], float* const out[2]) noexcept
{
    const float m = clip ? std::pow (8000.0f, -128000.0f / mSampleRate) : std::pow (900.0f, -14400.0f / mSampleRate);
    const SplitShape from = splitShape (clip, b.drive0, b.gain0);
    const SplitShape to = splitShape (clip, b.drive1, b.gain1);
    const float bias = b.bias;

    for (int c = 0; c < 2; ++c)
    {
        SplitChannel& ch = mSplit[clip ? 1 : 0][c];
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float x = 0.1f * in[c][i];
            // With the denormal guard: in silence the low band decays by m each sample.
            ch.low = dsp::flushDenormal (m * ch.low + (1.0f - m) * x);
            const float high = x - ch.low;
            const float slope = 0.5f * (ch.low - ch.previousLow);
            ch.previousLow = ch.low;
            const float shapeGain = ramp (from.shapeGain, to.shapeGain, i);
            const float scale = ramp (from.scale, to.scale, i);
            if (! clip)
            {
                const float shaped = tanhTable (shapeGain * (ch.low + slope) + bias);
                out[c][i] = ((1.1f * high + shaped) * 0.1f - bias) * scale;
            }
            else
            {
                const float v = ramp (from.offset, to.offset, i) + shapeGain * (ch.low + slope);
                float shaped;
                if (v >= 0.0f)
                    shaped = std::fmin (v, 0.7f);
                else
                {
                    // Small negative excursions pass as they are; large ones level off at the bound.
                    const float u = v / ramp (from.negativeBound, to.negativeBound, i);
                    shaped = v / std::sqrt (1.0f + u * u);
                }
                out[c][i] = ((0.4f * high + shaped) * 0.1f - bias) * scale;
            }
        }
        if (! std::isfinite (ch.low) || ! std::isfinite (ch.previousLow))
            ch = SplitChannel();
    }
}

void Distortion::oversampled (const Block& b, const float* const in[2], float* const out[2]) noexcept
{
    const float gain0 = plainInputGain (b.drive0), gain1 = plainInputGain (b.drive1);
    const float scale0 = plainOutputScale (b.drive0, b.gain0), scale1 = plainOutputScale (b.drive1, b.gain1);
    // The input gain ramps before the upsampler, which is linear, so gain 1 there
    // is the gain 0.1 D applied inside it.
    float scaled[2][kEffectBlockSize];
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEffectBlockSize; ++i)
            scaled[c][i] = ramp (gain0, gain1, i) * in[c][i];
    float up[2][2 * kEffectBlockSize];
    upsample2xStereo (scaled[0], scaled[1], up[0], up[1], mUp, 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        OversampledChannel& ch = mOver[c];
        for (int i = 0; i < 2 * kEffectBlockSize; ++i)
        {
            const double y = ch.lowPass.run (mRows[1], ch.highPass.run (mRows[0], halfWave (up[c][i])));
            up[c][i] = tanhTable ((float) y);
        }
        if (! std::isfinite (ch.lowPass.y1) || ! std::isfinite (ch.highPass.y1) || ! std::isfinite (mUp[c].y1))
        {
            ch = OversampledChannel();
            mUp[c] = mDown[c] = OversamplingState();
        }
    }
    downsample2xStereo (up[0], up[1], out[0], out[1], mDown, 1.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEffectBlockSize; ++i)
            out[c][i] *= ramp (scale0, scale1, i);
}

void Distortion::plain (const Block& b, const float* const in[2], float* const out[2]) noexcept
{
    const float gain0 = plainInputGain (b.drive0), gain1 = plainInputGain (b.drive1);
    const float scale0 = plainOutputScale (b.drive0, b.gain0), scale1 = plainOutputScale (b.drive1, b.gain1);
    const float o = std::tan (kPi * std::fmin (kLowPassHz / mSampleRate, 0.49f));
    const float feed = o / (o + 1.0f);
    const float back = (o - 1.0f) / (o + 1.0f);
    for (int c = 0; c < 2; ++c)
    {
        PlainChannel& ch = mPlain[c];
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float shaped = halfWave (ramp (gain0, gain1, i) * in[c][i]);
            const float y = (shaped + ch.previousShaped) * feed - back * ch.previousOutput;
            ch.previousShaped = shaped;
            ch.previousOutput = dsp::flushDenormal (y);
            out[c][i] = ramp (scale0, scale1, i) * tanhTable (y);
        }
        if (! std::isfinite (ch.previousOutput) || ! std::isfinite (ch.previousShaped))
            ch = PlainChannel();
    }
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<Distortion>> (kModuleDistortion), "the instance fits its pool element");

KRM_MODULE_INIT (Distortion)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<Distortion> (module).setUp (moduleSampleRate (module));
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
