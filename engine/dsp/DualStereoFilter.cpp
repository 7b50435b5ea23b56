/*
 * Filters a drum's block through two stereo ladders, the four lanes packed into one SSE vector per
 * step. beginBlock advances the smoothed settings and finishes silent or fully open blocks itself;
 * otherwise it copies the lanes' state into a LadderBlock, which runLadders steps sample by sample
 * and finishBlock copies back, blending in the saturated input where a filter is partly open.
 * Between beginBlock and finishBlock the current state is in the block and mLane is out of date,
 * so the three must run in that order. The module routines at the end fetch settings and rate from
 * a module's record and drive this path for one filter or many.
 */
#include "engine/dsp/DualStereoFilter.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/model/ConverterCurves.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace VELTRUM
{
namespace
{
/** tanhRational of four values: the same operations in the same order. */
inline __m128 tanhRational4 (__m128 x) noexcept
{
    // The clamp keeps the rational curve within its useful range: at 4.8 it gives about 0.99994,
    // so the output stays inside -1..1. A NaN fails both comparisons and passes through unchanged.
    const __m128 limit = _mm_set1_ps (4.8f), negativeLimit = _mm_set1_ps (-4.8f);
    const __m128 below = _mm_cmplt_ps (x, negativeLimit);
    const __m128 above = _mm_cmpgt_ps (x, limit);
    __m128 c = _mm_or_ps (_mm_and_ps (below, negativeLimit), _mm_andnot_ps (below, x));
    c = _mm_or_ps (_mm_and_ps (above, limit), _mm_andnot_ps (above, c));
    const __m128 c2 = _mm_mul_ps (c, c);
    auto add = [] (float k, __m128 v) noexcept { return _mm_add_ps (_mm_set1_ps (k), v); };
    auto mul = [] (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); };
    // An odd polynomial over an even one, both nested in c squared. The denominator is at least
    // 135135, so the division cannot meet a zero.
    const __m128 p = mul (c, add (135135.0f, mul (c2, add (17325.0f, mul (c2, add (378.0f, c2))))));
    const __m128 q = add (135135.0f, mul (c2, add (62370.0f, mul (c2, add (3150.0f, mul (c2, _mm_set1_ps (28.0f)))))));
    return _mm_div_ps (p, q);
}

/** The input saturation of the four lanes' block (32 interleaved frames), each
    lane's samples into its row of `out`: as vectors of four frames, then
    transposed. Bit for bit tanhRational of each sample. */
void saturateLanes (const float* in, float (*out)[kBlockSamples]) noexcept
{
    static_assert (DualStereoFilter::kLanes == 4, "a frame is one vector");
    for (int i = 0; i < kBlockSamples; i += 4)
    {
        // Four frames are 16 floats: at i = 4 the loads cover in[16] to in[31]. They are unaligned
        // loads, so the input needs no particular alignment.
        __m128 f0 = tanhRational4 (_mm_loadu_ps (in + 4 * i));
        __m128 f1 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 4));
        __m128 f2 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 8));
        __m128 f3 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 12));
        // Before this each vector holds one frame across the lanes; after it, one lane across four
        // frames, ready for that lane's row.
        _MM_TRANSPOSE4_PS (f0, f1, f2, f3);
        _mm_storeu_ps (out[0] + i, f0);
        _mm_storeu_ps (out[1] + i, f1);
        _mm_storeu_ps (out[2] + i, f2);
        _mm_storeu_ps (out[3] + i, f3);
    }
}
} // namespace

//==============================================================================
void DualStereoFilter::setUp (float sampleRate, const Settings& s) noexcept
{
    setSampleRate (sampleRate);
    for (auto& lane : mLane)
        lane.clear();
    for (int f = 0; f < 2; ++f)
    {
        mCutoff[f] = filterCutoffHz (s.frequency[f]);
        mResonance[f] = s.resonance[f] * ladderResonanceScale (s.mode[f]);
        // With g starting from 0, the first block's ramp climbs from a closed ladder to the target
        // coefficient.
        mLastG[f] = 0.0f;
        mWet[f] = openFilterWetShare (s.mode[f], mCutoff[f]);
    }
}

// Lane state, smoothed values and mLastG stay as they are, so a change of rate does not restart
// the sound; the next beginBlock computes coefficients for the new rate and ramps g to them.
void DualStereoFilter::setSampleRate (float sampleRate) noexcept
{
    mSampleRate = sampleRate;
    mGlides.follow (sampleRate);
}

void DualStereoFilter::process (const Settings& s, const float* in) noexcept
{
    LadderBlock block;
    // False means mOutput is already complete and the block was not filled in, so the ladder steps
    // must be skipped.
    if (! beginBlock (s, in, block))
        return;
    LadderBlock* blocks[1] = { &block };
    runLadders (blocks, 1);
    finishBlock (block);
}

