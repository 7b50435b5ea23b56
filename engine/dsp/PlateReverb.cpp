#include "engine/dsp/PlateReverb.h"

#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"

#include <cmath>

namespace VELTRUM
{
using namespace plate;

namespace
{
constexpr int kFaultOutput = 27, kFaultOutputSub = 14;
constexpr float kRandomScale = 1.0f / 32767.0f;
constexpr float kModulatorCoefficient = 5000.0f, kModulatorNormaliser = 1.9996e-4f;
constexpr float kReferenceRate = 44100.0f;

PlateReverbModule& asPlate (ModuleHeader& module) noexcept { return reinterpret_cast<PlateReverbModule&> (module); }

int lengthFor (float sampleRate, float ms, int capacity) noexcept
{
    const int n = (int) (sampleRate * ms * 0.001f);
    return n < 2 ? 2 : (n > capacity ? capacity : n);
}

void setUpLine (PlateLine& line, float ms, float decayGain, float sampleRate) noexcept
{
    line.length = lengthFor (sampleRate, ms, kLineCapacity);
    for (int i = 0; i < line.length; ++i)
        line.ring[i] = 0.0f;
    line.write = 0;
    line.interpolation = line.damping = 0.0f;
    line.feedbackGain = std::pow (decayGain, kReferenceRate / sampleRate);
}

void setUpAllpass (PlateAllpass& a, float ms, float gain, float sampleRate) noexcept
{
    a.length = lengthFor (sampleRate, ms, kAllpassCapacity);
    for (int i = 0; i < a.length; ++i)
        a.ring[i] = 0.0f;
    a.write = 0;
    a.gain = gain;
    a.interpolation = 0.0f;
}

void resetStage (PlateFilterStage& f, float sampleRate) noexcept
{
    f.lastCutoff = -1.0f;
    f.rateFactor = std::fmin (kReferenceRate / sampleRate, 1.0f);
    f.q = f.g = 0.0f;
    f.previousIn = f.e1 = f.previousE1 = f.e2 = 0.0f;
}

int wrap (int i, int length) noexcept { return i < 0 ? i + length : i; }

// The all-pass-interpolated read at `position` behind the write index:
// v = t x[h] + x[h+1] - t v' with t = 1 - the fraction.
template <typename Line>
float interpolatedRead (Line& line, float position) noexcept
{
    const int h = (int) position;
    const float t = 1.0f - (position - (float) h);
    const float v = t * line.ring[wrap (line.write - h, line.length)] + line.ring[wrap (line.write - h - 1, line.length)]
                  - t * line.interpolation;
    line.interpolation = v;
    return v;
}

template <typename Line>
void advance (Line& line) noexcept
{
    if (++line.write >= line.length)
        line.write = 0;
}

float runStage (PlateFilterStage& f, float z, float cutoff, bool highPass) noexcept
{
    if (cutoff != f.lastCutoff)
    {
        const float y = (cutoff * f.rateFactor) * (cutoff * f.rateFactor);
        f.q = 3.6f * y - 1.6f * y * y - 1.0f;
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

int newPeriod (Random15& random) noexcept
{
    return 22188 + (int) ((float) random.next() * kRandomScale * 22768.0f);
}

void stepModulator (PlateModulator& m, Random15& random) noexcept
{
    if (m.period > 0 && m.counter % m.period == 0)
    {
        m.target = (float) random.next() * kRandomScale;
        m.period = newPeriod (random);
    }
    ++m.counter;
    if (m.counter >= 1 << 30)
        m.counter = 0;
    m.state = (kModulatorCoefficient * m.state + m.target) * kModulatorNormaliser;
}

float runTankLine (PlateLine& line, float input, float damping, float feedbackScale, float factor) noexcept
{
    const float r = interpolatedRead (line, (float) (line.length - 2) * factor + 1.0f);
    const float k = damping * line.feedbackGain;
    line.damping = (1.0f - k) * r + k * line.damping;
    line.ring[line.write] = line.damping * feedbackScale + input;
    advance (line);
    return r;
}

float runChain (PlateAllpass (&chain)[kChainLength], float x) noexcept
{
    for (auto& a : chain)
    {
        const float d = a.ring[a.write];
        a.ring[a.write] = d * kAllpassGain + x;
        x = d - kAllpassGain * a.ring[a.write];
        advance (a);
    }
    return x;
}

struct PlateSettings
{
    float size, predelay, damp, lowCut, highCut, width, dry, wet;
};

void runSample (PlateReverbModule& p, const PlateSettings& s, float& left, float& right) noexcept
{
    const float c = p.smoothing;
    p.size = (c * p.size + s.size) / (c + 1.0f);
    p.level = (c * p.level + s.wet) / (c + 1.0f);
    // The lines' lengths carry the rate: the size is a share of them at every rate.
    const float f = p.size;

    const float x = left + right;
    const float a = 1.0f - f;
    const float d = 1.0f - a * a * a;
    const float n = (float) p.random.next() * kRandomScale;

    PlateLine& pre = p.predelay;
    const int distance = (int) std::floor ((float) (pre.length - 2) * s.predelay * s.predelay + 1.0f);
    const float q = pre.ring[wrap (pre.write - distance, pre.length)];
    pre.ring[pre.write] = x + 1e-9f * n; // a trace of noise keeps the tank out of denormals
    advance (pre);

    PlateAllpass& ap = p.modulatedAllpass;
    const float gain = kAllpassGain * (0.97f + 0.03f * n);
    const float v = interpolatedRead (ap, (float) (ap.length - 2) * (0.99f * d + 0.01f) + 1.0f);
    ap.ring[ap.write] = v * gain + q;
    const float apOut = v - gain * ap.ring[ap.write];
    advance (ap);

    float m = runStage (p.lowPass, (0.2f * apOut + q) * 0.2f, s.highCut, false);
    m = runStage (p.highPass, m, 0.95f * s.lowCut + 0.05f, true);

    const float o = 0.97f * d, b = 0.6f * o, u = 0.95f * s.damp * s.damp;
    float sums[2] = { 0.0f, 0.0f };
    for (int k = 0; k < 2 * kPairs; ++k)
    {
        const float damping = u + 0.05f * (float) p.random.next() * kRandomScale;
        PlateModulator& mod = p.modulators[k];
        stepModulator (mod, p.random);
        const float factor = mod.state * d * 0.012f + b + ((k & 1) == 0 ? 0.395f : 0.398f);
        sums[k & 1] += runTankLine (p.tank[k], m, damping, o, factor);
    }

    const float l6 = runChain (p.leftChain, sums[0]);
    const float r6 = runChain (p.rightChain, sums[1]);
    const float l = p.level * p.level;
    const float w = s.width;
    const float outL = r6 * (1.0f - w) * 0.5f * l + l6 * (1.0f + w) * 0.5f * l;
    const float outR = r6 * (1.0f + w) * 0.5f * l + l6 * (1.0f - w) * 0.5f * l;
    const float dry = 1.5f * s.dry * s.dry;
    left = outL + dry * left;
    right = outR + dry * right;
}

float clamp01 (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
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
    const float sampleRate = globals != nullptr ? globals->mSampleRate : kReferenceRate;
    p.sampleRate = sampleRate;
    p.smoothing = sampleRate / 147.0f;
    p.size = p.level = 0.0f;
    p.random = Random15();
    if (Signal* out = p.outputs[0])
        fillSignal (*out, 0.0f);

    setUpLine (p.predelay, 1000.0f, 0.0f, sampleRate);
    for (int n = 0; n < kPairs; ++n)
    {
        const DecayEntry e = decayEntry (n);
        const bool aLonger = (n & 1) == 0;
        setUpLine (p.tank[2 * n], e.milliseconds * (aLonger ? 1.005f : 1.0f), e.gain, sampleRate);
        setUpLine (p.tank[2 * n + 1], e.milliseconds * (aLonger ? 1.0f : 1.005f), e.gain, sampleRate);
    }
    for (auto& m : p.modulators)
    {
        m.counter = 0;
        m.target = m.state = 0.0f;
        m.period = newPeriod (p.random);
    }
    setUpAllpass (p.modulatedAllpass, 15.0f, kAllpassGain, sampleRate);
    for (int i = 0; i < kChainLength; ++i)
    {
        const float ms = decayEntry (4 + i).milliseconds;
        setUpAllpass (p.leftChain[i], 0.21f * ms, kAllpassGain, sampleRate);
        setUpAllpass (p.rightChain[i], 0.22f * ms, kAllpassGain, sampleRate);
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
    for (int i = 0; i < kEffectBlockSize; ++i)
    {
        float l = inputs.left[i], r = inputs.right[i];
        runSample (p, s, l, r);
        outL->values[i] = l;
        outR->values[i] = r;
    }
}

} // namespace VELTRUM
