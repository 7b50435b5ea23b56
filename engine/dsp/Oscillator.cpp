#include "engine/dsp/Oscillator.h"

#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/runtime/ModuleRoutines.h"
#include "tables/DspTables.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace VELTRUM
{
namespace
{
constexpr int kRingMask = 63;
constexpr int kStepTaps = 20;       // table rows a step reaches over
constexpr int kCorrectionLag = 10;  // the saw's DC correction lands this far back
constexpr float kMaxPulseStepPosition = 128.0f;
constexpr float kMaxSyncPosition = 64.0f;  // a sync pulse lies within the last sample
// Per-block glides of the frequency and the width (shares of their gaps).
constexpr float kFrequencyGlide = 0.8f;
constexpr float kWidthGlide = 0.3f;

/** Per tuning model: pitch-noise depth, tone-filter corners (Hz), low- and
    high-pass weights of the tone filter, output scale of the stepped waves. */
struct ModelTable
{
    float noiseDepth;
    float corner[2];
    float lowPassWeight;
    float highPassWeight;
    float outputScale;
};

constexpr ModelTable kModels[kOscillatorModelCount] = {
    { 0.1f, { 0.0f, 0.0f }, 1.0f, 1.0f, 1.33333f },
    { 0.05f, { 1000.0f, 4000.0f }, -0.7f, -0.5f, 1.42857f },
    { 0.2f, { 2000.0f, 1000.0f }, -0.66f, -1.5f, 1.51515f },
    { 0.35f, { 138.0f, 173.0f }, 0.55f, 0.55f, 1.53846f },
    { 0.075f, { 100.0f, 100.0f }, 1.0f, 1.0f, 1.0f },
    { 0.0f, { 0.0f, 0.0f }, 1.0f, 1.0f, 1.0f },
    { 0.0f, { 0.0f, 0.0f }, 1.0f, 1.0f, 1.0f },
    { 0.1f, { 150.0f, 250.0f }, -0.55f, -0.9f, 1.81818f },
};

int modelIndex (int m) noexcept { return m < 0 ? 0 : (m >= kOscillatorModelCount ? kOscillatorModelCount - 1 : m); }
float fraction (float x) noexcept { return x - std::floor (x); }
bool isTriangle (int wave) noexcept { return wave == kWaveTriangle || wave == kWaveTriangleSaw; }

/** The half-sample phase steps of a block's frequencies and the scales that turn
    a parabola's difference into the saw. They do not depend on the phase:
    computed apart from the phase chain they run as vector divisions. */
void parabolicSteps (const float* frequency, float sampleRate, float* step, float* scale) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const float f = frequency[i];
        const float e = f / sampleRate * 0.5f;
        step[i] = e;
        scale[i] = sampleRate / ((1.0f - e) * f) * 0.09375f;
    }
}

/** Two half-sample steps a sample, each wrapped into 0..1 by x - floor (x);
    phases[i] is the phase after sample i, the last one is returned. With the
    phase in 0..1 and every step in 0..0.5 each step lands below 2, so wrapping
    it is one compare and subtract (exactly what x - floor (x) gives there);
    anything else takes the general wrap. */
/** True when every value of a block lies in low..high, high excluded (a NaN does not):
    four at a time, without the branch per value a scalar test takes. */
bool allWithin (const float* x, float low, float high) noexcept
{
    const __m128 lo = _mm_set1_ps (low), hi = _mm_set1_ps (high);
    __m128 within = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (int i = 0; i < kBlockSamples; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        within = _mm_and_ps (within, _mm_and_ps (_mm_cmpge_ps (v, lo), _mm_cmplt_ps (v, hi)));
    }
    return _mm_movemask_ps (within) == 0xf;
}

float advanceParabolicPhase (float phase, const float* step, float* phases) noexcept
{
    const bool plainSteps = phase >= 0.0f && phase < 1.0f && allWithin (step, 0.0f, 0.5f);
    float p = phase;
    if (plainSteps)
    {
        for (int i = 0; i < kBlockSamples; ++i)
        {
            const float e = step[i];
            p += e;
            p = p >= 1.0f ? p - 1.0f : p;
            p += e;
            p = p >= 1.0f ? p - 1.0f : p;
            phases[i] = p;
        }
    }
    else
    {
        for (int i = 0; i < kBlockSamples; ++i)
        {
            p = fraction (fraction (p + step[i]) + step[i]);
            phases[i] = p;
        }
    }
    return p;
}

/** (2p - 1)^2 for each phase: the parabola whose difference is the saw. */
void parabolasOf (const float* phases, float* parabola) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
        parabola[i] = (2.0f * phases[i] - 1.0f) * (2.0f * phases[i] - 1.0f);
}

