/*
 * Turns the stored 16-bit words of an effect's block into the floats and integers its record
 * holds, and gives an edited word a number to display. Each effect type has one word function that
 * serves both jobs: loadEffectParameters runs it over the type's word range with no
 * ParameterUpdate attached, and updateEffectParameter runs it once for one word with the caller's
 * update attached. effectEntry ties a type to its function and range. The record carries all state
 * between calls, so some words read values that other words stored, and a load converts a few
 * selector words ahead of the sweep.
 */
#include "engine/model/EffectConverters.h"

#include "engine/dsp/AnalogDualPhaser.h"
#include "engine/dsp/BitCrusher.h"
#include "engine/dsp/Compressor.h"
#include "engine/dsp/Distortion.h"
#include "engine/dsp/MDAFlanger.h"
#include "engine/dsp/MdaParameters.h"
#include "engine/dsp/ParamEQ.h"
#include "engine/dsp/ReferenceRate.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ConverterFrame.h"
#include "engine/model/ModuleTypes.h"

#include <cmath>

namespace VELTRUM
{

using namespace converters;

namespace
{
// Twenty decibels per factor of ten: 0 dB gives 1.0, -20 dB gives 0.1 and 24 dB about 15.85.
float gainFromDecibels (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
float percent (float x) noexcept { return 100.0f * x; }

/** One word of an effect block, for a load (load = true, nothing reported) or an update. */
using WordFn = bool (*) (int w, int raw, ValueWriter& v, const ConverterGlobals& g, bool load) noexcept;

//==============================================================================
bool reverb2Word (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 4: v.setFloat (8, x); v.display (percent (x), kDisplayPercent); return true;
        // Three words share one rule, with the id running along with the word: word 6 lands in id
        // 4 + 6 - 5 = 5.
        case 5: case 6: case 7: v.setFloat (4 + w - 5, x); v.display (x, kDisplayNumber); return true;
        // The stored value stops at 0.65 while the display covers the whole travel, so x = 1
        // stores 0.65 and shows 100.
        case 8: v.setFloat (7, 0.65f * x); v.display (percent (x), kDisplayPercent); return true;
        // Squaring gives finer steps near zero, and here the display follows the squared value: x
        // = 0.5 stores 0.25 and shows 25.
        case 9: v.setFloat (11, x * x); v.display (percent (x * x), kDisplayPercent); return true;
        case 10: v.setFloat (10, x * x); v.display (x * x, kDisplayNumber); return true;
        case 11:
        {
            // The scaling comes before the square, so the ceiling is 0.81, not 0.9. At x = 0.5 the
            // record gets 0.2025 while the display still shows 50.
            const float f = 0.9f * x;
            v.setFloat (9, f * f);
            v.display (percent (x), kDisplayPercent);
            return true;
        }
        // An unknown word leaves the record alone and returns false. The load ignores that result;
        // an update hands it to its caller.
        default: return false;
    }
}

bool bitCrusherWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (6, x); v.display (percent (x), kDisplayPercent); return true;
        case 8: v.setFloat (9, x); v.display (percent (x), kDisplayPercent); return true;
        // The word counts from zero and the record from one: raw 0 stores 1 and raw 15 stores 16.
        // The display shows the stored number.
        case 9: v.setInt (kBitCrusherBits, raw + 1); v.display ((float) (raw + 1), kDisplayChoice); return true;
        case 10: v.setInt (kBitCrusherDownsample, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 11: v.setInt (7, raw); v.display ((float) raw, kDisplayPercent); return true;
        default: return false;
    }
}

bool chorusWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (17, x); v.display (percent (x), kDisplayPercent); return true;
        case 9:
            // Both readings of the knob are stored, the free rate in id 6 and the tempo ratio in
            // id 7, so switching id 20 later needs no new conversion of this word.
            v.setFloat (6, chorusRateCurve (x));
            v.setFloat (7, tempoSyncRatio16 (x));
            // The sync switch decides which of the two stored values is shown; it has no influence
            // on what is stored.
            if (v.getInt (20) != 0)
                v.display (v.getFloat (7), kDisplayTempoRatio);
            else
                v.display (v.getFloat (6), kDisplayHertz);
            return true;
        case 10: v.setFloat (8, 0.75f * x); v.display (v.getFloat (8), kDisplayNumber); return true;
        case 11: v.setInt (9, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 12: v.setFloat (12, chorusSpreadCurve (x)); v.display (v.getFloat (12), kDisplayNumber); return true;
        case 13:
            // Half the curve's value on top of a fixed 80: a curve value of 40 gives 100 ms, and a
            // curve value of 0 gives 80 ms.
            v.setFloat (19, chorusDelayCurve (x) * 0.5f + 80.0f);
            v.display (v.getFloat (19), kDisplayMilliseconds);
            return true;
        case 14: v.setFloat (10, x); v.display (x, kDisplayNumber); return true;
        case 15: v.setInt (20, raw); v.display ((float) raw, kDisplayOnOff); return true;
        default: return false;
    }
}

