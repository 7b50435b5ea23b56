/*
 * Converts a module's stored block into its value record on a load, and one edited word into
 * record values plus a ParameterUpdate on an edit. loadModuleParameters and updateModuleParameter
 * first try the effect converters and otherwise take a load and update pair from moduleConverter.
 * Many types share one word function between both paths; others have a load of their own, where
 * the block version, the order of words or gaps between them matter. The record is the state the
 * two paths share, so values derived from several words are worked out again after the values they
 * read.
 */
#include "engine/model/ModuleConverters.h"

#include "engine/dsp/BeatRepeater.h"
#include "engine/dsp/BodShiftCore.h"
#include "engine/dsp/CVModulator.h"
#include "engine/dsp/KarplusStrongCore.h"
#include "engine/dsp/LfoCore.h"
#include "engine/dsp/MiniMixerCore.h"
#include "engine/dsp/RingModCore.h"
#include "engine/dsp/SpringMassCore.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ConverterFrame.h"
#include "engine/model/EffectConverters.h"
#include "engine/model/ModuleTypes.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{

using namespace converters;

namespace
{
// A NaN fails both comparisons and comes back unchanged.
float clamp01 (float x) noexcept { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }
float gainFromDecibels (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
float percent (float x) noexcept { return 100.0f * x; }

// The header is read as a copy, changed and written back as a whole. Keeping the version in the
// record lets a later edit ask which layout was loaded, as updateOscillator does.
void storeBlockVersion (ValueRecordRef record, const BlockWords& b) noexcept
{
    ModuleRecordHeader h = record.header();
    setRecordBlockVersion (h, b.version());
    record.setHeader (h);
}

/** Runs a shared word converter over words first..last for a load (nothing reported). */
template <typename Fn>
void loadWords (const BlockWords& b, ValueRecordRef r, int first, int last, Fn&& fn)
{
    // The null update is what makes this a load: the writer stores values and has nowhere to
    // report them.
    ValueWriter v { r, nullptr };
    // The last word is included. The converter's result is dropped, so a word it refuses inside
    // the range is passed over.
    for (int w = first; w <= last; ++w)
        fn (w, b.raw (w), v);
}

/** A word converter shared by a type's load and update. */
using WordConverter = bool (*) (int w, int raw, ValueWriter& v) noexcept;

/** The load of a type whose words first..last each go through its word converter. */
template <WordConverter Fn, int First, int Last>
void loadByWords (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // The converter is a template argument, so each instance is a plain function that fits LoadFn
    // and can be listed in moduleConverter.
    loadWords (b, r, First, Last, Fn);
}

/** The update of such a type: the one word through the same converter, reported. */
template <WordConverter Fn>
bool updateByWord (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // The same converter as the load, now with the caller's update attached, so an edit and a
    // reload store the same value for a word.
    ValueWriter v { r, &out };
    return Fn (w, raw, v);
}

//==============================================================================
// Keyboard (2)
void keyboardSlide (float x, ValueWriter& v) noexcept
{
    const float time = glideCurve (x) * 13600.0f;
    float coefficient = 1.0f;
    // A time of 0 would divide by zero; the coefficient then stays 1, a slide that arrives in a
    // single step.
    if (time != 0.0f)
    {
        const float d = -1.0f / time;
        // The bracket is the series of e to the power d up to the third order, so the coefficient
        // is close to 1 - exp (-1 / time). A time of 100 gives d = -0.01 and a coefficient of
        // about 0.00995.
        coefficient = 1.0f - (1.0f + d + d * d / 2.0f + d * d * d / 6.0f);
    }
    v.setFloat (4, time);
    v.setFloat (5, coefficient);
}

void loadKeyboard (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    storeBlockVersion (r, b);
    ValueWriter v { r, nullptr };
    keyboardSlide (b.x (7), v);
    // Blocks before version 4 hold four records of six words, later ones four of eight. Record k =
    // 2 therefore starts at word 20 in the old layout and at word 24 in the new one.
    const bool shortRecords = b.version() < 4;
    for (int k = 0; k < 4; ++k)
    {
        const int base = shortRecords ? 8 + 6 * k : 8 + 8 * k;
        // Three byte fields and a flag share one value: bits 0-7, 8-15 and 16-23 from the first
        // three words and bit 24 from the fifth. Masking each word keeps a negative raw from
        // spilling into its neighbours.
        uint32_t packed = ((uint32_t) b.raw (base) & 0xffu)
                        | (((uint32_t) b.raw (base + 1) & 0xffu) << 8)
                        | (((uint32_t) b.raw (base + 2) & 0xffu) << 16)
                        | (((uint32_t) b.raw (base + 4) & 1u) << 24);
        if (shortRecords)
        {
            // A six-word record has no words for these two, so bit 25 is set and the matching
            // value is 0.
            packed |= 1u << 25;
            r.setFloat (9 + 3 * k, 0.0f);
        }
        else
        {
            packed |= ((uint32_t) b.raw (base + 7) & 1u) << 25;
            r.setFloat (9 + 3 * k, b.x (base + 6));
        }
        // Each record fills three ids: 7, 8 and 9 for the first, up to 16, 17 and 18 for the
        // fourth. updateKeyboard has to use the same arithmetic.
        r.setBits (7 + 3 * k, packed);
        r.setFloat (8 + 3 * k, b.x (base + 3));
    }
}

bool updateKeyboard (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    const float x = position (raw);
    if (w == 5)
    {
        r.setFloat (6, x); // the trig state is kept without a report
        return true;
    }
    if (w == 7)
    {
        keyboardSlide (x, v);
        v.display (x, kDisplayMilliseconds);
        return true;
    }
    if (w < 8 || w > 39)
        return false;
    // Edits address the records in the eight-word layout: word 27 is record (27 - 8) / 8 = 2 and
    // field 19 % 8 = 3.
    const int k = (w - 8) / 8;
    const int field = (w - 8) % 8;
    const int packedId = 7 + 3 * k;
    // The whole packed value is fetched first, so that changing one field leaves the others as
    // they are.
    uint32_t packed = r.bits (packedId);
    auto setField = [&] (int shift, uint32_t mask, uint32_t value) {
        // Clears the field, then inserts the masked value. What gets reported is the complete
        // packed value under its id, and the display receives a kind without a number.
        packed = (packed & ~(mask << shift)) | ((value & mask) << shift);
        v.setInt (packedId, (int32_t) packed);
        out.setDisplayKindOnly (kDisplayPlainField);
    };
    switch (field)
    {
        case 0: setField (0, 0xffu, (uint32_t) raw); return true;
        case 1: setField (8, 0xffu, (uint32_t) raw); return true;
        case 2: setField (16, 0xffu, (uint32_t) raw); return true;
        case 3:
            v.setFloat (8 + 3 * k, x);
            // Bit 25 of the same record selects a two-sided display: x = 0.25 shows -0.5 with the
            // bit set and 0.25 without it. The stored value is x either way.
            v.display ((packed & (1u << 25)) != 0 ? 2.0f * x - 1.0f : x, kDisplayNumber);
            return true;
        case 4: setField (24, 1u, (uint32_t) raw); return true;
        case 5: return false; // bend range is not read
        case 6:
            v.setFloat (9 + 3 * k, x);
            v.display (2.0f * x - 1.0f, kDisplayNumber);
            return true;
        // Field 7 is the one left over, since the remainder runs from 0 to 7 and the rest have
        // cases above.
        default: setField (25, 1u, (uint32_t) raw); return true;
    }
}

//==============================================================================
// Oscillator (3)
void oscillatorPitch (ValueWriter& v) noexcept
{
    // Combines the range (id 5), the coarse tune (id 8) and the fine tune (id 7) into the one
    // ratio in id 20. It reads them from the record, so it has to run after whichever of them
    // changed.
    v.setFloat (20, semitoneRatio (v.getFloat (5)) * v.getFloat (8) * v.getFloat (7) * 0.5946f);
}

void oscillatorRange (int raw, ValueWriter& v) noexcept
{
    static const float kModel2Offsets[5] = { 0.0f, 7.0f, 12.0f, 19.0f, 24.0f };
    const int model = v.getInt (4);
    // Model 2 picks from its table with the index held to 0 to 4; other models step by 12
    // semitones. Raw 2 therefore means 12 semitones for model 2 and 24 for the rest. The model in
    // id 4 must already be stored.
    v.setFloat (5, model == 2 ? kModel2Offsets[clampInt (raw, 0, 4)] : (float) raw * 12.0f);
}

float oscillatorCoarse (int raw, ValueWriter& v) noexcept
{
    // Cut to whole semitones towards zero, from -24 to +24: x = 0.76 gives 12.48 and becomes 12, x
    // = 0.24 becomes -12.
    const float s = (float) (int) ((position (raw) - 0.5f) * 48.0f);
    v.setFloat (8, semitoneRatio (s));
    return s;
}

/** A wave-out code; model 3 narrows the width for codes 1, 8 and 9 (8 and 9 are stored as 1). */
bool oscillatorWave (int wave, int raw, ValueWriter& v) noexcept
{
    int code = raw;
    // Tells the caller that id 6 was changed as well, so that an update can report it.
    bool widthSet = false;
    if (v.getInt (4) == 3)
    {
        if (code == 1) { v.setFloat (6, 0.48f); widthSet = true; }
        else if (code == 8) { v.setFloat (6, 0.29f); code = 1; widthSet = true; }
        else if (code == 9) { v.setFloat (6, 0.17f); code = 1; widthSet = true; }
    }
    // The four waves sit side by side in ids 10 to 13.
    v.setInt (10 + wave, code);
    return widthSet;
}

void loadOscillator (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    storeBlockVersion (r, b);
    ValueWriter v { r, nullptr };
    // Blocks before version 3 hold a single wave and no words for ids 22 to 24; both tests below
    // fill those in.
    const bool current = b.version() >= 3;
    // The model goes first, because the range, the width curve and the wave codes below read it
    // back from id 4.
    v.setInt (4, b.raw (5));
    oscillatorRange (b.raw (7), v);
    // The width has to be set before the waves: with model 3, wave codes 1, 8 and 9 replace it by
    // a fixed width, and the other order would undo that.
    v.setFloat (6, oscillatorWidthCurve (v.getInt (4), b.x (8)));
    v.setFloat (7, semitoneRatio ((b.x (9) - 0.5f) * 2.0f));
    oscillatorCoarse (b.raw (10), v);
    v.setInt (9, b.raw (11));
    oscillatorWave (0, b.raw (12), v);
    if (current)
    {
        for (int wave = 1; wave < 4; ++wave)
            oscillatorWave (wave, b.raw (12 + wave), v);
    }
    else
    {
        // The three waves an old block does not have get code 11.
        v.setInt (11, 11);
        v.setInt (12, 11);
        v.setInt (13, 11);
    }
    v.setInt (14, b.raw (16));
    v.setInt (21, b.raw (17));
    v.setFloat (15, 0.2973f); // the level of every model; "driver frequency" is overridden
    if (current)
    {
        v.setInt (22, b.raw (20));
        v.setFloat (23, oscillatorPwmRateCurve (b.x (21)));
        v.setFloat (24, b.x (22));
    }
    else
    {
        v.setInt (22, 0);
        v.setFloat (23, 0.5f);
        v.setFloat (24, 0.5f);
    }
    // Comes last, once ids 5, 7 and 8 are all in place.
    oscillatorPitch (v);
}

bool updateOscillator (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    const float x = position (raw);
    switch (w)
    {
        case 5: v.setInt (4, raw); v.display ((float) raw, kDisplayChoice); return true;
        // A new range changes the combined ratio, so the pitch is worked out again. Words 9 and 10
        // do the same for the fine and coarse tune.
        case 7: oscillatorRange (raw, v); oscillatorPitch (v); v.display ((float) raw, kDisplayPlainField); return true;
        case 8:
            // The width curve depends on the model the record holds at this moment.
            v.setFloat (6, oscillatorWidthCurve (v.getInt (4), x));
            v.display (percent (v.getFloat (6)), kDisplayPercent);
            return true;
        case 9:
            v.setFloat (7, semitoneRatio ((x - 0.5f) * 2.0f));
            oscillatorPitch (v);
            v.display (v.getFloat (7), kDisplayPlain);
            return true;
        case 10:
        {
            // The helper stores a ratio and returns the semitones, which is what the display
            // shows.
            const float s = oscillatorCoarse (raw, v);
            oscillatorPitch (v);
            v.display (s, kDisplaySemitones);
            return true;
        }
        // Handled without a display: the value is stored, and the caller still gets true.
        case 11: v.setInt (9, raw); return true;
        case 12: case 13: case 14: case 15:
        {
            // A record loaded from a block before version 3 uses one wave, and the load gave the
            // other three their fixed code. Editing those is refused, with nothing written.
            if (w > 12 && getRecordBlockVersion (r.header()) < 3)
                return false;
            // Report the wave first, then the width it set.
            ValueWriter quiet { r, nullptr };
            // The helper writes the width before the wave. A writer without an update keeps that
            // order out of the report, and the two lines below report in the intended order.
            const bool widthSet = oscillatorWave (w - 12, raw, quiet);
            // Reads the value back from the record, so for model 3 a raw code of 8 is reported as
            // the 1 that was stored.
            v.reportCurrent (10 + w - 12);
            if (widthSet)
                v.reportCurrent (6);
            return true;
        }
        case 16: v.setInt (14, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 17: v.setInt (21, raw); return true;
        case 20: v.setInt (22, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 21:
            v.setFloat (23, oscillatorPwmRateCurve (x));
            v.display (v.getFloat (23), kDisplayHertz);
            return true;
        case 22: v.setFloat (24, x); v.display (x, kDisplayNumber); return true;
        default: return false;
    }
}

//==============================================================================
// Filter (4)
void selectFilterMixRecord (ValueWriter& v) noexcept
{
    // The selection is worked out from the kind, type and subtype already in the record, so these
    // have to be stored before the call.
    const int kind = v.getInt (4);
    if (kind == 3)
        v.mRecord.setInt (9, 1);
    // Read after the kind 3 rule above, so that the selection follows the forced type 1 and not
    // the type asked for.
    const int type = v.getInt (9);
    const int subtype = v.getInt (10);
    // Starts from the present selection, which stays in force when the kind is not 2 and the type
    // lies outside 0 to 7.
    int selection = v.getInt (kFilterMixRecordId);
    // For kind 2 the two switches give four selections: neither set 0, subtype alone 1, type alone
    // 4, both 5.
    if (kind == 2)
        selection = type != 0 ? (subtype != 0 ? 5 : 4) : (subtype != 0 ? 1 : 0);
    else if (type == 0 || type == 7)
        selection = 0;
    else if (type >= 1 && type <= 6)
        selection = type;
    // The clamp also covers a selection carried over from earlier content of the record, since
    // that one was not computed here.
    v.mRecord.setInt (kFilterMixRecordId, clampInt (selection, 0, 7));
}

/** Sets the resonance base (id 16) and input gain (id 11) by kind. */
void filterModeConstants (ValueRecordRef r) noexcept
{
    const int kind = r.getInt (4);
    const int type = r.getInt (9);
    const int subtype = r.getInt (10);
    switch (kind)
    {
        case 0: r.setFloat (16, 0.01f); r.setFloat (11, 0.5f); return;
        case 1: r.setFloat (16, 0.02f); r.setFloat (11, 1.7f); return;
        case 2:
            r.setFloat (11, 1.6f);
            // With type and subtype both non-zero, the resonance base stays at whatever the record
            // held.
            if (type == 0 || subtype == 0)
                r.setFloat (16, 0.04f);
            return;
        case 3: r.setFloat (16, -0.2f); r.setFloat (11, 0.8f); return;
        // Kind 7 sets its gain here and leaves the resonance base to filterKindBase, which writes
        // it for types 0, 1 and 4.
        case 7: r.setFloat (11, 0.5f); return;
        default: r.setFloat (16, 0.01f); r.setFloat (11, 1.0f); return;
    }
}

void filterKindBase (ValueRecordRef r) noexcept
{
    // Has to run after filterModeConstants: for kind 1 it replaces the 0.02 set there with 0.2,
    // and the other order would leave 0.02.
    const int kind = r.getInt (4);
    const int type = r.getInt (9);
    if (kind == 1)
        r.setFloat (16, 0.2f);
    else if (kind == 7 && (type == 0 || type == 1 || type == 4))
        r.setFloat (16, 0.1f);
}

/** The filter kinds the engines define are 0, 1, 2, 3 and 7; a stored kind between
    them reads as 3 and one outside them as the nearest end, so that no engine runs
    without its output gain. */
int filterKind (int raw) noexcept
{
    if (raw <= 0)
        return 0;
    if (raw >= 7)
        return 7;
    // Kinds 4, 5 and 6 become 3; the two tests above have already dealt with both ends, so -2
    // gives 0 and 12 gives 7.
    return raw > 3 ? 3 : raw;
}

void loadFilter (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // Stored through filterKind, so that the switches on the kind further down meet one of the
    // five defined values.
    r.setInt (4, filterKind (b.raw (5)));
    r.setFloat (5, b.x (7));
    r.setFloat (6, b.x (8));
    r.setFloat (8, b.x (10));
    r.setInt (9, b.raw (11));
    r.setInt (10, b.raw (12));
    // This value does not outlast the load: filterModeConstants below writes id 11 for every kind.
    r.setFloat (11, b.x (13));
    r.setFloat (12, (float) b.raw (14) / kFullScale / kFullScale);
    r.setInt (13, b.raw (15));
    r.setFloat (14, b.x (16));
    r.setInt (15, b.raw (17));
    ValueWriter v { r, nullptr };
    // The selection comes first because it may change the type to 1, and the two calls that set
    // the constants read the type.
    selectFilterMixRecord (v);
    filterModeConstants (r);
    // A narrow band around 1: x = 0 gives 0.9, 0.5 gives 1.0 and 1 gives 1.1.
    r.setFloat (7, 0.2f * b.x (9) + 0.9f);
    filterKindBase (r);
}

/** The values that follow from kind, type, subtype and resonance, in the load's order. */
void filterDerivedValues (ValueWriter& v) noexcept
{
    // The order matters as it does in loadFilter: the forced type first, then the constants by
    // kind, then the bases that override some of them.
    selectFilterMixRecord (v);
    filterModeConstants (v.mRecord);
    filterKindBase (v.mRecord);
}

bool updateFilter (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    const float x = position (raw);
    switch (w)
    {
        // Kind, resonance, type and subtype recompute what the load derives from them,
        // so that an edit leaves the values a reload would give.
        case 5:
            // An out-of-range kind is stored as its replacement while the display below shows raw:
            // raw 5 stores 3 and shows 5.
            v.setInt (4, filterKind (raw));
            filterDerivedValues (v);
            // The helpers write these three directly to the record, so they are reported here from
            // what it now holds.
            v.reportCurrent (16);
            v.reportCurrent (11);
            v.reportCurrent (kFilterMixRecordId);
            v.display ((float) raw, kDisplayChoice);
            return true;
        case 7:
            v.setFloat (5, x);
            // The record keeps the position, and the frequency shown depends on the kind and type
            // held at the time of the edit.
            v.display (filterModeCurve (r.getInt (4), r.getInt (9), x), kDisplayHertzAlt);
            return true;
        case 8:
            v.setFloat (6, x);
            filterDerivedValues (v);
            v.reportCurrent (16);
            v.reportCurrent (11);
            v.display (x, kDisplayNumber);
            return true;
        case 9: v.setFloat (7, 0.2f * x + 0.9f); v.display (v.getFloat (7), kDisplayPlain); return true;
        case 10: v.setFloat (8, x); v.display (x, kDisplayHertzAlt); return true;
        case 11:
            // Kind 3 holds type 1 whatever is asked: report the type the record holds.
            r.setInt (9, raw);
            filterDerivedValues (v);
            v.reportCurrent (9);
            v.reportCurrent (kFilterMixRecordId);
            v.reportCurrent (16);
            v.reportCurrent (11);
            v.display ((float) raw, kDisplayChoice);
            return true;
        case 12:
            v.setInt (10, raw);
            filterDerivedValues (v);
            // A subtype edit can end in a forced type as well, so the type is reported. The input
            // gain in id 11 depends on the kind alone and is left out.
            v.reportCurrent (9);
            v.reportCurrent (kFilterMixRecordId);
            v.reportCurrent (16);
            v.display ((float) raw, kDisplayChoice);
            return true;
        // The remaining words are shown from the loaded values and not stored.
        case 13: v.display (20.0f * std::log10 (r.getFloat (11)), kDisplayDecibels); return true;
        case 14: v.display (r.getFloat (12), kDisplayChoice); return true;
        case 15: v.display ((float) r.getInt (13), kDisplayOnOff); return true;
        case 16: v.display (r.getFloat (14), kDisplayHertzAlt); return true;
        case 17: v.display ((float) r.getInt (15), kDisplayNumber); return true;
        default: return false;
    }
}

//==============================================================================
// Envelope (6)
float envelopeSlope (float x) noexcept
{
    // Ten times the position, held to 0.1 to 10: x = 0.3 gives 3, and below x = 0.01 the result
    // stays at 0.1, so a slope does not reach zero.
    const float s = 10.0f * x;
    return s < 0.1f ? 0.1f : (s > 10.0f ? 10.0f : s);
}

bool envelopeWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    // The type is taken from the record before the switch, so the words below scale by the type
    // already stored. The load starts its sweep at word 3 for that reason.
    const int t = v.getInt (4);
    switch (w)
    {
        case 3: v.setInt (4, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 8:
            // Type 3 has a longer range: the curve's value is multiplied by 20000 instead of
            // 13800. The next two words follow the same pattern with factors of their own.
            v.setFloat (5, envelopeCurve (x) * (t == 3 ? 20000.0f : 13800.0f));
            v.display (v.getFloat (5), kDisplayMilliseconds);
            return true;
        case 9:
            v.setFloat (6, envelopeCurve (x) * (t == 3 ? 41000.0f : 13800.0f));
            v.display (v.getFloat (6), kDisplayMilliseconds);
            return true;
        case 10:
            v.setFloat (7, envelopeCurve (x) * (t == 3 ? 20500.0f : 13800.0f));
            v.display (v.getFloat (7), kDisplayMilliseconds);
            return true;
        case 11: v.setFloat (8, x); v.display (x, kDisplayNumber); return true;
        case 12: v.setFloat (9, envelopeSlope (x)); v.display (v.getFloat (9), kDisplayMilliseconds); return true;
        case 13:
            // Type 2 reads this position as two-sided, so x = 0.25 gives -0.5; other types keep
            // 0.25.
            v.setFloat (10, t == 2 ? 2.0f * x - 1.0f : x);
            v.display (v.getFloat (10), kDisplayNumber);
            return true;
        case 14:
            // For type 2 this word is a two-sided level, for other types a time, and the kind of
            // display changes with it.
            v.setFloat (11, t == 2 ? 2.0f * x - 1.0f : envelopeCurve (x) * 13800.0f);
            v.display (v.getFloat (11), t == 2 ? kDisplayNumber : kDisplayMilliseconds);
            return true;
        case 15: v.setInt (12, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 16: v.setFloat (13, envelopeSlope (x)); v.display (v.getFloat (13), kDisplayMilliseconds); return true;
        case 17:
            v.setFloat (14, envelopeCurve (x) * 1500.0f);
            v.display (v.getFloat (14), kDisplayMilliseconds);
            return true;
        case 18: v.setInt (15, raw); v.display ((float) raw, kDisplayPlainField); return true;
        case 19: v.setFloat (16, envelopeSlope (x)); v.display (v.getFloat (16), kDisplayMilliseconds); return true;
        default: return false;
    }
}

void loadEnvelope (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // The lambda drops the converter's result, so words 4 to 7, which have no case, are passed
    // over.
    loadWords (b, r, 3, 19, [] (int w, int raw, ValueWriter& v) { envelopeWord (w, raw, v); });
    // The version rules come after the sweep, because they replace what the sweep made of words
    // that older blocks do not use.
    const int version = b.version();
    if (version == 1)
    {
        // Version 1 gets its second slope from the first and no time in id 14.
        r.setFloat (13, r.getFloat (9));
        r.setFloat (14, 0.0f);
    }
    // Runs after the version 1 rule on purpose: for a version 1 block id 13 already holds a copy
    // of id 9, so all three slopes end up equal.
    if (version <= 3)
        r.setFloat (16, r.getFloat (13));
}

bool updateEnvelope (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return envelopeWord (w, raw, v);
}

//==============================================================================
// Vca (7)
bool vcaWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        // Stored around zero, -0.5 to 0.5, and shown as the position, 0 to 1.
        case 7: v.setFloat (6, x - 0.5f); v.display (x, kDisplayPan); return true;
        case 8: v.setFloat (5, x); v.display (x, kDisplayNumber); return true;
        case 9:
        {
            // Plus or minus 48 dB, with unity at x = 0.5.
            const float g = 96.0f * x - 48.0f;
            v.setFloat (4, gainFromDecibels (g));
            v.display (g, kDisplayDecibels);
            return true;
        }
        default: return false;
    }
}

void loadVca (const BlockWords& b, ValueRecordRef r, const ConverterGlobals& g) noexcept
{
    loadWords (b, r, 7, 9, [] (int w, int raw, ValueWriter& v) { vcaWord (w, raw, v); });
    // A per-sample factor that depends on the sample rate, so it has to be worked out again by a
    // load when the rate changes. At 44.1 kHz it is about 0.99845, and its complement in id 8
    // about 0.00155.
    const float k = std::pow (10.0f, -29.7f / g.mSampleRate);
    r.setFloat (7, k);
    r.setFloat (8, 1.0f - k);
    const float c = 1.0f - 0.0025f * g.mSampleRate;
    r.setFloat (10, c);
    // 2 - c equals 1 + 0.0025 times the rate, so for a positive rate the divisor stays above 1. At
    // 44.1 kHz c is -109.25 and this gives about 0.009.
    r.setFloat (9, 1.0f / (2.0f - c));
    // The block has no word for the legato switch, so a load sets it to 1; word 224 of updateVca
    // changes it afterwards.
    r.setInt (11, 1);
}

bool updateVca (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    if (w == 224) // pseudo-word of the legato switch; no block holds it
    {
        v.setInt (11, raw);
        v.display ((float) raw, kDisplayOnOff);
        return true;
    }
    // Words other than the switch go through the converter that the load uses.
    return vcaWord (w, raw, v);
}

//==============================================================================
// Lfo (8)
/** Type 2 runs its rate 1.824 times faster. */
float lfoTypeFactor (int type) noexcept { return type == 2 ? 1.824f : 1.0f; }

void lfoSetRate (float rate, ValueWriter& v, const ConverterGlobals& g) noexcept
{
    v.setFloat (kLfoRate, rate);
    // The period in whole samples, with the fraction dropped: 2.5 Hz at 48 kHz gives 19200. The
    // rate must not be 0. Setting both values in one place keeps the period in step with the rate.
    v.setInt (kLfoPeriod, (int32_t) (g.mSampleRate / rate));
}

void lfoRate (float x, ValueWriter& v, const ConverterGlobals& g) noexcept
{
    // The type in kLfoRangeCode has to be stored before this, because its factor is built into the
    // rate.
    lfoSetRate (lfoRateCurve (x) * lfoTypeFactor (v.getInt (kLfoRangeCode)), v, g);
    // The sync ratio is stored next to the free rate, whichever of them is in use.
    v.setFloat (kLfoSyncValue, lfoSyncRatio (x));
}

bool lfoWord (int w, int raw, ValueWriter& v, const ConverterGlobals& g) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 3:
        {
            // The rate carries the type's factor: take the old one out, put the new one in
            // (the record has no room left for the rate's position).
            const float oldFactor = lfoTypeFactor (v.getInt (kLfoRangeCode));
            // The old factor had to be fetched before this line, which overwrites the type it
            // comes from.
            v.setInt (kLfoRangeCode, raw);
            const float newFactor = lfoTypeFactor (raw);
            // Leaving type 2 turns 3.648 Hz into 3.648 / 1.824 = 2 Hz. With equal factors the rate
            // is not touched at all, so repeated edits between such types cause no rounding drift.
            if (newFactor != oldFactor)
                lfoSetRate (v.getFloat (kLfoRate) / oldFactor * newFactor, v, g);
            v.display ((float) raw, kDisplayChoice);
            return true;
        }
        // "enable_messaging" switches the Lfo's reports of its output to the editor
        case 5: v.setInt (kLfoEnableMessaging, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 8:
            lfoRate (x, v, g);
            // The switch is held as a float and decides which of the two stored values is shown.
            if (v.getFloat (kLfoSyncOn) != 0.0f)
                v.display (v.getFloat (kLfoSyncValue), kDisplayTempoRatio);
            else
                v.display (v.getFloat (kLfoRate), kDisplayHertz);
            return true;
        case 9: v.setInt (kLfoWaveform, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 10: v.setFloat (kLfoWidth, lfoWidthCurve (x)); v.display (percent (v.getFloat (kLfoWidth)), kDisplayPercent); return true;
        case 11: v.setFloat (kLfoSyncOn, (float) raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 12:
            // Stores the position as it is. The rate and the sync value are reported again as they
            // stand, without being recomputed here.
            v.setFloat (kLfoRateRange, x);
            v.reportCurrent (kLfoRate);
            v.reportCurrent (kLfoSyncValue);
            v.display (x, kDisplayChoice);
            return true;
        case 13: v.setFloat (kLfoStartDelay, lfoDelayCurve (x)); v.display (v.getFloat (kLfoStartDelay), kDisplayMilliseconds); return true;
        case 14: v.setFloat (kLfoFadeIn, lfoDelayCurve (x)); v.display (v.getFloat (kLfoFadeIn), kDisplayMilliseconds); return true;
        default: return false;
    }
}

void loadLfo (const BlockWords& b, ValueRecordRef r, const ConverterGlobals& g) noexcept
{
    ValueWriter v { r, nullptr };
    // Written directly and not through word 3, which would rescale a rate left in the record from
    // earlier content.
    r.setInt (kLfoRangeCode, b.raw (3)); // the rate below takes the type's factor
    lfoWord (5, b.raw (5), v, g);
    // Two words share one value, word 6 in the upper half and word 7 in the lower. The cast to
    // uint16_t stops a negative word from filling the upper half with ones.
    r.setBits (kLfoMessageWords, ((uint32_t) (uint16_t) b.raw (6) << 16) | (uint32_t) (uint16_t) b.raw (7));
    lfoWord (11, b.raw (11), v, g); // the sync switch before the rate it selects
    // Word 11 is left out because it was converted just before.
    for (int w = 8; w <= 14; ++w)
        if (w != 11)
            lfoWord (w, b.raw (w), v, g);
}

bool updateLfo (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals& g) noexcept
{
    ValueWriter v { r, &out };
    return lfoWord (w, raw, v, g);
}

//==============================================================================
// MiniMixer (9), RingMod (13), BodShift (14)
void loadMiniMixer (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // Five gains in a row, words 7 to 11 to consecutive ids. The record keeps positions; decibels
    // appear in the display of an edit.
    for (int i = 0; i < 5; ++i)
        r.setFloat (kMiniMixerGain1 + i, b.x (7 + i));
}

bool updateMiniMixer (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    // Word 3 is taken from edits alone; loadMiniMixer does not touch this value.
    if (w == 3)
    {
        v.setInt (kMiniMixerSynthType, raw);
        v.display ((float) raw, kDisplayChoice);
        return true;
    }
    if (w < 7 || w > 11)
        return false;
    const float x = position (raw);
    v.setFloat (kMiniMixerGain1 + w - 7, x);
    v.display (faderValueToDecibels (x), kDisplayDecibels);
    return true;
}

bool ringModWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    if (w == 7) { v.setFloat (kRingModDepth, x); v.display (percent (x), kDisplayPercent); return true; }
    // Unlike the depth, the frequency is stored after its curve, so the display can read the
    // stored value.
    if (w == 13) { v.setFloat (kRingModFrequency, ringModRateCurve (x)); v.display (v.getFloat (kRingModFrequency), kDisplayHertzAlt); return true; }
    return false;
}

void loadRingMod (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, nullptr };
    // The two words lie far apart, so they are converted by name and not in a sweep.
    ringModWord (7, b.raw (7), v);
    ringModWord (13, b.raw (13), v);
}

bool updateRingMod (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return ringModWord (w, raw, v);
}

void bodShiftFrequency (ValueWriter& v) noexcept
{
    // Works from the range and the position in the record, so either one can change by itself and
    // the frequency follows.
    const int range = v.getInt (kBodShiftRange);
    const float x = v.getFloat (kBodShiftPosition);
    float f = 0.0f;
    switch (range)
    {
        // Range 0 runs one way, from 1 to 1024 Hz. Ranges 1 to 4 are straight lines around zero,
        // each ten times as wide as the one before: range 2 covers -50 to +50 Hz.
        case 0: f = std::pow (2.0f, 10.0f * x); break;
        case 1: f = (x - 0.5f) * 10.0f; break;
        case 2: f = (x - 0.5f) * 100.0f; break;
        case 3: f = (x - 0.5f) * 1000.0f; break;
        case 4: f = (x - 0.5f) * 10000.0f; break;
        // A range outside 0 to 4 leaves the frequency at 0.
        default: break;
    }
    v.setFloat (kBodShiftFrequency, f);
}

bool bodShiftWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 9:
            v.setInt (kBodShiftRange, raw);
            // During a load this uses the position from before; word 10 follows in the sweep and
            // computes the frequency again with the new one.
            bodShiftFrequency (v);
            v.display ((float) raw, kDisplayChoice);
            return true;
        case 10:
            v.setFloat (kBodShiftPosition, x);
            bodShiftFrequency (v);
            v.display (v.getFloat (kBodShiftFrequency), v.getInt (kBodShiftRange) == 1 ? kDisplayHertz : kDisplayHertzAlt);
            return true;
        case 11: v.setFloat (kBodShiftMixture, x); v.display (x, kDisplayNumber); return true;
        default: return false;
    }
}