/** The saw of a block from its parabolas, the last block's final one and the scales. */
void sawOfParabolas (const float* parabola, float previous, const float* scale, float* saw) noexcept
{
    // Four at a time: `saw` may be any buffer, so the compiler keeps a plain loop scalar.
    __m128 before = _mm_set_ps (parabola[2], parabola[1], parabola[0], previous);
    for (int i = 0; i < kBlockSamples; i += 4)
    {
        _mm_storeu_ps (saw + i, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (parabola + i), before), _mm_loadu_ps (scale + i)));
        if (i + 4 < kBlockSamples)
            before = _mm_loadu_ps (parabola + i + 3);
    }
}

/** clampSafe of every value of a block, four at a time: max and min take their
    second operand for a NaN, so a NaN becomes `low` as clampSafe makes it. */
void clampBlock (const float* x, float low, float high, float* out) noexcept
{
    const __m128 lo = _mm_set1_ps (low), hi = _mm_set1_ps (high);
    for (int i = 0; i < kBlockSamples; i += 4)
        _mm_storeu_ps (out + i, _mm_min_ps (_mm_max_ps (_mm_loadu_ps (x + i), lo), hi));
}

/** x - 1 where x >= 1, x - 0 elsewhere: a block of phases below 2 wrapped into 0..1. */
void wrapBelowTwo (float* x) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    for (int i = 0; i < kBlockSamples; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        _mm_storeu_ps (x + i, _mm_sub_ps (v, _mm_and_ps (_mm_cmpge_ps (v, one), one)));
    }
}

/** Blend of the raw saw into the triangles, by waveform and model. */
float triangleSawBlend (int wave, int model) noexcept
{
    if (wave == kWaveTriangle)
        return model == 1 ? 0.02f : (model == 3 ? -0.005f : 0.0f);
    if (wave == kWaveTriangleSaw)
        return model == 7 ? 0.4f : (model == 3 ? -0.14f : 0.0f);
    return 0.0f;
}
} // namespace

float oscillatorCoefficient (float x, float sampleRate) noexcept
{
    return std::pow (x, -16.0f * x / sampleRate);
}

float syncPosition (float value) noexcept
{
    // One select and one clamp: no loop, and nothing a source sends can make it long.
    const float finite = std::fabs (value) <= 3.4e38f ? value : 0.0f;
    return std::fmin (std::fmax (finite, 0.0f), kMaxSyncPosition);
}

void Oscillator::setRate (float sampleRate) noexcept
{
    mSampleRate = sampleRate;
    // The stepped saw lifts, per wrap, the 19 samples before the wrap by the early
    // part of the step (the wrap sample itself carries the naive jump of 1):
    // taking that area away, spread over the period, leaves no DC at any rate.
    // The area is the mean over the 64 sub-sample phases.
    const double area = bandLimitedStepArea (kStepTaps);
    mSawCorrectionPerHz = (float) (area / kStepPhases - 1.0) / mSampleRate;
    mFrequencyGlide = shareAtRate (kFrequencyGlide, sampleRate);
    mWidthGlide = shareAtRate (kWidthGlide, sampleRate);
}

void Oscillator::setUp (const OscillatorSettings& s, const OscillatorContext& c, uint32_t seed) noexcept
{
    *this = Oscillator();
    mStep = bandLimitedStep();
    setRate (c.sampleRate);
    mTriangleCoefficient = oscillatorCoefficient (10.0f, mSampleRate);
    mNoiseCoefficient = oscillatorCoefficient (80.0f, mSampleRate);
    const int m = modelIndex (s.model);
    if (isTriangle (s.wave))
    {
        mToneCoefficient[0] = oscillatorCoefficient (30.0f, mSampleRate);
        mToneCoefficient[1] = oscillatorCoefficient (1.0f, mSampleRate);
    }
    else if (m != 0)
    {
        mToneCoefficient[0] = oscillatorCoefficient (kModels[m].corner[0], mSampleRate);
        mToneCoefficient[1] = oscillatorCoefficient (kModels[m].corner[1], mSampleRate);
    }
    const float startPhase = (float) (seed % 256u) * 0.0038f;
    mSawPhase = startPhase;
    mSyncPhase = startPhase;
    mPitchNoise = seed;
    mRangeSeen = s.range;
    mGenerated = 0;
}

