// Effect parameter converters: per effect type, word -> value and the update's
// display value and kind, at the documented sample points.

#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
// Shared by the tests here. Expected times and sample counts assume 44100, except where a test
// builds a second set of globals to compare rates.
const ConverterGlobals kRate44 = ConverterGlobals::forSampleRate (44100.0f);

// Builds a block whose parameter words are all zero, so a test sets just the words it cares about.
// The default of 30 words reaches past the highest index used here, word 28 of the phaser, and is
// written as the length even for effects with shorter blocks.
std::vector<int16_t> effectBlock (int type, int length = 30)
{
    std::vector<int16_t> b ((size_t) length, 0);
    // Version 1 in the high byte and level 3 in the low byte, 259 in all. The next word has the
    // type in its high byte and instance 0.
    b[0] = (int16_t) (3 | (1 << 8));
    b[1] = (int16_t) (type << 8);
    b[2] = (int16_t) length;
    b[3] = -1;
    return b;
}

// Relative tolerance with a floor. At 44100 it allows about 8.8, while for an expected 0.0001 the
// relative part would be far too small and 1e-5 applies.
float tol (float expected) { return std::max (1e-5f, std::fabs (expected) * 2e-4f); }

// Applies one edit and returns what it reported. The record is passed in and keeps its values, so
// a test can make several edits in a row, where an earlier switch changes how a later word is
// handled. Note that this helper takes the word index before the raw value, the reverse of the
// call it wraps.
ParameterUpdate update (int type, int word, int16_t raw, ModuleValueRecord& r)
{
    ParameterUpdate out;
    // A fatal ASSERT needs a function that returns void, so this one records the failure and goes
    // on.
    EXPECT_TRUE (updateModuleParameter (type, raw, word, out, r, kRate44)) << type << "/" << word;
    return out;
}

// The record wrapper takes a non-const reference, so the const is cast away for a plain read. Use
// this reader for continuous values and the int reader below for codes and switches.
float value (const ModuleValueRecord& r, int id) { return ValueRecordRef (const_cast<ModuleValueRecord&> (r)).getFloat (id); }
int intValue (const ModuleValueRecord& r, int id) { return ValueRecordRef (const_cast<ModuleValueRecord&> (r)).getInt (id); }
} // namespace

//==============================================================================
TEST (EffectConverters, DocumentedEdgeCases)
{
    ModuleValueRecord r;
    // The stored value is the word plus one, so 15 reads back as 16 and a word of 0 gives 1.
    auto out = update (kModuleBitCrusher, 9, 15, r);
    EXPECT_EQ (intValue (r, 4), 16);
    EXPECT_EQ (out.mDisplayValue, 16.0f);
    EXPECT_EQ (out.mDisplayKind, kDisplayChoice);

    // Stored value and display may use different scales: a full word stores 0.65 but shows 100
    // percent.
    out = update (kModuleReverb2, 8, 16256, r);
    EXPECT_FLOAT_EQ (value (r, 7), 0.65f);
    EXPECT_FLOAT_EQ (out.mDisplayValue, 100.0f);
    EXPECT_EQ (out.mDisplayKind, kDisplayPercent);
}

