/*
 * Applies gain and pan to one mono source and adds the result to a left/right pair. A block has
 * three steps in fixed order: beginLane checks the inputs and copies the running state into a job,
 * runVcaLane processes the job, and finishLane takes the state back, checks it and mixes. The
 * module's process routine runs all three in a row. beginVcaModuleLane and finishVcaModuleLane
 * offer the first and last alone, so that a caller can run the lane itself in between.
 */
#include "engine/dsp/Vca.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/dsp/StateGuard.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cmath>
#include <emmintrin.h>

namespace VELTRUM
{

// Each side falls off as a square. The centre gives 1 - 0.25 = 0.75 on both sides, -0.5 gives left
// 1 and right 0, and 0.5 the reverse. A NaN position fails the first comparison and counts as
// -0.5.
PanGains vcaPanGains (float position) noexcept
{
    const float p = position >= -0.5f ? (position > 0.5f ? 0.5f : position) : -0.5f;
    return { 1.0f - (p + 0.5f) * (p + 0.5f), 1.0f - (p - 0.5f) * (p - 0.5f) };
}

void Vca::setUp (float sampleRate, const VcaSettings& s) noexcept
{
    mApplied = 0.0f;
    mPan = { 0.75f, 0.75f };
    // Raised to the power sampleRate / 64 this gives 1/4, so the decay takes the same time at any
    // rate: at 48000 that is 750 samples, or 1/64 s.
    mCoefficient = std::pow (4.0f, -64.0f / sampleRate);
    mOneMinusCoefficient = 1.0f - mCoefficient;
    mDcState = 0.0f;
    mOutputLevel = s.outputLevel;
    mGainLevel = s.gain;
    mFirstBlock = true;
}

bool Vca::process (const VcaSettings& s, const VcaInputs& in, float* left, float* right) noexcept
{
    VcaLaneJob lane;
    if (! beginLane (s, in, left, right, lane))
        return false;
    runVcaLane (lane);
    return finishLane (s, lane);
}

bool Vca::beginLane (const VcaSettings& s, const VcaInputs& in, float* left, float* right, VcaLaneJob& lane) noexcept
{
    // Cleared before the checks, so a block that is skipped does not report an earlier reset
    // again.
    mWasReset = false;
    // A refused block leaves the smoothed state and the outputs as they were.
    if (! s.enabled || in.source == nullptr || in.amount == 0.0f || left == nullptr || right == nullptr)
        return false;

    // A fifth of the distance per block: a step from 0 to 1 passes 0.2 and then 0.36.
    mGainLevel += 0.2f * (s.gain - mGainLevel);
    // A gain modulation of 0.25 doubles the gain, -0.25 brings it to 0, and anything lower inverts
    // the signal.
    const float target = (4.0f * in.gainModulation + 1.0f) * in.modulation * mGainLevel;
    // Otherwise the first block would start from the 0 that setUp left.
    if (mFirstBlock)
        mApplied = target;
    lane.source = in.source;
    lane.amount = in.amount;
    lane.target = target;
    lane.applied = mApplied;
    lane.dcState = mDcState;
    lane.coefficient = mCoefficient;
    lane.oneMinusCoefficient = mOneMinusCoefficient;
    lane.legatoFade = in.legatoFade;
    lane.left = left;
    lane.right = right;
    lane.panModulation = in.panModulation;
    return true;
}

bool Vca::finishLane (const VcaSettings& s, const VcaLaneJob& lane) noexcept
{
    mApplied = lane.applied;
    mDcState = lane.dcState;
    const float* out = lane.out;

    // One NaN sample would stay in the DC filter until the next note, and the
    // voice's output pair would carry it on into the drum's filters.
    if (! guard::allSound (out, kBlockSamples) || ! guard::isSound (mDcState) || ! guard::isSound (mApplied))
    {
        // Nothing has been mixed yet, so the bad block never reaches the outputs. mPan needs no
        // reset, because the next block counts as a first one and takes its pan directly.
        mDcState = 0.0f;
        mApplied = 0.0f;
        mGainLevel = s.gain;
        mOutputLevel = s.outputLevel;
        mFirstBlock = true;
        mWasReset = true;
        return false;
    }

    // From the centre, a pan modulation of 0.25 reaches one side fully.
    const PanGains pan = vcaPanGains (2.0f * lane.panModulation + s.pan);
    if (mFirstBlock)
        mPan = pan;
    // The level moves a quarter of the way per block and is constant within it, while the pan
    // gains are ramped.
    mOutputLevel += 0.25f * (s.outputLevel - mOutputLevel);

    // Four samples at a time, each side's sums in the order of the per-sample
    // form; `out` is read again after the left side is written, as it was.
    const __m128 step = _mm_set1_ps (kVecInvBlockSize.lanes[0]);
    const __m128 level = _mm_set1_ps (mOutputLevel);
    const __m128 fromLeft = _mm_set1_ps (mPan.left), byLeft = _mm_set1_ps (pan.left - mPan.left);
    const __m128 fromRight = _mm_set1_ps (mPan.right), byRight = _mm_set1_ps (pan.right - mPan.right);
    for (int k = 0; k < kBlockSamples; k += 4)
    {
        // t runs from 0 to 31/32, and the next block begins at the full new gains, so the ramp
        // joins without a repeated value.
        const __m128 t = _mm_mul_ps (_mm_cvtepi32_ps (_mm_setr_epi32 (k, k + 1, k + 2, k + 3)), step);
        const __m128 gainLeft = _mm_add_ps (fromLeft, _mm_mul_ps (byLeft, t));
        // The result is added to what the pair already holds, so several sources can share one
        // output.
        _mm_storeu_ps (lane.left + k, _mm_add_ps (_mm_loadu_ps (lane.left + k),
                                                 _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (out + k), gainLeft), level)));
        const __m128 gainRight = _mm_add_ps (fromRight, _mm_mul_ps (byRight, t));
        _mm_storeu_ps (lane.right + k, _mm_add_ps (_mm_loadu_ps (lane.right + k),
                                                  _mm_mul_ps (_mm_mul_ps (_mm_loadu_ps (out + k), gainRight), level)));
    }
    mPan = pan;
    mFirstBlock = false;
    return true;
}

