#pragma once
// The five-input mixer core: five audio inputs summed into one output with
// gains that ramp linearly across the block from the previous block's gains.

#include "engine/model/ModuleConverters.h"

namespace VELTRUM
{

/** Value ids of the MiniMixer record: "gain ch1" .. "gain ch5" at ids 5-9. */
enum MiniMixerValueId : int
{
    kMiniMixerSynthType = 4,
    kMiniMixerGain1 = 5
};

constexpr int kMiniMixerInputs = 5;

/** The mixer's gains between blocks. */
struct MiniMixerState
{
    float mGains[kMiniMixerInputs] = {};
    bool mFirstBlock = true;
};

/** The level of the mix from its summed level input: 4 x input + 1, at least 0;
    1 without a connection. */
inline float miniMixerLevel (float summed, bool connected) noexcept
{
    if (! connected)
        return 1.0f;
    const float level = 4.0f * summed + 1.0f;
    return level > 0.0f ? level : 0.0f;
}

/** output[n] = sum over k of (start[k] + n (target[k] - start[k]) / 32) x input[k][n], n = 0..31.
    Returns the last output sample. */
float mixFiveInputs (float* output, const float* const* inputs, const float* startGains,
                     const float* targetGains) noexcept;

/** Targets of one block: gain k x amount k x level. On the first block after init
    the current gains jump to the targets (no ramp from silence). */
void updateMiniMixerGains (MiniMixerState& state, ValueRecordRef record, const float* amounts,
                           float level, float* targets) noexcept;

/** One block of the mixer: targets, mix, and the targets kept as the next block's gains. */
void processMiniMixerBlock (MiniMixerState& state, ValueRecordRef record, const float* const* inputs,
                            const float* amounts, float level, float* output) noexcept;

} // namespace VELTRUM
