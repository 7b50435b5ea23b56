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
    for (int b = 0; b < kParamEqBands; ++b)
    {
        const ParamEqSettings::Band& set = s.bands[b];
        if (! set.on)
            continue;
        EqBand& band = mBands[b];
        // Values outside the converters' ranges would put a pole outside the unit circle.
        band.frequencyTarget = std::isfinite (set.frequency) ? std::fmin (std::fmax (set.frequency, 10.0f), 20000.0f)
                                                             : kStartFrequency;
        if (kBandwidthIds[b] != 0 && std::isfinite (set.bandwidth) && set.bandwidth > 0.0f)
            band.bandwidthTarget = std::fmin (set.bandwidth, 8.0f);
        // The cookbook's A is the square root of the gain the band reaches at its
        // centre (a peak) or on its plateau (a shelf): the set gain is what is heard.
        const float gain = std::isfinite (set.gain) && set.gain > 0.0f ? set.gain : 1.0f;
        band.gainTarget = std::sqrt (std::fmin (std::fmax (gain, 0.01f), 100.0f));
        processEqBand (band, outLeft, outRight);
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
