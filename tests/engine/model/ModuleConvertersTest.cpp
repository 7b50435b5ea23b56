// Module parameter converters: curves, per-type load and update, display kinds.
// Expected numbers are the documented sample points of each curve and type.

#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
// Both helpers below convert at this rate, so expectations that depend on the sample rate, such as
// the Vca coefficients and the Lfo period, are worked out for 44100. A different rate here means
// new numbers in those tests.
const ConverterGlobals kRate44 = ConverterGlobals::forSampleRate (44100.0f);

/** A block of `length` words naming its type; every parameter word 0. */
std::vector<int16_t> makeBlock (int type, int length, int version = 1)
{
    // The length must be at least 4, because words 0 to 3 are written without a check.
    std::vector<int16_t> b ((size_t) length, 0);
    // The version sits in the high byte of word 0. Converters choose their word layout by it, so a
    // test of an older layout passes its own version instead of the default 1.
    b[0] = (int16_t) (version << 8);
    b[1] = (int16_t) (type << 8);
    b[2] = (int16_t) length;
    // Word 3 starts at -1, and some types do read it as a parameter: an Envelope block left like
    // this loads -1 into value 4. Tests that need a given Envelope or Lfo type therefore write
    // b[3] themselves.
    b[3] = -1;
    return b;
}

// The tolerance is relative, 0.02 percent of the expected number, with a floor of 1e-5. An
// expected 30000 may be off by 6, while below 0.05 the floor takes over, so an expected 0 still
// gets a usable margin.
float relTol (float expected) { return std::max (1e-5f, std::fabs (expected) * 2e-4f); }

// Owns one converted record and reads it by value id. Each accessor looks at mRecord afresh, so
// after a test passes mRecord to update(), the same f() and i() calls show the edited values.
struct Loaded
{
    ModuleValueRecord mRecord;
    // The view is built on each call and not kept as a member, so a Loaded that is copied or
    // returned by value can't end up pointing at another object's record.
    ValueRecordRef ref() { return ValueRecordRef (mRecord); }
    float f (int id) { return ref().getFloat (id); }
    int i (int id) { return ref().getInt (id); }
};

// Converts a whole block into a new record, with the vector's size as the block length. A new
// record starts with zero values, so an id the converter doesn't write reads as 0.
Loaded load (int type, const std::vector<int16_t>& block)
{
    Loaded l;
    loadModuleParameters (type, block.data(), (int) block.size(), l.mRecord, kRate44);
    return l;
}

// Takes the word before the raw value, while updateModuleParameter takes the raw value before the
// word. Both are integers, so a mix-up compiles without an error. This helper is for words the
// converter accepts; tests of refused words call the function directly and check for false.
ParameterUpdate update (int type, int word, int16_t raw, ModuleValueRecord& record)
{
    // A new result for each edit keeps reports and display flags of an earlier edit out of the one
    // being checked.
    ParameterUpdate out;
    EXPECT_TRUE (updateModuleParameter (type, raw, word, out, record, kRate44)) << "type " << type << " word " << word;
    return out;
}
} // namespace

//==============================================================================
TEST (ConverterCurves, DocumentedSamplePoints)
{
    // The function pointer fits curves that take a single position. Curves that also need a mode
    // are checked in the next test.
    struct Case { const char* name; float (*fn) (float); float x; float expected; };
    // The stepped curves are sampled close to their edges. For tempo16, 0.06 x 16 = 0.96 is still
    // step 0 and gives -15, while 0.0625 x 16 = 1 gives -14; step 13 gives -2 and step 14 jumps to
    // 1. The lfo and delay sync curves round up instead: exactly 0 has a step of its own, and 0.01
    // is already on the next one.
    const Case cases[] = {
        { "fader", faderValueToDecibels, 0.0f, -100.0f },
        { "fader", faderValueToDecibels, 0.05f, -80.0f },
        { "fader", faderValueToDecibels, 0.5f, -12.0f },
        { "fader", faderValueToDecibels, 1.0f, 12.0f },
        { "cutoff", filterCutoffHz, 0.0f, 20.0f },
        { "cutoff", filterCutoffHz, 0.5f, 917.0f },
        { "cutoff", filterCutoffHz, 0.55f, 1458.5f },
        { "cutoff", filterCutoffHz, 1.0f, 30000.0f },
        { "cutoff below 0", filterCutoffHz, -3.0f, 20.0f },
        { "cutoff above 1", filterCutoffHz, 7.0f, 30000.0f },
        { "envelope", envelopeCurve, 0.0f, 0.0f },
        { "envelope", envelopeCurve, 1.0f / 14.0f, 0.005138231f },
        { "envelope", envelopeCurve, 13.0f / 14.0f, 0.6666667f },
        { "envelope", envelopeCurve, 1.0f, 1.0f },
        { "envelope clamped", envelopeCurve, 2.0f, 1.0f },
        { "glide", glideCurve, 1.0f / 14.0f, 1.0f / 8192.0f },
        { "glide", glideCurve, 13.0f / 14.0f, 0.5f },
        { "pwm rate", oscillatorPwmRateCurve, 1.0f, 50.0f },
        { "lfo rate", lfoRateCurve, 1.0f, 32.89474f },
        { "lfo rate", lfoRateCurve, 0.0f, 0.04192169f },
        { "lfo width", lfoWidthCurve, 0.5f, 0.25f },
        { "lfo delay", lfoDelayCurve, 0.5f, 4195.0f },
        { "ringmod rate", ringModRateCurve, 0.3f, 60.0f },
        { "chorus rate", chorusRateCurve, 1.0f, 5.0f },
        { "chorus spread", chorusSpreadCurve, 0.5f, 0.01f },
        { "chorus delay", chorusDelayCurve, 1.0f, 5000.0f },
        { "delay time", delayTimeCurve, 0.0f, 200.0f },
        { "delay time", delayTimeCurve, 1.0f, 22050.0f },
        { "delay res", delayFilterResCurve, 0.7f, 1.01f },
        { "reverb low", reverbDampingLowCurve, 1.0f, 6000.0f },
        { "reverb predelay", reverbPredelayCurve, 1.0f, 200.0f },
        { "dist feedback", distortionFeedbackCurve, 0.7f, 0.5f },
        { "dist frac", distortionFeedbackFracCurve, 1.0f, 5.0f },
        { "dist dc", distortionDcOffsetCurve, 0.0f, 0.001f },
        { "phaser rate", phaserRateCurve, 1.0f, 12.0f },
        { "tempo16", tempoSyncRatio16, 0.0f, -15.0f },
        { "tempo16", tempoSyncRatio16, 0.06f, -15.0f },
        { "tempo16", tempoSyncRatio16, 0.0625f, -14.0f },
        { "tempo16", tempoSyncRatio16, 13.5f / 16.0f, -2.0f },
        { "tempo16", tempoSyncRatio16, 14.5f / 16.0f, 1.0f },
        { "tempo16", tempoSyncRatio16, 1.0f, 2.0f },
        { "lfo sync", lfoSyncRatio, 0.0f, 1.0f / 32.0f },
        { "lfo sync", lfoSyncRatio, 0.01f, 1.0f / 16.0f },
        { "lfo sync", lfoSyncRatio, 1.5f / 18.0f, 1.0f / 12.0f },
        { "lfo sync", lfoSyncRatio, 10.5f / 18.0f, 1.0f },
        { "lfo sync", lfoSyncRatio, 16.5f / 18.0f, 8.0f },
        { "lfo sync", lfoSyncRatio, 17.0f / 18.0f + 0.001f, 16.0f },
        { "delay sync", delaySyncBeats, 0.0f, 32.0f },
        { "delay sync", delaySyncBeats, 0.01f, 16.0f },
        { "delay sync", delaySyncBeats, 6.5f / 16.0f, 2.6666667f },
        { "delay sync", delaySyncBeats, 10.5f / 16.0f, 1.0f },
        { "delay sync", delaySyncBeats, 0.9375f, 0.25f },
    };
    // EXPECT_NEAR doesn't stop the loop, so one wrong sample leaves the later ones tested. The
    // name and position in the message tell apart rows that share a curve.
    for (const auto& c : cases)
        EXPECT_NEAR (c.fn (c.x), c.expected, relTol (c.expected)) << c.name << " at " << c.x;
}