// Shared by the two delay times: word 9 passes ids 4 and 6, word 10 passes ids 5 and 7. Both the
// time and the beat ratio are stored whichever one is in use.
void delayTime (int timeId, int syncId, float x, ValueWriter& v, const ConverterGlobals& g) noexcept
{
    v.setFloat (timeId, 2.0f * delayTimeCurve (x));
    v.setFloat (syncId, delaySyncBeats (x));
    // Id 16 holds the sync switch as a float, hence the comparison with 0.0f. The free time is
    // held in samples, so it is scaled for display: 24000 at 48 kHz shows 500 ms.
    if (v.getFloat (16) != 0.0f)
        v.display (v.getFloat (syncId), kDisplayTempoRatio);
    else
        v.display (v.getFloat (timeId) * g.mInverseSampleRate * 1000.0f, kDisplayMilliseconds);
}

bool delayWord (int w, int raw, ValueWriter& v, const ConverterGlobals& g, bool load) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (18, x); v.display (percent (x), kDisplayPercent); return true;
        case 9: delayTime (4, 6, x, v, g); return true;
        case 10: delayTime (5, 7, x, v, g); return true;
        // Words 11 to 14 map in order to ids 8 to 11; word 13, for example, goes to 8 + 13 - 11 =
        // 10.
        case 11: case 12: case 13: case 14: v.setFloat (8 + w - 11, x); v.display (x, kDisplayNumber); return true;
        case 15:
            // A load declines this word, so id 12 keeps what the record already held. Word 17 and
            // id 14 work the same way.
            if (load) return false;
            v.setInt (12, raw); v.display ((float) raw, kDisplayChoice);
            return true;
        case 16: v.setFloat (13, x); v.display (percent (x), kDisplayPercent); return true;
        case 17:
            if (load) return false;
            v.setFloat (14, delayFilterResCurve (x)); v.display (v.getFloat (14), kDisplayNumber);
            return true;
        case 18:
            v.setInt (15, raw);
            // An edit of this switch copies ids 4, 8 and 10 over their partners 5, 9 and 11,
            // whichever way the switch goes. A load must skip the copy: word 18 comes after words
            // 9 to 14 in the sweep, and copying would overwrite the partner values just read from
            // the block.
            if (! load)
            {
                v.setFloat (5, v.getFloat (4));
                v.setFloat (9, v.getFloat (8));
                v.setFloat (11, v.getFloat (10));
            }
            v.display ((float) raw, kDisplayOnOff);
            return true;
        // Stored as a float because delayTime reads id 16 with getFloat; both sides have to agree
        // on the type.
        case 19: v.setFloat (16, (float) raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 20: v.setFloat (17, (float) raw); v.display ((float) raw, kDisplayOnOff); return true;
        default: return false;
    }
}

