/*
 * Filters a stereo pair through two ladder lanes, one block at a time, and wraps this as a module.
 * Each block first glides the cut-off, its modulation and the resonance at block rate, then ramps
 * the coefficient, the ladder's share and the wet amount sample by sample. setUp comes before the
 * first process call, because it arms the first block, which takes its cut-off and modulation
 * directly instead of gliding. The module's process routine goes through processStereoFilter,
 * which reads the value record and the sample rate anew for each block.
 */
#include "engine/dsp/StereoFilter.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/model/ConverterCurves.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace VELTRUM
{
//==============================================================================
void StereoFilter::setUp (float sampleRate, const Settings& s) noexcept
{
    setSampleRate (sampleRate);
    mCutoffTarget = filterCutoffHz (s.frequency);
    mCutoffUsed = mCutoffTarget;
    mResonance = s.resonance * ladderResonanceScale (s.mode);
    mLane[0].clear();
    mLane[1].clear();
    mLastG = 0.0f;
    mDriftPhase = 0.0f;
    mCutoffModulation = 0.0f;
    mWet = 1.0f;
    // Starting from the share that the unmodulated cut-off calls for keeps a filter set up open
    // from fading out of the ladder in its first block.
    mLadderShare = openFilterWetShare (s.mode, mCutoffTarget);
    mFirstBlock = true;
}

void StereoFilter::setSampleRate (float sampleRate) noexcept
{
    mSampleRate = sampleRate;
    mGlides.follow (sampleRate);
}

// Each step covers a fixed part of the remaining distance: with perSample 0.01, a bypass takes 1
// to 0.99 and then 0.9801. Such a decay only approaches 0, so with both outputs present it snaps
// to 0 below 1e-10.
float StereoFilter::stepWet (bool bypass, bool both, float wet) const noexcept
{
    if (bypass)
    {
        wet = flushDenormal (wet - mGlides.perSample * wet);
        if (both && wet < 1e-10f)
            wet = 0.0f;
        return wet;
    }
    return wet + (1.0f - wet) * mGlides.perSample;
}

// Takes the same steps as the sample loop, so a resting block leaves the wet amount where a full
// block would.
float StereoFilter::advanceWet (bool bypass, bool both, float wet) const noexcept
{
    for (int i = 0; i < kBlockSamples; ++i)
        wet = stepWet (bypass, both, wet);
    return wet;
}

// A missing input counts as silent. A level that is not finite rules rest out, since zero times
// infinity is NaN and not the silence that the short cut writes.
bool StereoFilter::isResting (const Inputs& in) const noexcept
{
    if (! mLane[0].nearRest() || ! mLane[1].nearRest() || ! std::isfinite (in.level))
        return false;
    for (const float* x : { in.left, in.right })
        if (x != nullptr && ! dsp::allPositiveZero (x, kBlockSamples))
            return false;
    return true;
}

bool StereoFilter::process (const Settings& s, const Inputs& in, float* outLeft, float* outRight) noexcept
{
    if (outLeft == nullptr && outRight == nullptr)
        return false;

    const float scaledResonance = s.resonance * ladderResonanceScale (s.mode);
    // The cut-off is smoothed twice: this target glides to the setting, and mCutoffUsed then
    // glides to the target.
    mCutoffTarget += (filterCutoffHz (s.frequency) - mCutoffTarget) * mGlides.cutoffTarget;
    mDriftPhase = advanceDriftPhase (mDriftPhase, mSampleRate);
    if (mFirstBlock)
    {
        mCutoffUsed = mCutoffTarget;
        mCutoffModulation = in.cutoffModulation;
    }
    else
    {
        mCutoffUsed -= (mCutoffUsed - mCutoffTarget) * mGlides.cutoffUsed;
        mCutoffModulation -= (mCutoffModulation - in.cutoffModulation) * mGlides.cutoffModulation;
    }
    // A modulation of 1 is 192 semitones, so 1/16 gives 12 semitones and doubles the cut-off. The
    // drift is added after the ratio, so modulation does not scale it.
    const float cutoff = semitoneRatio (mCutoffModulation * 192.0f) * mCutoffUsed + 0.2f * mDriftPhase;
    const LadderCoefficients c = ladderCoefficients (cutoff, mSampleRate);
    const float resonanceTarget = 4.0f * in.resonanceModulation + scaledResonance;
    mResonance = clampSafe (mResonance - (mResonance - resonanceTarget) * mGlides.resonance, kMinResonance,
                            kMaxStereoResonance);
    // A low-pass set past the ladder's reach is open: the saturated input takes
    // the ladder's place, moving linearly across the block.
    const float shareFrom = mLadderShare;
    // The new share is stored at once and the block ramps toward it from the old one. From 0 to 1
    // over 32 samples, sample i gets i/32; the last has 31/32 and the next block starts at 1.
    const float shareTo = mLadderShare = openFilterWetShare (s.mode, cutoff);
    const float shareStep = (shareTo - shareFrom) * kVecInvBlockSize.lanes[0];
    // One end above zero is enough to run the ladder, so a block that fades it in or out still
    // computes it.
    const bool ladderHeard = shareFrom != 0.0f || shareTo != 0.0f;
    const LadderMix& mix = ladderMix (s.mode);
    // The first block starts at the cutoff, not with the ladder closed at g = 0.
    if (mFirstBlock)
        mLastG = c.g;
    const float gStep = (c.g - mLastG) * kVecInvBlockSize.lanes[0];
    const bool both = outLeft != nullptr && outRight != nullptr;

    // Silence into cleared lanes leaves them cleared and gives +0 out (no mode's
    // mix is all negative and the dry part is +0 too); only the wet ramp moves.
    if (isResting (in))
    {
        mLane[0].clear();
        mLane[1].clear();
        mWet = advanceWet (s.bypass, both, mWet);
        for (float* out : { outLeft, outRight })
            if (out != nullptr)
                std::memset (out, 0, sizeof (float) * kBlockSamples);
        // The glides above have already run for this block. Storing the coefficient too makes the
        // first audible block ramp from the current cut-off, not from the one before the silence.
        mLastG = c.g;
        mFirstBlock = false;
        return true;
    }

    // Open, the lanes are not heard: they rest cleared until the ladder comes back.
    if (! ladderHeard)
    {
        mLane[0].clear();
        mLane[1].clear();
    }

    float g = mLastG;
    float r = mResonance;
    float wet = mWet;
    float share = shareFrom;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        // With one output r holds for the whole block. With both it moves on this local copy,
        // which is not written back; mResonance advances once per block.
        if (both)
            r += (resonanceTarget - r) * mGlides.perSample;
        wet = stepWet (s.bypass, both, wet);
        const float* ins[2] = { in.left, in.right };
        float* outs[2] = { outLeft, outRight };
        for (int ch = 0; ch < 2; ++ch)
        {
            if (outs[ch] == nullptr)
                continue;
            // The halved input feeds the wet and the dry path alike, so the cross-fade does not
            // jump in level for that reason.
            const float x = ins[ch] != nullptr ? 0.5f * ins[ch][i] : 0.0f;
            float wetSample;
            if (ladderHeard)
            {
                LadderLane& lane = mLane[ch];
                // The feedback is the fourth stage of the previous sample, stored below after the
                // mix, so the loop has one sample of delay.
                const float y0 = tanhTable (x - r * c.compensation * lane.feedback);
                lane.runStages (y0, g);
                // The mix sums in double and rounds once, before the level.
                wetSample = (float) lane.mixOfPrecise (y0, mix);
                lane.feedback = flushDenormal (kVecPointNine.lanes[0] * lane.stage[3]);
                // At a share of exactly 1 the second table look-up is skipped.
                if (share != 1.0f)
                    wetSample = share * wetSample + (1.0f - share) * tanhTable (x);
            }
            else
            {
                wetSample = tanhTable (x);
            }
            // The level input scales only the wet part; a fully bypassed signal ignores it.
            outs[ch][i] = wetSample * in.level * wet + x * (1.0f - wet);
        }
        g += gStep;
        share += shareStep;
    }
    mWet = wet;
    // The exact coefficient is stored, not the summed g, so rounding in the ramp does not build up
    // from block to block.
    mLastG = c.g;
    mFirstBlock = false;
    return true;
}