bool DualStereoFilter::beginBlock (const Settings& s, const float* in, LadderBlock& block) noexcept
{
    LadderCoefficients c[2];
    float gStep[2];
    const LadderMix* mix[2];
    float wetFrom[2], wetTo[2];
    for (int f = 0; f < 2; ++f)
    {
        const float cutoffTarget = filterCutoffHz (s.frequency[f]);
        const float resonanceTarget = s.resonance[f] * ladderResonanceScale (s.mode[f]);
        // The smoothed values move one step per block, ahead of both early returns, so the glides
        // carry on through silent and open blocks.
        mCutoff[f] += (cutoffTarget - mCutoff[f]) * mGlides.cutoffTarget;
        // The clamp also turns a NaN into kMinResonance, so it cannot stay in the smoothed value.
        mResonance[f] = clampSafe (mResonance[f] - (mResonance[f] - resonanceTarget) * mGlides.resonance,
                                   kMinResonance, kMaxStereoResonance);
        c[f] = ladderCoefficients (mCutoff[f], mSampleRate);
        // g moves linearly over the block: from 0.20 to 0.52 the step is 0.01, sample 0 uses 0.20,
        // sample 31 uses 0.51, and the next block starts at 0.52.
        gStep[f] = (c[f].g - mLastG[f]) * kVecInvBlockSize.lanes[0];
        mix[f] = &ladderMix (s.mode[f]);
        wetFrom[f] = mWet[f];
        wetTo[f] = mWet[f] = openFilterWetShare (s.mode[f], mCutoff[f]);
    }
    // The old values are copied before mLastG takes the new targets, because the ladders' ramp
    // still has to start from them.
    const float lastG[2] = { mLastG[0], mLastG[1] };
    mLastG[0] = c[0].g;
    mLastG[1] = c[1].g;

    // Silence into cleared lanes gives +0 out and leaves them cleared (the stages
    // flush to +0 and no mode's mix is all negative), so an idle drum skips the
    // 128 saturated steps.
    if (isResting (in))
    {
        for (auto& lane : mLane)
            lane.clear();
        // A run of resting blocks zeroes the buffers once; after that the flag shows they still
        // hold +0.
        if (! mOutputSilent)
            std::memset (mOutput, 0, sizeof (mOutput));
        mOutputSilent = true;
        return false;
    }
    // Both ways on from here write sound into mOutput, so the flag has to drop first.
    mOutputSilent = false;

    // Both filters open: the drum passes through the saturator alone, and the
    // lanes start cleared when a filter closes in again.
    if (wetFrom[0] == 0.0f && wetTo[0] == 0.0f && wetFrom[1] == 0.0f && wetTo[1] == 0.0f)
    {
        // This needs both filters open at both ends of the block. If one is still closing or
        // opening, all four lanes run and finishBlock does the blending.
        for (auto& lane : mLane)
            lane.clear();
        saturateLanes (in, mOutput);
        return false;
    }

    // The four lanes run side by side, their state laid out lane-minor for the
    // block so each step is one 4-wide vector operation; every lane does the
    // same arithmetic in the same order as a lane run alone.
    for (int j = 0; j < kLanes; ++j)
    {
        // Lanes 0 and 1 take filter A's values, lanes 2 and 3 filter B's.
        const int f = j >> 1;
        for (int k = 0; k < 4; ++k)
        {
            block.stage[k][j] = mLane[j].stage[k];
            block.previous[k][j] = mLane[j].previousInput[k];
        }
        block.feedback[j] = mLane[j].feedback;
        block.drive[j] = mResonance[f] * c[f].compensation;
        block.g[j] = lastG[f];
        block.gStep[j] = gStep[f];
        for (int m = 0; m < 5; ++m)
            block.weight[m][j] = mix[f]->c[m];
    }
    // The pointer is kept, not the samples: the input must stay valid and unchanged until
    // finishBlock, which may saturate it again.
    block.in = in;
    for (int f = 0; f < 2; ++f)
    {
        block.wetFrom[f] = wetFrom[f];
        block.wetTo[f] = wetTo[f];
    }
    return true;
}

