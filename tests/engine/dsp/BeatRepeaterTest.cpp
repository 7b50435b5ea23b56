// The slicer on its own: an instance of its own, as the master stage keeps
// it, set up through the module runtime, its values converted from its
// parameter block, and a transport that moves the sequencer's nominal
// position one block at a time.
#include "engine/dsp/BeatRepeater.h"

#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRoutines.h"
#include "tests/support/RealtimeChecks.h"
#include "tests/support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
using namespace VELTRUM;
using dsptest::correlationAtLag;
using dsptest::rms;

constexpr int kBlock = 32;
constexpr int kBar = 88200;   // samples of a 4/4 bar at 120 bpm and 44.1 kHz
constexpr int kBeat = kBar / 4;

// Block words of the slicer's three settings.
constexpr int kSizeWord = 8, kEffectWord = 9, kBypassWord = 11;

class SlicerRig
{
public:
    explicit SlicerRig (float rate = 44100.0f, float bpm = 120.0f)
    {
        useRate (rate);
        globals.mTempo = bpm;
        globals.mNominalPosition = 0.0;
        ready = createModulePools (pools);
        initModuleBlockByType (block.data(), kModuleBeatRepeater, moduleInstanceOfSlot (kSlotBeatRepeater),
                               moduleSectionOfSlot (kSlotBeatRepeater));
        initModuleInstanceRecord (record.mHeader, 0, kSlotBeatRepeater, &globals);
        set (0, 0, 1);
        if (ready)
        {
            module = &own->header;
            resetModuleOutputs (*module, kModuleBeatRepeater, &pools.zeroSignal);
            capture.attach (asBeatRepeater (*module));
            initModuleByType (*module, kModuleBeatRepeater, &record, 0, &globals);
        }
    }
    ~SlicerRig() { destroyModulePools (pools); }

    BeatRepeaterModule& slicer() { return asBeatRepeater (*module); }

    /** The rate the next blocks run at (as a host's prepare sets it). */
    void useRate (float rate)
    {
        globals.setSampleRate (rate);
        capture.commitFor (rate);
        if (globals.mSampleRate != rate)
        {
            // A rate the kernel has no class for.
            globals.mSampleRate = rate;
            globals.mInverseSampleRate = 1.0f / rate;
            globals.mBlockDuration = kBlock / rate;
        }
    }
    /** Beats per sample at the current rate and tempo, as the transport moves. */
    double beatsPerSample() const { return (double) globals.mBlockDuration * globals.mTempo / 60.0 / kBlock; }

    /** Size index, effect flags and bypass, as block words through the converter. */
    void set (int size, int flags, int bypass)
    {
        block[kSizeWord] = (int16_t) size;
        block[kEffectWord] = (int16_t) flags;
        block[kBypassWord] = (int16_t) bypass;
        loadModuleParameters (kModuleBeatRepeater, block.data(), getModuleBlockLength (block.data()), record,
                              ConverterGlobals::forSampleRate (globals.mSampleRate));
    }

    /** Renders the next `samples` (whole blocks) of the input, appending to the outputs. */
    void run (size_t samples)
    {
        const double beatsPerBlock = (double) globals.mBlockDuration * globals.mTempo / 60.0;
        for (size_t done = 0; done < samples; done += kBlock)
        {
            const size_t at = outLeft.size();
            float l[kBlock], r[kBlock], ol[kBlock], orr[kBlock];
            for (int i = 0; i < kBlock; ++i)
            {
                l[i] = at + i < inLeft.size() ? inLeft[at + i] : 0.0f;
                r[i] = at + i < inRight.size() ? inRight[at + i] : 0.0f;
            }
            processBeatRepeater (slicer(), l, r, ol, orr);
            outLeft.insert (outLeft.end(), ol, ol + kBlock);
            outRight.insert (outRight.end(), orr, orr + kBlock);
            if (! standing)
                globals.mNominalPosition = (double) (++blocks) * beatsPerBlock;
        }
    }
    /** Renders up to sample index `end`. */
    void runTo (size_t end) { run (end > outLeft.size() ? end - outLeft.size() : 0); }