//==============================================================================
// SampleServerSettings (59), CVModulator (73), StereoFilter (74), SampleOscillator (75)
bool sampleServerWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    if (w == 4) { v.setInt (4, raw); v.display ((float) raw, kDisplayChoice); return true; }
    // Here the id equals the word number, and the value shown is the clamped one read back from
    // the record.
    if (w >= 5 && w <= 8)
    {
        // The sample window is kept inside the sample on load and on edit alike.
        v.setFloat (w, clamp01 (x));
        v.display (v.getFloat (w), kDisplayMilliseconds);
        return true;
    }
    if (w == 9)
    {
        v.setFloat (9, x);
        // x = 0.5 is 0 dB and x = 1 about +6 dB. At 0 or below, a tiny constant takes the place of
        // x, so the display stops at -120 dB and does not take the log of 0.
        v.display (20.0f * std::log10 (x > 0.0f ? 2.0f * x : 0.000001f), kDisplayDecibels);
        return true;
    }
    return false;
}

bool cvModulatorWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (kCVModulatorGain, x); v.display (faderValueToDecibels (x), kDisplayDecibels); return true;
        // The stored position runs from 0 to 1 and the display from -1 to +1, so 0.5 stands for no
        // offset.
        case 8: v.setFloat (kCVModulatorDcOffset, x); v.display (2.0f * (x - 0.5f), kDisplayPlain); return true;
        case 9: v.setFloat (kCVModulatorAmOffset, x); v.display (2.0f * (x - 0.5f), kDisplayPlain); return true;
        default: return false;
    }
}