// word -> value id, for load and update alike.
TEST (EffectConverters, LoadAndUpdateGiveTheDocumentedValues)
{
    struct Case { int type; int word; int16_t raw; int id; float expected; };
    // Eighty steps of factor 1.059, close to a semitone each, take 110 up to roughly 10800.
    const float dampingTop = 110.0f * std::pow (1.059f, 80.0f);
    // A raw word stands for x = raw / 16256, so 8128 is one half. Distortion word 8 spans -36 to
    // +24 dB, and its top gives 10^(24 / 20) = 15.85. ParamEQ gains do not follow one straight
    // line: 0, half and full give -20, 0 and +10 dB, where a line would put the middle at -5. A
    // word that feeds two values, such as Chorus word 9 with ids 6 and 7, has a row for each.
    const Case cases[] = {
        { kModuleReverb2, 4, 16256, 8, 1.0f },
        { kModuleReverb2, 6, 8128, 5, 0.5f },
        { kModuleReverb2, 8, 16256, 7, 0.65f },
        { kModuleReverb2, 9, 8128, 11, 0.25f },             // x^2
        { kModuleReverb2, 10, 8128, 10, 0.25f },
        { kModuleReverb2, 11, 16256, 9, 0.81f },            // (0.9x)^2
        { kModuleBitCrusher, 7, 8128, 6, 0.5f },
        { kModuleBitCrusher, 8, 16256, 9, 1.0f },
        { kModuleChorus, 7, 8128, 17, 0.5f },
        { kModuleChorus, 9, 16256, 6, 5.0f },
        { kModuleChorus, 9, 16256, 7, 2.0f },
        { kModuleChorus, 9, 0, 7, -15.0f },
        { kModuleChorus, 10, 16256, 8, 0.75f },
        { kModuleChorus, 12, 16256, 12, 0.4f },
        { kModuleChorus, 13, 0, 19, 230.0f },               // 300 x 0.5 + 80
        { kModuleChorus, 13, 16256, 19, 2580.0f },
        { kModuleChorus, 14, 8128, 10, 0.5f },
        { kModuleDelay, 7, 16256, 18, 1.0f },
        { kModuleDelay, 9, 0, 4, 400.0f },                  // 2 x 200 samples
        { kModuleDelay, 9, 0, 6, 32.0f },
        { kModuleDelay, 10, 16256, 5, 44100.0f },
        { kModuleDelay, 10, 16256, 7, 0.25f },
        { kModuleDelay, 13, 8128, 10, 0.5f },
        { kModuleDelay, 16, 8128, 13, 0.5f },
        { kModuleReverb, 7, 8128, 10, 0.5f },
        { kModuleReverb, 9, 16256, 4, 1.0f },
        { kModuleReverb, 10, 8128, 5, 0.5f },
        { kModuleReverb, 11, 0, 6, 110.0f },
        { kModuleReverb, 12, 16256, 7, dampingTop },
        { kModuleReverb, 13, 16256, 8, 6000.0f },
        { kModuleReverb, 14, 0, 9, 1.0f },
        { kModulePlateReverb, 7, 8128, 4, 0.5f },
        { kModulePlateReverb, 8, 16256, 5, 1.0f },
        { kModulePlateReverb, 9, 16256, 6, 1.0f },
        { kModulePlateReverb, 10, 8128, 7, 0.5f },
        { kModulePlateReverb, 11, 8128, 8, 0.5f },
        { kModulePlateReverb, 12, 16256, 9, 1.0f },
        { kModulePlateReverb, 13, 8128, 11, 0.5f },
        { kModulePlateReverb, 14, 16256, 10, 1.0f },
        { kModuleDistortion, 7, 8128, 12, 0.5f },
        { kModuleDistortion, 8, 16256, 15, 15.848932f },    // +24 dB
        { kModuleDistortion, 8, 0, 15, 0.015848932f },      // -36 dB
        { kModuleDistortion, 9, 16256, 4, 1.0f },
        { kModuleDistortion, 10, 8128, 5, 0.5f },
        { kModuleDistortion, 12, 8128, 8, 0.5f },
        { kModuleDistortion, 13, 16256, 9, 5.0f },
        { kModuleDistortion, 16, 0, 13, 0.001f },
        { kModuleParamEQ, 9, 0, 4, 20.0f },
        { kModuleParamEQ, 17, 16256, 12, 20000.0f },
        { kModuleParamEQ, 11, 8128, 6, 632.4555f },         // 20 x 1000^0.5
        { kModuleParamEQ, 10, 0, 5, 0.1f },                 // -20 dB
        { kModuleParamEQ, 18, 16256, 13, 3.1622777f },      // +10 dB
        { kModuleParamEQ, 12, 8128, 7, 1.0f },              // 0 dB
        { kModuleParamEQ, 13, 0, 8, 0.7f },
        { kModuleParamEQ, 16, 16256, 11, 4.0f },
        { kModuleAnalogDualPhaser, 7, 8128, 23, 0.5f },
        { kModuleAnalogDualPhaser, 10, 16256, 5, 1.0f },
        { kModuleAnalogDualPhaser, 15, 8128, 11, 0.5f },
        { kModuleAnalogDualPhaser, 12, 8128, 7, 0.5f },
        { kModuleAnalogDualPhaser, 17, 16256, 13, 1.0f },
        { kModuleAnalogDualPhaser, 14, 16256, 9, 12.0f },
        { kModuleAnalogDualPhaser, 14, 16256, 10, 2.0f },
        { kModuleAnalogDualPhaser, 19, 0, 15, 0.001f },
        { kModuleAnalogDualPhaser, 19, 0, 16, -15.0f },
        { kModuleAnalogDualPhaser, 27, 8128, 24, 0.5f },
        { kModuleCompressor, 9, 8128, 4, -25.0f },
        { kModuleCompressor, 8, 16256, 8, 3.9810717f },     // +12 dB
        { kModuleCompressor, 11, 0, 9, 0.063095734f },      // -24 dB
        { kModuleCompressor, 12, 16256, 5, 1.0f },
        { kModuleCompressor, 12, 0, 5, 0.0001f },
        { kModuleCompressor, 13, 16256, 6, 2.0f },
        { kModuleCompressor, 10, 16256, 7, 20.0f },
        { kModuleCompressor, 10, 0, 7, 1.0f },
        { kModuleMDADegrade, 7, 8128, 4, 0.5f },
        { kModuleMDADegrade, 12, 16256, 9, 1.0f },
        { kModuleMDAFlanger, 7, 8128, 4, 0.5f },
        { kModuleMDAFlanger, 10, 16256, 7, 1.0f },
        { kModuleMDARoundPanner, 8, 8128, 5, 0.5f },
        { kModuleMDASubBass, 10, 16256, 7, 1.0f },
        { kModuleMDALimiter, 11, 8128, 8, 0.5f },
    };
    // Load and update each get a new record, so a value left by one path cannot hide a failure in
    // the other.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " word " << c.word << " raw " << c.raw);
        auto b = effectBlock (c.type);
        b[(size_t) c.word] = c.raw;
        ModuleValueRecord loaded;
        loadModuleParameters (c.type, b.data(), (int) b.size(), loaded, kRate44);
        EXPECT_NEAR (value (loaded, c.id), c.expected, tol (c.expected));

        ModuleValueRecord updated;
        auto out = update (c.type, c.word, c.raw, updated);
        EXPECT_NEAR (value (updated, c.id), c.expected, tol (c.expected));
        // The lookup gives the position in the report, negative when the id is missing, so it has
        // to be checked before it is used as an index. The edit must both store the value in the
        // record and report the same value to its receiver.
        const int at = out.findReport (c.id);
        ASSERT_GE (at, 0) << "value not reported";
        EXPECT_NEAR (out.reportedFloat (at), c.expected, tol (c.expected));
    }
}