// The mode comes first and the position last. The same position can land on quite different
// scales: at 1.0 the filter samples run from about 550 to 23050 depending on the mode.
TEST (ConverterCurves, CurvesWithAModeArgument)
{
    EXPECT_FLOAT_EQ (oscillatorWidthCurve (2, 0.0f), 0.46f);
    EXPECT_FLOAT_EQ (oscillatorWidthCurve (7, 1.0f), 0.9701198f);
    // Mode 0 passes the middle position through as 0.5, which is the width the percent test
    // further down expects to see as 50.
    EXPECT_FLOAT_EQ (oscillatorWidthCurve (0, 0.5f), 0.5f);

    EXPECT_FLOAT_EQ (filterModeCurve (2, 0, 1.0f), 16050.0f);
    EXPECT_FLOAT_EQ (filterModeCurve (7, 1, 1.0f), 23050.0f);
    EXPECT_NEAR (filterModeCurve (7, 4, 0.0f), 5.0f, 1e-5f);
    // Mode 4 of kind 7 grows by a factor of 1.059 per step over 82 steps, from 5 to about 550. The
    // margin is absolute because a power is too sensitive to rounding for EXPECT_FLOAT_EQ, which
    // allows just 4 units in the last place.
    EXPECT_NEAR (filterModeCurve (7, 4, 1.0f), 5.0f * std::pow (1.059f, 82.0f), 0.01f);
    EXPECT_FLOAT_EQ (filterModeCurve (7, 6, 1.0f), 2914.0f);
    EXPECT_FLOAT_EQ (filterModeCurve (7, 2, 0.5f), 0.0f);
    // Kind 3 gives the same 917 at the middle as filterCutoffHz does in the sample table above.
    EXPECT_FLOAT_EQ (filterModeCurve (3, 0, 0.5f), 917.0f);
    EXPECT_FLOAT_EQ (filterModeCurve (0, 0, 0.0f), 8.3f);
    EXPECT_FLOAT_EQ (filterModeCurve (5, 0, 1.0f), 17070.0f);

    EXPECT_FLOAT_EQ (filterResonanceScale (1, 1.0f), 2.5f);
    EXPECT_FLOAT_EQ (filterResonanceScale (3, 1.0f), 2.1f);
    EXPECT_FLOAT_EQ (filterResonanceScale (5, 1.0f), 2.1f);
    // This 2.45 returns in the DualStereoFilter test, where resonance 0.5 with stored type 4 must
    // give 0.5 x 2.45 = 1.225.
    EXPECT_FLOAT_EQ (filterResonanceScale (4, 1.0f), 2.45f);
}

// Goes from position to time and back at 101 evenly spaced points. The curve is built from a
// table, so the inverse has to find the right segment again, also for points that fall on or
// beside a table entry.
TEST (ConverterCurves, EnvelopeInverseRoundTrips)
{
    for (int k = 0; k <= 100; ++k)
    {
        const float x = (float) k / 100.0f;
        EXPECT_NEAR (envelopeTimeToPosition (envelopeCurve (x)), x, 2e-5f) << x;
    }
    // Times at or beyond the ends must return exactly 0 or 1. Exact comparison is right here
    // because these results are limits, not interpolated numbers.
    EXPECT_EQ (envelopeTimeToPosition (0.0f), 0.0f);
    EXPECT_EQ (envelopeTimeToPosition (-1.0f), 0.0f);
    EXPECT_EQ (envelopeTimeToPosition (1.0f), 1.0f);
    EXPECT_EQ (envelopeTimeToPosition (5.0f), 1.0f);
}

TEST (ConverterCurves, InterpolationStaysInsideItsTable)
{
    // Three entries make two segments, so the entries sit at positions 0, 0.5 and 1. The uneven
    // steps, 2 and then 4, make a read from the wrong segment show up in the result.
    const float t[3] = { 1.0f, 3.0f, 7.0f };
    EXPECT_EQ (interpolateTable (-0.1f, t, 3), 1.0f);
    // NaN must be caught before an index is made from it: converting NaN to an integer is
    // undefined behaviour in C++, and the index could point anywhere. The first entry is the
    // agreed answer.
    EXPECT_EQ (interpolateTable (std::nanf (""), t, 3), 1.0f);
    EXPECT_EQ (interpolateTable (1.0f, t, 3), 7.0f);
    // The largest float below 1 lies in the last segment, so the entry above it is the last one in
    // the table. One step further would read past the array.
    EXPECT_NEAR (interpolateTable (std::nextafter (1.0f, 0.0f), t, 3), 7.0f, 1e-5f);
    EXPECT_NEAR (envelopeCurve (std::nextafter (1.0f, 0.0f)), 1.0f, 1e-5f);
    // Floats near 11173 are about 0.001 apart, so the 1e-5 used for the small tables would be too
    // strict here.
    EXPECT_NEAR (lfoDelayCurve (std::nextafter (1.0f, 0.0f)), 11173.0f, 0.01f);
    // 0.75 x 2 = 1.5, halfway between the entries 3 and 7, which gives 5.
    EXPECT_FLOAT_EQ (interpolateTable (0.75f, t, 3), 5.0f);
}

// The smoother moves along an exponential that is stretched to pass its target instead of creeping
// towards it. The test pins both that stretch and the exact landing.
TEST (ConverterCurves, SmootherReachesItsTarget)
{
    Smoother s;
    initSmoother (s, 0.0f, 10.0f, 2.0f, 1.0f);
    // This is the stretch for a curve argument of 1, about 1.582. The first step gives 10 x 0.5 x
    // 1.582 = 7.91; the second would give 0.75 x 1.582 = 1.19 of the way, which is past the end,
    // so the target itself is returned.
    const float k = 1.0f / (1.0f - std::exp (-1.0f));
    EXPECT_NEAR (nextSmootherValue (s), 10.0f * 0.5f * k, 1e-4f); // p = 0.5
    EXPECT_EQ (nextSmootherValue (s), 10.0f);                     // p = 0.75, a >= 1
    initSmoother (s, 2.0f, 4.0f, 0.0f, 1.0f);                     // n < 1: one step
    EXPECT_EQ (nextSmootherValue (s), 4.0f);
}

//==============================================================================
TEST (ModuleConverters, DocumentedEdgeCases)
{
    { // Envelope: type 3 has its own stage maxima.
        auto b = makeBlock (kModuleEnvelope, 20, 4);
        // Word 8 is at full scale and feeds value 5. The block is then loaded twice with a
        // different type in word 3, so the change from 20000 to 13800 comes from the type alone.
        b[8] = 16256;
        b[3] = 3;
        EXPECT_FLOAT_EQ (load (kModuleEnvelope, b).f (5), 20000.0f);
        b[3] = 0;
        EXPECT_FLOAT_EQ (load (kModuleEnvelope, b).f (5), 13800.0f);
    }
    { // Keyboard slide time 0: time 0, coefficient 1.
        auto b = makeBlock (kModuleKeyboard, 40, 5);
        auto l = load (kModuleKeyboard, b);
        EXPECT_EQ (l.f (4), 0.0f);
        EXPECT_EQ (l.f (5), 1.0f);
    }
    { // KarplusStrong frequency 11.76 .. 20000 Hz.
        auto b = makeBlock (kModuleKarplusStrong, 11);
        b[9] = 16256;
        EXPECT_NEAR (load (kModuleKarplusStrong, b).f (6), 20000.0f, 1.0f);
        b[9] = 0;
        EXPECT_NEAR (load (kModuleKarplusStrong, b).f (6), 11.76f, 1e-4f);
    }
    { // Oscillator range 3: +19 semitones in model 2, +36 in model 0.
        auto b = makeBlock (kModuleOscillator, 23, 3);
        b[7] = 3;
        // Word 5 picks the model and word 7 the entry in that model's range table, so the same
        // range 3 means different semitones after the model changes.
        b[5] = 2;
        EXPECT_EQ (load (kModuleOscillator, b).f (5), 19.0f);
        b[5] = 0;
        EXPECT_EQ (load (kModuleOscillator, b).f (5), 36.0f);
    }
    { // StereoFilter type 5 is clamped to choice 2, stored as type 4.
        ModuleValueRecord r;
        auto out = update (kModuleStereoFilter, 9, 5, r);
        // The record and the display hold different numbers on purpose: raw 5 is limited to choice
        // 2, choice 2 is stored as 4, and the user sees the choice. DualStereoFilter differs,
        // since its display shows the mapped type.
        EXPECT_EQ (ValueRecordRef (r).getInt (6), 4);
        EXPECT_EQ (out.mDisplayValue, 2.0f);
        EXPECT_EQ (out.mDisplayKind, kDisplayChoice);
    }
    { // Mixer20 slice level: 0 -> gain 0, full scale -> +24 dB.
        auto b = makeBlock (kModuleMixer20, 85, 3);
        // Word 4 is the first slice's level and word 8 the second's, read back as values 5 and 9.
        // The gain for +24 dB is 10^(24/20) = 15.85.
        b[4] = 0;
        b[8] = 16256;
        auto l = load (kModuleMixer20, b);
        EXPECT_EQ (l.f (5), 0.0f);
        EXPECT_NEAR (l.f (9), 15.85f, 0.01f);
        auto out = update (kModuleMixer20, 8, 16256, l.mRecord);
        EXPECT_FLOAT_EQ (out.mDisplayValue, 24.0f);
        EXPECT_EQ (out.mDisplayKind, kDisplayDecibels);
        // Raw 0 has to give a gain of exactly 0, real silence, and not the small gain that the
        // bottom of a decibel scale would leave. The update must treat it as the load does.
        update (kModuleMixer20, 8, 0, l.mRecord);
        EXPECT_EQ (l.f (9), 0.0f);
    }
    { // GlobalKernelSettings rate: 0, 1, then 96000 for 2 or more.
        // The same record serves the four edits, so each rate has to replace the one before it.
        // The last two differ in raw value but both end at 96000.
        ModuleValueRecord r;
        const int16_t raws[] = { 0, 1, 2, 9 };
        const float rates[] = { 44100.0f, 48000.0f, 96000.0f, 96000.0f };
        for (int k = 0; k < 4; ++k)
        {
            update (kModuleGlobalKernelSettings, 7, raws[k], r);
            EXPECT_EQ (ValueRecordRef (r).getFloat (7), rates[k]) << raws[k];
        }
    }
}

