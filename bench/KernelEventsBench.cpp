// The end-of-block event flush with a full reserve, and the pattern-store
// snapshot that erase, copy and recording undo steps take on the message thread.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMUndoActions.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace VELTRUM;

// Both benchmarks restore their starting state in every iteration so that each pass does equal
// work. The flush timing refills and drains the events with the clock paused, leaving only
// flushEvents() measured. The snapshot timing puts back what it has just taken, so the store keeps
// its contents.
static void BM_EventFlushOf1024 (benchmark::State& state)
{
    KRMSoftwareKernel* kernel = KRMSoftwareKernel::create();
    kernel->init();
    KernelCommandSlot slot;
    const int32_t payload[4] = { 40, 0x3F000000, 1, 2 };
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < KernelMessenger::kEventSlots; ++i)
            kernel->postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, 34, 0, 0), sizeof (payload), payload);
        state.ResumeTiming();
        kernel->flushEvents();
        state.PauseTiming();
        // Empties the queue until popEvent() returns false, so events from one iteration do not
        // pile up into the next.
        while (kernel->getProxy()->popEvent (slot)) {}
        state.ResumeTiming();
    }
    state.SetItemsProcessed (state.iterations() * KernelMessenger::kEventSlots);
    KRMSoftwareKernel::destroy (kernel);
}
BENCHMARK (BM_EventFlushOf1024);

static void BM_PatternSnapshotTakeAndRestore (benchmark::State& state)
{
    KRMPatternRecallInfoReader store;
    store.initialisePatternStore();
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 64; s += 3)
            store.setStepOn (0, 0, (uint8_t) s, (uint8_t) t, 100);
    KRMPatternSnapshot snapshot;
    for (auto _ : state)
    {
        snapshot.take (store);
        benchmark::DoNotOptimize (snapshot.restoreOver (store));
    }
}
BENCHMARK (BM_PatternSnapshotTakeAndRestore)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
