// Sample playback timing: one 32-sample block of 16 sample oscillators, one
// per drum, each crossfading two stereo layers through the sample server and
// resampling its window at a pitch between the sample frames.
#include "engine/dsp/SampleOscillator.h"
#include "platform/Platform.h"
#include "tests/support/SampleFiles.h"
#include "tests/support/SampleListeners.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace VELTRUM;

static void BM_SampleServer16Voices (benchmark::State& state)
{
    const juce::File dir = platform::processTempFolder().getChildFile ("bench-samples");
    krmtest::SampleFileContent content;
    content.samples = { krmtest::tone (44100, 110.0, 44100.0, 0.5f), krmtest::tone (44100, 220.0, 44100.0, 0.5f) };
    const juce::File file = krmtest::writeSampleFile (dir, "layer.wav", krmtest::wavBytes (content));

    SampleServer server;
    krmtest::CountingListener listener;
    for (int drum = 0; drum < 16; ++drum)
        for (int layer = 0; layer < 2; ++layer)
            server.loadSampleIntoSlot (drum, layer, 0, 0, new juce::FileInputStream (file), nullptr, &listener);
    if (! krmtest::waitFor ([&] { return listener.loaded.load() == 32; }, 20000))
    {
        state.SkipWithError ("samples did not load");
        return;
    }

    SampleOscillatorCore voices[16];
    alignas (16) float left[16][32], right[16][32];
    for (int drum = 0; drum < 16; ++drum)
        voices[drum].init (&server, drum, 64, 0, 0, left[drum], right[drum]); // velocity 64: both layers

    SampleOscillatorInputs in;
    in.gateConnected = true;
    in.pitchFactor = 0.0f;
    int block = 0;
    for (auto _ : state)
    {
        // Every drum retriggers about once a second so the play stays inside the sample.
        in.gateOpened = (block++ % 1300) == 0;
        for (int drum = 0; drum < 16; ++drum)
        {
            in.drum = drum;
            in.pitchModulation = 0.0f;
            in.pitchConnected = true;
            in.pitchFactor = 0.37f * (float) (drum % 5); // fractional steps through the source
            voices[drum].process (&server, in, left[drum], right[drum]);
        }
        benchmark::DoNotOptimize (left);
        benchmark::DoNotOptimize (right);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * 32);
    for (auto& v : voices)
        v.destroy (&server);
}
BENCHMARK (BM_SampleServer16Voices);
