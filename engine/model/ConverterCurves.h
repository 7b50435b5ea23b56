#pragma once
// Value curves shared by the parameter converters and the DSP: table lookups
// that turn a position 0..1 into times, frequencies and gains, the tempo-sync
// step tables, and the one-pole parameter smoother.

namespace VELTRUM
{

/** Linear lookup in a table of n points: x >= 1 gives the last point, x < 0 (or NaN)
    the first; otherwise p = x (n - 1), i = p truncated, (1 - f) t[i] + f t[i + 1]. */
float interpolateTable (float x, const float* table, int n) noexcept;

/** The 15-point envelope time curve (x clamped to 0..1 first): 0 .. 1. */
float envelopeCurve (float x) noexcept;
/** Inverse of envelopeCurve: a curve value back to its position 0..1. */
float envelopeTimeToPosition (float t) noexcept;
/** The same inverse over any ascending table of n points. */
float tableValueToPosition (float t, const float* table, int n) noexcept;

/** Fader position to decibels: 0 -> -100, 0.05 -> -80, 0.5 -> -12, 1 -> +12. */
float faderValueToDecibels (float x) noexcept;

/** Cut-off in Hz of the stereo filters (11 points, 20 Hz .. 30 kHz). */
float filterCutoffHz (float x) noexcept;
/** Resonance scale by filter mode: x 2.5 for mode 1, x 2.1 for modes 3 and 5, x 2.45 otherwise. */
float filterResonanceScale (int mode, float resonance) noexcept;
/** Cut-off in Hz of the Filter module by its kind ("tuning") and type. */
float filterModeCurve (int kind, int type, float x) noexcept;

// Named curves of the module and effect types (x is the stored position 0..1).
float glideCurve (float x) noexcept;
float oscillatorWidthCurve (int model, float x) noexcept;
float oscillatorPwmRateCurve (float x) noexcept;
float lfoRateCurve (float x) noexcept;
float lfoWidthCurve (float x) noexcept;
float lfoDelayCurve (float x) noexcept;   ///< also the lfo fade-in curve
float ringModRateCurve (float x) noexcept;
float chorusRateCurve (float x) noexcept;
float chorusSpreadCurve (float x) noexcept;
float chorusDelayCurve (float x) noexcept;
float delayTimeCurve (float x) noexcept;
float delayFilterResCurve (float x) noexcept;
float reverbDampingLowCurve (float x) noexcept;
float reverbPredelayCurve (float x) noexcept;
float distortionFeedbackCurve (float x) noexcept;
float distortionFeedbackFracCurve (float x) noexcept;
float distortionDcOffsetCurve (float x) noexcept;
float phaserRateCurve (float x) noexcept;

/** Sixteen tempo-ratio steps of width 1/16: -15 .. -2 (divide the tempo), then 1, 2. */
float tempoSyncRatio16 (float x) noexcept;
/** LFO sync ratio: 1/32 for x <= 0, then 17 steps of width 1/18, 16 from 17/18 on. */
float lfoSyncRatio (float x) noexcept;
/** Delay sync in beats: 32 for x <= 0, then 15 steps of width 1/16, 0.25 from 0.9375 on. */
float delaySyncBeats (float x) noexcept;
/** The delay sync value (a delay of 1/s beat) of the longest delay among the
    steps that lasts at most `longestBeats` beats, starting from s: s itself
    when it fits, else the next step of a shorter delay that does. */
float delaySyncFitting (float s, float longestBeats) noexcept;

//==============================================================================
/** One-pole parameter smoother used by the port-value ramps and the effects. */
struct Smoother
{
    float mProgress = 0.0f;
    float mStart = 0.0f;
    float mTarget = 0.0f;
    float mNormalisation = 1.0f;
    float mStep = 1.0f;
};

/** step = 1/n (n >= 1, else 1), normalisation = 1 / (1 - e^-shape), progress 0. */
void initSmoother (Smoother& s, float start, float target, float n, float shape) noexcept;
/** Sets step and normalisation alone. */
void setSmootherRate (Smoother& s, float n, float shape) noexcept;
/** Advances the smoother by one step and returns its value. */
float nextSmootherValue (Smoother& s) noexcept;

} // namespace VELTRUM
