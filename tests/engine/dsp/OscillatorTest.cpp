/*
 * Drives one oscillator at a time through whole blocks of kBlockSamples and judges the samples it
 * writes: pitch, aliasing, DC, held ranges, silence, repeatable noise, odd sync values, the onset
 * after set-up and hashes of the raw bytes. Nearly all of it goes through Render, which sets the
 * oscillator up once and then hands its settings, context and inputs to process, so a test alters
 * those fields between construction and rendering. The oscillator keeps its state from one call to
 * the next, which is why renders can discard lead-in blocks or carry on where an earlier one
 * stopped. Most signal checks first assert that there is sound, because silence would satisfy them
 * by accident.
 */
#include "engine/dsp/Oscillator.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"
#include "tables/DspTables.h"

#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
// Model 5 has no pitch noise and no tone filter: the plain stepped waveforms.
constexpr int kPlainModel = 5;

// Bundles an oscillator with what process needs on each call. setUp sees only what the constructor
// fills in; a field a test changes later reaches the oscillator through the next process call.
struct Render
{
    OscillatorSettings settings;
    OscillatorContext context;
    OscillatorInputs inputs;
    Oscillator oscillator;

    Render (int wave, int model, float frequency, float sampleRate)
    {
        settings.wave = wave;
        settings.model = model;
        // The ratio is relative to 440 Hz: a frequency of 110 Hz gives 0.25.
        settings.pitchRatio = frequency / 440.0f;
        context.sampleRate = sampleRate;
        // The seed is fixed, so two Renders built with the same arguments give the same samples;
        // the recorded hashes below rely on that.
        oscillator.setUp (settings, context, 12345u);
    }

    // Runs count + skip blocks and returns the last count of them joined together. A second call
    // continues from the state the first one left, so blocks (2, 0) followed by another call
    // yields the onset and then a later stretch of the same sound.
    std::vector<float> blocks (int count, int skip = 4)
    {
        std::vector<float> out;
        float block[kBlockSamples];
        for (int b = 0; b < count + skip; ++b)
        {
            oscillator.process (settings, context, inputs, block, nullptr);
            if (b >= skip)
                out.insert (out.end(), block, block + kBlockSamples);
        }
        return out;
    }
};
} // namespace

TEST (Oscillator, SoundsItsNoteWithinTwoCentsAtEachSampleRate)
{
    struct Case { int wave; int model; const char* name; };
    const Case cases[] = {
        { kWaveSaw, kPlainModel, "stepped saw" }, { kWaveSaw, 0, "parabolic saw" },
        { kWaveSquare, 1, "stepped pulse" },      { kWaveSine, 3, "sine" },
        { kWaveTriangle, 2, "triangle" },         { kWaveSquare, 0, "parabolic pulse" },
    };
    for (float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const auto& c : cases)
            for (float note : { 110.0f, 261.6256f, 1760.0f })
            {
                Render r (c.wave, c.model, note, rate);
                // The cast binds before the division, so this is one second of sound rounded down
                // to whole blocks.
                const auto x = r.blocks ((int) rate / kBlockSamples);
                // A frequency read from silence would mean nothing, so the wave must be audible
                // first.
                ASSERT_GT (rms (x), 0.05) << c.name;
                // Two cents is a ratio of about 1.00116: roughly 0.13 Hz at 110 Hz and 2 Hz at
                // 1760 Hz.
                EXPECT_NEAR (cents (zeroCrossingFrequency (x, rate), note), 0.0, 2.0)
                    << c.name << " " << note << " Hz at " << rate;
            }
}

