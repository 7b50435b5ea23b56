/*
 * Maps numeric parameter ids to defaults, storage places, value ranges and display names, and
 * links the per-drum ids to their current-drum mirrors and motion values. Ids lie in fixed runs,
 * so a drum or control number is found by subtracting the run's first id. The same literal run
 * starts recur in the default table, the names, the mirrors and the motion functions, and have to
 * change together. Names are built from a KRMParameterNameContext, which supplies values, macro
 * names and whether a preset is current. The only shared state is two tables built on first use
 * and constant afterwards.
 */
#include "kernel/KRMParameterIds.h"

#include "kernel/KRMEffectSlotTables.h"
#include "tables/KRMLabelTables.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace
{
using Ids = KRMParameterIds;

// Defaults of every id, built once.
struct DefaultTable
{
    // The braces zero the whole array, so an id that the constructor doesn't mention has the
    // default 0.
    std::array<float, Ids::kCount> values {};

    DefaultTable()
    {
        // Writes v to count ids, stride apart. There is no bounds check, so a run has to end below
        // kCount.
        auto set = [this] (int first, int count, int stride, float v) {
            for (int i = 0; i < count; ++i)
                values[(size_t) (first + i * stride)] = v;
        };

        // Main block
        values[0] = 0.88f;
        values[1] = 0.37931034f;
        values[6] = 1.0f;
        set (39, 16, 1, 0.78947f); // the drums; the returns (55, 56) start at 0
        set (57, 16, 1, 0.5f);
        set (143, 16, 1, 0.5f);
        set (175, 16, 1, 1.0f);
        set (191, 16, 1, 1.0f);
        // These three runs and the next hold plain numbers, not fractions, which is why
        // kUnitMainRanges leaves them out.
        set (768, 16, 1, 143.0f);
        set (784, 16, 1, 159.0f);
        set (800, 16, 1, 175.0f);
        set (816, 16, 1, 6.0f);
        set (1298, 96, 1, 1.0f);
        set (1394, 96, 1, 1.0f);
        const float globals1494[] = { 1, 0, 0, 0, 1, 1 };
        for (int i = 0; i < 6; ++i)
            values[(size_t) (1494 + i)] = globals1494[i];
        set (1506, 96, 1, 0.5f);
        values[1634] = 1.0f;
        values[1635] = 1.0f;
        // Covers ids 1751 to 2374, the block that motionLaneEnableId addresses, so the lanes start
        // enabled. The literal 39 has to agree with kMotionLanes.
        set (1751, 16 * 39, 1, 1.0f);

        // Preference block
        values[2378] = 1.0f;
        values[2379] = 2.0f;
        values[2381] = 1.0f;
        // Together with id 2386, which stays 0, this makes an identity map: id 2386 + v starts as
        // v for v from 0 to 15.
        for (int v = 1; v <= 15; ++v)
            values[(size_t) (2386 + v)] = (float) v;
        values[2403] = 0.5f;
        set (2408, 4, 1, 1.0f);
        values[2415] = 2.0f;
        values[2418] = 0.5f;

        // Not stored
        values[2496] = -1.0f;

        // Second block
        values[2516] = -1.0f;
        values[2517] = -1.0f;
        values[2529] = 2.0f;
        values[2531] = 1.0f;
        values[3180] = 1.0f;
        values[3203] = 1.0f;
        values[3211] = 1.0f;
    }
};

// Main ids whose values are fractions of a module's full range (or switches),
// beyond the host's 0-766: the sample layers' window and level, the global
// switches, the soft clip and the motion lanes' enables.
constexpr struct { int first, last; } kUnitMainRanges[] = {
    { 0, Ids::kHostCount - 1 }, { 1106, 1489 }, { 1494, 1499 }, { 1506, 1601 }, { 1634, 1637 }, { 1751, 2374 },
};

const DefaultTable& defaults()
{
    // A function-local static is built by the first call, and the language makes that safe when
    // several threads arrive together.
    static const DefaultTable table;
    return table;
}

int intValue (const KRMParameterNameContext& c, int id) noexcept
{
    // Rounds to the nearest integer instead of truncating, so a kind or type that arrives as
    // 2.9999 still reads as 3.
    return (int) std::lround (c.value (id));
}

// L(d): the drum's kind abbreviation and number ("BD 1"); empty while no
// preset is current.
juce::String labelOf (const KRMParameterNameContext& c, int drum)
{
    if (! c.hasCurrentPreset())
        return {};
    return Ids::drumLabel (intValue (c, Ids::kDrumKindFirst + drum), drum);
}

// S(d): L(d), or "Instrument n" for a drum without a label; the returns 16
// and 17 are "Return 1" and "Return 2".
juce::String suffixLabelOf (const KRMParameterNameContext& c, int drum)
{
    // Tested first because only drums 0 to 15 have a kind id; for 16 or 17 labelOf would read an
    // id beyond that run.
    if (drum >= 16)
        return "Return " + juce::String (drum - 15);
    const auto label = labelOf (c, drum);
    return label.isNotEmpty() ? label : "Instrument " + juce::String (drum + 1);
}

// Effect types from the slot type ids (value = type - 22).
int insertType (const KRMParameterNameContext& c, int drum, int effect)
{
    // The two insert slots keep their types in separate runs of 16, from 836 and from 852. Drum
    // 3's second insert is read from id 855, and a stored 0 there means type 22.
    return intValue (c, (effect == 0 ? 836 : 852) + drum) + 22;
}

int topType (const KRMParameterNameContext& c, int which) // 0 master 1, 1 master 2, 2 return 1, 3 return 2
{
    return intValue (c, 832 + which) + 22;
}

// A send is named after the effect in the return it feeds: send 1 uses return 1 (index 2), send 2
// uses return 2 (index 3). Changing a return's effect type therefore changes the send names of all
// 16 drums.
juce::String sendText (const KRMParameterNameContext& c, int send)
{
    return " Send " + juce::String (send) + ": " + fxTypeName (topType (c, send == 1 ? 2 : 3));
}

// A macro's name: L(d), a blank and the name assigned to it in the preset
// (at most 255 characters); "Param k" while no preset is current or the
// preset assigns no name.
juce::String macroLabel (const KRMParameterNameContext& c, int drum, int macro)
{
    constexpr int kLongestMacroName = 255;
    juce::String assigned;
    if (c.hasCurrentPreset())
        assigned = c.macroName (drum, macro).substring (0, kLongestMacroName);
    // One test serves both cases, no current preset and a preset without a name for this macro,
    // because assigned is empty in each.
    if (assigned.isEmpty())
        assigned = "Param " + juce::String (macro + 1);
    return labelOf (c, drum) + " " + assigned;
}

// The name of control n of an effect type, after a slot label a (1 or 2 for
// a drum's inserts, 0 for the returns and master effects): " <type> a <name>"
// or " <type> <name>"; a control the type does not have is " Fx a Parameter
// n+1" or " Parameter n+1".
juce::String effectControlName (int label, int type, int control)
{
    // A null label means that the type has no such control, and the numbered fallback names below
    // take over.
    if (const char* name = fxControlLabel (type, control))
    {
        const juce::String typeName (juce::String (fxTypeName (type)).substring (0, 255));
        if (label != 0)
            return " " + typeName + " " + juce::String (label) + " " + name;
        return " " + typeName + " " + name;
    }
    if (label != 0)
        return " Fx " + juce::String (label) + " Parameter " + juce::String (control + 1);
    return " Parameter " + juce::String (control + 1);
}

/** "LPF", "BPF" or "HPF" and the suffix for master filter type 0, 1 or 2 (id 5 x 2,
    truncated); no name for any other type. */
juce::String masterFilterName (const KRMParameterNameContext& c, const char* suffix)
{
    static const char* const prefixes[3] = { "LPF", "BPF", "HPF" };
    const float scaled = c.value (5) * 2.0f;
    // Checked before the cast, since converting an out-of-range float to int is undefined. Written
    // as a negated range, it also turns NaN away.
    if (! (scaled > -1.0f && scaled < 3.0f))
        return {};
    // A value of 0.49 scales to 0.98 and gives index 0, 0.5 gives 1, and 1.0 gives 2. Scaled
    // values between -1 and 0 also truncate to 0, so the index stays within the three prefixes.
    const int t = (int) scaled; // toward zero
    return juce::String (prefixes[t]) + suffix;
}
} // namespace