TEST (EffectConverters, ChoiceWordsAndClamps)
{
    struct Case { int type; int word; int16_t raw; int id; int expected; };
    // Most codes pass through unchanged. The exceptions are BitCrusher word 9, where 0 becomes 1,
    // and the ParamEQ switches, which are held to 0 or 1: 5 becomes 1 and -2 becomes 0.
    const Case cases[] = {
        { kModuleBitCrusher, 9, 0, 4, 1 },
        { kModuleBitCrusher, 10, 3, 5, 3 },
        { kModuleBitCrusher, 11, 1, 7, 1 },
        { kModuleChorus, 11, 2, 9, 2 },
        { kModuleChorus, 15, 1, 20, 1 },
        { kModuleDistortion, 11, 4, 7, 4 },
        { kModuleDistortion, 14, 1, 10, 1 },
        { kModuleDistortion, 15, 1, 11, 1 },
        { kModuleParamEQ, 19, 5, 16, 1 },
        { kModuleParamEQ, 22, -2, 19, 0 },
        { kModuleAnalogDualPhaser, 22, 1, 19, 1 },
        { kModuleAnalogDualPhaser, 23, 1, 20, 1 },
    };
    // Runs the edit first and then a load into another record, since both paths must apply the
    // same clamp.
    for (const auto& c : cases)
    {
        ModuleValueRecord r;
        update (c.type, c.word, c.raw, r);
        EXPECT_EQ (intValue (r, c.id), c.expected) << c.type << "/" << c.word;
        auto b = effectBlock (c.type);
        b[(size_t) c.word] = c.raw;
        ModuleValueRecord l;
        loadModuleParameters (c.type, b.data(), (int) b.size(), l, kRate44);
        EXPECT_EQ (intValue (l, c.id), c.expected) << c.type << "/" << c.word << " (load)";
    }
}

