#include "engine/dsp/ParamEQ.h"

#include "engine/dsp/EffectGlue.h"
#include "engine/runtime/KernelFault.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
constexpr int kFaultParamEqOutput = 52, kFaultParamEqOutputSub = 14;
constexpr float kStartFrequency = 1000.0f;
// The high shelf's first targets before its switch is read.
constexpr float kHighShelfStartBandwidth = 0.5f, kHighShelfStartGain = 0.1f;

// The controls' ranges (20 Hz .. 20 kHz, 0.7 .. 4 octaves, -20 .. +10 dB); the
// lower bounds of frequency and bandwidth leave a margin.
constexpr float kLowestFrequency = 10.0f, kHighestFrequency = 20000.0f;
constexpr float kNarrowestBandwidth = 0.1f, kWidestBandwidth = 4.0f;
constexpr float kLowestGain = 0.1f, kHighestGain = 3.1622777f;

constexpr int kFrequencyIds[kParamEqBands] = { kEqLowShelfFrequency, kEqPeak1Frequency, kEqPeak2Frequency,
                                               kEqHighShelfFrequency };
constexpr int kGainIds[kParamEqBands] = { kEqLowShelfGain, kEqPeak1Gain, kEqPeak2Gain, kEqHighShelfGain };
constexpr int kBandwidthIds[kParamEqBands] = { 0, kEqPeak1Bandwidth, kEqPeak2Bandwidth, 0 };
constexpr int kTypes[kParamEqBands] = { kEqBandLowShelf, kEqBandPeaking, kEqBandPeaking, kEqBandHighShelf };
} // namespace

ParamEqSettings paramEqSettings (ValueRecordRef r) noexcept
{
    ParamEqSettings s;
    for (int b = 0; b < kParamEqBands; ++b)
    {
        ParamEqSettings::Band& band = s.bands[b];
        band.on = r.getInt (kEqLowShelfOn + b) != 0;
        band.frequency = r.getFloat (kFrequencyIds[b]);
        band.gain = r.getFloat (kGainIds[b]);
        if (kBandwidthIds[b] != 0)
            band.bandwidth = r.getFloat (kBandwidthIds[b]);
    }
    return s;
}

void ParamEQ::setUp (float sampleRate) noexcept
{
    for (EqBand& band : mBands)
    {
        band = EqBand();
        band.type = kEqBandPeaking;
        band.frequencyTarget = kStartFrequency;
        setUpEqBand (band, sampleRate);
    }
    // The shelves compute their first coefficients as peaking bands; their own
    // formulas apply from the first update.
    mBands[0].type = kEqBandLowShelf;
    EqBand& high = mBands[3];
    high.type = kEqBandHighShelf;
    high.frequencyTarget = high.frequency = kStartFrequency;
    high.bandwidthTarget = high.bandwidth = kHighShelfStartBandwidth;
    high.gainTarget = high.gain = kHighShelfStartGain;
    clearEqBand (high);
}

void ParamEQ::process (const ParamEqSettings& s, const float* inLeft, const float* inRight,
                       float* outLeft, float* outRight) noexcept
{
    std::memmove (outLeft, inLeft, sizeof (float) * kEffectBlockSize);
    std::memmove (outRight, inRight, sizeof (float) * kEffectBlockSize);
    float* const out[2] = { outLeft, outRight };
    for (int b = 0; b < kParamEqBands; ++b)
    {
        const ParamEqSettings::Band& set = s.bands[b];
        const bool switchedOn = set.on && ! mOn[b];
        const bool switchedOff = ! set.on && mOn[b];
        if (switchedOn)
            startBand (b);
        // This block's input at the band, for a later switch-on.
        for (int c = 0; c < 2; ++c)
        {
            mLastInput[b][c][0] = out[c][kEffectBlockSize - 2];
            mLastInput[b][c][1] = out[c][kEffectBlockSize - 1];
        }
        if (! set.on && ! mOn[b])
            continue;
        EqBand& band = mBands[b];
        if (set.on)
            setTargets (band, set, b);
        float dry[2][kEffectBlockSize];
        if (switchedOn || switchedOff)
            for (int c = 0; c < 2; ++c)
                std::memcpy (dry[c], out[c], sizeof (dry[c]));
        processEqBand (band, outLeft, outRight);
        // Over the block a switched band moves from its input to its output, or back.
        if (switchedOn || switchedOff)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kEffectBlockSize; ++i)
                {
                    const float r = (float) (i + 1) * (1.0f / (float) kEffectBlockSize);
                    const float wet = switchedOn ? r : 1.0f - r;
                    out[c][i] = dry[c][i] + (out[c][i] - dry[c][i]) * wet;
                }
        mOn[b] = set.on;
    }
}

void ParamEQ::setTargets (EqBand& band, const ParamEqSettings::Band& set, int b) noexcept
{
    // Held to the controls' ranges: past them a pole would come near (or past)
    // the unit circle, or four bands would add a gain nobody can set.
    band.frequencyTarget = std::isfinite (set.frequency) ? std::fmin (std::fmax (set.frequency, kLowestFrequency), kHighestFrequency)
                                                         : kStartFrequency;
    if (kBandwidthIds[b] != 0 && std::isfinite (set.bandwidth))
        band.bandwidthTarget = std::fmin (std::fmax (set.bandwidth, kNarrowestBandwidth), kWidestBandwidth);
    // The cookbook's A is the square root of the gain the band reaches at its
    // centre (a peak) or on its plateau (a shelf): the set gain is what is heard.
    const float gain = std::isfinite (set.gain) ? set.gain : 1.0f;
    band.gainTarget = std::sqrt (std::fmin (std::fmax (gain, kLowestGain), kHighestGain));
}

void ParamEQ::startBand (int b) noexcept
{
    EqBand& band = mBands[b];
    if (! mEverOn[b])
    {
        // Its set-up gain (the high shelf's 0.1) would dip before it glides up.
        mEverOn[b] = true;
        band.gain = 1.0f;
    }
    // The state of a band that has passed its input unchanged: the last inputs
    // as both its past inputs and its past outputs.
    float* const state[2] = { band.left, band.right };
    for (int c = 0; c < 2; ++c)
    {
        state[c][0] = state[c][2] = mLastInput[b][c][1];
        state[c][1] = state[c][3] = mLastInput[b][c][0];
    }
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<ParamEQ>> (kModuleParamEQ), "the instance fits its pool element");

KRM_MODULE_INIT (ParamEQ)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<ParamEQ> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (ParamEQ)
{
    (void) gains; (void) passThrough;
    const EffectOutputBuffers out = effectOutputs (module);
    if (! out.complete())
    {
        KernelFault::raise (kFaultParamEqOutput, kFaultParamEqOutputSub);
        return;
    }
    if (module.valueRecord == nullptr)
        return;
    effectCore<ParamEQ> (module).process (paramEqSettings (moduleValues (module)), inputs.left, inputs.right, out.left,
                                          out.right);
}

} // namespace VELTRUM
