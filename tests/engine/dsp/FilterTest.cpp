#include "engine/dsp/DualStereoFilter.h"
#include "engine/dsp/Filter.h"
#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/StereoFilter.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ParameterBlocks.h"
#include "support/RealtimeChecks.h"

#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace VELTRUM;
using namespace dsptest;

namespace
{
constexpr float kRate = 44100.0f;

std::vector<float> sine (float hz, float amplitude, int samples, float rate = kRate)
{
    std::vector<float> x ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        x[(size_t) i] = amplitude * std::sin (2.0f * (float) M_PI * hz * (float) i / rate);
    return x;
}

/** Steady-state gain of a mono block process over a sine (the second half of one second). */
template <typename Process>
double sineGain (float hz, float amplitude, Process&& process)
{
    const int n = 44100 - 44100 % kBlockSamples;
    const auto in = sine (hz, amplitude, n);
    std::vector<float> out ((size_t) n);
    for (int b = 0; b < n / kBlockSamples; ++b)
        process (in.data() + b * kBlockSamples, out.data() + b * kBlockSamples);
    const std::vector<float> tailIn (in.begin() + n / 2, in.end()), tailOut (out.begin() + n / 2, out.end());
    return rms (tailOut) / rms (tailIn);
}

/** The dual filter with filter A set as given, lane 0 fed with the signal. */
struct DualFixture
{
    DualStereoFilter filter;
    DualStereoFilter::Settings settings;

    DualFixture (float frequency, float resonance, int mode)
    {
        settings.frequency[0] = settings.frequency[1] = frequency;
        settings.resonance[0] = settings.resonance[1] = resonance;
        settings.mode[0] = settings.mode[1] = mode;
        filter.setUp (kRate, settings);
    }
    void operator() (const float* in, float* out)
    {
        float frames[kBlockSamples * 4] = {};
        for (int i = 0; i < kBlockSamples; ++i)
            frames[4 * i] = in[i];
        filter.process (settings, frames);
        for (int i = 0; i < kBlockSamples; ++i)
            out[i] = filter.output (0)[i];
    }
};
} // namespace

TEST (LadderCoefficients, FollowThePolynomialInOmegaAndTheCompensationLine)
{
    const float f = 1000.0f;
    const float w = 2.0f * 3.1415927f * f / kRate;
    const LadderCoefficients c = ladderCoefficients (f, kRate);
    EXPECT_NEAR (c.g, 0.9892f * w - 0.4342f * w * w + 0.1381f * w * w * w - 0.0202f * w * w * w * w, 1e-6f);
    EXPECT_NEAR (c.compensation, (1.5f - 0.75f * f * 0.0000625f) * 1.2f, 1e-6f);
    EXPECT_EQ (ladderCoefficients (2.0f, kRate).g, ladderCoefficients (5.0f, kRate).g);
    EXPECT_EQ (ladderCoefficients (20000.0f, kRate).g, ladderCoefficients (13000.0f, kRate).g);
    EXPECT_EQ (ladderCoefficients (NAN, kRate).g, ladderCoefficients (5.0f, kRate).g);
}

TEST (DualStereoFilter, LowPassesAreDownAtTheirCutoffAndFlatWellBelowIt)
{
    // Position 0.5 of the cut-off curve is about 917 Hz.
    const float cutoff = filterCutoffHz (0.5f);
    struct Case { int mode; double lowDb, highDb; };
    const Case cases[] = { { kLadder2PoleLowPass, -9.0, -2.0 }, { kLadder4PoleLowPass, -16.0, -6.0 } };
    for (const auto& c : cases)
    {
        DualFixture pass (0.5f, 0.0f, c.mode), atCutoff (0.5f, 0.0f, c.mode), above (0.5f, 0.0f, c.mode);
        const double passband = sineGain (cutoff / 20.0f, 0.05f, pass);
        EXPECT_NEAR (decibels (passband), 0.0, 0.5) << c.mode;
        const double at = decibels (sineGain (cutoff, 0.05f, atCutoff) / passband);
        EXPECT_GT (at, c.lowDb) << c.mode;
        EXPECT_LT (at, c.highDb) << c.mode;
        EXPECT_LT (decibels (sineGain (cutoff * 8.0f, 0.05f, above) / passband), at - 12.0) << c.mode;
    }
}

