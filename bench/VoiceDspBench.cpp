// One drum voice's DSP per 32-sample block (oscillator, envelope, VCA and the
// voice filter) and sixteen of them, and a whole kernel block with all sixteen
// drums sounding one patched voice each, as a share of real time at 44.1 kHz.
// "share_of_realtime" is render time over the audio time rendered (0.01 is 1 %).
#include "bench/BenchSupport.h"
#include "tests/kernel/ProgramCommands.h"
#include "tests/support/DrumPatch.h"
#include "engine/dsp/Envelope.h"
#include "engine/dsp/Filter.h"
#include "engine/dsp/Oscillator.h"
#include "engine/dsp/Vca.h"
#include "kernel/KRMDrumNotes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr float kRate = 44100.0f;

struct BenchVoice
{
    Oscillator oscillator;
    OscillatorSettings oscillatorSettings;
    OscillatorContext oscillatorContext;
    Filter filter;
    FilterSettings filterSettings;
    FilterContext filterContext;
    Envelope envelope;
    EnvelopeSettings envelopeSettings;
    Vca vca;
    VcaSettings vcaSettings;

    BenchVoice (int index, int filterKind)
    {
        oscillatorSettings.model = 1; // stepped saw with pitch noise and tone filter
        oscillatorSettings.pitchRatio = (110.0f + 20.0f * (float) index) / 440.0f;
        oscillatorContext.voiceIndex = index;
        oscillator.setUp (oscillatorSettings, oscillatorContext, 1234u + (uint32_t) index);
        filterSettings.kind = filterKind;
        filterSettings.mode = filterSettings.mixRecord = kLadder4PoleLowPass;
        filterSettings.resonance = 0.5f;
        filterSettings.inputGain = filterKind == 0 ? 0.5f : 1.7f;
        filterContext.voiceIndex = index;
        filter.setUp (filterSettings, filterContext, 99u);
        envelopeSettings.attack = 5.0f;
        envelopeSettings.decay = 400.0f;
        envelopeSettings.release = 200.0f;
        vca.setUp (kRate, vcaSettings);
    }

    void block (float* left, float* right, bool gate) noexcept
    {
        alignas (16) float tone[kBlockSamples], filtered[kBlockSamples], env[4], pulse[4];
        oscillator.process (oscillatorSettings, oscillatorContext, OscillatorInputs(), tone, nullptr);
        EnvelopeInputs gateIn;
        gateIn.gateConnected = true;
        gateIn.gateEvent = gate ? kGateOpened : kGateNone;
        envelope.process (envelopeSettings, gateIn, env, pulse);
        FilterInputs filterIn;
        filterIn.audio = tone;
        filterIn.cutoffModulation = env[0] * 0.2f;
        filter.process (filterSettings, filterContext, filterIn, filtered);
        VcaInputs vcaIn;
        vcaIn.source = filtered;
        vcaIn.modulation = env[0] + 0.5f;
        vca.process (vcaSettings, vcaIn, left, right);
    }
};

// Empty when all 16 drums have a voice and each drum filter's input carried sound in the last block.
std::string sixteenDrumsSounding (KRMSoftwareKernel& kernel)
{
    const int voices = kernel.voiceSystem().table.activeCount;
    if (voices != 16)
        return std::to_string (voices) + " voices sound, not 16";
    for (int d = 0; d < 16; ++d)
    {
        // Drum 2b is in lanes 0-1 of drum filter block b, drum 2b + 1 in lanes 2-3.
        const float* in = kernel.drumFilterInput (d / 2) + 2 * (d % 2);
        double energy = 0.0;
        for (int i = 0; i < kBlockSamples; ++i)
            energy += (double) in[4 * i] * in[4 * i] + (double) in[4 * i + 1] * in[4 * i + 1];
        if (! (energy > 0.0) || ! std::isfinite (energy))
            return "drum " + std::to_string (d) + " is silent or not finite";
    }
    return {};
}

