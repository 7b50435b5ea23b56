// The RingMod module: the carrier on input 1 times the modulator on input 2, or
// times the internal sine when no modulator is connected.
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/RingModCore.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
enum RingModInput : int { kRingModCarrier = 1, kRingModModulator = 2 };
constexpr int kFaultRingModOutput = 28, kFaultRingModOutputCarrier = 15, kFaultRingModOutputNoCarrier = 14;

struct RingModModule
{
    ModuleHeader header;
    Signal* outputs[1];
    RingModCoreState core;
};
static_assert (moduleRecordFits<RingModModule> (kModuleRingMod), "the RingMod record fits its pool");
} // namespace

KRM_MODULE_INIT (RingMod)
{
    (void) voiceIndex; (void) type; (void) globals;
    RingModModule& r = reinterpret_cast<RingModModule&> (module);
    const RingModSettings settings = values != nullptr ? RingModSettings::fromRecord (ValueRecordRef (*values)) : RingModSettings();
    initRingModCore (r.core, settings);
}

KRM_MODULE_PROCESS (RingMod)
{
    RingModModule& r = reinterpret_cast<RingModModule&> (module);
    const bool hasCarrier = modules::hasConnections (inputs) && inputs.count (kRingModCarrier) > 0;
    float* out = modules::audioOutput (module, 0);
    if (out == nullptr)
    {
        KernelFault::raise (kFaultRingModOutput, hasCarrier ? kFaultRingModOutputCarrier : kFaultRingModOutputNoCarrier);
        return;
    }
    if (! hasCarrier || module.valueRecord == nullptr || module.globals == nullptr)
    {
        // Without a carrier there is nothing to modulate; zeros keep the pooled
        // signal from replaying its last block to its readers.
        modules::writeZeros (out);
        return;
    }
    const float* carrier = modules::audioInput (module, inputs, kRingModCarrier);
    const RingModSettings settings = RingModSettings::fromRecord (moduleValues (module));
    if (inputs.count (kRingModModulator) > 0)
        processRingModInputs (r.core, settings, carrier, out, modules::audioInput (module, inputs, kRingModModulator));
    else
        processRingModSine (r.core, settings, carrier, out, { module.globals->mSampleRate, module.globals->mTempo });
}

} // namespace VELTRUM