//==============================================================================
// word -> value id, for load and update alike (the types whose two converters agree).
TEST (ModuleConverters, LoadAndUpdateGiveTheDocumentedValues)
{
    // The version is part of each row because older layouts ignore some words: an Oscillator block
    // of version 2 doesn't use words 21 and 22, and an Envelope block of version 1 doesn't use
    // word 17.
    struct Case { int type; int length; int version; int word; int16_t raw; int id; float expected; };
    // Raw words divide by 16256, so 8128 is the middle. Worked examples: one semitone up is
    // 2^(1/12) = 1.0594631, 24 semitones are 2^2 = 4, and +48 dB is 10^(48/20) = 251.19. For the
    // second DualStereoFilter half, word 14 and value 18 are word 7 and value 8 of the first half,
    // moved by 7 and 10.
    const Case cases[] = {
        { kModuleOscillator, 23, 3, 9, 8128, 7, 1.0f },               // fine tune centre: ratio 1
        { kModuleOscillator, 23, 3, 9, 16256, 7, 1.0594631f },        // +1 semitone
        { kModuleOscillator, 23, 3, 10, 16256, 8, 4.0f },             // coarse +24 semitones
        { kModuleOscillator, 23, 3, 21, 16256, 23, 50.0f },
        { kModuleOscillator, 23, 3, 22, 8128, 24, 0.5f },
        { kModuleFilter, 18, 2, 9, 16256, 7, 1.1f },                  // 0.2x + 0.9
        { kModuleFilter, 18, 2, 9, 0, 7, 0.9f },
        { kModuleFilter, 18, 2, 7, 8128, 5, 0.5f },
        { kModuleEnvelope, 20, 4, 9, 16256, 6, 13800.0f },
        { kModuleEnvelope, 20, 4, 11, 8128, 8, 0.5f },
        { kModuleEnvelope, 20, 4, 12, 16256, 9, 10.0f },               // slope 10x, 0.1..10
        { kModuleEnvelope, 20, 4, 12, 0, 9, 0.1f },
        { kModuleEnvelope, 20, 4, 17, 16256, 14, 1500.0f },
        { kModuleVca, 10, 4, 7, 0, 6, -0.5f },                        // pan x - 0.5
        { kModuleVca, 10, 4, 9, 8128, 4, 1.0f },                      // 0 dB
        { kModuleVca, 10, 4, 9, 16256, 4, 251.18864f },               // +48 dB
        { kModuleLfo, 19, 1, 10, 16256, 8, 0.5f },
        { kModuleLfo, 19, 1, 13, 16256, 11, 11173.0f },
        { kModuleLfo, 19, 1, 14, 8128, 12, 4195.0f },
        { kModuleMiniMixer, 12, 2, 11, 8128, 9, 0.5f },
        { kModuleRingMod, 18, 1, 13, 16256, 6, 6000.0f },
        { kModuleRingMod, 18, 1, 7, 8128, 5, 0.5f },
        { kModuleSampleServerSettings, 10, 3, 9, 8128, 9, 0.5f },
        { kModuleCVModulator, 10, 2, 9, 16256, 6, 1.0f },
        { kModuleStereoFilter, 14, 1, 7, 16256, 4, 1.0f },
        { kModuleSampleOscillator, 15, 2, 7, 16256, 5, 24.0f },
        { kModuleSampleOscillator, 15, 2, 7, 0, 5, -24.0f },
        { kModuleKarplusStrong, 11, 1, 8, 16256, 4, 1.999f },         // 1999.9999 x 0.001 - 0.001
        { kModuleKarplusStrong, 11, 1, 8, 0, 4, 0.0f },
        { kModuleKarplusStrong, 11, 1, 7, 16256, 5, 0.99f },          // 1 - 50^0 x 0.01
        { kModuleKarplusStrong, 11, 1, 7, 0, 5, 0.0f },
        { kModuleSpringMass, 32, 1, 9, 16256, 10, 12.0f },            // 120^x x 0.1
        { kModuleSpringMass, 32, 1, 10, 0, 9, 1000000.0f },
        { kModuleSpringMass, 32, 1, 11, 16256, 8, 0.99999995f },
        { kModuleSpringMass, 32, 1, 12, 0, 6, 10000000.0f },
        { kModuleSpringMass, 32, 1, 14, 0, 11, 0.0f },
        { kModuleSpringMass, 32, 1, 19, 0, 22, 0.1f },
        { kModuleSpringMass, 32, 1, 30, 16256, 28, 5.0f },            // 50^x x 0.1
        { kModuleDualStereoFilter, 21, 1, 14, 16256, 18, 1.0f },      // filter B is 7 words, 10 ids on
        { kModuleDualStereoFilter, 21, 1, 17, 8128, 22, 0.5f },
        { kModuleGlobalKernelLevels, 7, 1, 5, 16256, 5, 1.0f },
        { kModuleGlobalKernelLevels, 7, 1, 4, 8128, 4, 0.05852766f }, // envelope curve at 0.5
        { kModuleGlobalKernelSettings, 10, 3, 4, 16256, 4, 300.0f },
        { kModuleGlobalKernelSettings, 10, 3, 4, 0, 4, 10.0f },
        { kModuleGlobalKernelSettings, 10, 3, 6, 16256, 6, 460.0f },
        { kModuleKRMTopSpec, 25, 2, 4, 8128, 4, 0.5f },
        { kModuleBeatRepeater, 12, 2, 7, 16256, 4, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " word " << c.word << " raw " << c.raw);
        // Each row gets a new block with a single parameter word set, so the checked value can't
        // owe anything to the row before.
        auto b = makeBlock (c.type, c.length, c.version);
        b[(size_t) c.word] = c.raw;
        auto l = load (c.type, b);
        EXPECT_NEAR (l.f (c.id), c.expected, relTol (c.expected));

        ModuleValueRecord r;
        // The update runs on a record that already holds the loaded block, because some
        // conversions read other values in the record, such as the filter kind or the Oscillator
        // model.
        loadModuleParameters (c.type, b.data(), (int) b.size(), r, kRate44);
        auto out = update (c.type, c.word, c.raw, r);
        EXPECT_NEAR (ValueRecordRef (r).getFloat (c.id), c.expected, relTol (c.expected));
        // findReport gives the position of a value id in the list of reports, or a negative number
        // if the edit didn't report it. A value that is stored but not reported would leave a
        // listener with the old number.
        const int at = out.findReport (c.id);
        // This must be an ASSERT: the position is used as an index on the next line, and a
        // negative one would read outside the report arrays. It also ends the test, so later rows
        // aren't run after such a failure.
        ASSERT_GE (at, 0) << "value not reported";
        EXPECT_NEAR (out.reportedFloat (at), c.expected, relTol (c.expected));
    }
}

