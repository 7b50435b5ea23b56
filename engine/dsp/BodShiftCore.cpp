#include "engine/dsp/BodShiftCore.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StateGuard.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace VELTRUM
{
namespace
{
// All-pass coefficients of the two chains, whose outputs stay 90 degrees apart over the audio band.
constexpr float kChain1[kBodShiftSections] = { 0.99817383f, 0.9833371f, 0.91392684f, 0.6156687f, -0.15356608f };
constexpr float kChain2[kBodShiftSections] = { -0.67135006f, 0.28765342f, 0.81266415f, 0.96167177f, 0.9932025f };
constexpr double kFullTurn = 6.283185307179586; // radians, in double precision

static_assert (sizeof (AllpassSection) == 2 * sizeof (float), "a chain's memories are one run of floats");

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

bool processBodShiftBlock (BodShiftState& s, const float* x, float shiftHz, float mixture,
                           float sampleRate, float* up, float* down, float* mix) noexcept
{
    // The pair starts each block exactly on the accumulated phase and turns by
    // one rotation per sample in double precision, so neither its amplitude nor
    // its quadrature drifts when the shift moves from block to block.
    const double step = kFullTurn * (double) shiftHz / (double) sampleRate;
    const double turnCos = std::cos (step), turnSin = std::sin (step);
    double u = 0.5 * std::cos (s.mPhase), v = 0.5 * std::sin (s.mPhase);
    for (int i = 0; i < dsp::kBlockSamples; ++i)
    {
        const double turned = u * turnCos - v * turnSin;
        v = u * turnSin + v * turnCos;
        u = turned;
        const float uf = (float) u, vf = (float) v;
        const float p = runChain (s.mChain1, kChain1, x[i]);
        const float q = runChain (s.mChain2, kChain2, x[i]);
        const float out0 = vf * q + uf * p;
        const float out1 = uf * p - vf * q;
        if (up != nullptr) up[i] = out0;
        if (down != nullptr) down[i] = out1;
        if (mix != nullptr) mix[i] = (1.0f - mixture) * out0 + mixture * out1;
    }
    const double phase = s.mPhase + dsp::kBlockSamples * step;
    s.mPhase = phase - kFullTurn * std::floor (phase / kFullTurn);
    s.mU = (float) u;
    s.mV = (float) v;

    // A NaN or a runaway in the input stays in the chains' memories for good.
    if (guard::allSound (&s.mChain1[0].mInput1, 2 * kBodShiftSections)
        && guard::allSound (&s.mChain2[0].mInput1, 2 * kBodShiftSections) && guard::isSound (s.mPhase))
        return true;
    initBodShiftState (s);
    for (float* out : { up, down, mix })
        if (out != nullptr)
            std::memset (out, 0, sizeof (float) * dsp::kBlockSamples);
    return false;
}

} // namespace VELTRUM
