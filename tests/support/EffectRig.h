#pragma once
// A hosted effect run as its Effect slot runs it: the instance from the
// kernel's module pools, its converted record, two output signals, and the
// kernel's long-buffer table and delay-block pool behind it, with the table's
// per-block sample transfer after every block.

#include "engine/runtime/ModuleRoutines.h"
#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb.h"
#include "engine/dsp/Reverb2.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

namespace fxtest
{
using namespace VELTRUM;

struct Effect
{
    int type = 0;
    ModuleHeader* module = nullptr;
    ModuleValueRecord record;
    AudioSignal out[2];

    ValueRecordRef values() { return ValueRecordRef (record); }
    const float* left() const { return out[0].values; }
    const float* right() const { return out[1].values; }
};

class EffectRig
{
public:
    explicit EffectRig (float sampleRate = 44100.0f)
    {
        globals.setSampleRate (sampleRate);
        if (globals.mSampleRate != sampleRate)
        {
            // A rate the globals have no class for yet (192 kHz): the effects read
            // the rate itself.
            globals.mSampleRate = sampleRate;
            globals.mInverseSampleRate = 1.0f / sampleRate;
            globals.mBlockDuration = 32.0f / sampleRate;
        }
        ready = table->init (&globals) && createModulePools (pools);
        globals.mLongBufferTable = table.get();
        globals.mDelayBlockPool = blocks.get();
        globals.mModulePools = &pools;
        globals.mSignalPools = &signals;
    }
    ~EffectRig()
    {
        for (auto& e : effects)
            remove (e);
        destroyModulePools (pools);
    }

    /** A new instance of `type` for `program` (0 the top program, 1-16 a drum);
        `setValues` fills the record before init. */
    template <typename SetValues>
    Effect& add (int type, int program, SetValues setValues)
    {
        effects.emplace_back();
        Effect& e = effects.back();
        e.type = type;
        setValues (e.values());
        e.module = allocateModuleOfType (pools, type);
        if (e.module != nullptr)
        {
            if (Signal** ports = getModuleOutputs (*e.module))
            {
                ports[0] = &e.out[0];
                ports[1] = &e.out[1];
            }
            initModuleByType (*e.module, type, &e.record, program, &globals);
        }
        return e;
    }
    Effect& add (int type, int program = 0)
    {
        return add (type, program, [] (ValueRecordRef) {});
    }

    /** Tears the instance down and gives it back to its pool. */
    void remove (Effect& e)
    {
        if (e.module == nullptr)
            return;
        if (Signal** ports = getModuleOutputs (*e.module))
            ports[0] = ports[1] = nullptr;
        destroyModule (*e.module, pools, signals);
        releaseModule (pools, e.module);
        e.module = nullptr;
    }

    /** One block of each listed effect on the same input, then the kernel's transfer. */
    void block (std::initializer_list<Effect*> list, const float* left, const float* right)
    {
        for (Effect* e : list)
            if (e->module != nullptr)
                processHostedEffect (*e->module, EffectInputs { left, right }, EffectInputGains {}, 0);
        table->transferBlock();
    }
    void block (Effect& e, const float* left, const float* right) { block ({ &e }, left, right); }

    /** Runs `samples` of a mono or stereo input through one effect and records both outputs. */
    void render (Effect& e, const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                 std::vector<float>& outR)
    {
        const size_t n = inL.size() / 32 * 32;
        outL.resize (n);
        outR.resize (n);
        for (size_t b = 0; b < n; b += 32)
        {
            block (e, inL.data() + b, inR.data() + b);
            std::copy (e.left(), e.left() + 32, outL.begin() + (long) b);
            std::copy (e.right(), e.right() + 32, outR.begin() + (long) b);
        }
    }