//==============================================================================
// The display value and kind the update shows for a word.
TEST (ModuleConverters, UpdateDisplaysValueAndKind)
{
    // Separate from the stored value checked above: the display often uses another unit. The
    // CVModulator's word 7 at 8128, for instance, shows -12 dB, the middle of the fader curve.
    struct Case { int type; int word; int16_t raw; float display; int kind; };
    // Switches are limited to 0 or 1 before display, so raw 3, 5 or 7 shows 1. Decibel rows can
    // have a floor of their own: the SampleServerSettings gain replaces 0 by 0.000001, and 20
    // log10 of that is -120, while GlobalKernelLevels stops at -90. The tempo row is the midpoint
    // of 10 and 300, which is 155.
    const Case cases[] = {
        { kModuleKeyboard, 7, 8128, 0.5f, kDisplayMilliseconds },
        { kModuleKeyboard, 14, 0, -1.0f, kDisplayNumber },                    // loslope 2x - 1
        { kModuleOscillator, 5, 3, 3.0f, kDisplayChoice },
        { kModuleOscillator, 7, 2, 2.0f, kDisplayPlainField },
        { kModuleOscillator, 10, 0, -24.0f, kDisplaySemitones },
        { kModuleOscillator, 16, 1, 1.0f, kDisplayOnOff },
        { kModuleOscillator, 21, 0, 0.04192169f, kDisplayHertz },
        { kModuleOscillator, 22, 16256, 1.0f, kDisplayNumber },
        { kModuleFilter, 5, 7, 7.0f, kDisplayChoice },
        { kModuleFilter, 7, 16256, 17070.0f, kDisplayHertzAlt },              // kind 0: remaining-kinds table
        { kModuleFilter, 8, 8128, 0.5f, kDisplayNumber },
        { kModuleFilter, 10, 8128, 0.5f, kDisplayHertzAlt },
        { kModuleEnvelope, 3, 2, 2.0f, kDisplayChoice },
        { kModuleEnvelope, 8, 16256, 13800.0f, kDisplayMilliseconds },
        { kModuleEnvelope, 15, 1, 1.0f, kDisplayOnOff },
        { kModuleEnvelope, 18, 1, 1.0f, kDisplayPlainField },
        { kModuleVca, 8, 8128, 0.5f, kDisplayNumber },
        { kModuleVca, 9, 0, -48.0f, kDisplayDecibels },
        { kModuleVca, 224, 1, 1.0f, kDisplayOnOff },
        { kModuleLfo, 3, 2, 2.0f, kDisplayChoice },
        { kModuleLfo, 8, 16256, 32.89474f, kDisplayHertz },
        { kModuleLfo, 11, 1, 1.0f, kDisplayOnOff },
        { kModuleLfo, 12, 8128, 0.5f, kDisplayChoice },
        { kModuleLfo, 13, 0, 0.0f, kDisplayMilliseconds },
        { kModuleMiniMixer, 3, 1, 1.0f, kDisplayChoice },
        { kModuleMiniMixer, 7, 16256, 12.0f, kDisplayDecibels },
        { kModuleMiniMixer, 8, 0, -100.0f, kDisplayDecibels },
        { kModuleRingMod, 13, 0, 0.02f, kDisplayHertzAlt },
        { kModuleBodShift, 9, 3, 3.0f, kDisplayChoice },
        { kModuleBodShift, 11, 8128, 0.5f, kDisplayNumber },
        { kModuleSampleServerSettings, 4, 1, 1.0f, kDisplayChoice },
        { kModuleSampleServerSettings, 6, 8128, 0.5f, kDisplayMilliseconds },
        { kModuleSampleServerSettings, 9, 8128, 0.0f, kDisplayDecibels },     // 20 log10(2 x 0.5)
        { kModuleSampleServerSettings, 9, 0, -120.0f, kDisplayDecibels },     // 0.000001 in place of 0
        { kModuleCVModulator, 7, 8128, -12.0f, kDisplayDecibels },
        { kModuleCVModulator, 8, 16256, 1.0f, kDisplayPlain },
        { kModuleCVModulator, 9, 0, -1.0f, kDisplayPlain },
        { kModuleStereoFilter, 7, 8128, 917.0f, kDisplayHertzAlt },
        { kModuleStereoFilter, 10, 8128, 0.5f, kDisplayNumber },
        { kModuleStereoFilter, 11, 3, 1.0f, kDisplayOnOff },
        { kModuleSampleOscillator, 10, 2, 2.0f, kDisplayChoice },
        { kModuleSampleOscillator, 12, 0, 1.0f, kDisplayChoice },             // raw + 1
        { kModuleKarplusStrong, 9, 0, 11.76f, kDisplayHertzAlt },
        { kModuleKarplusStrong, 10, 5, 2.0f, kDisplayPlain },
        { kModuleSpringMass, 13, 8128, 0.5f, kDisplayPlain },
        { kModuleDualStereoFilter, 7, 0, 20.0f, kDisplayHertzAlt },
        { kModuleDualStereoFilter, 16, 1, 2.0f, kDisplayChoice },             // the mapped type
        { kModuleDualStereoFilter, 18, 7, 1.0f, kDisplayOnOff },
        { kModuleMixer20, 5, 1, 1.0f, kDisplayOnOff },
        { kModuleMixer20, 11, 3, 3.0f, kDisplayChoice },
        { kModuleMixer20, 84, 5, 1.0f, kDisplayOnOff },
        { kModuleGlobalKernelLevels, 4, 16256, 1.0f, kDisplayNumber },
        { kModuleGlobalKernelLevels, 5, 0, -90.0f, kDisplayDecibels },
        { kModuleGlobalKernelLevels, 5, 16256, 6.0206f, kDisplayDecibels },   // 20 log10(2)
        { kModuleGlobalKernelSettings, 4, 8128, 155.0f, kDisplayBeatsPerMinute },
        { kModuleGlobalKernelSettings, 5, -3, -3.0f, kDisplaySemitones },
        { kModuleGlobalKernelSettings, 6, 0, 420.0f, kDisplayHertz },
        { kModuleGlobalKernelSettings, 7, 1, 48000.0f, kDisplayHertzAlt },
        { kModuleGlobalKernelSettings, 9, 1, 1.0f, kDisplayChoice },
        { kModuleKRMTopSpec, 24, 1, 1.0f, kDisplayOnOff },
        { kModuleBeatRepeater, 9, 4, 4.0f, kDisplayChoice },
        { kModuleBeatRepeater, 11, 1, 1.0f, kDisplayOnOff },
        { kModuleEffect, 7, 1, 1.0f, kDisplayOnOff },
        { kModuleEffect, 9, 8128, 50.0f, kDisplayPercent },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " word " << c.word << " raw " << c.raw);
        // The record isn't loaded first, so displays that depend on a mode show the result for
        // mode 0. A row for another mode would have to set it up before the edit.
        ModuleValueRecord r;
        auto out = update (c.type, c.word, c.raw, r);
        // The display value means nothing unless this flag is set; some edits, such as the
        // Keyboard's note words, give a display kind without a value.
        ASSERT_TRUE (out.mHasDisplayValue);
        EXPECT_NEAR (out.mDisplayValue, c.display, relTol (c.display));
        EXPECT_EQ (out.mDisplayKind, c.kind);
    }
}

// Shown in percent: the host text of kind 11 prints the display value as a whole percent.
TEST (ModuleConverters, PercentDisplaysAreInPercent)
{
    struct Case { int type; int word; int16_t raw; float display; };
    // The factor of 100 belongs to the display. The record keeps the fraction: the Lfo width at
    // full scale is stored as 0.5, as the load and update table checks, and shown as 50.
    const Case cases[] = {
        { kModuleRingMod, 7, 8128, 50.0f },
        { kModuleBeatRepeater, 7, 16256, 100.0f },
        { kModuleLfo, 10, 16256, 50.0f },        // width 0.5
        { kModuleOscillator, 8, 8128, 50.0f },   // width 0.5 in the plain models
    };
    for (const auto& c : cases)
    {
        ModuleValueRecord r;
        auto out = update (c.type, c.word, c.raw, r);
        EXPECT_NEAR (out.mDisplayValue, c.display, 1e-3f) << c.type << "/" << c.word;
        EXPECT_EQ (out.mDisplayKind, kDisplayPercent);
    }
}

// Stored and shown numbers differ by an offset. The record holds x - 0.5, so the centre is 0 for
// the audio side, while the display keeps x itself, with 0 at the far left and 0.5 in the centre.
TEST (ModuleConverters, VcaPanDisplaysItsPosition)
{
    ModuleValueRecord r;
    auto out = update (kModuleVca, 7, 8128, r);
    EXPECT_EQ (ValueRecordRef (r).getFloat (6), 0.0f);
    EXPECT_EQ (out.mDisplayKind, kDisplayPan);
    EXPECT_EQ (out.mDisplayValue, 0.5f); // "centred"
    out = update (kModuleVca, 7, 0, r);
    EXPECT_EQ (out.mDisplayValue, 0.0f); // fully left
}

//==============================================================================
TEST (ModuleConverters, WordsReadAsSigned16Bit)
{
    // A negative stored word stays negative: clamps give the low end, not the high one.
    auto b = makeBlock (kModuleSpringMass, 32);
    // Read as unsigned, -3 would be 65533 and the clamp would pick the highest choice instead of
    // 0.
    b[7] = -3;
    b[21] = -1;
    auto l = load (kModuleSpringMass, b);
    EXPECT_EQ (l.i (4), 0);
    EXPECT_EQ (l.i (12), 0);

    auto k = makeBlock (kModuleKarplusStrong, 11);
    k[10] = -2;
    EXPECT_EQ (load (kModuleKarplusStrong, k).i (7), 0);

    auto e = makeBlock (kModuleEnvelope, 20, 4);
    // The Envelope type isn't clamped by the load. The -1 arrives in the record as it is, so code
    // that uses value 4 has to cope with it.
    e[3] = -1;
    EXPECT_EQ (load (kModuleEnvelope, e).i (4), -1);

    ModuleValueRecord r;
    // For a transpose the sign is the meaning: -12 is an octave down and must be stored as that,
    // not limited to 0.
    update (kModuleGlobalKernelSettings, 5, -12, r);
    EXPECT_EQ (ValueRecordRef (r).getInt (5), -12);
}

TEST (ModuleConverters, UnhandledWordsChangeAndReportNothing)
{
    struct Case { int type; int word; };
    // The rows mix several reasons for refusal: a type without converters, a word that a known
    // type doesn't handle, a word just past the last one (Mixer20 ends at 84), and types outside
    // the table, 200 and -1. ProgramHeader is refused here although its load converts word 4, so a
    // play mode edit can't go through the update.
    const Case cases[] = {
        { kModuleKeyTrigg, 5 }, { kModuleProgramHeader, 4 }, { kModuleConnections, 3 },
        { kModuleBypass, 7 }, { kModuleOscillator, 19 }, { kModuleOscillator, 18 },
        { kModuleKeyboard, 13 },   // bend range
        { kModuleKeyboard, 40 }, { kModuleLfo, 6 }, { kModuleRingMod, 8 },
        { kModuleStereoFilter, 12 }, { kModuleSampleOscillator, 8 },
        { kModuleDualStereoFilter, 12 }, { kModuleMixer20, 85 }, { kModuleKRMTopSpec, 5 },
        { kModuleMDALimiter, 12 }, { 200, 7 }, { -1, 7 },
    };
    for (const auto& c : cases)
    {
        ModuleValueRecord r;
        // The pattern makes a stray write visible, also one that writes 0, which a cleared record
        // would hide.
        for (auto& w : r.mValues) w = 0xA5A5A5A5u;
        ParameterUpdate out;
        // A kind set beforehand shows that a refused edit leaves the caller's result alone and
        // doesn't reset it.
        out.mDisplayKind = 13;
        // The raw value is not 0, so a conversion that ran by mistake would leave a trace in the
        // record.
        EXPECT_FALSE (updateModuleParameter (c.type, 1234, c.word, out, r, kRate44)) << c.type << "/" << c.word;
        EXPECT_EQ (out.mReportCount, 0);
        EXPECT_FALSE (out.mHasDisplayValue);
        EXPECT_EQ (out.mDisplayKind, 13);
        for (auto w : r.mValues)
            ASSERT_EQ (w, 0xA5A5A5A5u) << c.type << "/" << c.word;
    }
    // Load of a type without converters leaves the record alone.
    ModuleValueRecord r;
    auto b = makeBlock (kModuleKeyTrigg, 6);
    loadModuleParameters (kModuleKeyTrigg, b.data(), 6, r, kRate44);
    for (auto w : r.mValues)
        EXPECT_EQ (w, 0u);
}

