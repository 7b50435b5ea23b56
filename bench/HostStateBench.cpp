// Host state timing: getStateInformation and setStateInformation of a full
// project (a 38.5 MB project image with a filled pattern store before
// compression). The goal is well under 100 ms each. The state is deflated in
// pieces on several threads, and pieces that did not change since the last
// state are not deflated again: the first state of an instance costs more
// than the next ones, and an edit costs the pieces it touches.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
std::unique_ptr<KRMAudioProcessor> makeFilledProcessor (int seed = 7)
{
    const auto home = platform::processTempFolder().getChildFile ("bench-state");
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
    // Steps and motion on every track of every pattern, so that the store is
    // not one long run of zeros.
    auto& store = p->getPatternStore();
    juce::Random random (seed);
    for (uint8_t b = 0; b < 4; ++b)
        for (uint8_t pat = 0; pat < 16; ++pat)
            for (uint8_t t = 0; t < 16; ++t)
                for (uint8_t s = 0; s < 64; s += 3)
                {
                    store.setStepOn (b, pat, s, t, (uint8_t) random.nextInt (128));
                    store.setVolumeMotion (b, pat, t, s, 0, random.nextFloat());
                }
    for (int id = 0; id < 2375; ++id)
        p->getParameterHandler()->setParameter (id, random.nextFloat());
    return p;
}

// Nothing changed since the last state (the first one has its own figure).
void BM_GetStateInformation (benchmark::State& state)
{
    auto p = makeFilledProcessor();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    for (auto _ : state)
    {
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (BM_GetStateInformation)->Unit (benchmark::kMillisecond)->Iterations (5);

// The first state an instance writes: every piece is deflated.
void BM_GetStateInformationFirstTime (benchmark::State& state)
{
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = makeFilledProcessor();
        state.ResumeTiming();
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_GetStateInformationFirstTime)->Unit (benchmark::kMillisecond)->Iterations (3);

// A step of another pattern changed before every state, as a host's autosave
// after an edit sees it.
void BM_GetStateInformationAfterAnEdit (benchmark::State& state)
{
    auto p = makeFilledProcessor();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    uint8_t pattern = 0;
    for (auto _ : state)
    {
        p->getPatternStore().setStepOn (1, pattern, 1, 2, 100);
        pattern = (uint8_t) ((pattern + 5) % 16);
        p->getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }
}
BENCHMARK (BM_GetStateInformationAfterAnEdit)->Unit (benchmark::kMillisecond)->Iterations (5);

void BM_SetStateInformation (benchmark::State& state)
{
    auto p = makeFilledProcessor();
    juce::MemoryBlock block;
    p->getStateInformation (block);
    for (auto _ : state)
        p->setStateInformation (block.getData(), (int) block.getSize());
    if (p->getLastStateError().isNotEmpty())
        state.SkipWithError (p->getLastStateError().toRawUTF8());
}
BENCHMARK (BM_SetStateInformation)->Unit (benchmark::kMillisecond)->Iterations (5);

// Two songs taken in turn: every step, value and motion point differs from
// what the instance holds.
void BM_SetStateInformationOfAnotherSong (benchmark::State& state)
{
    juce::MemoryBlock songs[2];
    makeFilledProcessor (11)->getStateInformation (songs[1]);
    auto p = makeFilledProcessor();
    p->getStateInformation (songs[0]);
    int next = 1;
    for (auto _ : state)
    {
        p->setStateInformation (songs[next].getData(), (int) songs[next].getSize());
        next = 1 - next;
    }
    if (p->getLastStateError().isNotEmpty())
        state.SkipWithError (p->getLastStateError().toRawUTF8());
}
BENCHMARK (BM_SetStateInformationOfAnotherSong)->Unit (benchmark::kMillisecond)->Iterations (6);
} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