    KRMKernelGlobals globals;
    std::unique_ptr<LongBufferTable> table = std::make_unique<LongBufferTable>();
    std::unique_ptr<DelayBlockPool> blocks = std::make_unique<DelayBlockPool>();
    ModulePools pools;
    SignalPools signals;
    std::deque<Effect> effects;
    bool ready = false;
};

/** Middle-of-the-range settings of a time-based effect, under which it sounds. */
inline void typicalSettings (int type, ValueRecordRef v)
{
    switch (type)
    {
        case kModuleChorus:
            v.setFloat (kChorusRate, 1.0f); v.setFloat (kChorusDepth, 0.5f); v.setFloat (kChorusSpread, 0.5f);
            v.setFloat (kChorusBaseDelay, 600.0f); v.setFloat (kChorusFeedback, 0.5f);
            break;
        case kModuleDelay:
            v.setFloat (kDelayTime1, 11025.0f); v.setFloat (kDelayTime2, 16000.0f);
            v.setFloat (kDelayFeedback1, 0.5f); v.setFloat (kDelayFeedback2, 0.5f); v.setFloat (kDelayDamping, 0.5f);
            break;
        case kModuleReverb2:
            v.setFloat (kReverb2Gain, 1.0f); v.setFloat (kReverb2Damping, 0.3f); v.setFloat (kReverb2Bandwidth, 0.8f);
            v.setFloat (kReverb2Decay, 0.5f); v.setFloat (kReverb2PredelayTime, 0.01f);
            break;
        case kModulePlateReverb:
            v.setFloat (kPlateRoomSize, 0.6f); v.setFloat (kPlatePreDelay, 0.2f); v.setFloat (kPlateDamp, 0.3f);
            v.setFloat (kPlateHighCut, 0.8f); v.setFloat (kPlateStereo, 0.7f); v.setFloat (kPlateWet, 0.8f);
            break;
        case kModuleReverb:
            v.setFloat (kReverbSize, 0.6f); v.setFloat (kReverbCutoff, 8000.0f);
            break;
        default:
            break;
    }
}

inline std::vector<float> impulse (size_t samples, size_t at = 0)
{
    std::vector<float> v (samples, 0.0f);
    v[at] = 1.0f;
    return v;
}

inline std::vector<float> sine (size_t samples, float cyclesPerSample, float level = 1.0f)
{
    std::vector<float> v (samples);
    for (size_t i = 0; i < samples; ++i)
        v[i] = level * (float) std::sin (6.283185307 * cyclesPerSample * (double) i);
    return v;
}

/** Energy of 1024-sample windows of a signal (stereo summed). */
inline std::vector<double> windowEnergies (const std::vector<float>& l, const std::vector<float>& r, size_t window = 1024)
{
    std::vector<double> e;
    for (size_t s = 0; s + window <= l.size(); s += window)
    {
        double sum = 0.0;
        for (size_t i = s; i < s + window; ++i)
            sum += (double) l[i] * l[i] + (double) r[i] * r[i];
        e.push_back (sum);
    }
    return e;
}

/** The loudest 1024-sample window from sample `from` on, relative to the loudest
    window of the whole render (energy ratio: 1e-9 is -90 dB); 0 when silent. */
inline double loudestTailAfter (const std::vector<float>& l, const std::vector<float>& r, size_t from)
{
    const auto energy = windowEnergies (l, r);
    double peak = 0.0, tail = 0.0;
    for (size_t w = 0; w < energy.size(); ++w)
    {
        peak = std::max (peak, energy[w]);
        if (w * 1024 >= from)
            tail = std::max (tail, energy[w]);
    }
    return peak > 0.0 ? tail / peak : 0.0;
}

/** Largest magnitude of a signal; infinity when any sample is not finite. */
inline float peakOf (const std::vector<float>& v)
{
    float p = 0.0f;
    for (float x : v)
    {
        if (! std::isfinite (x))
            return INFINITY;
        p = std::max (p, std::fabs (x));
    }
    return p;
}

/** The first sample index (from `from`) whose magnitude exceeds `threshold`, -1 when none. */
inline long firstAbove (const std::vector<float>& v, float threshold, size_t from = 0)
{
    for (size_t i = from; i < v.size(); ++i)
        if (std::fabs (v[i]) > threshold)
            return (long) i;
    return -1;
}

/** The reverberation time in seconds by Schroeder's method: the energy of the
    stereo impulse response integrated backwards, a straight line fitted to its
    decay from -5 to -35 dB (T30) and carried on to -60 dB. 0 when it never
    falls that far. */
inline double reverbTimeT30 (const std::vector<float>& l, const std::vector<float>& r, double sampleRate)
{
    std::vector<double> energy (l.size());
    double sum = 0.0;
    for (size_t i = l.size(); i-- > 0;)
    {
        sum += (double) l[i] * l[i] + (double) r[i] * r[i];
        energy[i] = sum;
    }
    if (! (sum > 0.0))
        return 0.0;
    // A least-squares line through the decay curve (dB against seconds) where it lies in -5..-35 dB.
    double n = 0.0, st = 0.0, sd = 0.0, stt = 0.0, std_ = 0.0;
    bool reached = false;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / energy[0] + 1e-300);
        if (db < -35.0)
        {
            reached = true;
            break;
        }
        if (db > -5.0)
            continue;
        const double t = (double) i / sampleRate;
        n += 1.0;
        st += t;
        sd += db;
        stt += t * t;
        std_ += t * db;
    }
    const double slope = (n * std_ - st * sd) / (n * stt - st * st);
    return reached && slope < 0.0 ? -60.0 / slope : 0.0;
}

} // namespace fxtest