TEST (DualStereoFilter, OpensFromClosedOnItsFirstBlock)
{
    DualFixture f (0.8f, 0.1f, kLadder2PoleLowPass);
    std::vector<float> dc (kBlockSamples, 0.5f), out (kBlockSamples);
    f (dc.data(), out.data());
    EXPECT_EQ (out[0], 0.0f);        // g starts at 0
    EXPECT_LT (std::fabs (out[4]), 0.05f);
    for (int b = 0; b < 50; ++b)
        f (dc.data(), out.data());
    EXPECT_NEAR (out[31], std::tanh (0.5f) / (1.0f + 0.9f * 0.245f * 1.2f), 0.1f); // settles near its DC gain
}

TEST (DualStereoFilter, RunsItsFourLanesApartAndRealtimeSafe)
{
    DualStereoFilter f;
    DualStereoFilter::Settings s;
    s.frequency[1] = 0.2f; // filter B much lower
    f.setUp (kRate, s);
    float frames[kBlockSamples * 4];
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 200; ++b)
    {
        for (int i = 0; i < kBlockSamples; ++i)
            for (int j = 0; j < 4; ++j)
                frames[4 * i + j] = j == 1 ? 0.0f : 0.3f * std::sin ((float) (b * kBlockSamples + i) * 0.9f);
        f.process (s, frames);
    }
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_EQ (f.output (1)[31], 0.0f);
    double a = 0.0, bl = 0.0;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        a += std::fabs (f.output (0)[i]);
        bl += std::fabs (f.output (2)[i]);
    }
    EXPECT_GT (a, 4.0 * bl); // the same 6.3 kHz tone, through 15 kHz and a much lower cut-off
}

TEST (StereoFilter, BypassFadesToHalfTheDryInputAndBack)
{
    StereoFilter f;
    StereoFilter::Settings s;
    s.frequency = 0.1f; // low cut-off: the wet signal of a high tone is small
    f.setUp (kRate, s);
    const auto in = sine (8000.0f, 0.8f, 64 * kBlockSamples);
    StereoFilter::Inputs inputs;
    float left[kBlockSamples], right[kBlockSamples];
    auto run = [&] (int block) {
        inputs.left = inputs.right = in.data() + block * kBlockSamples;
        ASSERT_TRUE (f.process (s, inputs, left, right));
    };
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 10; ++b)
        run (b);
    EXPECT_REALTIME_SAFE (scope);
    s.bypass = true;
    run (10);
    // 0.95 per sample: 1/e after about 20 samples.
    run (11);
    EXPECT_NEAR (f.wetAmount(), std::pow (0.95f, 64.0f), 1e-3f);
    for (int b = 12; b < 20; ++b)
        run (b);
    for (int i = 0; i < kBlockSamples; ++i)
        EXPECT_NEAR (left[i], 0.5f * in[(size_t) (19 * kBlockSamples + i)], 1e-4f);
    s.bypass = false;
    for (int b = 20; b < 24; ++b)
        run (b);
    EXPECT_GT (f.wetAmount(), 0.99f);
}

TEST (StereoFilter, WithoutOutputsDoesNothingAndWithOneComputesThatChannel)
{
    StereoFilter f;
    StereoFilter::Settings s;
    f.setUp (kRate, s);
    StereoFilter::Inputs in;
    EXPECT_FALSE (f.process (s, in, nullptr, nullptr));
    const auto x = sine (200.0f, 0.5f, kBlockSamples * 8);
    in.right = x.data();
    float right[kBlockSamples];
    double energy = 0.0;
    for (int b = 0; b < 8; ++b)
    {
        in.right = x.data() + b * kBlockSamples;
        ASSERT_TRUE (f.process (s, in, nullptr, right));
        for (float v : right)
            energy += v * v;
    }
    EXPECT_GT (energy, 0.1);
}

