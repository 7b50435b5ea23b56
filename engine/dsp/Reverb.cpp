#include "engine/dsp/Reverb.h"

#include "engine/dsp/DspMath.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
using namespace reverbfx;

namespace
{
constexpr int kFaultOutput = 27, kFaultOutputSub = 14;

ReverbModule& asReverb (ModuleHeader& module) noexcept { return reinterpret_cast<ReverbModule&> (module); }

void releaseStages (ReverbModule& r) noexcept
{
    for (int k = kStages - 1; k >= 0; --k) // last stage first
    {
        LongBufferHandle& h = r.stages[k];
        if (h.table != nullptr && h.entry >= 0)
            releaseProgramDelayBuffer (*h.table, h.entry);
        h = LongBufferHandle();
    }
    r.ready = false;
}
} // namespace

int reverbfx::stageDelay (int stage, float size) noexcept
{
    const float g = size + 0.2f;
    return (int) ((float) kStageTable[stage].delayPerUnit * g);
}

KRM_MODULE_INIT (Reverb)
{
    (void) values;
    (void) type;
    ReverbModule& r = asReverb (module);
    if (r.ready)
        releaseStages (r);
    for (auto& h : r.stages)
        h = LongBufferHandle();
    r.ready = false;
    const float rate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : kReferenceSampleRate;
    r.rateScale = referenceScale (rate);
    r.warmUpLength = scaledLength (kWarmUpSamples, rate, kEffectBlockSize);
    for (int k = 0; k < kStages; ++k)
        r.delayStart[k] = r.delayEnd[k] = std::floor ((float) kStageTable[k].initialDelay * r.rateScale);
    LongBufferTable* table = globals != nullptr ? globals->mLongBufferTable : nullptr;
    if (table != nullptr)
    {
        // Each stage takes an entry of its own: a long one, since the delays reach
        // 8280 reference samples and the lines must hold the whole warm-up.
        bool ok = true;
        for (int k = 0; k < kStages && ok; ++k)
        {
            ok = acquireProgramDelayBuffer (r.stages[k], LongBufferTable::kKindLong, voiceIndex, r.warmUpLength, *table);
            if (ok)
                *r.stages[k].delay = (int32_t) r.delayEnd[k];
        }
        if (ok)
        {
            r.lineLength = table->entry (r.stages[0].entry).length;
            r.ready = true;
        }
        else
            releaseStages (r); // the claim raised its fault; the effect stays silent
    }
    r.allpassGain = 0.2f * clampSafe (values != nullptr ? ValueRecordRef (*values).getFloat (kReverbSize) : 0.0f, 0.0f, 1.0f)
                  + 0.4f;
    r.writePosition = 0;
    r.warmUp = true;
    r.fadeGain = 0.0f;
    r.offset = 1e-25f;
    r.lowPass[0] = r.lowPass[1] = 0.0f;
}

KRM_MODULE_DESTROY (Reverb) { releaseStages (asReverb (module)); }

KRM_MODULE_PROCESS (Reverb) { runEffectAsModule (module, inputs); }

