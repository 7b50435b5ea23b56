#include "engine/dsp/BodShiftCore.h"

#include "engine/dsp/DspCommon.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
// All-pass coefficients of the two chains, whose outputs stay 90 degrees apart over the audio band.
constexpr float kChain1[kBodShiftSections] = { 0.99817383f, 0.9833371f, 0.91392684f, 0.6156687f, -0.15356608f };
constexpr float kChain2[kBodShiftSections] = { -0.67135006f, 0.28765342f, 0.81266415f, 0.96167177f, 0.9932025f };
constexpr float kPi = 3.14159265f;

inline float runChain (AllpassSection* chain, const float* coefficients, float x) noexcept
{
    for (int k = 0; k < kBodShiftSections; ++k)
    {
        AllpassSection& s = chain[k];
        const float y = dsp::flushDenormal (coefficients[k] * (x + s.mOutput1) - s.mInput1);
        s.mInput1 = x;
        s.mOutput1 = y;
        x = y;
    }
    return x;
}
} // namespace

void initBodShiftState (BodShiftState& state) noexcept
{
    state = BodShiftState();
}

float bodShiftFrequency (int range, float baseHz, bool modulated, float m) noexcept
{
    if (! modulated)
        return baseHz;
    double f = 0.0;
    switch (range)
    {
        case 0: f = std::pow (1024.0, (double) m) * (double) baseHz; break;
        case 1: f = (double) m * 5.0 + baseHz; break;
        case 2: f = (double) m * 50.0 + baseHz; break;
        case 3: f = (double) m * 500.0 + baseHz; break;
        case 4: f = (double) m * 5000.0 + baseHz; break;
        default: break;
    }
    if (! (f >= -kBodShiftMaxHz))
        f = -kBodShiftMaxHz; // also a NaN
    if (f > kBodShiftMaxHz)
        f = kBodShiftMaxHz;
    return (float) f;
}

void processBodShiftBlock (BodShiftState& s, const float* x, float shiftHz, float mixture,
                           float sampleRate, float* up, float* down, float* mix) noexcept
{
    const float w = kPi * shiftHz / sampleRate;
    const float w2 = w * w;
    // two times the sine of w by its series: the step of a magic-circle oscillator at shiftHz
    const float a = 2.0f * w * (1.0f - w2 / 6.0f + w2 * w2 / 120.0f - w2 * w2 * w2 / 5040.0f);
    for (int i = 0; i < dsp::kBlockSamples; ++i)
    {
        s.mU -= a * s.mV;
        s.mV += a * s.mU;
        const float p = runChain (s.mChain1, kChain1, x[i]);
        const float q = runChain (s.mChain2, kChain2, x[i]);
        const float out0 = s.mV * q + s.mU * p;
        const float out1 = s.mU * p - s.mV * q;
        if (up != nullptr) up[i] = out0;
        if (down != nullptr) down[i] = out1;
        if (mix != nullptr) mix[i] = (1.0f - mixture) * out0 + mixture * out1;
    }
}

} // namespace VELTRUM