//==============================================================================
TEST (EffectConverters, UpdateDisplaysValueAndKind)
{
    const double sr = 44100.0;
    // Worked out in double because 1 - 10^-5 lies so close to 1 that float would round the
    // difference coarsely. The logarithm of a number below 1 is negative, and the minus sign in
    // front makes the time positive: this one is about 1572 ms.
    const float subBassRelease = (float) (-301.03 / (std::log10 (1.0 - std::pow (10.0, -5.0)) * sr));
    // The attack constant is a thousand times the release constant, so the same coefficient 10^-2
    // gives about 1564 ms here and about 1.56 ms for the release.
    const float limiterAttack = (float) (-301030.1 / (std::log10 (1.0 - std::pow (10.0, -2.0)) * sr));
    const float limiterRelease = (float) (-301.0301 / (std::log10 (1.0 - std::pow (10.0, -2.0)) * sr));
    struct Case { int type; int word; int16_t raw; float display; int kind; };
    // The display often differs from the stored value. Reverb2 word 11 at half shows 50 percent
    // although it stores (0.9 * 0.5)^2 = 0.2025, and Compressor word 12 at 0 stores 0.0001 and
    // shows 0.1 ms. Delay word 9 at 0 is 400 samples, which is 400 / 44100 * 1000 = 9.07 ms.
    const Case cases[] = {
        { kModuleReverb2, 4, 8128, 50.0f, kDisplayPercent },
        { kModuleReverb2, 5, 8128, 0.5f, kDisplayNumber },
        { kModuleReverb2, 9, 8128, 25.0f, kDisplayPercent },          // 100 x^2
        { kModuleReverb2, 10, 8128, 0.25f, kDisplayNumber },
        { kModuleReverb2, 11, 8128, 50.0f, kDisplayPercent },         // 100 x
        { kModuleBitCrusher, 7, 16256, 100.0f, kDisplayPercent },
        { kModuleBitCrusher, 10, 4, 4.0f, kDisplayChoice },
        { kModuleChorus, 9, 16256, 5.0f, kDisplayHertz },
        { kModuleChorus, 10, 16256, 0.75f, kDisplayNumber },
        { kModuleChorus, 13, 0, 230.0f, kDisplayMilliseconds },
        { kModuleChorus, 15, 1, 1.0f, kDisplayOnOff },
        { kModuleDelay, 7, 8128, 50.0f, kDisplayPercent },            // dry wet is a share, not a switch
        { kModuleDelay, 9, 0, 400.0f / 44100.0f * 1000.0f, kDisplayMilliseconds },
        { kModuleDelay, 11, 8128, 0.5f, kDisplayNumber },
        { kModuleDelay, 15, 2, 2.0f, kDisplayChoice },
        { kModuleDelay, 16, 16256, 100.0f, kDisplayPercent },
        { kModuleDelay, 17, 16256, 1.0f, kDisplayNumber },
        { kModuleDelay, 19, 1, 1.0f, kDisplayOnOff },
        { kModuleDelay, 20, 1, 1.0f, kDisplayOnOff },
        { kModuleReverb, 7, 16256, 100.0f, kDisplayPercent },
        { kModuleReverb, 11, 0, 110.0f, kDisplayHertzAlt },
        { kModuleReverb, 13, 0, 60.0f, kDisplayHertz },
        { kModuleReverb, 14, 16256, 200.0f, kDisplayMilliseconds },
        { kModuleReverb, 15, 1, 1.0f, kDisplayOnOff },
        { kModulePlateReverb, 7, 8128, 50.0f, kDisplayPercent },
        { kModulePlateReverb, 8, 16256, 1000.0f, kDisplayMilliseconds },
        { kModulePlateReverb, 8, 8128, 250.0f, kDisplayMilliseconds }, // 1000 x^2
        { kModulePlateReverb, 11, 4064, 75.0f, kDisplayPercent },      // 100 (1 - x)
        { kModulePlateReverb, 14, 16256, 100.0f, kDisplayPercent },
        { kModuleDistortion, 7, 16256, 100.0f, kDisplayPercent },
        { kModuleDistortion, 8, 16256, 24.0f, kDisplayDecibels },
        { kModuleDistortion, 8, 0, -36.0f, kDisplayDecibels },
        { kModuleDistortion, 9, 16256, 1.0f, kDisplayNumber },
        { kModuleDistortion, 11, 2, 2.0f, kDisplayChoice },
        { kModuleDistortion, 14, 1, 1.0f, kDisplayChoice },
        { kModuleDistortion, 15, 1, 1.0f, kDisplayOnOff },
        { kModuleParamEQ, 9, 16256, 20000.0f, kDisplayHertzAlt },
        { kModuleParamEQ, 10, 0, -20.0f, kDisplayDecibels },
        { kModuleParamEQ, 12, 16256, 10.0f, kDisplayDecibels },
        { kModuleParamEQ, 13, 16256, 4.0f, kDisplayNumber },
        { kModuleParamEQ, 20, 1, 1.0f, kDisplayOnOff },                // a band switch, not a frequency
        { kModuleParamEQ, 22, 5, 1.0f, kDisplayOnOff },                // clamped to 0..1
        { kModuleAnalogDualPhaser, 13, 3, 3.0f, kDisplayChoice },
        { kModuleAnalogDualPhaser, 18, 3, 3.0f, kDisplayNumber },
        { kModuleAnalogDualPhaser, 14, 16256, 12.0f, kDisplayHertz },
        { kModuleAnalogDualPhaser, 25, 8128, 0.5f, kDisplayNumber },
        { kModuleAnalogDualPhaser, 26, 8128, 0.5f, kDisplayNumber },
        { kModuleAnalogDualPhaser, 28, 1, 1.0f, kDisplayOnOff },
        { kModuleCompressor, 9, 0, -50.0f, kDisplayDecibels },
        { kModuleCompressor, 8, 0, -12.0f, kDisplayDecibels },
        { kModuleCompressor, 11, 16256, 48.0f, kDisplayDecibels },
        { kModuleCompressor, 12, 0, 0.1f, kDisplayMilliseconds },
        { kModuleCompressor, 13, 0, 5.0f, kDisplayMilliseconds },
        { kModuleCompressor, 10, 16256, 20.0f, kDisplayChoice },
        { kModuleMDADegrade, 7, 0, -30.0f, kDisplayDecibels },
        { kModuleMDADegrade, 8, 16256, 16.0f, kDisplayChoice },
        { kModuleMDADegrade, 9, 16256, 44100.0f, kDisplayHertz },
        { kModuleMDADegrade, 10, 0, 200.0f, kDisplayHertz },            // 10^2.30104
        { kModuleMDADegrade, 11, 8128, 50.0f, kDisplayPercent },
        { kModuleMDADegrade, 12, 16256, 20.0f, kDisplayDecibels },
        { kModuleMDAFlanger, 7, 16256, 10.0f, kDisplayMilliseconds },
        { kModuleMDAFlanger, 8, 16256, 2000.0f / 44100.0f * 1000.0f, kDisplayMilliseconds },
        { kModuleMDAFlanger, 9, 0, -100.0f, kDisplayPercent },
        { kModuleMDAFlanger, 10, 16256, 100.0f, kDisplayPercent },
        { kModuleMDARoundPanner, 7, 16256, 64.0f, kDisplayNumber },
        { kModuleMDARoundPanner, 7, 0, -64.0f, kDisplayNumber },
        { kModuleMDARoundPanner, 8, 8128, 0.0f, kDisplayDegrees },
        { kModuleMDARoundPanner, 8, 16256, 57.296f * 9.0f, kDisplayDegrees },
        { kModuleMDARoundPanner, 8, 0, -57.296f * 9.0f, kDisplayDegrees },
        { kModuleMDASubBass, 7, 16256, 4.0f, kDisplayChoice },
        { kModuleMDASubBass, 7, 0, 1.0f, kDisplayChoice },
        { kModuleMDASubBass, 8, 16256, 320.0f, kDisplayHertz },         // (0.1 x 44100 x 0.0726) truncated
        { kModuleMDASubBass, 9, 8128, -30.0f, kDisplayDecibels },
        { kModuleMDASubBass, 10, 16256, subBassRelease, kDisplayMilliseconds },
        { kModuleMDALimiter, 7, 16256, 0.0f, kDisplayDecibels },
        { kModuleMDALimiter, 7, 0, -40.0f, kDisplayDecibels },
        { kModuleMDALimiter, 8, 8128, 0.0f, kDisplayDecibels },
        { kModuleMDALimiter, 9, 16256, limiterAttack, kDisplayMilliseconds },
        { kModuleMDALimiter, 10, 0, limiterRelease, kDisplayMilliseconds },
        { kModuleMDALimiter, 11, 9754, 1.0f, kDisplayChoice },          // (0.6 + 0.5) truncated
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << " word " << c.word << " raw " << c.raw);
        // With a new record for each case the tempo switches are off, so the Chorus and Delay rows
        // show hertz and milliseconds instead of a tempo ratio.
        ModuleValueRecord r;
        auto out = update (c.type, c.word, c.raw, r);
        ASSERT_TRUE (out.mHasDisplayValue);
        // The floor of 1e-4 serves the rows that expect 0, where a relative tolerance would allow
        // no error at all. The kind has to match exactly.
        EXPECT_NEAR (out.mDisplayValue, c.display, std::max (1e-4f, std::fabs (c.display) * 5e-4f));
        EXPECT_EQ (out.mDisplayKind, c.kind);
    }
}

