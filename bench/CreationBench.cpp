// What an instance costs to create and to keep, editor-less, with the
// factory library installed: the processor as a host's createPluginFilter
// makes it (library scan for the first instance, start-up kit read and put
// into the kernel), then prepared and played as a host would.
//
// Each case refuses to run when it would not measure what its name says: the
// start-up kit must be the factory's analog kit (not the defaults a missing or
// damaged library falls back to), and the instance must sound when struck.
#include "engine/dsp/VectorPath.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/ZlibAdler.h"
#include "platform/Platform.h"
#include "tools/factory/FactoryLibrary.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 512;
constexpr double kRate = 44100.0;

// A private home with the factory library, written once per run.
bool useFactoryHome (juce::String& error)
{
    static const juce::String installError = [] {
        const auto home = platform::processTempFolder().getChildFile ("bench-creation");
        home.createDirectory();
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        VeltrumFindFolder::deleteInstance(); // it reads the home when it is made
        juce::String why;
        if (! factory::installFactoryLibrary (factory::defaultLibraryRoot(), why))
            return why.isNotEmpty() ? why : juce::String ("the factory library cannot be installed");
        return juce::String();
    }();
    error = installError;
    return error.isEmpty();
}

std::unique_ptr<KRMAudioProcessor> createInstance()
{
    return std::unique_ptr<KRMAudioProcessor> (KRMAudioProcessor::createInstrumentProcessor (false));
}

// Why the instance does not stand for "created with the factory start-up
// kit", or empty when it does.
juce::String startupKitProblem (KRMAudioProcessor* p)
{
    if (p == nullptr)
        return "the processor was not created";
    auto* selection = p->getFilterManager (0);
    auto* current = selection != nullptr ? selection->getCurrentPreset() : nullptr;
    if (current == nullptr || current->getUniqueId() != factory::kAnalogKit.id)
        return "the start-up kit is not the factory analog kit (got "
               + (current != nullptr ? current->getUniqueId().quoted() : juce::String ("none")) + ")";
    if (! p->isInstrumentInKernel())
        return "the start-up kit is not in the kernel when creation returns";
    return {};
}

// Plays drum 1 for a few blocks as a host would; the peak of the main pair.
float strikeAndPlay (KRMAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), kHostBlock);
    juce::MidiBuffer midi;
    float peak = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        midi.clear();
        if (b == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kHostBlock; ++i)
                peak = std::isfinite (buffer.getSample (c, i)) ? std::max (peak, std::abs (buffer.getSample (c, i))) : 1.0e9f;
    }
    return peak;
}

// Resident memory of this process in bytes (VmRSS), after the allocator has
// handed back what it holds free.
double residentBytes()
{
    malloc_trim (0);
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) * 1024.0;
    return 0.0;
}

// Every iteration is a first instance: no other lives, so the preset manager
// is made and the library scanned again, as in a host that loads the first
// instance of the plug-in.
void BM_InstanceCreationFirst (benchmark::State& state)
{
    juce::String error;
    if (! useFactoryHome (error))
        return state.SkipWithError (error.toRawUTF8());
    for (auto _ : state)
    {
        auto p = createInstance();
        state.PauseTiming();
        const auto problem = startupKitProblem (p.get());
        p.reset();
        VeltrumFindFolder::deleteInstance();
        state.ResumeTiming();
        if (problem.isNotEmpty())
            return state.SkipWithError (problem.toRawUTF8());
    }
}
BENCHMARK (BM_InstanceCreationFirst)->Unit (benchmark::kMillisecond)->Iterations (10);

// A later instance: one instance stays alive, so the library is scanned
// already; each iteration creates one more and lets it go.
void BM_InstanceCreationLater (benchmark::State& state)
{
    juce::String error;
    if (! useFactoryHome (error))
        return state.SkipWithError (error.toRawUTF8());
    auto first = createInstance();
    if (const auto problem = startupKitProblem (first.get()); problem.isNotEmpty())
        return state.SkipWithError (problem.toRawUTF8());
    for (auto _ : state)
    {
        auto p = createInstance();
        state.PauseTiming();
        const auto problem = startupKitProblem (p.get());
        p.reset();
        state.ResumeTiming();
        if (problem.isNotEmpty())
            return state.SkipWithError (problem.toRawUTF8());
    }
    first.reset();
    VeltrumFindFolder::deleteInstance();
}
BENCHMARK (BM_InstanceCreationLater)->Unit (benchmark::kMillisecond)->Iterations (20);

// Resident memory each instance adds once it is created, prepared at the
// rate and has played a struck drum for a second: the instances after the
// first (the first also pays for the library and the process-wide objects,
// reported as first_instance_MB).
void BM_InstanceResidentMemory (benchmark::State& state)
{
    juce::String error;
    if (! useFactoryHome (error))
        return state.SkipWithError (error.toRawUTF8());
    const double rate = (double) state.range (0);
    constexpr int kInstances = 4;
    const int secondBlocks = (int) std::ceil (rate / kHostBlock);
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<KRMAudioProcessor>> instances;
        const double before = residentBytes();
        double afterFirst = before;
        for (int i = 0; i < kInstances; ++i)
        {
            auto p = createInstance();
            if (const auto problem = startupKitProblem (p.get()); problem.isNotEmpty())
                return state.SkipWithError (problem.toRawUTF8());
            p->prepareToPlay (rate, kHostBlock);
            const float peak = strikeAndPlay (*p, secondBlocks);
            if (! (peak > 0.01f) || peak > 4.0f)
                return state.SkipWithError ("a struck drum is silent or runs away: no instance at work is measured");
            instances.push_back (std::move (p));
            if (i == 0)
                afterFirst = residentBytes();
        }
        const double after = residentBytes();
        state.counters["first_instance_MB"] = (afterFirst - before) / 1.0e6;
        state.counters["per_later_instance_MB"] = (after - afterFirst) / (kInstances - 1) / 1.0e6;
        instances.clear();
        VeltrumFindFolder::deleteInstance();
    }
}
BENCHMARK (BM_InstanceResidentMemory)->Arg (44100)->Arg (96000)->Unit (benchmark::kMillisecond)->Iterations (1);

// The check creation makes of each piece of the start-up kit's data section
// it inflates: the Adler-32 of a 128 KB piece, on the SSE2 path (argument 1)
// and the AVX2 path (2), as bytes per second.
void BM_PieceAdler32 (benchmark::State& state)
{
    const bool avx2 = state.range (0) == (int) VectorPath::kAvx2;
    if (avx2 && ! processorHasAvx2())
        return state.SkipWithError ("this processor has no AVX2");
    std::vector<uint8_t> piece (128 * 1024);
    juce::Random random (7);
    for (auto& b : piece)
        b = (uint8_t) random.nextInt (256);
    for (auto _ : state)
    {
        const uint32_t check = avx2 ? zstream::adler::runAvx2 (1, piece.data(), piece.size())
                                    : zstream::adler::runSse2 (1, piece.data(), piece.size());
        benchmark::DoNotOptimize (check);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) piece.size());
}
BENCHMARK (BM_PieceAdler32)->Arg ((int) VectorPath::kSse2)->Arg ((int) VectorPath::kAvx2);

} // namespace