void Oscillator::insertStep (float position, float height) noexcept
{
    const float p = clampSafe (position, 0.0f, kMaxPulseStepPosition);
    const int whole = (int) p;
    const float frac = p - (float) whole;
    // The taps reach back 20 samples; right after set-up the earliest of them
    // would land in cells no sample was generated into, adding the onset of the
    // step to silence (a click up to many times the steady level).
    const int first = mGenerated < kStepTaps ? kStepTaps - mGenerated : 0;
    int at = (mWrite - kStepTaps + first) & kRingMask;
    for (int k = first; k < kStepTaps; ++k)
    {
        const float* t = mStep + kStepPhases * k + whole;
        mRing[at] += height * (t[0] + frac * (t[1] - t[0]));
        at = (at + 1) & kRingMask;
    }
}

void Oscillator::writeNaive (float value) noexcept
{
    mRing[mWrite] = value;
    mWrite = (mWrite + 1) & kRingMask;
    if (mGenerated < kStepTaps)
        ++mGenerated;
}

void Oscillator::writeNaiveBlock (const float* values) noexcept
{
    // The block lands in at most two runs of the ring, copied, not chained through the write index.
    constexpr int kRingSize = kRingMask + 1;
    const int first = kRingSize - mWrite < kBlockSamples ? kRingSize - mWrite : kBlockSamples;
    std::memcpy (mRing + mWrite, values, sizeof (float) * (size_t) first);
    std::memcpy (mRing, values + first, sizeof (float) * (size_t) (kBlockSamples - first));
    mWrite = (mWrite + kBlockSamples) & kRingMask;
    mGenerated = kStepTaps; // a block is longer than the steps reach
}

void Oscillator::readRingBlock (float* values) noexcept
{
    constexpr int kRingSize = kRingMask + 1;
    const int first = kRingSize - mRead < kBlockSamples ? kRingSize - mRead : kBlockSamples;
    std::memcpy (values, mRing + mRead, sizeof (float) * (size_t) first);
    std::memcpy (values + first, mRing, sizeof (float) * (size_t) (kBlockSamples - first));
    mRead = (mRead + kBlockSamples) & kRingMask;
}

void Oscillator::correctDc (float frequency) noexcept
{
    // The first samples after set-up have no generated sample that far back.
    if (mGenerated >= kCorrectionLag)
        mRing[(mWrite - kCorrectionLag) & kRingMask] -= mSawCorrectionPerHz * frequency;
}

void Oscillator::sawSample (float f, float period, float syncValue, bool correct) noexcept
{
    mSawPhase -= f / mSampleRate;
    if (correct)
        correctDc (f);
    writeNaive (mSawPhase);
    if (syncValue != 0.0f)
    {
        // A sync pulse restarts the phase at its sub-sample position.
        const float next = 0.5f - syncValue * (f / mSampleRate) / 64.0f;
        insertStep (syncValue, next - mSawPhase);
        mSawPhase = next;
    }
    else if (mSawPhase < -0.5f)
    {
        insertStep ((-0.5f - mSawPhase) * period * 64.0f, 1.0f);
        mSawPhase += 1.0f;
    }
}

void Oscillator::generateSawSteps (const float* period) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
        sawSample (mBlock->frequency[i], period[i], 0.0f, true);
}

void Oscillator::generateSawSync (const float* period, const float* sync) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
        sawSample (mBlock->frequency[i], period[i], sync[i], true);
}

void Oscillator::generateSawSyncModulated (const float* sync) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
        sawSample (mBlock->frequency[i], mSampleRate / mBlock->frequency[i], sync[i], false);
}

void Oscillator::generateSawParabolic() noexcept
{
    // The steps and scales first, then the phase chain alone, then the parabola
    // and its differences off the chain as vectors.
    float step[kBlockSamples], scaleOf[kBlockSamples], phases[kBlockSamples], parabola[kBlockSamples];
    parabolicSteps (mBlock->frequency, mSampleRate, step, scaleOf);
    mParabolicPhase[0] = advanceParabolicPhase (mParabolicPhase[0], step, phases);
    parabolasOf (phases, parabola);
    float* saw = mBlock->saw1;
    sawOfParabolas (parabola, mPreviousParabola[0], scaleOf, saw);
    mPreviousParabola[0] = parabola[kBlockSamples - 1];
    writeNaiveBlock (saw);
}

void Oscillator::pulseEdges (float period) noexcept
{
    const float full = period * 64.0f;
    // At most one falling and one rising edge fall in one sample.
    for (int edge = 0; edge < 2; ++edge)
    {
        const float threshold = mPulseLevel > 0.0f ? mWidth * full : full;
        if (mPulseCounter < threshold)
            break;
        mPulseLevel = -mPulseLevel;
        insertStep (mPulseCounter - threshold, 2.0f * mPulseLevel);
        if (mPulseLevel > 0.0f)
            mPulseCounter -= full;
    }
}