TEST (Oscillator, KeepsAliasingOfAHighSawBelowMinus55dB)
{
    // 8192 samples hold exactly 771 periods, so every harmonic and every alias
    // lands on a bin: a bin that is no harmonic holds only aliasing.
    const int n = 8192;
    // At 44.1 kHz this is a note of about 4150.5 Hz. Because 771 is odd it shares no factor with
    // 8192, so folded harmonics miss the harmonic bins: the sixth, at 4626, folds to 8192 - 4626 =
    // 3566, which is no multiple of 771.
    const int bin = 771;
    const float rate = 44100.0f;
    Render r (kWaveSaw, kPlainModel, (float) bin * rate / (float) n, rate);
    // The render must be exactly n samples long or the periods no longer fit and the harmonics
    // leak into neighbouring bins. The 16 skipped blocks keep the onset out of the spectrum.
    auto x = r.blocks (n / kBlockSamples, 16);
    const auto mag = magnitudeSpectrum (x);
    double worstAlias = 0.0;
    // Starting at bin 8 leaves out DC and what lies below about 43 Hz, so an offset does not count
    // as aliasing.
    for (int k = 8; k <= n / 2; ++k)
        if (k % bin != 0)
            worstAlias = std::max (worstAlias, mag[(size_t) k]);
    // The worst alias is taken relative to the fundamental; -55 dB is a ratio of about 0.0018.
    const double alias = decibels (worstAlias / mag[(size_t) bin]);
    EXPECT_LT (alias, -55.0);

    // The same measure finds the naive saw's images well above that level.
    std::vector<float> naive ((size_t) n);
    double phase = 0.0;
    for (auto& v : naive)
    {
        // The phase wraps with a bare jump from near -0.5 to near 0.5 and no band limiting, which
        // is what makes the images strong.
        phase += (double) bin / n;
        phase -= std::floor (phase);
        v = (float) (0.5 - phase);
    }
    const auto naiveMag = magnitudeSpectrum (naive);
    double naiveAlias = 0.0;
    for (int k = 8; k <= n / 2; ++k)
        if (k % bin != 0)
            naiveAlias = std::max (naiveAlias, naiveMag[(size_t) k]);
    // If the measure were blind to aliasing, both saws would score alike; the margin of 10 dB
    // shows that it is not.
    EXPECT_GT (decibels (naiveAlias / naiveMag[(size_t) bin]), alias + 10.0);
}

TEST (Oscillator, LeavesNoDcOnTheSteppedSawAtAnySampleRate)
{
    for (float rate : { 44100.0f, 48000.0f, 88200.0f, 96000.0f })
        for (float note : { 220.0f, 1000.0f, 5000.0f })
        {
            Render r (kWaveSaw, kPlainModel, note, rate);
            // About a second of a note at a whole number of Hz holds almost whole periods, so the
            // mean shows an offset and not the remainder of a cut period.
            const auto x = r.blocks ((int) rate / kBlockSamples);
            ASSERT_GT (rms (x), 0.1);
            EXPECT_NEAR (mean (x), 0.0, 0.004) << note << " Hz at " << rate;
        }
}

TEST (Oscillator, CorrectsAThousandHertzSawByAboutPointFourPerSampleAt44100)
{
    Render r (kWaveSaw, kPlainModel, 1000.0f, 44100.0f);
    // The correction is stored per Hz, so multiplying by the note gives the amount for each
    // sample; 0.35 to 0.45 passes. It is read straight after set-up, before any block is
    // processed.
    EXPECT_NEAR (r.oscillator.sawCorrectionPerHz() * 1000.0f, 0.4f, 0.05f);
}

TEST (Oscillator, StartsOneBlockLate)
{
    Render r (kWaveSaw, kPlainModel, 440.0f, 44100.0f);
    float first[kBlockSamples], second[kBlockSamples];
    // Output trails generation by a block, so the first call must give exact zeros and the second
    // must already sound. The default skip in blocks() passes over this silent block.
    r.oscillator.process (r.settings, r.context, r.inputs, first, nullptr);
    r.oscillator.process (r.settings, r.context, r.inputs, second, nullptr);
    for (float v : first)
        EXPECT_EQ (v, 0.0f);
    double energy = 0.0;
    for (float v : second)
        energy += v * v;
    EXPECT_GT (energy, 0.1);
}