void reportShareOfRealtime (benchmark::State& state)
{
    state.counters["share_of_realtime"] = benchmark::Counter ((double) state.iterations() * kBlockSamples / kRate,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void renderVoices (benchmark::State& state, int voices, int filterKind)
{
    std::vector<BenchVoice> v;
    v.reserve ((size_t) voices);
    for (int i = 0; i < voices; ++i)
        v.emplace_back (i, filterKind);
    alignas (16) float left[kBlockSamples] = {}, right[kBlockSamples] = {};
    int64_t blocks = 0;
    auto block = [&] {
        const bool gate = blocks % 2000 == 0; // a new note every 1.45 s
        // The voices add into the pair, as into a drum's mix: cleared each block as the kernel clears it.
        std::fill (std::begin (left), std::end (left), 0.0f);
        std::fill (std::begin (right), std::end (right), 0.0f);
        for (auto& voice : v)
            voice.block (left, right, gate);
        ++blocks;
    };
    // A few blocks into the note the voices must be heard, or the figure would time silence.
    for (int b = 0; b < 20; ++b)
        block();
    if (! krmbench::sounds (left, kBlockSamples))
    {
        state.SkipWithError ("the voices are silent");
        return;
    }
    for (auto _ : state)
    {
        block();
        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }
    reportShareOfRealtime (state);
}
} // namespace

static void BM_VoiceBlockOversampledFilter (benchmark::State& state) { renderVoices (state, 1, 1); }
static void BM_VoiceBlockPlainFilter (benchmark::State& state) { renderVoices (state, 1, 0); }
static void BM_SixteenVoicesOversampledFilter (benchmark::State& state) { renderVoices (state, 16, 1); }
static void BM_SixteenVoicesPlainFilter (benchmark::State& state) { renderVoices (state, 16, 0); }
BENCHMARK (BM_VoiceBlockOversampledFilter);
BENCHMARK (BM_VoiceBlockPlainFilter);
BENCHMARK (BM_SixteenVoicesOversampledFilter);
BENCHMARK (BM_SixteenVoicesPlainFilter);

// An oscillator's set-up, which every voice start runs on the audio thread for
// each of its oscillators. It refuses to report unless the oscillator sounds
// after it.
static void BM_OscillatorSetUp (benchmark::State& state)
{
    Oscillator oscillator;
    OscillatorSettings settings;
    settings.model = 1;
    OscillatorContext context;
    uint32_t seed = 1;
    for (auto _ : state)
    {
        oscillator.setUp (settings, context, seed++);
        benchmark::DoNotOptimize (oscillator);
        benchmark::ClobberMemory();
    }
    alignas (16) float tone[kBlockSamples];
    float peak = 0.0f;
    for (int b = 0; b < 4; ++b)
    {
        oscillator.process (settings, context, OscillatorInputs(), tone, nullptr);
        for (float v : tone)
            peak = std::max (peak, std::fabs (v));
    }
    if (! (peak > 0.1f && peak < 4.0f))
        state.SkipWithError ("the oscillator is silent or runs away after its set-up");
}
BENCHMARK (BM_OscillatorSetUp);

static void BM_KernelBlockSixteenSoundingDrums (benchmark::State& state)
{
    // The wired kernel's parameters leave the roller off, so pad notes reach their drums.
    test::WiredKernel bench ("bench-sixteen-drums");
    KRMSoftwareKernel* kernel = bench.kernel.get();
    if (kernel == nullptr)
    {
        state.SkipWithError ("kernel creation failed");
        return;
    }
    // A kit load: stop, patch every drum, start each and then the kit; one note per drum.
    kernel->getProxy()->sendProgramStop (0);
    bench.render (12);
    for (int d = 0; d < 16; ++d)
        krmtest::patchAnalogDrum (kernel->drumProgram (d));
    for (int p = 1; p <= 16; ++p)
        kernel->getProxy()->sendProgramStart (p);
    kernel->getProxy()->sendProgramStart (0);
    bench.render (6);
    for (int d = 0; d < 16; ++d)
        kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (d), 100);
    bench.render (4);
    const auto problem = sixteenDrumsSounding (*kernel);
    if (! problem.empty())
    {
        state.SkipWithError (problem.c_str());
        return;
    }
    for (auto _ : state)
    {
        bench.render();
        benchmark::DoNotOptimize (bench.output.data());
        benchmark::ClobberMemory();
    }
    // The notes are held: every voice still sounds at the end, or the figure timed fewer.
    const auto after = sixteenDrumsSounding (*kernel);
    if (! after.empty())
        state.SkipWithError (after.c_str());
    reportShareOfRealtime (state);
}
BENCHMARK (BM_KernelBlockSixteenSoundingDrums);