namespace
{
struct VoiceFilter
{
    Filter filter;
    FilterSettings settings;
    FilterContext context;
    FilterInputs inputs;

    VoiceFilter (int kind, int mode, float frequency, float resonance)
    {
        settings.kind = kind;
        settings.mode = settings.mixRecord = mode;
        settings.frequency = frequency;
        settings.resonance = resonance;
        settings.inputGain = kind == 0 ? 0.5f : (kind == 1 ? 1.7f : (kind == 2 ? 1.6f : (kind == 3 ? 0.8f : 0.5f)));
        filter.setUp (settings, context, 777u);
    }
    void operator() (const float* in, float* out)
    {
        inputs.audio = in;
        filter.process (settings, context, inputs, out);
    }
};
} // namespace

TEST (Filter, EveryKindLowPassesAroundItsCutoffCurve)
{
    for (int kind : { 0, 1, 2, 3, 7 })
    {
        const float cutoff = filterModeCurve (kind, kLadder4PoleLowPass, 0.5f);
        VoiceFilter low (kind, kLadder4PoleLowPass, 0.5f, 0.0f), high (kind, kLadder4PoleLowPass, 0.5f, 0.0f);
        const double below = sineGain (cutoff / 10.0f, 0.05f, low);
        const double above = sineGain (std::min (cutoff * 8.0f, 18000.0f), 0.05f, high);
        EXPECT_GT (below, 0.1) << "kind " << kind << " at " << cutoff << " Hz";
        EXPECT_LT (decibels (above / below), -20.0) << "kind " << kind << " at " << cutoff << " Hz";
    }
}

TEST (Filter, PlainLadderAtLowResonanceIsDownAtItsCutoff)
{
    const float cutoff = filterModeCurve (0, kLadder2PoleLowPass, 0.5f);
    VoiceFilter pass (0, kLadder2PoleLowPass, 0.5f, 0.0f), at (0, kLadder2PoleLowPass, 0.5f, 0.0f);
    const double passband = sineGain (cutoff / 20.0f, 0.05f, pass);
    const double atCutoff = decibels (sineGain (cutoff, 0.05f, at) / passband);
    EXPECT_GT (atCutoff, -9.0);
    EXPECT_LT (atCutoff, -2.0);
}

TEST (Filter, PlainLadderWithoutAudioSelfOscillatesFromTheDriftButNotWithAnInput)
{
    VoiceFilter alone (0, kLadder4PoleLowPass, 0.5f, 1.0f);
    VoiceFilter fed (0, kLadder4PoleLowPass, 0.5f, 1.0f);
    std::vector<float> a, b;
    const float silence[kBlockSamples] = {};
    float out[kBlockSamples];
    for (int block = 0; block < 2000; ++block)
    {
        alone.inputs.audio = nullptr;
        alone.filter.process (alone.settings, alone.context, alone.inputs, out);
        a.insert (a.end(), out, out + kBlockSamples);
        fed (silence, out);
        b.insert (b.end(), out, out + kBlockSamples);
    }
    EXPECT_GT (rms (std::vector<float> (a.end() - 4410, a.end())), 0.01);
    for (float v : b)
        ASSERT_EQ (v, 0.0f);
}

TEST (Filter, NotchModeRunsTheFormantPairAndStaysFinite)
{
    VoiceFilter f (1, kLadderNotch, 0.5f, 0.5f);
    f.settings.notchFrequency = 0.9f;
    const auto x = sine (440.0f, 0.5f, kBlockSamples * 200);
    std::vector<float> y (x.size());
    for (size_t b = 0; b < x.size() / kBlockSamples; ++b)
        f (x.data() + b * kBlockSamples, y.data() + b * kBlockSamples);
    EXPECT_TRUE (allFinite (y));
    EXPECT_GT (rms (y), 0.01);
}

