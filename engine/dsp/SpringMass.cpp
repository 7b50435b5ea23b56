// The SpringMass module: the five-mass model excited by input 0, its output
// gain, masses, stiffness and damping modulated by inputs 1-4. Its port array
// lies after its state.
#include "engine/dsp/ModulePorts.h"
#include "engine/dsp/SpringMassCore.h"
#include "engine/dsp/VoiceContext.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cstddef>

namespace VELTRUM
{
namespace
{
enum SpringMassInput : int
{
    kSpringMassExcitation = 0, kSpringMassGainInput = 1, kSpringMassMassInput = 2,
    kSpringMassStiffnessInput = 3, kSpringMassDampingInput = 4, kSpringMassInputs = 5
};

struct SpringMassModule
{
    ModuleHeader header;
    SpringMassState model;
};
static_assert (sizeof (SpringMassModule) <= kSpringMassPortsOffset, "the SpringMass state ends before its ports");
static_assert (kSpringMassPortsOffset + sizeof (Signal*) <= (size_t) modulePayloadBytes (0), "its ports fit its pool");
} // namespace

KRM_MODULE_INIT (SpringMass)
{
    (void) values; (void) voiceIndex; (void) type; (void) globals;
    initSpringMassState (reinterpret_cast<SpringMassModule&> (module).model);
}

KRM_MODULE_PROCESS (SpringMass)
{
    SpringMassModule& s = reinterpret_cast<SpringMassModule&> (module);
    float* out = modules::audioOutput (module, 0);
    if (! modules::hasConnections (inputs) || inputs.count (kSpringMassExcitation) <= 0
        || module.valueRecord == nullptr || module.globals == nullptr)
    {
        modules::writeZeros (out);
        return;
    }
    float sums[kSpringMassInputs][4] = {};
    sumModulationInputs (module, inputs, kSpringMassInputs, sums);
    SpringMassModulation modulation;
    modulation.mOutputGain = sums[kSpringMassGainInput][0];
    modulation.mMass = sums[kSpringMassMassInput][0];
    modulation.mStiffness = sums[kSpringMassStiffnessInput][0];
    modulation.mDamping = sums[kSpringMassDampingInput][0];
    // The master tuning moves every mode of the model: a frequency ratio r is r²
    // on the stiffness.
    SpringMassSettings settings = SpringMassSettings::fromRecord (moduleValues (module));
    const float ratio = masterTuning (module.globals).ratio();
    settings.mStiffness *= ratio * ratio;
    processSpringMassBlock (s.model, settings, modulation,
                            module.globals->mSampleRate, modules::audioInput (module, inputs, kSpringMassExcitation), out);
}

} // namespace VELTRUM
