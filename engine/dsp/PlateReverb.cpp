#include "engine/dsp/PlateReverb.h"

#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"

#include <cmath>

namespace VELTRUM
{
using namespace plate;

namespace
{
constexpr int kFaultOutput = 27, kFaultOutputSub = 14;
constexpr int kFaultStateSub = 61; ///< the tank went non-finite and was started afresh
constexpr float kRandomScale = 1.0f / 32767.0f;
/** The modulators' smoothing at 44.1 kHz: state = (5000 state + target) / 5001. */
constexpr float kModulatorCoefficient = 5000.0f, kModulatorNormaliser = 1.9996e-4f;
constexpr int kPeriodBase = 22188, kPeriodSpread = 22768; ///< samples at 44.1 kHz
constexpr float kDampingJitter = 0.05f;

PlateReverbModule& asPlate (ModuleHeader& module) noexcept { return reinterpret_cast<PlateReverbModule&> (module); }

int lengthFor (float sampleRate, float ms, int capacity) noexcept
{
    const int n = (int) (sampleRate * ms * 0.001f);
    return n < 4 ? 4 : (n > capacity ? capacity : n);
}

// Hands a ring `capacity` floats of the instance's memory, from `next` on.
void carve (PlateRing& r, float*& next, int length) noexcept
{
    r.ring = next;
    r.length = length;
    r.write = 0;
    r.filled = 0;
    next += length;
}

// Every index the plate forms lies less than one ring behind or ahead of the
// write index (its read distances are held to 1..length-1), so one step each
// way wraps it into the ring: a true modulo for those, without a division.
int wrap (int i, int length) noexcept
{
    i += i < 0 ? length : 0;
    return i >= length ? i - length : i;
}

// What the ring holds at index i: silence where nothing has been written since init.
float at (const PlateRing& r, int i) noexcept { return i < r.filled ? r.ring[i] : 0.0f; }

void writeAndAdvance (PlateRing& r, float x) noexcept
{
    r.ring[r.write] = x;
    if (r.filled == r.write)
        ++r.filled;
    if (++r.write >= r.length)
        r.write = 0;
}

void setUpLine (PlateLine& line, float*& next, float ms, float decayGain, float sampleRate, int capacity) noexcept
{
    carve (line.r, next, lengthFor (sampleRate, ms, capacity));
    line.interpolation = line.damping = 0.0f;
    line.feedbackGain = std::pow (decayGain, kReferenceSampleRate / sampleRate);
}

void setUpAllpass (PlateAllpass& a, float*& next, float ms, float gain, float sampleRate) noexcept
{
    carve (a.r, next, lengthFor (sampleRate, ms, kAllpassCapacity));
    a.gain = gain;
    a.interpolation = 0.0f;
}

void resetStage (PlateFilterStage& f, float sampleRate) noexcept
{
    (void) sampleRate;
    f.lastCutoff = -1.0f;
    f.q = f.g = 0.0f;
    f.previousIn = f.e1 = f.previousE1 = f.e2 = 0.0f;
}

// The all-pass-interpolated read at `position` behind the write index:
// v = t x[h] + x[h+1] - t v' with t = 1 - the fraction. The position is held
// to 1..length-2, so both reads lie inside the ring and behind the write.
template <typename Line>
float interpolatedRead (Line& line, float position) noexcept
{
    const float highest = (float) (line.r.length - 2);
    position = position >= 1.0f ? (position < highest ? position : highest) : 1.0f;
    const int h = (int) position;
    const float t = 1.0f - (position - (float) h);
    const float v = t * at (line.r, wrap (line.r.write - h, line.r.length))
                  + at (line.r, wrap (line.r.write - h - 1, line.r.length)) - t * line.interpolation;
    line.interpolation = v;
    return v;
}

// Each section is a bilinear one-pole low-pass, g (1 + 1/z) / (1 + q/z) with
// g = (1 + q) / 2, whose q the cutoff setting gives at 44.1 kHz. At another
// rate the section takes the q that puts its corner at the same frequency.
float sectionPole (float cutoff, float sampleRate) noexcept
{
    const float y = cutoff * cutoff;
    const float q = 3.6f * y - 1.6f * y * y - 1.0f;
    if (sampleRate == kReferenceSampleRate)
        return q;
    if (q <= -1.0f)
        return -1.0f;
    const double k = q >= 0.99999f ? 1e5 : (1.0 + q) / (1.0 - q); // tan (pi f / 44100)
    const double corner = std::atan (k) / 3.14159265358979 * kReferenceSampleRate;
    const double atRate = std::tan (3.14159265358979 * corner / sampleRate);
    return (float) ((atRate - 1.0) / (atRate + 1.0));
}

float runStage (PlateFilterStage& f, float z, float cutoff, bool highPass, float sampleRate) noexcept
{
    if (cutoff != f.lastCutoff)
    {
        f.q = sectionPole (cutoff, sampleRate);
        f.g = (f.q + 1.0f) * 0.5f;
        f.lastCutoff = cutoff;
    }
    z = z < -1.0f ? -1.0f : (z > 1.0f ? 1.0f : z);
    f.e1 = (z + f.previousIn) * f.g - f.q * f.e1;
    f.e2 = (f.e1 + f.previousE1) * f.g - f.q * f.e2;
    f.previousIn = z;
    f.previousE1 = f.e1;
    return highPass ? z - f.e2 : f.e2;
}

// A modulator's period: 0.5-1 s, as many samples as that is at the running rate.
int newPeriod (Random15& random, float rateScale) noexcept
{
    return (int) ((float) (kPeriodBase + (int) ((float) random.next() * kRandomScale * (float) kPeriodSpread)) * rateScale);
}

constexpr int32_t kCounterWrap = 1 << 30; ///< the modulators' counters run 0..2^30-1, then from 0 again

// Steps from `counter` until it next lands on a multiple of `period` (0 after
// the wrap counts as one): the draw is found by counting down, not by a
// division every sample.
int32_t stepsToDraw (int32_t counter, int32_t period) noexcept
{
    if (period <= 0)
        return -1;
    const int64_t next = ((int64_t) counter / period + 1) * period;
    return (int32_t) ((next < kCounterWrap ? next : (int64_t) kCounterWrap) - counter);
}

void stepModulator (PlateReverbModule& p, PlateModulator& m) noexcept
{
    if (m.untilDraw == 0)
    {
        m.target = (float) p.random.next() * kRandomScale;
        m.untilDraw = stepsToDraw (m.counter, newPeriod (p.random, p.rateScale));
    }
    ++m.counter;
    if (m.counter >= kCounterWrap)
        m.counter = 0;
    if (m.untilDraw > 0)
        --m.untilDraw;
    m.state = (p.modulatorCoefficient * m.state + m.target) * p.modulatorNormaliser;
}

float runTankLine (PlateLine& line, float input, float damping, float feedbackScale, float factor) noexcept
{
    const float r = interpolatedRead (line, (float) (line.r.length - 2) * factor + 1.0f);
    const float k = damping * line.feedbackGain;
    line.damping = (1.0f - k) * r + k * line.damping;
    writeAndAdvance (line.r, line.damping * feedbackScale + input);
    return r;
}

struct PlateSettings
{
    float size, predelay, damp, lowCut, highCut, width, dry, wet;
};

/** The damping of a tank line is a one-pole across samples: its pole, raised to
    44100 / rate, keeps its corner where it is at 44.1 kHz. At 44.1 kHz this is
    the pole u + 0.05 n (n uniform in 0..1) exactly. */
struct DampingPoles
{
    float low, span;
};

DampingPoles dampingPoles (float u, float power) noexcept
{
    if (power == 1.0f)
        return { u, kDampingJitter };
    const float low = std::pow (u, power);
    return { low, std::pow (u + kDampingJitter, power) - low };
}

/** What a block of the plate takes from its sample clock, ahead of the audio:
    none of it depends on the signal, so it runs as one pass and the signal's
    passes below have no chain through it. */
struct BlockControls
{
    float d[kEffectBlockSize];     ///< 1 - (1 - smoothed size)^3
    float level[kEffectBlockSize]; ///< the smoothed wet level, squared
    float noise[kEffectBlockSize];
    float damping[2 * kPairs][kEffectBlockSize];
    float modulation[2 * kPairs][kEffectBlockSize];
};

// The noise and every line's damping and modulator draw from one generator,
// in this order per sample: the noise, then line by line its damping and, when
// due, its modulator's target and period.
void drawControls (PlateReverbModule& p, const PlateSettings& s, const DampingPoles& poles, BlockControls& out) noexcept
{
    const float c = p.smoothing;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        p.size = (c * p.size + s.size) / (c + 1.0f);
        p.level = (c * p.level + s.wet) / (c + 1.0f);
        // The lines' lengths carry the rate: the size is a share of them at every rate.
        const float a = 1.0f - p.size;
        out.d[i] = 1.0f - a * a * a;
        out.level[i] = p.level * p.level;
        out.noise[i] = (float) p.random.next() * kRandomScale;
        for (int k = 0; k < 2 * kPairs; ++k)
        {
            out.damping[k][i] = poles.low + poles.span * (float) p.random.next() * kRandomScale;
            PlateModulator& mod = p.modulators[k];
            stepModulator (p, mod);
            out.modulation[k][i] = mod.state;
        }
    }
}

// Each pass below works on copies of the states it carries from sample to
// sample: held in the instance they would be read back from memory after every
// ring write (a float the ring might alias), on the chain of every sample.

// The pre-delay, the modulated all-pass and the two filter stages: the tank's input.
void runInputSide (PlateReverbModule& p, const PlateSettings& s, const BlockControls& ctl, const float* left,
                   const float* right, float* tankInput) noexcept
{
    PlateLine pre = p.predelay;
    PlateAllpass ap = p.modulatedAllpass;
    PlateFilterStage lowPass = p.lowPass, highPass = p.highPass;
    const int distance = (int) std::floor ((float) (pre.r.length - 2) * s.predelay * s.predelay + 1.0f);
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float x = left[i] + right[i];
        const float n = ctl.noise[i];
        const float q = at (pre.r, wrap (pre.r.write - distance, pre.r.length));
        writeAndAdvance (pre.r, x + 1e-9f * n); // a trace of noise keeps the tank out of denormals

        const float gain = kAllpassGain * (0.97f + 0.03f * n);
        const float v = interpolatedRead (ap, (float) (ap.r.length - 2) * (0.99f * ctl.d[i] + 0.01f) + 1.0f);
        const float w = v * gain + q;
        writeAndAdvance (ap.r, w);
        const float apOut = v - gain * w;

        const float m = runStage (lowPass, (0.2f * apOut + q) * 0.2f, s.highCut, false, p.sampleRate);
        tankInput[i] = runStage (highPass, m, 0.95f * s.lowCut + 0.05f, true, p.sampleRate);
    }
    p.predelay = pre;
    p.modulatedAllpass = ap;
    p.lowPass = lowPass;
    p.highPass = highPass;
}

