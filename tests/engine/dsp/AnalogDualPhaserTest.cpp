// The AnalogDualPhaser: all-pass stages (flat magnitude without feedback), the
// clamped sweep, the feedback fade-in, dual mode, tempo sync and level
// compensation; the sweep's period at its set and synced rates, its smoothness
// at full depth, and its rates, notches and noise depth at every host rate.
#include "engine/dsp/AnalogDualPhaser.h"
#include "tests/support/EffectRender.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;
constexpr float kRates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };

StereoSignal phase (const PhaserSettings& s, const StereoSignal& in, AnalogDualPhaser* keep = nullptr,
                    float rate = kRate)
{
    AnalogDualPhaser local;
    AnalogDualPhaser& p = keep != nullptr ? *keep : local;
    p.setUp (rate);
    return renderBlocks (in, [&] (const float* l, const float* r, float* ol, float* orr) {
        p.process (s, 120.0f, l, r, 1.0f, 1.0f, ol, orr);
    });
}

// Phaser 1's cut-off in octaves from 520 Hz after each block of `seconds` of
// silence at `rate`, handed to `take (block, octaves)`.
template <typename Take>
void sweepOctaves (const PhaserSettings& s, float tempo, float rate, double seconds, Take&& take)
{
    AnalogDualPhaser p;
    p.setUp (rate);
    float in[32] = {}, l[32], r[32];
    const int blocks = (int) (seconds * rate / 32.0);
    for (int b = 0; b < blocks; ++b)
    {
        p.process (s, tempo, in, in, 1.0f, 1.0f, l, r);
        take (b, std::log2 (p.cutoff (0) / 520.0));
    }
}

// The sweep's period in seconds: the cut-off crossing its centre upward.
double sweepPeriod (const PhaserSettings& s, float tempo, float rate, double seconds)
{
    double first = -1.0, last = -1.0, previous = 0.0;
    int crossings = 0;
    sweepOctaves (s, tempo, rate, seconds, [&] (int b, double x) {
        if (b > 0 && previous < 0.0 && x >= 0.0)
        {
            const double at = (b - 1) + previous / (previous - x);
            if (first < 0.0)
                first = at;
            last = at;
            ++crossings;
        }
        previous = x;
    });
    return crossings < 2 ? 0.0 : (last - first) / (crossings - 1) * 32.0 / rate;
}
} // namespace

TEST (AnalogDualPhaserTest, WithoutFeedbackEachPhaserPassesEveryFrequencyAtItsLevel)
{
    PhaserSettings s; // depth 0: both cut-offs rest at 520 Hz
    for (double hz : { 60.0, 520.0, 3000.0, 12000.0 })
    {
        const StereoSignal out = phase (s, sineSignal (hz, 0.5, 600));
        EXPECT_NEAR (rms (tail (out.left, 8000)) / (0.5 / std::sqrt (2.0)), 1.0, 0.01) << hz;
        EXPECT_NEAR (rms (tail (out.right, 8000)) / (0.5 / std::sqrt (2.0)), 1.0, 0.01) << hz;
    }
}

TEST (AnalogDualPhaserTest, TheSweepCutOffIsHeldBetween10And16000Hz)
{
    EXPECT_FLOAT_EQ (phaserCutoff (0.0f, 1.0f), 520.0f);
    EXPECT_NEAR (phaserCutoff (0.12f, 1.0f), 520.0f * 2.0f, 0.01f); // 12 semitones up
    EXPECT_EQ (phaserCutoff (1.0f, 1.0f), 16000.0f);
    EXPECT_EQ (phaserCutoff (1.0f, -1.0f), 10.0f);
}

