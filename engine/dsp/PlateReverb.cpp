#include "engine/dsp/PlateReverb.h"

#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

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

// A stage's cutoff holds for a block: its pole is found once, before the block runs.
void setStageCutoff (PlateFilterStage& f, float cutoff, float sampleRate) noexcept
{
    if (cutoff != f.lastCutoff)
    {
        f.q = sectionPole (cutoff, sampleRate);
        f.g = (f.q + 1.0f) * 0.5f;
        f.lastCutoff = cutoff;
    }
}

inline __attribute__ ((always_inline)) float runStage (PlateFilterStage& f, float z, bool highPass) noexcept
{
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

constexpr int kLines = 2 * kPairs;
constexpr int kDrawsPerSample = 1 + kLines; ///< the noise, then each line's damping
/** The lines' per-sample controls are worked in rows of whole vectors; the
    lanes past the last line are idle. */
constexpr int kLineLanes = 12;
constexpr int kDrawLanes = 16; ///< the noise and a lane's worth past the last line's damping
static_assert (kLineLanes >= kLines && kDrawLanes >= 1 + kLineLanes, "every line has its lane");

/** What a block of the plate takes from its sample clock, ahead of the audio:
    none of it depends on the signal, so it runs as one pass and the signal's
    passes below have no chain through it. */
struct BlockControls
{
    float d[kEffectBlockSize];     ///< 1 - (1 - smoothed size)^3
    float level[kEffectBlockSize]; ///< the smoothed wet level, squared
    float noise[kEffectBlockSize];
    float damping[kEffectBlockSize][kLineLanes];    ///< by sample, then line: a sample's lines side by side
    float modulation[kEffectBlockSize][kLineLanes];
};


/** The generator's step taken j + 1 times at once: s -> mul[j] s + add[j]
    (mod 2^32), so a sample's draws need no chain from one to the next. */
struct Jumps
{
    uint32_t mul[kDrawLanes], add[kDrawLanes];
};

constexpr Jumps makeJumps() noexcept
{
    Jumps j {};
    uint32_t mul = 1u, add = 0u;
    for (int n = 0; n < kDrawLanes; ++n)
    {
        mul = mul * Random15::kMultiplier;
        add = add * Random15::kMultiplier + Random15::kIncrement;
        j.mul[n] = mul;
        j.add[n] = add;
    }
    return j;
}
constexpr Jumps kJumps = makeJumps();

/** The ten modulators as lanes for a block (the instance keeps them one by one). */
struct ModulatorLanes
{
    int32_t counter[kLineLanes] {}, untilDraw[kLineLanes];
    float target[kLineLanes] {}, state[kLineLanes] {};

    explicit ModulatorLanes (const PlateModulator* m) noexcept
    {
        for (int k = kLines; k < kLineLanes; ++k)
            untilDraw[k] = -1; // an idle lane never draws
        for (int k = 0; k < kLines; ++k)
        {
            counter[k] = m[k].counter;
            untilDraw[k] = m[k].untilDraw;
            target[k] = m[k].target;
            state[k] = m[k].state;
        }
    }
    void giveBack (PlateModulator* m) const noexcept
    {
        for (int k = 0; k < kLines; ++k)
            m[k] = { counter[k], untilDraw[k], target[k], state[k] };
    }
    // A modulator's count and smoothing for one sample, once its draw (if due) is done.
    void advance (int k, float coefficient, float normaliser) noexcept
    {
        const int32_t next = counter[k] + 1;
        counter[k] = next >= kCounterWrap ? 0 : next;
        untilDraw[k] -= untilDraw[k] > 0 ? 1 : 0;
        state[k] = (coefficient * state[k] + target[k]) * normaliser;
    }
    // How many samples from now draw for no modulator.
    int samplesWithoutDraw() const noexcept
    {
        int quiet = 1 << 30;
        for (int k = 0; k < kLineLanes; ++k)
            if (untilDraw[k] >= 0 && untilDraw[k] < quiet)
                quiet = untilDraw[k];
        return quiet;
    }
};

// The noise and every line's damping and modulator draw from one generator,
// in this order per sample: the noise, then line by line its damping and, when
// due, its modulator's target and period. A sample where no modulator draws
// (all but one in tens of thousands) takes its draws from the jumps.
void drawControls (PlateReverbModule& p, const PlateSettings& s, const DampingPoles& poles, BlockControls& out) noexcept
{
    const float c = p.smoothing;
    float size = p.size, level = p.level; // in the instance, every store below would send them through memory
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        size = (c * size + s.size) / (c + 1.0f);
        level = (c * level + s.wet) / (c + 1.0f);
        // The lines' lengths carry the rate: the size is a share of them at every rate.
        const float a = 1.0f - size;
        out.d[i] = 1.0f - a * a * a;
        out.level[i] = level * level;
    }
    p.size = size;
    p.level = level;
    ModulatorLanes mods (p.modulators);
    const float coefficient = p.modulatorCoefficient, normaliser = p.modulatorNormaliser;
    int quiet = mods.samplesWithoutDraw();
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        float* damping = out.damping[i];
        float* modulation = out.modulation[i];
        if (quiet > 0)
        {
            const uint32_t from = p.random.state;
            uint32_t states[kDrawLanes];
            for (int j = 0; j < kDrawLanes; ++j)
                states[j] = kJumps.mul[j] * from + kJumps.add[j];
            p.random.state = states[kDrawsPerSample - 1];
            out.noise[i] = (float) Random15::valueOf (states[0]) * kRandomScale;
            for (int k = 0; k < kLineLanes; ++k)
                damping[k] = poles.low + poles.span * (float) Random15::valueOf (states[1 + k]) * kRandomScale;
            for (int k = 0; k < kLineLanes; ++k)
            {
                mods.advance (k, coefficient, normaliser);
                modulation[k] = mods.state[k];
            }
            --quiet;
            continue;
        }
        out.noise[i] = (float) p.random.next() * kRandomScale;
        for (int k = 0; k < kLines; ++k)
        {
            damping[k] = poles.low + poles.span * (float) p.random.next() * kRandomScale;
            if (mods.untilDraw[k] == 0)
            {
                mods.target[k] = (float) p.random.next() * kRandomScale;
                mods.untilDraw[k] = stepsToDraw (mods.counter[k], newPeriod (p.random, p.rateScale));
            }
            mods.advance (k, coefficient, normaliser);
            modulation[k] = mods.state[k];
        }
        quiet = mods.samplesWithoutDraw();
    }
    mods.giveBack (p.modulators);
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
    setStageCutoff (lowPass, s.highCut, p.sampleRate);
    setStageCutoff (highPass, 0.95f * s.lowCut + 0.05f, p.sampleRate);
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

        const float m = runStage (lowPass, (0.2f * apOut + q) * 0.2f, false);
        tankInput[i] = runStage (highPass, m, true);
    }
    p.predelay = pre;
    p.modulatedAllpass = ap;
    p.lowPass = lowPass;
    p.highPass = highPass;
}