// The ten tank lines, sample after sample and line after line within a sample
// (each line's feedback runs through its own ring alone, so the lines' chains
// overlap); the first line of each pair sums to the left, the second to the
// right, in line order.
void runTank (PlateReverbModule& p, const BlockControls& ctl, const float* tankInput, float* sumLeft,
              float* sumRight) noexcept
{
    PlateLine lines[2 * kPairs];
    for (int k = 0; k < 2 * kPairs; ++k)
        lines[k] = p.tank[k];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float d = ctl.d[i];
        const float o = 0.97f * d, b = 0.6f * o;
        float sums[2] = { 0.0f, 0.0f };
        for (int k = 0; k < 2 * kPairs; ++k)
        {
            const float factor = ctl.modulation[k][i] * d * 0.012f + b + ((k & 1) == 0 ? 0.395f : 0.398f);
            sums[k & 1] += runTankLine (lines[k], tankInput[i], ctl.damping[k][i], o, factor);
        }
        sumLeft[i] = sums[0];
        sumRight[i] = sums[1];
    }
    for (int k = 0; k < 2 * kPairs; ++k)
        p.tank[k] = lines[k];
}

// Both chains of six all-passes, all-pass after all-pass over the block, left
// and right side by side (each all-pass reads only what it wrote a ring ago).
void runChains (PlateReverbModule& p, float* left, float* right) noexcept
{
    for (int j = 0; j < kChainLength; ++j)
    {
        PlateRing a = p.leftChain[j].r;
        PlateRing b = p.rightChain[j].r;
        for (int i = 0; i < kEffectBlockSize; ++i)
        {
            const float dl = at (a, a.write);
            const float wl = dl * kAllpassGain + left[i];
            writeAndAdvance (a, wl);
            left[i] = dl - kAllpassGain * wl;
            const float dr = at (b, b.write);
            const float wr = dr * kAllpassGain + right[i];
            writeAndAdvance (b, wr);
            right[i] = dr - kAllpassGain * wr;
        }
        p.leftChain[j].r = a;
        p.rightChain[j].r = b;
    }
}

