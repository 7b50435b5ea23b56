#pragma once
// Many effect constants are shares per sample or per block, or lengths in
// samples, tuned at 44.1 kHz. These helpers carry them to the running rate so
// that a glide, a decay or a hold lasts the same time at every host rate; at
// 44.1 kHz each returns its argument unchanged.

#include "tables/DspConstants.h"

#include <cmath>

namespace VELTRUM
{
namespace dsp
{
/** The rate the effects' per-sample and per-block constants were tuned at. */
constexpr float kReferenceRate = kReferenceSampleRate;

/** Samples (or blocks) at `sampleRate` per sample (or block) at the reference rate. */
inline double rateRatio (float sampleRate) noexcept
{
    return sampleRate > 0.0f && std::isfinite (sampleRate) ? (double) sampleRate / kReferenceRate : 1.0;
}

/** A one-pole step x += c (target - x), taken once per sample or per block, as
    the share that covers the same time at `sampleRate`: 1 - (1 - c)^(44100 / rate).
    A share outside 0..1 is held to it, so the step never overshoots or stalls. */
inline float shareAtRate (float share, float sampleRate) noexcept
{
    if (! (share > 0.0f))
        return 0.0f;
    if (share >= 1.0f)
        return 1.0f;
    return (float) -std::expm1 (std::log1p (-(double) share) / rateRatio (sampleRate));
}

/** A decay factor per sample (or block), 0..1, for the same decay time at `sampleRate`. */
inline float poleAtRate (float pole, float sampleRate) noexcept
{
    return 1.0f - shareAtRate (1.0f - pole, sampleRate);
}

/** A length in samples at the reference rate as samples at `sampleRate`. */
inline double samplesAtRate (double samples, float sampleRate) noexcept
{
    return samples * rateRatio (sampleRate);
}
} // namespace dsp
} // namespace VELTRUM