//==============================================================================
float KRMParameterNameContext::value (int id) const
{
    // The plain context answers with defaults, so names can be built without a loaded preset.
    return KRMParameterIds::defaultValue (id);
}

juce::String KRMParameterNameContext::macroName (int, int) const
{
    return {};
}

bool KRMParameterNameContext::hasCurrentPreset() const
{
    return false;
}

//==============================================================================
const std::array<int, KRMParameterIds::kHostCount>& KRMParameterIds::hostParameterIds() noexcept
{
    // Each position holds its own number, so an index into this list and the parameter id are
    // interchangeable.
    static const auto ids = [] {
        std::array<int, kHostCount> a {};
        for (int i = 0; i < kHostCount; ++i)
            a[(size_t) i] = i;
        return a;
    }();
    return ids;
}

// The ranges are tested in turn and the first match wins. An id in a gap between them, or outside
// them all, is kNone.
KRMParameterIds::Storage KRMParameterIds::storageOf (int id) noexcept
{
    if (id >= 0 && id < kMainCount)
        return Storage::kMain;
    if (id >= kPreferenceFirst && id < kPreferenceFirst + kPreferenceCount)
        return Storage::kPreference;
    if (id >= kDrumKindFirst && id < kDrumKindFirst + 16)
        return Storage::kKitDrumKind;
    if (id >= kGeneratorFirst && id < kGeneratorFirst + 16)
        return Storage::kKitGenerator;
    if (id >= kSecondFirst && id < kCount)
        return Storage::kSecond;
    return Storage::kNone;
}