TEST (ModuleConverters, ShortBlocksReadMissingWordsAsZero)
{
    // A block cut short after word 8: later words read as 0, nothing past it is touched.
    std::vector<int16_t> b = makeBlock (kModuleEnvelope, 20, 4);
    // The vector still holds this full-scale word, but the load is told the block has 9 words, 0
    // to 8. Read by mistake, it would turn value 6 into 13800, so the expected 0 proves that the
    // length is respected.
    b[9] = 16256;
    ModuleValueRecord r;
    loadModuleParameters (kModuleEnvelope, b.data(), 9, r, kRate44);
    EXPECT_EQ (ValueRecordRef (r).getFloat (6), 0.0f);
}

//==============================================================================
TEST (ModuleConverters, KeyboardOutputRecords)
{
    // Version 5 stores outputs as eight-word records from word 8, so output k starts at 8 + 8k.
    // The notes and the two switches share the packed value 10, while the slopes get values 11 and
    // 12.
    auto b = makeBlock (kModuleKeyboard, 40, 5);
    // output 2 (k = 1): words 16..23
    b[16] = 36; b[17] = 72; b[18] = 60; b[19] = 16256; b[20] = 1; b[21] = 12; b[22] = 8128; b[23] = 1;
    auto l = load (kModuleKeyboard, b);
    EXPECT_EQ ((uint32_t) l.i (10), 36u | (72u << 8) | (60u << 16) | (1u << 24) | (1u << 25));
    EXPECT_EQ (l.f (11), 1.0f);
    EXPECT_EQ (l.f (12), 0.5f);
    EXPECT_EQ (getRecordBlockVersion (l.mRecord.mHeader), 5);

    // Replaces one byte inside the packed value and has to keep its neighbours. The report carries
    // the whole packed word under id 10, since a listener can't use a single byte. Without a
    // number to show, just the display kind is set.
    auto out = update (kModuleKeyboard, 17, 100, l.mRecord); // max note
    EXPECT_FALSE (out.mHasDisplayValue);
    ASSERT_TRUE (out.mHasDisplayKind);
    EXPECT_EQ (out.mDisplayKind, kDisplayPlainField);
    EXPECT_EQ (((uint32_t) l.i (10) >> 8) & 0xffu, 100u);
    EXPECT_EQ (out.findReport (10), 0);

    // The result depends on the mode bit that the load put in this record and that the note edit
    // above kept. Raw 0 then gives 2 x 0 - 1 = -1.
    out = update (kModuleKeyboard, 19, 0, l.mRecord); // hislope, mode bit set: 2x - 1
    EXPECT_EQ (out.mDisplayValue, -1.0f);

    // Word 5 changes value 6 but reports and shows nothing, so true from the update means that the
    // word was handled, not that there is something to send on. The load doesn't set this value,
    // which is why the last tests list it as an exception.
    ParameterUpdate trig;
    EXPECT_TRUE (updateModuleParameter (kModuleKeyboard, 8128, 5, trig, l.mRecord, kRate44));
    EXPECT_EQ (trig.mReportCount, 0);
    EXPECT_FALSE (trig.mHasDisplayValue);
    EXPECT_EQ (l.f (6), 0.5f);

    // Version 3: six-word records from word 8; loslope 0 and the mode bit set.
    auto old = makeBlock (kModuleKeyboard, 40, 3);
    // With six-word records, output k = 1 starts at 8 + 6 = 14 instead of 16. Reading an old block
    // with the new spacing would take the wrong words for notes.
    old[14] = 10; old[15] = 20; old[16] = 30; old[17] = 16256; old[18] = 0;
    auto lo = load (kModuleKeyboard, old);
    EXPECT_EQ ((uint32_t) lo.i (10), 10u | (20u << 8) | (30u << 16) | (1u << 25));
    EXPECT_EQ (lo.f (11), 1.0f);
    EXPECT_EQ (lo.f (12), 0.0f);
}

TEST (ModuleConverters, OscillatorPitchWavesAndOldBlocks)
{
    auto b = makeBlock (kModuleOscillator, 23, 3);
    // Both tune words at the middle mean no offset, so values 20 and 15 show the plain base pitch,
    // the second being half the first.
    b[9] = 8128;  // fine centre
    b[10] = 8128; // coarse centre
    auto l = load (kModuleOscillator, b);
    EXPECT_NEAR (l.f (20), 0.5946f, 1e-6f);
    EXPECT_NEAR (l.f (15), 0.2973f, 1e-7f);
    EXPECT_EQ (getRecordBlockVersion (l.mRecord.mHeader), 3);

    // Twelve semitones double the pitch. The edit has to report the derived pitch, value 20, as
    // well as the range itself, value 5; otherwise a listener would know the new range but keep
    // playing the old pitch.
    auto out = update (kModuleOscillator, 7, 1, l.mRecord); // range 1: +12 semitones
    EXPECT_NEAR (l.f (20), 2.0f * 0.5946f, 1e-5f);
    EXPECT_GE (out.findReport (5), 0);
    EXPECT_GE (out.findReport (20), 0);

    // Model 3: wave codes 1, 8, 9 set the width; 8 and 9 are stored as 1; the last wave wins.
    b[5] = 3;
    b[12] = 8;
    b[14] = 9;
    // Word 14 comes after word 12, so its code 9 decides the width, 0.17. Both codes are stored as
    // 1, which means that the original code can't be read back from the record.
    auto m3 = load (kModuleOscillator, b);
    EXPECT_EQ (m3.i (10), 1);
    EXPECT_EQ (m3.i (12), 1);
    EXPECT_FLOAT_EQ (m3.f (6), 0.17f);
    // An update takes the width from the wave being edited: code 1 in word 13 sets 0.48 at once,
    // although a later word set the width during the load. The width is reported with the wave.
    out = update (kModuleOscillator, 13, 1, m3.mRecord);
    EXPECT_FLOAT_EQ (m3.f (6), 0.48f);
    EXPECT_GE (out.findReport (11), 0);
    EXPECT_GE (out.findReport (6), 0);

    // Model 2 with an out-of-table range keeps to the table.
    b[5] = 2;
    b[7] = 9;
    // Range 9 ends at the last entry of the model 2 table, 24 semitones, instead of reading beyond
    // it.
    EXPECT_EQ (load (kModuleOscillator, b).f (5), 24.0f);

    // Version 2 blocks: defaults for the words they do not hold, waves 2-4 not updated.
    auto old = makeBlock (kModuleOscillator, 23, 2);
    // These two words hold data on purpose. Version 2 doesn't define them, so the load must ignore
    // the 4 and the full-scale value and use its defaults, 11 and 0.5.
    old[13] = 4;
    old[21] = 16256;
    auto lo = load (kModuleOscillator, old);
    EXPECT_EQ (lo.i (11), 11);
    EXPECT_EQ (lo.i (12), 11);
    EXPECT_EQ (lo.i (13), 11);
    EXPECT_EQ (lo.i (22), 0);
    EXPECT_EQ (lo.f (23), 0.5f);
    EXPECT_EQ (lo.f (24), 0.5f);
    ParameterUpdate ignored;
    // The update learns the block version from the record header, which the load filled in. That
    // is how it knows to refuse a wave word that a version 3 record accepts.
    EXPECT_FALSE (updateModuleParameter (kModuleOscillator, 4, 14, ignored, lo.mRecord, kRate44));
    EXPECT_EQ (lo.i (12), 11);
}

TEST (ModuleConverters, FilterModesAndMixRecords)
{
    auto b = makeBlock (kModuleFilter, 18, 2);
    b[5] = 2;  // kind 2
    b[11] = 1; // type
    b[12] = 1; // subtype
    b[14] = 16256;
    b[8] = 16256;
    auto l = load (kModuleFilter, b);
    // The mix record is chosen by type and subtype together: type 1 gives record 5 with subtype 1
    // and record 4 with subtype 0. The record holds the index, and filterMixRecord turns it into
    // the coefficient row.
    EXPECT_EQ (l.i (kFilterMixRecordId), 5);
    const float* mix = filterMixRecord (l.i (kFilterMixRecordId));
    EXPECT_EQ (mix[1], -4.0f);
    EXPECT_EQ (mix[2], 6.0f);
    EXPECT_FLOAT_EQ (l.f (12), 1.0f / 16256.0f); // pole: divided twice
    EXPECT_FLOAT_EQ (l.f (11), 1.6f);            // kind 2 input gain

    // Subtype 0: record 4; resonance base 0.04.
    auto out = update (kModuleFilter, 12, 0, l.mRecord);
    EXPECT_EQ (l.i (kFilterMixRecordId), 4);
    // A subtype edit is announced through value 9, the type, because the two together select the
    // filter mode.
    EXPECT_GE (out.findReport (9), 0);

    // Kind 3 forces type 1 and record 1; base -0.2, gain 0.8.
    b[5] = 3;
    b[11] = 5;
    auto k3 = load (kModuleFilter, b);
    EXPECT_EQ (k3.i (9), 1);
    EXPECT_EQ (k3.i (kFilterMixRecordId), 1);
    EXPECT_FLOAT_EQ (k3.f (16), -0.2f);
    EXPECT_FLOAT_EQ (k3.f (11), 0.8f);

    // Kind 1: resonance base 0.2 after the mode constants; kind 7 type 4: 0.1.
    b[5] = 1;
    b[11] = 3;
    auto k1 = load (kModuleFilter, b);
    EXPECT_FLOAT_EQ (k1.f (16), 0.2f);
    EXPECT_FLOAT_EQ (k1.f (11), 1.7f);
    EXPECT_EQ (k1.i (kFilterMixRecordId), 3);
    b[5] = 7;
    b[11] = 4;
    EXPECT_FLOAT_EQ (load (kModuleFilter, b).f (16), 0.1f);

    // Type 7 in the plain kinds: record 0. Gain word shown in dB of the loaded gain.
    b[5] = 0;
    b[11] = 7;
    auto k0 = load (kModuleFilter, b);
    EXPECT_EQ (k0.i (kFilterMixRecordId), 0);
    // The gain word changes nothing in the record and reports nothing. It just shows the gain that
    // the load worked out, here 0.5, as 20 log10(0.5), about -6.02 dB.
    out = update (kModuleFilter, 13, 0, k0.mRecord);
    EXPECT_NEAR (out.mDisplayValue, 20.0f * std::log10 (0.5f), 1e-4f);
    EXPECT_EQ (out.mReportCount, 0);
}

