// STAND-INS for the module types whose DSP is not built yet. Each type has
// one block below: it silences the module's outputs and keeps no state. To
// build a type, delete its block here and define the same routines (declared
// in engine/ModuleRoutines.h) in engine/dsp/Name.cpp.
#include "engine/ModuleRoutines.h"

namespace VELTRUM
{
//==============================================================================
// STAND-IN Reverb2 (real routines: engine/dsp/Reverb2.cpp)
KRM_MODULE_INIT (Reverb2) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_DESTROY (Reverb2) { silenceModuleOutputs (module); }
KRM_EFFECT_PROCESS (Reverb2) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Reverb2

//==============================================================================
// STAND-IN Chorus (real routines: engine/dsp/Chorus.cpp)
KRM_MODULE_INIT (Chorus) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Chorus) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Chorus) { silenceModuleOutputs (module); }
KRM_EFFECT_PROCESS (Chorus) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Chorus

//==============================================================================
// STAND-IN Delay (real routines: engine/dsp/Delay.cpp)
KRM_MODULE_INIT (Delay) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Delay) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Delay) { silenceModuleOutputs (module); }
KRM_EFFECT_PROCESS (Delay) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Delay

//==============================================================================
// STAND-IN Reverb (real routines: engine/dsp/Reverb.cpp)
KRM_MODULE_INIT (Reverb) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Reverb) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Reverb) { silenceModuleOutputs (module); }
KRM_EFFECT_PROCESS (Reverb) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Reverb

//==============================================================================
// STAND-IN PlateReverb (real routines: engine/dsp/PlateReverb.cpp)
KRM_MODULE_INIT (PlateReverb) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (PlateReverb) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN PlateReverb

} // namespace VELTRUM