bool reverbWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool load) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (10, x); v.display (percent (x), kDisplayPercent); return true;
        // The size the reverb runs on is the same after a load and after an edit.
        case 9: case 10: v.setFloat (4 + w - 9, x); v.display (x, kDisplayNumber); return true;
        case 11: case 12:
            // An exponential scale from 110 Hz: x = 0.5 gives about 1090 Hz and x = 1 about 10.8
            // kHz. Word 11 goes to id 6 and word 12 to id 7.
            v.setFloat (6 + w - 11, 110.0f * std::pow (1.059f, 80.0f * x));
            v.display (v.getFloat (6 + w - 11), kDisplayHertzAlt);
            return true;
        case 13: v.setFloat (8, reverbDampingLowCurve (x)); v.display (v.getFloat (8), kDisplayHertz); return true;
        case 14: v.setFloat (9, reverbPredelayCurve (x)); v.display (v.getFloat (9), kDisplayMilliseconds); return true;
        case 15:
            // A load stores 1.0 whatever the word holds; an edit stores raw.
            v.setFloat (12, load ? 1.0f : (float) raw);
            v.display ((float) raw, kDisplayOnOff);
            return true;
        default: return false;
    }
}

bool plateReverbWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        // The cases that break share the percent display after the switch, while words 8 and 11
        // show something else and return early.
        case 7: v.setFloat (4, x); break;
        case 9: v.setFloat (6, x); break;
        case 10: v.setFloat (7, x); break;
        case 12: v.setFloat (9, x); break;
        // Words 13 and 14 cross over: 13 goes to id 11 and 14 to id 10, so the ids cannot be
        // derived from the word by a fixed offset.
        case 13: v.setFloat (11, x); break;
        case 14: v.setFloat (10, x); break;
        // The record keeps the plain position; the square appears in the display alone, so x = 0.5
        // shows 250 ms.
        case 8: v.setFloat (5, x); v.display (1000.0f * x * x, kDisplayMilliseconds); return true;
        // Shown the other way round from what is stored: x = 0.25 shows 75.
        case 11: v.setFloat (8, x); v.display (100.0f * (1.0f - x), kDisplayPercent); return true;
        default: return false;
    }
    v.display (percent (x), kDisplayPercent);
    return true;
}

void distortionNormFactor (float x, ValueWriter& v) noexcept
{
    // The position is kept beside the factor derived from it, so that a later change of mode can
    // work the factor out again without word 17. It goes straight to the record, past the writer.
    v.mRecord.setFloat (kDistortionNormPositionId, x);
    float norm = x;
    // Modes 0 to 5 use a fixed factor and ignore the position; in other modes the position itself
    // is the factor.
    switch (v.getInt (kDistortionMode))
    {
        case 0: norm = 0.3f; break;
        case 1: norm = 0.000001f; break;
        case 2: case 3: case 4: case 5: norm = 1.0f; break;
        default: break;
    }
    v.setFloat (14, norm);
}

bool distortionWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (12, x); v.display (percent (x), kDisplayPercent); return true;
        case 8:
        {
            // The gain the distortion runs on, the same after a load and after an edit.
            const float db = 60.0f * x - 36.0f;
            // The range is -36 to +24 dB: x = 0 gives a gain of about 0.016, x = 0.6 gives unity
            // and x = 1 about 15.85. The record holds the linear gain, the display the decibels.
            v.setFloat (kDistortionOutGain, gainFromDecibels (db));
            v.display (db, kDisplayDecibels);
            return true;
        }
        case 9: v.setFloat (4, distortionFeedbackCurve (x)); v.display (v.getFloat (4), kDisplayNumber); return true;
        case 10: v.setFloat (kDistortionDrive, x); v.display (x, kDisplayNumber); return true;
        case 11:
            // The norm factor depends on the function.
            v.setInt (kDistortionMode, raw);
            // The mode has to be stored first, because this call reads it back from the record. It
            // is given the position kept by the last word 17, so the factor fits the new mode at
            // once.
            distortionNormFactor (v.getFloat (kDistortionNormPositionId), v);
            v.display ((float) raw, kDisplayChoice);
            return true;
        case 12: v.setFloat (8, x); v.display (x, kDisplayNumber); return true;
        case 13:
            v.setFloat (9, distortionFeedbackFracCurve (x));
            v.display (v.getFloat (9), kDisplayNumber);
            return true;
        case 14: v.setInt (10, raw); v.display ((float) raw, kDisplayChoice); return true;
        case 15: v.setInt (11, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 16: v.setFloat (13, distortionDcOffsetCurve (x)); v.display (v.getFloat (13), kDisplayNumber); return true;
        // Shows the factor in use, not the knob: in mode 0 the display stays at 0.3 wherever the
        // position is.
        case 17: distortionNormFactor (x, v); v.display (v.getFloat (14), kDisplayNumber); return true;
        default: return false;
    }
}