/** Four tank lines side by side, lane l holding line `first + l`: the
    states of a line as vectors, the rings' reads and writes lane by lane. */
struct TankLanes
{
    float* ring[4];
    __m128i length, write, filled;
    __m128 span; ///< length - 2: the position's scale and its upper bound
    __m128 feedbackGain, interpolation, damping;
};

TankLanes takeLanes (const PlateLine* lines) noexcept
{
    TankLanes t;
    alignas (16) int32_t length[4], write[4], filled[4];
    alignas (16) float span[4], gain[4], interpolation[4], damping[4];
    for (int l = 0; l < 4; ++l)
    {
        const PlateLine& line = lines[l];
        t.ring[l] = line.r.ring;
        length[l] = line.r.length;
        write[l] = line.r.write;
        filled[l] = line.r.filled;
        span[l] = (float) (line.r.length - 2);
        gain[l] = line.feedbackGain;
        interpolation[l] = line.interpolation;
        damping[l] = line.damping;
    }
    t.length = _mm_load_si128 (reinterpret_cast<const __m128i*> (length));
    t.write = _mm_load_si128 (reinterpret_cast<const __m128i*> (write));
    t.filled = _mm_load_si128 (reinterpret_cast<const __m128i*> (filled));
    t.span = _mm_load_ps (span);
    t.feedbackGain = _mm_load_ps (gain);
    t.interpolation = _mm_load_ps (interpolation);
    t.damping = _mm_load_ps (damping);
    return t;
}