// Maps the three choices to type codes 0, 2 and 4. The dual filter uses the same table.
const int kStereoFilterTypes[3] = { 0, 2, 4 };

bool stereoFilterWord (int w, int raw, ValueWriter& v, bool load) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (4, x); v.display (filterCutoffHz (x), kDisplayHertzAlt); return true;
        // The display scale depends on the type in id 6; the stored value is the plain position.
        case 8: v.setFloat (5, x); v.display (filterResonanceScale (v.getInt (6), x), kDisplayNumber); return true;
        case 9:
        {
            // The clamp keeps the table index in bounds. The record gets the code and the display
            // the choice: raw 2 stores 4 and shows 2.
            const int c = clampInt (raw, 0, 2);
            v.setInt (6, kStereoFilterTypes[c]);
            v.display ((float) c, kDisplayChoice);
            return true;
        }
        case 10:
            // Words 10 and 11 are meant for edits; a load leaves ids 8 and 7 as they are.
            if (load) return false;
            v.setFloat (8, x); v.display (x, kDisplayNumber);
            return true;
        case 11:
            if (load) return false;
            v.setInt (7, clampInt (raw, 0, 1)); v.display ((float) v.getInt (7), kDisplayOnOff);
            return true;
        default: return false;
    }
}

void loadStereoFilter (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // Sweeps words 7 to 9, so it stops before the two words reserved for edits.
    loadWords (b, r, 7, 9, [] (int w, int raw, ValueWriter& v) { stereoFilterWord (w, raw, v, true); });
}