// Gives the position within the block that storageOf names, not a global offset, so a caller needs
// both results to find a value. The subtraction can't go negative, because storageOf has already
// checked the range.
int KRMParameterIds::storageIndex (int id) noexcept
{
    switch (storageOf (id))
    {
        case Storage::kMain: return id;
        case Storage::kPreference: return id - kPreferenceFirst;
        case Storage::kKitDrumKind: return id - kDrumKindFirst;
        case Storage::kKitGenerator: return id - kGeneratorFirst;
        case Storage::kSecond: return id - kSecondFirst;
        case Storage::kNone: break;
    }
    // Reached for kNone; callers have to test for -1 before indexing.
    return -1;
}

float KRMParameterIds::defaultValue (int id, float creationArgument) noexcept
{
    // Guards the array access below; an unknown id reads as 0 instead of running off the table.
    if (! isValid (id))
        return 0.0f;
    // This id's default comes from the caller, so it bypasses the shared table.
    if (id == kCreationArgument)
        return creationArgument;
    return defaults().values[(size_t) id];
}

// An id outside the main block gets a default-constructed Range. Inside it, the listed runs are 0
// to 1 and the rest get the full signed 16-bit span: id 766 is a fraction, while id 768, whose
// default is 143, is not.
KRMParameterIds::Range KRMParameterIds::mainValueRange (int id) noexcept
{
    if (id < kMainFirst || id >= kMainFirst + kMainCount)
        return {};
    for (const auto& r : kUnitMainRanges)
        if (id >= r.first && id <= r.last)
            return { 0.0f, 1.0f };
    return { -32768.0f, 32767.0f };
}

// The key is the id's position in the preference block as decimal text, so the first preference
// has key "0". Inserting an id in the middle of the block would shift the keys of those after it.
juce::String KRMParameterIds::preferenceKey (int id)
{
    if (storageOf (id) != Storage::kPreference)
        return {};
    return juce::String (id - kPreferenceFirst);
}

juce::String KRMParameterIds::drumLabel (int kind, int drum)
{
    // A drum of no kind (0, or a stored kind outside the table) has no label,
    // so that the names fall back to "Instrument n" and "Drum n" rather than
    // a bare number.
    const auto& abbreviation = labels::drumKindAbbreviation (kind);
    if (abbreviation.isEmpty())
        return {};
    return abbreviation + " " + juce::String (drum + 1);
}

juce::String KRMParameterIds::name (int id)
{
    // This context has no current preset, so drum names come out as "Instrument n" and macros as
    // "Param k".
    const KRMParameterNameContext defaultsOnly;
    return name (id, defaultsOnly);
}