// Three decades, 20 Hz to 20 kHz; x = 0.5 falls at about 632 Hz.
float eqFrequency (float x) noexcept { return 20.0f * std::pow (1000.0f, x); }
// Two straight lines that meet at 0 dB when x = 0.5. The lower half is steeper and reaches -20 dB,
// the upper half reaches +10 dB: x = 0.25 gives -10 dB and x = 0.75 gives +5 dB.
float eqGainDecibels (float x) noexcept { return x >= 0.5f ? 20.0f * (x - 0.5f) : 40.0f * x - 20.0f; }
// Runs from 0.7 at x = 0 to 4.0 at x = 1, with about 1.67 in the middle.
float eqWidth (float x) noexcept { return 0.7f * std::pow (5.714286f, x); }

bool paramEqWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 9: case 11: case 14: case 17:
        {
            // The shelves take two words each and the peaks three, so the frequency words are not
            // evenly spaced and each id is picked by hand.
            const int id = w == 9 ? kEqLowShelfFrequency
                         : (w == 11 ? kEqPeak1Frequency : (w == 14 ? kEqPeak2Frequency : kEqHighShelfFrequency));
            v.setFloat (id, eqFrequency (x));
            v.display (v.getFloat (id), kDisplayHertzAlt);
            return true;
        }
        case 10: case 12: case 15: case 18:
        {
            const int id = w == 10 ? kEqLowShelfGain : (w == 12 ? kEqPeak1Gain : (w == 15 ? kEqPeak2Gain : kEqHighShelfGain));
            const float db = eqGainDecibels (x);
            v.setFloat (id, gainFromDecibels (db));
            v.display (db, kDisplayDecibels);
            return true;
        }
        case 13: case 16:
        {
            const int id = w == 13 ? kEqPeak1Bandwidth : kEqPeak2Bandwidth;
            v.setFloat (id, eqWidth (x));
            v.display (v.getFloat (id), kDisplayNumber);
            return true;
        }
        case 19: case 20: case 21: case 22:
            // Needs the four switch ids to follow one another from kEqLowShelfOn. The clamp turns
            // 5 into 1 and -3 into 0, and the display reads the clamped value back.
            v.setInt (kEqLowShelfOn + w - 19, clampInt (raw, 0, 1));
            v.display ((float) v.getInt (kEqLowShelfOn + w - 19), kDisplayOnOff);
            return true;
        default: return false;
    }
}

bool dualPhaserWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool load) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 7: v.setFloat (kPhaserDryWet, x); v.display (x, kDisplayNumber); return true;
        // The two phasers have matching words five apart (10 and 15, 12 and 17, 13 and 18, 14 and
        // 19), and each pair shares one case.
        case 10: case 15: v.setFloat (w == 10 ? kPhaserFeedback1 : kPhaserFeedback2, x); v.display (x, kDisplayNumber); return true;
        case 12: case 17: v.setFloat (w == 12 ? kPhaserDepth1 : kPhaserDepth2, x); v.display (x, kDisplayNumber); return true;
        case 13: case 18:
            // Shapes are stored as plain codes (0 sine, non-zero noise): the load takes the
            // code as the update does, so a reload keeps the shape an edit chose.
            v.setInt (w == 13 ? kPhaserShape1 : kPhaserShape2, raw);
            v.display ((float) raw, w == 13 ? kDisplayChoice : kDisplayNumber);
            return true;
        case 14: case 19:
        {
            const int rateId = w == 14 ? kPhaserRate1 : kPhaserRate2;
            const int syncId = w == 14 ? kPhaserSync1 : kPhaserSync2;
            // The free rate and the tempo ratio are both stored. kPhaserMidiSync picks the one to
            // show, so switching it needs no new conversion.
            v.setFloat (rateId, phaserRateCurve (x));
            v.setFloat (syncId, tempoSyncRatio16 (x));
            if (v.getInt (kPhaserMidiSync) != 0)
                v.display (v.getFloat (syncId), kDisplayTempoRatio);
            else
                v.display (v.getFloat (rateId), kDisplayHertz);
            return true;
        }
        case 22: v.setInt (kPhaserMidiSync, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 23: v.setInt (kPhaserRouting, raw); v.display ((float) raw, kDisplayOnOff); return true;
        case 25:
            // Words 25, 26 and 28 are taken from edits alone. A load declines them and leaves ids
            // 21, 22 and 25 as they were.
            if (load) return false;
            v.setFloat (21, x); v.display (x, kDisplayNumber);
            return true;
        case 26:
            if (load) return false;
            v.setFloat (22, x); v.display (x, kDisplayNumber);
            return true;
        case 27: v.setFloat (kPhaserStereo, x); v.display (x, kDisplayNumber); return true;
        case 28:
            if (load) return false;
            v.setInt (25, raw); v.display ((float) raw, kDisplayOnOff);
            return true;
        default: return false;
    }
}

