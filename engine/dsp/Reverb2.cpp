#include "engine/dsp/Reverb2.h"

#include "engine/dsp/DspCommon.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"

#include <cstring>

namespace VELTRUM
{
using namespace reverb2;

namespace
{
constexpr int kFaultOutput = 27, kFaultOutputSub = 14;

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

struct Vec
{
    float v[kVector];
};

Vec read (const Reverb2Line& line) noexcept
{
    Vec r;
    std::memcpy (r.v, line.ring + line.position, sizeof (r.v));
    return r;
}

void writeAndAdvance (Reverb2Line& line, const Vec& x) noexcept
{
    std::memcpy (line.ring + line.position, x.v, sizeof (x.v));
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
        state = dm * state + (1.0f - dm) * in.v[j];
    }
    return out;
}

// A tap N samples behind the line's next write position, lane j.
float tap (const Reverb2Line& line, int n, int j) noexcept
{
    int i = (line.position - n + j) % line.length;
    if (i < 0)
        i += line.length;
    return line.ring[i];
}

void setPredelay (Reverb2Module& r, int length) noexcept
{
    // A ring whose size is its delay; a length of 0 leaves a ring of one vector.
    const int ring = length < kVector ? kVector : length;
    Reverb2Line& line = r.predelay;
    if (ring > line.length)
        std::memset (line.ring + line.length, 0, sizeof (float) * (size_t) (ring - line.length));
    line.length = ring;
    if (line.position >= ring)
        line.position = 0;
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
    if (values == nullptr)
        return;
    const ValueRecordRef v (*values);
    r.gain = v.getFloat (kReverb2Gain);
    DelayBlockPool* pool = globals != nullptr ? globals->mDelayBlockPool : nullptr;
    if (pool == nullptr)
        return;

    bool ok = true;
    for (int k = 0; k < kLineCount; ++k)
    {
        const int n = lineLength (kLines[k].requested, kMaxLine);
        ok = takeLine (r.lines[k], *pool, n, n, kLines[k].coefficient) && ok;
    }
    for (int k = 0; k < kCombCount; ++k)
    {
        const int n = lineLength (kCombs[k].requested, kMaxComb);
        ok = takeLine (r.combs[k], *pool, n, n, kCombs[k].coefficient) && ok;
    }
    // The pre-delay follows its setting every block up to the longest length,
    // so it takes the memory of that length now.
    ok = takeLine (r.predelay, *pool, kVector, kMaxPredelay, 0.0f) && ok;
    if (! ok)
    {
        // Without all of its lines the effect stays silent.
        destroyReverb2 (module);
        return;
    }
    setPredelay (r, predelayLength (v.getFloat (kReverb2PredelayTime)));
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
    const float bw = v.getFloat (kReverb2Bandwidth);
    const float dm = v.getFloat (kReverb2Damping);
    const float F = v.getFloat (kReverb2Decay);
    r.gain += 0.05f * (v.getFloat (kReverb2Gain) - r.gain);
    const float gA = v.getFloat (kReverb2PredelayFeedback);
    const float gB = v.getFloat (kReverb2PredelayForward);
    setPredelay (r, predelayLength (v.getFloat (kReverb2PredelayTime)));

    Reverb2Line* L = r.lines;
    const float c10 = L[10].coefficient;
    for (int g = 0; g < kEffectBlockSize / kVector; ++g)
    {
        const int base = g * kVector;
        Vec in;
        for (int j = 0; j < kVector; ++j)
        {
            in.v[j] = r.bandwidthState;
            r.bandwidthState = bw * 0.5f * (inputs.left[base + j] + inputs.right[base + j]) + (1.0f - bw) * r.bandwidthState;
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
            w10.v[j] = F * damped9.v[j] - c10 * a10.v[j];
            r.line10Written[j] = w10.v[j];
        }
        writeAndAdvance (L[10], w10);

        for (int j = 0; j < kVector; ++j)
        {
            const float left = tap (L[9], 394, j) + tap (L[9], 4407, j) - tap (L[10], 2835, j) + tap (L[11], 2958, j)
                             - tap (L[5], 2949, j) - tap (L[6], 277, j) - tap (L[7], 1580, j);
            const float right = tap (L[5], 523, j) + tap (L[5], 5374, j) - tap (L[6], 1820, j) + tap (L[7], 3961, j)
                              - tap (L[9], 3128, j) - tap (L[10], 496, j) - tap (L[11], 179, j);
            outL->values[base + j] = dsp::flushDenormal (left * r.gain);
            outR->values[base + j] = dsp::flushDenormal (right * r.gain);
        }
    }
}

} // namespace VELTRUM