void Oscillator::generatePulseSteps (const float* period) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        mPulseCounter += 64.0f;
        writeNaive (mPulseLevel);
        pulseEdges (period[i]);
    }
}

void Oscillator::generatePulseSync (const float* period, const float* sync) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        mPulseCounter += 64.0f;
        writeNaive (mPulseLevel);
        if (sync[i] == 0.0f)
        {
            pulseEdges (period[i]);
            continue;
        }
        mPulseCounter = sync[i];
        if (mPulseLevel < 0.0f)
        {
            mPulseLevel = 0.5f;
            insertStep (sync[i], 1.0f);
        }
    }
}

void Oscillator::generatePulseSyncModulated (const float* sync) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const float period64 = (float) (int) (64.0f * mSampleRate / mBlock->frequency[i]);
        auto thresholdFor = [&] (float level) noexcept {
            return (float) (int) ((level < 0.0f ? mWidth : 1.0f - mWidth) * period64);
        };
        mPulseCounter += 64.0f;
        writeNaive (mPulseLevel);
        if (sync[i] != 0.0f)
        {
            mPulseCounter = 0.0f;
            if (mPulseLevel < 0.0f)
            {
                mPulseLevel = 0.5f;
                insertStep (sync[i], 1.0f);
                mPulseThreshold = (float) (int) (mWidth * period64);
            }
            else
            {
                mPulseThreshold = thresholdFor (mPulseLevel);
            }
        }
        else if (mPulseCounter > mPulseThreshold)
        {
            mPulseLevel = -mPulseLevel;
            mPulseCounter -= mPulseThreshold;
            insertStep (mPulseCounter, 2.0f * mPulseLevel);
            mPulseThreshold = thresholdFor (mPulseLevel);
        }
    }
}

void Oscillator::generatePulseParabolic (float previousWidth) noexcept
{
    // The pulse is the difference of two saws, the second `width` of a cycle
    // ahead of the first. Laid out as the saw is: steps, scales and widths
    // first, the phase chain alone, then parabolas and differences as vectors.
    float step[kBlockSamples], scaleOf[kBlockSamples], phases[kBlockSamples], ahead[kBlockSamples];
    parabolicSteps (mBlock->frequency, mSampleRate, step, scaleOf);

    // The width's ramp, a chain of adds of its own, made before the phase chain
    // so that the two chains run side by side; a width that holds (the usual
    // case, and every triangle) adds nothing to its start.
    const float widthStep = (mWidth - previousWidth) * kVecInvBlockSize.lanes[0];
    float width[kBlockSamples];
    if (widthStep == 0.0f)
        for (float& w : width)
            w = previousWidth;
    else
    {
        float w = previousWidth;
        for (int i = 0; i < kBlockSamples; ++i, w += widthStep)
            width[i] = w;
    }
    mParabolicPhase[0] = advanceParabolicPhase (mParabolicPhase[0], step, phases);
    for (int i = 0; i < kBlockSamples; ++i)
        ahead[i] = phases[i] + width[i];
    // Phase and width each in 0..1: the sum is below 2 and wraps by compare and subtract.
    if (allWithin (ahead, 0.0f, 2.0f))
        wrapBelowTwo (ahead);
    else
        for (int i = 0; i < kBlockSamples; ++i)
            ahead[i] = fraction (ahead[i]);
    mParabolicPhase[1] = ahead[kBlockSamples - 1];

    float q0[kBlockSamples], q1[kBlockSamples], saw2[kBlockSamples];
    parabolasOf (phases, q0);
    parabolasOf (ahead, q1);
    float* saw1 = mBlock->saw1;
    sawOfParabolas (q0, mPreviousParabola[0], scaleOf, saw1);
    sawOfParabolas (q1, mPreviousParabola[1], scaleOf, saw2);
    mPreviousParabola[0] = q0[kBlockSamples - 1];
    mPreviousParabola[1] = q1[kBlockSamples - 1];
    for (int i = 0; i < kBlockSamples; ++i)
        saw2[i] = saw1[i] - saw2[i];
    writeNaiveBlock (saw2);
}

void Oscillator::generateSine() noexcept
{
    const float w = kTwoPi * mFrequency / mSampleRate;
    mSinePhase = fraction (mSinePhase / kTwoPi) * kTwoPi;
    double y1 = std::sin ((double) mSinePhase - w);
    double y2 = std::sin ((double) mSinePhase - 2.0 * w);
    const double k = 2.0 * std::cos ((double) w);
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const double y = k * y1 - y2;
        mBlock->sine[i] = (float) (0.5 * y);
        y2 = y1;
        y1 = y;
    }
    mSinePhase += (float) kBlockSamples * w;
}

