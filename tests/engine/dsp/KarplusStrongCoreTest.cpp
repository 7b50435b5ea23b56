#include "engine/dsp/DspCommon.h"
#include "engine/dsp/KarplusStrongCore.h"

#include "DspMeasures.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr float kRate = 44100.0f;

struct String
{
    std::vector<float> ring = std::vector<float> (DelayRing::kSize, 0.0f);
    KarplusStrongState state;
    KarplusStrongSettings settings;
    float sampleRate = kRate;

    String (float hz, float damping, int poles, float noise = 0.0f)
    {
        settings.mFrequency = hz;
        settings.mDamping = damping;
        settings.mPoles = poles;
        settings.mNoiseAmount = noise;
        initKarplusStrongState (state, ring.data());
    }

    void block (const float* excitation, float* out, float pitch = 0.0f, float damping = 0.0f)
    {
        processKarplusStrongBlock (state, settings, sampleRate, pitch, damping, excitation, out);
    }

    /** Lets delay and damping settle without sound, plucks once with a burst, returns n samples. */
    std::vector<float> pluck (int samples, float amplitude = 0.5f)
    {
        float silent[32] = {}, out[32];
        for (int i = 0; i < 400; ++i)
            block (silent, out);
        float burst[32];
        uint32_t noise = 99u;
        for (float& v : burst)
            v = amplitude * dsp::nextNoise (noise);
        std::vector<float> result;
        block (burst, out);
        result.insert (result.end(), out, out + 32);
        while ((int) result.size() < samples)
        {
            block (silent, out);
            result.insert (result.end(), out, out + 32);
        }
        return result;
    }
};
} // namespace

TEST (KarplusStrongCore, ThePluckedStringSoundsAtItsFrequency)
{
    for (float hz : { 82.41f, 110.0f, 261.63f, 440.0f, 1000.0f, 1760.0f })
    {
        String s (hz, 0.99f, 1);
        const std::vector<float> out = s.pluck (8192);
        ASSERT_GT (krmtest::rms (out), 1e-3) << hz;
        const double period = krmtest::measurePeriod (out, kRate / hz);
        EXPECT_NEAR (krmtest::cents (kRate / period, hz), 0.0, 3.0) << hz << " Hz";
    }
}

TEST (KarplusStrongCore, PitchModulationMovesByOctavesOf16Units)
{
    String s (220.0f, 0.99f, 1);
    float silent[32] = {}, out[32];
    for (int i = 0; i < 600; ++i)
        s.block (silent, out, 1.0f / 16.0f); // 12 semitones
    EXPECT_NEAR (s.state.mDelay, kRate / 440.0f, 0.01f);
}

TEST (KarplusStrongCore, TheDecayIsMonotone)
{
    for (int poles = 0; poles <= 2; ++poles)
    {
        String s (196.0f, 0.995f, poles, 0.1f);
        const std::vector<float> out = s.pluck (32 * 1000);
        double previous = 1e30;
        for (size_t start = 2048; start + 2048 <= out.size(); start += 2048)
        {
            const double level = krmtest::rms (out.data() + start, 2048);
            EXPECT_LT (level, previous) << "poles " << poles << " at " << start;
            previous = level;
        }
        EXPECT_GT (krmtest::rms (out.data(), 2048), 1e-3);
    }
}

TEST (KarplusStrongCore, LoopGainPerPeriodFollowsTheDamping)
{
    // A quiet string of a whole-sample period through the zero-pole tap: each period is
    // the last one times c (0.99 g tanh' + 1 - c), g = max(0, 1.25 c^4 - 0.25), with the
    // table tanh's slope near 0 (tanh(0.1) / 0.1).
    const double tanhSlope = std::tanh (0.1) / 0.1;
    struct Case { float c; double g; };
    const Case cases[] = { { 0.999f, 0.995007 }, { 0.9f, 0.570125 }, { 0.7f, 0.050125 }, { 0.6f, 0.0 }, { 0.3f, 0.0 } };
    for (const Case& c : cases)
    {
        String s (441.0f, c.c, 0); // 100 samples
        const std::vector<float> out = s.pluck (32 * 40, 0.01f);
        const double expected = c.c * (0.99 * tanhSlope * c.g + 1.0 - c.c);
        const double a = krmtest::rms (out.data() + 200, 100), b = krmtest::rms (out.data() + 300, 100);
        ASSERT_GT (a, 0.0) << c.c;
        EXPECT_NEAR (b / a, expected, 1e-3) << "damping " << c.c;
    }
}