TEST (Oscillator, HoldsFrequencyWidthAndLevelInTheirRanges)
{
    // Both requests lie outside the range, and exact equality is expected because the held value
    // is the limit itself.
    Render high (kWaveSaw, kPlainModel, 40000.0f, 44100.0f);
    high.blocks (1, 0);
    EXPECT_EQ (high.oscillator.currentFrequency(), kOscillatorMaxFrequency);
    Render low (kWaveSaw, kPlainModel, 0.01f, 44100.0f);
    low.blocks (1, 0);
    EXPECT_EQ (low.oscillator.currentFrequency(), kOscillatorMinFrequency);

    // Setting plus modulation would be 3 here and -2 below, but the width stops at 0.95 and 0.01.
    // The second half continues on the same oscillator from a width of 0.95 and is given 40 blocks
    // to get down to the lower limit.
    Render wide (kWaveSquare, kPlainModel, 440.0f, 44100.0f);
    wide.settings.width = 0.0f;
    wide.inputs.widthModulation = 3.0f;
    wide.blocks (8, 0);
    EXPECT_FLOAT_EQ (wide.oscillator.currentWidth(), 0.95f);
    wide.settings.width = 1.0f;
    wide.inputs.widthModulation = -3.0f;
    wide.blocks (40, 0);
    EXPECT_NEAR (wide.oscillator.currentWidth(), 0.01f, 1e-6f);

    // These two waves disregard the width setting: 0.1 is asked for and 0.5 is used.
    for (int wave : { kWaveTriangle, kWaveTriangleSaw })
    {
        Render tri (wave, 3, 440.0f, 44100.0f);
        tri.settings.width = 0.1f;
        tri.blocks (3, 0);
        EXPECT_EQ (tri.oscillator.currentWidth(), 0.5f);
    }

    // A negative level is held at zero; used as it stands, it would give an inverted, audible saw.
    Render muted (kWaveSaw, kPlainModel, 440.0f, 44100.0f);
    muted.inputs.levelConnected = true;
    muted.inputs.level = -0.3f;
    for (float v : muted.blocks (8))
        EXPECT_EQ (v, 0.0f);
}

TEST (Oscillator, WritesSilenceForWaveformsWithoutAGenerator)
{
    for (int wave : { kWaveRandom, kWaveWave, kWaveWideRect, kWaveNarrowRect })
    {
        Render r (wave, 1, 440.0f, 44100.0f);
        float block[kBlockSamples];
        for (float& v : block)
            v = 0.7f; // what a pooled signal held before
        // The zeros have to be written: returning early without touching the block would leave 0.7
        // in each sample and fail below.
        r.oscillator.process (r.settings, r.context, r.inputs, block, nullptr);
        for (float v : block)
            EXPECT_EQ (v, 0.0f) << wave;
    }
}

TEST (Oscillator, RepeatsItsNoiseExactlyFromAFixedPlatformSeed)
{
    for (int wave : { kWaveWhiteNoise, kWavePinkNoise, kWaveSaw })
    {
        platform::setFixedSeed (99u);
        Render a (wave, 2, 440.0f, 44100.0f);
        // This second setUp replaces the constructor's 12345 with a seed drawn from the platform.
        // Both oscillators draw their own, so the renders match only if the fixed seed makes both
        // draws start the noise alike.
        a.oscillator.setUp (a.settings, a.context, platform::randomSeed());
        Render b (wave, 2, 440.0f, 44100.0f);
        b.oscillator.setUp (b.settings, b.context, platform::randomSeed());
        const auto x = a.blocks (64), y = b.blocks (64);
        ASSERT_GT (rms (x), 0.01) << wave;
        EXPECT_EQ (x, y) << wave;
    }
    // The fixed seed belongs to the platform layer and not to a Render, so it has to be cleared or
    // it would reach later tests.
    platform::clearFixedSeed();
}

