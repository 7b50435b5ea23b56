#pragma once
// The Distortion effect (type 32): a stereo waveshaper with four modes.
// Modes 0 and 1 split each channel with a one-pole filter, shape the low band
// (0: tanh, 1: a hard clip of positive excursions) and add back part of the
// high band, with a slowly moving bias. Mode 2 runs a half-wave saturator and
// two biquads at twice the sample rate; modes 3 and above a half-wave
// saturator and a 19 kHz low-pass at the sample rate. Only stored data can
// select modes 2 and 3+ (the editor's switch has two positions).

#include "engine/dsp/OversamplingFilters.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Distortion's record (filled by the effect converters). */
enum DistortionValueId : int
{
    kDistortionDrive = 5,   ///< 0..1
    kDistortionMode = 7,    ///< int 0..3+
    kDistortionOutGain = 15 ///< linear, -36..+24 dB
};

struct DistortionSettings
{
    int mode = 0;
    float drive = 0.0f;
    float outGain = 1.0f;
};

DistortionSettings distortionSettings (ValueRecordRef values) noexcept;

/** One biquad row of mode 2: b0, b1, b2, a1, a2 (a0 = 1). */
struct DistortionBiquadRow
{
    float b0, b1, b2, a1, a2;
};

/** Mode 2's high-pass (0) and low-pass (1) rows at a sample-rate class; only
    the 44.1 kHz class has coefficients, the others are zero (mode 2 is silent there). */
const DistortionBiquadRow& distortionBiquadRow (int rateClass, int biquad) noexcept;

class Distortion
{
public:
    void setUp (float sampleRate, int rateClass) noexcept;

    void process (const DistortionSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    float smoothedGain() const noexcept { return mGain; }

private:
    struct Biquad
    {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        float run (const DistortionBiquadRow& k, float x) noexcept;
    };
    struct Channel
    {
        float low = 0.0f, previousLow = 0.0f;
        float previousShaped = 0.0f, previousOutput = 0.0f; // modes 3+
        Biquad highPass, lowPass;                           // mode 2
    };

    void splitBands (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept;
    void oversampled (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept;
    void plain (const DistortionSettings& s, const float* const in[2], float* const out[2]) noexcept;

    float mSampleRate = 44100.0f;
    DistortionBiquadRow mRows[2] = {};
    float mGain = 1.0f;
    float mBias = 0.0f;
    Channel mChannels[2];
    OversamplingState mUp[2] = {}, mDown[2] = {};
};

} // namespace VELTRUM