//==============================================================================
TEST (EffectConverters, UpdateComputesAsTheLoadDoes)
{
    // Distortion out gain and feedback frac, Reverb feedback: an edit leaves the value a
    // reload of the same word would give.
    struct Case { int type; int word; int id; };
    const Case cases[] = {
        { kModuleDistortion, 8, 15 }, { kModuleDistortion, 13, 9 },
        { kModuleReverb, 9, 4 }, { kModuleReverb, 10, 5 },
    };
    // Both ends, the middle and two points between. Two different curves could agree at the ends
    // and still part at 3000 or 12000.
    const int16_t raws[] = { 0, 3000, 8128, 12000, 16256 };
    for (const auto& c : cases)
        for (int16_t raw : raws)
        {
            auto b = effectBlock (c.type);
            b[(size_t) c.word] = raw;
            ModuleValueRecord loaded, edited;
            loadModuleParameters (c.type, b.data(), (int) b.size(), loaded, kRate44);
            update (c.type, c.word, raw, edited);
            // This comparison allows a few units in the last place, much tighter than tol, so two
            // formulas that merely come close would fail.
            EXPECT_FLOAT_EQ (value (edited, c.id), value (loaded, c.id)) << c.type << "/" << c.word << " raw " << raw;
        }
}

TEST (EffectConverters, DistortionNormFactorFollowsTheFunction)
{
    struct Case { int16_t function; float norm; };
    // Word 17 is held at x = 0.5 while the function code in word 11 changes. Codes 0, 1, 2 and 5
    // expect fixed factors whatever x is, and code 6 expects x itself.
    const Case cases[] = { { 0, 0.3f }, { 1, 0.000001f }, { 2, 1.0f }, { 5, 1.0f }, { 6, 0.5f } };
    for (const auto& c : cases)
    {
        auto b = effectBlock (kModuleDistortion);
        b[11] = c.function;
        b[17] = 8128;
        ModuleValueRecord r;
        loadModuleParameters (kModuleDistortion, b.data(), (int) b.size(), r, kRate44);
        EXPECT_FLOAT_EQ (value (r, 14), c.norm) << c.function;
        // The update is given word 17 but not the block, so it has to take the function code from
        // the record. That is why the load comes first and the same record is used again.
        update (kModuleDistortion, 17, 8128, r);
        EXPECT_FLOAT_EQ (value (r, 14), c.norm) << c.function << " (update)";
    }
}

