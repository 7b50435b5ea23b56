// The CVModulator module: a control source scaled, offset and amplitude-modulated
// into one control value held to -1..1.
#include "engine/dsp/CVModulator.h"
#include "engine/dsp/ModulePorts.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
enum CVModulatorInput : int { kCVAmplitude = 1, kCVInputs = 2 };

struct CVModulatorModule
{
    ModuleHeader header;
    Signal* outputs[1];
};
static_assert (moduleRecordFits<CVModulatorModule> (kModuleCVModulator), "the CVModulator record fits its pool");
} // namespace

KRM_MODULE_PROCESS (CVModulator)
{
    if (module.valueRecord == nullptr)
    {
        silenceModuleOutputs (module);
        return;
    }
    const ValueRecordRef values = moduleValues (module);
    const float g = values.getFloat (kCVModulatorGain);
    const float d0 = values.getFloat (kCVModulatorDcOffset);
    const float a0 = values.getFloat (kCVModulatorAmOffset);
    if (! modules::hasConnections (inputs))
    {
        modules::writeControl (module, 0, g * d0, 0.5f);
        return;
    }

    float c = 0.0f, m = 1.0f;
    if (inputs.count (kCVAmplitude) > 0)
    {
        float sums[kCVInputs][4] = {};
        sumModulationInputs (module, inputs, kCVInputs, sums, kCVAmplitude); // the source is read as it stands
        c = 2.0f * a0 - 1.0f;
        m = sums[kCVAmplitude][0];
    }
    // The source is read as it stands (no amount, no offset): the first value of the module's
    // first connection, which is port 0's when port 0 is connected.
    const Signal* source = inputs.sources[0];
    const float x = source != nullptr ? source->values[0] : 0.0f;
    float out = (c + m) * x * g + 2.0f * (d0 - 0.5f);
    out = out < -1.0f ? -1.0f : (out > 1.0f ? 1.0f : out);
    if (out != out)
        out = 0.0f;
    modules::writeControl (module, 0, out, 0.5f * m * g);
}

} // namespace VELTRUM
