#pragma once
// The tone generator of the analog drum voices (module type 3): a saw and a
// pulse made alias-reduced by band-limited steps added into a 64-sample ring
// (or, for the clean model, by differentiated parabolas), a sine, a triangle
// integrated from a square, white and pink noise. Eight tuning models add slow
// pitch noise, detune, a tone filter and a level scale. The ring delays the
// output by one 32-sample block, so a step can reach back 20 samples.

#include "engine/dsp/VoiceContext.h"
#include "tables/DspConstants.h"

#include <cstdint>

namespace VELTRUM
{

/** Value ids of the Oscillator's value record. */
enum OscillatorValueId : int
{
    kOscillatorModel = 4,          ///< int: tuning model 0..7
    kOscillatorRange = 5,          ///< semitones; -36 selects the low-frequency range
    kOscillatorWidth = 6,          ///< 0..1
    kOscillatorWave = 10,          ///< int: waveform number of output 1
    kOscillatorNoiseCoefficient = 16,
    kOscillatorToneCoefficient1 = 17,
    kOscillatorToneCoefficient2 = 18,
    kOscillatorTriangleCoefficient = 19,
    kOscillatorPitchRatio = 20,    ///< range x coarse x fine x 2^(-9/12)
    kOscillatorPwmOn = 22,         ///< int
    kOscillatorPwmRate = 23,       ///< Hz
    kOscillatorPwmAmount = 24
};

enum OscillatorWave : int
{
    kWaveSaw = 0, kWaveSquare = 1, kWaveSine = 2, kWaveTriangle = 3, kWaveWhiteNoise = 4,
    kWaveRandom = 5, kWaveWave = 6, kWaveTriangleSaw = 7, kWaveWideRect = 8, kWaveNarrowRect = 9,
    kWavePinkNoise = 10
};
constexpr int kOscillatorWaveCount = kWavePinkNoise + 1;

constexpr float kLowFrequencyRange = -36.0f;
constexpr float kOscillatorMinFrequency = 0.5f;
constexpr float kOscillatorMaxFrequency = 18000.0f;
constexpr int kOscillatorModelCount = 8;

/** The one-pole coefficient x^(-16 x / sampleRate) of the tone filter and pitch noise. */
float oscillatorCoefficient (float x, float sampleRate) noexcept;

/** A value of the sync input as the generators take it: a sub-sample position
    0..64 (0 = no pulse); a non-finite value is no pulse, any other is held to the range. */
float syncPosition (float value) noexcept;

struct OscillatorSettings
{
    int model = 0;
    float range = 0.0f;
    float width = 0.5f;
    int wave = kWaveSaw;
    bool pwmOn = false;
    float pwmRate = 0.5f;
    float pwmAmount = 0.5f;
    float pitchRatio = 0.5946f;
};

struct OscillatorContext : VoiceDetune
{
    float tuningReference = 440.0f;
};

struct OscillatorInputs
{
    /** Pitch modulation per sample (units of 48 semitones), or null when it is
        constant over the block; then `pitch` holds it. */
    const float* pitchPerSample = nullptr;
    float pitch = 0.0f;
    bool levelConnected = false;
    float level = 1.0f;
    float widthModulation = 0.0f;
    const float* sync = nullptr; ///< another oscillator's sync pulses, when port 3 is connected
};

class Oscillator
{
public:
    /** Sets the start state; the phases start from `seed` (a noise-source seed). */
    void setUp (const OscillatorSettings& settings, const OscillatorContext& context, uint32_t seed) noexcept;

    /** One block. `out` (audio) and `syncOut` (pulses) may each be null. */
    void process (const OscillatorSettings& settings, const OscillatorContext& context, const OscillatorInputs& in,
                  float* out, float* syncOut) noexcept;