TEST (Oscillator, StaysFiniteAndRealtimeSafeAcrossWavesModelsAndExtremes)
{
    float sync[kBlockSamples] = {};
    sync[5] = 33.0f;
    sync[20] = 64.0f;
    float pitch[kBlockSamples];
    // Sweeps the pitch input across the block, from -0.5 at i = 0 to 0.5 at i = 31.
    for (int i = 0; i < kBlockSamples; ++i)
        pitch[i] = (float) i / 31.0f - 0.5f;
    // Ratios of 1e-6 and 1e6 ask for 0.00044 Hz and 440 MHz, so the frequency limits are at work
    // in two thirds of these renders. The variant is read as two bits: 1 adds sync, 2 adds
    // per-sample pitch, and 3 adds both together with the low range.
    for (int wave = 0; wave < kOscillatorWaveCount; ++wave)
        for (int model = 0; model < kOscillatorModelCount; ++model)
            for (float ratio : { 1e-6f, 1.0f, 1e6f })
                for (int variant = 0; variant < 4; ++variant)
                {
                    Render r (wave, model, 440.0f * ratio, 44100.0f);
                    r.settings.pwmOn = true;
                    r.settings.pwmRate = 800.0f;
                    r.settings.pwmAmount = 1.0f;
                    r.settings.range = variant == 3 ? kLowFrequencyRange : 24.0f;
                    r.context.unisonDetune = 1.0f;
                    r.context.voiceDetune = 1.0f;
                    r.inputs.sync = (variant & 1) != 0 ? sync : nullptr;
                    r.inputs.pitchPerSample = (variant & 2) != 0 ? pitch : nullptr;
                    float out[kBlockSamples], syncOut[kBlockSamples];
                    // Opened after the Render is built, so only the processing is held to the
                    // realtime rules here.
                    krmtest::RealtimeScope scope;
                    for (int b = 0; b < 40; ++b)
                    {
                        r.oscillator.process (r.settings, r.context, r.inputs, out, syncOut);
                        for (int i = 0; i < kBlockSamples; ++i)
                            ASSERT_TRUE (std::isfinite (out[i]) && std::isfinite (syncOut[i]))
                                << "wave " << wave << " model " << model << " ratio " << ratio << " variant " << variant;
                    }
                    EXPECT_REALTIME_SAFE (scope);
                }
}

//==============================================================================
// Whatever a source on the sync input sends, the oscillator treats it as a
// sub-sample position: a huge value once looped for each 64 it held (for
// good from about 1e9, where subtracting 64 no longer changes a float).
namespace
{
/** Runs `work` on its own thread; false when it has not finished within the limit
    (the thread is left behind: it owns everything it touches). */
template <typename Work>
bool finishesWithin (std::chrono::milliseconds limit, Work work)
{
    // The promise is shared because the thread may outlive this call, and a promise cannot be
    // copied into the lambda. The future comes from a promise and not from std::async, so its
    // destructor does not wait for work that hangs.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread ([done, work]() mutable {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for (limit) == std::future_status::ready;
}
} // namespace

TEST (Oscillator, TakesAnySyncValueAsAPositionWithinTheLastSampleAndFinishesEveryBlock)
{
    struct Generator { int wave; int model; bool perSamplePitch; const char* name; };
    const Generator generators[] = {
        { kWaveSquare, 0, false, "clean square (per-sample pulse sync)" },
        { kWaveSquare, 1, true, "model-1 square, per-sample pitch" },
        { kWaveSquare, 1, false, "model-1 square, constant pitch" },
        { kWaveSaw, kPlainModel, false, "stepped saw" },
        { kWaveSaw, 1, true, "model-1 saw, per-sample pitch" },
    };
    // Covers the top of the range, large finite values, one just past the largest 32-bit signed
    // integer, both infinities, NaN and a negative value.
    const float values[] = { 64.0f, 1e6f, 2147483648.0f, 1e30f, INFINITY, -INFINITY, NAN, -5.0f };
    for (const auto& g : generators)
        for (float value : values)
        {
            struct Outcome { bool finite = true; float peak = 0.0f; };
            auto outcome = std::make_shared<Outcome>();
            // Captures are copies and the outcome is shared, because a thread left behind after a
            // timeout still uses them once this loop has moved on. The sync and pitch arrays live
            // inside the lambda for the same reason.
            const bool finished = finishesWithin (std::chrono::seconds (5), [g, value, outcome] {
                Render r (g.wave, g.model, 300.0f, 44100.0f);
                float sync[kBlockSamples] = {};
                sync[7] = value;
                sync[19] = 20.0f; // a genuine pulse beside it
                // All zeros: this selects per-sample pitch without moving the note.
                float pitch[kBlockSamples] = {};
                r.inputs.sync = sync;
                r.inputs.pitchPerSample = g.perSamplePitch ? pitch : nullptr;
                float out[kBlockSamples];
                for (int b = 0; b < 40; ++b)
                {
                    r.oscillator.process (r.settings, r.context, r.inputs, out, nullptr);
                    for (float v : out)
                    {
                        outcome->finite = outcome->finite && std::isfinite (v);
                        // std::max keeps the old peak when the new value is NaN, so a NaN shows up
                        // only in the finite flag above.
                        outcome->peak = std::max (outcome->peak, std::fabs (v));
                    }
                }
            });
            // Has to come before the outcome is read: on a timeout the thread may still be writing
            // it, and the assertion leaves the test.
            ASSERT_TRUE (finished) << g.name << " with sync " << value << " hangs";
            EXPECT_TRUE (outcome->finite) << g.name << " with sync " << value;
            EXPECT_LT (outcome->peak, 4.0f) << g.name << " with sync " << value;
        }
}