TEST (Filter, StaysFiniteAndRealtimeSafeAtEveryKindModeAndExtreme)
{
    const auto loud = sine (3000.0f, 40.0f, kBlockSamples * 64);
    for (int kind : { 0, 1, 2, 3, 7 })
        for (int mode = 0; mode < kLadderModeCount; ++mode)
            for (float position : { 0.0f, 1.0f })
                for (float resonance : { 0.0f, 1.0f })
                    for (float modulation : { -4.0f, 4.0f })
                    {
                        VoiceFilter f (kind, mode, position, resonance);
                        f.inputs.cutoffModulation = modulation;
                        f.inputs.resonanceModulation = modulation;
                        f.context.unisonDetune = 1.0f;
                        f.context.voiceDetune = 1.0f;
                        float out[kBlockSamples];
                        krmtest::RealtimeScope scope;
                        for (int b = 0; b < 64; ++b)
                        {
                            f (loud.data() + b * kBlockSamples, out);
                            for (float v : out)
                                ASSERT_TRUE (std::isfinite (v)) << kind << " " << mode << " " << position << " " << modulation;
                        }
                        EXPECT_REALTIME_SAFE (scope);
                    }
}

TEST (Filter, AStoredKindOutsideTheDefinedKindsLoadsAsTheNearestDefinedOne)
{
    // Kinds 0, 1, 2, 3 and 7 have engines with an output gain; 4-6 have none.
    struct Case { int stored; int loaded; };
    const Case cases[] = { { 0, 0 }, { 3, 3 }, { 4, 3 }, { 6, 3 }, { 7, 7 }, { 9, 7 }, { -2, 0 } };
    for (const auto& c : cases)
    {
        int16_t block[40] = {};
        ASSERT_TRUE (initModuleBlockByType (block, kModuleFilter, 0, 0));
        block[5] = (int16_t) c.stored;
        ModuleValueRecord record;
        loadModuleParameters (kModuleFilter, block, getModuleBlockLength (block), record, ConverterGlobals());
        EXPECT_EQ (ValueRecordRef (record).getInt (kFilterKind), c.loaded) << c.stored;

        ParameterUpdate update;
        ASSERT_TRUE (updateModuleParameter (kModuleFilter, (int16_t) c.stored, 5, update, record, ConverterGlobals()));
        EXPECT_EQ (ValueRecordRef (record).getInt (kFilterKind), c.loaded) << c.stored;
    }
}

TEST (Filter, AFreshVoiceFilterStartsAtItsCutoffRatherThanClosed)
{
    // An open low-pass passes a DC step within a few samples; a ladder whose
    // coefficient ramped up from 0 over the first block would still be near 0.
    for (int kind : { 0, 1 })
    {
        VoiceFilter f (kind, kLadder2PoleLowPass, 0.9f, 0.0f);
        std::vector<float> dc (kBlockSamples, 0.05f), first (kBlockSamples), out (kBlockSamples);
        krmtest::RealtimeScope scope;
        f (dc.data(), first.data());
        EXPECT_REALTIME_SAFE (scope);
        for (int b = 0; b < 100; ++b)
            f (dc.data(), out.data());
        ASSERT_GT (std::fabs (out[31]), 1e-3f) << "kind " << kind;
        EXPECT_GT (first[8] / out[31], 0.5f) << "kind " << kind;
    }
}

TEST (StereoFilter, AFreshFilterStartsAtItsCutoffRatherThanClosed)
{
    StereoFilter f;
    StereoFilter::Settings s;
    s.frequency = 0.9f;
    f.setUp (kRate, s);
    std::vector<float> dc (kBlockSamples, 0.05f);
    StereoFilter::Inputs inputs;
    inputs.left = inputs.right = dc.data();
    float first[kBlockSamples], left[kBlockSamples], right[kBlockSamples];
    ASSERT_TRUE (f.process (s, inputs, first, right));
    for (int b = 0; b < 100; ++b)
        ASSERT_TRUE (f.process (s, inputs, left, right));
    ASSERT_GT (std::fabs (left[31]), 1e-3f);
    EXPECT_GT (first[8] / left[31], 0.5f);
}