    KRMKernelGlobals globals;
    ModulePools pools;
    SlicerCaptureMemory capture;
    bool ready = false;
    std::array<int16_t, 64> block {};
    ModuleValueRecord record;
    std::unique_ptr<BeatRepeaterModule> own = std::make_unique<BeatRepeaterModule>();
    ModuleHeader* module = nullptr;
    std::vector<float> inLeft, inRight, outLeft, outRight;
    int64_t blocks = 0;
    bool standing = false;
};

// Fresh noise on every sixteenth.
std::vector<float> noiseClicks (size_t samples, uint32_t seed) { return dsptest::noiseClicks (samples, kBeat / 4.0, seed); }

std::vector<float> sine (size_t samples, double hz, float amplitude, double rate = 44100.0)
{
    std::vector<float> x (samples);
    for (size_t i = 0; i < samples; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * M_PI * hz * (double) i / rate);
    return x;
}

std::vector<float> slice (const std::vector<float>& x, size_t from, size_t length)
{
    return std::vector<float> (x.begin() + (long) from, x.begin() + (long) (from + length));
}

// Records two bars bypassed, then engages a little after the start of the
// third and renders to `untilSample`.
void engageAfterTwoBars (SlicerRig& rig, int size, int flags, size_t untilSample)
{
    rig.runTo (2 * kBar + 3000);
    rig.set (size, flags, 0);
    rig.runTo (untilSample);
}

void engageOnClicks (SlicerRig& rig, int size, int flags, size_t totalSamples)
{
    rig.inLeft = noiseClicks (totalSamples, 7);
    rig.inRight = noiseClicks (totalSamples, 11);
    engageAfterTwoBars (rig, size, flags, totalSamples);
}

void engageOnASine (SlicerRig& rig, int size, int flags, size_t untilSample, double hz = 110.0)
{
    rig.inLeft = sine (6 * kBar, hz, 0.5f);
    rig.inRight = rig.inLeft;
    engageAfterTwoBars (rig, size, flags, untilSample);
}

//==============================================================================
TEST (BeatRepeaterLengths, FollowTheTempoTheRateAndTheFlags)
{
    // A bar at 120 bpm and 44.1 kHz, a size-0 plain slice a quarter of it.
    EXPECT_EQ (slicerBarSamples (44100.0f, 120.0f), 88200);
    SlicerSlice d;
    ASSERT_TRUE (slicerDefinition (0, 0, d));
    EXPECT_EQ (slicerSliceSamples (d.division, 88200, false), 22050);
    EXPECT_EQ (slicerSliceSamples (d.division, 88200, true), 88200);
    // Below 40 bpm the tempo counts as 40: six seconds of bar.
    EXPECT_EQ (slicerBarSamples (44100.0f, 20.0f), 264600);
    EXPECT_EQ (slicerBarSamples (44100.0f, 40.0f), 264600);
    EXPECT_EQ (slicerBarSamples (96000.0f, 0.0f), 576000);
    // The crossfade: 500 samples at 44.1 kHz, scaled with the rate; 2 s when mixed.
    EXPECT_EQ (slicerCrossfadeSamples (44100.0f, 0), 500);
    EXPECT_EQ (slicerCrossfadeSamples (48000.0f, 0), 544);
    EXPECT_EQ (slicerCrossfadeSamples (44100.0f, kSlicerMixed), 88200);
    EXPECT_EQ (slicerCrossfadeSamples (96000.0f, kSlicerMixed | kSlicerReverse), 192000);
}

