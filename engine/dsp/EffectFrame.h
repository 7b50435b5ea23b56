#pragma once
#include "tables/DspConstants.h"
// The frame every hosted effect runs in: what an effect's process routine is
// handed (its two inputs and their gains) and the Effect module's dry/wet
// crossfade around it.
//
// The wet level x follows its target by a one-pole step of 0.002 per block
// (a jump from 0 to 1 is 63 % done after 500 blocks), so a level change never
// clicks and a new effect fades in from dry. The crossfade keeps the sum of
// the two gains at or above 1 in the middle: wet = 2x - x², dry = 1 - x²
// (x = 0.5 gives 0.75 and 0.75).

namespace VELTRUM
{
/** Samples in one engine block. */
constexpr int kEffectBlockSize = kBlockSamples;

/** The two input buffers handed to an effect's process routine, 32 floats each. */
struct EffectInputs
{
    const float* left = nullptr;
    const float* right = nullptr;
};

/** Gains an effect applies to its left and right input (1, 1 when hosted). */
struct EffectInputGains
{
    float left = 1.0f;
    float right = 1.0f;
};

namespace effectframe
{
/** Share of the remaining distance the wet level moves per block. */
constexpr float kLevelSmoothing = 0.002f;

/** One block's step of the wet level toward its target. */
inline float smoothLevel (float level, float target) noexcept
{
    return level + kLevelSmoothing * (target - level);
}

inline float wetGain (float level) noexcept { return 2.0f * level - level * level; }
inline float dryGain (float level) noexcept { return 1.0f - level * level; }

/** The fresh-start fade-in of the effects that take delay memory: while the
    gain is below 1 at the start of a block, every sample of both buffers is
    scaled by it and it rises by 1/192 a sample (a 4.4 ms ramp at 44.1 kHz). */
constexpr float kFadeInStep = 1.0f / 192.0f;
inline void fadeIn (float* left, float* right, float& gain) noexcept
{
    if (gain >= 1.0f)
        return;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        left[i] *= gain;
        right[i] *= gain;
        gain += kFadeInStep;
    }
}

/** Replaces every non-finite sample of both buffers by 0: an effect whose
    lines would keep a NaN or an infinity for good takes its input through it. */
inline void dropNonFinite (float* left, float* right) noexcept
{
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        // x - x is 0 for every finite x and NaN otherwise.
        left[i] = left[i] - left[i] == 0.0f ? left[i] : 0.0f;
        right[i] = right[i] - right[i] == 0.0f ? right[i] : 0.0f;
    }
}

/** Copies both inputs to the outputs unchanged (the bypass switch, or no effect hosted). */
void passThrough (const EffectInputs& inputs, float* outLeft, float* outRight) noexcept;

/** output = output x wet + input x dry over the block, both channels; the outputs
    hold what the effect wrote, the inputs are the ones the effect read. */
void crossfade (float level, const EffectInputs& inputs, float* outLeft, float* outRight) noexcept;

/** The same law with the level moving from `from` to `to` across the block,
    sample by sample (sample i at from + (to - from)(i + 1) / 32). */
void crossfadeRamp (float from, float to, const EffectInputs& inputs, float* outLeft, float* outRight) noexcept;

} // namespace effectframe
} // namespace VELTRUM