bool updateStereoFilter (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return stereoFilterWord (w, raw, v, false);
}

bool sampleOscillatorWord (int w, int raw, ValueWriter& v) noexcept
{
    if (w == 7)
    {
        // Whole semitones, cut towards zero, from -24 to +24. This type stores the semitones
        // themselves, not a ratio.
        v.setFloat (5, (float) (int) ((position (raw) - 0.5f) * 48.0f));
        v.display (v.getFloat (5), kDisplaySemitones);
        return true;
    }
    if (w == 10) { v.setInt (8, raw); v.display ((float) raw, kDisplayChoice); return true; }
    // Four codes go to ids 9 to 12. They are stored from zero and shown from one, so raw 0 shows
    // 1.
    if (w >= 11 && w <= 14) { v.setInt (9 + w - 11, raw); v.display ((float) raw + 1.0f, kDisplayChoice); return true; }
    return false;
}

void loadSampleOscillator (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    storeBlockVersion (r, b);
    // Words 8 and 9 lie inside the sweep but have no case, so the converter refuses them.
    loadWords (b, r, 7, 14, [] (int w, int raw, ValueWriter& v) { sampleOscillatorWord (w, raw, v); });
}

bool updateSampleOscillator (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return sampleOscillatorWord (w, raw, v);
}