TEST (BeatRepeaterLengths, SizesPickTheDivisionsOfTheFlagsTable)
{
    struct Case { int flags, size, division, crush; };
    const Case cases[] = {
        { 0, 0, 16, 0 }, { 0, 5, 1, 0 }, { 8, 3, 4, 0 },       // plain and pan
        { 4, 3, 8, 0 }, { 4, 5, 2, 0 },                       // strobe
        { 16, 0, 32, 0 }, { 16, 2, 12, 0 },                   // mixed
        { 32, 0, 2, 4 }, { 32, 2, 2, 16 }, { 32, 5, 2, 128 }, // crush
        { 2, 0, 64, 0 }, { 1, 4, 4, 0 }, { 6, 1, 32, 0 },     // any other
    };
    for (const Case& c : cases)
    {
        SlicerSlice d;
        ASSERT_TRUE (slicerDefinition (c.flags, c.size, d)) << c.flags << "/" << c.size;
        EXPECT_EQ (d.division, c.division) << c.flags << "/" << c.size;
        EXPECT_EQ (d.crushLevels, c.crush) << c.flags << "/" << c.size;
        EXPECT_EQ (d.offset, 0);
    }
    SlicerSlice d;
    EXPECT_FALSE (slicerDefinition (0, 6, d));
    EXPECT_FALSE (slicerDefinition (0, -1, d));
}

//==============================================================================
TEST (BeatRepeater, BypassedPassesTheInputThroughUnchanged)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    rig.inLeft = noiseClicks (kBar, 3);
    rig.inRight = sine (kBar, 220.0, 0.5f);
    rig.runTo (kBar);
    EXPECT_GT (rms (rig.inLeft), 0.05);
    EXPECT_TRUE (std::equal (rig.inLeft.begin(), rig.inLeft.end(), rig.outLeft.begin()));
    EXPECT_TRUE (std::equal (rig.inRight.begin(), rig.inRight.end(), rig.outRight.begin()));
}

TEST (BeatRepeater, ASizeZeroSliceFadesOverTwoHundredSamplesAtEachEnd)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    // A steady level: the slice's edge gain is the only thing that moves the output.
    rig.inLeft.assign (6 * kBar, 0.5f);
    rig.inRight = rig.inLeft;
    rig.runTo (kBar + kBar / 8);
    rig.set (0, 0, 0);
    rig.runTo (5 * kBar);
    // The read position runs with the bar from the first slice on and goes
    // back to the slice's start every beat: there the output dips to 0.
    size_t previous = 0;
    for (int beat = 9; beat < 16; ++beat)
    {
        size_t edge = (size_t) beat * kBeat;
        for (size_t n = (size_t) beat * kBeat; n < (size_t) (beat + 1) * kBeat; ++n)
            if (rig.outLeft[n] < rig.outLeft[edge])
                edge = n;
        SCOPED_TRACE (beat);
        if (previous != 0)
        {
            EXPECT_NEAR ((double) (edge - previous), (double) kBeat, 2.0);
        }
        previous = edge;
        EXPECT_LT (std::fabs (rig.outLeft[edge]), 0.02f);
        EXPECT_NEAR (rig.outLeft[edge - 100], 0.25f, 0.02f);
        EXPECT_NEAR (rig.outLeft[edge + 100], 0.25f, 0.02f);
        EXPECT_NEAR (rig.outLeft[edge - 300], 0.5f, 1e-4f);
        EXPECT_NEAR (rig.outLeft[edge + 300], 0.5f, 1e-4f);
    }
}

// Repeats measured by the output's correlation with itself one period later;
// the input (fresh noise on every sixteenth) never correlates with itself.
TEST (BeatRepeater, EngagedOnAClickTrackRepeatsTheCapturedSliceAtTheSliceLength)
{
    struct Case { const char* mode; int flags; int size; size_t period; };
    const Case cases[] = {
        { "repeat", 0, 0, kBeat },          // 16/64 bar
        { "repeat", 0, 3, kBeat / 2 },      // 4/64 bar, 5512.5 samples: two repeats are a whole number
        { "reverse", kSlicerReverse, 1, kBar / 2 }, // any-other table: 32/64 bar
        { "pan", kSlicerPan, 0, 2 * kBeat },        // the sides take turns: two slices
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::string (c.mode) + " size " + std::to_string (c.size));
        SlicerRig rig;
        ASSERT_NE (rig.module, nullptr);
        engageOnClicks (rig, c.size, c.flags, 7 * kBar);
        const size_t from = 4 * kBar + 1000;
        EXPECT_LT (std::fabs (correlationAtLag (rig.inLeft, from, kBar, c.period)), 0.2);
        EXPECT_GT (rms (slice (rig.outLeft, from, kBar)), 0.02);
        EXPECT_GT (correlationAtLag (rig.outLeft, from, kBar, c.period), 0.9);
        EXPECT_GT (correlationAtLag (rig.outRight, from, kBar, c.period), 0.9);
    }
}