// Fixed names are looked up first, then the runs of ids. An empty result means that the id is
// invalid or has no name, as with 816. Names are not unique (1 and 3206 are both "BPM Speed"), so
// they can't serve as keys.
juce::String KRMParameterIds::name (int id, const KRMParameterNameContext& c)
{
    if (! isValid (id))
        return {};

    // Half-open test: in (7, 16) accepts 7 to 22.
    auto in = [id] (int first, int count) { return id >= first && id < first + count; };

    switch (id)
    {
        case 0: return "Main Volume";
        case 1: return "BPM Speed";
        case 2: return "Shuffle Amount";
        // The names of ids 3, 4 and 6 depend on the value of id 5, so they change whenever the
        // master filter type does.
        case 3: return masterFilterName (c, " Cut");
        case 4: return masterFilterName (c, " Res");
        case 5: return "Master Filter";
        case 6: return masterFilterName (c, " Bypass");
        case 105: return "Loop Mode";
        case 106: return "Loop Divide";
        case 107: return "Loop Move Mode";
        case 108: return "Loop Position";
        case 109: return "Slicer Size";
        case 110: return "Slicer Bypass";
        case 111: return "Slicer Effect";
        case 1637: return "Soft Clip";
        case 2378: return "Follow Mode";
        case 2381: return "Quantize Record";
        case 2382: return "Filter Mode";
        case 2383: return "Slicer Mode";
        case 2384: return "Roller Mode";
        case 2504: return "Show Instruments";
        case 2519: return "Accent Mode";
        case 2520: return "Current Steps";
        case 2522: return "Pattern Resolution";
        case 2523: return "Pattern Length";
        case 2525: return "Song Mode";
        case 2529:
        case 2530: return "Roller";
        case 2532: return "Metronome";
        case 3172: return "Kelvo Controller";
        case 3203: return "Tempo";
        case 3206: return "BPM Speed";
        default: break;
    }

    auto S = [&c] (int drum) { return suffixLabelOf (c, drum); };
    if (in (7, 16)) return S (id - 7) + " Mute";
    if (in (23, 16)) return S (id - 23) + " Solo";
    // Eighteen ids, not 16: 55 and 56 are the volumes of the two returns, which S names as drums
    // 16 and 17.
    if (in (39, 18)) return S (id - 39) + " Volume";
    if (in (57, 16)) return S (id - 57) + " Panning";
    if (in (73, 16)) return S (id - 73) + sendText (c, 1);
    if (in (89, 16)) return S (id - 89) + sendText (c, 2);
    // These ids lie inside the host's range 0-766, so they get a placeholder name instead of an
    // empty one.
    if (in (112, 31) || in (239, 48)) return "Parameter " + juce::String (id) + " (unused)";
    if (in (143, 16)) return macroLabel (c, id - 143, 0);
    if (in (159, 16)) return macroLabel (c, id - 159, 1);
    if (in (175, 16)) return macroLabel (c, id - 175, 2);
    if (in (191, 16)) return S (id - 191) + " Cutoff";
    if (in (207, 16)) return S (id - 207) + " Resonance";
    if (in (223, 16)) return S (id - 223) + " Filter Type";
    if (in (287, 16)) return macroLabel (c, id - 287, 3);
    if (in (303, 16)) return macroLabel (c, id - 303, 4);
    if (in (319, 16)) return macroLabel (c, id - 319, 5);
    // Twelve controls for each drum, drum after drum: id 400 is 65 past the start, so it is drum
    // 5, control 5, both counted from 0.
    if (in (335, 192))
    {
        const int drum = (id - 335) / 12;
        return labelOf (c, drum) + effectControlName (1, insertType (c, drum, 0), (id - 335) % 12);
    }
    if (in (527, 192))
    {
        const int drum = (id - 527) / 12;
        return labelOf (c, drum) + effectControlName (2, insertType (c, drum, 1), (id - 527) % 12);
    }
    // The returns' ids come before the master effects' here, but topType counts the masters as 0
    // and 1 and the returns as 2 and 3.
    if (in (719, 12)) return "Return 1 " + effectControlName (0, topType (c, 2), id - 719);
    if (in (731, 12)) return "Return 2 " + effectControlName (0, topType (c, 3), id - 731);
    if (in (743, 12)) return "Master FX 1" + effectControlName (0, topType (c, 0), id - 743);
    if (in (755, 12)) return "Master FX 2" + effectControlName (0, topType (c, 1), id - 755);
    if (in (768, 16)) return S (id - 768) + " Param 1 ";
    if (in (784, 16)) return S (id - 784) + " Param 2 ";
    if (in (800, 16)) return S (id - 800) + " Param 3 ";
    if (in (2424, 16)) return S (id - 2424) + " Trig";
    if (in (2440, 4)) return "Bank " + kBankLetters[id - 2440];
    if (in (2444, 16)) return "Pattern " + juce::String (id - 2443);
    // These six ids stand for whichever drum is current, so their names follow kCurrentDrum as
    // well as the drum's kind.
    if (in (2498, 6))
    {
        const int drum = currentDrumFromValue (c.value (kCurrentDrum));
        // Uses labelOf and not S, because the fallback here is "Drum n" instead of "Instrument n".
        auto label = labelOf (c, drum);
        if (label.isEmpty())
            label = "Drum " + juce::String (drum + 1);
        switch (id)
        {
            case 2498: return label + " Volume";
            case 2499: return label + " Panning";
            case 2500: return label + " Cutoff";
            case 2501: return label + " Resonance";
            case 2502: return label + sendText (c, 1);
            default: return label + sendText (c, 2);
        }
    }
    if (in (2506, 8)) return "Pad " + juce::String (id - 2505) + "\nPress (Mute/Solo/Select)";
    return {};
}

