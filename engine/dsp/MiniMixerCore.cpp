#include "engine/dsp/MiniMixerCore.h"

#include "engine/dsp/DspCommon.h"

namespace VELTRUM
{

float mixFiveInputs (float* output, const float* const* inputs, const float* startGains,
                     const float* targetGains) noexcept
{
    float gains[kMiniMixerInputs], steps[kMiniMixerInputs];
    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        gains[k] = startGains[k];
        steps[k] = (targetGains[k] - startGains[k]) * (1.0f / (float) dsp::kBlockSamples);
    }
    // Input by input into a local sum, each sample adding its inputs in the same
    // order as a per-sample sum would: the same bytes, and loops that run as
    // vectors (the output may be one of the inputs' buffers).
    float sum[dsp::kBlockSamples];
    for (int n = 0; n < dsp::kBlockSamples; ++n)
        sum[n] = 0.0f;
    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        const float* in = inputs[k];
        for (int n = 0; n < dsp::kBlockSamples; ++n)
            sum[n] += (gains[k] + (float) n * steps[k]) * in[n];
    }
    for (int n = 0; n < dsp::kBlockSamples; ++n)
        output[n] = sum[n];
    return output[dsp::kBlockSamples - 1];
}

void updateMiniMixerGains (MiniMixerState& state, ValueRecordRef record, const float* amounts,
                           float level, float* targets) noexcept
{
    for (int k = 0; k < kMiniMixerInputs; ++k)
        targets[k] = record.getFloat (kMiniMixerGain1 + k) * amounts[k] * level;
    if (state.mFirstBlock)
        for (int k = 0; k < kMiniMixerInputs; ++k)
            state.mGains[k] = targets[k];
}

void processMiniMixerBlock (MiniMixerState& state, ValueRecordRef record, const float* const* inputs,
                            const float* amounts, float level, float* output) noexcept
{
    float targets[kMiniMixerInputs];
    updateMiniMixerGains (state, record, amounts, level, targets);
    mixFiveInputs (output, inputs, state.mGains, targets);
    for (int k = 0; k < kMiniMixerInputs; ++k)
        state.mGains[k] = targets[k];
    state.mFirstBlock = false;
}

} // namespace VELTRUM
