#pragma once
// The Distortion effect (type 32): a stereo waveshaper with four modes.
// Modes 0 and 1 split each channel with a one-pole filter, shape the low band
// (0: tanh, 1: a hard clip of positive excursions, negative ones held by a
// soft bound) and add back part of the high band, with a slowly moving bias.
// Mode 2 runs a half-wave saturator and two biquads at twice the sample rate;
// modes 3 and above a half-wave saturator and a 19 kHz low-pass at the sample
// rate. Only stored data can select modes 2 and 3+ (the editor's switch has
// two positions).
//
// Drive and output gain glide per block and ramp across it; a mode change
// crossfades from the old mode to the new one, so neither clicks. For a
// full-scale input no mode gives more than kDistortionPeakBound times the
// output gain.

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

/** The largest output, in units of the output gain, any mode gives a full-scale input. */
constexpr float kDistortionPeakBound = 1.2f;

struct DistortionSettings
{
    int mode = 0;
    float drive = 0.0f;
    float outGain = 1.0f;
};

DistortionSettings distortionSettings (ValueRecordRef values) noexcept;

/** One biquad row of mode 2: b0, b1, b2, a1, a2 (a0 = 1). Double precision:
    at the doubled rate of a high host rate the 30 Hz high-pass's poles lie so
    near 1 that single precision moves its corner by several per cent. */
struct DistortionBiquadRow
{
    double b0, b1, b2, a1, a2;
};

/** Mode 2's high-pass (0) or low-pass (1) row for a base sample rate; the
    biquads run at twice that rate. */
DistortionBiquadRow distortionBiquadRow (float sampleRate, int biquad) noexcept;

class Distortion
{
public:
    void setUp (float sampleRate) noexcept;

    void process (const DistortionSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    float smoothedGain() const noexcept { return mGain; }
    /** The mode heard (0-3, modes above 3 read as 3); during a crossfade the one faded in. */
    int activeMode() const noexcept { return mMode; }

    /** What one block of a mode reads: drive and output gain at the block's
        start and end (ramped across it), and the bias. */
    struct Block
    {
        float drive0, drive1, gain0, gain1, bias;
    };

private:
    struct Biquad
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double run (const DistortionBiquadRow& k, double x) noexcept;
    };
    struct SplitChannel
    {
        float low = 0.0f, previousLow = 0.0f;
    };
    struct OversampledChannel
    {
        Biquad highPass, lowPass;
    };
    struct PlainChannel
    {
        float previousShaped = 0.0f, previousOutput = 0.0f;
    };

    void clearMode (int mode) noexcept;
    void runMode (int mode, const Block& b, const float* const in[2], float* const out[2]) noexcept;
    void splitBands (bool clip, const Block& b, const float* const in[2], float* const out[2]) noexcept;
    void oversampled (const Block& b, const float* const in[2], float* const out[2]) noexcept;
    void plain (const Block& b, const float* const in[2], float* const out[2]) noexcept;

    float mSampleRate = 44100.0f;
    float mGainShare = 0.25f, mDriveShare = 0.25f, mBiasShare = 0.03f;
    float mFadeStep = 1.0f / 256.0f;
    DistortionBiquadRow mRows[2] = {};
    float mGain = 1.0f;
    float mDrive = 0.0f;
    float mBias = 0.0f;
    bool mFresh = true;
    int mMode = 0, mFadingFrom = -1;
    float mFade = 1.0f;
    SplitChannel mSplit[2][2];     // modes 0 and 1, per channel
    OversampledChannel mOver[2];
    OversamplingState mUp[2] = {}, mDown[2] = {};
    PlainChannel mPlain[2];
};

} // namespace VELTRUM