//==============================================================================
int KRMParameterIds::currentDrumMirrorOf (int id) noexcept
{
    // Stops at 55 although the volume run goes on to 56: the two returns are never the current
    // drum and have no mirror.
    if (id >= 39 && id < 55) return 2498;
    if (id >= 57 && id < 73) return 2499;
    if (id >= 191 && id < 207) return 2500;
    if (id >= 207 && id < 223) return 2501;
    if (id >= 73 && id < 89) return 2502;
    if (id >= 89 && id < 105) return 2503;
    return -1;
}

// The reverse of currentDrumMirrorOf once a drum is given: mirror 2500 with drum 3 is id 194, and
// 194 maps back to 2500. A drum outside 0 to 15 or an id that is not a mirror gives -1.
int KRMParameterIds::drumIdOfMirror (int mirrorId, int drum) noexcept
{
    if (drum < 0 || drum >= 16)
        return -1;
    switch (mirrorId)
    {
        case 2498: return 39 + drum;
        case 2499: return 57 + drum;
        case 2500: return 191 + drum;
        case 2501: return 207 + drum;
        case 2502: return 73 + drum;
        case 2503: return 89 + drum;
        default: return -1;
    }
}

// Spreads 0..1 over 16 drums in steps of 1/15, rounding to the nearest: 0.4 becomes 6.5 after the
// added half and truncates to drum 6. Values beyond either end land on drum 0 or 15.
int KRMParameterIds::currentDrumFromValue (float value) noexcept
{
    // Bounded first, so that any value a host sends converts to an integer.
    return std::clamp ((int) (std::clamp (value, -1.0f, 2.0f) * 15.0f + 0.5f), 0, 15);
}

int KRMParameterIds::motionLaneEnableId (int drum, int lane) noexcept
{
    if (drum < 0 || drum >= 16 || lane < 0 || lane >= kMotionLanes)
        return -1;
    return 1751 + kMotionLanes * drum + lane;
}

// Finds the parameter that a motion lane drives. Lanes 0-11 are the drum's own controls in the
// order of kBases, 12-23 its first insert's controls and 24-35 its second's; higher lanes have no
// base and give -1. Drum 2, lane 14 is 335 + 24 + 2 = 361.
int KRMParameterIds::motionLaneBaseId (int drum, int lane) noexcept
{
    static constexpr int kBases[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
    if (drum < 0 || drum >= 16 || lane < 0)
        return -1;
    if (lane < 12)
        return kBases[lane] + drum;
    if (lane < 24)
        return 335 + 12 * drum + (lane - 12);
    if (lane < 36)
        return 527 + 12 * drum + (lane - 24);
    return -1;
}

// The layout changes at lane 12. Below it, values are grouped by lane with 16 drums each, so drum
// 2, lane 3 is 2566 + 48 + 2 = 2616. From there on they are grouped by drum with 12 controls each,
// so drum 2, lane 14 is 2758 + 24 + 2 = 2784.
int KRMParameterIds::motionValueId (int drum, int lane) noexcept
{
    if (drum < 0 || drum >= 16 || lane < 0)
        return -1;
    if (lane < 12)
        return 2566 + 16 * lane + drum;
    if (lane < 24)
        return 2758 + 12 * drum + (lane - 12);
    if (lane < 36)
        return 2950 + 12 * drum + (lane - 24);
    return -1;
}

// Undoes motionValueId to recover drum and lane, then asks motionLaneBaseId for the parameter. Its
// three run starts have to match the literals in motionValueId.
int KRMParameterIds::motionValueBaseId (int id) noexcept
{
    constexpr int kFirstLaneValue = 2566, kFirstInsertValue = 2758, kFirstSecondInsertValue = 2950;
    constexpr int kLastValue = kFirstSecondInsertValue + 16 * 12 - 1;
    if (id < kFirstLaneValue || id > kLastValue)
        return -1;
    // In this run the remainder is the drum and the quotient the lane: 2616 is 50 past the start,
    // so drum 2, lane 3, which is id 59.
    if (id < kFirstInsertValue)
        return motionLaneBaseId ((id - kFirstLaneValue) % 16, (id - kFirstLaneValue) / 16);
    const int first = id < kFirstSecondInsertValue ? kFirstInsertValue : kFirstSecondInsertValue;
    // For the inserts the roles swap, with the remainder as control and the quotient as drum: 2784
    // is 26 past 2758, so lane 14 of drum 2, which is id 361.
    const int lane = (id < kFirstSecondInsertValue ? 12 : 24) + (id - first) % 12;
    return motionLaneBaseId ((id - first) / 12, lane);
}

} // namespace VELTRUM