//==============================================================================
// An idle filter skips its sample loop. Feeding -0 instead of +0 keeps a filter
// on its full loop, so a pair fed the same burst, silence and burst again shows
// the skip gives the full loop's output but for the cleared remainder of a tail
// already far below hearing.
namespace
{
constexpr int kBurstBlocks = 24;
constexpr int kSilentBlocks = 3000;
constexpr float kRestTolerance = 1e-15f;

float burstOrSilence (const std::vector<float>& burst, int block, int i, float silence)
{
    const int b = block % (kBurstBlocks + kSilentBlocks);
    return b < kBurstBlocks ? burst[(size_t) (b * kBlockSamples + i)] : silence;
}
} // namespace

TEST (DualStereoFilter, AtRestOnSilenceGivesWhatItsFullLoopGives)
{
    const auto burst = sine (330.0f, 0.9f, kBurstBlocks * kBlockSamples);
    DualFixture skipping (0.6f, 0.7f, 3), full (0.6f, 0.7f, 3);
    int silentOut = 0;
    for (int block = 0; block < 2 * (kBurstBlocks + kSilentBlocks); ++block)
    {
        float a[kBlockSamples * 4], b[kBlockSamples * 4];
        for (int i = 0; i < kBlockSamples * 4; ++i)
        {
            a[i] = burstOrSilence (burst, block, i / 4, 0.0f) * (i % 4 == 0 ? 1.0f : 0.5f);
            b[i] = burstOrSilence (burst, block, i / 4, -0.0f) * (i % 4 == 0 ? 1.0f : 0.5f);
        }
        skipping.filter.process (skipping.settings, a);
        full.filter.process (full.settings, b);
        bool silent = true;
        for (int lane = 0; lane < DualStereoFilter::kLanes; ++lane)
            for (int i = 0; i < kBlockSamples; ++i)
            {
                ASSERT_NEAR (skipping.filter.output (lane)[i], full.filter.output (lane)[i], kRestTolerance)
                    << "block " << block;
                silent = silent && skipping.filter.output (lane)[i] == 0.0f;
            }
        silentOut += silent ? 1 : 0;
    }
    EXPECT_GT (silentOut, kSilentBlocks / 2); // the lanes did come to rest
}

TEST (StereoFilter, AtRestOnSilenceGivesWhatItsFullLoopGivesThroughABypassFade)
{
    const auto burst = sine (330.0f, 0.9f, kBurstBlocks * kBlockSamples);
    StereoFilter skipping, full;
    StereoFilter::Settings s;
    s.frequency = 0.5f;
    s.resonance = 0.6f;
    skipping.setUp (kRate, s);
    full.setUp (kRate, s);
    int silentOut = 0;
    for (int block = 0; block < 2 * (kBurstBlocks + kSilentBlocks); ++block)
    {
        // The bypass switches while the filters idle, so the skip must carry the fade.
        s.bypass = block > kBurstBlocks + kSilentBlocks - 10 && block < kBurstBlocks + kSilentBlocks + 6;
        float inA[kBlockSamples], inB[kBlockSamples], outA[2][kBlockSamples], outB[2][kBlockSamples];
        for (int i = 0; i < kBlockSamples; ++i)
        {
            inA[i] = burstOrSilence (burst, block, i, 0.0f);
            inB[i] = burstOrSilence (burst, block, i, -0.0f);
        }
        StereoFilter::Inputs a, b;
        a.left = a.right = inA;
        b.left = b.right = inB;
        ASSERT_TRUE (skipping.process (s, a, outA[0], outA[1]));
        ASSERT_TRUE (full.process (s, b, outB[0], outB[1]));
        ASSERT_EQ (skipping.wetAmount(), full.wetAmount()) << "block " << block;
        bool silent = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSamples; ++i)
            {
                ASSERT_NEAR (outA[ch][i], outB[ch][i], kRestTolerance) << "block " << block;
                silent = silent && outA[ch][i] == 0.0f;
            }
        silentOut += silent ? 1 : 0;
    }
    EXPECT_GT (silentOut, kSilentBlocks / 2);
}