/** One block: the controls, the input side, the tank, the chains, then the
    width matrix and the dry blend. Every sample's arithmetic is that of one
    sample at a time, in the same order; only independent work is regrouped. */
float runBlock (PlateReverbModule& p, const PlateSettings& s, const DampingPoles& poles, const float* inLeft,
                const float* inRight, float* outLeft, float* outRight) noexcept
{
    BlockControls ctl;
    drawControls (p, s, poles, ctl);
    // The inputs are copied first: a host may hand the outputs as the inputs.
    float dryLeft[kEffectBlockSize], dryRight[kEffectBlockSize];
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        dryLeft[i] = inLeft[i];
        dryRight[i] = inRight[i];
    }
    float tankInput[kEffectBlockSize], l6[kEffectBlockSize], r6[kEffectBlockSize];
    runInputSide (p, s, ctl, dryLeft, dryRight, tankInput);
    runTank (p, ctl, tankInput, l6, r6);
    runChains (p, l6, r6);
    const float width = s.width;
    const float dry = 1.5f * s.dry * s.dry;
    float sum = 0.0f;
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float l = ctl.level[i];
        const float outL = r6[i] * (1.0f - width) * 0.5f * l + l6[i] * (1.0f + width) * 0.5f * l;
        const float outR = r6[i] * (1.0f + width) * 0.5f * l + l6[i] * (1.0f - width) * 0.5f * l;
        const float left = outL + dry * dryLeft[i];
        const float right = outR + dry * dryRight[i];
        outLeft[i] = left;
        outRight[i] = right;
        sum += left + right;
    }
    return sum;
}