//==============================================================================
// KarplusStrong (82), SpringMass (83)
bool karplusWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7:
        {
            // Two curves that mirror each other around the middle. The lower one climbs from 0 to
            // about 0.49 at x = 0.5; the upper one starts near 0.5 and flattens towards 0.99 at x
            // = 1. That gives fine steps at both ends.
            const float d = x > 0.5f ? 1.0f - std::pow (50.0f, 1.0f - 2.0f * (x - 0.5f)) * 0.01f
                                     : std::pow (50.1f, 2.0f * x) * 0.01f - 0.01f;
            v.setFloat (kKarplusDamping, d);
            v.display (d, kDisplayHertzAlt);
            return true;
        }
        case 8:
        {
            // Subtracting 0.001 makes x = 0 come out as 0, with a top of about 2.
            const float n = std::pow (1999.9999f, x) * 0.001f - 0.001f;
            // Holds anything below zero at 0, so the stored amount has no negative values.
            v.setFloat (kKarplusNoiseAmount, n < 0.0f ? 0.0f : n);
            v.display (v.getFloat (kKarplusNoiseAmount), kDisplayPlain);
            return true;
        }
        case 9:
            // From 11.76 Hz to 20 kHz, with about 485 Hz at x = 0.5.
            v.setFloat (kKarplusFrequency, 11.76f * std::pow (1700.6803f, x));
            v.display (v.getFloat (kKarplusFrequency), kDisplayHertzAlt);
            return true;
        case 10:
            v.setInt (kKarplusPoles, clampInt (raw, 0, 2));
            v.display ((float) v.getInt (kKarplusPoles), kDisplayPlain);
            return true;
        default: return false;
    }
}

