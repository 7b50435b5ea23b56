/*
 * Runs one voice's filter block by block and connects it to the module pool. Each block starts in
 * startBlock, which glides cut-off, modulation and resonance and advances the drift; the plain
 * ladder, the oversampled ladder or the formant biquads then use that result. The plain ladder's
 * recursion is handed out as a lane job, so a caller can run it apart from the set-up, and process
 * takes the same route by itself. State carries over from block to block, so a filter needs setUp
 * first, one start per block, and finishLane after a lane has run.
 */
#include "engine/dsp/Filter.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/NoiseSource.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleConverters.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cmath>
#include <type_traits>

namespace VELTRUM
{
namespace
{

/** Per-kind drift depth, resonance limit, output gain and resonance polynomial. */
struct KindConstants
{
    // Scales the drift's effect on cut-off and resonance. At 0 the sine and noise leave both
    // alone, though the phase offset and the excitation without audio remain.
    float drift;
    float maxResonance;
    float outputGain;
    // Feedback factor as a polynomial of the cut-off in Hz, lowest power first. Kind 1 at 1000 Hz:
    // 3.999 + 0.0361 - 0.0009 + 0.00002, about 4.034.
    double p[5];
};

// Returns a reference, so the entries need static storage. Mode 4 has its own set for kinds 1 and
// 2; the other kinds ignore the mode.
const KindConstants& kindConstants (int kind, int mode) noexcept
{
    static constexpr KindConstants kKind1 { 0.5f, 2.4f, 0.5f, { 3.999, 3.6078e-05, -8.6346e-10, 1.90062e-14, -1.614492e-17 } };
    static constexpr KindConstants kKind1Mode4 { 0.5f, 2.4f, 0.7f, { 3.5998, 0.0001, -6e-09, 0, 0 } };
    static constexpr KindConstants kKind2 { 2.0f, 1.85f, 0.55f, { 1.9995, 1.8039e-05, -4.3173e-10, 9.5031e-15, -2.7246e-19 } };
    static constexpr KindConstants kKind2Mode4 { 2.0f, 1.85f, 0.55f, { 3.5998, 0.0001, -6e-09, 0, 0 } };
    static constexpr KindConstants kKind3 { 0.0f, 2.85f, 1.0f, { 1.9995, 1.8039e-05, -4.3173e-10, 9.5031e-15, -3.67246e-18 } };
    static constexpr KindConstants kKind7 { 0.0f, 2.05f, 1.3f, { 1.9995, 1.8039e-05, -4.3173e-10, 9.5031e-15, -4.09246e-18 } };
    // The plain ladder (kind 0) has no output gain of its own: it scales by 2.8 x level.
    static constexpr KindConstants kOther { 0.0f, 2.95f, 1.0f, { -1.3903, 0.9734, 0.0927, -0.1014, 0.0124 } };
    switch (kind)
    {
        case 1: return mode == 4 ? kKind1Mode4 : kKind1;
        case 2: return mode == 4 ? kKind2Mode4 : kKind2;
        case 3: return kKind3;
        case 7: return kKind7;
        default: return kOther;
    }
}

struct CutoffRange { float lo, hi; };
// Limits in Hz for the oversampled ladder, applied after drift and modulation. A kind not listed
// gets a range with practically no upper limit.
CutoffRange oversampledCutoffRange (int kind) noexcept
{
    switch (kind)
    {
        case 1: return { 8.0f, 16870.0f };
        case 2: return { 20.0f, 20500.0f };
        case 3: return { 20.0f, 21000.0f };
        case 7: return { 10.0f, 21000.0f };
        default: return { 0.0f, 3.4e38f };
    }
}

float cutoffTargetOf (const FilterSettings& s) noexcept
{
    float f = filterModeCurve (s.kind, s.mode, s.frequency);
    if (s.kind == 1)
        f *= s.fineTune;
    return f;
}

// A fixed offset in semitones that spreads voices and unison instances. Since 7 and 32 share no
// factor, voices 0 to 31 each get a different value: voices 0, 1, 2 give -16, -9, -2, and voice 1
// at voiceDetune 1 lands at -9 x 0.0625 x 0.233, about -0.13. Instances 0 to 4 give -2, 0, 2, -1,
// 1.
float perInstanceDetune (const FilterContext& c) noexcept
{
    return (float) ((c.voiceIndex * 7) % 32 - 16) * 0.0625f * c.voiceDetune * 0.233f
         + (float) ((c.instance * 7) % 5 - 2) * 0.3333f * (3.5f * c.unisonDetune) * 0.08f;
}
} // namespace

void Filter::setUp (const FilterSettings& s, const FilterContext& c, uint32_t seed) noexcept
{
    *this = Filter();
    mSampleRate = c.sampleRate;
    mGlides.follow (c.sampleRate);
    mCutoffTarget = cutoffTargetOf (s);
    mCutoffUsed = mCutoffTarget;
    mResonance = filterResonanceTerm (s.kind, s.mode, s.subtype, s.resonance);
    mPreviousResonance = mResonanceTarget = mResonance;
    mNoise = seed;
    // Tells the first block to jump to its values instead of gliding from the zeros of a cleared
    // filter. Whichever engine runs that block clears it at the end.
    mFirstBlock = true;
}

// Advances the glides, the noise and the drift phase, so it must run exactly once per block; a
// second call would move the drift twice as fast.
Filter::BlockStart Filter::startBlock (const FilterSettings& s, const FilterContext& c, const FilterInputs& in) noexcept
{
    const float noiseFactor = in.audio == nullptr ? 1.0f : 0.0f;
    mSampleRate = c.sampleRate;
    // Repeated each block so that a changed sample rate also changes the glide factors.
    mGlides.follow (c.sampleRate);

    // First of two glides in series: the target follows the setting here, then mCutoffUsed follows
    // the target plus drift.
    mCutoffTarget += (cutoffTargetOf (s) - mCutoffTarget) * mGlides.cutoffTarget;
    const KindConstants& k = kindConstants (s.kind, s.mode);
    const float detune = perInstanceDetune (c);

    // Drift: one noise step per block (read unsigned, 0..2) and a 1.28 Hz sine.
    mNoise = nextNoiseState (mNoise);
    const float n = (float) mNoise * 4.656612873e-10f;
    mDriftPhase = advanceDriftPhase (mDriftPhase, mSampleRate);
    // With no unison detune the noise part spans 0 to 0.08 and the sine -0.05 to 0.05, so drift
    // stays within -0.05 to 0.13 and leans positive.
    const float drift = 0.05f * std::sin (mDriftPhase) + n * 0.04f * (6.0f * 3.5f * c.unisonDetune + 1.0f);

    if (mFirstBlock)
    {
        mCutoffUsed = mCutoffTarget + drift * k.drift * 0.008f;
        mCutoffModulation = in.cutoffModulation;
    }
    else
    {
        mCutoffUsed -= (mCutoffUsed - (mCutoffTarget + drift * k.drift * 0.008f)) * mGlides.cutoffUsed;
        mCutoffModulation -= (mCutoffModulation - in.cutoffModulation) * mGlides.cutoffModulation;
    }
    BlockStart b;
    // Modulation and detune add up in semitones before the ratio: a modulation of 0.0625 is 12
    // semitones. The phase term comes after it, an offset in Hz that modulation does not scale.
    b.v = semitoneRatio (mCutoffModulation * 192.0f + detune) * mCutoffUsed + 0.2f * mDriftPhase;

    // Modulation counts four times, so 0.25 adds 1.0 to the resonance term. The clamp comes last,
    // so drift and modulation cannot push the target past the kind's limit.
    const float resonanceTarget = clampSafe (drift * k.drift * 0.01f + 4.0f * in.resonanceModulation
                                                 + filterResonanceTerm (s.kind, s.mode, s.subtype, s.resonance),
                                             kMinResonance, k.maxResonance);
    // Kept before the glide moves mResonance, because the oversampled ladder ramps from this value
    // to the new one across the block.
    mPreviousResonance = mResonance;
    mResonance -= (mResonance - resonanceTarget) * mGlides.resonance;
    mResonanceTarget = resonanceTarget;

    // A filter without audio is excited by the drift, in proportion to its resonance.
    const float safeV = b.v > 1.0f ? b.v : 1.0f;
    // One constant for the whole block. Resonance 2 at 1000 Hz with drift 0.05 gives 2 / 1000 x
    // 20000 x 0.05 x 0.005 = 0.01; safeV keeps a cut-off below 1 Hz from inflating it or dividing
    // by zero.
    b.noise = noiseFactor * (mResonance / safeV) * 20000.0f * drift * 0.005f;

    // Static because the pointer outlives this call: a lane job keeps it until the lane runs.
    static const float kSilence[kBlockSamples] = {};
    b.audio = in.audio != nullptr ? in.audio : kSilence;
    return b;
}

void Filter::process (const FilterSettings& s, const FilterContext& c, const FilterInputs& in, float* out) noexcept
{
    // Leaves before any state moves, so a block without an output does not advance the filter.
    if (out == nullptr)
        return;
    if (runsPlainLadder (s))
    {
        LadderLaneJob lane;
        beginLane (s, c, in, out, lane);
        runLadderLane (lane);
        finishLane (lane);
        return;
    }
    const BlockStart b = startBlock (s, c, in);
    if (s.mode == kLadderNotch)
        formant (s, b.audio, b.noise, b.v, out);
    else
        oversampledLadder (s, c, b.audio, b.noise, b.v, in.level, out);
    // Cleared after the engine has run, since the oversampled ladder reads it to choose its
    // starting values. On the plain path finishLane does this.
    mFirstBlock = false;
}

// Fills the job with this filter's current state and end-of-block targets. The job points at
// mPlain, the input and the output, so all three must stay in place until it has run, and
// finishLane must follow before the next block starts.
void Filter::beginLane (const FilterSettings& s, const FilterContext& ctx, const FilterInputs& in, float* out,
                        LadderLaneJob& lane) noexcept
{
    const BlockStart b = startBlock (s, ctx, in);
    const LadderCoefficients c = ladderCoefficients (b.v, mSampleRate);
    // A new voice starts at its cutoff, not with a ladder closed at g = 0.
    if (mFirstBlock)
        mLastG = c.g;
    lane.lane = &mPlain;
    lane.in = b.audio;
    lane.out = out;
    lane.inputGain = s.inputGain;
    lane.noise = b.noise;
    lane.compensation = c.compensation;
    // The resonance goes on toward its target sample by sample.
    lane.resonance = mResonance;
    lane.resonanceTarget = mResonanceTarget;
    lane.resonanceGlide = mGlides.perSample;
    lane.g = mLastG;
    // Spreads the change of g evenly over the block. On a first block mLastG was just set to c.g,
    // so the step is 0.
    lane.gStep = (c.g - mLastG) * kVecInvBlockSize.lanes[0];
    lane.mix = ladderMix (s.mixRecord);
    lane.gTarget = c.g;
    lane.gainTarget = in.level * 2.8f;
    if (mFirstBlock)
        mGain = lane.gainTarget;
    lane.gain = mGain;
}

void Filter::finishLane (const LadderLaneJob& lane) noexcept
{
    // Stores the exact target rather than the ramped g, so rounding in the per-sample steps does
    // not build up. Resonance and gain come from the job because the lane moves them itself.
    mLastG = lane.gTarget;
    mResonance = lane.resonance;
    mGain = lane.gain;
    mFirstBlock = false;
}

// Runs the four-stage ladder twice per sample with g, feedback factor and resonance ramped
// linearly, and sums both passes into one output sample.
void Filter::oversampledLadder (const FilterSettings& s, const FilterContext& ctx, const float* in, float noise,
                                float v, float level, float* out) noexcept
{
    const KindConstants& k = kindConstants (s.kind, s.mode);
    const CutoffRange range = oversampledCutoffRange (s.kind);
    const float f = clampSafe (v, range.lo, range.hi);
    const double fd = f;
    double p = k.p[0] + fd * (k.p[1] + fd * (k.p[2] + fd * (k.p[3] + fd * k.p[4])));
    // Lowers the feedback at low cut-offs without a jump: the factor is 0.003 x 200 + 0.4 = 1.0 at
    // 200 Hz and 0.46 at 20 Hz.
    if (s.kind == 3 && f <= 200.0f)
        p *= 0.003 * fd + 0.4;
    const double x = fd / (double) mSampleRate;
    const double tuning = 1.873 * x * x * x + 0.4955 * x * x - 0.649 * x + 0.9988;
    // The rate is doubled because two passes run per sample. At 1000 Hz and 44100 Hz, tuning is
    // about 0.984 and w about -0.0701.
    const double w = -2.0 * M_PI * tuning * fd / (2.0 * (double) mSampleRate);
    // 1 - exp(w) by its series up to the fifth power, the coefficient of a one-pole stage; w =
    // -0.0701 gives about 0.0677.
    const float gNew = (float) (1.0 - (1.0 + w + w * w / 2.0 + w * w * w / 6.0 + w * w * w * w / 24.0
                                       + w * w * w * w * w / 120.0));
    const float scaledG = gNew * 40000.0f;
    if (mFirstBlock)
        mLastScaledG = scaledG; // a new voice starts at its cutoff
    const float gStep = (scaledG - mLastScaledG) * 7.8125e-07f; // 1/32 of the change, in g
    float g = mLastScaledG * 2.5e-5f;

    // Unison detune also drives the ladder harder: at unisonDetune 1, a is 3.5, so drive is 2.4,
    // feedback rises by 1.35 and the output drops to 0.825 to offset it.
    const float a = 3.5f * ctx.unisonDetune;
    const float drive = 1.0f + 0.4f * a;
    const float feedbackScale = 1.0f + 0.1f * a;
    const float outputScale = k.outputGain * level * (1.0f - 0.05f * a);

    const float polyNew = (float) p;
    float poly = mFirstBlock ? polyNew : mPolynomial;
    const float polyStep = (polyNew - poly) * kVecInvBlockSize.lanes[0];
    float r = mPreviousResonance;
    const float rStep = (mResonance - r) * kVecInvBlockSize.lanes[0];
    const LadderMix& mix = ladderMix (s.mixRecord);
    float* st = mOversampledStage;

    for (int i = 0; i < kBlockSamples; ++i)
    {
        const float u = drive * in[i] * s.inputGain + noise;
        const float phi = feedbackScale * poly * r;
        // One pass through the stages in series, each fed by the one just updated, so their order
        // matters. Returns the weighted sum of the ladder's input and its four stage outputs.
        auto pass = [&] (float y0) noexcept {
            st[0] = flushDenormal (st[0] + (y0 - st[0]) * g);
            st[1] = flushDenormal (st[1] + (st[0] - st[1]) * g);
            st[2] = flushDenormal (st[2] + (st[1] - st[2]) * g);
            st[3] = flushDenormal (st[3] + (st[2] - st[3]) * g);
            return mix.c[0] * y0 + mix.c[1] * st[0] + mix.c[2] * st[1] + mix.c[3] * st[2] + mix.c[4] * st[3];
        };
        const float mix1 = pass (tanhTable (u - phi * mFeedbackAverage));
        // Saved now because the second pass overwrites st[3], and both the second pass's feedback
        // and the next sample's average need it.
        const float passOne = st[3];
        // Each pass feeds back the mean of the two latest stage-four outputs: the first uses both
        // passes of the previous sample, this one the previous second pass and the current first.
        const float mix2 = pass (tanhTable (u - phi * (mPreviousPassTwo + passOne) * 0.5f));
        mFeedbackAverage = (passOne + st[3]) * 0.5f;
        mPreviousPassTwo = st[3];
        out[i] = (mix1 + mix2) * outputScale;
        g += gStep;
        poly += polyStep;
        r += rStep;
    }
    mLastScaledG = scaledG;
    mPolynomial = polyNew;
}

void Filter::formant (const FilterSettings& s, const float* in, float noise, float v, float* out) noexcept
{
    const float f1 = clampSafe (v, 20.0f, 17000.0f);
    // Places the second section relative to the first: notchFrequency 0 gives 1.3 v, 0.5 gives v
    // and 1 gives 0.7 v, before the clamp.
    const float f2 = clampSafe (((1.0f - s.notchFrequency - 0.5f) * 0.6f + 1.0f) * v, 20.0f, 17000.0f);
    const float q = 25.0f * mResonance + 1.2f;
    const float pi = kTwoPi * 0.5f;
    const float k1 = tanhTable (pi * f1 / mSampleRate);
    const float k2 = tanhTable (pi * f2 / mSampleRate);

    struct Coefficients { float b0, b1, b2, a1, a2; };
    Coefficients second;
    {
        const float k = k2 / q;
        const float n = 1.0f / (80.0f * k + k2 * k2 + 1.0f);
        second = { (1.0f + k + k2 * k2) * n, 2.0f * (k2 * k2 - 1.0f) * n, (1.0f - k + k2 * k2) * n,
                   2.0f * (k2 * k2 - 1.0f) * n, (1.0f - 80.0f * k - k2 * k2) * n };
    }
    Coefficients first;
    {
        const float k = k1 / q;
        const float n = 1.0f / (k + k1 * k1 + 1.0f);
        const float m = 0.5f * k1 + k1 * k1;
        first = { (1.0f + m) * n, 2.0f * (k1 * k1 - 1.0f) * n, (1.0f - m) * n, 2.0f * (k1 * k1 - 1.0f) * n,
                  (1.0f - k + k1 * k1) * n };
    }
    auto run = [] (Biquad& h, const Coefficients& c, float x) noexcept {
        const float y = c.b0 * x + c.b1 * h.x1 + c.b2 * h.x2 - c.a1 * h.y1 - c.a2 * h.y2;
        // Shifts the history oldest first; the other way round would copy the new sample into both
        // places.
        h.x2 = h.x1; h.x1 = x;
        h.y2 = h.y1; h.y1 = flushDenormal (y);
        return y;
    };
    // The inner call runs first, so the signal passes mBiquad[1] and then mBiquad[0]. Each keeps
    // its own history, so swapping the indices would mix up their states.
    for (int i = 0; i < kBlockSamples; ++i)
        out[i] = run (mBiquad[0], first, run (mBiquad[1], second, in[i] + noise));
}

//==============================================================================
// The Filter module.
namespace
{
struct FilterModuleRecord
{
    ModuleHeader header;
    Signal* outputs[1];
    Filter filter;
};
// Stops the build if added Filter members outgrow the pool element.
static_assert (moduleRecordFits<FilterModuleRecord> (kModuleFilter), "a Filter fits its pool element");

FilterSettings filterSettings (ValueRecordRef r) noexcept
{
    FilterSettings s;
    s.kind = r.getInt (kFilterKind);
    s.mode = r.getInt (kFilterMode);
    s.subtype = r.getInt (kFilterSubtype);
    s.mixRecord = r.getInt (kFilterMixRecord);
    s.frequency = r.getFloat (kFilterFrequency);
    s.resonance = r.getFloat (kFilterResonance);
    s.fineTune = r.getFloat (kFilterFineTune);
    s.notchFrequency = r.getFloat (kFilterNotchFrequency);
    s.inputGain = r.getFloat (kFilterInputGain);
    return s;
}

} // namespace

KRM_MODULE_INIT (FilterModule)
{
    (void) voiceIndex; (void) type; (void) globals;
    // Constructs the Filter in the pool's memory. Without a value record, setUp starts from the
    // default settings.
    Filter* filter = new (&moduleRecord<FilterModuleRecord> (module).filter) Filter();
    const FilterSettings settings = values != nullptr ? filterSettings (ValueRecordRef (*values)) : FilterSettings();
    filter->setUp (settings, voiceDetuneOf (module), noiseSeed());
}

namespace
{
/** The module's settings and inputs for a block; null when it cannot run (its
    output or its values are missing), which is a module failure. */
Filter* filterBlock (ModuleHeader& module, const ModuleInputs& inputs, FilterSettings& settings,
                     FilterInputs& in, float*& out) noexcept
{
    // Set before the checks, so the caller's pointer is null when there is no output.
    out = audioOutput (module, 0);
    if (out == nullptr || module.valueRecord == nullptr)
    {
        if (module.globals != nullptr)
            module.globals->mModuleFailure = -1;
        return nullptr;
    }
    ValueRecordRef r = moduleValues (module);
    settings = filterSettings (r);
    // Written back to the value record each block, so the flag follows a change of kind.
    r.setInt (kFilterEngineFlag, Filter::engineFlag (settings.kind));

    if (inputs.inputCounts != nullptr)
    {
        float acc[4][4];
        sumModulationInputs (module, inputs, 4, acc, 1); // input 0 is the audio
        in.audio = modules::connectedAudioInput (module, inputs, 0);
        in.cutoffModulation = acc[1][0];
        in.resonanceModulation = acc[2][0];
        // An unconnected level input means full level; its empty sum would otherwise silence the
        // ladders. With no input counts at all, the defaults of FilterInputs hold: no audio, no
        // modulation, level 1.
        in.level = inputs.count (3) > 0 ? acc[3][0] : 1.0f;
    }
    return &moduleRecord<FilterModuleRecord> (module).filter;
}
} // namespace

KRM_MODULE_PROCESS (FilterModule)
{
    FilterSettings settings;
    FilterInputs in;
    float* out = nullptr;
    if (Filter* filter = filterBlock (module, inputs, settings, in, out))
        filter->process (settings, voiceDetuneOf (module), in, out);
}

// After a return of 1 the filter's block is still open until finishFilterModuleLane runs. After 0
// or -1 the job was not filled and must be neither run nor finished.
int beginFilterModuleLane (ModuleHeader& module, const ModuleInputs& inputs, LadderLaneJob& lane) noexcept
{
    FilterSettings settings;
    FilterInputs in;
    float* out = nullptr;
    Filter* filter = filterBlock (module, inputs, settings, in, out);
    if (filter == nullptr)
        return -1;
    if (! Filter::runsPlainLadder (settings))
    {
        filter->process (settings, voiceDetuneOf (module), in, out);
        return 0;
    }
    filter->beginLane (settings, voiceDetuneOf (module), in, out, lane);
    return 1;
}

void finishFilterModuleLane (ModuleHeader& module, const LadderLaneJob& lane) noexcept
{
    moduleRecord<FilterModuleRecord> (module).filter.finishLane (lane);
}

} // namespace VELTRUM