// Best correlation of out[n] with in[k ± n] over k near `around` (the read
// position runs with time forwards, against it backwards).
double bestMatch (const std::vector<float>& out, size_t from, size_t length, const std::vector<float>& in,
                  long around, bool backwards)
{
    double best = -1.0;
    for (long k = around - 16; k <= around + 16; ++k)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t n = from; n < from + length; ++n)
        {
            const long j = backwards ? k - (long) n : k + (long) n;
            const double a = out[n], b = in[(size_t) j];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        if (xx > 0.0 && yy > 0.0)
            best = std::max (best, xy / std::sqrt (xx * yy));
    }
    return best;
}

TEST (BeatRepeater, SlicesPlayTheFrozenBarForwardsOrBackwards)
{
    // Engaged in bar 2 (0-based), the bar frozen at the start of bar 3 is bar
    // 2's audio. The first slice is stored on the third sixteenth (3/64 bar).
    const size_t sliceStart = 4 * kBar + 4135;
    {
        SlicerRig rig;
        ASSERT_NE (rig.module, nullptr);
        engageOnClicks (rig, 0, 0, 6 * kBar);
        // Forwards: bar 4's first beat plays bar 2's first beat, in time with the bar.
        EXPECT_GT (bestMatch (rig.outLeft, 4 * kBar + 300, kBeat - 600, rig.inLeft, -2L * kBar, false), 0.95);
    }
    {
        SlicerRig rig;
        ASSERT_NE (rig.module, nullptr);
        engageOnClicks (rig, 1, kSlicerReverse, 6 * kBar);
        // Backwards: a half-bar slice reads from the end of the frozen half bar to its start.
        EXPECT_GT (bestMatch (rig.outLeft, sliceStart + 300, kBar / 2 - 600, rig.inLeft,
                              (long) (sliceStart + 2 * kBar + kBar / 2), true),
                   0.95);
    }
}

TEST (BeatRepeater, StrobeSlicesAlternateBetweenAQuietHalfSpeedReplayAndAFullOne)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnClicks (rig, 0, kSlicerStrobe, 7 * kBar);
    // Slices start on the third sixteenth of each beat.
    std::vector<double> levels;
    for (int k = 0; k < 6; ++k)
        levels.push_back (rms (slice (rig.outLeft, 4 * kBar + 4135 + (size_t) k * kBeat + 400, kBeat - 800)));
    for (int k = 0; k + 1 < 6; ++k)
    {
        const double quiet = std::min (levels[k], levels[k + 1]), loud = std::max (levels[k], levels[k + 1]);
        EXPECT_GT (loud, 0.02) << k;
        EXPECT_LT (quiet / loud, 0.5) << k;
    }
}

