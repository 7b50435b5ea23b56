// The mixer page's message-thread work for one second with all its meters
// moving: 50 level events (the kernel sends one every 20 ms), 20 meter ticks
// (50 ms) and 60 paints (a display's refresh). The paints cover either only
// the meters, the regions the meters mark dirty (argument 0), or the whole
// page (argument 1, an upper bound). CPU per iteration is CPU per second of
// an open mixer; `core_percent` is that as a share of one core.
#include "gui/studio/KRMMixerView.h"
#include "gui/widgets/KRMSharedLooks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace VELTRUM;

// A level event whose codes move with the tick: every strip between -60 and
// +10 dB.
void fillLevels (int32_t* slot, int tick)
{
    std::fill (slot, slot + 33, 0);
    slot[0] = 52;
    slot[1] = 0x1753;
    for (int k = 0; k < 22; ++k)
    {
        const int code = -60 + (tick * 7 + k * 13) % 70;
        const uint32_t pair = (uint32_t) (uint8_t) code | ((uint32_t) (uint8_t) (code - 3) << 8);
        slot[2 + k / 2] |= (int32_t) (pair << (k % 2 == 0 ? 0 : 16));
    }
}

struct Hub final : VJGuiInterface
{
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
};

static void BM_MixerOpenOneSecondOfMovingMeters (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    KRMSharedLooks looks;
    Hub hub;
    KRMMixerView view (&hub, nullptr, nullptr, nullptr);
    view.setSize (748, 380);
    juce::Image frame (juce::Image::ARGB, 748, 380, true);
    juce::RectangleList<int> meters;
    for (int s = 0; s < mixer::kStripCount; ++s)
        for (bool right : { false, true })
        {
            auto& meter = view.getStrip (s).getMeter (right);
            meters.add (view.getLocalArea (&meter, meter.getLocalBounds()));
        }
    const bool wholePage = state.range (0) != 0;
    int32_t slot[33];
    int tick = 0;
    for (auto _ : state)
    {
        for (int ms = 0; ms < 1000; ms += 5)
        {
            if (ms % 20 == 0)
            {
                fillLevels (slot, tick++);
                view.handleKernelMessage (23, VJKernelMessage (slot).ints);
            }
            if (ms % 50 == 0)
                view.updateMeters();
            if (ms * 60 / 1000 != (ms + 5) * 60 / 1000) // 60 frames
            {
                juce::Graphics g (frame);
                if (! wholePage)
                    g.reduceClipRegion (meters);
                view.paintEntireComponent (g, false);
            }
        }
    }
    state.counters["core_percent"] = benchmark::Counter ((double) state.iterations() / 100.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_MixerOpenOneSecondOfMovingMeters)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (10);
} // namespace
