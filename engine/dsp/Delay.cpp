#include "engine/dsp/Delay.h"

#include "engine/model/ConverterCurves.h"
#include "tables/DspTables.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace
{
DelayModule& asDelay (ModuleHeader& module) noexcept { return reinterpret_cast<DelayModule&> (module); }

float clampf (float x, float lo, float hi) noexcept { return x < lo ? lo : (x > hi ? hi : x); }
// 0..1, NaN read as 0: a value from outside data never reaches a state.
float unit (float x) noexcept { return x >= 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

void publishDelay (LongBufferHandle& line, float delay) noexcept
{
    if (line.delay != nullptr)
        *line.delay = (int32_t) delay;
}

// Samples of delay for a sync value s (1/s beat) at tempo T; the rate is held
// at 2000 echoes a second, a rate of 0 or less gives the longest delay, and a
// delay longer than the line takes the longest synced value that fits.
float syncedDelay (float sampleRate, float tempo, float s, float longest) noexcept
{
    if (tempo > 0.0f && longest > 0.0f && s * longest * tempo < 60.0f * sampleRate)
        s = delaySyncFitting (s, longest * tempo / (60.0f * sampleRate));
    const float rate = std::min (tempo * s / 60.0f, delayfx::kMaxSyncRate);
    return rate > 0.0f ? sampleRate / rate : longest;
}

void releaseLines (DelayModule& d) noexcept
{
    for (int c = 1; c >= 0; --c) // right first
    {
        if (d.lines[c].table != nullptr && d.lines[c].entry >= 0)
            releaseProgramDelayBuffer (*d.lines[c].table, d.lines[c].entry);
        d.lines[c] = LongBufferHandle();
    }
}
} // namespace

KRM_MODULE_INIT (Delay)
{
    (void) type;
    DelayModule& d = asDelay (module);
    // A module initialised again in place gives its old lines back first.
    releaseLines (d);
    LongBufferTable* table = globals != nullptr ? globals->mLongBufferTable : nullptr;
    const float rate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : kReferenceSampleRate;
    d.rateScale = referenceScale (rate);
    d.lineLength = LongBufferTable::entryLength (LongBufferTable::kKindLong, rate);
    const ValueRecordRef v (*values);
    const float times[2] = { v.getFloat (kDelayTime1), v.getFloat (kDelayTime2) };
    for (int c = 0; c < 2; ++c)
    {
        // A line that cannot be had stays absent: the effect is then silent.
        if (table != nullptr && acquireProgramDelayBuffer (d.lines[c], LongBufferTable::kKindLong, voiceIndex,
                                                           delayfx::kLineLength, *table))
            d.lineLength = table->entry (d.lines[c].entry).length;
        const float time = std::isfinite (times[c]) ? times[c] * d.rateScale : delayfx::kMinDelay * d.rateScale;
        d.currentDelay[c] = clampf (time, delayfx::kMinDelay * d.rateScale, (float) d.lineLength);
        publishDelay (d.lines[c], d.currentDelay[c]);
        d.readOffset[c] = 0.0f;
        d.feedback[c] = 0.0f;
        d.low[c] = d.band[c] = 0.0f;
        d.tempoStage[c] = 120.0f;
    }
    // An entry reads as silence until written, so there is nothing stale to
    // wait out: the first echo sounds at the set time after the first input.
    d.warmUp = -1;
    d.offset = 1e-25f;
    d.previousPreRight = 0.0f;
}

KRM_MODULE_DESTROY (Delay) { releaseLines (asDelay (module)); }

KRM_MODULE_PROCESS (Delay) { runEffectAsModule (module, inputs); }

KRM_EFFECT_PROCESS (Delay)
{
    (void) gains;
    (void) passThrough;
    DelayModule& d = asDelay (module);
    Signal* outL = d.outputs[0];
    Signal* outR = d.outputs[1];
    if (outL == nullptr || outR == nullptr)
    {
        KernelFault::raise (delayfx::kFaultOutput, delayfx::kFaultOutputSub);
        return;
    }
    LongBufferHandle& lineL = d.lines[0];
    LongBufferHandle& lineR = d.lines[1];
    if (lineL.input == nullptr || lineR.input == nullptr || module.globals == nullptr)
    {
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
        return;
    }

    const ValueRecordRef v = moduleValues (module);
    const float sampleRate = module.globals->mSampleRate;
    d.offset = -d.offset;
    const bool link = v.getInt (kDelayLink) != 0;
    const bool pingPong = (int) v.getFloat (kDelayPingPong) != 0;
    const bool sync = v.getFloat (kDelaySync) != 0.0f;

    // The host tempo through two one-pole stages, so that a tempo change glides.
    d.tempoStage[0] += 0.001f * (module.globals->mTempo - d.tempoStage[0]);
    d.tempoStage[1] += 0.001f * (d.tempoStage[0] - d.tempoStage[1]);
    const float tempo = d.tempoStage[1];

    const float feedback1 = unit (v.getFloat (kDelayFeedback1)), feedback2 = unit (v.getFloat (kDelayFeedback2));
    const float newFeedback[2] = { 1.6f * feedback1, 1.6f * (pingPong ? feedback2 : (link ? feedback1 : feedback2)) };
    float fb[2] = { d.feedback[0], d.feedback[1] };
    const float fbStep[2] = { (newFeedback[0] - fb[0]) / 32.0f, (newFeedback[1] - fb[1]) / 32.0f };

    // Times in samples at this rate: the line less one block at most.
    const float shortest = delayfx::kMinDelay * d.rateScale;
    const float longest = (float) (d.lineLength - kEffectBlockSize);
    float targetL = sync ? syncedDelay (sampleRate, tempo, v.getFloat (kDelaySync1), longest)
                         : v.getFloat (kDelayTime1) * d.rateScale;
    float targetR2 = sync ? syncedDelay (sampleRate, tempo, v.getFloat (kDelaySync2), longest)
                          : v.getFloat (kDelayTime2) * d.rateScale;
    float targetR = pingPong ? targetR2 : (link ? targetL : targetR2);
    if (! std::isfinite (targetL)) targetL = shortest;
    if (! std::isfinite (targetR)) targetR = shortest;
    targetL = clampf (targetL, shortest, longest);
    targetR = clampf (targetR, shortest, longest);

    const float scale = pingPong ? 0.0375f : 0.25f;
    const float outScale = 2.0f / scale;
    const float filterCoefficient = 2.0f * std::sin (300.0f * 3.14159265f / sampleRate);
    const float damping = unit (v.getFloat (kDelayDamping));
    const float undamped = 1.0f - damping;
    float gapL = d.currentDelay[0] - targetL;
    float gapR = d.currentDelay[1] - targetR;
    const bool silent = d.warmUp >= 0;
    const float* areaL = lineL.output;
    const float* areaR = lineR.output;

    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        float m = 0.0f, n = 0.0f;
        if (! silent)
        {
            const int kL = (int) d.readOffset[0], kR = (int) d.readOffset[1];
            const float fL = d.readOffset[0] - (float) kL, fR = d.readOffset[1] - (float) kR;
            m = (1.0f - fL) * areaL[kL] + fL * areaL[kL + 1] + d.offset;
            n = (1.0f - fR) * areaR[kR] + fR * areaR[kR + 1] + d.offset;
        }
        const float inL = inputs.left[i], inR = inputs.right[i];
        const float preL = 0.6f * (fb[0] * m + (pingPong ? inL + inR : inL));
        const float preR = 0.6f * (fb[1] * n + (pingPong ? 0.0f : inR));
        const float x[2] = { pingPong ? 0.6f * d.previousPreRight : 0.5f * preL, pingPong ? 0.6f * preL : 0.5f * preR };
        d.previousPreRight = preR;
        float* const lineIn[2] = { lineL.input, lineR.input };
        for (int c = 0; c < 2; ++c)
        {
            d.low[c] += filterCoefficient * d.band[c];
            const float high = x[c] - d.band[c] - d.low[c];
            d.band[c] += filterCoefficient * high;
            lineIn[c][i] = tanhTable (scale * ((0.5f * x[c] + d.band[c] + d.offset) * damping * 0.9f + undamped * x[c]))
                         * outScale;
        }
        outL->values[i] = m;
        outR->values[i] = n;

        const float stepL = clampf (0.005f * gapL, delayfx::kGlideSlowest, delayfx::kGlideFastest);
        d.readOffset[0] += 1.0f + stepL;
        gapL -= stepL;
        const float stepR = clampf (0.005f * gapR, delayfx::kGlideSlowest, delayfx::kGlideFastest);
        d.readOffset[1] += 1.0f + stepR;
        gapR -= stepR;
        fb[0] += fbStep[0];
        fb[1] += fbStep[1];
    }
    d.feedback[0] = newFeedback[0];
    d.feedback[1] = newFeedback[1];

    if (! std::isfinite (d.previousPreRight))
        d.previousPreRight = 0.0f;
    d.currentDelay[0] = gapL + targetL;
    d.currentDelay[1] = gapR + targetR;
    for (int c = 0; c < 2; ++c)
    {
        // A non-finite input leaves the lines clean (the saturator reads it as 0)
        // but would stay in the filter for good.
        if (! std::isfinite (d.low[c]) || ! std::isfinite (d.band[c]))
            d.low[c] = d.band[c] = 0.0f;
        d.readOffset[c] -= std::floor (d.readOffset[c]);
        publishDelay (d.lines[c], d.currentDelay[c]);
        int32_t w = *d.lines[c].writePosition + kEffectBlockSize;
        if (w >= d.lineLength)
            w -= d.lineLength;
        *d.lines[c].writePosition = w;
    }
    if (d.warmUp >= 0)
        d.warmUp -= kEffectBlockSize;
}

} // namespace VELTRUM
