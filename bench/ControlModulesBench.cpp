// Control and mixing module timing: the frequency shifter for one 32-sample
// block of a tone, its shift moving every block as an LFO would move it.
#include "engine/dsp/BodShiftCore.h"
#include "engine/dsp/DspCommon.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace VELTRUM;

static void BM_BodShiftBlock (benchmark::State& state)
{
    BodShiftState shifter;
    initBodShiftState (shifter);
    float x[32], up[32], down[32], mix[32];
    for (int i = 0; i < 32; ++i)
        x[i] = 0.5f * std::sin (0.0712f * (float) i);
    int block = 0;
    for (auto _ : state)
    {
        const float shift = 300.0f * std::sin (0.0182f * (float) (block++ % 345));
        processBodShiftBlock (shifter, x, shift, 0.5f, 44100.0f, up, down, mix);
        benchmark::DoNotOptimize (mix[31]);
    }
}
BENCHMARK (BM_BodShiftBlock);