// Tries each ordered pair of codes, including a change to the same code, and compares an edited
// record with one loaded from the changed block.
TEST (EffectConverters, DistortionFunctionEditAppliesTheNormRuleAsTheLoadDoes)
{
    const int16_t functions[] = { 0, 1, 2, 5, 6, 9 };
    for (int16_t from : functions)
        for (int16_t to : functions)
        {
            auto b = effectBlock (kModuleDistortion);
            b[11] = from;
            b[17] = 8128;
            ModuleValueRecord edited;
            // The load leaves more in the record than the finished factor. Going from code 1 to
            // code 6, the factor moves from 0.000001 to 0.5, and that 0.5 cannot be worked out
            // from the old factor. The position of word 17 has to be kept beside it for the edit
            // to use.
            loadModuleParameters (kModuleDistortion, b.data(), (int) b.size(), edited, kRate44);
            const auto out = update (kModuleDistortion, 11, to, edited);
            b[11] = to;
            ModuleValueRecord reloaded;
            loadModuleParameters (kModuleDistortion, b.data(), (int) b.size(), reloaded, kRate44);
            EXPECT_EQ (intValue (edited, 7), to);
            EXPECT_FLOAT_EQ (value (edited, 14), value (reloaded, 14)) << from << " -> " << to;
            // Editing the function changes a second value, so the factor must be in the report as
            // well. A receiver that applies just the reported ids would otherwise keep the old
            // one.
            const int norm = out.findReport (14);
            ASSERT_GE (norm, 0) << from << " -> " << to;
            EXPECT_FLOAT_EQ (out.reportedFloat (norm), value (edited, 14));
            // Hosted by an Effect module, the record fits the Effect's region.
            EXPECT_LT (kHostedEffectRecordId + kDistortionNormPositionId, moduleParameterBlockSize (kModuleEffect) / 4);
        }
}

TEST (EffectConverters, TempoSyncSwitchesTheDisplay)
{
    ModuleValueRecord chorus;
    // Turns the switch on in the record first. The next edit finds it there and shows the ratio
    // -15 instead of the rate in hertz.
    update (kModuleChorus, 15, 1, chorus);
    auto out = update (kModuleChorus, 9, 0, chorus);
    EXPECT_EQ (out.mDisplayKind, kDisplayTempoRatio);
    EXPECT_EQ (out.mDisplayValue, -15.0f);
    // The count is fatal because the ids are read by index next. Rate and ratio are both reported,
    // whichever of them is displayed, so both stay current when the switch is turned.
    ASSERT_EQ (out.mReportCount, 2);
    EXPECT_EQ (out.mIds[0], 6);
    EXPECT_EQ (out.mIds[1], 7);

    ModuleValueRecord delay;
    // The same rule for the Delay: the display is the ratio 0.25, while id 5, the time in samples,
    // is still reported with it.
    update (kModuleDelay, 19, 1, delay);
    out = update (kModuleDelay, 10, 16256, delay);
    EXPECT_EQ (out.mDisplayKind, kDisplayTempoRatio);
    EXPECT_EQ (out.mDisplayValue, 0.25f);
    EXPECT_GE (out.findReport (5), 0);
    EXPECT_GE (out.findReport (7), 0);

    ModuleValueRecord phaser;
    // For the phaser the switch is word 22 and the rate word 19. A full word shows the ratio 2.
    update (kModuleAnalogDualPhaser, 22, 1, phaser);
    out = update (kModuleAnalogDualPhaser, 19, 16256, phaser);
    EXPECT_EQ (out.mDisplayKind, kDisplayTempoRatio);
    EXPECT_EQ (out.mDisplayValue, 2.0f);
    EXPECT_GE (out.findReport (15), 0);
    EXPECT_GE (out.findReport (16), 0);
}

