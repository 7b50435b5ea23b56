/*
 * Turns the LFO settings and the block's inputs into one output value per call. The rate and width
 * are worked out first, the waveform switch then moves the raw value, and only after that does the
 * phase advance. The wrap and half flags set by the phase therefore steer the waveform of the next
 * call, not of this one. Delay and fade-in last scale the result, while the waveform keeps running
 * beneath a silent delay.
 */
#include "engine/dsp/LfoCore.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
constexpr float kMinRate = 0.001f;    // Hz
constexpr float kMaxRate = 50.0f;
constexpr float kMaxFastRate = 800.0f;
constexpr float kModulationBase = 256.0f;     // rate x base^input
constexpr float kFastModulationBase = 32.0f;
constexpr float kMinWidth = 0.01f;
constexpr float kMaxWidth = 0.99f;
constexpr double kSinePhasePerBlock = 201.06194; // 64 pi: one block of phase at 1 Hz x sample rate
constexpr float kFadeDone = 0.98f;

template <typename T>
T clampTo (T v, T lo, T hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

LfoSettings LfoSettings::fromRecord (ValueRecordRef r) noexcept
{
    LfoSettings s;
    s.mSyncOn = r.getFloat (kLfoSyncOn) != 0.0f;
    s.mSyncValue = r.getFloat (kLfoSyncValue);
    s.mRate = r.getFloat (kLfoRate);
    s.mFastRange = r.getInt (kLfoRangeCode) == 2;
    s.mWidth = r.getFloat (kLfoWidth);
    s.mWaveform = r.getInt (kLfoWaveform);
    s.mStartDelayMs = r.getFloat (kLfoStartDelay);
    s.mFadeInMs = r.getFloat (kLfoFadeIn);
    return s;
}

void initLfoCore (LfoCoreState& state, uint32_t noiseSeed) noexcept
{
    state = LfoCoreState();
    state.mNoiseState = noiseSeed;
}

// The noise state outlives the reset, so a new gate continues the random sequence instead of
// repeating it.
void restartLfoCore (LfoCoreState& state) noexcept
{
    const uint32_t noise = state.mNoiseState;
    initLfoCore (state, noise);
}

float computeLfoValue (LfoCoreState& s, const LfoSettings& settings, const LfoInputs& in,
                       const dsp::DspContext& context) noexcept
{
    const float sampleRate = context.mSampleRate;
    const float blockSeconds = (float) dsp::kBlockSamples / sampleRate;

    float a = settings.mSyncOn ? dsp::tempoSyncRate (settings.mSyncValue, context.mTempo) : settings.mRate;
    // The modulation is exponential and also applies to a synced rate: an input of 0.5 multiplies
    // it by 16 in the normal range, and -0.5 divides it by 16.
    if (in.mConnected[1])
        a *= std::pow (settings.mFastRange ? kFastModulationBase : kModulationBase, in.mValues[1]);
    a = clampTo (a, kMinRate, settings.mFastRange ? kMaxFastRate : kMaxRate);
    if (! (a >= kMinRate))
        a = kMinRate; // a NaN rate runs at the slowest rate

    float d = settings.mWidth + (in.mConnected[2] ? 0.5f * in.mValues[2] : 0.0f);
    d = clampTo (d, kMinWidth, kMaxWidth);
    if (! (d >= kMinWidth))
        d = 0.5f;
    const float e = in.mConnected[0] ? in.mValues[0] : 1.0f;

    switch (settings.mWaveform)
    {
        case kLfoRamp:
            s.mValue = s.mWrapped ? -0.5f : s.mValue + a * blockSeconds;
            break;
        case kLfoSquare:
            s.mValue = s.mFirstHalf ? 0.5f : -0.5f;
            break;
        case kLfoSine:
            s.mSinePhase += (double) (a / sampleRate) * kSinePhasePerBlock;
            s.mValue = (float) (0.5 * std::sin (s.mSinePhase));
            break;
        case kLfoTriangle:
            // Dividing by the width lets the value climb by 1 in whatever time the rise has: at 2
            // Hz and width 0.25 it rises 8 per second for 0.125 s. The width limits keep both
            // divisors above zero.
            if (s.mWrapped)
                s.mValue = -0.5f;
            else if (s.mFirstHalf)
                s.mValue += a / d * blockSeconds;
            else
                s.mValue -= a / (1.0f - d) * blockSeconds;
            break;
        case kLfoRandom:
        case kLfoRandomAlt:
            if (s.mHoldCounter > (int32_t) (sampleRate / a) || s.mWrapped)
            {
                s.mValue = dsp::nextNoise (s.mNoiseState) * 0.5f;
                s.mHoldCounter = 0;
            }
            break;
        default:
            break;
    }

    s.mPhase += a * blockSeconds;
    // Subtracting 1 keeps the overshoot, so the average rate stays exact. Even 800 Hz at 48 kHz
    // advances the phase by only 0.533 per block.
    if (s.mPhase >= 1.0f)
    {
        s.mWrapped = true;
        s.mFirstHalf = true;
        s.mPhase -= 1.0f;
    }
    else
    {
        s.mWrapped = false;
    }
    if (s.mPhase >= d)
        s.mFirstHalf = false;

    s.mHoldCounter += dsp::kBlockSamples;
    s.mElapsedMs += (double) dsp::kBlockSamples * 1000.0 / (double) sampleRate;

    if (s.mElapsedMs < (double) settings.mStartDelayMs)
    {
        s.mFadeGain = 0.0f;
    }
    else if (! s.mStarted)
    {
        // the cycle restarts where the delay ends; the fade-in begins with the next block
        s.mStarted = true;
        s.mWrapped = true;
        s.mFirstHalf = true;
    }
    else if (settings.mFadeInMs > 0.0f)
    {
        if (s.mFadeGain >= kFadeDone)
        {
            s.mFadeGain = 1.0f;
        }
        else
        {
            // One block lasts 32000 / sample rate ms, so the fade-in time is the time constant,
            // not the full length: 100 ms takes about 391 ms to reach 0.98, where the gain snaps
            // to 1.
            s.mFadeStep = 1.0f - std::exp (-32000.0f / (sampleRate * settings.mFadeInMs));
            s.mFadeGain += s.mFadeStep * (1.0f - s.mFadeGain);
        }
    }
    else
    {
        s.mFadeGain = 1.0f;
    }

    s.mLastOutput = s.mFadeGain * s.mValue * e;
    return s.mLastOutput;
}

} // namespace VELTRUM
