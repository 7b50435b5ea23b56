/*
 * Lowers a stereo block's sample rate and then its amplitude resolution. The first pass writes
 * linear ramps between captured input samples to the outputs; the second reads those outputs back,
 * blends in a saturated copy and truncates to a grid. The counter and each channel's ramp carry
 * over from block to block, so setUp has to run before the first process call. The module hooks at
 * the end build the core and feed it settings read afresh for each block.
 */
#include "engine/dsp/BitCrusher.h"

#include "engine/dsp/DspMath.h"
#include "engine/dsp/EffectGlue.h"
#include "engine/dsp/ReferenceRate.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr int kLowestBits = 1, kHighestBits = 16;
constexpr int kHighestDownsample = 9;
} // namespace

BitCrusherSettings bitCrusherSettings (ValueRecordRef r) noexcept
{
    BitCrusherSettings s;
    s.bits = r.getInt (kBitCrusherBits);
    s.downsample = r.getInt (kBitCrusherDownsample);
    return s;
}

float bitCrusherHoldLength (int downsample, float sampleRate) noexcept
{
    // Stored data may hold any word: keep to the control's ten positions.
    const int d = downsample < 0 ? 0 : (downsample > kHighestDownsample ? kHighestDownsample : downsample);
    // Position 0 holds for one sample at every rate, while position 3 passes 8 x 3 + 1 = 25 to the
    // rate conversion and position 9 passes 73.
    if (d == 0)
        return 1.0f;
    // (1 - (1 - 0.1 d)) x 80 + 1 in exact arithmetic; in floats 0.3 x 80 + 1
    // truncates to 24, so the whole-number form is used.
    return (float) dsp::samplesAtRate (8 * d + 1, sampleRate);
}

void BitCrusher::setUp (float sampleRate) noexcept
{
    *this = BitCrusher();
    // The assignment above resets the whole object, so the rate has to be stored after it.
    mSampleRate = sampleRate > 0.0f && std::isfinite (sampleRate) ? sampleRate : dsp::kReferenceRate;
}

float bitCrusherGridSteps (int bits) noexcept
{
    const int b = bits < kLowestBits ? kLowestBits : (bits > kHighestBits ? kHighestBits : bits);
    // 1 bit gives 2 + 8 = 10 steps per unit of amplitude, 16 bits give 65544.
    return std::ldexp (1.0f, b) + 8.0f;
}

void BitCrusher::process (const BitCrusherSettings& s, const float* inLeft, const float* inRight,
                          float* outLeft, float* outRight) noexcept
{
    const float n = bitCrusherHoldLength (s.downsample, mSampleRate);
    const float* in[2] = { inLeft, inRight };
    float* out[2] = { outLeft, outRight };

    // Sample-rate reduction: both channels capture on the same sample.
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        mCounter += 1.0f;
        const bool capture = mCounter > n;
        // Subtracting n instead of clearing the counter keeps any remainder for the next hold.
        if (capture)
            mCounter -= n;
        for (int c = 0; c < 2; ++c)
        {
            Channel& ch = mChannels[c];
            const float x = in[c][i];
            if (capture)
            {
                // The ramp starts at the previous capture and reaches the new one n samples later,
                // so the output lags by one hold; with n = 1 that is one sample.
                ch.current = ch.captured;
                ch.captured = x;
                ch.slope = (ch.captured - ch.current) / n;
            }
            out[c][i] = ch.current;
            ch.current += ch.slope;
        }
    }

    // Resolution: the blend leans on the saturated copy at low depths.
    const int bits = s.bits < kLowestBits ? kLowestBits : (s.bits > kHighestBits ? kHighestBits : s.bits);
    const float e = (float) bits / 16.0f;
    const float steps = bitCrusherGridSteps (bits);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float x = out[c][i];
            // At 16 bits e is 1 and the tanh term vanishes; at 4 bits the sum is 0.25 x + 0.225
            // tanh (3x).
            const float y = e * x + (1.0f - e) * 0.3f * tanhTable (3.0f * x);
            // A non-finite input would make the truncation undefined: clamp first.
            out[c][i] = std::trunc (clampSafe (y * steps, -1.0e9f, 1.0e9f)) / steps;
        }
}

//==============================================================================
static_assert (moduleRecordFits<EffectInstance<BitCrusher>> (kModuleBitCrusher), "the instance fits its pool element");

KRM_MODULE_INIT (BitCrusher)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    newEffectCore<BitCrusher> (module).setUp (moduleSampleRate (module));
}

KRM_EFFECT_PROCESS (BitCrusher)
{
    (void) gains; (void) passThrough;
    const EffectOutputBuffers out = effectOutputs (module);
    // Returning here leaves the outputs unwritten and the ramp state where it was.
    if (! out.complete() || module.valueRecord == nullptr)
        return;
    effectCore<BitCrusher> (module).process (bitCrusherSettings (moduleValues (module)), inputs.left, inputs.right,
                                             out.left, out.right);
}

} // namespace VELTRUM