TEST (AnalogDualPhaserTest, TheFeedbackFadesInByEightPercentOfTheRestEachSample)
{
    AnalogDualPhaser p;
    p.setUp (kRate);
    EXPECT_EQ (p.feedbackFade(), 0.0f);
    float in[32] = {}, l[32], r[32];
    p.process (PhaserSettings(), 120.0f, in, in, 1.0f, 1.0f, l, r);
    EXPECT_NEAR (p.feedbackFade(), 1.0 - std::pow (0.92, 32.0), 1e-5);
}

TEST (AnalogDualPhaserTest, TheFeedbackFadesInInTheSameTimeAtEveryHostRate)
{
    // The time the fade takes to reach 0.9: within a sample of 44.1 kHz.
    auto fade = [] (float rate) {
        AnalogDualPhaser p;
        p.setUp (rate);
        float in[32] = {}, l[32], r[32];
        int blocks = 0;
        while (p.feedbackFade() < 0.9f && blocks < 1000)
        {
            p.process (PhaserSettings(), 120.0f, in, in, 1.0f, 1.0f, l, r);
            ++blocks;
        }
        return blocks;
    };
    // 0.92^n < 0.1 from 28 samples on: the first block at 44.1 kHz, 61 samples
    // (two blocks) at 96 kHz, 122 (four) at 192 kHz.
    EXPECT_EQ (fade (kRate), 1);
    EXPECT_EQ (fade (96000.0f), 2);
    EXPECT_EQ (fade (192000.0f), 4);
}

TEST (AnalogDualPhaserTest, DualModeSendsTheSameSignalToBothSidesAndLevelFollowsDryWet)
{
    PhaserSettings s;
    s.dual = true;
    s.depth[0] = s.depth[1] = 0.3f;
    s.feedback[0] = s.feedback[1] = 0.5f;
    StereoSignal in = sineSignal (300.0, 0.4, 100);
    in.right = sineSignal (700.0, 0.2, 100).right;
    const StereoSignal out = phase (s, in);
    EXPECT_EQ (out.left, out.right);

    // Level compensation 1 + 2g (1 - g): 1.5 at g = 0.5 (no sweep, no feedback).
    PhaserSettings flat;
    const StereoSignal unit = phase (flat, sineSignal (1000.0, 0.5, 300));
    flat.dryWet = 0.5f;
    const StereoSignal boosted = phase (flat, sineSignal (1000.0, 0.5, 300));
    EXPECT_NEAR (rms (tail (boosted.left, 4000)) / rms (tail (unit.left, 4000)), 1.5, 1e-4);
}

TEST (AnalogDualPhaserTest, ASyncedSweepRunsAtItsRateInBeatsOfTheTempo)
{
    // Sync value 1 at 120 beats per minute is a cycle per beat: the 2 Hz sweep.
    PhaserSettings free;
    free.depth[0] = free.depth[1] = 0.5f;
    free.rate[0] = free.rate[1] = 2.0f;
    PhaserSettings synced = free;
    synced.sync = true;
    synced.syncValue[0] = synced.syncValue[1] = 1.0f;
    synced.rate[0] = synced.rate[1] = 7.0f; // not read while synced
    const StereoSignal in = sineSignal (800.0, 0.5, 200);
    EXPECT_EQ (phase (synced, in).left, phase (free, in).left);
}

TEST (AnalogDualPhaserTest, TheSweepMovesAroundItsCentreAndAFullDepthSineReachesBothClamps)
{
    for (bool noise : { false, true })
    {
        PhaserSettings s;
        s.noise[0] = s.noise[1] = noise;
        s.depth[0] = s.depth[1] = 1.0f;
        s.rate[0] = s.rate[1] = 5.0f;
        AnalogDualPhaser p;
        p.setUp (kRate);
        float in[32] = {}, l[32], r[32];
        float lowest = 1e9f, highest = 0.0f;
        for (int b = 0; b < 3000; ++b)
        {
            p.process (s, 120.0f, in, in, 1.0f, 1.0f, l, r);
            lowest = std::fmin (lowest, p.cutoff (0));
            highest = std::fmax (highest, p.cutoff (0));
        }
        EXPECT_LT (lowest, 515.0f) << noise;
        EXPECT_GT (highest, 525.0f) << noise;
        if (! noise)
        {
            EXPECT_EQ (lowest, 10.0f);
            EXPECT_EQ (highest, 16000.0f);
        }
    }
}

