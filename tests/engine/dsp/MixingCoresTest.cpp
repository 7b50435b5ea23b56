/*
 * Tests the 32-sample block routines of a five-input mixer, a ring modulator and a frequency
 * shifter. The signal tests set up a state and then pass that same state to every block call,
 * because ramps, glides and oscillator phase carry over from one block to the next. Tone tests
 * leave out the first blocks, join the rest into one long vector and measure the magnitude at
 * single frequencies, so a misplaced sideband shows as a number. Other tests check pure functions
 * against small tables, or read state fields directly. The last one runs the block routines inside
 * a realtime check.
 */
#include "engine/dsp/BodShiftCore.h"
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/MiniMixerCore.h"
#include "engine/dsp/RingModCore.h"

#include "DspMeasures.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
// At this rate a 32-sample block lasts about 0.726 ms, so 100 blocks are roughly 73 ms; the block
// counts below can be read that way.
constexpr float kRate = 44100.0f;
using krmtest::sineBlock;

/** A ring modulator fed a carrier tone, times its own sine (modulatorHz 0) or a modulator
    tone, for `blocks` blocks; the output after the first `skip` blocks. */
std::vector<float> renderRingMod (const RingModSettings& settings, double carrierHz, double modulatorHz,
                                  int blocks, int skip)
{
    // One state serves the whole render. Setting it up again inside the loop would restart the
    // modulator at every block and smear the spectrum that the callers measure.
    RingModCoreState state;
    initRingModCore (state, settings);
    const dsp::DspContext context { kRate, 120.0f };
    std::vector<float> out;
    for (int block = 0; block < blocks; ++block)
    {
        float carrier[32], modulator[32], y[32];
        sineBlock (carrier, carrierHz, block);
        if (modulatorHz > 0.0)
        {
            sineBlock (modulator, modulatorHz, block);
            // The output comes before the modulator in this argument list. This path takes no
            // context, since the modulator arrives as samples and no sine has to be generated at a
            // rate.
            processRingModInputs (state, settings, carrier, y, modulator);
        }
        else
        {
            processRingModSine (state, settings, carrier, y, context);
        }
        if (block >= skip)
            out.insert (out.end(), y, y + 32);
    }
    return out;
}

/** A ring-modulated tone: both sidebands strong, the carrier itself gone. */
void expectSidebands (const std::vector<float>& out, double carrierHz, double modulatorHz, double least)
{
    // The product of two sines of peak 1 is half the cosine of the difference minus half the
    // cosine of the sum, so an ideal sideband measures 0.5. Callers pass a lower bound beneath
    // that, such as 0.35 or 0.4.
    EXPECT_TRUE (krmtest::allFinite (out));
    EXPECT_GT (krmtest::magnitudeAt (out, carrierHz + modulatorHz, kRate), least);
    EXPECT_GT (krmtest::magnitudeAt (out, carrierHz - modulatorHz, kRate), least);
    EXPECT_LT (krmtest::magnitudeAt (out, carrierHz, kRate), 0.05);
}
} // namespace

//==============================================================================
TEST (MiniMixerCore, GainsRampLinearlyFromStartToTarget)
{
    float ones[32];
    for (float& v : ones) v = 1.0f;
    const float* inputs[5] = { ones, ones, ones, ones, ones };
    const float start[5] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const float target[5] = { 1.0f, 0.5f, 0.0f, 0.0f, 0.5f };
    float out[32];
    const float last = mixFiveInputs (out, inputs, start, target);
    // With every input at 1 the output is the sum of the gains, which goes from 0 to 1 + 0.5 + 0.5
    // = 2. The ramp divides by 32, not 31, so sample 0 has the start gains and sample 31 reaches
    // 1.9375; the target itself belongs to the next block's first sample.
    for (int n = 0; n < 32; ++n)
        EXPECT_FLOAT_EQ (out[n], 2.0f * (float) n / 32.0f) << n;
    EXPECT_EQ (last, out[31]);
}