// An edit of a word that other values depend on leaves the record a reload of the
// edited block would give, and reports what the record then holds.
TEST (ModuleConverters, EditsRecomputeWhatTheLoadDerives)
{
    // Lfo "synth type" 2 speeds the rate up by 1.824.
    for (const int16_t rate : { (int16_t) 0, (int16_t) 5000, (int16_t) 16256 })
        for (const auto& [from, to] : { std::pair<int16_t, int16_t> { 0, 2 }, { 2, 0 }, { 2, 3 } })
        {
            // The three type changes cover entering type 2, leaving it for 0 and leaving it for 3.
            // Leaving must remove the speed factor, which goes wrong if the update multiplies the
            // current rate instead of starting again from the stored position.
            auto b = makeBlock (kModuleLfo, 19);
            b[3] = from;
            b[8] = rate;
            auto edited = load (kModuleLfo, b);
            const auto out = update (kModuleLfo, 3, to, edited.mRecord);
            // The block gets the new type after the first load and the edit. If it were changed
            // earlier, both records would start from the same block and the comparison would prove
            // nothing.
            b[3] = to;
            auto reloaded = load (kModuleLfo, b);
            for (int id : { 4, 5, 6 })
                EXPECT_FLOAT_EQ (edited.f (id), reloaded.f (id)) << "lfo rate " << rate << " type " << from << "->" << to << " id " << id;
            EXPECT_EQ (edited.i (14), reloaded.i (14)) << "lfo rate " << rate << " type " << from << "->" << to;
            // The rate is derived from the type, so a type edit has to report value 5 too, with
            // the number now in the record.
            const int five = out.findReport (5);
            ASSERT_GE (five, 0);
            EXPECT_FLOAT_EQ (out.reportedFloat (five), edited.f (5));
            // The record fits the Lfo's region of a program's parameter image.
            for (int id = moduleParameterBlockSize (kModuleLfo) / 4; id < kModuleValueRecordWords; ++id)
                EXPECT_EQ (edited.ref().bits (id), 0u) << "id " << id;
        }

    // Filter kind 3 holds type 1 whatever type is asked for: the edit reports 1.
    auto f = makeBlock (kModuleFilter, 18, 2);
    f[5] = 3;
    auto filter = load (kModuleFilter, f);
    // Asks for type 5, which kind 3 doesn't allow. The report must repeat what was stored, 1, not
    // what was asked for, or the listener and the record would disagree.
    const auto out = update (kModuleFilter, 11, 5, filter.mRecord);
    EXPECT_EQ (filter.i (9), 1);
    const int type = out.findReport (9);
    ASSERT_GE (type, 0);
    EXPECT_EQ (out.reportedInt (type), filter.i (9));
    f[11] = 5;
    EXPECT_EQ (filter.i (kFilterMixRecordId), load (kModuleFilter, f).i (kFilterMixRecordId));
}

TEST (ModuleConverters, EnvelopeOlderVersions)
{
    auto b = makeBlock (kModuleEnvelope, 20, 1);
    // Version 1 has one slope for several stages. The attack slope, 10 x 5000 / 16256 = 3.08, has
    // to appear in values 13 and 16, while the release slope and delay words are full scale so
    // that using them would be noticed.
    b[12] = 5000;  // attack slope
    b[16] = 16256; // release slope (ignored in version 1)
    b[17] = 16256; // delay (ignored in version 1)
    b[19] = 0;
    auto l = load (kModuleEnvelope, b);
    const float attackSlope = 10.0f * 5000.0f / 16256.0f;
    EXPECT_FLOAT_EQ (l.f (13), attackSlope);
    EXPECT_EQ (l.f (14), 0.0f);
    EXPECT_FLOAT_EQ (l.f (16), attackSlope);

    // Type 2: the pre-decay words are bipolar.
    auto t2 = makeBlock (kModuleEnvelope, 20, 4);
    // Type 2 reads words 13 and 14 as 2x - 1, so raw 0 gives -1 and full scale gives 1. The
    // display kind has to follow and show a plain number.
    t2[3] = 2;
    t2[13] = 0;
    t2[14] = 16256;
    auto l2 = load (kModuleEnvelope, t2);
    EXPECT_EQ (l2.f (10), -1.0f);
    EXPECT_EQ (l2.f (11), 1.0f);
    auto out = update (kModuleEnvelope, 14, 16256, l2.mRecord);
    EXPECT_EQ (out.mDisplayKind, kDisplayNumber);
}

TEST (ModuleConverters, VcaAndLfoRateDependentValues)
{
    auto v = makeBlock (kModuleVca, 10, 4);
    auto l = load (kModuleVca, v);
    // About 0.99845 at 44100, a decay factor per sample; value 8 is the rest up to 1. The test
    // uses the same expression as the expected result needs, since EXPECT_FLOAT_EQ leaves little
    // room for rounding.
    const float k = std::pow (10.0f, -29.7f / 44100.0f);
    EXPECT_FLOAT_EQ (l.f (7), k);
    EXPECT_FLOAT_EQ (l.f (8), 1.0f - k);
    // 0.0025 x 44100 = 110.25, so value 10 is -109.25 and value 9 is 1 / 111.25, about 0.009. Both
    // scale with the sample rate and must be worked out again when it changes.
    EXPECT_FLOAT_EQ (l.f (10), 1.0f - 0.0025f * 44100.0f);
    EXPECT_FLOAT_EQ (l.f (9), 1.0f / (2.0f - (1.0f - 0.0025f * 44100.0f)));
    EXPECT_EQ (l.i (11), 1);

    auto b = makeBlock (kModuleLfo, 19);
    b[3] = 2;
    b[6] = -2; // message rate (high half)
    b[7] = 3;  // feedback info (low half)
    b[8] = 16256;
    auto lfo = load (kModuleLfo, b);
    EXPECT_FLOAT_EQ (lfo.f (5), 32.89474f * 1.824f);
    // The rate is about 60 Hz, so the period is about 735 samples, cut to a whole number. That
    // lies so close to a whole number that rounding can decide the result, which is why the test
    // repeats the float expression instead of writing 735.
    EXPECT_EQ (lfo.i (14), (int) (44100.0f / (32.89474f * 1.824f)));
    // Value 6 holds the synced ratio for the same word, 16 at full scale, next to the free rate in
    // value 5. The type 2 speed factor doesn't apply to it.
    EXPECT_FLOAT_EQ (lfo.f (6), 16.0f);
    EXPECT_EQ ((uint32_t) lfo.i (15), 0xFFFE0003u);

    // With midi sync the rate is shown as a tempo ratio; rate range reports the rates as they are.
    update (kModuleLfo, 11, 1, lfo.mRecord);
    auto out = update (kModuleLfo, 8, 0, lfo.mRecord);
    EXPECT_EQ (out.mDisplayKind, kDisplayTempoRatio);
    EXPECT_FLOAT_EQ (out.mDisplayValue, 1.0f / 32.0f);
    EXPECT_EQ (out.mReportCount, 3);
    out = update (kModuleLfo, 12, 8128, lfo.mRecord);
    ASSERT_EQ (out.mReportCount, 3);
    // The order of the reports is checked too: first the edited range, then the two rates. The
    // rates come along unchanged.
    EXPECT_EQ (out.mIds[0], 10);
    EXPECT_EQ (out.mIds[1], 5);
    EXPECT_EQ (out.mIds[2], 6);
    EXPECT_FLOAT_EQ (out.reportedFloat (1), lfo.f (5));
}

TEST (ModuleConverters, BodShiftRanges)
{
    struct Case { int16_t range; int16_t freq; float hz; int kind; };
    // Ranges 1 to 4 are centred: (x - 0.5) times 10, 100, 1000 or 10000, so full scale in range 3
    // is 0.5 x 1000 = 500. Range 0 is a power of two up to 2^10 = 1024. A range outside these
    // gives 0.
    const Case cases[] = {
        { 0, 16256, 1024.0f, kDisplayHertzAlt },       // 2^(10x)
        { 0, 0, 1.0f, kDisplayHertzAlt },
        { 1, 16256, 5.0f, kDisplayHertz },             // (x - 0.5) x 10
        { 2, 0, -50.0f, kDisplayHertzAlt },
        { 3, 16256, 500.0f, kDisplayHertzAlt },
        { 4, 16256, 5000.0f, kDisplayHertzAlt },
        { 7, 16256, 0.0f, kDisplayHertzAlt },
    };
    for (const auto& c : cases)
    {
        ModuleValueRecord r;
        // The range goes first, because the frequency edit converts with the range found in the
        // record. The range edit itself reports value 6, as the same word position now means
        // another shift.
        auto out = update (kModuleBodShift, 9, c.range, r);
        EXPECT_GE (out.findReport (6), 0);
        out = update (kModuleBodShift, 10, c.freq, r);
        EXPECT_NEAR (ValueRecordRef (r).getFloat (6), c.hz, relTol (c.hz)) << c.range;
        EXPECT_EQ (out.mDisplayKind, c.kind);
        EXPECT_GE (out.findReport (5), 0);
        EXPECT_GE (out.findReport (6), 0);
    }
}