void DualStereoFilter::runLadders (LadderBlock* const* blocks, int count) noexcept
{
    // Sample by sample, each filter's four lanes in turn: the filters' chains
    // are independent, so one filter's latency hides behind the others' work.
    const __m128 inputWeight = _mm_set1_ps (kVecLadderInputWeight.lanes[0]);
    const __m128 stateWeight = _mm_set1_ps (kVecLadderStateWeight.lanes[0]);
    const __m128 pointNine = _mm_set1_ps (kVecPointNine.lanes[0]);
    const __m128 bias = _mm_set1_ps (dsp::kDenormalBias);
    // A value such as 1e-40 vanishes when added to 1e-25, so the subtraction leaves +0. Without
    // this a decaying recursion would sink into slow denormals.
    auto flush = [&] (__m128 x) noexcept { return _mm_sub_ps (_mm_add_ps (x, bias), bias); };
    for (int i = 0; i < kBlockSamples; ++i)
    {
        for (int b = 0; b < count; ++b)
        {
            LadderBlock& l = *blocks[b];
            const __m128 feedback = _mm_load_ps (l.feedback);
            // The feedback is the last stage's output from the sample before, which makes the loop
            // computable; the saturator bounds what enters the stages however high the resonance.
            const __m128 y0 = tanhRational4 (
                _mm_sub_ps (_mm_loadu_ps (l.in + kLanes * i), _mm_mul_ps (_mm_load_ps (l.drive), feedback)));
            const __m128 g = _mm_load_ps (l.g);
            __m128 u = y0;
            __m128 st[4];
            for (int k = 0; k < 4; ++k)
            {
                // The stage's input is a weighted sum of its present and previous input, so
                // previous must be read here before it is overwritten below.
                const __m128 a = _mm_add_ps (_mm_mul_ps (inputWeight, u), _mm_mul_ps (stateWeight, _mm_load_ps (l.previous[k])));
                const __m128 old = _mm_load_ps (l.stage[k]);
                // A one-pole step: g = 0 holds the old value, g = 1 would jump straight to a.
                st[k] = flush (_mm_add_ps (old, _mm_mul_ps (g, _mm_sub_ps (a, old))));
                _mm_store_ps (l.previous[k], u);
                _mm_store_ps (l.stage[k], st[k]);
                u = st[k];
            }
            // Weight 0 belongs to the saturated input and weights 1 to 4 to the stage outputs;
            // these five numbers alone make the filter's mode.
            __m128 m = _mm_mul_ps (_mm_load_ps (l.weight[0]), y0);
            for (int k = 0; k < 4; ++k)
                m = _mm_add_ps (m, _mm_mul_ps (_mm_load_ps (l.weight[k + 1]), st[k]));
            _mm_store_ps (l.mixed[i], m);
            _mm_store_ps (l.feedback, flush (_mm_mul_ps (pointNine, st[3])));
            // g advances after use. Its end value is not copied back: the next block starts from
            // mLastG, so rounding in the repeated additions does not build up.
            _mm_store_ps (l.g, _mm_add_ps (g, _mm_load_ps (l.gStep)));
        }
    }
}

// Ten filters run as groups of eight and two. A filter must not occur twice in a group, since both
// blocks would begin from the same state and the later finishBlock would overwrite the earlier.
void DualStereoFilter::processTogether (DualStereoFilter* const* filters, const Settings* settings,
                                        const float* const* interleaved, int count) noexcept
{
    LadderBlock blocks[kMaxTogether];
    LadderBlock* running[kMaxTogether];
    DualStereoFilter* owners[kMaxTogether];
    for (int first = 0; first < count; first += kMaxTogether)
    {
        int n = 0;
        for (int k = first; k < count && k < first + kMaxTogether; ++k)
            if (filters[k]->beginBlock (settings[k], interleaved[k], blocks[n]))
            {
                // n advances only for a filter whose ladders run, keeping blocks and owners in
                // step: if filter 0 rests and filter 1 runs, filter 1 takes blocks[0].
                running[n] = &blocks[n];
                owners[n++] = filters[k];
            }
        runLadders (running, n);
        for (int k = 0; k < n; ++k)
            owners[k]->finishBlock (blocks[k]);
    }
}

void DualStereoFilter::finishBlock (const LadderBlock& block) noexcept
{
    for (int j = 0; j < kLanes; ++j)
    {
        for (int k = 0; k < 4; ++k)
        {
            mLane[j].stage[k] = block.stage[k][j];
            mLane[j].previousInput[k] = block.previous[k][j];
        }
        mLane[j].feedback = block.feedback[j];
        for (int i = 0; i < kBlockSamples; ++i)
            mOutput[j][i] = block.mixed[i][j];
    }

    // A low-pass set above the ladder's reach shares the output with the
    // saturated drum, the share moving linearly across the block.
    alignas (16) float dry[kLanes][kBlockSamples];
    bool dryMade = false;
    for (int f = 0; f < 2; ++f)
    {
        const float wetFrom = block.wetFrom[f], wetTo = block.wetTo[f];
        // A filter wholly on the ladder keeps its output as mixed, and if both are, the second
        // saturation pass is saved.
        if (wetFrom == 1.0f && wetTo == 1.0f)
            continue;
        if (! dryMade)
            saturateLanes (block.in, dry);
        dryMade = true;
        // From 1 to 0 the step is -1/32: sample 0 is all ladder, sample 31 has 1/32 of it, and the
        // next block goes on from 0.
        const float wetStep = (wetTo - wetFrom) * kVecInvBlockSize.lanes[0];
        for (int j = 2 * f; j < 2 * f + 2; ++j)
        {
            float wet = wetFrom;
            for (int i = 0; i < kBlockSamples; ++i, wet += wetStep)
                mOutput[j][i] = wet * mOutput[j][i] + (1.0f - wet) * dry[j][i];
        }
    }
}