TEST (BeatRepeater, PanSlicesTakeTurnsBetweenTheSides)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnClicks (rig, 0, kSlicerPan, 7 * kBar);
    int leftLouder = 0, rightLouder = 0;
    for (int k = 0; k < 6; ++k)
    {
        const size_t at = 4 * kBar + 4135 + (size_t) k * kBeat + 400;
        const double l = rms (slice (rig.outLeft, at, kBeat - 800)), r = rms (slice (rig.outRight, at, kBeat - 800));
        const bool left = l > 2.0 * r, right = r > 2.0 * l;
        EXPECT_TRUE (left || right) << k << ": " << l << " / " << r;
        leftLouder += left;
        rightLouder += right;
        if (k > 0)
        {
            const size_t before = at - kBeat;
            const double pl = rms (slice (rig.outLeft, before, kBeat - 800));
            const double pr = rms (slice (rig.outRight, before, kBeat - 800));
            EXPECT_NE (left, pl > 2.0 * pr) << "slice " << k << " keeps the side of the one before";
        }
    }
    EXPECT_EQ (leftLouder, 3);
    EXPECT_EQ (rightLouder, 3);
}

TEST (BeatRepeater, MixedSlicesAddAHalfSpeedReplayToTheDrySignal)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnClicks (rig, 0, kSlicerMixed, 8 * kBar);
    // After the 2 s crossfade: the output less 0.7 of the input is the replay
    // at half speed, which goes round its half-bar slice once a bar.
    std::vector<float> wet (rig.outLeft.size());
    for (size_t i = 0; i < wet.size(); ++i)
        wet[i] = rig.outLeft[i] - 0.7f * rig.inLeft[i];
    const size_t from = 5 * kBar + 1000;
    EXPECT_GT (rms (slice (wet, from, kBar)), 0.02);
    EXPECT_GT (correlationAtLag (wet, from, kBar, kBar), 0.9);
    EXPECT_LT (std::fabs (correlationAtLag (wet, from, kBar, kBar / 2)), 0.5);
}

TEST (BeatRepeater, TapeStopSlowsTheReplayToSilenceWhileTheInputGoesOn)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnClicks (rig, 2, kSlicerTape, 7 * kBar);
    // Size 2 is a quarter bar; a tape stop plays four times that, a bar, with
    // the speed falling by 0.9 over it: it stands after 1/0.9 bar.
    const size_t start = 2 * kBar + 4135;
    EXPECT_GT (rms (slice (rig.outLeft, start + 1000, kBeat)), 0.02);
    const size_t stopped = start + (size_t) (kBar / 0.9) + 1000;
    EXPECT_GT (rms (slice (rig.inLeft, stopped, 2 * kBar)), 0.05);
    EXPECT_LT (rms (slice (rig.outLeft, stopped, 2 * kBar)), 1e-6);
}

TEST (BeatRepeater, CrushQuantisesTheLiveInputToLevelsOfThePreviousBarsPeak)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnASine (rig, 5, kSlicerCrush, 5 * kBar); // 128 levels
    // The peak of the bar before the engage sets the steps: peak / 128, rounded toward zero.
    float peak = 0.0f;
    for (size_t n = kBar; n < 2 * kBar; ++n)
        peak = std::max (peak, std::fabs (rig.inLeft[n]));
    EXPECT_NEAR (peak, 0.5f, 1e-3f);
    size_t checked = 0, differing = 0;
    for (size_t n = 3 * kBar; n < 5 * kBar; ++n)
    {
        const float expected = std::trunc (rig.inLeft[n] / peak * 128.0f) * peak / 128.0f;
        ASSERT_NEAR (rig.outLeft[n], expected, 1e-5f) << n;
        differing += std::fabs (rig.outLeft[n] - rig.inLeft[n]) > 1e-4f;
        ++checked;
    }
    EXPECT_GT (differing, checked / 2);
}

TEST (BeatRepeater, CrushAfterASilentBarStaysSilentAndFinite)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    // Two silent bars, then a loud signal arrives with the crush engaged.
    rig.inLeft.assign (2 * kBar + 3000, 0.0f);
    const std::vector<float> tone = sine (3 * kBar, 110.0, 0.9f);
    rig.inLeft.insert (rig.inLeft.end(), tone.begin(), tone.end());
    rig.inRight = rig.inLeft;
    rig.runTo (2 * kBar + 3000);
    rig.set (5, kSlicerCrush, 0);
    rig.runTo (4 * kBar);
    EXPECT_TRUE (dsptest::allFinite (rig.outLeft));
    EXPECT_GT (rms (slice (rig.inLeft, 3 * kBar, kBar)), 0.3);
    EXPECT_LT (rms (slice (rig.outLeft, 3 * kBar, kBar)), 1e-6);
}