KRM_EFFECT_PROCESS (Reverb)
{
    (void) gains;
    (void) passThrough;
    ReverbModule& r = asReverb (module);
    Signal* outL = r.outputs[0];
    Signal* outR = r.outputs[1];
    if (outL == nullptr || outR == nullptr)
    {
        KernelFault::raise (kFaultOutput, kFaultOutputSub);
        return;
    }
    if (! r.ready || module.globals == nullptr)
    {
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
        return;
    }

    const ValueRecordRef v = moduleValues (module);
    const float size = clampSafe (v.getFloat (kReverbSize), 0.0f, 1.0f);
    const float cutoff = clampSafe (v.getFloat (kReverbCutoff), 0.0f, 0.5f * module.globals->mSampleRate);
    const float b = 2.0f - std::cos (2.0f * 3.14159265f * cutoff * module.globals->mInverseSampleRate);
    const float e = b - std::sqrt (b * b - 1.0f);

    // The fade-in scales a copy: the inputs belong to the caller.
    float in[2][kEffectBlockSize];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        in[0][i] = inputs.left[i];
        in[1][i] = inputs.right[i];
    }
    effectframe::dropNonFinite (in[0], in[1]);
    effectframe::fadeIn (in[0], in[1], r.fadeGain);

    if (r.warmUp)
    {
        for (auto& h : r.stages)
            for (int i = 0; i < kEffectBlockSize; ++i)
                h.input[i] = 0.0f;
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
    }
    else
    {
        // The all-pass gain follows the size by the delays' share a block, ramped across it.
        const float a0 = r.allpassGain;
        const float a1 = a0 + kGlideShare * (0.2f * size + 0.4f - a0);
        const float aStep = (a1 - a0) / (float) kEffectBlockSize;
        r.allpassGain = a1;
        // Sample i of a stage lies its delay behind, which runs from the block's
        // start to its end value; its area (published for the larger) holds it
        // between indices 1 and 62.
        float delayed[kStages][kEffectBlockSize];
        for (int k = 0; k < kStages; ++k)
        {
            const float* area = r.stages[k].output;
            const float readAt = (float) *r.stages[k].delay + 2.0f - r.delayStart[k];
            const float readStep = 1.0f - (r.delayEnd[k] - r.delayStart[k]) / (float) kEffectBlockSize;
            if (readAt == 2.0f && readStep == 1.0f)
            {
                // At rest: exactly the published delay behind.
                std::memcpy (delayed[k], area + 2, sizeof (delayed[k]));
                continue;
            }
            for (int i = 0; i < kEffectBlockSize; ++i)
            {
                const float j = clampSafe (readAt + (float) i * readStep, 0.0f, 62.0f);
                const int j0 = (int) j;
                delayed[k][i] = area[j0] + (j - (float) j0) * (area[j0 + 1] - area[j0]);
            }
        }
        // A trace of ±1e-25, its sign turned every block, keeps the low-passes
        // and every stage out of the subnormals as a tail dies away.
        r.offset = -r.offset;
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float a = a0 + aStep * (float) (i + 1);
            const float l = in[0][i] + r.offset, rr = in[1][i] + r.offset;
            r.lowPass[0] = (r.lowPass[0] - (l + 0.1f * rr)) * e + (l + 0.1f * rr);
            r.lowPass[1] = (r.lowPass[1] - (rr + 0.1f * l)) * e + (rr + 0.1f * l);
            float* const out[2] = { outL->values, outR->values };
            for (int c = 0; c < 2; ++c)
            {
                LongBufferHandle* s = r.stages + 4 * c;
                float y[4];
                float x = r.lowPass[c];
                for (int k = 0; k < 4; ++k)
                {
                    const float d = delayed[4 * c + k][i];
                    const float w = x - a * d;
                    // The left chain's third stage also carries the first stage's output.
                    s[k].input[i] = (c == 0 && k == 2) ? w + y[0] : w;
                    y[k] = a * w + d;
                    x = y[k];
                }
                out[c][i] = (y[0] + y[1] + y[2] + y[3]) * 0.25f;
            }
        }
    }

    // The next block's glide toward the size's delays, and the delay the kernel
    // fetches for it: the larger end, so the whole glide lies inside its area.
    // While the lines warm up nothing is heard, and the delays go straight there.
    for (int k = 0; k < kStages; ++k)
    {
        const float target = std::floor ((float) stageDelay (k, size) * r.rateScale);
        float end = target;
        if (! r.warmUp)
        {
            const float step = clampSafe (kGlideShare * (target - r.delayEnd[k]), -kGlideStep, kGlideStep);
            end = std::fabs (target - r.delayEnd[k] - step) < 0.01f ? target : r.delayEnd[k] + step;
        }
        r.delayStart[k] = r.warmUp ? target : r.delayEnd[k];
        r.delayEnd[k] = end;
        *r.stages[k].delay = (int32_t) std::floor (std::fmax (r.delayStart[k], r.delayEnd[k]));
    }

    r.writePosition += kEffectBlockSize;
    if (r.writePosition >= r.warmUpLength)
        r.warmUp = false;
    // The ring is the entry's full length, so that a read behind the write
    // position never falls outside what has been written.
    if (r.writePosition >= r.lineLength)
        r.writePosition = 0;
    for (auto& h : r.stages)
        *h.writePosition = r.writePosition;
}

} // namespace VELTRUM