bool DualStereoFilter::isResting (const float* in) const noexcept
{
    // The lanes are tested first, so one still ringing ends the test before the 128 input samples
    // are scanned.
    for (const auto& lane : mLane)
        if (! lane.nearRest())
            return false;
    return dsp::allPositiveZero (in, kLanes * kBlockSamples);
}

//==============================================================================
// The DualStereoFilter module.
namespace
{
struct DualStereoFilterModule
{
    ModuleHeader header;
    DualStereoFilter filter;
};
static_assert (moduleRecordFits<DualStereoFilterModule> (kModuleDualStereoFilter),
               "a DualStereoFilter fits its pool element");

DualStereoFilter::Settings dualFilterSettings (ValueRecordRef r) noexcept
{
    DualStereoFilter::Settings s;
    // Each filter's ids are its first id plus an offset: filter B's resonance is 18 + 1 = 19.
    const int first[2] = { kDualFilterFirstA, kDualFilterFirstB };
    for (int f = 0; f < 2; ++f)
    {
        s.frequency[f] = r.getFloat (first[f] + kDualFilterFrequencyOffset);
        s.resonance[f] = r.getFloat (first[f] + kDualFilterResonanceOffset);
        s.mode[f] = r.getInt (first[f] + kDualFilterTypeOffset);
    }
    return s;
}
} // namespace

KRM_MODULE_INIT (DualStereoFilter)
{
    (void) voiceIndex; (void) type;
    // Built in place in the pool element, so nothing is allocated and no earlier filter state
    // carries over.
    DualStereoFilter* filter = new (&moduleRecord<DualStereoFilterModule> (module).filter) DualStereoFilter();
    filter->setUp (globals != nullptr ? globals->mSampleRate : 44100.0f,
                   values != nullptr ? dualFilterSettings (ValueRecordRef (*values)) : DualStereoFilter::Settings());
}

void processDualStereoFilter (ModuleHeader& module, const float* interleaved) noexcept
{
    // Without a record or an input the lane buffers keep what the last block left.
    if (module.valueRecord == nullptr || interleaved == nullptr)
        return;
    DualStereoFilter& filter = moduleRecord<DualStereoFilterModule> (module).filter;
    // The drum filters live as long as the kernel: they follow the host's rate.
    filter.setSampleRate (moduleSampleRate (module));
    filter.process (dualFilterSettings (moduleValues (module)), interleaved);
}

void processDualStereoFilters (ModuleHeader* const* modules, const float* const* interleaved, int count) noexcept
{
    DualStereoFilter* filters[DualStereoFilter::kMaxTogether];
    DualStereoFilter::Settings settings[DualStereoFilter::kMaxTogether];
    const float* inputs[DualStereoFilter::kMaxTogether];
    int n = 0;
    for (int k = 0; k < count; ++k)
    {
        ModuleHeader& module = *modules[k];
        if (module.valueRecord == nullptr || interleaved[k] == nullptr)
            continue;
        DualStereoFilter& filter = moduleRecord<DualStereoFilterModule> (module).filter;
        // The drum filters live as long as the kernel: they follow the host's rate.
        filter.setSampleRate (moduleSampleRate (module));
        filters[n] = &filter;
        settings[n] = dualFilterSettings (moduleValues (module));
        inputs[n++] = interleaved[k];
        // Skipped modules take no place in the arrays, which are handed on when full and then
        // reused. The call after the loop runs the remainder, and does nothing when n is 0.
        if (n == DualStereoFilter::kMaxTogether)
        {
            DualStereoFilter::processTogether (filters, settings, inputs, n);
            n = 0;
        }
    }
    DualStereoFilter::processTogether (filters, settings, inputs, n);
}

// The pointer leads into the module's own record, so its samples last until the next processed
// block overwrites them.
const float* dualStereoFilterOutput (ModuleHeader& module, int lane) noexcept
{
    if (lane < 0 || lane >= DualStereoFilter::kLanes)
        return nullptr;
    return moduleRecord<DualStereoFilterModule> (module).filter.output (lane);
}

} // namespace VELTRUM
