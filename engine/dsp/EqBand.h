#pragma once
// One equaliser band: a second-order filter (direct form I) whose gain,
// bandwidth and frequency glide toward their targets and whose coefficients
// follow the Audio EQ Cookbook (Bristow-Johnson), bandwidth form.
//
// Per block the three parameters move 0.1 of the way to their targets (at
// 44.1 kHz; the same time at other rates); the coefficients are recomputed
// while one of them is still at least its threshold away (frequency 0.01 Hz,
// bandwidth 0.001 octave, gain 0.01), and once more when it comes within the
// threshold and is put on its target, so a band settles on its setting.
// sin/cos of w0 are recomputed only when the frequency moved.

#include <cstdint>

namespace VELTRUM
{
enum EqBandType : int
{
    kEqBandLowPass = 0,   ///< also every code without a filter of its own (3, 7 ...)
    kEqBandHighPass = 1,
    kEqBandBandPass = 2,  ///< constant 0 dB peak gain
    kEqBandPeaking = 4,
    kEqBandLowShelf = 5,
    kEqBandHighShelf = 6
};

struct EqBand
{
    int type = kEqBandPeaking;
    float gainTarget = 1.0f, gain = 1.0f;           ///< linear amplitude A
    float bandwidthTarget = 1.0f, bandwidth = 1.0f; ///< octaves
    float frequencyTarget = 1000.0f, frequency = 1000.0f; ///< Hz
    float samplePeriod = 1.0f / 44100.0f;
    float glide = 0.1f; ///< share of the way to the targets per block
    float w0 = 0.0f, sinW0 = 0.0f, cosW0 = 1.0f, alpha = 0.0f;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f; ///< divided by a0
    float left[4] = {};  ///< x1, x2, y1, y2
    float right[4] = {};
    uint32_t noise = 0;
};

/** Sets the sample period and the glide for the rate, puts the parameters at
    their targets, clears the filter state and computes the coefficients in full. */
void setUpEqBand (EqBand& band, float sampleRate) noexcept;

/** Clears the filter state (the coefficients and parameters stay). */
void clearEqBand (EqBand& band) noexcept;

/** Recomputes w0 with its sine and cosine when the frequency changed, alpha when
    the frequency or the bandwidth changed, then the coefficients by type. */
void computeEqBandCoefficients (EqBand& band, bool frequencyChanged, bool bandwidthChanged) noexcept;

/** One block: smooth the parameters, recompute the coefficients while they move
    (and once as they arrive), then filter 32 samples of each channel in place. */
void processEqBand (EqBand& band, float* left, float* right) noexcept;

} // namespace VELTRUM
