/*
 * Supplies the numbers the ladder filters work from: stage coefficient and resonance compensation
 * for a cut-off, the ladder's share of an opening low-pass, glide shares matched to the sample
 * rate, and the drift phase.
 */
#include "engine/dsp/LadderFilter.h"

#include "engine/model/ConverterCurves.h"

#include <cmath>

namespace VELTRUM
{
LadderCoefficients ladderCoefficients (float cutoffHz, float sampleRate) noexcept
{
    const float f = clampSafe (cutoffHz, kLadderMinCutoff, kLadderMaxCutoff);
    const float w = kTwoPi * f / sampleRate;
    const float w2 = w * w;
    LadderCoefficients c;
    c.g = 0.9892f * w - 0.4342f * w2 + 0.1381f * w2 * w - 0.0202f * w2 * w2;
    // Falls as the cut-off rises: about 1.8 at 5 Hz, 1.06875 at 13000 Hz.
    c.compensation = (1.5f - 0.75f * f * 0.0000625f) * 1.2f;
    return c;
}

float openFilterWetShare (int mode, float cutoffHz) noexcept
{
    if (mode != kLadder2PoleLowPass && mode != kLadder4PoleLowPass)
        return 1.0f;
    // Written as a negation so that a NaN cut-off also returns the full ladder.
    if (! (cutoffHz > kLadderMaxCutoff))
        return 1.0f;
    if (cutoffHz >= kOpenCutoff)
        return 0.0f;
    // Linear fade: 19500 Hz gives 6500 / 13000 = 0.5.
    return (kOpenCutoff - cutoffHz) / (kOpenCutoff - kLadderMaxCutoff);
}

void LadderGlides::follow (float sampleRate) noexcept
{
    if (sampleRate == rate)
        return;
    rate = sampleRate;
    cutoffTarget = shareAtRate (kCutoffTargetGlide, sampleRate);
    resonance = shareAtRate (kResonanceGlide, sampleRate);
    cutoffUsed = shareAtRate (kCutoffUsedGlide, sampleRate);
    cutoffModulation = shareAtRate (kCutoffModulationGlide, sampleRate);
    perSample = shareAtRate (kLadderSampleGlide, sampleRate);
}

float advanceDriftPhase (float phase, float sampleRate) noexcept
{
    phase += kDriftRadiansPerSecond / sampleRate;
    return phase - kTwoPi * (float) (int) (phase / kTwoPi);
}

} // namespace VELTRUM