    /** Output 0's offset field: half the level of the last block. */
    float outputOffset() const noexcept { return 0.5f * mAmplitude; }
    float currentFrequency() const noexcept { return mFrequency; }
    float currentWidth() const noexcept { return mWidth; }
    /** The coefficients set-up fixes: pitch noise, the tone filter's pair, the triangle's high-pass. */
    float noiseCoefficient() const noexcept { return mNoiseCoefficient; }
    float toneCoefficient (int k) const noexcept { return mToneCoefficient[k & 1]; }
    float triangleCoefficient() const noexcept { return mTriangleCoefficient; }
    /** Per-sample DC correction of the stepped saw, per Hz of its frequency. */
    float sawCorrectionPerHz() const noexcept { return mSawCorrectionPerHz; }

private:
    /** Everything that follows from the sample rate. */
    void setRate (float sampleRate) noexcept;
    void insertStep (float position, float height) noexcept;
    /** Writes one naive sample into the ring and counts it. */
    void writeNaive (float value) noexcept;
    /** Writes a block of naive samples into the ring; reads the block the output lags by. */
    void writeNaiveBlock (const float* values) noexcept;
    void readRingBlock (float* values) noexcept;
    void correctDc (float frequency) noexcept;
    /** One sample of the stepped saw: a sync value (non-zero) restarts it, else it wraps. */
    void sawSample (float frequency, float period, float syncValue, bool correct) noexcept;
    /** The pulse's edges within one sample of the given period. */
    void pulseEdges (float period) noexcept;
    void generateSawSteps (const float* period) noexcept;
    void generateSawSync (const float* period, const float* sync) noexcept;
    void generateSawSyncModulated (const float* sync) noexcept;
    void generateSawParabolic() noexcept;
    void generatePulseSteps (const float* period) noexcept;
    void generatePulseSync (const float* period, const float* sync) noexcept;
    void generatePulseSyncModulated (const float* sync) noexcept;
    void generatePulseParabolic (float previousWidth) noexcept;
    void generateSine() noexcept;
    void generateSineModulated() noexcept;
    void generateSyncOut (float* syncOut) noexcept;

    float mRing[64] {};
    int mWrite = 0;
    int mRead = 32;
    float mSawPhase = 0.0f;
    float mSyncPhase = 0.0f;
    float mPulseLevel = 0.5f;
    float mPulseCounter = 0.0f;
    float mPulseThreshold = 0.0f;
    float mParabolicPhase[2] { 0.01187f, 0.01187f };
    float mPreviousParabola[2] { 0.953f, 0.953f };
    float mSinePhase = 0.0f;
    float mTriangleIntegrator = 0.0f;
    float mTriangleHighPass = 0.0f;
    float mTriangleDirection = 1.0f;
    float mPlainTriangle = 0.0f;
    float mPink[3] {};
    uint32_t mWhiteNoise = 0;
    uint32_t mPitchNoise = 0;
    float mPitchNoiseMemory = 0.0f;
    float mTone[2] {};
    float mFrequency = 20.0f;
    float mPreviousFrequency = 20.0f;
    float mWidth = 0.5f;
    float mPreviousWidth = 0.5f;
    float mAmplitude = 1.0f;
    float mPwmPhase = 0.0f;
    int mWave = -1;
    float mRangeSeen = 0.0f;
    bool mSnap = true;
    bool mParabolicReset = true;
    bool mIntegratorReset = true;

    // Fixed at set-up.
    float mSampleRate = 44100.0f;
    float mNoiseCoefficient = 0.0f;
    float mTriangleCoefficient = 0.0f;
    float mToneCoefficient[2] { 1.0f, 1.0f };
    float mSawCorrectionPerHz = 0.0f;
    float mFrequencyGlide = 0.8f;
    float mWidthGlide = 0.3f;
    const float* mStep = nullptr;
    /** Samples generated into the ring since set-up, counted up to 20: steps and
        the DC correction reach back only over generated samples. */
    int mGenerated = 0;

    // Per-block work space, on the stack of process() (the instance must fit its pool element).
    struct BlockScratch
    {
        float frequency[kBlockSamples];
        float pitchNoise[kBlockSamples];
        float saw1[kBlockSamples];
        float sine[kBlockSamples];
    };
    BlockScratch* mBlock = nullptr;
};

} // namespace VELTRUM
