// What a whole instrument load costs: building the set off the audio thread,
// and the host block whose start takes it into the kernel (every program
// stopped and rebuilt, every main value set) on the audio thread. The
// instrument is the default one with every drum a sounding analog patch.
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMInstrumentPush.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/support/DrumPatch.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;

std::unique_ptr<KRMAudioProcessor> makeProcessor()
{
    const auto home = platform::processTempFolder().getChildFile ("bench-instrument-load");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
    for (int drum = 1; drum <= 16; ++drum)
        krmtest::patchAnalogDrumImage (*p->getChunkManager()->getProgramPreset (drum));
    p->prepareToPlay (44100.0, kHostBlock);
    return p;
}

void BM_InstrumentSetBuild (benchmark::State& state)
{
    auto p = makeProcessor();
    size_t slots = 0;
    for (auto _ : state)
    {
        auto set = p->getInstrumentPush()->build();
        slots = set->slots.size();
        benchmark::DoNotOptimize (set.get());
    }
    state.counters["slots"] = (double) slots;
    p.reset();
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_InstrumentSetBuild)->Unit (benchmark::kMillisecond)->Iterations (20);

// The host block of 256 samples that takes a waiting set: what the audio
// thread spends at the switch (the blocks before and after cost what any
// block costs).
void BM_InstrumentSetTakenByABlock (benchmark::State& state)
{
    auto p = makeProcessor();
    juce::AudioBuffer<float> buffer (34, kHostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (8192);
    for (auto _ : state)
    {
        state.PauseTiming();
        p->pushInstrumentToKernel(); // the host processes: the set waits for the next block
        midi.clear();
        state.ResumeTiming();
        p->processBlock (buffer, midi);
    }
    p.reset();
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_InstrumentSetTakenByABlock)->Unit (benchmark::kMillisecond)->Iterations (50);

// The two parts of that take, apart: the kernel running the set's command
// slots (every program stopped, rebuilt and started), then every main value
// set through the kernel's parameter path.
void BM_InstrumentSetTakeParts (benchmark::State& state)
{
    auto p = makeProcessor();
    auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
    const auto set = p->getInstrumentPush()->build();
    if (adapter == nullptr || set == nullptr)
    {
        state.SkipWithError ("no kernel");
        return;
    }
    auto& kernel = adapter->kernel();
    const bool slots = state.range (0) == 0;
    for (auto _ : state)
    {
        if (slots)
            kernel.loadInstrument (set->slots.data(), (int) set->slots.size());
        else
            for (int id = 0; id < (int) set->values.size(); ++id)
                kernel.setParameter (id, set->values[(size_t) id], false);
    }
    state.SetLabel (slots ? "command slots" : "main values");
    state.counters["count"] = (double) (slots ? set->slots.size() : set->values.size());
    p.reset();
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_InstrumentSetTakeParts)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (50);
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