void giveBackLanes (const TankLanes& t, PlateLine* lines) noexcept
{
    alignas (16) int32_t write[4], filled[4];
    alignas (16) float interpolation[4], damping[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (write), t.write);
    _mm_store_si128 (reinterpret_cast<__m128i*> (filled), t.filled);
    _mm_store_ps (interpolation, t.interpolation);
    _mm_store_ps (damping, t.damping);
    for (int l = 0; l < 4; ++l)
    {
        lines[l].r.write = write[l];
        lines[l].r.filled = filled[l];
        lines[l].interpolation = interpolation[l];
        lines[l].damping = damping[l];
    }
}

__m128 select (__m128 mask, __m128 a, __m128 b) noexcept { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); }

// wrap() lane by lane.
__m128i wrapLanes (__m128i i, __m128i length) noexcept
{
    i = _mm_add_epi32 (i, _mm_and_si128 (_mm_cmplt_epi32 (i, _mm_setzero_si128()), length));
    return _mm_sub_epi32 (i, _mm_andnot_si128 (_mm_cmpgt_epi32 (length, i), length));
}

// at() lane by lane: every index is inside its ring; what was never written reads 0.
__m128 readLanes (const TankLanes& t, __m128i index) noexcept
{
    alignas (16) int32_t at[4];
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), index);
    const __m128 x = _mm_setr_ps (t.ring[0][at[0]], t.ring[1][at[1]], t.ring[2][at[2]], t.ring[3][at[3]]);
    return _mm_and_ps (x, _mm_castsi128_ps (_mm_cmpgt_epi32 (t.filled, index)));
}

/** A sample of four tank lines. A line reads its ring at its modulated position
    (interpolatedRead), runs its damping one-pole on what it read, and writes
    that times the feedback scale plus the input; every lane does a line's
    operations in the same order. */
inline __attribute__ ((always_inline)) __m128 runTankLanes (TankLanes& t, __m128 input, __m128 damping,
                                                           __m128 feedbackScale, __m128 factor) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    // interpolatedRead: the position held to 1..length-2.
    __m128 position = _mm_add_ps (_mm_mul_ps (t.span, factor), one);
    position = select (_mm_cmpge_ps (position, one), select (_mm_cmplt_ps (position, t.span), position, t.span), one);
    const __m128i h = _mm_cvttps_epi32 (position);
    const __m128 frac = _mm_sub_ps (one, _mm_sub_ps (position, _mm_cvtepi32_ps (h)));
    const __m128i behind = _mm_sub_epi32 (t.write, h);
    const __m128 x0 = readLanes (t, wrapLanes (behind, t.length));
    const __m128 x1 = readLanes (t, wrapLanes (_mm_sub_epi32 (behind, _mm_set1_epi32 (1)), t.length));
    const __m128 r = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (frac, x0), x1), _mm_mul_ps (frac, t.interpolation));
    t.interpolation = r;
    const __m128 k = _mm_mul_ps (damping, t.feedbackGain);
    t.damping = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, k), r), _mm_mul_ps (k, t.damping));
    // writeAndAdvance
    alignas (16) float value[4];
    alignas (16) int32_t at[4];
    _mm_store_ps (value, _mm_add_ps (_mm_mul_ps (t.damping, feedbackScale), input));
    _mm_store_si128 (reinterpret_cast<__m128i*> (at), t.write);
    for (int l = 0; l < 4; ++l)
        t.ring[l][at[l]] = value[l];
    t.filled = _mm_sub_epi32 (t.filled, _mm_cmpeq_epi32 (t.filled, t.write));
    const __m128i next = _mm_add_epi32 (t.write, _mm_set1_epi32 (1));
    t.write = _mm_and_si128 (next, _mm_cmpgt_epi32 (t.length, next));
    return r;
}