TEST (KarplusStrongCore, ExtremeSettingsStayFinite)
{
    for (float hz : { 11.76f, 20000.0f })
        for (float damping : { 0.0f, 0.999f })
            for (int poles = 0; poles <= 2; ++poles)
                for (float noise : { 0.0f, 2.0f })
                    for (float sampleRate : { 44100.0f, 96000.0f })
                    {
                        String s (hz, damping, poles, noise);
                        s.sampleRate = sampleRate;
                        const std::vector<float> out = s.pluck (32 * 200, 4.0f);
                        EXPECT_TRUE (krmtest::allFinite (out)) << hz << " " << damping << " " << poles;
                        float in[32], o[32];
                        for (float& v : in) v = 1e6f;
                        s.block (in, o, 10.0f, -10.0f);
                        s.block (in, o, -10.0f, 10.0f);
                        for (float v : o)
                            EXPECT_TRUE (std::isfinite (v));
                    }
}

TEST (KarplusStrongCore, TheCubicReadInterpolatesBetweenNeighbours)
{
    std::vector<float> data (DelayRing::kSize, 0.0f);
    DelayRing ring;
    ring.mData = data.data();
    for (int i = 0; i < 100; ++i)
        data[(size_t) i] = (float) i; // a ramp: the cubic is exact on it
    ring.mWriteIndex = 99;            // the next write goes to 100
    EXPECT_FLOAT_EQ (readDelayRingCubic (ring, 10.0f), 90.0f);
    EXPECT_FLOAT_EQ (readDelayRingCubic (ring, 10.25f), 89.75f);
    EXPECT_FLOAT_EQ (readDelayRingCubic (ring, 2.5f), 97.5f);
    ring.mWriteIndex = 3; // reads wrap below index 0
    data[DelayRing::kSize - 1] = 7.0f;
    EXPECT_FLOAT_EQ (readDelayRingCubic (ring, 5.0f), 7.0f);
}

TEST (KarplusStrongCore, WithoutRingMemoryItOutputsSilence)
{
    KarplusStrongState state;
    initKarplusStrongState (state, nullptr);
    float in[32], out[32];
    for (float& v : in) v = 1.0f;
    for (float& v : out) v = 5.0f;
    processKarplusStrongBlock (state, KarplusStrongSettings(), kRate, 0.0f, 0.0f, in, out);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
}

TEST (KarplusStrongCore, ABlockIsRealtimeSafe)
{
    String s (440.0f, 0.99f, 2, 1.0f);
    float in[32] = { 1.0f }, out[32];
    krmtest::RealtimeScope scope;
    for (int i = 0; i < 50; ++i)
        s.block (in, out);
    EXPECT_REALTIME_SAFE (scope);
}

TEST (KarplusStrongCore, AShortBurstIntoAFreshStringRingsAtItsPitchAndForItsWholeDecay)
{
    // A 2 ms burst straight after the string is set up, with no settling blocks
    // before it: the loop must already be at its pitch and damping.
    const float hz = 220.0f, c = 0.995f;
    String s (hz, c, 0);
    const int burstSamples = (int) (0.002f * kRate);
    uint32_t noise = 7u;
    std::vector<float> out;
    float in[32], block[32];
    for (int b = 0; (int) out.size() < (int) (0.6f * kRate); ++b)
    {
        for (int i = 0; i < 32; ++i)
            in[i] = 32 * b + i < burstSamples ? 0.05f * dsp::nextNoise (noise) : 0.0f;
        s.block (in, block);
        out.insert (out.end(), block, block + 32);
    }

    // Pitch over the first 10 ms (and the one period the measure looks ahead).
    const int tenMs = (int) (0.01f * kRate);
    const std::vector<float> early (out.begin(), out.begin() + tenMs + (int) (kRate / hz));
    EXPECT_NEAR (krmtest::cents (kRate / krmtest::measurePeriod (early, kRate / hz), hz), 0.0, 10.0);

    // Each period is the last one times c (0.99 g tanh' + 1 - c), g = 1.25 c^4 - 0.25, for a
    // quiet string through the zero-pole tap; between 20 ms and 400 ms the level falls by
    // that gain to the power of the periods between.
    const double g = 1.25 * std::pow ((double) c, 4.0) - 0.25;
    const double perPeriod = c * (0.99 * (std::tanh (0.1) / 0.1) * g + 1.0 - c);
    const double expected = std::pow (perPeriod, (0.4 - 0.02) * hz);
    const int window = (int) (0.02f * kRate);
    const double start = krmtest::rms (out.data() + (int) (0.02f * kRate), window);
    const double late = krmtest::rms (out.data() + (int) (0.4f * kRate), window);
    ASSERT_GT (start, 1e-3) << "the burst excites the string";
    EXPECT_GT (late / start, 0.5 * expected) << "the string rings for its decay";
    EXPECT_LT (late / start, 2.0 * expected);
}