void Oscillator::generateSineModulated() noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        mBlock->sine[i] = 0.5f * std::sin (mSinePhase);
        mSinePhase += kTwoPi * mBlock->frequency[i] / mSampleRate;
        if (mSinePhase >= kTwoPi)
            mSinePhase -= kTwoPi * (float) (int) (mSinePhase / kTwoPi);
    }
}

void Oscillator::generateSyncOut (float* syncOut) noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const float f = mBlock->frequency[i];
        const float before = mSyncPhase - f / mSampleRate;
        syncOut[i] = 0.0f;
        mSyncPhase = before;
        if (before < -0.5f)
        {
            mSyncPhase = before + 1.0f;
            syncOut[i] = (-0.5f - before) * (float) (int) (64.0f * mSampleRate / f);
        }
    }
}

//==============================================================================
void Oscillator::process (const OscillatorSettings& s, const OscillatorContext& c, const OscillatorInputs& in,
                          float* out, float* syncOut) noexcept
{
    if (c.sampleRate != mSampleRate && mStep != nullptr)
        setRate (c.sampleRate);
    BlockScratch scratch;
    mBlock = &scratch;
    const int m = modelIndex (s.model);
    const ModelTable& model = kModels[m];
    const int wave = s.wave;
    if (wave != mWave)
    {
        mSnap = mParabolicReset = mIntegratorReset = true;
        mWave = wave;
    }

    // Width: target, internal PWM, clamp, then a glide.
    float widthTarget = 1.0f - s.width + in.widthModulation;
    if (s.pwmOn)
    {
        mPwmPhase -= kTwoPi * std::floor (mPwmPhase / kTwoPi);
        widthTarget += std::sin (mPwmPhase) * s.pwmAmount * 0.49f;
        mPwmPhase += (float) kBlockSamples / mSampleRate * s.pwmRate * kTwoPi;
    }
    widthTarget = clampSafe (widthTarget, 0.01f, 0.95f);
    const float previousWidth = mWidth;
    mWidth -= (mWidth - widthTarget) * mWidthGlide;

    const float level = in.levelConnected ? (in.level > 0.0f ? in.level : 0.0f) : 1.0f;
    // The amplitude ramps by repeated addition of its step, a chain of 32 adds:
    // made here, ahead of the generators, it runs beside their work, and the
    // output loops below run as vectors.
    float amplitude[kBlockSamples];
    {
        const float aStep = (level - mAmplitude) * kVecInvBlockSize.lanes[0];
        float a = mAmplitude;
        if (aStep == 0.0f) // a level that holds adds nothing to its start
            for (float& x : amplitude)
                x = a;
        else
            for (int i = 0; i < kBlockSamples; ++i, a += aStep)
                amplitude[i] = a;
    }

    // Pitch noise of the analog models, in Hz.
    if (m != 0)
    {
        const float depth = (wave == kWaveSquare ? 0.099f : 1.0f) * (6.5f * c.unisonDetune + 1.0f) * model.noiseDepth;
        uint32_t states[kBlockSamples];
        nextNoiseStates (mPitchNoise, states);
        for (int i = 0; i < kBlockSamples; ++i)
        {
            mPitchNoiseMemory = noiseValue (states[i]) * (1.0f - mNoiseCoefficient)
                              + mPitchNoiseMemory * mNoiseCoefficient;
            mBlock->pitchNoise[i] = mPitchNoiseMemory * depth;
        }
    }
    else
    {
        dsp::clearFloats (scratch.pitchNoise, kBlockSamples);
    }

    const float base = c.tuningReference * s.pitchRatio * (s.range == kLowFrequencyRange ? 0.06f : 1.0f);
    const bool perSample = in.pitchPerSample != nullptr;
    float target;
    if (! perSample)
    {
        const float detune = (float) ((c.voiceIndex * 7) % 32 - 16) * 0.0625f * 0.6f * c.voiceDetune * 0.265f
                           + 2.6f * c.unisonDetune * ((float) ((c.instance * 7) % 4 - 2) * 0.5f) * 0.06f
                           + 48.0f * in.pitch;
        target = clampSafe (semitoneRatio (detune) * base + mBlock->pitchNoise[0], kOscillatorMinFrequency,
                            kOscillatorMaxFrequency);
    }
    else
    {
        for (int i = 0; i < kBlockSamples; ++i)
            mBlock->frequency[i] = clampSafe (semitoneRatio (48.0f * in.pitchPerSample[i]) * base + mBlock->pitchNoise[i],
                                         kOscillatorMinFrequency, kOscillatorMaxFrequency);
        target = mBlock->frequency[kBlockSamples - 1];
    }
    mPreviousFrequency = mFrequency;
    mFrequency -= (mFrequency - target) * mFrequencyGlide;
    float widthFrom = previousWidth;
    if (mSnap)
    {
        mPreviousFrequency = mFrequency = target;
        mPreviousWidth = mWidth = widthTarget;
        widthFrom = widthTarget;
    }
    mWidth += 0.001f * mBlock->pitchNoise[0];
    if (isTriangle (wave))
        mWidth = widthFrom = 0.5f;

    const bool useParabolic = m == 0 || isTriangle (wave);
    float period[kBlockSamples];
    if (! perSample)
    {
        if (useParabolic)
        {
            for (float& f : scratch.frequency)
                f = mFrequency;
        }
        else
        {
            const float fStep = (mFrequency - mPreviousFrequency) * kVecInvBlockSize.lanes[0];
            const float p0 = mSampleRate / mPreviousFrequency;
            const float pStep = (mSampleRate / mFrequency - p0) * kVecInvBlockSize.lanes[0];
            for (int i = 0; i < kBlockSamples; ++i)
            {
                mBlock->frequency[i] = mPreviousFrequency + fStep * (float) i;
                period[i] = p0 + pStep * (float) i;
            }
        }
    }
    const bool constantSteps = ! perSample && ! useParabolic;

    if (mParabolicReset)
    {
        mParabolicPhase[1] = fraction (mParabolicPhase[0] + widthFrom);
        for (int k = 0; k < 2; ++k)
            mPreviousParabola[k] = (2.0f * mParabolicPhase[k] - 1.0f) * (2.0f * mParabolicPhase[k] - 1.0f);
    }

    // A sync value is a sub-sample position; whatever else a source sends
    // (a huge number, a NaN) is held to 0..64 before any generator sees it.
    float syncPositions[kBlockSamples];
    const float* sync = nullptr;
    if (in.sync != nullptr)
    {
        for (int i = 0; i < kBlockSamples; ++i)
            syncPositions[i] = syncPosition (in.sync[i]);
        sync = syncPositions;
    }
    bool ringWave = false;
    switch (wave)
    {
        case kWaveSaw:
            ringWave = true;
            if (constantSteps)
                sync != nullptr ? generateSawSync (period, sync) : generateSawSteps (period);
            else
                sync != nullptr ? generateSawSyncModulated (sync) : generateSawParabolic();
            break;
        case kWaveSquare:
            ringWave = true;
            if (constantSteps)
                sync != nullptr ? generatePulseSync (period, sync) : generatePulseSteps (period);
            else
                sync != nullptr ? generatePulseSyncModulated (sync) : generatePulseParabolic (widthFrom);
            break;
        case kWaveSine:
            if (constantSteps)
                generateSine();
            else
                generateSineModulated();
            break;
        case kWaveTriangle:
        case kWaveTriangleSaw:
            ringWave = true;
            generatePulseParabolic (widthFrom);
            break;
        default:
            break;
    }

    if (out != nullptr)
    {
        float ring[kBlockSamples];
        switch (wave)
        {
            case kWaveSaw:
            case kWaveSquare:
                readRingBlock (ring);
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] = ring[i] * amplitude[i] * model.outputScale;
                break;
            case kWaveSine:
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] = mBlock->sine[i] * amplitude[i];
                break;
            case kWaveTriangle:
            case kWaveTriangleSaw:
                readRingBlock (ring);
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] = ring[i] * amplitude[i];
                break;
            case kWaveWhiteNoise:
            {
                uint32_t states[kBlockSamples];
                nextNoiseStates (mWhiteNoise, states);
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] = noiseValue (states[i]) * amplitude[i] * 0.3f;
                break;
            }
            case kWavePinkNoise:
            {
                uint32_t states[kBlockSamples];
                nextNoiseStates (mWhiteNoise, states);
                for (int i = 0; i < kBlockSamples; ++i)
                {
                    const float a = amplitude[i];
                    const float x = noiseValue (states[i]) * 0.3f;
                    // Kept per sample at every rate: the white noise's level per Hz falls
                    // as the rate rises, and the filter's slope, moving up with it, makes
                    // that up within the pink band.
                    mPink[0] = flushDenormal (0.99765f * mPink[0] + 0.099046f * x);
                    mPink[1] = flushDenormal (0.963f * mPink[1] + 0.2965164f * x);
                    mPink[2] = flushDenormal (0.57f * mPink[2] + 1.0526913f * x);
                    out[i] = (mPink[0] + mPink[1] + mPink[2] + 0.1848f * x) * a * 0.125f;
                }
                break;
            }
            default:
                // Waveforms without a generator sound nothing (rather than the
                // pooled signal's last block).
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] = 0.0f;
                break;
        }

        if (m != 0)
        {
            const float k1 = mToneCoefficient[0], k2 = mToneCoefficient[1];
            dsp::runFlushedBlock ([&] (auto flush) {
                constexpr bool kFlush = decltype (flush)::value;
                float t0 = mTone[0], t1 = mTone[1];
                float toned[kBlockSamples];
                bool exact = true;
                for (int i = 0; i < kBlockSamples; ++i)
                {
                    const float x = out[i];
                    t0 = dsp::flushedOrChecked<kFlush> ((1.0f - k1) * x + k1 * t0, exact);
                    t1 = dsp::flushedOrChecked<kFlush> ((1.0f - k2) * x + k2 * t1, exact);
                    toned[i] = (x - t1) * model.highPassWeight + model.lowPassWeight * t0;
                }
                if (! exact)
                    return false;
                mTone[0] = t0;
                mTone[1] = t1;
                std::memcpy (out, toned, sizeof (toned));
                return true;
            });
        }

        if (isTriangle (wave))
        {
            if (s.range != kLowFrequencyRange)
            {
                if (s.range != mRangeSeen)
                    mTriangleIntegrator = 0.0f;
                if (mIntegratorReset)
                {
                    mTriangleIntegrator -= mTriangleHighPass;
                    mTriangleHighPass = 0.0f;
                }
                // The integration step scales with the sample period, so the
                // triangle has the same amplitude at every rate (1/520 at 44.1 kHz).
                const float stepPerHz = 44100.0f / (520.0f * mSampleRate);
                const float k = mTriangleCoefficient;
                dsp::runFlushedBlock ([&] (auto flush) {
                    constexpr bool kFlush = decltype (flush)::value;
                    // The two memories stay in registers through their chain.
                    float integrator = mTriangleIntegrator, highPass = mTriangleHighPass;
                    float shaped[kBlockSamples];
                    bool exact = true;
                    for (int i = 0; i < kBlockSamples; ++i)
                    {
                        integrator = dsp::flushedOrChecked<kFlush> (
                            integrator + mBlock->frequency[i] * stepPerHz * out[i], exact);
                        highPass = dsp::flushedOrChecked<kFlush> (k * highPass + (1.0f - k) * integrator, exact);
                        shaped[i] = (integrator - highPass) * 0.08333f;
                    }
                    if (! exact)
                        return false;
                    mTriangleIntegrator = integrator;
                    mTriangleHighPass = highPass;
                    clampBlock (shaped, -0.75f, 0.75f, out);
                    return true;
                });
            }
            else
            {
                for (int i = 0; i < kBlockSamples; ++i)
                {
                    mPlainTriangle += 2.0f * mFrequency / mSampleRate * mTriangleDirection;
                    out[i] = mPlainTriangle * amplitude[i];
                    if (mPlainTriangle >= 0.5f || mPlainTriangle <= -0.5f)
                        mTriangleDirection = -mTriangleDirection;
                }
            }
            const float beta = triangleSawBlend (wave, m);
            if (m != 0 && beta != 0.0f)
            {
                for (int i = 0; i < kBlockSamples; ++i)
                    out[i] += beta * mBlock->saw1[i] * amplitude[i] * 2.0f;
            }
        }
    }
    else if (ringWave)
    {
        mRead = (mRead + kBlockSamples) & kRingMask; // keep the one-block lag
    }

    if (syncOut != nullptr)
        generateSyncOut (syncOut);

    mRangeSeen = s.range;
    mAmplitude = level;
    mSnap = mParabolicReset = mIntegratorReset = false;
    mBlock = nullptr;
}