// The ten tank lines: lines 0-3, 4-7 and 8-9 as three groups of lanes. The
// third group holds lines 8 and 9 twice, their copies fed the same inputs, so
// that a copy writes the bytes its line writes, to the same place. Each line's
// feedback runs through its own ring alone. The first line of each pair sums
// to the left, the second to the right, in line order.
void runTank (PlateReverbModule& p, const BlockControls& ctl, const float* tankInput, float* sumLeft,
              float* sumRight) noexcept
{
    static_assert (2 * kPairs == 10, "the tank is two groups of four lines and a pair");
    TankLanes low = takeLanes (p.tank), high = takeLanes (p.tank + 4);
    const PlateLine pair[4] = { p.tank[8], p.tank[9], p.tank[8], p.tank[9] };
    TankLanes last = takeLanes (pair);
    const __m128 offsets = _mm_setr_ps (0.395f, 0.398f, 0.395f, 0.398f);
    const __m128 scale = _mm_set1_ps (0.012f);
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        const float d = ctl.d[i];
        const float o = 0.97f * d, b = 0.6f * o;
        const __m128 dv = _mm_set1_ps (d), ov = _mm_set1_ps (o), bv = _mm_set1_ps (b), in = _mm_set1_ps (tankInput[i]);
        const float* modulation = ctl.modulation[i];
        const float* damping = ctl.damping[i];
        auto factorOf = [&] (__m128 m) noexcept {
            return _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_mul_ps (m, dv), scale), bv), offsets);
        };
        // Lines 8 and 9, then the same two again.
        auto twice = [] (const float* x) noexcept {
            const __m128 two = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (x));
            return _mm_movelh_ps (two, two);
        };
        alignas (16) float r[12];
        _mm_store_ps (r, runTankLanes (low, in, _mm_loadu_ps (damping), ov, factorOf (_mm_loadu_ps (modulation))));
        _mm_store_ps (r + 4, runTankLanes (high, in, _mm_loadu_ps (damping + 4), ov,
                                           factorOf (_mm_loadu_ps (modulation + 4))));
        _mm_store_ps (r + 8, runTankLanes (last, in, twice (damping + 8), ov, factorOf (twice (modulation + 8))));
        float left = 0.0f, right = 0.0f;
        left += r[0];
        right += r[1];
        left += r[2];
        right += r[3];
        left += r[4];
        right += r[5];
        left += r[6];
        right += r[7];
        left += r[8];
        right += r[9];
        sumLeft[i] = left;
        sumRight[i] = right;
    }
    giveBackLanes (low, p.tank);
    giveBackLanes (high, p.tank + 4);
    PlateLine back[4] = { p.tank[8], p.tank[9], p.tank[8], p.tank[9] };
    giveBackLanes (last, back);
    p.tank[8] = back[0];
    p.tank[9] = back[1];
}

