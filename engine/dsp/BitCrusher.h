#pragma once
// The Bit Crusher effect (type 23): lowers the sample rate (captures one input
// sample every N samples and glides linearly between captures), then the
// resolution (a blend of the signal and a soft-saturated copy, truncated
// toward zero onto a grid of 2^bits + 8 steps per unit). Hosted only: run as a
// module of a graph it does nothing.

#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Bit Crusher's record (filled by the effect converters). */
enum BitCrusherValueId : int
{
    kBitCrusherBits = 4,      ///< int 1..16
    kBitCrusherDownsample = 5 ///< int 0..9
};

struct BitCrusherSettings
{
    int bits = 16;
    int downsample = 0;
};

BitCrusherSettings bitCrusherSettings (ValueRecordRef values) noexcept;

/** Samples between two captures for a downsample setting d (0..9): 1, 9, ..., 73. */
int bitCrusherHoldLength (int downsample) noexcept;

/** Steps per unit of the output grid at a bit depth (1..16): 2^bits + 8. */
float bitCrusherGridSteps (int bits) noexcept;

class BitCrusher
{
public:
    void clear() noexcept { *this = BitCrusher(); }

    void process (const BitCrusherSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

private:
    struct Channel
    {
        float captured = 0.0f;
        float current = 0.0f;
        float slope = 0.0f;
    };
    float mCounter = 0.0f;
    Channel mChannels[2];
};

} // namespace VELTRUM