//==============================================================================
// The Oscillator module.
namespace
{
struct OscillatorModule
{
    ModuleHeader header;
    Signal* outputs[2];
    Oscillator oscillator;
};
static_assert (moduleRecordFits<OscillatorModule> (kModuleOscillator), "an Oscillator fits its pool element");

constexpr int kOscillatorInputs = 4; // pitch, level, width, sync

OscillatorSettings oscillatorSettings (ValueRecordRef r) noexcept
{
    OscillatorSettings s;
    s.model = r.getInt (kOscillatorModel);
    s.range = r.getFloat (kOscillatorRange);
    s.width = r.getFloat (kOscillatorWidth);
    s.wave = r.getInt (kOscillatorWave);
    s.pwmOn = r.getInt (kOscillatorPwmOn) != 0;
    s.pwmRate = r.getFloat (kOscillatorPwmRate);
    s.pwmAmount = r.getFloat (kOscillatorPwmAmount);
    s.pitchRatio = r.getFloat (kOscillatorPitchRatio);
    return s;
}

OscillatorContext oscillatorContext (const ModuleHeader& module) noexcept
{
    // The program's values read once for the detune and the tuning both.
    const ProgramVoiceValues program = programVoiceValues (module);
    OscillatorContext c;
    static_cast<VoiceDetune&> (c) = voiceDetuneOf (module, program);
    // The tuning reference carries the master tune and transpose alike.
    c.tuningReference = kStandardTuning * program.tuning.ratio();
    return c;
}

/** Sums input 0 per sample: a 32-value source adds amount x (offset + v[i]) to
    sample i; any other source its first value to every sample. Returns true when
    an audio-rate source makes the pitch per-sample. */
bool sumPitchInput (const ModuleHeader& module, const ModuleInputs& inputs, float* perSample, float& constant) noexcept
{
    constant = 0.0f;
    for (int i = 0; i < kBlockSamples; ++i)
        perSample[i] = 0.0f;
    bool audioRate = false;
    const int n = inputs.count (0);
    const float* pressure = module.globals != nullptr ? module.globals->mVoicePressure : nullptr;
    for (int c = 0; c < n; ++c)
    {
        const ModuleConnection& connection = inputs.connections[c];
        const Signal* source = inputs.sources[c];
        if (source == nullptr)
            continue;
        const float a = connection.getAmount();
        const float offset = connection.getMode() == 0 ? source->offset : 0.0f;
        if (source->valueCount() == kBlockSamples)
        {
            audioRate = true;
            for (int i = 0; i < kBlockSamples; ++i)
                perSample[i] += a * (offset + source->values[i]);
            continue;
        }
        float add = a * (offset + source->values[0]);
        if (pressure != nullptr && connection.getSourceModule() == kSlotProgInputs && connection.getSourceOutput() == 1)
            add += a * (pressure[module.voiceIndex() & 15] + offset);
        constant += add;
    }
    if (audioRate)
        for (int i = 0; i < kBlockSamples; ++i)
            perSample[i] += constant;
    return audioRate;
}
} // namespace

