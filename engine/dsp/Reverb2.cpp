#include "engine/dsp/Reverb2.h"

#include "engine/dsp/DspCommon.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
using namespace reverb2;

namespace
{
constexpr int kFaultOutput = 27, kFaultOutputSub = 14;
constexpr int kFaultStateSub = 60; ///< the tank went non-finite and was started afresh
/** The documented ranges of the converted values: a value from outside data
    past them is held at their edge (NaN at the lower one). */
constexpr float kLargestDecay = 0.65f, kLargestPredelayFeedback = 0.81f;
constexpr float kDenormalOffset = 1e-25f;

Reverb2Module& asReverb2 (ModuleHeader& module) noexcept { return reinterpret_cast<Reverb2Module&> (module); }

int blocksFor (int floats) noexcept
{
    const int n = (floats + DelayBlockPool::kBlockFloats - 1) / DelayBlockPool::kBlockFloats;
    return n < 1 ? 1 : n;
}

bool takeLine (Reverb2Line& line, DelayBlockPool& pool, int length, int capacity, float coefficient) noexcept
{
    line.blocks = blocksFor (capacity);
    line.ring = pool.allocateDelayBlocks (line.blocks);
    line.length = length;
    line.position = 0;
    line.filled = 0;
    line.coefficient = coefficient;
    if (line.ring == nullptr)
        line.blocks = 0;
    return line.ring != nullptr;
}

void giveBack (Reverb2Line& line, DelayBlockPool* pool) noexcept
{
    if (line.ring != nullptr && pool != nullptr)
        pool->releaseDelayBlocks (line.ring, line.blocks);
    line.ring = nullptr;
    line.blocks = 0;
}

DelayBlockPool* poolOf (const ModuleHeader& module) noexcept
{
    return module.globals != nullptr ? module.globals->mDelayBlockPool : nullptr;
}

float clampValue (float x, float lo, float hi) noexcept { return x >= lo ? (x < hi ? x : hi) : lo; }

struct Vec
{
    float v[kVector];
};

// The vector at the pointer: what was written a ring ago, silence before the first lap.
Vec read (const Reverb2Line& line) noexcept
{
    Vec r;
    if (line.position < line.filled)
        std::memcpy (r.v, line.ring + line.position, sizeof (r.v));
    else
        r = Vec {};
    return r;
}

void writeAndAdvance (Reverb2Line& line, const Vec& x) noexcept
{
    std::memcpy (line.ring + line.position, x.v, sizeof (x.v));
    if (line.filled == line.position)
        line.filled += kVector;
    line.position += kVector;
    if (line.position >= line.length)
        line.position = 0;
}

// d = line read; w = in - c d written; out = d + c w. A line with c = 0 is a
// plain delay: it writes its input and gives its read value.
Vec allpass (Reverb2Line& line, const Vec& in) noexcept
{
    const Vec d = read (line);
    Vec w, out;
    for (int j = 0; j < kVector; ++j)
    {
        w.v[j] = in.v[j] - line.coefficient * d.v[j];
        out.v[j] = d.v[j] + line.coefficient * w.v[j];
    }
    writeAndAdvance (line, w);
    return out;
}

// The one-sample-late one-pole of the tank halves: output = state, then
// state = dm state + (1 - dm) input.
Vec damp (float& state, float dm, const Vec& in) noexcept
{
    Vec out;
    for (int j = 0; j < kVector; ++j)
    {
        out.v[j] = state;
        state = dsp::flushDenormal (dm * state + (1.0f - dm) * in.v[j]);
    }
    return out;
}

// Adds the group's four samples of a tap N samples behind the line's next
// write position (N is less than the line's length) to `sum`, times `sign`.
void addTap (const Reverb2Line& line, int n, float sign, float (&sum)[kVector]) noexcept
{
    int i = line.position - n;
    i += i < 0 ? line.length : 0;
    for (int j = 0; j < kVector; ++j, ++i)
    {
        i -= i >= line.length ? line.length : 0;
        sum[j] += i < line.filled ? sign * line.ring[i] : 0.0f;
    }
}

void addTaps (const Reverb2Module& r, const Tap (&spec)[kTapsPerSide], const int32_t (&distance)[kTapsPerSide],
              float (&sum)[kVector]) noexcept
{
    for (int k = 0; k < kTapsPerSide; ++k)
        addTap (r.lines[spec[k].line], distance[k], spec[k].sign, sum);
}

void setPredelay (Reverb2Module& r, int length) noexcept
{
    // A ring whose size is its delay; a length of 0 leaves a ring of one vector.
    // Growing it exposes samples of an earlier length, which read as silence
    // until the pointer writes them: nothing is cleared.
    const int capacity = r.predelay.blocks * DelayBlockPool::kBlockFloats;
    int ring = length < kVector ? kVector : length;
    ring = ring < capacity ? ring : capacity;
    Reverb2Line& line = r.predelay;
    line.length = ring;
    if (line.filled > ring)
        line.filled = ring;
    if (line.position >= ring)
        line.position = 0;
}

int predelayAtRate (const Reverb2Module& r, float time) noexcept
{
    const int n = predelayLength (time);
    return n > 0 ? lengthAt (n, r.rateScale * (double) kReferenceSampleRate) : 0;
}

// Every line empty and every state at rest: the tank starts again from silence.
void restartTank (Reverb2Module& r) noexcept
{
    auto empty = [] (Reverb2Line& line) {
        line.position = 0;
        line.filled = 0;
    };
    for (auto& line : r.lines)
        empty (line);
    for (auto& line : r.combs)
        empty (line);
    empty (r.predelay);
    r.bandwidthState = r.dampingState[0] = r.dampingState[1] = 0.0f;
    std::memset (r.line10Written, 0, sizeof (r.line10Written));
}
} // namespace