TEST (AnalogDualPhaserTest, ABlockNeitherAllocatesNorLocks)
{
    PhaserSettings s;
    s.noise[1] = true;
    s.depth[0] = 0.5f;
    s.feedback[0] = 0.9f;
    AnalogDualPhaser p;
    p.setUp (kRate);
    expectRealtimeSafeBlocks ([&] (const float* in, float* l, float* r) { p.process (s, 120.0f, in, in, 1.0f, 1.0f, l, r); });
}

TEST (AnalogDualPhaserTest, TheSweepRunsAtItsSetRateOrItsSyncedCyclesPerBeatAtEveryHostRate)
{
    // A sync value s >= 0 is s cycles a beat, s < 0 one cycle every -s beats.
    struct Case { float hz; bool sync; float syncValue, tempo; double period; };
    const Case cases[] = {
        { 1.0f, false, 0.0f, 120.0f, 1.0 },
        { 0.5f, false, 0.0f, 120.0f, 2.0 },
        { 5.0f, false, 0.0f, 120.0f, 0.2 },
        { 12.0f, false, 0.0f, 120.0f, 1.0 / 12.0 },
        { 7.0f, true, 1.0f, 120.0f, 0.5 },  // one cycle a beat
        { 7.0f, true, 2.0f, 90.0f, 1.0 / 3.0 },
        { 7.0f, true, -2.0f, 120.0f, 1.0 },  // one cycle every two beats
        { 7.0f, true, -4.0f, 100.0f, 2.4 },
    };
    for (const Case& c : cases)
    {
        PhaserSettings s;
        s.depth[0] = s.depth[1] = 0.25f;
        s.rate[0] = s.rate[1] = c.hz;
        s.sync = c.sync;
        s.syncValue[0] = s.syncValue[1] = c.syncValue;
        for (float rate : kRates)
            EXPECT_NEAR (sweepPeriod (s, c.tempo, rate, 12.0 * c.period), c.period, 0.003 * c.period)
                << c.hz << " Hz, sync " << c.sync << " " << c.syncValue << " at " << c.tempo << " bpm, " << rate;
    }
}

TEST (AnalogDualPhaserTest, AFullDepthSweepMovesItsStagesWithoutAZipper)
{
    // A 200 Hz sine at 0.5 through a 2 Hz full-depth sweep: the all-pass output
    // keeps the sine's level, and no step between neighbouring samples may pass
    // 1.5 times the largest step of the sine itself.
    for (float rate : kRates)
    {
        PhaserSettings s;
        s.depth[0] = s.depth[1] = 1.0f;
        s.rate[0] = s.rate[1] = 2.0f;
        const StereoSignal in = sineSignal (200.0, 0.5, (int) (2.0 * rate / 32.0), rate);
        const StereoSignal out = phase (s, in, nullptr, rate);
        float inputStep = 0.0f, outputStep = 0.0f;
        for (size_t i = 1; i < in.left.size(); ++i)
        {
            inputStep = std::fmax (inputStep, std::fabs (in.left[i] - in.left[i - 1]));
            outputStep = std::fmax (outputStep, std::fabs (out.left[i] - out.left[i - 1]));
        }
        EXPECT_GT (rms (out.left), 0.3) << rate;
        EXPECT_LE (outputStep, 1.5f * inputStep) << rate;
    }
}

