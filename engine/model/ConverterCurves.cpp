/*
 * Converts normalised control positions, 0 to 1, into rates, times, frequencies, levels and sync
 * ratios. Continuous curves read evenly spaced table points with linear interpolation, while the
 * tempo sync functions pick a whole step and never blend neighbours. The envelope curve also has
 * an inverse that searches the same table. At the end, a smoother ramps from a start to a target:
 * it is initialised once, then asked for one value per call, with its progress kept in the
 * caller's struct.
 */
#include "engine/model/ConverterCurves.h"

#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{

namespace
{
// Takes the length from the array type, so a table can gain or lose points without its callers
// changing.
template <int N>
float lookup (float x, const float (&table)[N]) noexcept { return interpolateTable (x, table, N); }

// Must stay in ascending order, because envelopeTimeToPosition searches it for the segment holding
// a value.
const float kEnvelopeTable[15] = { 0.0f, 0.005138231f, 0.007073466f, 0.01156102f, 0.01734153f,
                                   0.02601229f, 0.03901484f, 0.05852766f, 0.08779149f, 0.1316872f,
                                   0.1975308f, 0.2962963f, 0.4444445f, 0.6666667f, 1.0f };

// Each point doubles the one before, except the first, which is 0 so that the lowest position
// gives no glide.
const float kGlideTable[15] = { 0.0f, 1.0f / 8192.0f, 1.0f / 4096.0f, 1.0f / 2048.0f, 1.0f / 1024.0f,
                                1.0f / 512.0f, 1.0f / 256.0f, 1.0f / 128.0f, 1.0f / 64.0f, 1.0f / 32.0f,
                                1.0f / 16.0f, 1.0f / 8.0f, 1.0f / 4.0f, 1.0f / 2.0f, 1.0f };

const float kFilterCutoffTable[11] = { 20.0f, 50.0f, 91.0f, 181.0f, 413.0f, 917.0f,
                                       2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f };
const float kFilterKind2Table[13] = { 13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f,
                                      1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 16050.0f };
// Differs from the kind 2 table only in its last point, so this curve keeps rising where that one
// is flat, from x = 11/12 up.
const float kFilterKind7Table[13] = { 13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f,
                                      1800.0f, 3259.559f, 6456.0f, 12186.85f, 16050.0f, 23050.0f };
const float kFilterKind7Type6Table[7] = { 3.0f, 229.192f, 696.2393f, 1263.0f, 1701.0f, 2529.0f, 2914.0f };
const float kFilterOtherKindsTable[11] = { 8.3f, 8.8f, 15.5f, 38.1f, 76.4f, 227.1f,
                                           470.1f, 1278.0f, 3040.0f, 10017.0f, 17070.0f };

const float kOscWidthModel2[7] = { 0.46f, 0.54f, 0.62f, 0.7f, 0.78f, 0.86f, 0.94f };
const float kOscWidthModel7[7] = { 0.5040864f, 0.5164f, 0.61195f, 0.7194f, 0.82095f, 0.922459f, 0.9701198f };
const float kOscWidthOther[7] = { 0.02f, 0.18f, 0.34f, 0.5f, 0.66f, 0.82f, 0.98f };
const float kPwmRateTable[13] = { 0.04192169f, 0.0459179f, 0.08560178f, 0.1579779f, 0.3255208f,
                                  0.6350819f, 1.121076f, 2.134928f, 4.83559f, 8.305648f,
                                  16.50165f, 31.84713f, 50.0f };
// Shares its points with kPwmRateTable up to the last, which is 32.89 here and 50 there.
const float kLfoRateTable[13] = { 0.04192169f, 0.0459179f, 0.08560178f, 0.1579779f, 0.3255208f,
                                  0.6350819f, 1.121076f, 2.134928f, 4.83559f, 8.305648f,
                                  16.50165f, 31.84713f, 32.89474f };
const float kLfoWidthTable[11] = { 0.01f, 0.05f, 0.1f, 0.125f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f };
const float kLfoDelayTable[13] = { 0.0f, 5.0f, 13.3f, 45.0f, 109.5f, 240.0f, 4195.0f,
                                   904.0f, 15646.0f, 2293.0f, 4901.0f, 10194.0f, 11173.0f };
const float kRingModRateTable[11] = { 0.02f, 1.0f, 6.0f, 60.0f, 180.0f, 600.0f,
                                      1200.0f, 2400.0f, 4000.0f, 5400.0f, 6000.0f };
const float kChorusRateTable[9] = { 0.01f, 0.03f, 0.1f, 0.4f, 0.7f, 1.0f, 1.8f, 2.9f, 5.0f };
const float kChorusSpreadTable[9] = { 0.0f, 0.0001f, 0.0005f, 0.001f, 0.01f, 0.02f, 0.05f, 0.1f, 0.4f };
const float kChorusDelayTable[14] = { 300.0f, 350.0f, 400.0f, 500.0f, 600.0f, 800.0f, 1000.0f,
                                      1500.0f, 2000.0f, 2500.0f, 3000.0f, 3500.0f, 4000.0f, 5000.0f };
const float kDelayTimeTable[9] = { 200.0f, 400.0f, 800.0f, 1600.0f, 3200.0f, 6400.0f, 12800.0f, 17000.0f, 22050.0f };
const float kDelayFilterResTable[11] = { 0.01f, 0.01f, 0.01f, 0.01f, 0.5f, 0.76f, 0.99f, 1.01f, 1.03f, 1.0f, 1.0f };
const float kReverbDampingLowTable[4] = { 60.0f, 500.0f, 2000.0f, 6000.0f };
const float kReverbPredelayTable[8] = { 1.0f, 25.0f, 50.0f, 75.0f, 100.0f, 125.0f, 150.0f, 200.0f };
const float kDistFeedbackTable[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
// Follows kDistFeedbackTable up to x = 0.9, then climbs from 0.9 to 5 over the last segment.
const float kDistFeedbackFracTable[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 5.0f };
const float kDistDcOffsetTable[11] = { 0.001f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
const float kPhaserRateTable[11] = { 0.001f, 0.02f, 0.05f, 0.1f, 0.5f, 1.0f, 3.5f, 5.0f, 8.0f, 10.0f, 12.0f };

const float kTempoSync16[16] = { -15.0f, -14.0f, -13.0f, -12.0f, -11.0f, -10.0f, -9.0f, -8.0f,
                                 -7.0f, -6.0f, -5.0f, -4.0f, -3.0f, -2.0f, 1.0f, 2.0f };
// Holds only the inner steps; lfoSyncRatio supplies 1/32 below them and 16 above.
const float kLfoSyncSteps[17] = { 1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f,
                                  1.0f / 3.0f, 3.0f / 8.0f, 1.0f / 2.0f, 2.0f / 3.0f, 3.0f / 4.0f,
                                  1.0f, 4.0f / 3.0f, 3.0f / 2.0f, 2.0f, 3.0f, 4.0f, 8.0f };
const float kDelaySyncSteps[15] = { 16.0f, 12.0f, 8.0f, 6.0f, 4.0f, 3.0f, 2.6666667f, 2.0f,
                                    1.5f, 1.3333334f, 1.0f, 0.75f, 0.6666667f, 0.5f, 0.33333334f };

/** Index of the step of width 1/steps that holds x, for x > 0; last for x past the end. */
int stepIndex (float x, int steps, int count) noexcept
{
    const float p = x * (float) steps;
    // Written as a negation so that NaN also takes the last step, and so that a huge p is never
    // cast to int. The result can equal count, so a caller whose table has just count entries must
    // handle that index itself.
    if (! (p < (float) count))
        return count;
    const int i = (int) p;
    return i < 0 ? 0 : i;
}
} // namespace

float interpolateTable (float x, const float* table, int n) noexcept
{
    if (n <= 0)
        return 0.0f;
    if (x >= 1.0f)
        return table[n - 1];
    // Catches NaN as well as negative positions, before the cast to an index.
    if (! (x >= 0.0f))
        return table[0];
    const float p = x * (float) (n - 1);
    const int i = (int) p;
    if (i >= n - 1) // x just below 1 can round up to the last point
        return table[n - 1];
    // With the 11 cutoff points, x = 0.25 gives p = 2.5, so the result lies halfway between 91 and
    // 181, at 136.
    const float f = p - (float) i;
    return (1.0f - f) * table[i] + f * table[i + 1];
}

float envelopeCurve (float x) noexcept
{
    if (x < 0.0f) x = 0.0f;
    if (x > 1.0f) x = 1.0f;
    return lookup (x, kEnvelopeTable);
}

// Inverse of interpolateTable for an ascending table. In the envelope table 0.5555556 lies midway
// between points 12 and 13, which gives 12.5 / 14, about 0.893.
float tableValueToPosition (float t, const float* table, int n) noexcept
{
    if (n < 2 || ! (t > table[0]))
        return 0.0f;
    if (t >= table[n - 1])
        return 1.0f;
    const float segments = (float) (n - 1);
    for (int i = 0; i < n - 1; ++i)
        if (t >= table[i] && t < table[i + 1])
            return (float) i / segments + (t - table[i]) / (segments * (table[i + 1] - table[i]));
    return 1.0f;
}

// The 15 must match the length of kEnvelopeTable.
float envelopeTimeToPosition (float t) noexcept { return tableValueToPosition (t, kEnvelopeTable, 15); }

// Three straight lines that meet at -80 dB (x = 0.05) and -12 dB (x = 0.5). The ends are -100 dB
// at 0 and 12 dB at 1, with 0 dB at 0.75. Input is not clamped, so positions outside 0 to 1 extend
// the outer lines.
float faderValueToDecibels (float x) noexcept
{
    if (x < 0.05f)
        return 400.0f * x - 100.0f;
    if (x < 0.5f)
        return 151.11111f * x - 87.55556f;
    return 48.0f * x - 36.0f;
}

float filterCutoffHz (float x) noexcept { return lookup (x, kFilterCutoffTable); }

float filterResonanceScale (int mode, float resonance) noexcept
{
    return resonance * ladderResonanceScale (mode);
}

float filterModeCurve (int kind, int type, float x) noexcept
{
    switch (kind)
    {
        case 2: return lookup (x, kFilterKind2Table);
        case 3: return lookup (x, kFilterCutoffTable);
        case 7:
            if (type == 0 || type == 1)
                return lookup (x, kFilterKind7Table);
            // Exponential rather than tabulated: 5 at x = 0 and about 550 at x = 1. Unlike the
            // table lookups it does not hold its end values outside that range.
            if (type == 4)
                return 5.0f * std::pow (1.059f, 82.0f * x);
            if (type == 6)
                return lookup (x, kFilterKind7Type6Table);
            // Kind 7 has curves for types 0, 1, 4 and 6 alone; other types give 0.
            return 0.0f;
        default: return lookup (x, kFilterOtherKindsTable);
    }
}

float glideCurve (float x) noexcept { return lookup (x, kGlideTable); }

float oscillatorWidthCurve (int model, float x) noexcept
{
    if (model == 2)
        return lookup (x, kOscWidthModel2);
    if (model == 7)
        return lookup (x, kOscWidthModel7);
    return lookup (x, kOscWidthOther);
}

float oscillatorPwmRateCurve (float x) noexcept { return lookup (x, kPwmRateTable); }
float lfoRateCurve (float x) noexcept { return lookup (x, kLfoRateTable); }
float lfoWidthCurve (float x) noexcept { return lookup (x, kLfoWidthTable); }
float lfoDelayCurve (float x) noexcept { return lookup (x, kLfoDelayTable); }
float ringModRateCurve (float x) noexcept { return lookup (x, kRingModRateTable); }
float chorusRateCurve (float x) noexcept { return lookup (x, kChorusRateTable); }
float chorusSpreadCurve (float x) noexcept { return lookup (x, kChorusSpreadTable); }
float chorusDelayCurve (float x) noexcept { return lookup (x, kChorusDelayTable); }
float delayTimeCurve (float x) noexcept { return lookup (x, kDelayTimeTable); }
float delayFilterResCurve (float x) noexcept { return lookup (x, kDelayFilterResTable); }
float reverbDampingLowCurve (float x) noexcept { return lookup (x, kReverbDampingLowTable); }
float reverbPredelayCurve (float x) noexcept { return lookup (x, kReverbPredelayTable); }
float distortionFeedbackCurve (float x) noexcept { return lookup (x, kDistFeedbackTable); }
float distortionFeedbackFracCurve (float x) noexcept { return lookup (x, kDistFeedbackFracTable); }
float distortionDcOffsetCurve (float x) noexcept { return lookup (x, kDistDcOffsetTable); }
float phaserRateCurve (float x) noexcept { return lookup (x, kPhaserRateTable); }

float tempoSyncRatio16 (float x) noexcept
{
    // Positions below 1/16, and NaN, take the first entry. At 0.5 the index is 8, giving -7; from
    // 0.9375 up it is 15, the table's last.
    if (! (x >= 0.0625f))
        return kTempoSync16[0];
    return kTempoSync16[stepIndex (x, 16, 15)];
}

float lfoSyncRatio (float x) noexcept
{
    if (! (x > 0.0f))
        return 1.0f / 32.0f;
    // Eighteen equal steps: 0.5 gives index 9, a ratio of 3/4. Index 17 is past the table and
    // stands for 16.
    const int i = stepIndex (x, 18, 17);
    return i >= 17 ? 16.0f : kLfoSyncSteps[i];
}

float delaySyncBeats (float x) noexcept
{
    if (! (x > 0.0f))
        return 32.0f;
    // At 0.5 the index is 8, giving 1.5; from 0.9375 up the index is 15, past the table, and the
    // result is 0.25.
    const int i = stepIndex (x, 16, 15);
    return i >= 15 ? 0.25f : kDelaySyncSteps[i];
}

// Keeps s if its delay of 1/s beats fits within longestBeats, otherwise moves to the longest delay
// that does. With s = 0.25 and 2.5 beats available, 0.25 and 0.3333 fail and 0.5 is chosen, a
// delay of 2 beats.
float delaySyncFitting (float s, float longestBeats) noexcept
{
    if (s > 0.0f && longestBeats * s >= 1.0f)
        return s;
    // The steps in order of a shorter delay: 0.25 (4 beats) first, 32 last.
    float best = 32.0f;
    auto consider = [&] (float v) {
        if (v > s && longestBeats * v >= 1.0f && v < best)
            best = v;
    };
    consider (0.25f);
    for (float v : kDelaySyncSteps)
        consider (v);
    // Stays at 32 when no step fits, so the result can still be longer than longestBeats.
    return best;
}

//==============================================================================
void initSmoother (Smoother& s, float start, float target, float n, float shape) noexcept
{
    s.mStart = start;
    s.mTarget = target;
    s.mProgress = 0.0f;
    setSmootherRate (s, n, shape);
}

// Leaves start, target and progress alone, so a new n in mid-ramp continues from where it was. A
// new shape rescales the progress already made and can make the value jump.
void setSmootherRate (Smoother& s, float n, float shape) noexcept
{
    // An n below 1, or NaN, completes the ramp on the next call.
    s.mStep = n >= 1.0f ? 1.0f / n : 1.0f;
    // Stretches the exponential so that it reaches the target in about shape * n calls instead of
    // only approaching it. With n = 100 and shape = 1 the factor is 1.582, and progress passes the
    // needed 0.632 on call 100.
    s.mNormalisation = 1.0f / (1.0f - std::exp (-shape));
}

float nextSmootherValue (Smoother& s) noexcept
{
    // Each call covers the fraction mStep of the remaining distance, so the first value returned
    // is already one step past the start.
    float p = s.mProgress + (1.0f - s.mProgress) * s.mStep;
    p += 1e-25f;
    p -= 1e-25f;
    s.mProgress = p;
    const float a = p * s.mNormalisation;
    // The scaled progress can exceed 1, so the ramp ends here on the exact target rather than
    // overshooting it.
    if (a >= 1.0f)
        return s.mTarget;
    return s.mStart + (s.mTarget - s.mStart) * a;
}

} // namespace VELTRUM
