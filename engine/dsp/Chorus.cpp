/*
 * Turns a stereo block into four modulated delay voices whose outputs are fed back into their own
 * lines. Init claims one delay line per voice and marks the module ready only if all four claims
 * succeed; destroy gives them back. Each block works out a target delay per voice, ramps the read
 * position towards it sample by sample, and writes input plus feedback to the line. It ends by
 * publishing the new delay and write position, which the next block's reads rely on.
 */
#include "engine/dsp/Chorus.h"
#include "tables/DspConstants.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/DspMath.h"
#include "tables/DspTables.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"

#include <cmath>

namespace VELTRUM
{
using namespace chorus;

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kSlowPhasePerHz = 201.06194f;  ///< 64 pi: one block's phase at 1 Hz and sample rate 1
constexpr float kFastPhasePerHz = 1608.4955f;  ///< eight times as fast

ChorusModule& asChorus (ModuleHeader& module) noexcept { return reinterpret_cast<ChorusModule&> (module); }

// Also serves a partly failed init: handles without a table or entry are skipped, and each handle
// is emptied after release, so a second call releases nothing twice.
void releaseLines (ChorusModule& c) noexcept
{
    for (int k = kVoices - 1; k >= 0; --k) // last voice first
    {
        LongBufferHandle& h = c.lines[k];
        if (h.table != nullptr && h.entry >= 0)
            releaseProgramDelayBuffer (*h.table, h.entry);
        h = LongBufferHandle();
    }
    c.ready = false;
}

// Brings a phase back to one turn, also from below zero, so that it does not grow and lose float
// precision over a long run.
float reducePhase (float phase) noexcept
{
    return phase - kTwoPi * std::floor (phase / kTwoPi);
}
} // namespace

KRM_MODULE_INIT (Chorus)
{
    (void) type;
    ChorusModule& c = asChorus (module);
    // A repeated init must return the lines it holds before the loop below empties the handles, or
    // their entries would stay claimed. The flag is read before it is set here, so the record must
    // arrive with a meaningful value in it.
    if (c.ready)
        releaseLines (c);
    LongBufferTable* table = globals != nullptr ? globals->mLongBufferTable : nullptr;
    const float rate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : kReferenceSampleRate;
    c.rateScale = referenceScale (rate);
    c.ringLength = LongBufferTable::entryLength (LongBufferTable::kKindShort, rate);
    // After the first failed claim the remaining voices are still initialised but claim nothing.
    bool ok = table != nullptr;
    for (int k = 0; k < kVoices; ++k)
    {
        c.lines[k] = LongBufferHandle();
        if (ok)
            ok = acquireProgramDelayBuffer (c.lines[k], LongBufferTable::kKindShort, voiceIndex,
                                            (int) ((float) kUsedLength * c.rateScale), *table);
        // Different seeds give the voices different noise, which the spread control needs to set
        // them apart.
        c.seed[k] = 1000000u * (uint32_t) (k + 1);
        c.slowPhase[k] = c.fastPhase[k] = 0.0f;
        c.currentDelay[k] = 0.0f;
        c.x1[k] = c.x2[k] = c.y1[k] = c.y2[k] = 0.0f;
    }
    if (ok)
    {
        c.ringLength = table->entry (c.lines[0].entry).length;
        c.ready = true;
    }
    else
        releaseLines (c); // the claim raised its fault; the effect stays silent
    c.writePosition = 0;
    c.baseDelay = 0.0f;
    c.fadeGain = 0.0f;
    // The shape starts where its value is: only a later change glides.
    c.shapeMix = values != nullptr && ValueRecordRef (*values).getInt (kChorusShape) != 0 ? 1.0f : 0.0f;
    const float glideBlocks = kShapeGlideSeconds * rate / (float) kEffectBlockSize;
    // At 44100 Hz the glide is 0.03 x 44100 / 32, about 41 blocks, so the step is about 0.024. A
    // glide shorter than a block becomes a single full step.
    c.shapeStep = glideBlocks > 1.0f ? 1.0f / glideBlocks : 1.0f;
}

KRM_MODULE_DESTROY (Chorus) { releaseLines (asChorus (module)); }