TEST (MiniMixerCore, TheFirstBlockJumpsToItsGainsAndLaterBlocksRamp)
{
    ModuleValueRecord record;
    ValueRecordRef r (record);
    // The loop relies on the five gain indices being consecutive. Only input 0 carries a signal,
    // so the output shows the first gain, 0.2, on its own.
    for (int k = 0; k < 5; ++k)
        r.setFloat (kMiniMixerGain1 + k, 0.2f * (float) (k + 1));
    float a[32], silent[32] = {};
    for (float& v : a) v = 1.0f;
    const float* inputs[5] = { a, silent, silent, silent, silent };
    const float amounts[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    MiniMixerState state;
    float out[32];
    // A fresh state has no earlier gains to ramp from, so the whole block must sit at 0.2 x 1 x 1
    // instead of fading in from zero.
    processMiniMixerBlock (state, r, inputs, amounts, 1.0f, out);
    EXPECT_FLOAT_EQ (out[0], 0.2f);
    EXPECT_FLOAT_EQ (out[31], 0.2f);
    // Doubling the fifth argument moves the target gain to 0.2 x 2 = 0.4. Halfway through the
    // block, at sample 16, the ramp gives 0.2 + 0.2 x 16 / 32 = 0.3, and the state keeps 0.4 as
    // the next start.
    processMiniMixerBlock (state, r, inputs, amounts, 2.0f, out);
    EXPECT_FLOAT_EQ (out[0], 0.2f);
    EXPECT_FLOAT_EQ (out[16], 0.3f);
    EXPECT_FLOAT_EQ (state.mGains[0], 0.4f);
}

TEST (MiniMixerCore, TheLevelInputSilencesBelowMinusAQuarter)
{
    struct Case { float summed; bool connected; float level; };
    // The connected cases fit 1 + 4 x summed, held at zero from below: -0.25 gives 0, 0 gives 1
    // and 0.5 gives 3. Unconnected, the level is 1 whatever the sum says, here even at -3.
    const Case cases[] = { { -0.5f, true, 0.0f }, { -0.25f, true, 0.0f }, { 0.0f, true, 1.0f }, { 0.5f, true, 3.0f }, { -3.0f, false, 1.0f } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ (miniMixerLevel (c.summed, c.connected), c.level) << c.summed;
}

//==============================================================================
TEST (RingModCore, DepthZeroPassesTheInputAtUnityGain)
{
    RingModSettings settings;
    settings.mFrequency = 600.0f;
    settings.mDepth = 0.0f;
    const std::vector<float> out = renderRingMod (settings, 200.0, 0.0, 200, 20);
    // A sine of peak 1 has an RMS of sqrt(0.5), about 0.707. The 180 blocks kept hold about 26.1
    // periods of 200 Hz, and the tolerance absorbs the incomplete one.
    EXPECT_NEAR (krmtest::rms (out), std::sqrt (0.5), 0.01);
}

TEST (RingModCore, DepthOneMovesAToneToTheSumAndDifference)
{
    RingModSettings settings;
    settings.mFrequency = 600.0f;
    settings.mDepth = 1.0f;
    expectSidebands (renderRingMod (settings, 2000.0, 0.0, 400, 100), 2000.0, 600.0, 0.35);
}

TEST (RingModCore, AModulatorInputMultipliesTheCarrier)
{
    RingModSettings settings;
    settings.mDepth = 1.0f;
    // The frequency setting is left alone because the modulator input takes the place of the
    // internal sine. The sidebands are expected at 3500 and 2500 Hz.
    expectSidebands (renderRingMod (settings, 3000.0, 500.0, 300, 100), 3000.0, 500.0, 0.4);
}

TEST (RingModCore, ASweepGlidesBackToTheCarrier)
{
    RingModSettings settings;
    settings.mFrequency = 600.0f;
    settings.mDepth = 1.0f;
    settings.mSweepOffset = 400.0f;
    settings.mSweepTimeMs = 50.0f;
    RingModCoreState state;
    initRingModCore (state, settings);
    // The glide is put into its first sweep by hand, after the init call, so that the test starts
    // in the middle of the sequence. The silent input does not matter, as only the state is
    // checked.
    state.mGlide = kRingModFirstSweep;
    initSmoother (state.mSmoother, 300.0f, 300.0f, 2.0f, 2.0f);
    const dsp::DspContext context { kRate, 120.0f };
    float x[32] = {}, y[32];
    int block = 0;
    // The block limit makes a glide that never reaches the steady state fail the check below
    // instead of hanging the test program.
    while (state.mGlide != kRingModSteady && block < 10000)
    {
        processRingModSine (state, settings, x, y, context);
        ++block;
    }
    EXPECT_EQ (state.mGlide, kRingModSteady);
    EXPECT_GT (block, 20); // the second sweep takes about 34 blocks
    for (int i = 0; i < 200; ++i)
        processRingModSine (state, settings, x, y, context);
    // The expected 300 Hz is the value given to the smoother above, not the 600 Hz in the
    // settings.
    EXPECT_NEAR (state.mSmoothedFrequency, 300.0f, 1.0f);
}

//==============================================================================
TEST (BodShiftCore, TheShiftFrequencyFollowsRangeAndModulation)
{
    struct Case { int range; float base; bool modulated; float m; float expected; };
    // Ranges 1, 2 and 3 add 5, 50 and 500 Hz per unit of modulation to the base: 2 + 5 = 7, 2 + 50
    // = 52, 2 - 500 = -498. Range 7 yields 0 even with a base of 100, and without modulation the
    // base comes back unchanged and m is ignored.
    const Case cases[] = {
        { 4, 0.0f, true, 1.2f, 5000.0f },   // 6000 Hz asked, held at 5000
        { 4, 0.0f, true, -1.2f, -5000.0f },
        { 0, 10.0f, true, 0.5f, 320.0f },   // 1024^0.5 x 10
        { 1, 2.0f, true, 1.0f, 7.0f },
        { 2, 2.0f, true, 1.0f, 52.0f },
        { 3, 2.0f, true, -1.0f, -498.0f },
        { 7, 100.0f, true, 1.0f, 0.0f },
        { 3, 123.0f, false, 1.0f, 123.0f },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (bodShiftFrequency (c.range, c.base, c.modulated, c.m), c.expected, 1e-3f) << c.range << " " << c.m;
}

TEST (BodShiftCore, ZeroShiftKeepsTheOscillatorStillAndBothOutputsEqual)
{
    BodShiftState state;
    initBodShiftState (state);
    float up[32], down[32], mix[32];
    for (int block = 0; block < 10; ++block)
    {
        float x[32];
        sineBlock (x, 440.0, block);
        processBodShiftBlock (state, x, 0.0f, 0.3f, kRate, up, down, mix);
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_EQ (up[i], down[i]);
            // Blending two equal values can still round in the last bits, so the mixture gets a
            // float tolerance while the two outputs must match exactly.
            EXPECT_FLOAT_EQ (mix[i], up[i]);
        }
    }
    EXPECT_EQ (state.mU, 0.5f);
    EXPECT_EQ (state.mV, 0.0f);
    // Two all-zero outputs would pass the equality checks too. Samples 5 and 20 lie about 54
    // degrees apart in a 440 Hz tone, so they cannot both fall on a zero crossing.
    EXPECT_GT (std::fabs (up[5]) + std::fabs (up[20]), 0.0f);
}

TEST (BodShiftCore, ATonesMovesUpOnOneOutputAndDownOnTheOther)
{
    BodShiftState state;
    initBodShiftState (state);
    std::vector<float> up, down, mix;
    for (int block = 0; block < 300; ++block)
    {
        float x[32], u[32], d[32], m[32];
        sineBlock (x, 1000.0, block);
        processBodShiftBlock (state, x, 200.0f, 1.0f, kRate, u, d, m);
        if (block >= 50)
        {
            up.insert (up.end(), u, u + 32);
            down.insert (down.end(), d, d + 32);
            mix.insert (mix.end(), m, m + 32);
        }
    }
    const double up1200 = krmtest::magnitudeAt (up, 1200.0, kRate), up800 = krmtest::magnitudeAt (up, 800.0, kRate);
    const double down1200 = krmtest::magnitudeAt (down, 1200.0, kRate), down800 = krmtest::magnitudeAt (down, 800.0, kRate);
    EXPECT_GT (up1200, 0.3);
    EXPECT_LT (up800, 0.05 * up1200);
    EXPECT_GT (down800, 0.3);
    EXPECT_LT (down1200, 0.05 * down800);
    EXPECT_NEAR (krmtest::magnitudeAt (mix, 800.0, kRate), down800, 1e-6); // mixture 1 is the down output
}

// The quadrature oscillator under every kind of shift movement: its pair keeps
// amplitude 0.5 (|(u, v)| within 1 %) and stays finite for a minute, at 44.1
// and 96 kHz.
TEST (BodShiftCore, TheOscillatorKeepsItsAmplitudeHoweverTheShiftMoves)
{
    struct Movement { const char* name; float (*shift) (int block, float rate, uint32_t& noise); };
    const Movement movements[] = {
        { "constant 5 kHz", [] (int, float, uint32_t&) { return 5000.0f; } },
        { "sine +-300 Hz at 4 Hz",
          [] (int b, float rate, uint32_t&) { return 300.0f * (float) std::sin (6.283185307 * 4.0 * 32.0 * b / rate); } },
        { "sample and hold +-2 kHz at 8 Hz",
          [] (int b, float rate, uint32_t& n) {
              // A lambda must capture nothing to convert to the plain function pointer in
              // Movement, so the held value lives in a static. Block 0 always draws a new value,
              // which keeps one rate's last value out of the next run.
              static float held = 0.0f;
              if (b % (int) (rate / 32.0f / 8.0f) == 0)
                  held = 2000.0f * dsp::nextNoise (n);
              return held;
          } },
        { "a new random shift every block", [] (int, float, uint32_t& n) { return 5000.0f * dsp::nextNoise (n); } },
    };
    for (float rate : { 44100.0f, 96000.0f })
        for (const Movement& m : movements)
        {
            BodShiftState state;
            initBodShiftState (state);
            // The same seed for every run makes the random movements repeatable.
            uint32_t noise = 11u;
            float x[32] = {}, up[32], down[32], mix[32];
            double worst = 0.0;
            const int blocks = (int) (60.0f * rate / 32.0f);
            for (int b = 0; b < blocks; ++b)
            {
                ASSERT_TRUE (processBodShiftBlock (state, x, m.shift (b, rate, noise), 0.5f, rate, up, down, mix));
                const double amplitude = std::hypot ((double) state.mU, (double) state.mV);
                // This check has to come before the maximum: std::max (worst, NaN) returns worst,
                // so a NaN amplitude would otherwise go unnoticed.
                ASSERT_TRUE (std::isfinite (amplitude)) << m.name << " at block " << b;
                worst = std::max (worst, std::fabs (amplitude / 0.5 - 1.0));
            }
            EXPECT_LT (worst, 0.01) << m.name << " at " << rate << " Hz";
        }
}

// A 1 kHz tone shifted up: what lands on the other side of it (at |1000 - f|) is
// at least 40 dB below the wanted tone at 1000 + f; the down output likewise.
TEST (BodShiftCore, TheUnwantedSidebandIsAtLeast40DecibelsDown)
{
    for (float shift : { 10.0f, 100.0f, 1000.0f, 5000.0f })
    {
        BodShiftState state;
        initBodShiftState (state);
        std::vector<float> up, down;
        for (int block = 0; block < 700; ++block)
        {
            float x[32], u[32], d[32], m[32];
            sineBlock (x, 1000.0, block);
            ASSERT_TRUE (processBodShiftBlock (state, x, shift, 0.0f, kRate, u, d, m));
            // The 600 blocks kept span about 0.44 s, long enough to tell 990 from 1010 Hz at the
            // smallest shift.
            if (block >= 100)
            {
                up.insert (up.end(), u, u + 32);
                down.insert (down.end(), d, d + 32);
            }
        }
        // A shift beyond 1000 Hz takes the lower sideband through zero, and a real signal shows it
        // at the positive frequency: 1000 - 5000 appears at 4000 Hz. At a shift of 1000 it lands
        // on 0 Hz.
        const double upper = 1000.0 + shift, lower = std::fabs (1000.0 - shift);
        const double upWanted = krmtest::magnitudeAt (up, upper, kRate), upUnwanted = krmtest::magnitudeAt (up, lower, kRate);
        const double downWanted = krmtest::magnitudeAt (down, lower, kRate), downUnwanted = krmtest::magnitudeAt (down, upper, kRate);
        EXPECT_GT (upWanted, 0.3) << shift;
        EXPECT_GT (downWanted, 0.3) << shift;
        EXPECT_LT (20.0 * std::log10 (upUnwanted / upWanted), -40.0) << "up, shift " << shift;
        EXPECT_LT (20.0 * std::log10 (downUnwanted / downWanted), -40.0) << "down, shift " << shift;
    }
}

TEST (MixingCores, BlocksAreRealtimeSafe)
{
    float x[32] = {}, y[32], z[32], w[32];
    x[3] = 1.0f;
    RingModSettings ringSettings;
    ringSettings.mFrequency = 440.0f;
    ringSettings.mDepth = 0.5f;
    RingModCoreState ring;
    initRingModCore (ring, ringSettings);
    BodShiftState shift;
    initBodShiftState (shift);
    MiniMixerState mixer;
    ModuleValueRecord record;
    const float* inputs[5] = { x, x, x, x, x };
    const float amounts[5] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    // The scope opens after all settings, states and records exist, so that only the block calls
    // are watched and not their preparation.
    krmtest::RealtimeScope scope;
    processRingModSine (ring, ringSettings, x, y, { kRate, 120.0f });
    processRingModInputs (ring, ringSettings, x, y, x);
    processBodShiftBlock (shift, x, 100.0f, 0.5f, kRate, y, z, w);
    processMiniMixerBlock (mixer, ValueRecordRef (record), inputs, amounts, 1.0f, y);
    EXPECT_REALTIME_SAFE (scope);
}
