#include "engine/dsp/Reverb.h"

#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"

#include <cmath>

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
    LongBufferTable* table = globals != nullptr ? globals->mLongBufferTable : nullptr;
    if (table != nullptr)
    {
        // Each stage takes an entry of its own: a long one, since the delays reach
        // 8280 samples and the lines must hold the whole warm-up of 16384.
        bool ok = true;
        for (int k = 0; k < kStages && ok; ++k)
        {
            ok = acquireProgramDelayBuffer (r.stages[k], LongBufferTable::kKindLong, voiceIndex, kWarmUpSamples, *table);
            if (ok)
                *r.stages[k].delay = kStageTable[k].initialDelay;
        }
        if (ok)
        {
            r.lineLength = table->entry (r.stages[0].entry).length;
            r.ready = true;
        }
        else
            releaseStages (r); // the claim raised its fault; the effect stays silent
    }
    r.writePosition = 0;
    r.warmUp = true;
    r.fadeGain = 0.0f;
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
    const float size = v.getFloat (kReverbSize);
    const float b = 2.0f - std::cos (2.0f * 3.14159265f * v.getFloat (kReverbCutoff) * module.globals->mInverseSampleRate);
    const float e = b - std::sqrt (b * b - 1.0f);

    // The fade-in scales a copy: the inputs belong to the caller.
    float in[2][kEffectBlockSize];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        in[0][i] = inputs.left[i];
        in[1][i] = inputs.right[i];
    }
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
        for (int k = 0; k < kStages; ++k)
            *r.stages[k].delay = stageDelay (k, size);
        const float a = 0.2f * size + 0.4f;
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float l = in[0][i], rr = in[1][i];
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
                    const float d = s[k].output[i + 2];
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

    r.writePosition += kEffectBlockSize;
    if (r.writePosition >= kWarmUpSamples)
        r.warmUp = false;
    // The ring is the entry's full length, so that a read behind the write
    // position never falls outside what has been written.
    if (r.writePosition >= r.lineLength)
        r.writePosition = 0;
    for (auto& h : r.stages)
        *h.writePosition = r.writePosition;
}

} // namespace VELTRUM