bool compressorWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    const float x = position (raw);
    switch (w)
    {
        case 8:
        {
            // Plus or minus 12 dB around unity: x = 0.5 is 0 dB, a stored gain of 1.0.
            const float db = 24.0f * x - 12.0f;
            v.setFloat (kCompressorInputGain, gainFromDecibels (db));
            v.display (db, kDisplayDecibels);
            return true;
        }
        case 9:
            // Stored in decibels, from -50 to 0, unlike the input and makeup gains, which are
            // stored as linear factors.
            v.setFloat (kCompressorThreshold, 50.0f * x - 50.0f);
            v.display (v.getFloat (kCompressorThreshold), kDisplayDecibels);
            return true;
        case 10:
            // The cube spreads out the low ratios: x = 0.5 gives 19 * 0.125 + 1 = 3.375, and the
            // top is 20.
            v.setFloat (kCompressorRatio, 19.0f * x * x * x + 1.0f);
            v.display (v.getFloat (kCompressorRatio), kDisplayChoice);
            return true;
        case 11:
        {
            // From -24 to +48 dB, so unity lies at x = 1/3 and not in the middle.
            const float db = 72.0f * x - 24.0f;
            v.setFloat (kCompressorMakeup, gainFromDecibels (db));
            v.display (db, kDisplayDecibels);
            return true;
        }
        case 12:
            // Stored in seconds, 0.0001 to 1.0, and shown in milliseconds: x = 0.5 is about 125
            // ms.
            v.setFloat (kCompressorAttack, 0.9999f * x * x * x + 0.0001f);
            v.display (v.getFloat (kCompressorAttack) * 1000.0f, kDisplayMilliseconds);
            return true;
        case 13:
            // Seconds again, 0.005 to 2.0; x = 0.5 is about 254 ms.
            v.setFloat (kCompressorRelease, 1.995f * x * x * x + 0.005f);
            v.display (v.getFloat (kCompressorRelease) * 1000.0f, kDisplayMilliseconds);
            return true;
        default: return false;
    }
}

bool mdaDegradeWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    // The range test comes before the store because the id is computed from the word; another word
    // would write to an id outside this effect's six.
    if (w < 7 || w > 12)
        return false;
    const float x = position (raw);
    // The record gets the bare position. The formulas below turn it into units for the display
    // alone, so changing one of them does not change a stored value.
    v.setFloat (kMdaP1 + w - 7, x);
    switch (w)
    {
        case 7: v.display (-30.0f * (1.0f - x), kDisplayDecibels); break;
        // The cast drops the fraction, so the display moves in whole steps from 4 to 16; x = 0.5
        // shows 10.
        case 8: v.display ((float) (int) (12.0f * x + 4.0f), kDisplayChoice); break;
        // The hold keeps its time at every rate, so the rate heard is the one at 44.1 kHz.
        case 9: v.display (dsp::kReferenceRate / std::exp (9.0f * (1.0f - x)), kDisplayHertz); break;
        // 10 to the power 2.30104 is about 200, so the display runs from 200 Hz to 20 kHz with 2
        // kHz in the middle.
        case 10: v.display (std::pow (10.0f, 2.0f * x + 2.30104f), kDisplayHertz); break;
        case 11: v.display (percent (x), kDisplayPercent); break;
        default: v.display (40.0f * x - 20.0f, kDisplayDecibels); break;
    }
    return true;
}

