// The value texts: every display type's format and the ids with rules of
// their own, on the examples the product's documentation gives; the same
// texts under a host locale with decimal commas; and texts that come from
// damaged or out-of-range values stay empty instead of reading past a list.
#include "plugin/KRMParameterTexts.h"
#include "support/CommaLocale.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

using namespace VELTRUM;

namespace
{
struct Values : KRMParameterTextSource
{
    std::map<int, float> values;
    int patternLength = 16;
    float getParameterValue (int id) const override
    {
        const auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
    int getPatternLength (int bank, int pattern) const override
    {
        lastBank = bank;
        lastPattern = pattern;
        return patternLength;
    }
    mutable int lastBank = -1, lastPattern = -1;
};

struct FormatCase
{
    int type;
    float value;
    const char* text;
};

// Display types, from the product's own examples and the format of each type.
const FormatCase kFormats[] = {
    { 0, 5.7f, " 5 db" }, { 0, -3.2f, "-3 db" }, { 0, 0.0f, " 0 db" }, { 0, 12.0f, "12 db" },
    { 1, 50.0f, " 50  Hz" }, { 1, 440.4f, "440  Hz" }, { 1, 1234.0f, "1.2 kHz" }, { 1, 12000.0f, "12  kHz" },
    { 15, 99.6f, " 100  Hz" },
    { 2, 120.0f, "120.0 bpm" }, { 2, 95.25f, " 95.2 bpm" },
    { 3, 0.0f, "Stopped" }, { 3, 1.0f, "Tempo" }, { 3, 4.0f, "Tempo * 4" }, { 3, -2.0f, "Tempo / 2" },
    { 4, 0.125f, "0.12" }, { 8, 3.0f, "3.00" }, { 13, 0.88f, "0.88" }, { 14, -1.5f, "-1.50" },
    { 5, 250.9f, "250 ms" }, { 6, 7.0f, "+7 semitone" }, { 6, -12.0f, "-12 semitone" }, { 6, 0.0f, "+0 semitone" },
    { 9, 1.0f, "ON" }, { 9, 0.99f, "OFF" }, { 9, 0.0f, "OFF" },
    { 11, 50.5f, "50%" }, { 12, 90.0f, "90 deg" },
    { 16, 0.25f, "0.50 left" }, { 16, 0.5f, "centred" }, { 16, 1.0f, "1.00 right" },
    { 19, 4.0f, "1:4.0" },
};
} // namespace

TEST (ParameterTexts, DisplayTypesFormatTheirValues)
{
    for (const auto& c : kFormats)
        EXPECT_EQ (formatParameterValue (c.type, c.value), juce::String (c.text)) << "type " << c.type << " value " << c.value;
}

TEST (ParameterTexts, TextsAreTheSameUnderAHostLocaleWithDecimalCommas)
{
    const krmtest::ScopedCommaLocale comma;
    if (! comma.active())
        GTEST_SKIP() << krmtest::ScopedCommaLocale::kSkipReason;
    ASSERT_EQ (juce::String::formatted ("%.2f", 0.5), "0,50") << "the locale writes commas";
    for (const auto& c : kFormats)
        EXPECT_EQ (formatParameterValue (c.type, c.value), juce::String (c.text)) << "type " << c.type << " value " << c.value;
}

TEST (ParameterTexts, IdsWithRulesOfTheirOwn)
{
    Values s;
    struct Case
    {
        int id;
        float v;
        const char* text;
    };
    const Case cases[] = {
        { 5, 0.0f, "LPF" }, { 5, 1.0f, "BPF" }, { 5, 2.0f, "HPF" }, { 5, 3.0f, "" },
        { 106, 0.0f, "1/2" }, { 106, 0.5f, "1/4" }, { 106, 2.0f, "1/8" },
        { 111, 0.0f, "Repeat" }, { 111, 1.0f, "Tape" }, { 111, 16.0f, "Repeat Mixed" }, { 111, 40.0f, "Pan" },
        { 2382, 0.0f, "TOUCH" }, { 2383, 1.0f, "LATCH" }, { 2384, 0.5f, "LATCH" },
        { 2504, 0.0f, "1 - 8" }, { 2504, 1.0f, " 9 - 16" },
        { 2520, 0.0f, " 1 - 16" }, { 2520, 3.0f, "49 - 64" }, { 2520, 4.0f, "" }, { 2520, 1.5f, "" },
        { 2522, 0.0f, "1/2" }, { 2522, 0.3f, "1/8" }, { 2522, 1.0f, "1/128" }, { 2522, 1.1f, "" }, { 2522, -0.05f, "1/2" },
        { 2522, -0.2f, "" },
        { 2523, 1.0f, "1 step" }, { 2523, 16.0f, "16 steps" },
        { 3172, 1.0f, "Connected" }, { 3172, 0.0f, "Disconnected" },
        { 3203, 1.0f, "-" }, { 3203, 0.94f, "--" }, { 3203, 0.85f, "---" }, { 3203, 1.07f, "++" }, { 3203, 1.2f, "+++" },
        { 3203, 1.02f, "+" },
        // Every other id: its display type's format.
        { 39, -6.0f, "-6 db" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parameterTextOfDisplay (c.id, c.v, c.id == 39 ? 0 : 13, s), juce::String (c.text)) << c.id << " " << c.v;

    // 106 with m = id 2521's value.
    s.values[2521] = 2.0f;
    EXPECT_EQ (parameterTextOfDisplay (106, 1.0f, 13, s), "1/8");
    // An automated or stored value far beyond the range still gives a text.
    EXPECT_EQ (parameterTextOfDisplay (106, std::numeric_limits<float>::infinity(), 13, s), "1/1073741824");
}

TEST (ParameterTexts, TheRollerAndTheSlicerReadTheirCompanionValues)
{
    Values s;
    const std::pair<float, const char*> rates[] = { { 1, "1/4" }, { 2, "1/8" }, { 4, "1/16" }, { 8, "1/32" }, { 3, "" }, { 0, "" } };
    for (const auto& [rate, text] : rates)
    {
        s.values[2529] = rate;
        s.values[2530] = 0.0f;
        EXPECT_EQ (parameterTextOfDisplay (2529, 0.0f, 13, s), juce::String (text).isEmpty() ? juce::String() : juce::String (text) + " Swing") << rate;
        s.values[2530] = 1.0f;
        EXPECT_EQ (parameterTextOfDisplay (2530, 0.0f, 13, s), juce::String (text)) << rate;
    }

    // The slicer size: the effect (111 × 32 as flags) and its size label.
    const struct
    {
        float effect, size;
        const char* text;
    } sizes[] = {
        { 0.0f, 0.0f, "Repeat 1/4" }, { 1.0f / 32.0f, 0.0f, "Tape  8  " }, { 4.0f / 32.0f, 3.0f, "Strobe 1/4 " },
        { 4.0f / 32.0f, 2.0f, "Strobe 1/4'" }, { 1.0f, 5.0f, "Bit Crush 7bits" }, { 16.0f / 32.0f, 1.0f, "Repeat Mix 1/4 " },
        // Sizes beyond the six labels have no label.
        { 0.0f, 6.0f, "Repeat " }, { 0.0f, 9.0f, "Repeat " }, { 0.0f, -1.0f, "Repeat " },
    };
    for (const auto& c : sizes)
    {
        s.values[111] = c.effect;
        EXPECT_EQ (parameterTextOfDisplay (109, c.size, 13, s), juce::String (c.text)) << c.effect << " " << c.size;
    }
}

TEST (ParameterTexts, TheLoopPositionNamesAStepOfTheCurrentPattern)
{
    Values s;
    s.values[2514] = 2.0f;
    s.values[2515] = 5.0f;
    s.patternLength = 16;
    // The whole pattern: h = 8, r = 16 / 8 - 1 = 1, e = 8; v spans steps 1-9.
    EXPECT_EQ (parameterTextOfDisplay (108, 0.0f, 13, s), "Step 1");
    EXPECT_EQ (parameterTextOfDisplay (108, 1.0f, 13, s), "Step 9");
    EXPECT_EQ (s.lastBank, 2);
    EXPECT_EQ (s.lastPattern, 5);
    // Loop divide 1 halves h once: h = 4, r = 3, e = 12.
    s.values[106] = 1.0f;
    EXPECT_EQ (parameterTextOfDisplay (108, 1.0f, 13, s), "Step 13");
    // Move mode: e = L - h.
    s.values[107] = 1.0f;
    EXPECT_EQ (parameterTextOfDisplay (108, 0.5f, 13, s), "Step 7");

    // A pattern of one step has no half: every position is step 1.
    s.patternLength = 1;
    s.values[106] = 0.0f;
    s.values[107] = 0.0f;
    for (float v : { 0.0f, 0.5f, 1.0f })
        EXPECT_EQ (parameterTextOfDisplay (108, v, 13, s), "Step 1") << v;

    // A bank or pattern outside the store (the queued "none", -1) reads no pattern.
    s.lastBank = -1;
    s.values[2514] = -1.0f;
    EXPECT_EQ (parameterTextOfDisplay (108, 1.0f, 13, s), "Step 1");
    EXPECT_EQ (s.lastBank, -1) << "the store is not asked";
    s.values[2514] = 0.0f;
    s.values[2515] = 16.0f;
    parameterTextOfDisplay (108, 1.0f, 13, s);
    EXPECT_EQ (s.lastBank, -1);
}

TEST (ParameterTexts, TextsFitTheHostsTwentyFourCharacters)
{
    // A VST host reads at most 24 bytes of a value text.
    Values s;
    for (int type : { 0, 1, 2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 15, 16, 19 })
        for (float v : { -100.0f, -1.0f, 0.0f, 0.5f, 1.0f, 99.9f, 999.0f, 20000.0f, 99999.0f })
            EXPECT_LE (formatParameterValue (type, v).getNumBytesAsUTF8(), 24u) << type << " " << v;
    for (int id : { 106, 108, 109, 111, 2520, 2522, 2523, 2529, 3172, 3203 })
        for (float v : { -1.0f, 0.0f, 0.5f, 1.0f, 5.0f, 64.0f })
            EXPECT_LE (parameterTextOfDisplay (id, v, 13, s).getNumBytesAsUTF8(), 24u) << id << " " << v;
}