// The voice ladder runs a block without its denormal flush and falls back to
// the flushed stages only when a stage came near zero. That is bit for bit the
// flushed ladder only if every value reported safe really is one the flush
// gives back unchanged: checked from states at every scale, down to the tails
// near 1e-31 that a ladder settles into after a sound, and a NaN.
TEST (LadderLane, StagesWithoutTheFlushAreReportedExactOnlyWhereTheyEqualTheFlushedOnes)
{
    struct Case { float state; float input; bool exactExpected; };
    const Case cases[] = {
        { 0.3f, 0.5f, true },              // a sounding voice
        { 1e-12f, 1e-12f, true },          // a quiet tail, far above the flush's reach
        { 4e-18f, 4e-18f, true },          // just above the exact limit
        { 2e-18f, -3e-18f, false },        // values crossing into the flush's reach
        { 1e-20f, 1e-20f, false },         // where the flush moves the last bits
        { 1e-31f, 1e-31f, false },         // the rest cycle of a silent ladder
        { 0.0f, 0.0f, false },             // a fresh lane
        { 0.3f, std::nanf (""), false },   // a NaN never counts as exact
    };
    for (const float g : { 0.02f, 0.4f })
        for (const auto& c : cases)
        {
            LadderLane flushed;
            for (int k = 0; k < 4; ++k)
                flushed.stage[k] = flushed.previousInput[k] = c.state * (float) (1 + k);
            LadderLane unflushed = flushed;
            bool exact = true;
            for (int i = 0; i < 64; ++i)
            {
                const float y0 = c.input * (i % 2 == 0 ? 1.0f : 0.9f);
                flushed.runStages (y0, g);
                exact &= unflushed.runStagesUnflushed (y0, g);
            }
            EXPECT_EQ (exact, c.exactExpected) << c.state << " g " << g;
            if (exact)
            {
                EXPECT_EQ (std::memcmp (&flushed, &unflushed, sizeof (LadderLane)), 0) << c.state << " g " << g;
            }
        }
}

// The voice ladder, which skips its flush, relies on the flush giving back
// every value from kFlushExact up unchanged:
// checked over every mantissa pattern of a spread of values from there to 1e30.
TEST (DenormalFlush, GivesBackEveryValueFromItsExactLimitUpBitForBit)
{
    int checked = 0, differing = 0;
    for (float x = dsp::kFlushExact; x < 1e30f; x *= 1.37f)
        for (uint32_t m = 0; m < 4096; m += 7)
        {
            uint32_t bits;
            std::memcpy (&bits, &x, sizeof (bits));
            bits = (bits & ~0xFFFu) | m;
            float v;
            std::memcpy (&v, &bits, sizeof (v));
            for (const float s : { v, -v })
            {
                ++checked;
                const float f = dsp::flushDenormal (s);
                differing += std::memcmp (&f, &s, sizeof (f)) != 0 ? 1 : 0;
            }
        }
    EXPECT_EQ (differing, 0) << "of " << checked;
}

//==============================================================================
// The drum filters' input saturation runs as vectors of four frames: open, in
// the share above the ladder's reach (moving across the block) and closed in,
// on a hot drum past the saturation's limit and on NaN among the samples, at
// 44.1 and 96 kHz, the lanes must keep the bytes recorded before the change.
TEST (DualStereoFilter, OpenAndSharedSettingsKeepTheirRecordedBytes)
{
    struct Case { float rate; uint64_t hash; };
    for (const Case c : { Case { 44100.0f, 0x4fe16c4c19864081ull }, Case { 96000.0f, 0x99637a9a77691661ull } })
    {
        uint64_t hash = 1469598103934665603ull;
        double energy = 0.0;
        // The top of the knob, the share above the ladder's reach, and a sweep
        // from one through the other into the ladder's range.
        for (const float from : { 1.0f, 0.97f, 0.9f })
        {
            DualStereoFilter f;
            DualStereoFilter::Settings s;
            s.mode[0] = 0;
            s.mode[1] = 1;
            s.frequency[0] = s.frequency[1] = from;
            f.setUp (c.rate, s);
            float in[DualStereoFilter::kLanes * kBlockSamples];
            for (int b = 0; b < 40; ++b)
            {
                s.frequency[0] = from - 0.004f * (float) b;
                for (int i = 0; i < kBlockSamples; ++i)
                    for (int j = 0; j < DualStereoFilter::kLanes; ++j)
                    {
                        const float t = (float) (b * kBlockSamples + i) / c.rate;
                        float v = (1.0f + 3.0f * (float) j) * std::sin (2.0f * 3.14159265f * 220.0f * (float) (j + 1) * t);
                        if (j == 3 && i == 9)
                            v = std::nanf ("");
                        in[DualStereoFilter::kLanes * i + j] = v;
                    }
                f.process (s, in);
                for (int j = 0; j < DualStereoFilter::kLanes; ++j)
                {
                    const auto* bytes = reinterpret_cast<const unsigned char*> (f.output (j));
                    for (size_t k = 0; k < kBlockSamples * sizeof (float); ++k)
                        hash = (hash ^ bytes[k]) * 1099511628211ull;
                    for (int i = 0; i < kBlockSamples; ++i)
                        if (std::isfinite (f.output (j)[i]))
                            energy += (double) f.output (j)[i] * f.output (j)[i];
                }
            }
        }
        ASSERT_GT (energy, 100.0) << c.rate;
        EXPECT_EQ (hash, c.hash) << c.rate << " Hz: 0x" << std::hex << hash;
    }
}

