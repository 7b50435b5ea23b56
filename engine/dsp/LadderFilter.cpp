#include "engine/dsp/LadderFilter.h"

#include "engine/ConverterCurves.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
/** NaN-safe clamp: a NaN reads as the low end. */
float clampSafe (float v, float lo, float hi) noexcept { return v >= lo ? (v > hi ? hi : v) : lo; }
} // namespace

LadderCoefficients ladderCoefficients (float cutoffHz, float sampleRate) noexcept
{
    const float f = clampSafe (cutoffHz, kLadderMinCutoff, kLadderMaxCutoff);
    const float w = kTwoPi * f / sampleRate;
    const float w2 = w * w;
    LadderCoefficients c;
    c.g = 0.9892f * w - 0.4342f * w2 + 0.1381f * w2 * w - 0.0202f * w2 * w2;
    c.compensation = (1.5f - 0.75f * f * 0.0000625f) * 1.2f;
    return c;
}

float advanceDriftPhase (float phase, float sampleRate) noexcept
{
    phase += kDriftRadiansPerSecond / sampleRate;
    return phase - kTwoPi * (float) (int) (phase / kTwoPi);
}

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

    float g[2] = { mLastG[0], mLastG[1] };
    for (int i = 0; i < kBlockSamples; ++i)
    {
        // The four lanes run side by side; the compiler keeps them in one vector.
        for (int j = 0; j < kLanes; ++j)
        {
            const int f = j >> 1;
            LadderLane& lane = mLane[j];
            const float y0 = std::tanh (in[kLanes * i + j] - mResonance[f] * c[f].compensation * lane.feedback);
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

//==============================================================================
void StereoFilter::setUp (float sampleRate, const Settings& s) noexcept
{
    mSampleRate = sampleRate;
    mCutoffTarget = filterCutoffHz (s.frequency);
    mCutoffUsed = mCutoffTarget;
    mResonance = s.resonance * ladderResonanceScale (s.mode);
    mLane[0].clear();
    mLane[1].clear();
    mLastG = 0.0f;
    mDriftPhase = 0.0f;
    mCutoffModulation = 0.0f;
    mWet = 1.0f;
    mFirstBlock = true;
}

bool StereoFilter::process (const Settings& s, const Inputs& in, float* outLeft, float* outRight) noexcept
{
    if (outLeft == nullptr && outRight == nullptr)
        return false;

    const float scaledResonance = s.resonance * ladderResonanceScale (s.mode);
    mCutoffTarget += (filterCutoffHz (s.frequency) - mCutoffTarget) * kCutoffTargetGlide;
    mDriftPhase = advanceDriftPhase (mDriftPhase, mSampleRate);
    if (mFirstBlock)
    {
        mCutoffUsed = mCutoffTarget;
        mCutoffModulation = in.cutoffModulation;
    }
    else
    {
        mCutoffUsed -= (mCutoffUsed - mCutoffTarget) * 0.96f;
        mCutoffModulation -= (mCutoffModulation - in.cutoffModulation) * 0.95f;
    }
    const float cutoff = semitoneRatio (mCutoffModulation * 192.0f) * mCutoffUsed + 0.2f * mDriftPhase;
    const LadderCoefficients c = ladderCoefficients (cutoff, mSampleRate);
    const float resonanceTarget = 4.0f * in.resonanceModulation + scaledResonance;
    mResonance = clampSafe (mResonance - (mResonance - resonanceTarget) * kResonanceGlide, kMinResonance,
                            kMaxStereoResonance);
    const LadderMix& mix = ladderMix (s.mode);
    const float gStep = (c.g - mLastG) * kVecInvBlockSize.lanes[0];
    const bool both = outLeft != nullptr && outRight != nullptr;

    float g = mLastG;
    float r = mResonance;
    float wet = mWet;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        if (both)
            r += (resonanceTarget - r) * 0.05f;
        if (s.bypass)
        {
            wet = flushDenormal (wet - 0.05f * wet);
            if (both && wet < 1e-10f)
                wet = 0.0f;
        }
        else
        {
            wet += (1.0f - wet) * 0.05f;
        }
        const float* ins[2] = { in.left, in.right };
        float* outs[2] = { outLeft, outRight };
        for (int ch = 0; ch < 2; ++ch)
        {
            if (outs[ch] == nullptr)
                continue;
            LadderLane& lane = mLane[ch];
            const float x = ins[ch] != nullptr ? 0.5f * ins[ch][i] : 0.0f;
            const float y0 = tanhTable (x - r * c.compensation * lane.feedback);
            lane.runStages (y0, g);
            // The mix sums in double and rounds once, before the level.
            const float wetSample = (float) lane.mixOfPrecise (y0, mix);
            lane.feedback = flushDenormal (kVecPointNine.lanes[0] * lane.stage[3]);
            outs[ch][i] = wetSample * in.level * wet + x * (1.0f - wet);
        }
        g += gStep;
    }
    mWet = wet;
    mLastG = c.g;
    mFirstBlock = false;
    return true;
}

} // namespace VELTRUM