TEST (ModuleConverters, SampleWindowStaysInsideTheSample)
{
    auto b = makeBlock (kModuleSampleServerSettings, 10, 3);
    b[5] = -100;
    b[6] = 20000;
    // 20000 / 16256 is about 1.23 and would point past the end of the sample, so the load limits
    // it to 1. The update below must limit words 7 and 8 in the same way.
    auto l = load (kModuleSampleServerSettings, b);
    EXPECT_EQ (l.f (5), 0.0f);
    EXPECT_EQ (l.f (6), 1.0f);
    update (kModuleSampleServerSettings, 7, 30000, l.mRecord);
    EXPECT_EQ (l.f (7), 1.0f);
    update (kModuleSampleServerSettings, 8, -5, l.mRecord);
    EXPECT_EQ (l.f (8), 0.0f);
}

TEST (ModuleConverters, ProgramHeaderPacksTheModeWord)
{
    auto b = makeBlock (kModuleProgramHeader, 27);
    b[4] = 13;   // play mode & 7 = 5
    b[6] = 1;    // bend
    b[7] = 24;   // bend range
    b[8] = 1;    // velocity
    b[9] = 0;    // legato
    b[10] = 1;   // aftertouch
    b[11] = 2;   // portamento
    b[12] = 8128;
    b[13] = 1;   // decay
    b[14] = 0;   // expression
    b[15] = 16256;
    b[16] = 3;   // unison
    b[17] = 0;
    b[18] = 32;  // polyphony
    b[25] = 24;  // lo note
    // The high byte is set on purpose: the note must be masked to 0x7F, or it would spill over
    // into the polyphony field above it in value 9.
    b[26] = 0x17F; // hi note: low byte 127
    ModuleValueRecord r;
    // The load must merge its fields into value 4 with a mask, not overwrite the word, so that the
    // top byte set here survives.
    ValueRecordRef (r).setBits (4, 0xFF000000u); // bits the converter does not own stay
    loadModuleParameters (kModuleProgramHeader, b.data(), (int) b.size(), r, kRate44);
    ValueRecordRef v (r);
    // Play mode is in bits 0 to 2, bend in bit 3 and bend range from bit 4, so 24 << 4 must stay
    // below the velocity flag in bit 9. Legato and expression are 0 in the block and add nothing
    // to the sum.
    const uint32_t expected = 0xFF000000u | 5u | (1u << 3) | (24u << 4) | (1u << 9) | (1u << 11)
                            | (2u << 12) | (1u << 14) | (3u << 16);
    EXPECT_EQ (v.bits (4), expected);
    EXPECT_EQ (v.getFloat (5), 0.5f);
    EXPECT_EQ (v.getFloat (7), 1.0f);
    EXPECT_EQ (v.getFloat (8), 0.0f);
    EXPECT_EQ (v.bits (9), 24u | (127u << 8) | (32u << 16));
}

TEST (ModuleConverters, DualStereoFilterResonances)
{
    auto b = makeBlock (kModuleDualStereoFilter, 21);
    // Each filter has its own run of words, B seven after A. The block gives the two different
    // resonances and types, so a mix-up of the halves changes the result.
    b[8] = 16256; b[9] = 0;    // A: resonance 1, type 0
    b[15] = 8128; b[16] = 9;   // B: resonance 0.5, type clamped to 2 -> 4
    b[11] = 3;                 // A bypass clamped to 1
    auto l = load (kModuleDualStereoFilter, b);
    EXPECT_EQ (l.i (20), 4);
    EXPECT_EQ (l.i (11), 1);
    // The scaled resonances are worked out from the record when asked for, not stored by the load:
    // 1 x 2.45 for A and 0.5 x 2.45 = 1.225 for B.
    const ResonancePair p = dualFilterResonances (l.ref());
    EXPECT_FLOAT_EQ (p.mFirst, 2.45f);
    EXPECT_FLOAT_EQ (p.mSecond, 1.225f);
}

TEST (ModuleConverters, Mixer20SlicesSwitchesAndPeaks)
{
    auto b = makeBlock (kModuleMixer20, 85, 3);
    // Slice k starts at word 4 + 4k, and 19 is the last slice. Level goes to value 5 + 4k, but the
    // switches are not in word order: mute, word 5 + 4k, goes to value 7 + 4k, and solo, word 6 +
    // 4k, goes to value 6 + 4k.
    b[4 + 4 * 19] = 8128;      // slice 20 level
    b[5 + 4 * 19] = 1;         // mute, a plain switch as the update stores it
    b[6 + 4 * 19] = 0;         // solo off
    b[5 + 4 * 18] = 16256;     // a full-scale switch word still reads as set
    b[7 + 4 * 19] = 3;
    b[84] = 1;
    auto l = load (kModuleMixer20, b);
    // The level scale is 114x - 90 dB: the middle gives 57 - 90 = -33 dB, and full scale gives the
    // +24 dB checked earlier.
    EXPECT_NEAR (l.f (81), std::pow (10.0f, (57.0f - 90.0f) / 20.0f), 1e-6f);
    EXPECT_EQ (l.i (83), 1);
    EXPECT_EQ (l.i (82), 0);
    // Any value but 0 will do here. The test just asks that a full-scale word counts as set, while
    // the plain switch 1 above must be stored as exactly 1.
    EXPECT_NE (l.i (79), 0);
    EXPECT_EQ (l.i (84), 3);
    EXPECT_EQ (l.i (85), 1);
    update (kModuleMixer20, 6 + 4 * 19, 1, l.mRecord); // the update takes the raw switch
    EXPECT_EQ (l.i (82), 1);
    update (kModuleMixer20, 5 + 4 * 19, 0, l.mRecord);
    EXPECT_EQ (l.i (83), 0);
}

//==============================================================================
TEST (ModuleConverters, EffectModuleHostsItsEffect)
{
    auto b = makeBlock (kModuleEffect, 40);
    b[3] = 1;
    b[7] = 1;      // on/off
    b[9] = 8128;   // wet
    // hosted Chorus block at words 10..25
    b[10] = (int16_t) (3 | (1 << 8));
    // The hosted block has its own header in words 10 to 12, so word w of the hosted effect is
    // word w + 10 of the Effect block.
    b[11] = (int16_t) (kModuleChorus << 8);
    b[12] = 16;
    b[10 + 7] = 16256;  // dry wet
    b[10 + 10] = 16256; // depth

    ModuleValueRecord r;
    int dummyGlobals = 0;
    // Needed before the load: the load copies program, slot and globals from this header into the
    // hosted record's header, which is checked below. The globals pointer is compared by address
    // alone.
    initModuleInstanceRecord (r.mHeader, 3, 49, &dummyGlobals);
    loadModuleParameters (kModuleEffect, b.data(), (int) b.size(), r, kRate44);
    ValueRecordRef v (r);
    EXPECT_EQ (v.bits (4), (uint32_t) kModuleChorus | (1u << 8) | (1u << 16));
    EXPECT_EQ (v.getFloat (5), 0.5f);
    EXPECT_EQ (getRecordLoadedFlag (r.mHeader), 1);

    // The hosted record is a view into the Effect's own values, eight ids further on, not a copy.
    // That is why it shows the later edit without being fetched again.
    ValueRecordRef hosted = hostedEffectRecord (r);
    const ModuleRecordHeader h = hosted.header();
    EXPECT_EQ (h.mGlobals, &dummyGlobals);
    EXPECT_EQ (getRecordModuleType (h), kModuleChorus);
    EXPECT_EQ (getRecordSection (h), kSectionHostedEffect);
    EXPECT_EQ (getRecordInstance (h), 1);
    EXPECT_EQ (getRecordSlot (h), 49);
    EXPECT_EQ (getRecordProgram (h), 3);
    EXPECT_EQ (hosted.getFloat (17), 1.0f);  // hosted id 17 = Effect id 25
    EXPECT_EQ (v.getFloat (25), 1.0f);
    EXPECT_EQ (hosted.getFloat (8), 0.75f);

    // Word 17 reaches the hosted word 7 (the chorus dry wet) and reports id 17 + 8.
    auto out = update (kModuleEffect, 17, 8128, r);
    ASSERT_EQ (out.mReportCount, 1);
    EXPECT_EQ (out.mIds[0], 25);
    EXPECT_EQ (out.reportedFloat (0), 0.5f);
    EXPECT_EQ (hosted.getFloat (17), 0.5f);

    // Switching the effect off may clear just the second byte of value 4. The hosted type in the
    // lowest byte is still needed to choose the converter for later edits.
    out = update (kModuleEffect, 7, 0, r);
    EXPECT_EQ ((v.bits (4) >> 8) & 0xffu, 0u);
    EXPECT_EQ (out.findReport (4), 0);
}