// The master stage runs its eight drum filters in one call, the ladders' lanes
// of every busy filter in one loop: each filter must give the bytes it gives
// run alone, whatever the others do beside it (resting, open, sharing, busy at
// other settings and rates of change), in a call of more than one loop's worth too.
TEST (DualStereoFilter, FiltersRunTogetherGiveEachFiltersOwnBytes)
{
    constexpr int kFilters = DualStereoFilter::kMaxTogether + 3;
    for (const float rate : { 48000.0f, 96000.0f })
    {
        DualStereoFilter alone[kFilters], together[kFilters];
        DualStereoFilter::Settings settings[kFilters];
        std::vector<float> inputs[kFilters];
        for (int k = 0; k < kFilters; ++k)
        {
            DualStereoFilter::Settings& s = settings[k];
            s.mode[0] = k % 7;
            s.mode[1] = (k + 3) % 7;
            s.frequency[0] = k == 1 ? 1.0f : 0.3f + 0.06f * (float) k;
            s.frequency[1] = 0.9f - 0.07f * (float) k;
            s.resonance[0] = 0.2f * (float) (k % 5);
            s.resonance[1] = 0.45f;
            alone[k].setUp (rate, s);
            together[k].setUp (rate, s);
            // Filter 5 rests on silence; the rest hear a tone of their own.
            inputs[k].assign (DualStereoFilter::kLanes * kBlockSamples * 30, 0.0f);
            if (k != 5)
                for (size_t i = 0; i < inputs[k].size(); ++i)
                    inputs[k][i] = (0.3f + 0.4f * (float) k) * std::sin (0.01f * (float) ((k + 1) * (i / 4)) + (float) (i % 4));
        }
        bool sounded = false;
        for (int b = 0; b < 30; ++b)
        {
            const float* in[kFilters];
            for (int k = 0; k < kFilters; ++k)
            {
                settings[k].frequency[0] -= 0.005f; // the cut-offs move every block
                in[k] = inputs[k].data() + b * DualStereoFilter::kLanes * kBlockSamples;
                alone[k].process (settings[k], in[k]);
            }
            DualStereoFilter* filters[kFilters];
            for (int k = 0; k < kFilters; ++k)
                filters[k] = &together[k];
            krmtest::RealtimeScope scope;
            DualStereoFilter::processTogether (filters, settings, in, kFilters);
            EXPECT_REALTIME_SAFE (scope);
            for (int k = 0; k < kFilters; ++k)
                for (int j = 0; j < DualStereoFilter::kLanes; ++j)
                {
                    sounded = sounded || std::fabs (alone[k].output (j)[7]) > 0.01f;
                    ASSERT_EQ (std::memcmp (alone[k].output (j), together[k].output (j), kBlockSamples * sizeof (float)), 0)
                        << rate << " Hz, block " << b << ", filter " << k << ", lane " << j;
                }
        }
        EXPECT_TRUE (sounded) << rate;
    }
}