void loadKarplus (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    storeBlockVersion (r, b);
    loadWords (b, r, 7, 10, [] (int w, int raw, ValueWriter& v) { karplusWord (w, raw, v); });
}

bool updateKarplus (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return karplusWord (w, raw, v);
}

bool springMassWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    // Stores and shows the same number. Taking it as an argument means the curve is written once
    // per word.
    auto showFloat = [&] (int id, float value) { v.setFloat (id, value); v.display (value, kDisplayPlain); };
    auto showInt = [&] (int id, int value) { v.setInt (id, value); v.display ((float) value, kDisplayPlain); };
    switch (w)
    {
        // The clamp leaves five choices, 0 to 4, the same count as the masses in words 15 to 19.
        case 7: showInt (kSpringMassInputIndex, clampInt (raw, 0, 4)); return true;
        case 8: showInt (kSpringMassOutputIndex, clampInt (raw, 0, 4)); return true;
        // From 0.1 to 12, with about 1.1 in the middle. Words 15 to 19 use the same curve for the
        // single masses.
        case 9: showFloat (kSpringMassMass, std::pow (120.0f, x) * 0.1f); return true;
        case 10: showFloat (kSpringMassStiffness, std::pow (500.0f, x) * 1000000.0f); return true;
        case 11: showFloat (kSpringMassDamping, std::pow (1999.9999f, x) * 0.0005f); return true;
        case 12: showFloat (kSpringMassInGain, std::pow (500.0f, x) * 10000000.0f); return true;
        case 13: showFloat (kSpringMassOutGain, x); return true;
        // Nineteen decades: 0 at x = 0, about 3e-11 at 0.5 and 0.1 at 1. Subtracting 1e-20 is what
        // makes the bottom zero.
        case 14: showFloat (kSpringMassNonlinearity, std::pow (10.0f, 19.0f * x) * 1e-20f - 1e-20f); return true;
        default: break;
    }
    if (w >= 15 && w <= 19)
    {
        // Needs the five mass ids to follow one another: word 17 goes to kSpringMassMass1 + 2.
        showFloat (kSpringMassMass1 + w - 15, std::pow (120.0f, x) * 0.1f);
        return true;
    }
    if (w >= 20 && w <= 31)
    {
        // Twelve words describe six springs, stiffness on the even offset and type on the odd one.
        // Word 25 is spring (25 - 20) / 2 = 2, and its offset of 5 makes it the type.
        const int spring = (w - 20) / 2;
        if ((w - 20) % 2 == 0)
            showFloat (kSpringMassSpringStiffness1 + spring, std::pow (50.0f, x) * 0.1f);
        else
            showInt (kSpringMassSpringType1 + spring, clampInt (raw, 0, 2));
        return true;
    }
    return false;
}

void loadSpringMass (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    storeBlockVersion (r, b);
    loadWords (b, r, 7, 31, [] (int w, int raw, ValueWriter& v) { springMassWord (w, raw, v); });
}

bool updateSpringMass (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return springMassWord (w, raw, v);
}

//==============================================================================
// ProgramHeader (45), load only
void loadProgramHeader (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    // Starts from the bits already in the record: the fields below cover bits 0 to 18, and the
    // bits above them keep their content.
    uint32_t mode = r.bits (4);
    auto put = [&mode] (int shift, uint32_t mask, int value) {
        // Clears the field and inserts the masked value, so a word too large for its field loses
        // its upper bits: 35 in a five-bit field becomes 3.
        mode = (mode & ~(mask << shift)) | (((uint32_t) value & mask) << shift);
    };
    // The shifts and widths must stay free of overlap: each field begins where the one before it
    // ends.
    put (0, 7u, b.raw (4));
    put (3, 1u, b.raw (6));
    put (4, 31u, b.raw (7));
    put (9, 1u, b.raw (8));
    put (10, 1u, b.raw (9));
    put (11, 1u, b.raw (10));
    put (12, 3u, b.raw (11));
    put (14, 1u, b.raw (13));
    put (15, 1u, b.raw (14));
    put (16, 7u, b.raw (16));
    r.setBits (4, mode);
    r.setFloat (5, b.x (12));
    r.setFloat (7, b.x (15));
    r.setFloat (8, b.x (17));
    // Three bytes in one value: word 25 lowest, then word 26, then word 18. The top byte is 0.
    r.setBits (9, ((uint32_t) b.raw (25) & 0xffu) | (((uint32_t) b.raw (26) & 0xffu) << 8)
                      | (((uint32_t) b.raw (18) & 0xffu) << 16));
}

//==============================================================================
// Effect (49): hosts one effect, whose record starts at value id 8
void loadEffect (const BlockWords& b, ValueRecordRef r, const ConverterGlobals& g) noexcept
{
    // The hosted effect's own block begins at word 10, so its word 7 is word 17 here. updateEffect
    // subtracts the same 10.
    const BlockWords hostedBlock = b.from (10);
    const int hostedType = hostedBlock.type();
    ModuleRecordHeader own = r.header();
    const int instance = getRecordInstance (own);

    // A view into this module's own record, not a separate one, so the effect's values land behind
    // the module's.
    ValueRecordRef hosted = r.hosted (kHostedEffectRecordId);
    ModuleRecordHeader h = hosted.header();
    // The hosted header takes its globals, instance, slot and program from the module around it,
    // while the type comes from the hosted block and the section marks it as hosted.
    h.mGlobals = own.mGlobals;
    setRecordModuleType (h, hostedType);
    setRecordInstance (h, instance);
    setRecordSection (h, kSectionHostedEffect);
    setRecordSlot (h, getRecordSlot (own));
    setRecordProgram (h, getRecordProgram (own));
    hosted.setHeader (h);

    // Three bytes share id 4: the hosted type lowest, word 7 above it, then the instance.
    // updateEffect reads the type back from here.
    r.setBits (4, (uint32_t) (hostedType & 0xff) | (((uint32_t) b.raw (7) & 0xffu) << 8)
                      | (((uint32_t) instance & 0xffu) << 16));
    r.setFloat (5, b.x (9));
    setRecordLoadedFlag (own, 1);
    // Here the copy taken at the top goes back with the loaded flag set; until this line the
    // record's own header is unchanged.
    r.setHeader (own);

    // Only an effect type may be hosted: anything else in stored data is left unconverted.
    if (isHostedEffectType (hostedType))
        loadEffectParameters (hostedType, hostedBlock.mBlock, hostedBlock.mCount, hosted, g);
}