int reverb2::predelayLength (float time) noexcept
{
    const float samples = time * (float) kMaxPredelay;
    if (! (samples > 0.0f))
        return 0;
    if (samples >= (float) kMaxPredelay)
        return kMaxPredelay;
    return ((int) samples / kVector) * kVector;
}

KRM_MODULE_INIT (Reverb2)
{
    (void) voiceIndex;
    (void) type;
    Reverb2Module& r = asReverb2 (module);
    // A module initialised again in place gives its old lines back first.
    if (r.ready)
        destroyReverb2 (module);
    std::memset (&r.lines, 0, sizeof (r.lines));
    std::memset (&r.combs, 0, sizeof (r.combs));
    std::memset (&r.predelay, 0, sizeof (r.predelay));
    r.ready = false;
    r.bandwidthState = r.dampingState[0] = r.dampingState[1] = 0.0f;
    std::memset (r.line10Written, 0, sizeof (r.line10Written));
    r.offset = kDenormalOffset;
    const float rate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : kReferenceSampleRate;
    r.rateScale = referenceScale (rate);
    r.polePower = kReferenceSampleRate / rate;
    for (int k = 0; k < kTapsPerSide; ++k)
    {
        r.leftTaps[k] = (int) ((float) kLeftTaps[k].distance * r.rateScale);
        r.rightTaps[k] = (int) ((float) kRightTaps[k].distance * r.rateScale);
    }
    if (values == nullptr)
        return;
    const ValueRecordRef v (*values);
    r.gain = clampValue (v.getFloat (kReverb2Gain), 0.0f, 1.0f);
    DelayBlockPool* pool = globals != nullptr ? globals->mDelayBlockPool : nullptr;
    if (pool == nullptr)
        return;

    bool ok = true;
    for (int k = 0; k < kLineCount; ++k)
    {
        const int n = lengthAt (lineLength (kLines[k].requested, kMaxLine), rate);
        ok = takeLine (r.lines[k], *pool, n, n, kLines[k].coefficient) && ok;
    }
    for (int k = 0; k < kCombCount; ++k)
    {
        const int n = lengthAt (lineLength (kCombs[k].requested, kMaxComb), rate);
        ok = takeLine (r.combs[k], *pool, n, n, kCombs[k].coefficient) && ok;
    }
    // The pre-delay follows its setting every block up to the longest length,
    // so it takes the memory of that length now.
    ok = takeLine (r.predelay, *pool, kVector, lengthAt (kMaxPredelay, rate), 0.0f) && ok;
    if (! ok)
    {
        // Without all of its lines the effect stays silent.
        destroyReverb2 (module);
        return;
    }
    // Every tap lies inside its line (by far, at every rate; held there all the same).
    for (int k = 0; k < kTapsPerSide; ++k)
    {
        r.leftTaps[k] = std::min (r.leftTaps[k], r.lines[kLeftTaps[k].line].length - 1);
        r.rightTaps[k] = std::min (r.rightTaps[k], r.lines[kRightTaps[k].line].length - 1);
    }
    setPredelay (r, predelayAtRate (r, v.getFloat (kReverb2PredelayTime)));
    r.ready = true;
}

KRM_MODULE_DESTROY (Reverb2)
{
    Reverb2Module& r = asReverb2 (module);
    DelayBlockPool* pool = poolOf (module);
    for (auto& line : r.lines)
        giveBack (line, pool);
    for (auto& line : r.combs)
        giveBack (line, pool);
    giveBack (r.predelay, pool);
    r.ready = false;
}