float clamp01 (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Every ring empty and every state at rest: the plate starts afresh without a clear.
void restartTank (PlateReverbModule& p) noexcept
{
    auto empty = [] (PlateRing& r) {
        r.write = 0;
        r.filled = 0;
    };
    empty (p.predelay.r);
    p.predelay.interpolation = p.predelay.damping = 0.0f;
    for (auto& line : p.tank)
    {
        empty (line.r);
        line.interpolation = line.damping = 0.0f;
    }
    empty (p.modulatedAllpass.r);
    p.modulatedAllpass.interpolation = 0.0f;
    for (int i = 0; i < kChainLength; ++i)
    {
        empty (p.leftChain[i].r);
        empty (p.rightChain[i].r);
    }
    for (auto& m : p.modulators)
        m.target = m.state = 0.0f;
    resetStage (p.lowPass, p.sampleRate);
    resetStage (p.highPass, p.sampleRate);
    p.size = p.level = 0.0f;
}
} // namespace

DecayEntry plate::decayEntry (int k) noexcept
{
    const int n = 10 - k;
    const double ms = 80.0 / std::pow (2.0, n / 11.0);
    const double gain = std::pow (10.0, -3.0 * ms * std::log10 (0.75) / -240.0);
    return { (float) ms, (float) gain };
}