KRM_MODULE_INIT (Oscillator)
{
    (void) voiceIndex; (void) type; (void) globals;
    Oscillator* oscillator = new (&moduleRecord<OscillatorModule> (module).oscillator) Oscillator();
    const OscillatorSettings settings = values != nullptr ? oscillatorSettings (ValueRecordRef (*values)) : OscillatorSettings();
    oscillator->setUp (settings, oscillatorContext (module), noiseSeed());
    if (values != nullptr)
    {
        // The record shows the coefficients the instance runs with.
        ValueRecordRef r (*values);
        r.setFloat (kOscillatorNoiseCoefficient, oscillator->noiseCoefficient());
        r.setFloat (kOscillatorToneCoefficient1, oscillator->toneCoefficient (0));
        r.setFloat (kOscillatorToneCoefficient2, oscillator->toneCoefficient (1));
        r.setFloat (kOscillatorTriangleCoefficient, oscillator->triangleCoefficient());
    }
}

KRM_MODULE_PROCESS (Oscillator)
{
    if (module.valueRecord == nullptr)
        return;
    Oscillator& oscillator = moduleRecord<OscillatorModule> (module).oscillator;
    OscillatorInputs in;
    float pitch[kBlockSamples];
    if (inputs.inputCounts != nullptr)
    {
        if (sumPitchInput (module, inputs, pitch, in.pitch))
            in.pitchPerSample = pitch;
        float acc[kOscillatorInputs][4];
        sumModulationInputs (module, inputs, 3, acc, 1); // input 0 is the pitch, summed above
        in.levelConnected = inputs.count (1) > 0;
        in.level = acc[1][0];
        in.widthModulation = acc[2][0];
        in.sync = modules::connectedAudioInput (module, inputs, 3);
    }
    Signal* audio = getModuleOutput (module, 0);
    float* out = audio != nullptr && audio->valueCount() == kBlockSamples ? audio->values : nullptr;
    oscillator.process (oscillatorSettings (moduleValues (module)), oscillatorContext (module), in, out,
                        audioOutput (module, 1));
    if (audio != nullptr)
        audio->offset = oscillator.outputOffset();
}

} // namespace VELTRUM