TEST (ModuleConverters, EffectModuleIgnoresABlockThatHostsNoEffect)
{
    // Stored data naming a non-effect type (here Effect itself) is not converted.
    auto b = makeBlock (kModuleEffect, 40);
    b[11] = (int16_t) (kModuleEffect << 8);
    // A full-scale parameter in the hosted area, so that a conversion run by mistake would leave
    // something in the record.
    b[10 + 9] = 16256;
    ModuleValueRecord r;
    loadModuleParameters (kModuleEffect, b.data(), (int) b.size(), r, kRate44);
    ValueRecordRef v (r);
    // Hosted values start at id 12, which is the first value id, 4, moved by 8. From there on the
    // record must be untouched.
    for (int id = 12; id < kModuleValueRecordWords; ++id)
        ASSERT_EQ (v.bits (id), 0u) << id;
    ParameterUpdate out;
    EXPECT_FALSE (updateModuleParameter (kModuleEffect, 100, 17, out, r, kRate44));

    // A type byte past the table (0xC8) is refused the same way.
    b[11] = (int16_t) (0xC8 << 8);
    loadModuleParameters (kModuleEffect, b.data(), (int) b.size(), r, kRate44);
    EXPECT_FALSE (updateModuleParameter (kModuleEffect, 100, 17, out, r, kRate44));
}

//==============================================================================
// An edit that writes back a word's stored value leaves exactly the values a load
// of the block gives: load and update compute alike, for every type's default block.
TEST (ModuleConverters, ReapplyingAStoredWordKeepsTheLoadedValues)
{
    struct Allowed { int type; int word; int id; }; // documented differences (-1 = any)
    // Each exception is tied to a type, a word and a value id, so the same word changing some
    // other value still fails. Add a row only where load and update are meant to differ.
    const Allowed allowed[] = {
        { kModuleKeyboard, 5, 6 },                                  // trig state: update only
        { kModuleMiniMixer, 3, 4 },                                 // synth type: update only
        { kModuleStereoFilter, 10, 8 }, { kModuleStereoFilter, 11, 7 },
        { kModuleDelay, 15, 12 }, { kModuleDelay, 17, 14 },
        { kModuleDelay, 18, -1 },                                   // the lock copies channel 1 over 2
        { kModuleAnalogDualPhaser, 25, 21 }, { kModuleAnalogDualPhaser, 26, 22 },
        { kModuleAnalogDualPhaser, 28, 25 },
        { kModuleReverb, 15, 12 },                                  // the load turns stereo on
    };
    auto isAllowed = [&] (int type, int word, int id) {
        for (const auto& a : allowed)
            if (a.type == type && a.word == word && (a.id == id || a.id == -1))
                return true;
        return false;
    };

    int typesSeen = 0;
    for (int type = 0; type <= kLastModuleType; ++type)
    {
        if (! hasModuleConverter (type))
            continue;
        std::vector<int16_t> block (512, 0);
        // Default blocks depend on where a module lives, so effects that can be hosted are set up
        // for the hosted section and the others as voice modules.
        const int section = isHostedEffectType (type) ? kSectionHostedEffect : kSectionVoice;
        if (! initModuleBlockByType (block.data(), type, 0, section))
            continue;
        // Counts the types really tested. Types without a converter or default block are skipped
        // silently, so the check at the end keeps the test from passing with next to nothing
        // compared.
        ++typesSeen;
        const int length = std::min (512, (int) block[2]);
        ModuleValueRecord loaded;
        loadModuleParameters (type, block.data(), length, loaded, kRate44);
        for (int w = 3; w < length; ++w)
        {
            // Every word is tried on a new copy of the loaded record; otherwise one allowed
            // difference would carry over and be blamed on the words after it.
            ModuleValueRecord r = loaded;
            ParameterUpdate out;
            if (! updateModuleParameter (type, block[(size_t) w], w, out, r, kRate44))
                continue;
            ValueRecordRef a (loaded), b (r);
            // Compares raw bits because the values mix integers, packed words and floats. Bit
            // comparison also catches 0 against -0 and still works if a value is NaN.
            for (int id = 4; id < kModuleValueRecordWords; ++id)
                if (a.bits (id) != b.bits (id) && ! isAllowed (type, w, id))
                    ADD_FAILURE() << "type " << type << " word " << w << " changes value id " << id
                                  << ": " << a.getFloat (id) << " -> " << b.getFloat (id);
            // Holds for the allowed differences too: whatever the edit stores, its reports must
            // carry the same bits as the record.
            for (int i = 0; i < out.mReportCount; ++i)
                EXPECT_EQ (out.mValues[i], b.bits (out.mIds[i])) << "type " << type << " word " << w;
        }
    }
    EXPECT_GT (typesSeen, 30);
}

TEST (ModuleConverters, EffectModuleRunsTheConvertersOfEachHostedType)
{
    for (int type = 0; type <= kLastModuleType; ++type)
    {
        if (! isHostedEffectType (type))
            continue;
        std::vector<int16_t> effect (72, 0);
        ASSERT_TRUE (initModuleBlockByType (effect.data(), kModuleEffect, 0, kSectionProgram));
        // Written after the Effect block, over its words from 10 on, so the hosted header and
        // defaults are the ones that count.
        ASSERT_TRUE (initModuleBlockByType (effect.data() + 10, type, 0, kSectionHostedEffect)) << type;
        ModuleValueRecord viaEffect, direct;
        // Of the 40 words given to the Effect, 30 remain for the hosted block, the same length the
        // direct load gets. Different lengths could make missing words read as 0 on one side only.
        loadModuleParameters (kModuleEffect, effect.data(), 40, viaEffect, kRate44);
        loadModuleParameters (type, effect.data() + 10, 30, direct, kRate44);
        ValueRecordRef hosted = hostedEffectRecord (viaEffect);
        EXPECT_EQ ((int) (ValueRecordRef (viaEffect).bits (4) & 0xffu), type);
        for (int id = 4; id < 30; ++id)
            EXPECT_EQ (hosted.bits (id), ValueRecordRef (direct).bits (id)) << "type " << type << " id " << id;
    }
}

//==============================================================================
// A stored block may carry any 16-bit word. Each row is a word that, taken
// past its end, turned a module or an effect into NaN or blew it up; every
// continuous word outside 0..16256 converts as its nearest end, by the load
// and by the update alike.
TEST (ConverterFrame, ContinuousWordsOutsideTheirRangeConvertAsTheirNearestEnd)
{
    struct Row { int type; int word; int id; int raw; };
    const Row rows[] = {
        { kModuleKarplusStrong, 8, 4, 32767 },  // noise amount 4600 instead of at most 2
        { kModuleKarplusStrong, 7, 5, -32768 }, // damping
        { kModuleVca, 9, 4, 32767 },            // out gain +145 dB
        { kModuleSpringMass, 10, 9, -32768 },   // stiffness
        { kModuleSpringMass, 9, 10, 32767 },    // mass
        { kModuleSpringMass, 12, 6, 32767 },    // in gain
        { kModuleBodShift, 10, 6, 32767 },      // shift frequency
        { kModuleEnvelope, 11, 8, 16257 },      // sustain above 1
        { kModuleMiniMixer, 7, 5, 32767 },
        { kModuleReverb2, 6, 5, 32767 },        // damping: NaN that stayed in the tank
        { kModuleReverb2, 7, 6, -32768 },       // bandwidth
        { kModuleChorus, 14, 10, 32767 },       // feedback past 1
        { kModuleChorus, 14, 10, -32768 },
        { kModuleCompressor, 11, 9, 32767 },    // out gain +121 dB
        { kModuleDistortion, 8, 15, 32767 },
        { kModuleMDASubBass, 8, 5, 32767 },
        { kModuleMDALimiter, 10, 7, -32768 },
        { kModuleParamEQ, 10, 5, 32767 },
    };
    for (const Row& row : rows)
    {
        // Raw values in the table lie outside 0 to full scale, so the sign alone tells the nearest
        // end. A row with a raw value inside the range would be compared with the wrong end.
        const int end = row.raw < 0 ? 0 : kModuleFullScale;
        std::vector<int16_t> b ((size_t) moduleParameterBlockCapacity (row.type) + 40, 0);
        ASSERT_TRUE (initModuleBlockByType (b.data(), row.type, 0, 0)) << row.type;
        const int length = getModuleBlockLength (b.data());
        b[(size_t) row.word] = (int16_t) end;
        // The expected value comes from loading the same block with the word at its end, so the
        // rows need no curve numbers. The curves' own end values are pinned by the tests above.
        const float expected = load (row.type, std::vector<int16_t> (b.begin(), b.begin() + length)).f (row.id);
        b[(size_t) row.word] = (int16_t) row.raw;
        Loaded loaded = load (row.type, std::vector<int16_t> (b.begin(), b.begin() + length));
        // An exact match is asked for, so 16257, one step past full scale, can't pass with a
        // sustain slightly above 1. A NaN fails as well, as it equals nothing.
        EXPECT_EQ (loaded.f (row.id), expected) << "load: type " << row.type << " word " << row.word << " = " << row.raw;

        ModuleValueRecord edited = loaded.mRecord;
        ParameterUpdate out;
        ASSERT_TRUE (updateModuleParameter (row.type, (int16_t) row.raw, row.word, out, edited, kRate44));
        EXPECT_EQ (ValueRecordRef (edited).getFloat (row.id), expected)
            << "update: type " << row.type << " word " << row.word << " = " << row.raw;
        // The display has its own conversion, often with a logarithm or a power, so a limited
        // stored value doesn't prove that the shown number is finite.
        EXPECT_TRUE (std::isfinite (out.mDisplayValue));
    }
}
