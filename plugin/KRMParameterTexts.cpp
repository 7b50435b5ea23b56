/*
 * Writes the text shown for a parameter's display value. Ids with a rule of their own are handled
 * first, and the rest are written by display type code. Some rules also read other parameters or a
 * pattern's length through the source, so their text can change while their own value stays the
 * same. Numbers pass through two helpers that deal with values that are not finite or too large
 * before they are written or used as an index.
 */
#include "plugin/KRMParameterTexts.h"

#include "tables/KRMLabelTables.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace VELTRUM
{
namespace texts
{
juce::String formatFixed (double v, int decimals)
{
    if (! std::isfinite (v))
        v = 0.0;
    // std::to_chars writes the shortest exact rounding that "%.Nf" writes in
    // the C locale, and never looks at the process locale.
    char buffer[400];
    // The largest double has 309 digits before the point, so 400 characters leave room for a sign,
    // the point and 89 decimals. Asking for more can end in the "0" below.
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return "0";
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}

int truncate (double v) noexcept
{
    if (! std::isfinite (v))
        return 0;
    // Both limits are tested before the cast, since casting a double outside the int range is
    // undefined.
    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) v;
}
} // namespace texts

using texts::formatFixed;
using texts::truncate;

namespace
{
juce::String integerText (int n) { return juce::String (n); } // digits and a minus sign only

juce::String frequencyText (float v)
{
    // The unit is chosen from the value before rounding: 50 gives " 50  Hz", 440 gives "440  Hz",
    // 2500 gives "2.5 kHz" and 12000 gives "12  kHz".
    if (v < 100.0f)
        return " " + formatFixed (v, 0) + "  Hz";
    if (v < 1000.0f)
        return formatFixed (v, 0) + "  Hz";
    const float k = v * 0.001f;
    if (k < 10.0f)
        return formatFixed (k, 1) + " kHz";
    return formatFixed (k, 0) + "  kHz";
}

juce::String tempoRatioText (float v)
{
    // The two exact values are picked out before the sign decides: 4 gives "Tempo * 4" and -2
    // gives "Tempo / 2".
    if (v == 0.0f)
        return "Stopped";
    if (v == 1.0f)
        return "Tempo";
    if (v > 0.0f)
        return "Tempo * " + integerText (truncate (v));
    return "Tempo / " + integerText (truncate (-v));
}

juce::String panningText (float v)
{
    // The distance from the centre is stretched to 0 to 1, so 0.25 gives "0.50 left" and 0.75
    // gives "0.50 right".
    if (v < 0.5f)
        return formatFixed (1.0f - 2.0f * v, 2) + " left";
    if (v > 0.5f)
        return formatFixed (2.0f * v - 1.0f, 2) + " right";
    return "centred";
}

int intOf (const KRMParameterTextSource& s, int id) { return truncate (s.getParameterValue (id)); }

// Loop divide (106): "1/" and 2 × 2^n, n the number of whole steps of 1 that
// v × m takes while what is left stays above 0.
juce::String loopDivideText (float v, const KRMParameterTextSource& source)
{
    // A multiplier below 1 counts as 1. With m = 1, v = 2 takes two steps and gives 2 << 2, so
    // "1/8"; v = 0.5 still takes one step and gives "1/4"; v = 0 gives "1/2".
    const int m = juce::jmax (1, intOf (source, 2521));
    double rest = (double) v * m;
    int n = 0;
    constexpr int kLargestShift = 29; // 2 × 2^29 still fits an int
    while (rest > 0.0 && n < kLargestShift)
    {
        rest -= 1.0;
        ++n;
    }
    return "1/" + integerText (2 << n);
}

// Loop position (108): the step of the current pattern that the position v
// names, given the loop's length (106 × m halvings of half the pattern) and
// the move mode (107).
juce::String loopPositionText (float v, const KRMParameterTextSource& source)
{
    const int bank = intOf (source, 2514), pattern = intOf (source, 2515);
    // Bank and pattern come from parameter values, so they are checked before the lookup. Outside
    // the store the length is 0, which ends as "Step 1".
    const int length = juce::isPositiveAndBelow (bank, kBankCount) && juce::isPositiveAndBelow (pattern, kPatternsPerBank)
                           ? source.getPatternLength (bank, pattern)
                           : 0;
    const int m = juce::jmax (1, intOf (source, 2521));
    // The upper limit bounds the loop below whatever value 106 holds.
    const int halvings = juce::jlimit (0, 64, truncate (source.getParameterValue (106) * (float) m));

    float h = (float) (length / 2);
    for (int i = 0; i < halvings; ++i)
        h *= 0.5f;

    float e = 0.0f;
    if (h > 0.0f) // a pattern of one step has no half: its only step is step 1
    {
        // e is the furthest offset the loop's start can have. With 16 steps and one halving h is
        // 4; this branch gives 16 - 4 = 12, and the other gives 4 * (16 / 4 - 1) = 12.
        if (source.getParameterValue (107) != 0.0f)
            e = (float) length - h;
        else
        {
            float r = (float) length / h;
            if (r > 1.0f)
                r -= 1.0f;
            e = h * r;
        }
    }
    // Steps are counted from 1: with e = 12, position 0 is step 1, 0.5 is step 7 and 1 is step 13.
    return "Step " + integerText (truncate (e * v + 1.0f));
}

// The slicer's effect names: with the size (109), and alone (111).
const char* const kSlicerEffectNamesWithSize[kSlicerEffectCount] = { "Repeat", "Tape ", "Reverse", "Strobe",
                                                                     "Pan", "Repeat Mix", "Bit Crush" };
const char* const kSlicerEffectNames[kSlicerEffectCount] = { "Repeat", "Tape", "Reverse", "Strobe",
                                                             "Pan", "Repeat Mixed", "Bit Crusher" };

juce::String slicerSizeText (float v, const KRMParameterTextSource& source)
{
    // The current value of 111 is multiplied by 32 to get the flags, whereas the display value of
    // 111 goes into the same lookup as it is. The row indexes the name list unchecked, so the
    // lookup must return one below kSlicerEffectCount.
    const int row = labels::slicerRowOfFlags (truncate (source.getParameterValue (111) * 32.0f));
    return juce::String (kSlicerEffectNamesWithSize[row]) + " " + labels::slicerSizeLabel (row, truncate (v));
}

juce::String resolutionText (float v)
{
    static constexpr int kDenominators[] = { 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 128 };
    // Eleven choices lie 0.1 apart from 0 to 1: 0.5 gives index 5, so "1/16".
    const int i = truncate (v * 10.0f);
    if (! juce::isPositiveAndBelow (i, (int) std::size (kDenominators)))
        return {};
    return "1/" + integerText (kDenominators[i]);
}

juce::String rollerText (const KRMParameterTextSource& source)
{
    juce::String text;
    // The value is matched exactly, not as an index; anything but 1, 2, 4 or 8 leaves the text
    // empty, even when swing applies. A 4 with 2530 at 0 gives "1/16 Swing".
    switch (intOf (source, 2529))
    {
        case 1: text = "1/4"; break;
        case 2: text = "1/8"; break;
        case 4: text = "1/16"; break;
        case 8: text = "1/32"; break;
        default: return {};
    }
    if (source.getParameterValue (2530) < 0.5f)
        text += " Swing";
    return text;
}

juce::String tempoNudgeText (float v)
{
    // One to three signs show how far the value is from 1: 0.92 gives "--", 0.85 gives "---" and
    // 1.07 gives "++". Exactly 1 gives a single minus.
    if (v <= 1.0f)
        return juce::String ("-") + (v < 0.95f ? "-" : "") + (v < 0.9f ? "-" : "");
    return juce::String ("+") + (v > 1.05f ? "+" : "") + (v > 1.1f ? "+" : "");
}
} // namespace

