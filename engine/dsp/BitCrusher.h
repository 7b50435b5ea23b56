#pragma once
// The Bit Crusher effect (type 23): lowers the sample rate (captures one input
// sample every N samples and glides linearly between captures), then the
// resolution (a blend of the signal and a soft-saturated copy, truncated
// toward zero onto a grid of 2^bits + 8 steps per unit). Hosted only: run as a
// module of a graph it does nothing. The hold is set in samples at 44.1 kHz
// and lasts the same time at other rates (the counter takes fractions), so the
// lowered rate is the same in Hz.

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

/** Samples between two captures for a downsample setting d (0..9): 1, 9, ...,
    73 at 44.1 kHz, as many more at a higher rate as last the same time; d = 0
    (a capture every sample) is 1 at every rate. */
float bitCrusherHoldLength (int downsample, float sampleRate = 44100.0f) noexcept;

/** Steps per unit of the output grid at a bit depth (1..16): 2^bits + 8. */
float bitCrusherGridSteps (int bits) noexcept;

class BitCrusher
{
public:
    void setUp (float sampleRate) noexcept;

    void process (const BitCrusherSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

private:
    struct Channel
    {
        float captured = 0.0f;
        float current = 0.0f;
        float slope = 0.0f;
    };
    float mSampleRate = 44100.0f;
    float mCounter = 0.0f;
    Channel mChannels[2];
};

} // namespace VELTRUM
