// The MiniMixer module: five audio inputs, each at its connection's amount and
// its own gain, times a level from the level-modulation input.
#include "engine/dsp/MiniMixerCore.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
constexpr int kMiniMixerLevelInput = 5;
constexpr int kMiniMixerInputCount = 6;
constexpr int kFaultMiniMixerOutput = 50, kFaultMiniMixerOutputSub = 14;

// The header must stay first: both routines cast the module's header to this record.
struct MiniMixerModule
{
    ModuleHeader header;
    Signal* outputs[1];
    MiniMixerState mixer;
};
static_assert (moduleRecordFits<MiniMixerModule> (kModuleMiniMixer), "the MiniMixer record fits its pool");
} // namespace

KRM_MODULE_INIT (MiniMixer)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    // The fresh state has its first-block flag set, so the first mixed block takes its gains at
    // once instead of ramping up from 0.
    reinterpret_cast<MiniMixerModule&> (module).mixer = MiniMixerState();
}

KRM_MODULE_PROCESS (MiniMixer)
{
    MiniMixerModule& m = reinterpret_cast<MiniMixerModule&> (module);
    float* out = modules::audioOutput (module, 0);
    if (out == nullptr)
    {
        KernelFault::raise (kFaultMiniMixerOutput, kFaultMiniMixerOutputSub);
        return;
    }
    // The mixer state is left alone here, so a later mixed block ramps from the gains of the last
    // one mixed.
    if (! modules::hasConnections (inputs) || module.valueRecord == nullptr)
    {
        modules::writeZeros (out);
        return;
    }
    const float* sources[kMiniMixerInputs];
    float amounts[kMiniMixerInputs];
    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        // An unconnected input gets the silent buffer and amount 0, so the mix can read all five
        // pointers without a null check.
        sources[k] = modules::audioInput (module, inputs, k);
        amounts[k] = modules::firstAmount (inputs, k);
    }
    float sums[kMiniMixerInputCount][4] = {};
    sumModulationInputs (module, inputs, kMiniMixerInputCount, sums, kMiniMixerLevelInput); // the level alone
    // A summed level of 0.5 gives 3, 0 gives 1, and -0.25 or less gives 0, which mutes the mix.
    const float level = miniMixerLevel (sums[kMiniMixerLevelInput][0], inputs.count (kMiniMixerLevelInput) > 0);
    processMiniMixerBlock (m.mixer, moduleValues (module), sources, amounts, level, out);
}

} // namespace VELTRUM
