#pragma once
// The Compressor effect (type 63): a stereo-linked feed-forward compressor.
// The detector follows max (|left|, |right|) after the input gain, with separate
// attack and release times; above the threshold the level is reduced by the
// ratio, and the makeup gain is applied to everything. Hosted only: run as a
// module of a graph it does nothing.

#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Compressor's record (filled by the effect converters). */
enum CompressorValueId : int
{
    kCompressorThreshold = 4, ///< dB, -50..0
    kCompressorAttack = 5,    ///< seconds, 0.0001..1
    kCompressorRelease = 6,   ///< seconds, 0.005..2
    kCompressorRatio = 7,     ///< 1..20
    kCompressorInputGain = 8, ///< linear, -12..+12 dB
    kCompressorMakeup = 9     ///< linear, -24..+48 dB
};

struct CompressorSettings
{
    float threshold = 0.0f;
    float attack = 0.01f;
    float release = 0.1f;
    float ratio = 1.0f;
    float inputGain = 1.0f;
    float makeup = 1.0f;
};

CompressorSettings compressorSettings (ValueRecordRef values) noexcept;

class Compressor
{
public:
    /** Starts every smoothed value at its target, so the first blocks are
        compressed as the settings say (and never divided by a ratio of 0). */
    void setUp (const CompressorSettings& settings, float sampleRate) noexcept;

    /** One block of both channels; the outputs may be the inputs. */
    void process (const CompressorSettings& settings, const float* inLeft, const float* inRight,
                  float* outLeft, float* outRight) noexcept;

    /** The detector's last level in dB (-140 in silence). */
    float levelDecibels() const noexcept { return mLevelDecibels; }
    /** The detector's envelope (linear). */
    float envelope() const noexcept { return mEnvelope; }

private:
    float mSampleRate = 44100.0f;
    float mShare = 0.25f; ///< the smoothing share at the running rate
    float mRatio = 1.0f;
    float mThreshold = 0.0f;
    float mInputGain = 1.0f;
    float mMakeup = 1.0f;
    float mEnvelope = 0.0f;
    float mLevelDecibels = -140.0f;
};

} // namespace VELTRUM