TEST (BeatRepeater, DisengagingCrossfadesBackWithoutAStep)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    const size_t off = 3 * kBar + kBeat + kBeat / 3; // inside a slice
    // 55.5 periods a beat: the replay of a beat differs from the live sine.
    engageOnASine (rig, 0, 0, off, 111.0);
    rig.set (0, 0, 1);
    rig.runTo (4 * kBar);
    // The sine alone moves at most 2π·111/44100·0.5 ≈ 0.0079 a sample; the
    // 500-sample crossfade between two signals within ±0.5 adds at most 0.002.
    const float bound = 0.012f;
    float largest = 0.0f;
    for (size_t n = off - 2000; n < off + 3000; ++n)
        largest = std::max (largest, std::fabs (rig.outLeft[n + 1] - rig.outLeft[n]));
    EXPECT_LT (largest, bound);
    // The replay sounded before, the input alone after the fade.
    float before = 0.0f;
    for (size_t n = off - 2000; n < off; ++n)
        before = std::max (before, std::fabs (rig.outLeft[n] - rig.inLeft[n]));
    EXPECT_GT (before, 0.05f);
    for (size_t n = off + 600; n < 4 * kBar; ++n)
        ASSERT_EQ (rig.outLeft[n], rig.inLeft[n]) << n;
}

TEST (BeatRepeater, ANoSliceSizeLetsTheCurrentSliceEndThenPassesTheInput)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    rig.inLeft = rig.inRight = noiseClicks (5 * kBar, 7);
    engageAfterTwoBars (rig, 0, 0, 3 * kBar);
    rig.set (6, 0, 0);
    rig.runTo (5 * kBar);
    // Within a beat or two the last stored repeats have played.
    for (size_t n = 4 * kBar; n < 5 * kBar; ++n)
        ASSERT_EQ (rig.outLeft[n], rig.inLeft[n]) << n;
}

TEST (BeatRepeater, AStandingTransportPassesTheInputAndKeepsTheBar)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    engageOnClicks (rig, 0, 0, 4 * kBar);
    rig.standing = true;
    rig.inLeft.resize (6 * kBar, 0.0f);
    const std::vector<float> tone = sine (2 * kBar, 330.0, 0.3f);
    std::copy (tone.begin(), tone.end(), rig.inLeft.begin() + 4 * kBar);
    rig.inRight = rig.inLeft;
    rig.runTo (6 * kBar);
    for (size_t n = 4 * kBar + kBlock; n < 6 * kBar; ++n)
        ASSERT_EQ (rig.outLeft[n], rig.inLeft[n]) << n;
}

TEST (BeatRepeater, AtTheLargestRateTheSlowestBarFitsTheCapture)
{
    // At 192 kHz and 40 bpm a bar is 1,152,000 samples, all that the buffers hold.
    SlicerRig rig (192000.0f, 40.0f);
    ASSERT_NE (rig.module, nullptr);
    EXPECT_EQ (rig.slicer().captureLimit, kSlicerCaptureFrames);
    const size_t bar = (size_t) slicerBarSamples (192000.0f, 40.0f);
    rig.inLeft = sine (3 * bar, 440.0, 0.5f, 192000.0);
    rig.inRight = rig.inLeft;
    rig.runTo (bar + 5000);
    rig.set (0, kSlicerReverse, 0);
    rig.runTo (3 * bar);
    EXPECT_TRUE (dsptest::allFinite (rig.outLeft));
    EXPECT_LE (rig.slicer().captureLength, kSlicerCaptureFrames);
    EXPECT_GT (rms (slice (rig.outLeft, 2 * bar, bar / 2)), 0.05);
}