TEST (EffectConverters, DelayLockCopiesTheFirstChannel)
{
    // Only the first channel's words are set, so the second channel loads from zeros and the copy
    // made by the lock can be told apart.
    auto b = effectBlock (kModuleDelay);
    b[9] = 16256;  // time ch1
    b[11] = 8128;  // feedback ch1
    b[13] = 4064;  // cross feedback ch1
    b[15] = 2;     // filter type: set by edits only
    b[17] = 16256; // filter res: set by edits only
    ModuleValueRecord r;
    loadModuleParameters (kModuleDelay, b.data(), (int) b.size(), r, kRate44);
    // Words 15 and 17 are set in the block, yet ids 12 and 14 stay at the zero of a new record,
    // since the load skips them.
    EXPECT_EQ (intValue (r, 12), 0);
    EXPECT_EQ (value (r, 14), 0.0f);
    // The second channel's own word is 0, which gives the shortest time, 400 samples. The lock
    // below replaces it.
    EXPECT_EQ (value (r, 5), 400.0f);

    // Turning the lock on copies the time, the feedback and the cross feedback from values already
    // in the record. The expected 44100, 0.5 and 0.25 come from 16256, 8128 and 4064 of the first
    // channel.
    auto out = update (kModuleDelay, 18, 1, r);
    EXPECT_EQ (intValue (r, 15), 1);
    EXPECT_EQ (value (r, 5), 44100.0f);
    EXPECT_EQ (value (r, 9), 0.5f);
    EXPECT_EQ (value (r, 11), 0.25f);
    // The lock itself comes first in the report, then the three copied values in this order.
    ASSERT_EQ (out.mReportCount, 4);
    EXPECT_EQ (out.mIds[0], 15);
    EXPECT_EQ (out.mIds[1], 5);
    EXPECT_EQ (out.mIds[2], 9);
    EXPECT_EQ (out.mIds[3], 11);
}

TEST (EffectConverters, ReverbStereoAndOutputLevel)
{
    // Word 15 is set to 0 on purpose: the load gives id 12 the value 1 all the same, and an edit
    // of that word is needed to turn it off.
    auto b = effectBlock (kModuleReverb);
    b[15] = 0;
    ModuleValueRecord r;
    loadModuleParameters (kModuleReverb, b.data(), (int) b.size(), r, kRate44);
    EXPECT_EQ (value (r, 12), 1.0f);                        // the load turns stereo on
    EXPECT_NEAR (value (r, 11), 1e-5f, 1e-9f);              // -100 dB from a cleared value
    update (kModuleReverb, 15, 0, r);
    EXPECT_EQ (value (r, 12), 0.0f);

    // The load takes the level from id 11 of the record, not from the block, and writes the
    // resulting gain back to the same id. A second load would therefore read the gain as a fader
    // position, so the position is set again first. Full scale gives 10^(12 / 20) = 3.98, and a
    // cleared 0 gives 10^(-100 / 20) = 0.00001.
    ValueRecordRef (r).setFloat (11, 1.0f);                 // a fader at full scale: +12 dB
    loadModuleParameters (kModuleReverb, b.data(), (int) b.size(), r, kRate44);
    EXPECT_NEAR (value (r, 11), std::pow (10.0f, 12.0f / 20.0f), 1e-4f);
}

TEST (EffectConverters, PhaserShapeLoadsAsTheUpdateStoresIt)
{
    // The shape is a plain code: an edited shape survives a reload.
    auto b = effectBlock (kModuleAnalogDualPhaser);
    // Small codes such as 1 and 3 would come out near zero if they were scaled by 16256 like the
    // continuous words, so reading them back whole shows that they are taken as they are.
    b[13] = 1;
    b[18] = 3;
    ModuleValueRecord r;
    loadModuleParameters (kModuleAnalogDualPhaser, b.data(), (int) b.size(), r, kRate44);
    EXPECT_EQ (intValue (r, 8), 1);
    EXPECT_EQ (intValue (r, 14), 3);
    update (kModuleAnalogDualPhaser, 18, 0, r);
    EXPECT_EQ (intValue (r, 14), 0);
    update (kModuleAnalogDualPhaser, 13, 1, r);
    EXPECT_EQ (intValue (r, 8), 1);
    // Update-only words stay untouched by a load.
    b[25] = 16256; b[26] = 16256; b[28] = 1;
    // Uses a new record, so zeros in ids 21, 22 and 25 mean that the load did not write them, even
    // though their words are set in the block.
    ModuleValueRecord l;
    loadModuleParameters (kModuleAnalogDualPhaser, b.data(), (int) b.size(), l, kRate44);
    EXPECT_EQ (value (l, 21), 0.0f);
    EXPECT_EQ (value (l, 22), 0.0f);
    EXPECT_EQ (intValue (l, 25), 0);
}