bool mdaFlangerWord (int w, int raw, ValueWriter& v, const ConverterGlobals& g, bool) noexcept
{
    if (w < 7 || w > 10)
        return false;
    const float x = position (raw);
    v.setFloat (kMdaP1 + w - 7, x);
    switch (w)
    {
        // Falls as the knob rises: 10000 ms at x = 0, about 316 ms at 0.5 and 10 ms at 1.
        case 7: v.display (100.0f * std::pow (10.0f, 2.0f - 3.0f * x), kDisplayMilliseconds); break;
        case 8:
        {
            // The delay heard: its time, as far as the ring reaches at this rate.
            v.display (mdaFlangerDelayDepth (x, g.mSampleRate) * g.mInverseSampleRate * 1000.0f, kDisplayMilliseconds);
            break;
        }
        case 9: v.display (200.0f * x - 100.0f, kDisplayPercent); break;
        default: v.display (percent (x), kDisplayPercent); break;
    }
    return true;
}

bool mdaRoundPannerWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    if (w < 7 || w > 8)
        return false;
    const float x = position (raw);
    v.setFloat (kMdaP1 + w - 7, x);
    if (w == 7)
        v.display (-128.0f * (0.5f - x), kDisplayNumber);
    else
    {
        // Flat at 0 between 0.45 and 0.55, then a straight line on each side, reaching 9 at x = 1
        // and -9 at x = 0. The factor 57.296 turns radians into degrees.
        const float m = x > 0.55f ? 20.0f * (x - 0.55f) : (x >= 0.45f ? 0.0f : -20.0f * (0.45f - x));
        v.display (57.296f * m, kDisplayDegrees);
    }
    return true;
}

bool mdaSubBassWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    if (w < 7 || w > 10)
        return false;
    const float x = position (raw);
    v.setFloat (kMdaP1 + w - 7, x);
    switch (w)
    {
        // The cast cuts towards zero, so the choice shown runs from 1 to 4: x = 0.5 gives -1.75,
        // cut to -1, and shows 2.
        case 7: v.display (1.0f - (float) (int) (-3.5f * x), kDisplayChoice); break;
        // Tune and release keep their frequency and time at every rate: shown as at 44.1 kHz.
        case 8: v.display ((float) (int) (std::pow (10.0f, 1.5f * x - 2.5f) * dsp::kReferenceRate * 0.0726f), kDisplayHertz); break;
        case 9: v.display (60.0f * x - 60.0f, kDisplayDecibels); break;
        default:
            // 301.03 is 1000 times the logarithm of 2, so this is the time in milliseconds for a
            // per-sample decay to fall by half. It runs from about 1.6 ms at x = 0 to about 1570
            // ms at x = 1. Double arithmetic keeps the tiny difference from 1 at the long end.
            v.display ((float) (-301.03 / (std::log10 (1.0 - std::pow (10.0, -2.0 - 3.0 * x)) * dsp::kReferenceRate)),
                       kDisplayMilliseconds);
            break;
    }
    return true;
}

bool mdaLimiterWord (int w, int raw, ValueWriter& v, const ConverterGlobals&, bool) noexcept
{
    if (w < 7 || w > 11)
        return false;
    const float x = position (raw);
    v.setFloat (kMdaP1 + w - 7, x);
    switch (w)
    {
        // The cast cuts towards zero: x = 0.51 gives -19.6 and shows -19.
        case 7: v.display ((float) (int) (40.0f * x - 40.0f), kDisplayDecibels); break;
        case 8: v.display ((float) (int) (40.0f * x - 20.0f), kDisplayDecibels); break;
        // Attack and release keep their times at every rate: shown as at 44.1 kHz.
        case 9:
            // At x = 0 the logarithm is minus infinity, and the division then gives 0.
            v.display ((float) (-301030.1 / (std::log10 (1.0 - std::pow (10.0, -2.0 * x)) * dsp::kReferenceRate)),
                       kDisplayMilliseconds);
            break;
        case 10:
            v.display ((float) (-301.0301 / (std::log10 (1.0 - std::pow (10.0, -2.0 - 3.0 * x)) * dsp::kReferenceRate)),
                       kDisplayMilliseconds);
            break;
        // Word 11 is a switch read from a position: 0.5 and above shows 1.
        default: v.display ((float) (int) (x + 0.5f), kDisplayChoice); break;
    }
    return true;
}