//==============================================================================
// The Vca module.
namespace
{
struct VcaModule
{
    ModuleHeader header;
    Signal* outputs[2];
    Vca vca;
    guard::ResetNotice notice;
};
static_assert (moduleRecordFits<VcaModule> (kModuleVca), "a Vca fits its pool element");

VcaSettings vcaSettings (ValueRecordRef r) noexcept
{
    VcaSettings s;
    s.outputLevel = r.getFloat (kVcaOutputLevel);
    s.gain = r.getFloat (kVcaGain);
    s.pan = r.getFloat (kVcaPan);
    s.enabled = r.getInt (kVcaEnabled) != 0;
    return s;
}
} // namespace

KRM_MODULE_INIT (Vca)
{
    (void) voiceIndex; (void) type;
    // Clearing the notice lets a module that is set up again report its first reset anew.
    moduleRecord<VcaModule> (module).notice = guard::ResetNotice();
    Vca* vca = new (&moduleRecord<VcaModule> (module).vca) Vca();
    vca->setUp (globals != nullptr ? globals->mSampleRate : 44100.0f,
                values != nullptr ? vcaSettings (ValueRecordRef (*values)) : VcaSettings());
}

namespace
{
/** The module's inputs for a block; false when it has no usable source. */
bool vcaInputs (ModuleHeader& module, const ModuleInputs& inputs, VcaInputs& in) noexcept
{
    if (inputs.inputCounts == nullptr || inputs.count (0) <= 0 || module.valueRecord == nullptr)
        return false;
    const int first = inputs.first (0);
    const Signal* source = inputs.sources != nullptr ? inputs.sources[first] : nullptr;
    // Only a signal of a whole block, 32 values, counts as audio.
    if (source == nullptr || source->valueCount() != 32)
        return false;

    float acc[4][4];
    sumModulationInputs (module, inputs, 4, acc, 1); // input 0 is the audio
    in.source = source->values;
    // Only the first connection of input 0 is used, with its own amount.
    in.amount = inputs.connections[first].getAmount();
    // Unconnected, this factor has to be 1, as a sum of 0 would mute the module.
    in.modulation = inputs.count (1) > 0 ? acc[1][0] : 1.0f;
    in.gainModulation = inputs.count (2) > 0 ? acc[2][0] : 0.0f;
    in.panModulation = acc[3][0];
    in.legatoFade = module.gateCommand() == 2;
    return true;
}

void finishVca (ModuleHeader& module, const VcaSettings& settings, const VcaLaneJob& lane) noexcept
{
    VcaModule& v = moduleRecord<VcaModule> (module);
    v.vca.finishLane (settings, lane);
    // finishLane's result is not needed here, since the reset flag tells when a notice is due.
    if (v.vca.wasReset())
        guard::noticeReset (module, v.notice);
}
} // namespace

KRM_MODULE_PROCESS (Vca)
{
    VcaInputs in;
    if (! vcaInputs (module, inputs, in))
        return;
    const VcaSettings settings = vcaSettings (moduleValues (module));
    VcaLaneJob lane;
    if (! moduleRecord<VcaModule> (module).vca.beginLane (settings, in, inputs.voiceOutput[0], inputs.voiceOutput[1], lane))
        return;
    runVcaLane (lane);
    finishVca (module, settings, lane);
}

// After true, the caller runs the lane and then calls finishVcaModuleLane, which brings the state
// back into the module. After false there is nothing to finish.
bool beginVcaModuleLane (ModuleHeader& module, const ModuleInputs& inputs, VcaLaneJob& lane) noexcept
{
    VcaInputs in;
    return vcaInputs (module, inputs, in)
        && moduleRecord<VcaModule> (module).vca.beginLane (vcaSettings (moduleValues (module)), in, inputs.voiceOutput[0],
                                                           inputs.voiceOutput[1], lane);
}

void finishVcaModuleLane (ModuleHeader& module, const VcaLaneJob& lane) noexcept
{
    // The settings are read again from the record, whose presence beginVcaModuleLane has already
    // checked.
    finishVca (module, vcaSettings (moduleValues (module)), lane);
}

} // namespace VELTRUM
