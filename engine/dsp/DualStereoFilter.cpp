#include "engine/dsp/DualStereoFilter.h"

#include "engine/ConverterCurves.h"
#include "engine/ModuleRoutines.h"
#include "engine/dsp/ModuleGlue.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
//==============================================================================
void DualStereoFilter::setUp (float sampleRate, const Settings& s) noexcept
{
    mSampleRate = sampleRate;
    for (auto& lane : mLane)
        lane.clear();
    for (int f = 0; f < 2; ++f)
    {
        mCutoff[f] = filterCutoffHz (s.frequency[f]);
        mResonance[f] = s.resonance[f] * ladderResonanceScale (s.mode[f]);
        mLastG[f] = 0.0f;
    }
}

void DualStereoFilter::process (const Settings& s, const float* in) noexcept
{
    LadderCoefficients c[2];
    float gStep[2];
    const LadderMix* mix[2];
    for (int f = 0; f < 2; ++f)
    {
        const float cutoffTarget = filterCutoffHz (s.frequency[f]);
        const float resonanceTarget = s.resonance[f] * ladderResonanceScale (s.mode[f]);
        mCutoff[f] += (cutoffTarget - mCutoff[f]) * kCutoffTargetGlide;
        mResonance[f] = clampSafe (mResonance[f] - (mResonance[f] - resonanceTarget) * kResonanceGlide,
                                   kMinResonance, kMaxStereoResonance);
        c[f] = ladderCoefficients (mCutoff[f], mSampleRate);
        gStep[f] = (c[f].g - mLastG[f]) * kVecInvBlockSize.lanes[0];
        mix[f] = &ladderMix (s.mode[f]);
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

    float g[2] = { mLastG[0], mLastG[1] };
    for (int i = 0; i < kBlockSamples; ++i)
    {
        // The four lanes run side by side; the compiler keeps them in one vector.
        for (int j = 0; j < kLanes; ++j)
        {
            const int f = j >> 1;
            LadderLane& lane = mLane[j];
            const float y0 = tanhRational (in[kLanes * i + j] - mResonance[f] * c[f].compensation * lane.feedback);
            lane.runStages (y0, g[f]);
            mOutput[j][i] = lane.mixOf (y0, *mix[f]);
            lane.feedback = flushDenormal (kVecPointNine.lanes[0] * lane.stage[3]);
        }
        g[0] += gStep[0];
        g[1] += gStep[1];
    }
    mLastG[0] = c[0].g;
    mLastG[1] = c[1].g;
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
    moduleRecord<DualStereoFilterModule> (module).filter.process (dualFilterSettings (moduleValues (module)), interleaved);
}

const float* dualStereoFilterOutput (ModuleHeader& module, int lane) noexcept
{
    if (lane < 0 || lane >= DualStereoFilter::kLanes)
        return nullptr;
    return moduleRecord<DualStereoFilterModule> (module).filter.output (lane);
}

} // namespace VELTRUM