//==============================================================================
// The StereoFilter module.
namespace
{
struct StereoFilterModule
{
    ModuleHeader header;
    Signal* outputs[2];
    StereoFilter filter;
};
static_assert (moduleRecordFits<StereoFilterModule> (kModuleStereoFilter), "a StereoFilter fits its pool element");

StereoFilter::Settings stereoFilterSettings (ValueRecordRef r) noexcept
{
    StereoFilter::Settings s;
    s.frequency = r.getFloat (kStereoFilterFrequency);
    s.resonance = r.getFloat (kStereoFilterResonance);
    s.mode = r.getInt (kStereoFilterType);
    s.bypass = r.getInt (kStereoFilterBypass) != 0;
    return s;
}
} // namespace

KRM_MODULE_INIT (StereoFilter)
{
    (void) voiceIndex; (void) type;
    // The filter is constructed in place in the module's record before setUp runs on it. Missing
    // globals or values fall back to 44100 Hz and the default settings.
    StereoFilter* filter = new (&moduleRecord<StereoFilterModule> (module).filter) StereoFilter();
    filter->setUp (globals != nullptr ? globals->mSampleRate : 44100.0f,
                   values != nullptr ? stereoFilterSettings (ValueRecordRef (*values)) : StereoFilter::Settings());
}

void processStereoFilter (ModuleHeader& module, const StereoFilter::Inputs& in, float* left, float* right) noexcept
{
    if (module.valueRecord == nullptr)
        return;
    StereoFilter& filter = moduleRecord<StereoFilterModule> (module).filter;
    // The master filter lives as long as the kernel: it follows the host's rate.
    filter.setSampleRate (moduleSampleRate (module));
    // process refuses only when both outputs are null, and that is raised as a kernel fault.
    if (! filter.process (stereoFilterSettings (moduleValues (module)), in, left, right))
        KernelFault::raise (-1, -1);
}

KRM_MODULE_PROCESS (StereoFilterModule)
{
    float* left = audioOutput (module, 0);
    float* right = audioOutput (module, 1);
    // Without an input table the outputs are still written, as zeros, so no old block is left in
    // them.
    if (inputs.inputCounts == nullptr)
    {
        for (int i = 0; i < kBlockSamples; ++i)
        {
            if (left != nullptr) left[i] = 0.0f;
            if (right != nullptr) right[i] = 0.0f;
        }
        return;
    }
    float acc[5][4];
    sumModulationInputs (module, inputs, 5, acc, 2); // inputs 0 and 1 are the audio pair
    StereoFilter::Inputs in;
    in.left = modules::connectedAudioInput (module, inputs, 0);
    in.right = modules::connectedAudioInput (module, inputs, 1);
    in.cutoffModulation = acc[2][0];
    in.resonanceModulation = acc[3][0];
    // An unconnected level has to mean unity; its sum of 0 would silence the wet signal. The two
    // modulations can use their sums directly.
    in.level = inputs.count (4) > 0 ? acc[4][0] : 1.0f;
    processStereoFilter (module, in, left, right);
}

} // namespace VELTRUM