juce::String formatParameterValue (int displayType, float v)
{
    switch (displayType)
    {
        case kDisplayDecibels:
        {
            const int n = truncate (v);
            // Single digits get a leading space: 5 gives " 5 db", while -3 gives "-3 db".
            return (n >= 0 && n <= 9 ? " " : "") + integerText (n) + " db";
        }
        case kDisplayHertz:
        case kDisplayHertzAlt: return frequencyText (v);
        case kDisplayBeatsPerMinute: return (v >= 100.0f ? "" : " ") + formatFixed (v, 1) + " bpm";
        case kDisplayTempoRatio: return tempoRatioText (v);
        case kDisplayMilliseconds: return integerText (truncate (v)) + " ms";
        case kDisplaySemitones:
        {
            const int n = truncate (v);
            // Zero also takes the plus sign, as "+0 semitone".
            return (n >= 0 ? "+" : "") + integerText (n) + " semitone";
        }
        // Only exactly 1 is ON; 0.99 is OFF.
        case kDisplayOnOff: return v == 1.0f ? "ON" : "OFF";
        case kDisplayPercent: return integerText (truncate (v)) + "%";
        case kDisplayDegrees: return integerText (truncate (v)) + " deg";
        case kDisplayPan: return panningText (v);
        case kDisplayRatio: return "1:" + formatFixed (v, 1);
        // A code with no case of its own is written as a plain number with two decimals.
        default: return formatFixed (v, 2);
    }
}

juce::String parameterTextOfDisplay (int id, float v, int code, const KRMParameterTextSource& source)
{
    switch (id)
    {
        case 5:
        {
            static const char* const kTypes[] = { "LPF", "BPF", "HPF" };
            const int t = truncate (v);
            return juce::isPositiveAndBelow (t, 3) ? juce::String (kTypes[t]) : juce::String();
        }
        case 106: return loopDivideText (v, source);
        case 108: return loopPositionText (v, source);
        case 109: return slicerSizeText (v, source);
        case 111: return kSlicerEffectNames[labels::slicerRowOfFlags (truncate (v))];
        case 2382:
        case 2383:
        case 2384: return v == 0.0f ? "TOUCH" : "LATCH";
        case 2504: return v == 0.0f ? "1 - 8" : " 9 - 16";
        case 2520:
        {
            static const char* const kPages[] = { " 1 - 16", "17 - 32", "33 - 48", "49 - 64" };
            // Compared without truncating, so a value between two pages, such as 1.5, gives an
            // empty text.
            for (int page = 0; page < 4; ++page)
                if (v == (float) page)
                    return kPages[page];
            return {};
        }
        case 2522: return resolutionText (v);
        case 2523:
        {
            const int n = truncate (v);
            return integerText (n) + " step" + (n > 1 ? "s" : "");
        }
        case 2529:
        // Both ids show the same combined text, built from their current values; v is not used.
        case 2530: return rollerText (source);
        case 3172: return v == 1.0f ? "Connected" : "Disconnected";
        case 3203: return tempoNudgeText (v);
        default: return formatParameterValue (code, v);
    }
}

} // namespace VELTRUM