KRM_MODULE_INIT (PlateReverb)
{
    (void) values;
    (void) voiceIndex;
    (void) type;
    PlateReverbModule& p = asPlate (module);
    const float sampleRate = globals != nullptr && globals->mSampleRate > 0.0f ? globals->mSampleRate : kReferenceSampleRate;
    p.sampleRate = sampleRate;
    p.smoothing = sampleRate / 147.0f;
    p.size = p.level = 0.0f;
    p.rateScale = referenceScale (sampleRate);
    p.modulatorCoefficient = kModulatorCoefficient * p.rateScale;
    p.modulatorNormaliser = sampleRate == kReferenceSampleRate
                                ? kModulatorNormaliser
                                : kModulatorNormaliser * (kModulatorCoefficient + 1.0f) / (p.modulatorCoefficient + 1.0f);
    p.dampingPower = kReferenceSampleRate / sampleRate;
    p.random = Random15();
    if (Signal* out = p.outputs[0])
        fillSignal (*out, 0.0f);

    float* next = p.memory;
    setUpLine (p.predelay, next, 1000.0f, 0.0f, sampleRate, kPredelayCapacity);
    for (int n = 0; n < kPairs; ++n)
    {
        const DecayEntry e = decayEntry (n);
        const bool aLonger = (n & 1) == 0;
        setUpLine (p.tank[2 * n], next, e.milliseconds * (aLonger ? 1.005f : 1.0f), e.gain, sampleRate, kLineCapacity);
        setUpLine (p.tank[2 * n + 1], next, e.milliseconds * (aLonger ? 1.0f : 1.005f), e.gain, sampleRate, kLineCapacity);
    }
    for (auto& m : p.modulators)
    {
        m.counter = 0;
        m.target = m.state = 0.0f;
        // A counter of 0 is a multiple of any period: the first sample draws.
        m.untilDraw = newPeriod (p.random, p.rateScale) > 0 ? 0 : -1;
    }
    setUpAllpass (p.modulatedAllpass, next, 15.0f, kAllpassGain, sampleRate);
    for (int i = 0; i < kChainLength; ++i)
    {
        const float ms = decayEntry (4 + i).milliseconds;
        setUpAllpass (p.leftChain[i], next, 0.21f * ms, kAllpassGain, sampleRate);
        setUpAllpass (p.rightChain[i], next, 0.22f * ms, kAllpassGain, sampleRate);
    }
    resetStage (p.lowPass, sampleRate);
    resetStage (p.highPass, sampleRate);
}

KRM_EFFECT_PROCESS (PlateReverb)
{
    (void) gains;
    (void) passThrough;
    PlateReverbModule& p = asPlate (module);
    Signal* outL = p.outputs[0];
    Signal* outR = p.outputs[1];
    if (outL == nullptr || outR == nullptr)
    {
        KernelFault::raise (kFaultOutput, kFaultOutputSub);
        return;
    }
    const ValueRecordRef v = moduleValues (module);
    const PlateSettings s { clamp01 (v.getFloat (kPlateRoomSize)), clamp01 (v.getFloat (kPlatePreDelay)),
                            clamp01 (v.getFloat (kPlateDamp)),     clamp01 (v.getFloat (kPlateLowCut)),
                            clamp01 (v.getFloat (kPlateHighCut)),  clamp01 (v.getFloat (kPlateStereo)),
                            clamp01 (v.getFloat (kPlateDry)),      clamp01 (v.getFloat (kPlateWet)) };
    const DampingPoles poles = dampingPoles (0.95f * s.damp * s.damp, p.dampingPower);
    const float sum = runBlock (p, s, poles, inputs.left, inputs.right, outL->values, outR->values);
    // A non-finite input would stay in the tank for good: the block is dropped
    // and the plate starts again from silence.
    if (! std::isfinite (sum))
    {
        KernelFault::raise (kFaultOutput, kFaultStateSub);
        restartTank (p);
        fillSignal (*outL, 0.0f);
        fillSignal (*outR, 0.0f);
    }
}

} // namespace VELTRUM