KRM_EFFECT_PROCESS (Reverb2)
{
    (void) gains;
    (void) passThrough;
    Reverb2Module& r = asReverb2 (module);
    Signal* outL = r.outputs[0];
    Signal* outR = r.outputs[1];
    if (outL == nullptr || outR == nullptr)
    {
        KernelFault::raise (kFaultOutput, kFaultOutputSub);
        return;
    }
    if (! r.ready)
    {
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
        return;
    }

    const ValueRecordRef v = moduleValues (module);
    // Each one-pole keeps its corner at every rate: its pole is raised to 44100 / rate.
    const float power = r.polePower;
    auto atRate = [power] (float pole) { return power == 1.0f ? pole : std::pow (pole, power); };
    const float bandwidthPole = atRate (1.0f - clampValue (v.getFloat (kReverb2Bandwidth), 0.0f, 1.0f));
    const float bw = 1.0f - bandwidthPole;
    const float dm = atRate (clampValue (v.getFloat (kReverb2Damping), 0.0f, 1.0f));
    const float F = clampValue (v.getFloat (kReverb2Decay), 0.0f, kLargestDecay);
    r.gain += 0.05f * (clampValue (v.getFloat (kReverb2Gain), 0.0f, 1.0f) - r.gain);
    const float gA = clampValue (v.getFloat (kReverb2PredelayFeedback), 0.0f, kLargestPredelayFeedback);
    const float gB = clampValue (v.getFloat (kReverb2PredelayForward), 0.0f, 1.0f);
    setPredelay (r, predelayAtRate (r, clampValue (v.getFloat (kReverb2PredelayTime), 0.0f, 1.0f)));

    r.offset = -r.offset;
    Reverb2Line* L = r.lines;
    const float c10 = L[10].coefficient;
    float check = 0.0f;
    for (int g = 0; g < kEffectBlockSize / kVector; ++g)
    {
        const int base = g * kVector;
        // A trace of ±1e-25, its sign turned every block, keeps every line and
        // state of the tank out of the subnormals as a tail dies away (with
        // no flush-to-zero they would cost many times a normal number's work).
        Vec in;
        for (int j = 0; j < kVector; ++j)
        {
            in.v[j] = r.bandwidthState + r.offset;
            r.bandwidthState = dsp::flushDenormal (bw * 0.5f * (inputs.left[base + j] + inputs.right[base + j])
                                                   + bandwidthPole * r.bandwidthState);
        }

        // Pre-delay all-pass with separate feedback and feed-forward gains.
        const Vec pd = read (r.predelay);
        Vec w, b;
        for (int j = 0; j < kVector; ++j)
        {
            w.v[j] = in.v[j] - gA * pd.v[j];
            b.v[j] = pd.v[j] + gB * w.v[j];
        }
        writeAndAdvance (r.predelay, w);

        Vec sum {};
        for (auto& comb : r.combs)
        {
            const Vec d = read (comb);
            Vec x;
            for (int j = 0; j < kVector; ++j)
            {
                x.v[j] = comb.coefficient * (d.v[j] + b.v[j]);
                sum.v[j] += x.v[j];
            }
            writeAndAdvance (comb, x);
        }

        Vec u = sum;
        for (int k = 0; k < 4; ++k)
            u = allpass (L[k], u);

        // The right half's second all-pass finishes one group late.
        const Vec a10 = read (L[10]);
        Vec out10;
        for (int j = 0; j < kVector; ++j)
            out10.v[j] = a10.v[j] + c10 * (r.line10Written[j] - c10 * a10.v[j]);
        const Vec r11 = read (L[11]);
        writeAndAdvance (L[11], out10);

        // Left half.
        Vec x;
        for (int j = 0; j < kVector; ++j)
            x.v[j] = u.v[j] + F * r11.v[j];
        const Vec y4 = allpass (L[4], x);
        const Vec r5 = read (L[5]);
        writeAndAdvance (L[5], y4);
        Vec damped = damp (r.dampingState[0], dm, r5);
        for (int j = 0; j < kVector; ++j)
            damped.v[j] *= F;
        const Vec y6 = allpass (L[6], damped);
        const Vec r7 = read (L[7]);
        writeAndAdvance (L[7], y6);

        // Right half.
        for (int j = 0; j < kVector; ++j)
            x.v[j] = u.v[j] + F * r7.v[j];
        const Vec y8 = allpass (L[8], x);
        const Vec r9 = read (L[9]);
        writeAndAdvance (L[9], y8);
        const Vec damped9 = damp (r.dampingState[1], dm, r9);
        Vec w10;
        for (int j = 0; j < kVector; ++j)
        {
            w10.v[j] = dsp::flushDenormal (F * damped9.v[j] - c10 * a10.v[j]);
            r.line10Written[j] = w10.v[j];
        }
        writeAndAdvance (L[10], w10);

        float left[kVector] = {}, right[kVector] = {};
        addTaps (r, kLeftTaps, r.leftTaps, left);
        addTaps (r, kRightTaps, r.rightTaps, right);
        for (int j = 0; j < kVector; ++j)
        {
            outL->values[base + j] = dsp::flushDenormal (left[j] * r.gain);
            outR->values[base + j] = dsp::flushDenormal (right[j] * r.gain);
            check += outL->values[base + j] + outR->values[base + j];
        }
    }

    // A non-finite input (or a state driven past the floats) would circulate in
    // the tank for good: this block is dropped and the tank starts afresh.
    if (! std::isfinite (check) || ! std::isfinite (r.bandwidthState))
    {
        KernelFault::raise (kFaultOutput, kFaultStateSub);
        restartTank (r);
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
    }
}

} // namespace VELTRUM