TEST (BeatRepeater, RendersWithoutLockOrAllocation)
{
    SlicerRig rig;
    ASSERT_NE (rig.module, nullptr);
    rig.inLeft = noiseClicks (3 * kBar, 5);
    rig.inRight = rig.inLeft;
    rig.outLeft.reserve (4 * kBar);
    rig.outRight.reserve (4 * kBar);
    rig.runTo (kBar + 3000);
    rig.set (2, kSlicerReverse | kSlicerPan, 0);
    krmtest::RealtimeScope scope;
    rig.runTo (3 * kBar);
    EXPECT_REALTIME_SAFE (scope);
}

//==============================================================================
// A ramp that names its own place: sample n carries its transport position in
// beats, scaled, so a replayed sample tells where (and when) it was recorded.
constexpr double kBeatScale = 0.01;

std::vector<float> beatRamp (const SlicerRig& rig, size_t samples)
{
    std::vector<float> x (samples);
    for (size_t n = 0; n < samples; ++n)
        x[n] = (float) ((double) n * rig.beatsPerSample() * kBeatScale);
    return x;
}

// How far (in samples) the plain size-0 replay at sample n lags the beat it
// should keep time with: it plays the beat `sourceBeat` of the captured bar
// at the same phase as the transport's own beat.
double replayLag (const SlicerRig& rig, size_t n, double sourceBeat)
{
    const double now = (double) n * rig.beatsPerSample();
    const double played = (double) rig.outLeft[n] / kBeatScale;
    const double expected = sourceBeat + (now - std::floor (now));
    return (expected - played) / rig.beatsPerSample();
}

// Size 0, flags 0, engaged `offset` samples into bar 2 after two bars
// bypassed: from bar 3 on every repeat replays bar 2's engaged beat in step
// with the transport, whatever the rate the slicer was set up at, the rate it
// runs at, the tempo or the moment of the engage.
struct ReplayCase
{
    float setupRate, runRate, bpm;
    int offset; // samples after the bar start
};

void expectReplaysKeepTime (const ReplayCase& c)
{
    SCOPED_TRACE (testing::Message() << c.setupRate << " Hz set-up, " << c.runRate << " Hz, " << c.bpm
                                     << " bpm, engaged " << c.offset << " samples into the bar");
    SlicerRig rig (c.setupRate, c.bpm);
    ASSERT_NE (rig.module, nullptr);
    rig.useRate (c.runRate);
    const double samplesPerBeat = 1.0 / rig.beatsPerSample();
    const size_t bar = (size_t) std::ceil (4.0 * samplesPerBeat);
    rig.inLeft = beatRamp (rig, 5 * bar);
    rig.inRight = rig.inLeft;
    rig.runTo (2 * bar + (size_t) c.offset);
    rig.set (0, 0, 0);
    const double engagedAt = (double) rig.outLeft.size() * rig.beatsPerSample();
    const double sourceBeat = std::floor (std::ceil (engagedAt * 16.0) / 16.0); // the first slice's beat
    rig.runTo (5 * bar - kBlock);
    EXPECT_GT (rms (slice (rig.outLeft, 3 * bar, bar)), 0.05) << "the replay sounds";
    double worst = 0.0;
    for (int beat = 12; beat < 20; ++beat)
        for (const double at : { 0.1, 0.35, 0.6, 0.9 })
        {
            const double lag = replayLag (rig, (size_t) ((beat + at) * samplesPerBeat), sourceBeat);
            worst = std::max (worst, std::fabs (lag));
        }
    EXPECT_LE (worst, 2.0) << "samples from the beat";
}

TEST (BeatRepeater, RepeatsLandOnTheirBeatWheneverTheSlicerEngages)
{
    for (const float bpm : { 90.0f, 120.0f, 174.0f })
        for (const int offset : { 40, 700, 3000, 5600 })
            expectReplaysKeepTime ({ 44100.0f, 44100.0f, bpm, offset });
}