KRM_MODULE_PROCESS (Chorus) { runEffectAsModule (module, inputs); }

KRM_EFFECT_PROCESS (Chorus)
{
    (void) passThrough;
    ChorusModule& c = asChorus (module);
    Signal* outL = c.outputs[0];
    Signal* outR = c.outputs[1];
    if (outL == nullptr || outR == nullptr)
    {
        KernelFault::raise (kFaultOutput, kFaultOutputSub);
        return;
    }
    if (! c.ready || module.globals == nullptr)
    {
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
        return;
    }

    const ValueRecordRef v = moduleValues (module);
    const float sampleRate = module.globals->mSampleRate;
    const float rate = v.getInt (kChorusMidiSync) != 0
                           ? dsp::tempoSyncRate (v.getFloat (kChorusSyncValue), module.globals->mTempo)
                           : 0.5f * v.getFloat (kChorusRate);
    // Delays in samples at this rate.
    const float scale = c.rateScale;
    // The base delay moves 0.5% of the remaining distance per block, which turns a jump of the
    // control into a slow slide. It starts from 0 after init.
    c.baseDelay += 0.005f * (v.getFloat (kChorusBaseDelay) * scale - c.baseDelay);
    if (! std::isfinite (c.baseDelay))
        c.baseDelay = 0.0f;
    const float B = c.baseDelay;
    const float depth = v.getFloat (kChorusDepth);
    const float h = v.getFloat (kChorusSpread) * 0.85f;
    const float g = clampSafe (v.getFloat (kChorusDryWet), 0.0f, 1.0f);
    // The boost is 1 at both ends and peaks in the middle: g = 0.5 gives (2 - 1) x 0.5 + 1 = 1.5.
    const float level = (2.0f - 2.0f * g) * g + 1.0f;
    const float feedback = clampSafe (v.getFloat (kChorusFeedback), 0.0f, kLargestFeedback);
    const float swing = kModulationDepth * scale;

    // Both modulations run all the time; the shape blends from one to the
    // other over a few blocks instead of jumping.
    const float shape = v.getInt (kChorusShape) == 0 ? 0.0f : 1.0f;
    c.shapeMix = shape > c.shapeMix ? std::fmin (shape, c.shapeMix + c.shapeStep)
                                    : std::fmax (shape, c.shapeMix - c.shapeStep);
    const float mix = c.shapeMix;

    float sineTarget[kVoices];
    {
        // The two voices of a side are a quarter turn apart, and the spread turns the right pair
        // against the left by up to 0.85 of a half turn for a setting of 1.
        const float offsets[kVoices] = { 0.0f, h * kPi, 0.5f * kPi, h * kPi + 0.5f * kPi };
        for (int k = 0; k < kVoices; ++k)
        {
            const float s = 0.1f * std::sin (c.fastPhase[k] + offsets[k]) + std::sin (c.slowPhase[k] + offsets[k]);
            c.slowPhase[k] = reducePhase (c.slowPhase[k] + rate / sampleRate * kSlowPhasePerHz);
            c.fastPhase[k] = reducePhase (c.fastPhase[k] + rate / sampleRate * kFastPhasePerHz);
            const float t = s * depth * swing + B;
            sineTarget[k] = t <= kSineFloor * scale ? kSineFloor * scale : t;
        }
    }
    float noiseTarget[kVoices];
    {
        // Coefficients of a heavily damped second-order low-pass with unity gain at DC. It runs
        // once per 32-sample block, so its tuning frequency is 15/32 x (2 x rate + 0.1) Hz, about
        // 0.98 Hz at a rate of 1.
        const float o = 1.0f / std::tan ((2.0f * rate + 0.1f) * 15.0f * kPi / sampleRate);
        const float t = 1.0f / (o * o + 8.0f * o + 1.0f);
        const float a1 = 2.0f * (1.0f - o * o) * t;
        const float a2 = (1.0f - 8.0f * o + o * o) * t;
        float u[kVoices];
        for (int k = 0; k < kVoices; ++k)
        {
            const float n = dsp::nextNoise (c.seed[k]);
            float y = (n + 2.0f * c.x1[k] + c.x2[k]) * t - a1 * c.y1[k] - a2 * c.y2[k];
            // Clearing the output memories as well keeps a bad value from recirculating through
            // the recursion.
            if (! std::isfinite (y))
                y = c.y1[k] = c.y2[k] = 0.0f;
            c.x2[k] = c.x1[k];
            c.x1[k] = n;
            c.y2[k] = c.y1[k];
            c.y1[k] = y;
            u[k] = tanhTable (100.0f * depth * y) * swing + B;
        }
        for (int k = 0; k < kVoices; ++k)
        {
            // With no spread every voice follows voice 0's noise; more spread mixes in more of its
            // own.
            const float x = k == 0 ? u[0] : u[k] * h + (1.0f - h) * u[0];
            noiseTarget[k] = x <= kNoiseFloor * scale ? kNoiseFloor * scale : x;
        }
    }
    float target[kVoices];
    for (int k = 0; k < kVoices; ++k)
        target[k] = mix <= 0.0f ? sineTarget[k] : (mix >= 1.0f ? noiseTarget[k] : sineTarget[k] + mix * (noiseTarget[k] - sineTarget[k]));

    const int W = c.writePosition;
    const int ring = c.ringLength;
    // No delay reaches past the ring less the 64 samples the kernel fetches.
    const float longest = (float) (ring - 2 * kEffectBlockSize - 4);
    float step[kVoices];
    int readBase[kVoices];
    for (int k = 0; k < kVoices; ++k)
    {
        // A bad target holds the previous delay; this must precede the cast to int below, which is
        // undefined for a NaN.
        if (! std::isfinite (target[k]))
            target[k] = c.currentDelay[k];
        target[k] = clampSafe (target[k], 1.0f, longest);
        step[k] = (target[k] - c.currentDelay[k]) / (float) kEffectBlockSize;
        // The ring index that the first element of the fetched area stands for. With W = 0, a
        // delay of 100.5 and a ring of 8192 it is -100 + 8192 = 8092.
        readBase[k] = W - (int) c.currentDelay[k];
        if (readBase[k] < 0)
            readBase[k] += ring;
    }

    // Both channels are copied before any output is written, so an output may share a buffer with
    // an input.
    float staged[2][kEffectBlockSize];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        staged[0][i] = inputs.left[i] * gains.left;
        staged[1][i] = inputs.right[i] * gains.right;
    }
    effectframe::dropNonFinite (staged[0], staged[1]);
    effectframe::fadeIn (staged[0], staged[1], c.fadeGain);

    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        float y[kVoices];
        for (int k = 0; k < kVoices; ++k)
        {
            const float position = c.currentDelay[k] + (float) i * step[k];
            const int D = (int) position;
            const float f = position - (float) D;
            int at = W + i - D;
            if (at < 0)
                at += ring;
            int e = at - readBase[k];
            if (e < 0)
                e += ring;
            // A delay growing faster than one sample per sample makes e negative, and the wrap
            // above turns that into a huge index. A rapidly shrinking delay can run past the end.
            // Both read from the area's start instead.
            if (e > kLastReadIndex)
                e = 0;
            const float* area = c.lines[k].output;
            const float p0 = dsp::flushDenormal (area[e]), p1 = dsp::flushDenormal (area[e + 1]);
            const float p2 = dsp::flushDenormal (area[e + 2]), p3 = dsp::flushDenormal (area[e + 3]);
            // Later elements of the area are newer, so they go in reversed: a larger fraction
            // means a longer delay and moves from p2 towards the older p1.
            y[k] = hermite (f, p3, p2, p1, p0);
            c.lines[k].input[i] = y[k] * feedback + staged[k & 1][i];
        }
        outL->values[i] = (y[0] + y[2]) * level * 0.5f;
        outR->values[i] = (y[1] + y[3]) * level * 0.5f;
    }

    c.writePosition = W + kEffectBlockSize >= ring ? 0 : W + kEffectBlockSize;
    for (int k = 0; k < kVoices; ++k)
    {
        // The line gets the same truncated delay that the next block derives its read base from;
        // if the two differed, the reads would be offset.
        c.currentDelay[k] = target[k];
        *c.lines[k].delay = (int) target[k];
        *c.lines[k].writePosition = c.writePosition;
    }
}

} // namespace VELTRUM