//==============================================================================
struct EffectEntry
{
    // Pairs a type's word function with the range of words that a load sweeps, both ends included.
    // An update does not consult the range; the function itself refuses words it does not know.
    WordFn mWord;
    int mFirstWord;
    int mLastWord;
};

EffectEntry effectEntry (int type) noexcept
{
    switch (type)
    {
        case kModuleReverb2: return { reverb2Word, 4, 11 };
        case kModuleBitCrusher: return { bitCrusherWord, 7, 11 };
        case kModuleChorus: return { chorusWord, 7, 15 };
        case kModuleDelay: return { delayWord, 7, 20 };
        case kModuleReverb: return { reverbWord, 7, 15 };
        case kModulePlateReverb: return { plateReverbWord, 7, 14 };
        case kModuleDistortion: return { distortionWord, 7, 17 };
        case kModuleParamEQ: return { paramEqWord, 9, 22 };
        case kModuleAnalogDualPhaser: return { dualPhaserWord, 7, 28 };
        case kModuleCompressor: return { compressorWord, 8, 13 };
        case kModuleMDADegrade: return { mdaDegradeWord, 7, 12 };
        // The flanger loads its four words as the sub bass does.
        case kModuleMDAFlanger: return { mdaFlangerWord, 7, 10 };
        case kModuleMDARoundPanner: return { mdaRoundPannerWord, 7, 8 };
        case kModuleMDASubBass: return { mdaSubBassWord, 7, 10 };
        case kModuleMDALimiter: return { mdaLimiterWord, 7, 11 };
        // The null function marks a type without a converter, and the last word lies below the
        // first so that the range is empty.
        default: return { nullptr, 0, -1 };
    }
}
} // namespace

bool hasEffectConverter (int type) noexcept { return effectEntry (type).mWord != nullptr; }

bool loadEffectParameters (int type, const int16_t* block, int count,
                           ValueRecordRef record, const ConverterGlobals& globals) noexcept
{
    const EffectEntry entry = effectEntry (type);
    // Both tests come before the first write, so a refused call leaves the record as it was.
    if (entry.mWord == nullptr || ! record.isValid())
        return false;
    const BlockWords b { block, count };
    ValueWriter v { record, nullptr };
    // Switches that select how other words are read go first.
    if (type == kModuleChorus)
        entry.mWord (15, b.raw (15), v, globals, true);
    else if (type == kModuleDelay)
        entry.mWord (19, b.raw (19), v, globals, true);
    else if (type == kModuleAnalogDualPhaser)
        entry.mWord (22, b.raw (22), v, globals, true);
    else if (type == kModuleDistortion)
        entry.mWord (11, b.raw (11), v, globals, true);

    // The selector converted above lies inside this range too and is simply converted again. Gaps
    // in a range, such as word 8 of the delay, are declined by the word function.
    for (int w = entry.mFirstWord; w <= entry.mLastWord; ++w)
        entry.mWord (w, b.raw (w), v, globals, true);

    if (type == kModuleReverb)
    {
        // The output level is converted from the value's own previous content.
        const float previous = record.getFloat (11);
        // A NaN or an infinity found in the record counts as 0, so it does not enter the
        // conversion.
        record.setFloat (11, gainFromDecibels (faderValueToDecibels (std::isfinite (previous) ? previous : 0.0f)));
    }
    return true;
}

bool updateEffectParameter (int type, int16_t raw, int wordIndex, ParameterUpdate& out,
                            ValueRecordRef record, const ConverterGlobals& globals) noexcept
{
    const EffectEntry entry = effectEntry (type);
    if (entry.mWord == nullptr || ! record.isValid())
        return false;
    ValueWriter v { record, &out };
    // Passing load as false opens the words that a load declines. The function's answer is
    // returned as it is, so false means the word was not handled.
    return entry.mWord (wordIndex, raw, v, globals, false);
}

} // namespace VELTRUM
