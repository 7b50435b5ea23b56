// What a whole instrument load costs: building the set off the audio thread,
// and the host block whose start takes it into the kernel (every program
// stopped and rebuilt, every main value set) on the audio thread. The
// instrument is the default one with every drum a sounding analog patch.
#include "platform/Platform.h"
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
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