bool updateEffect (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals& g) noexcept
{
    ValueWriter v { r, &out };
    if (w == 7)
    {
        // Replaces the second byte alone, so the hosted type and the instance survive a change of
        // the switch.
        v.setBits (4, (r.bits (4) & ~0xff00u) | (((uint32_t) raw & 0xffu) << 8));
        v.display ((float) raw, kDisplayOnOff);
        return true;
    }
    if (w == 9)
    {
        const float x = position (raw);
        v.setFloat (5, x);
        v.display (100.0f * x, kDisplayPercent);
        return true;
    }
    // Word 7 and word 9 were dealt with above, and the remaining words below 10 belong to no value
    // that can be edited.
    if (w < 10)
        return false;
    // The type comes from the record as the last load left it, so an edit goes to the effect that
    // is really loaded.
    const int hostedType = (int) (r.bits (4) & 0xffu);
    if (! isHostedEffectType (hostedType))
        return false;
    // A separate update collects the result, because the effect reports ids counted from the start
    // of its own record.
    ParameterUpdate inner;
    if (! updateEffectParameter (hostedType, raw, w - 10, inner, r.hosted (kHostedEffectRecordId), g))
        return false;
    // The display is passed on unchanged; it does not depend on where the record lies.
    out.mHasDisplayValue = inner.mHasDisplayValue;
    out.mDisplayValue = inner.mDisplayValue;
    out.mHasDisplayKind = inner.mHasDisplayKind;
    out.mDisplayKind = inner.mDisplayKind;
    for (int i = 0; i < inner.mReportCount; ++i)
        out.report (inner.mIds[i] + kHostedEffectRecordId, inner.mValues[i]);
    return true;
}

//==============================================================================
// DualStereoFilter (5): filter A in words 7-11 / values 8-12, B 7 words and 10 ids on
bool dualFilterWord (int w, int raw, ValueWriter& v) noexcept
{
    // Words of filter B are folded onto those of filter A, and the base id tells the two apart.
    // Word 16 becomes word 9 with base 18, so its type goes to id 20.
    int word = w, id = 0;
    if (w >= 7 && w <= 11)
        id = 8;
    else if (w >= 14 && w <= 18)
    {
        word = w - 7;
        id = 18;
    }
    else
        return false;
    const float x = position (raw);
    switch (word)
    {
        case 7: v.setFloat (id, x); v.display (filterCutoffHz (x), kDisplayHertzAlt); return true;
        case 8: v.setFloat (id + 1, x); v.display (filterResonanceScale (v.getInt (id + 2), x), kDisplayNumber); return true;
        case 9:
            // Unlike stereoFilterWord, this shows the stored code and not the choice: raw 2 shows
            // 4.
            v.setInt (id + 2, kStereoFilterTypes[clampInt (raw, 0, 2)]);
            v.display ((float) v.getInt (id + 2), kDisplayChoice);
            return true;
        // Words 10 and 11 cross over, to base + 4 and base + 3, so the ids are not in word order.
        case 10: v.setFloat (id + 4, x); v.display (x, kDisplayNumber); return true;
        default:
            v.setInt (id + 3, clampInt (raw, 0, 1));
            v.display ((float) v.getInt (id + 3), kDisplayOnOff);
            return true;
    }
}

//==============================================================================
// Mixer20 (33): twenty slices of four words from word 4
float mixerSliceGain (float x) noexcept { return gainFromDecibels (114.0f * x - 90.0f); }

void loadMixer20 (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    for (int i = 0; i < 20; ++i)
    {
        const int w = 4 + 4 * i;
        // A raw value below 1 stores an exact 0, so a closed slice is silent and not merely 90 dB
        // down.
        r.setFloat (5 + 4 * i, b.raw (w) < 1 ? 0.0f : mixerSliceGain (b.x (w)));
        // Mute and solo are plain switches: read as stored, as the update takes them.
        r.setInt (7 + 4 * i, b.raw (w + 1));
        // The second and third words swap places in the record: w + 1 goes to id 7 and w + 2 to id
        // 6 of the first slice.
        r.setInt (6 + 4 * i, b.raw (w + 2));
        r.setInt (8 + 4 * i, b.raw (w + 3));
    }
    // Word 84 follows the last slice, which ends at word 83. Any non-zero value counts as on.
    r.setInt (85, b.raw (84) != 0 ? 1 : 0);
}

bool updateMixer20 (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    if (w == 84)
    {
        v.setInt (85, raw != 0 ? 1 : 0);
        v.display ((float) v.getInt (85), kDisplayOnOff);
        return true;
    }
    if (w < 4 || w > 83)
        return false;
    // Word 17 belongs to slice (17 - 4) / 4 = 3 with remainder 1, so it is stored in id 7 + 12 =
    // 19.
    const int i = (w - 4) / 4;
    const float x = position (raw);
    switch ((w - 4) % 4)
    {
        case 0:
            // Follows the same rule as the load: the bottom of the travel stores 0, though the
            // display still shows -90 dB.
            v.setFloat (5 + 4 * i, x > 0.0f ? mixerSliceGain (x) : 0.0f);
            v.display (114.0f * x - 90.0f, kDisplayDecibels);
            return true;
        case 1: v.setInt (7 + 4 * i, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 2: v.setInt (6 + 4 * i, raw); v.display ((float) raw, kDisplayOnOff); return true;
        default: v.setInt (8 + 4 * i, raw); v.display ((float) raw, kDisplayChoice); return true;
    }
}

//==============================================================================
// GlobalKernelLevels (55), GlobalKernelSettings (64), KRMTopSpec (85), BeatRepeater (87)
bool kernelLevelsWord (int w, int raw, ValueWriter& v) noexcept
{
    if (w < 4 || w > 6)
        return false;
    // The curve applies to all three words, and the id equals the word number.
    const float value = envelopeCurve (position (raw));
    v.setFloat (w, value);
    // Word 5 alone is shown in decibels, with 0 dB at a stored 0.5. A stored 0 shows -90, because
    // its logarithm has no finite value.
    if (w == 5)
        v.display (value == 0.0f ? -90.0f : 20.0f * std::log10 (2.0f * value), kDisplayDecibels);
    else
        v.display (value, kDisplayNumber);
    return true;
}

bool kernelSettingsWord (int w, int raw, ValueWriter& v) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        // From 10 to 300 beats per minute; x = 0.5 is 155.
        case 4: v.setFloat (4, 290.0f * x + 10.0f); v.display (v.getFloat (4), kDisplayBeatsPerMinute); return true;
        case 5: v.setInt (5, raw); v.display ((float) raw, kDisplaySemitones); return true;
        // From 420 to 460 Hz, so the middle of the travel is 440 Hz.
        case 6: v.setFloat (6, 40.0f * x + 420.0f); v.display (v.getFloat (6), kDisplayHertz); return true;
        case 7:
            // A choice becomes a rate in hertz; any code other than 0 and 1 gives 96000.
            v.setFloat (7, raw == 0 ? 44100.0f : (raw == 1 ? 48000.0f : 96000.0f));
            v.display (v.getFloat (7), kDisplayHertzAlt);
            return true;
        case 8: v.setInt (8, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 9: v.setInt (9, raw); v.display ((float) raw, kDisplayChoice); return true;
        default: return false;
    }
}

bool topSpecWord (int w, int raw, ValueWriter& v) noexcept
{
    if (w == 4) { v.setFloat (4, position (raw)); v.display (position (raw), kDisplayNumber); return true; }
    // The id is not the word number here: word 24 goes to id 5.
    if (w == 24) { v.setInt (5, raw); v.display ((float) raw, kDisplayOnOff); return true; }
    return false;
}