TEST (AnalogDualPhaserTest, ItsNotchesSitAtTheSameFrequenciesAtEveryHostRate)
{
    // Both sweeps stopped: phaser 1 rests at 520 Hz, phaser 2 (its sine offset
    // by the stereo setting, a quarter turn) at 520 Hz raised 100 x depth
    // semitones. Input and output mixed half and half notch where the five
    // stages together turn the phase a whole turn or two. A first-order stage
    // at 44.1 kHz is bent by that rate's Nyquist limit above a few kHz, which
    // no stage at a higher rate can copy: there the second notch is allowed
    // the 12 % the bend explains (2942 Hz: 7.97 kHz at 44.1 kHz, 8.6 kHz at 96 kHz,
    // 8.8 kHz at 192 kHz).
    auto notches = [] (float depth2, float rate) {
        PhaserSettings s;
        s.rate[0] = s.rate[1] = 0.0f;
        s.depth[1] = depth2;
        s.stereo = 0.5f;
        // The impulse comes once the coefficients have ramped to their rest.
        const size_t n = rate > 100000.0f ? 65536 : 32768, start = 640;
        StereoSignal in = constantSignal (0.0f, 0.0f, (int) ((n + start) / 32));
        in.left[start] = in.right[start] = 1.0f;
        const StereoSignal out = phase (s, in, nullptr, rate);
        std::vector<float> mixed (n);
        for (size_t i = 0; i < n; ++i)
            mixed[i] = 0.5f * (in.right[start + i] + out.right[start + i]);
        const std::vector<double> m = magnitudeSpectrum (mixed);
        double loudest = 0.0;
        for (double v : m)
            loudest = std::fmax (loudest, v);
        // Minima 20 dB under the loudest bin, between 50 Hz (the five stages
        // cancel at DC) and 20 kHz.
        std::vector<double> found;
        for (size_t k = 2; k + 1 < m.size() && (double) k * rate / (double) n < 20000.0; ++k)
            if ((double) k * rate / (double) n > 50.0 && m[k] < m[k - 1] && m[k] <= m[k + 1] && m[k] < 0.1 * loudest)
                found.push_back ((double) k * rate / (double) n);
        return found;
    };
    struct Case { float depth2; double firstTolerance, secondTolerance; };
    const Case cases[] = { { 0.0f, 0.01, 0.01 }, { 0.3f, 0.01, 0.12 } }; // 520 Hz and 2942 Hz
    for (const Case& c : cases)
    {
        const std::vector<double> reference = notches (c.depth2, kRate);
        ASSERT_EQ (reference.size(), 2u) << c.depth2;
        for (float rate : kRates)
        {
            const std::vector<double> found = notches (c.depth2, rate);
            ASSERT_EQ (found.size(), reference.size()) << c.depth2 << " at " << rate;
            EXPECT_NEAR (found[0], reference[0], c.firstTolerance * reference[0]) << c.depth2 << " at " << rate;
            EXPECT_NEAR (found[1], reference[1], c.secondTolerance * reference[1]) << c.depth2 << " at " << rate;
        }
    }
}

TEST (AnalogDualPhaserTest, TheNoiseSweepHasTheSameDepthAtEveryHostRate)
{
    // The spread of the noise sweep (in octaves of cut-off) over two minutes:
    // within 15 % of 44.1 kHz (the estimate of a slow random signal).
    auto spread = [] (float rate) {
        PhaserSettings s;
        s.noise[0] = s.noise[1] = true;
        s.depth[0] = s.depth[1] = 0.02f;
        s.rate[0] = s.rate[1] = 5.0f;
        double sum = 0.0, squares = 0.0;
        int blocks = 0;
        sweepOctaves (s, 120.0f, rate, 120.0, [&] (int, double x) {
            sum += x;
            squares += x * x;
            ++blocks;
        });
        const double mean = sum / blocks;
        return std::sqrt (squares / blocks - mean * mean);
    };
    const double reference = spread (kRate);
    ASSERT_GT (reference, 0.01) << "the noise sweeps";
    for (float rate : kRates)
        EXPECT_NEAR (spread (rate) / reference, 1.0, 0.15) << rate;
}
