/*
 * Fills two look-up tables at load and reads them with linear interpolation, holding the argument
 * so that the upper neighbour of an entry stays inside its table.
 */
#include "engine/dsp/TableFunctions.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr int kTanhPoints = 50;        // tanh(k / 10), k = 0..49
constexpr int kSemitoneLowest = -120;
constexpr int kSemitoneHighest = 192;
constexpr int kSemitonePoints = kSemitoneHighest - kSemitoneLowest + 1;

struct Tables
{
    float mTanh[kTanhPoints];
    float mSemitones[kSemitonePoints];

    Tables() noexcept
    {
        for (int k = 0; k < kTanhPoints; ++k)
            mTanh[k] = (float) std::tanh ((double) k / 10.0);
        for (int i = 0; i < kSemitonePoints; ++i)
            mSemitones[i] = (float) std::pow (2.0, (double) (i + kSemitoneLowest) / 12.0);
    }
};

// Built when the library loads, so that no first call on the audio thread builds it.
const Tables kTables;
} // namespace

float tanhTable (float x) noexcept
{
    float a = std::fabs (10.0f * x);
    // The limit keeps i at 48 or below, so i + 1 is at most 49, the last entry. For x = 0.25, a is
    // 2.5 and the result lies halfway between entries 2 and 3.
    if (! (a <= 48.99999f))
        a = 48.99999f; // also catches NaN
    const int i = (int) a;
    const float f = a - (float) i;
    const float y = (1.0f - f) * kTables.mTanh[i] + f * kTables.mTanh[i + 1];
    return x < 0.0f ? -y : y;
}

float semitoneRatio (float s) noexcept
{
    const float* e = kTables.mSemitones;
    if (s > (float) kSemitoneHighest)
        return e[kSemitonePoints - 1];
    if (! (s >= (float) kSemitoneLowest))
        return e[0];
    const int i = (int) s; // truncated toward zero
    const float w = s - (float) i;
    const int k = i - kSemitoneLowest;
    // At s = 192 k is 312, the last entry, which has no upper neighbour.
    if (k >= kSemitonePoints - 1)
        return e[kSemitonePoints - 1];
    return (1.0f - w) * e[k] + w * e[k + 1];
}

} // namespace VELTRUM