TEST (Oscillator, HoldsEverySyncValueToASubSamplePosition)
{
    struct Case { float value, position; };
    // Finite values are clamped to 0 to 64, so 64.5 and 1e30 both give 64. Values that are not
    // finite give 0, which means that positive infinity ends at 0 and not at the upper limit.
    const Case cases[] = { { 0.0f, 0.0f },  { 20.5f, 20.5f },   { 64.0f, 64.0f },     { 64.5f, 64.0f },
                           { 1e30f, 64.0f }, { -5.0f, 0.0f },   { INFINITY, 0.0f },   { -INFINITY, 0.0f },
                           { NAN, 0.0f } };
    for (const auto& c : cases)
        EXPECT_EQ (syncPosition (c.value), c.position) << c.value;
}

//==============================================================================
// A band-limited step reaches 20 samples back from where it is made. Right
// after set-up those cells were never generated into, so the onset of each
// early step landed on silence: the first output was a click up to 22 times
// the wave's steady peak at high notes.
TEST (Oscillator, StartsItsSteppedWavesWithoutAClick)
{
    struct Case { int wave; int model; };
    const Case cases[] = { { kWaveSaw, 1 }, { kWaveSaw, 7 }, { kWaveSaw, kPlainModel }, { kWaveSquare, 1 },
                           { kWaveSquare, kPlainModel } };
    for (float rate : { 44100.0f, 96000.0f })
        for (const auto& c : cases)
            for (int note : { 60, 100, 120, 136 })
            {
                // Note 60 is about 262 Hz and note 136 about 21.1 kHz, close to half of the lower
                // sample rate.
                const float hz = 440.0f * std::pow (2.0f, (float) (note - 69) / 12.0f);
                Render r (c.wave, c.model, hz, rate);
                // Two blocks without a skip, since the sound starts one block late and the onset
                // falls in the second.
                const auto start = r.blocks (2, 0);
                // Continues the same oscillator: about 20 ms are dropped, then about 100 ms give
                // the steady peak to compare with.
                const auto steady = r.blocks ((int) (0.1f * rate) / kBlockSamples, (int) (0.02f * rate) / kBlockSamples);
                double startPeak = 0.0, steadyPeak = 0.0;
                for (float v : start)
                    startPeak = std::max (startPeak, (double) std::fabs (v));
                for (float v : steady)
                    steadyPeak = std::max (steadyPeak, (double) std::fabs (v));
                ASSERT_GT (steadyPeak, 0.05) << "wave " << c.wave << " model " << c.model << " note " << note;
                EXPECT_LE (startPeak, 1.1 * steadyPeak)
                    << "wave " << c.wave << " model " << c.model << " note " << note << " at " << rate;
            }
}