TEST (EffectConverters, TypesWithoutConvertersAndUnhandledWords)
{
    EXPECT_FALSE (hasEffectConverter (kModuleBypass));
    EXPECT_TRUE (hasEffectConverter (kModuleMDAFlanger));
    // Seven words is the full length of a Bypass block, which has nothing after its head. Loading
    // it must leave the record as constructed, all zero.
    auto b = effectBlock (kModuleBypass, 7);
    ModuleValueRecord r;
    loadModuleParameters (kModuleBypass, b.data(), (int) b.size(), r, kRate44);
    for (auto w : r.mValues)
        EXPECT_EQ (w, 0u);

    // The words include some in the head, some just past the end of a block, such as Reverb2 word
    // 12, and some inside a block that have no converter, such as Chorus word 8.
    struct Case { int type; int word; };
    const Case cases[] = {
        { kModuleBypass, 7 }, { kModuleReverb2, 3 }, { kModuleReverb2, 12 }, { kModuleBitCrusher, 12 },
        { kModuleChorus, 8 }, { kModuleDelay, 8 }, { kModuleReverb, 8 }, { kModulePlateReverb, 15 },
        { kModuleDistortion, 18 }, { kModuleParamEQ, 7 }, { kModuleParamEQ, 23 },
        { kModuleAnalogDualPhaser, 9 }, { kModuleAnalogDualPhaser, 29 }, { kModuleCompressor, 7 },
        { kModuleMDADegrade, 13 }, { kModuleMDARoundPanner, 9 }, { kModuleMDASubBass, 6 },
    };
    for (const auto& c : cases)
    {
        ModuleValueRecord rec;
        ParameterUpdate out;
        // A refused edit must have no side effects: nothing reported and nothing stored. The raw
        // value 8128 is non-zero, so a stray write would be seen in the record.
        EXPECT_FALSE (updateModuleParameter (c.type, 8128, c.word, out, rec, kRate44)) << c.type << "/" << c.word;
        EXPECT_EQ (out.mReportCount, 0);
        for (auto w : rec.mValues)
            ASSERT_EQ (w, 0u) << c.type << "/" << c.word;
    }
}

TEST (EffectConverters, RateDependentDisplaysFollowTheSampleRate)
{
    // The shortest delay is a fixed 400 samples, so its time depends on the rate: about 4.17 ms
    // here against 9.07 ms at 44100.
    const ConverterGlobals rate96 = ConverterGlobals::forSampleRate (96000.0f);
    ModuleValueRecord r;
    ParameterUpdate out;
    ASSERT_TRUE (updateModuleParameter (kModuleDelay, 0, 9, out, r, rate96));
    EXPECT_NEAR (out.mDisplayValue, 400.0f / 96000.0f * 1000.0f, 1e-4f);
    // The Degrade's hold, the Flanger's delay, the SubBass's tune and the
    // Limiter's release keep their times at every rate: their displays read as at 44.1 kHz.
    struct Case { int type, word; int16_t raw; };
    const Case kept[] = { { kModuleMDADegrade, 9, 16256 }, { kModuleMDAFlanger, 8, 8128 }, { kModuleMDASubBass, 8, 12000 },
                          { kModuleMDALimiter, 10, 4000 } };
    // Gives the same word to both rates and compares the displays with each other, so no expected
    // number has to be written down. The separate reports keep the second call from overwriting
    // the first result.
    for (const Case& c : kept)
    {
        ParameterUpdate at44, at96;
        ASSERT_TRUE (updateModuleParameter (c.type, c.raw, c.word, at44, r, kRate44));
        ASSERT_TRUE (updateModuleParameter (c.type, c.raw, c.word, at96, r, rate96));
        EXPECT_NEAR (at96.mDisplayValue, at44.mDisplayValue, 1e-4f * std::fabs (at44.mDisplayValue)) << c.type;
    }
}

TEST (EffectConverters, DisplaysStayFinite)
{
    // The limiter's attack at 0 divides by log10(0); bad stored words go past the curves.
    ModuleValueRecord r;
    // Beyond the normal range of 0 to 16256, these give x = -1 and about 2.02 and -2.02. The edit
    // must still be accepted, and its display must be neither infinite nor NaN.
    const int16_t raws[] = { 0, -16256, 32767, -32768 };
    for (int16_t raw : raws)
    {
        ParameterUpdate out;
        ASSERT_TRUE (updateModuleParameter (kModuleMDALimiter, raw, 9, out, r, kRate44));
        EXPECT_TRUE (std::isfinite (out.mDisplayValue)) << raw;
        ASSERT_TRUE (updateModuleParameter (kModuleMDASubBass, raw, 10, out, r, kRate44));
        EXPECT_TRUE (std::isfinite (out.mDisplayValue)) << raw;
    }
}
