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
    const __m128 limit = _mm_set1_ps (4.8f), negativeLimit = _mm_set1_ps (-4.8f);
    const __m128 below = _mm_cmplt_ps (x, negativeLimit);
    const __m128 above = _mm_cmpgt_ps (x, limit);
    __m128 c = _mm_or_ps (_mm_and_ps (below, negativeLimit), _mm_andnot_ps (below, x));
    c = _mm_or_ps (_mm_and_ps (above, limit), _mm_andnot_ps (above, c));
    const __m128 c2 = _mm_mul_ps (c, c);
    auto add = [] (float k, __m128 v) noexcept { return _mm_add_ps (_mm_set1_ps (k), v); };
    auto mul = [] (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); };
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
        __m128 f0 = tanhRational4 (_mm_loadu_ps (in + 4 * i));
        __m128 f1 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 4));
        __m128 f2 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 8));
        __m128 f3 = tanhRational4 (_mm_loadu_ps (in + 4 * i + 12));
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
        mLastG[f] = 0.0f;
        mWet[f] = openFilterWetShare (s.mode[f], mCutoff[f]);
    }
}

void DualStereoFilter::setSampleRate (float sampleRate) noexcept
{
    mSampleRate = sampleRate;
    mGlides.follow (sampleRate);
}

void DualStereoFilter::process (const Settings& s, const float* in) noexcept
{
    LadderCoefficients c[2];
    float gStep[2];
    const LadderMix* mix[2];
    float wetFrom[2], wetTo[2];
    for (int f = 0; f < 2; ++f)
    {
        const float cutoffTarget = filterCutoffHz (s.frequency[f]);
        const float resonanceTarget = s.resonance[f] * ladderResonanceScale (s.mode[f]);
        mCutoff[f] += (cutoffTarget - mCutoff[f]) * mGlides.cutoffTarget;
        mResonance[f] = clampSafe (mResonance[f] - (mResonance[f] - resonanceTarget) * mGlides.resonance,
                                   kMinResonance, kMaxStereoResonance);
        c[f] = ladderCoefficients (mCutoff[f], mSampleRate);
        gStep[f] = (c[f].g - mLastG[f]) * kVecInvBlockSize.lanes[0];
        mix[f] = &ladderMix (s.mode[f]);
        wetFrom[f] = mWet[f];
        wetTo[f] = mWet[f] = openFilterWetShare (s.mode[f], mCutoff[f]);
    }

    // Silence into cleared lanes gives +0 out and leaves them cleared (the stages
    // flush to +0 and no mode's mix is all negative), so an idle drum skips the
    // 128 saturated steps.
    if (isResting (in))
    {
        for (auto& lane : mLane)
            lane.clear();
        if (! mOutputSilent)
            std::memset (mOutput, 0, sizeof (mOutput));
        mOutputSilent = true;
        mLastG[0] = c[0].g;
        mLastG[1] = c[1].g;
        return;
    }
    mOutputSilent = false;

    // Both filters open: the drum passes through the saturator alone, and the
    // lanes start cleared when a filter closes in again.
    if (wetFrom[0] == 0.0f && wetTo[0] == 0.0f && wetFrom[1] == 0.0f && wetTo[1] == 0.0f)
    {
        for (auto& lane : mLane)
            lane.clear();
        saturateLanes (in, mOutput);
        mLastG[0] = c[0].g;
        mLastG[1] = c[1].g;
        return;
    }

    // The four lanes run side by side, their state laid out lane-minor for the
    // block so each step below is one 4-wide vector operation; every lane does
    // the same arithmetic in the same order as a lane run alone.
    float stage[4][kLanes], previous[4][kLanes], feedback[kLanes];
    float drive[kLanes], g[kLanes], gLaneStep[kLanes], weight[5][kLanes];
    for (int j = 0; j < kLanes; ++j)
    {
        const int f = j >> 1;
        for (int k = 0; k < 4; ++k)
        {
            stage[k][j] = mLane[j].stage[k];
            previous[k][j] = mLane[j].previousInput[k];
        }
        feedback[j] = mLane[j].feedback;
        drive[j] = mResonance[f] * c[f].compensation;
        g[j] = mLastG[f];
        gLaneStep[j] = gStep[f];
        for (int m = 0; m < 5; ++m)
            weight[m][j] = mix[f]->c[m];
    }
    const float inputWeight = kVecLadderInputWeight.lanes[0];
    const float stateWeight = kVecLadderStateWeight.lanes[0];
    for (int i = 0; i < kBlockSamples; ++i)
    {
        float y0[kLanes], u[kLanes];
        for (int j = 0; j < kLanes; ++j)
        {
            y0[j] = tanhRational (in[kLanes * i + j] - drive[j] * feedback[j]);
            u[j] = y0[j];
        }
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < kLanes; ++j)
            {
                const float a = inputWeight * u[j] + stateWeight * previous[k][j];
                stage[k][j] = flushDenormal (stage[k][j] + g[j] * (a - stage[k][j]));
                previous[k][j] = u[j];
                u[j] = stage[k][j];
            }
        for (int j = 0; j < kLanes; ++j)
        {
            mOutput[j][i] = weight[0][j] * y0[j] + weight[1][j] * stage[0][j] + weight[2][j] * stage[1][j]
                          + weight[3][j] * stage[2][j] + weight[4][j] * stage[3][j];
            feedback[j] = flushDenormal (kVecPointNine.lanes[0] * stage[3][j]);
            g[j] += gLaneStep[j];
        }
    }
    for (int j = 0; j < kLanes; ++j)
    {
        for (int k = 0; k < 4; ++k)
        {
            mLane[j].stage[k] = stage[k][j];
            mLane[j].previousInput[k] = previous[k][j];
        }
        mLane[j].feedback = feedback[j];
    }
    mLastG[0] = c[0].g;
    mLastG[1] = c[1].g;

    // A low-pass set above the ladder's reach shares the output with the
    // saturated drum, the share moving linearly across the block.
    alignas (16) float dry[kLanes][kBlockSamples];
    bool dryMade = false;
    for (int f = 0; f < 2; ++f)
    {
        if (wetFrom[f] == 1.0f && wetTo[f] == 1.0f)
            continue;
        if (! dryMade)
            saturateLanes (in, dry);
        dryMade = true;
        const float wetStep = (wetTo[f] - wetFrom[f]) * kVecInvBlockSize.lanes[0];
        for (int j = 2 * f; j < 2 * f + 2; ++j)
        {
            float wet = wetFrom[f];
            for (int i = 0; i < kBlockSamples; ++i, wet += wetStep)
                mOutput[j][i] = wet * mOutput[j][i] + (1.0f - wet) * dry[j][i];
        }
    }
}

bool DualStereoFilter::isResting (const float* in) const noexcept
{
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
    DualStereoFilter* filter = new (&moduleRecord<DualStereoFilterModule> (module).filter) DualStereoFilter();
    filter->setUp (globals != nullptr ? globals->mSampleRate : 44100.0f,
                   values != nullptr ? dualFilterSettings (ValueRecordRef (*values)) : DualStereoFilter::Settings());
}

void processDualStereoFilter (ModuleHeader& module, const float* interleaved) noexcept
{
    if (module.valueRecord == nullptr || interleaved == nullptr)
        return;
    DualStereoFilter& filter = moduleRecord<DualStereoFilterModule> (module).filter;
    // The drum filters live as long as the kernel: they follow the host's rate.
    filter.setSampleRate (moduleSampleRate (module));
    filter.process (dualFilterSettings (moduleValues (module)), interleaved);
}

const float* dualStereoFilterOutput (ModuleHeader& module, int lane) noexcept
{
    if (lane < 0 || lane >= DualStereoFilter::kLanes)
        return nullptr;
    return moduleRecord<DualStereoFilterModule> (module).filter.output (lane);
}

} // namespace VELTRUM