//==============================================================================
// The generators and the output stage are rewritten for speed (block copies in
// and out of the ring, the amplitude ramp taken out of the loops, the triangle's
// memories in registers): every waveform of every model, at constant and
// per-sample pitch, with sync, in the low range, with its level moving every
// block, must keep the bytes recorded before such a rewrite.
TEST (Oscillator, EveryWaveAndModelKeepsItsRecordedBytes)
{
    float sync[kBlockSamples] = {};
    sync[7] = 21.5f;
    float pitch[kBlockSamples];
    for (int i = 0; i < kBlockSamples; ++i)
        pitch[i] = 0.01f * std::sin ((float) i * 0.2f);
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0xbf269da2b9a5ac24ull }, Case { 96000.0f, 0x7da02dd207ca9a0cull } })
    {
        // One running hash covers all renders of a sample rate: each byte is XORed in and the
        // result multiplied. It therefore depends on the order of the loops, and a higher wave or
        // model count changes it even when the existing waves keep their bytes.
        uint64_t hash = 1469598103934665603ull;
        double energy = 0.0;
        for (int wave = 0; wave < kOscillatorWaveCount; ++wave)
            for (int model = 0; model < kOscillatorModelCount; ++model)
                for (int variant = 0; variant < 4; ++variant)
                {
                    Render r (wave, model, 330.0f, c.rate);
                    r.settings.width = 0.3f;
                    // Each variant turns on one thing: 0 none, 1 sync, 2 per-sample pitch, 3 the
                    // low range.
                    r.settings.range = variant == 3 ? kLowFrequencyRange : 0.0f;
                    r.context.unisonDetune = 0.5f;
                    r.inputs.sync = variant == 1 ? sync : nullptr;
                    r.inputs.pitchPerSample = variant == 2 ? pitch : nullptr;
                    r.inputs.levelConnected = true;
                    float out[kBlockSamples], syncOut[kBlockSamples];
                    for (int b = 0; b < 24; ++b)
                    {
                        // The level cycles through 0.4, 0.525, 0.65, 0.775 and 0.9, so it has a
                        // new value in each block.
                        r.inputs.level = 0.4f + 0.5f * (float) (b % 5) / 4.0f;
                        r.oscillator.process (r.settings, r.context, r.inputs, out, syncOut);
                        // Hashing bytes is stricter than comparing floats: it tells -0.0 from 0.0,
                        // and a change in the last bit of one sample is enough to fail. The sync
                        // output is requested but does not enter the hash.
                        const auto* bytes = reinterpret_cast<const unsigned char*> (out);
                        for (size_t i = 0; i < sizeof (out); ++i)
                            hash = (hash ^ bytes[i]) * 1099511628211ull;
                        for (float v : out)
                            energy += (double) v * v;
                    }
                }
        // The renders sound, or equal bytes would prove nothing.
        ASSERT_GT (energy, 100.0) << c.rate;
        // On a mismatch the message shows the hash that was found, in hex like the table's
        // entries.
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}

// The tone filter's and the triangle's memories are flushed every sample; a
// block may skip the flush only where it could not have changed a value. A
// level falling to silence, and one faint from the start, take those memories
// down to where the flush does change them: the bytes there are the recorded ones.
TEST (Oscillator, FaintAndDyingTailsKeepTheirRecordedBytes)
{
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0x900f079aa0eb7e0dull }, Case { 96000.0f, 0x5411aaf93819e496ull } })
    {
        uint64_t hash = 1469598103934665603ull;
        int faintSamples = 0;
        // The scope spans the whole sweep, so building and setting up each Render counts as well.
        // Output goes to a local array because the vector in blocks() would allocate inside the
        // scope.
        krmtest::RealtimeScope scope;
        for (int wave = 0; wave < kOscillatorWaveCount; ++wave)
            for (int model = 1; model < kOscillatorModelCount; ++model)
                for (const bool dying : { true, false })
                {
                    Render r (wave, model, 110.0f, c.rate);
                    r.context.unisonDetune = 0.5f;
                    r.inputs.levelConnected = true;
                    float out[kBlockSamples];
                    for (int b = 0; b < 80; ++b)
                    {
                        // The dying case plays four blocks at 0.8 and then 76 at zero; the other
                        // stays at 1e-19 throughout.
                        r.inputs.level = dying ? (b < 4 ? 0.8f : 0.0f) : 1e-19f;
                        r.oscillator.process (r.settings, r.context, r.inputs, out, nullptr);
                        const auto* bytes = reinterpret_cast<const unsigned char*> (out);
                        for (size_t i = 0; i < sizeof (out); ++i)
                            hash = (hash ^ bytes[i]) * 1099511628211ull;
                        // Adds one for each sample that is below 1e-15 in size but not zero; exact
                        // silence does not count as faint.
                        for (float v : out)
                            faintSamples += v != 0.0f && std::fabs (v) < 1e-15f;
                    }
                }
        EXPECT_REALTIME_SAFE (scope);
        // The renders reach the range where a flush changes values, or they would prove nothing.
        ASSERT_GT (faintSamples, 1000) << c.rate;
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}