TEST (BeatRepeater, TheCaptureFollowsTheRateItRunsAt)
{
    // Bars longer than six seconds at 44.1 kHz, and the largest rate the
    // instrument accepts at the slowest tempo.
    const ReplayCase cases[] = {
        { 44100.0f, 96000.0f, 60.0f, 3000 },  { 96000.0f, 96000.0f, 60.0f, 3000 },
        { 44100.0f, 88200.0f, 70.0f, 700 },   { 44100.0f, 48000.0f, 42.0f, 5600 },
        { 44100.0f, 192000.0f, 40.0f, 3000 }, { 96000.0f, 48000.0f, 120.0f, 40 },
    };
    for (const auto& c : cases)
        expectReplaysKeepTime (c);
}

// Bar b of the input holds the level 0.1 × (b + 1), so a replayed sample tells
// the bar it was recorded in.
std::vector<float> barLevels (size_t bars)
{
    std::vector<float> x (bars * kBar);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = 0.1f * (float) (n / kBar + 1);
    return x;
}

// The longest run of output samples at `level` from `from` on.
size_t longestRunAt (const std::vector<float>& x, size_t from, float level)
{
    size_t longest = 0, run = 0;
    for (size_t n = from; n < x.size(); ++n)
    {
        run = std::fabs (x[n] - level) < 1e-4f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

TEST (BeatRepeater, ReleasedAndTakenAgainItRepeatsTheNewestBarWithoutAStaleOne)
{
    // Engaged in bar 2, released in bar 4 and taken again: what it replays
    // comes from bar 4 or later, never from bar 2 that it held before.
    struct Case
    {
        const char* what;
        int flags;
        float gain;              // the replay's gain for these flags
        double releaseBeat;      // beats from the start
        double takeBeat;
    };
    const Case cases[] = {
        { "taken again in the bar it was released in", 0, 1.0f, 16.0 + 2.3, 16.0 + 2.6 },
        { "taken again reversed early in the next bar", kSlicerReverse, 0.7f, 16.0 + 3.4, 20.0 + 0.2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SlicerRig rig;
        ASSERT_NE (rig.module, nullptr);
        rig.inLeft = barLevels (8);
        rig.inRight = rig.inLeft;
        rig.runTo (2 * kBar + 3000);
        rig.set (0, 0, 0);
        rig.runTo ((size_t) (c.releaseBeat * kBeat));
        rig.set (0, 0, 1);
        rig.runTo ((size_t) (c.takeBeat * kBeat));
        rig.set (0, c.flags, 0);
        const size_t taken = rig.outLeft.size();
        rig.runTo (7 * kBar);
        EXPECT_GT (longestRunAt (rig.outLeft, taken, 0.5f * c.gain) + longestRunAt (rig.outLeft, taken, 0.6f * c.gain),
                   1000u) << "the replay of bar 4 or 5 sounds";
        EXPECT_LT (longestRunAt (rig.outLeft, taken, 0.3f * c.gain), 50u) << "bar 2 is replayed";
    }
}

TEST (BeatRepeater, ReleasingASlowBarCopiesNoMegabytesInTheBlock)
{
    // At 40 bpm a bar is 264,600 samples: 2 MB of capture that the release
    // used to copy inside one block.
    SlicerRig rig (44100.0f, 40.0f);
    ASSERT_NE (rig.module, nullptr);
    const size_t bar = (size_t) slicerBarSamples (44100.0f, 40.0f);
    rig.inLeft = noiseClicks (4 * bar, 9);
    rig.inRight = rig.inLeft;
    rig.outLeft.reserve (4 * bar);
    rig.outRight.reserve (4 * bar);
    rig.runTo (bar + 3000);
    rig.set (0, 0, 0);
    rig.runTo (3 * bar - 20000);
    rig.set (0, 0, 1);
    krmtest::RealtimeScope scope;
    rig.runTo (3 * bar);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_EQ (rig.slicer().crossfadeCounter, 0) << "the release has happened";
}

} // namespace
