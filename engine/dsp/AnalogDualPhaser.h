#pragma once
// The AnalogDualPhaser effect (type 40): two five-stage first-order all-pass
// phasers, each swept by its own LFO (sine or filtered noise) and fed back
// through a saturator. In normal mode phaser 1 takes the left input and
// phaser 2 the right; in dual mode the summed input runs through phaser 1 and
// then phaser 2, and both outputs carry the result. The sweep is computed once
// per block and its coefficients ramp across the block; the feedback fades in
// after set-up. A sine LFO at r Hz (or synced to r cycles a beat) sweeps r
// times a second at every sample rate.

#include "engine/runtime/ModuleRoutines.h"

#include <cstdint>

namespace VELTRUM
{
/** Value ids of the phaser's record (filled by the effect converters). */
enum AnalogDualPhaserValueId : int
{
    kPhaserFeedback1 = 5,
    kPhaserDepth1 = 7,
    kPhaserShape1 = 8, ///< int: non-zero noise, 0 sine
    kPhaserRate1 = 9,  ///< Hz
    kPhaserSync1 = 10, ///< signed sync value
    kPhaserFeedback2 = 11,
    kPhaserDepth2 = 13,
    kPhaserShape2 = 14,
    kPhaserRate2 = 15,
    kPhaserSync2 = 16,
    kPhaserMidiSync = 19, ///< int: non-zero follows the tempo
    kPhaserRouting = 20,  ///< int: non-zero dual mode
    kPhaserDryWet = 23,   ///< 0..1: sets the level compensation
    kPhaserStereo = 24    ///< LFO 2 phase offset (x pi), or blend when LFO 2 is noise
};

struct PhaserSettings
{
    float rate[2] = { 1.0f, 1.0f };
    float syncValue[2] = { 1.0f, 1.0f };
    bool sync = false;
    bool noise[2] = { false, false };
    float depth[2] = { 0.0f, 0.0f };
    float feedback[2] = { 0.0f, 0.0f };
    float stereo = 0.0f;
    bool dual = false;
    float dryWet = 0.0f;
};

PhaserSettings phaserSettings (ValueRecordRef values) noexcept;

/** A sweep cut-off: 520 Hz moved by 100 x depth x lfo semitones, held to 10..16000 Hz. */
float phaserCutoff (float depth, float lfo) noexcept;

class AnalogDualPhaser
{
public:
    static constexpr int kStages = 5;
    static constexpr uint32_t kNoiseSeed1 = 1000000u, kNoiseSeed2 = 2000000u;

    void setUp (float sampleRate) noexcept;

    void process (const PhaserSettings& settings, float tempo, const float* inLeft, const float* inRight,
                  float gainLeft, float gainRight, float* outLeft, float* outRight) noexcept;

    float feedbackFade() const noexcept { return mFade; }
    /** The cut-offs of the last block (phaser 1, phaser 2), Hz. */
    float cutoff (int phaser) const noexcept { return mCutoff[phaser & 1]; }

private:
    struct NoiseLfo
    {
        uint32_t seed = 0;
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        float next (float rate, float sampleRate) noexcept;
    };

    float mSampleRate = 44100.0f;
    float mFeedback[2] = {};
    float mPhase[2] = {};
    float mStages[2][kStages] = {};
    NoiseLfo mNoise[2];
    float mFade = 0.0f;
    float mFadeShare = 0.08f;
    float mCutoff[2] = { 520.0f, 520.0f };
    float mStageB[2] = { 1.0f, 1.0f }; ///< each phaser's stage coefficient at the end of the last block
};

} // namespace VELTRUM