void loadTopSpec (const BlockWords& b, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, nullptr };
    // Two direct calls stand in for a sweep over the unused words between 4 and 24.
    topSpecWord (4, b.raw (4), v);
    topSpecWord (24, b.raw (24), v);
}

bool updateTopSpec (int16_t raw, int w, ParameterUpdate& out, ValueRecordRef r, const ConverterGlobals&) noexcept
{
    ValueWriter v { r, &out };
    return topSpecWord (w, raw, v);
}

bool beatRepeaterWord (int w, int raw, ValueWriter& v) noexcept
{
    switch (w)
    {
        case 7: v.setFloat (4, position (raw)); v.display (percent (position (raw)), kDisplayPercent); return true;
        case 8: v.setInt (kBeatRepeaterSizeValue, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 9: v.setInt (kBeatRepeaterEffectValue, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 10: v.setInt (7, raw); v.display ((float) raw, kDisplayChoice); return true; // not read by the slicer
        case 11: v.setInt (kBeatRepeaterBypassValue, raw); v.display ((float) raw, kDisplayOnOff); return true;
        default: return false;
    }
}

//==============================================================================
using LoadFn = void (*) (const BlockWords&, ValueRecordRef, const ConverterGlobals&) noexcept;
using UpdateFn = bool (*) (int16_t, int, ParameterUpdate&, ValueRecordRef, const ConverterGlobals&) noexcept;

struct ConverterEntry
{
    // Both functions belong to one type. A null load means the type has no converter here, and a
    // null update that its words cannot be edited.
    LoadFn mLoad;
    UpdateFn mUpdate;
};

ConverterEntry moduleConverter (int type) noexcept
{
    switch (type)
    {
        case kModuleKeyboard: return { loadKeyboard, updateKeyboard };
        case kModuleOscillator: return { loadOscillator, updateOscillator };
        case kModuleFilter: return { loadFilter, updateFilter };
        // The range covers both filters; words 12 and 13 between them are refused by the
        // converter.
        case kModuleDualStereoFilter: return { loadByWords<dualFilterWord, 7, 18>, updateByWord<dualFilterWord> };
        case kModuleEnvelope: return { loadEnvelope, updateEnvelope };
        case kModuleVca: return { loadVca, updateVca };
        case kModuleLfo: return { loadLfo, updateLfo };
        case kModuleMiniMixer: return { loadMiniMixer, updateMiniMixer };
        case kModuleRingMod: return { loadRingMod, updateRingMod };
        case kModuleBodShift: return { loadByWords<bodShiftWord, 9, 11>, updateByWord<bodShiftWord> };
        case kModuleMixer20: return { loadMixer20, updateMixer20 };
        // Has no update, so an edit of this type is answered with false.
        case kModuleProgramHeader: return { loadProgramHeader, nullptr };
        case kModuleEffect: return { loadEffect, updateEffect };
        case kModuleGlobalKernelLevels: return { loadByWords<kernelLevelsWord, 4, 6>, updateByWord<kernelLevelsWord> };
        case kModuleSampleServerSettings: return { loadByWords<sampleServerWord, 4, 9>, updateByWord<sampleServerWord> };
        case kModuleGlobalKernelSettings: return { loadByWords<kernelSettingsWord, 4, 9>, updateByWord<kernelSettingsWord> };
        case kModuleCVModulator: return { loadByWords<cvModulatorWord, 7, 9>, updateByWord<cvModulatorWord> };
        case kModuleStereoFilter: return { loadStereoFilter, updateStereoFilter };
        case kModuleSampleOscillator: return { loadSampleOscillator, updateSampleOscillator };
        case kModuleKarplusStrong: return { loadKarplus, updateKarplus };
        case kModuleSpringMass: return { loadSpringMass, updateSpringMass };
        case kModuleKRMTopSpec: return { loadTopSpec, updateTopSpec };
        case kModuleBeatRepeater: return { loadByWords<beatRepeaterWord, 7, 11>, updateByWord<beatRepeaterWord> };
        // An unknown type gets two null functions, which the callers below test before calling.
        default: return { nullptr, nullptr };
    }
}
} // namespace

//==============================================================================
void loadModuleParameters (int type, const int16_t* block, int count,
                           ValueRecordRef record, const ConverterGlobals& globals) noexcept
{
    // A missing block, an empty one or an invalid record ends the call before anything is written.
    if (! record.isValid() || block == nullptr || count <= 0)
        return;
    // The effect types are tried first, because moduleConverter has no entries for them.
    if (hasEffectConverter (type))
    {
        loadEffectParameters (type, block, count, record, globals);
        return;
    }
    const ConverterEntry entry = moduleConverter (type);
    if (entry.mLoad != nullptr)
        entry.mLoad (BlockWords { block, count }, record, globals);
}

void loadModuleParameters (int type, const int16_t* block, int count,
                           ModuleValueRecord& record, const ConverterGlobals& globals) noexcept
{
    // Wraps the record in a reference and uses the overload above, so both forms follow the same
    // path.
    loadModuleParameters (type, block, count, ValueRecordRef (record), globals);
}

bool updateModuleParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ValueRecordRef record, const ConverterGlobals& globals) noexcept
{
    if (! record.isValid())
        return false;
    // The result is gathered here and not in the caller's object, so out stays as it was when the
    // word turns out not to be handled.
    ParameterUpdate result;
    bool handled = false;
    if (hasEffectConverter (type))
        handled = updateEffectParameter (type, raw, wordIndex, result, record, globals);
    else
    {
        const ConverterEntry entry = moduleConverter (type);
        // The null test comes first, so a type that can only be loaded gives false without a call.
        handled = entry.mUpdate != nullptr && entry.mUpdate (raw, wordIndex, result, record, globals);
    }
    if (! handled)
        return false;
    // A display that is not a number (a log of 0, a bad stored word) shows as 0.
    if (result.mHasDisplayValue && ! std::isfinite (result.mDisplayValue))
        result.mDisplayValue = 0.0f;
    // Replaces the whole of out, so nothing is left over in it from an earlier update.
    out = result;
    return true;
}

bool updateModuleParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ModuleValueRecord& record, const ConverterGlobals& globals) noexcept
{
    return updateModuleParameter (type, raw, wordIndex, out, ValueRecordRef (record), globals);
}

bool hasModuleConverter (int type) noexcept
{
    // Goes by the load function, so the program header counts as having a converter although it
    // takes no edits.
    return hasEffectConverter (type) || moduleConverter (type).mLoad != nullptr;
}

float filterResonanceTerm (int kind, int type, int subtype, float x) noexcept
{
    // Computes from its arguments alone and does not touch a record. A kind outside the five
    // handled here gives 0.
    switch (kind)
    {
        case 0: return type == 0 ? 2.9f * x : (type == 1 ? 3.3f * x : 3.2f * x);
        case 1: return type == 0 ? 1.3f * x : 2.2f * x;
        // For kind 2 a type of 0 decides by itself; otherwise a subtype of 0 passes x through, and
        // any other subtype gives 0.
        case 2: return type == 0 ? 1.8f * x : (subtype == 0 ? x : 0.0f);
        case 3: return 2.9f * x;
        // Types other than 0 and 1 get a constant, so the position has no effect on them.
        case 7: return (type == 0 || type == 1) ? 2.0f * x : 0.01f;
        default: return 0.0f;
    }
}

const float* filterMixRecord (int index) noexcept
{
    return ladderMix (index).c;
}

ResonancePair dualFilterResonances (ValueRecordRef record) noexcept
{
    // The ids are those dualFilterWord fills: type in base + 2 and resonance in base + 1, with
    // bases 8 and 18. A change of layout there has to be made here too.
    return { filterResonanceScale (record.getInt (10), record.getFloat (9)),
             filterResonanceScale (record.getInt (20), record.getFloat (19)) };
}

} // namespace VELTRUM
