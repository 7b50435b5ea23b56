// Physical voice timing: one Karplus-Strong string and one spring-mass model,
// each for one 32-sample block, ringing after a pluck at default-like settings.
#include "bench/BenchSupport.h"
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/KarplusStrongCore.h"
#include "engine/dsp/SpringMassCore.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace VELTRUM;

static void BM_KarplusStrongVoiceBlock (benchmark::State& state)
{
    std::vector<float> ring (DelayRing::kSize, 0.0f);
    KarplusStrongState string;
    initKarplusStrongState (string, ring.data());
    KarplusStrongSettings settings;
    settings.mFrequency = 196.0f;
    settings.mDamping = 0.99f;
    settings.mPoles = (int) state.range (0);
    settings.mNoiseAmount = 0.2f;
    float pluck[32], silence[32] = {}, out[32];
    uint32_t noise = 1u;
    for (float& v : pluck)
        v = 0.5f * dsp::nextNoise (noise);
    // A pluck every 100 blocks (73 ms), as a drum played on sixteenths: a string
    // left alone dies away, and the figure would time silence.
    int64_t block = 0;
    bool silent = false;
    for (auto _ : state)
    {
        processKarplusStrongBlock (string, settings, 44100.0f, 0.01f, 0.0f, block % 100 == 0 ? pluck : silence, out);
        silent = silent || (block % 100 == 99 && ! krmbench::sounds (out, 32));
        ++block;
        benchmark::DoNotOptimize (out[31]);
    }
    if (silent)
        state.SkipWithError ("the string fell silent between plucks");
}
BENCHMARK (BM_KarplusStrongVoiceBlock)->Arg (0)->Arg (2);

static void BM_SpringMassVoiceBlock (benchmark::State& state)
{
    SpringMassState model;
    initSpringMassState (model);
    SpringMassSettings settings;
    settings.mInGain = 1e7f;
    settings.mOutGain = 1.0f;
    settings.mDamping = 0.05f;
    settings.mStiffness = 1e7f;
    settings.mMass = 1.0f;
    for (int j = 0; j < kSpringMassSprings; ++j)
        settings.mSpringStiffness[j] = 1.0f + 0.5f * (float) j;
    float excitation[32], out[32];
    uint32_t noise = 1u;
    for (float& v : excitation)
        v = dsp::nextNoise (noise);
    processSpringMassBlock (model, settings, SpringMassModulation(), 44100.0f, excitation, out);
    for (float& v : excitation)
        v = 0.0f;
    for (auto _ : state)
    {
        processSpringMassBlock (model, settings, SpringMassModulation(), 44100.0f, excitation, out);
        benchmark::DoNotOptimize (out[31]);
    }
    if (! krmbench::sounds (out, 32))
        state.SkipWithError ("the model no longer rings");
}
BENCHMARK (BM_SpringMassVoiceBlock);
