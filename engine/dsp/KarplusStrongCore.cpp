#include "engine/dsp/KarplusStrongCore.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StateGuard.h"
#include "tables/DspTables.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
constexpr float kMinFrequency = 11.76f;
constexpr float kMaxFrequency = 20000.0f;
constexpr float kMinDelay = 2.0f;    // the cubic reads two samples past the read point
constexpr float kMaxDelay = (float) (DelayRing::kSize - 4);
constexpr float kMaxCoefficient = 0.999f;
constexpr float kSmoothing = 0.05f;  // per block, delay and damping targets
constexpr float kEnvelopeAttack = -200.0f;  // per second
constexpr float kEnvelopeRelease = -50.0f;

template <typename T>
T clampTo (T v, T lo, T hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

/** e^y for the small y of a per-sample decay, by its cubic series. */
inline float decayFactor (float y) noexcept { return 1.0f + y + y * y / 2.0f + y * y * y / 6.0f; }

/** The next noise value in [-1, 1): the state's bits, forced into the exponent of 2..4, as a float. */
inline float nextStringNoise (uint32_t& state) noexcept
{
    state = ((state * 16807u) & 0x7FFFFFu) | 0x40000000u;
    float value;
    std::memcpy (&value, &state, sizeof (value));
    return value - 3.0f;
}
} // namespace

void clearDelayRing (DelayRing& ring) noexcept
{
    if (ring.mData != nullptr)
        std::memset (ring.mData, 0, sizeof (float) * DelayRing::kSize);
}

float readDelayRingCubic (const DelayRing& ring, float d) noexcept
{
    d = clampTo (d, kMinDelay, kMaxDelay);
    if (! (d >= kMinDelay))
        d = kMinDelay;
    // The read point lies d samples before the next write: between n and n + 1 at fraction f.
    const int whole = (int) d;
    const float fraction = d - (float) whole;
    int n = ring.mWriteIndex + 1 - whole;
    float f = 0.0f;
    if (fraction > 0.0f)
    {
        n -= 1;
        f = 1.0f - fraction;
    }
    const float* r = ring.mData;
    const float ym = r[(n - 1) & DelayRing::kMask];
    const float y0 = r[n & DelayRing::kMask];
    const float y1 = r[(n + 1) & DelayRing::kMask];
    const float y2 = r[(n + 2) & DelayRing::kMask];
    // Catmull-Rom cubic between y0 and y1
    const float c1 = 0.5f * (y1 - ym);
    const float c3 = 0.5f * (y2 - y0) + (y0 - y1 + c1) + (y0 - y1);
    const float c2 = -(y0 - y1 + c1 + c3);
    return ((c3 * f + c2) * f + c1) * f + y0;
}

KarplusStrongSettings KarplusStrongSettings::fromRecord (ValueRecordRef r) noexcept
{
    KarplusStrongSettings s;
    s.mNoiseAmount = r.getFloat (kKarplusNoiseAmount);
    s.mDamping = r.getFloat (kKarplusDamping);
    s.mFrequency = r.getFloat (kKarplusFrequency);
    s.mPoles = r.getInt (kKarplusPoles);
    return s;
}

void initKarplusStrongState (KarplusStrongState& state, float* ring) noexcept
{
    state = KarplusStrongState();
    state.mRing.mData = ring;
    clearDelayRing (state.mRing);
}

bool processKarplusStrongBlock (KarplusStrongState& s, const KarplusStrongSettings& settings,
                                float sampleRate, float pitchModulation, float dampingModulation,
                                const float* excitation, float* output) noexcept
{
    if (s.mRing.mData == nullptr)
    {
        if (output != nullptr)
            std::memset (output, 0, sizeof (float) * dsp::kBlockSamples);
        return true;
    }

    float f = semitoneRatio (192.0f * pitchModulation) * settings.mFrequency;
    f = clampTo (f, kMinFrequency, kMaxFrequency);
    if (! (f >= kMinFrequency))
        f = kMinFrequency;
    float l = clampTo (2.0f * dampingModulation + settings.mDamping, 0.0f, kMaxCoefficient);
    if (! (l >= 0.0f))
        l = 0.0f;
    if (! s.mStarted)
    {
        // A new string starts at its pitch and damping: gliding in from the start
        // values would keep the loop open (damping 0) for some 50 ms, and a short
        // pluck would be gone before the string could ring.
        s.mDelay = s.mDelaySmooth1 = s.mDelaySmooth2 = sampleRate / f;
        s.mCoefficient = s.mCoefficientTarget = l;
        s.mStarted = true;
    }
    s.mDelaySmooth1 = kSmoothing * (sampleRate / f) + (1.0f - kSmoothing) * s.mDelaySmooth1;
    s.mDelaySmooth2 = kSmoothing * s.mDelaySmooth1 + (1.0f - kSmoothing) * s.mDelaySmooth2;
    const float delayStep = (s.mDelaySmooth2 - s.mDelay) / (float) dsp::kBlockSamples;
    s.mCoefficientTarget = (1.0f - kSmoothing) * s.mCoefficientTarget + kSmoothing * l;
    const float coefficientStep = (s.mCoefficientTarget - s.mCoefficient) / (float) dsp::kBlockSamples;

    const float attack = decayFactor (kEnvelopeAttack / sampleRate);
    const float release = decayFactor (kEnvelopeRelease / sampleRate);
    const int poles = clampTo (settings.mPoles, 0, 2);

    float delay = s.mDelay, c = s.mCoefficient;
    float pole1 = s.mPole1, pole2 = s.mPole2, envelope = s.mEnvelope;
    bool sound = true;
    for (int i = 0; i < dsp::kBlockSamples; ++i)
    {
        delay += delayStep;
        c += coefficientStep;
        const float w = readDelayRingCubic (s.mRing, delay);
        const float pole0 = dsp::flushDenormal (c * w);
        pole1 = dsp::flushDenormal ((1.0f - c) * pole1 + c * w);
        pole2 = dsp::flushDenormal ((1.0f - c) * pole2 + c * pole1);
        const float tap = poles == 0 ? pole0 : (poles == 1 ? pole1 : pole2);

        const float level = std::fabs (tap);
        const float d = level > envelope ? attack : release;
        // Flushed like the poles: a dying string would otherwise keep the
        // follower, the noise it scales and so the whole loop subnormal.
        envelope = dsp::flushDenormal ((1.0f - d) * level + d * envelope);

        const float fed = settings.mNoiseAmount * envelope * nextStringNoise (s.mNoiseState) + tap;
        const float c2 = c * c;
        const float g = std::fmax (0.0f, 1.25f * c2 * c2 - 0.25f);
        const float y = tanhTable (fed) * g * 0.99f + (1.0f - c) * fed + (excitation != nullptr ? excitation[i] : 0.0f);

        if (output != nullptr)
            output[i] = y;
        sound = sound && guard::isSound (y);
        s.mRing.mWriteIndex = (s.mRing.mWriteIndex + 1) & DelayRing::kMask;
        s.mRing.mData[s.mRing.mWriteIndex] = y;
    }
    s.mDelay = s.mDelaySmooth2;
    s.mCoefficient = s.mCoefficientTarget;
    s.mPole1 = pole1;
    s.mPole2 = pole2;
    s.mEnvelope = envelope;
    if (sound)
        return true;

    // A NaN or a runaway in the loop would circulate in the ring for good: the
    // string starts afresh (its 32 KB ring cleared) and this block is silent.
    initKarplusStrongState (s, s.mRing.mData);
    if (output != nullptr)
        std::memset (output, 0, sizeof (float) * dsp::kBlockSamples);
    return false;
}

} // namespace VELTRUM