// One all-pass of a chain over a block, in place: it reads what it wrote a
// ring ago, so within a run of the ring that does not wrap no sample depends
// on another and the run goes four samples at a time (each the one-sample
// arithmetic). What was never written reads as silence.
void runAllpass (PlateRing& r, float* __restrict x) noexcept
{
    const __m128 gain = _mm_set1_ps (kAllpassGain);
    int i = 0;
    while (i < kEffectBlockSize)
    {
        const int run = std::min (kEffectBlockSize - i, r.length - r.write);
        float* __restrict ring = r.ring + r.write;
        float* __restrict y = x + i;
        const int written = std::max (0, std::min (run, r.filled - r.write));
        int k = 0;
        for (; k + 4 <= written; k += 4)
        {
            const __m128 d = _mm_loadu_ps (ring + k);
            const __m128 w = _mm_add_ps (_mm_mul_ps (d, gain), _mm_loadu_ps (y + k));
            _mm_storeu_ps (ring + k, w);
            _mm_storeu_ps (y + k, _mm_sub_ps (d, _mm_mul_ps (gain, w)));
        }
        for (; k < run; ++k)
        {
            const float d = k < written ? ring[k] : 0.0f;
            const float w = d * kAllpassGain + y[k];
            ring[k] = w;
            y[k] = d - kAllpassGain * w;
        }
        r.write += run;
        r.filled = std::max (r.filled, r.write);
        if (r.write >= r.length)
            r.write = 0;
        i += run;
    }
}

// Both chains of six all-passes, all-pass after all-pass over the block.
void runChains (PlateReverbModule& p, float* left, float* right) noexcept
{
    for (int j = 0; j < kChainLength; ++j)
    {
        runAllpass (p.leftChain[j].r, left);
        runAllpass (p.rightChain[j].r, right);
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

RingPlan plate::ringPlan (int ring) noexcept
{
    if (ring == kPredelayRing)
        return { 1000.0f, kPredelayCapacity };
    if (ring >= kFirstTankRing && ring < kFirstTankRing + 2 * kPairs)
    {
        // Of each pair the longer line, by 0.5 %, is A for even pairs and B for odd ones.
        const int n = (ring - kFirstTankRing) / 2;
        const bool isA = (ring - kFirstTankRing) % 2 == 0;
        const bool aLonger = (n & 1) == 0;
        return { decayEntry (n).milliseconds * (isA == aLonger ? 1.005f : 1.0f), kLineCapacity };
    }
    if (ring == kModulatedAllpassRing)
        return { 15.0f, kAllpassCapacity };
    const int i = (ring - kFirstChainRing) / 2;
    const bool left = (ring - kFirstChainRing) % 2 == 0;
    return { (left ? 0.21f : 0.22f) * decayEntry (4 + i).milliseconds, kAllpassCapacity };
}

size_t plate::bytesInUseAt (float sampleRate) noexcept
{
    size_t floats = 0;
    for (int r = 0; r < kRings; ++r)
    {
        const RingPlan plan = ringPlan (r);
        floats += (size_t) lengthFor (sampleRate, plan.milliseconds, plan.capacity);
    }
    return offsetof (PlateReverbModule, memory) + sizeof (float) * floats;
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
    const RingPlan pre = ringPlan (kPredelayRing);
    setUpLine (p.predelay, next, pre.milliseconds, 0.0f, sampleRate, pre.capacity);
    for (int k = 0; k < 2 * kPairs; ++k)
    {
        const RingPlan line = ringPlan (kFirstTankRing + k);
        setUpLine (p.tank[k], next, line.milliseconds, decayEntry (k / 2).gain, sampleRate, line.capacity);
    }
    for (auto& m : p.modulators)
    {
        m.counter = 0;
        m.target = m.state = 0.0f;
        // A counter of 0 is a multiple of any period: the first sample draws.
        m.untilDraw = newPeriod (p.random, p.rateScale) > 0 ? 0 : -1;
    }
    setUpAllpass (p.modulatedAllpass, next, ringPlan (kModulatedAllpassRing).milliseconds, kAllpassGain, sampleRate);
    for (int i = 0; i < kChainLength; ++i)
    {
        setUpAllpass (p.leftChain[i], next, ringPlan (kFirstChainRing + 2 * i).milliseconds, kAllpassGain, sampleRate);
        setUpAllpass (p.rightChain[i], next, ringPlan (kFirstChainRing + 2 * i + 1).milliseconds, kAllpassGain, sampleRate);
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
