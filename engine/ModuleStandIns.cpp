// STAND-INS for the module types whose DSP is not built yet. Each type has
// one block below: it silences the module's outputs and keeps no state. To
// build a type, delete its block here and define the same routines (declared
// in engine/ModuleRoutines.h) in engine/dsp/Name.cpp.
#include "engine/ModuleRoutines.h"

namespace VELTRUM
{
//==============================================================================
// STAND-IN BitCrusher (real routines: engine/dsp/BitCrusher.cpp)
KRM_MODULE_INIT (BitCrusher) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (BitCrusher) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN BitCrusher

//==============================================================================
// STAND-IN Distortion (real routines: engine/dsp/Distortion.cpp)
KRM_MODULE_INIT (Distortion) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Distortion) { silenceModuleOutputs (module); (void) inputs; }
KRM_EFFECT_PROCESS (Distortion) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Distortion

//==============================================================================
// STAND-IN ParamEQ (real routines: engine/dsp/ParamEQ.cpp)
KRM_MODULE_INIT (ParamEQ) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (ParamEQ) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN ParamEQ

//==============================================================================
// STAND-IN AnalogDualPhaser (real routines: engine/dsp/AnalogDualPhaser.cpp)
KRM_MODULE_INIT (AnalogDualPhaser) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (AnalogDualPhaser) { silenceModuleOutputs (module); (void) inputs; }
KRM_EFFECT_PROCESS (AnalogDualPhaser) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN AnalogDualPhaser

//==============================================================================
// STAND-IN Compressor (real routines: engine/dsp/Compressor.cpp)
KRM_MODULE_INIT (Compressor) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (Compressor) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Compressor

//==============================================================================
// STAND-IN BeatRepeater (real routines: engine/dsp/BeatRepeater.cpp)
KRM_MODULE_INIT (BeatRepeater) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN BeatRepeater

//==============================================================================
// STAND-IN MDADegrade (real routines: engine/dsp/MDADegrade.cpp)
KRM_MODULE_INIT (MDADegrade) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (MDADegrade) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN MDADegrade

//==============================================================================
// STAND-IN MDAFlanger (real routines: engine/dsp/MDAFlanger.cpp)
KRM_MODULE_INIT (MDAFlanger) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (MDAFlanger) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN MDAFlanger

//==============================================================================
// STAND-IN MDARoundPanner (real routines: engine/dsp/MDARoundPanner.cpp)
KRM_MODULE_INIT (MDARoundPanner) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (MDARoundPanner) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN MDARoundPanner

//==============================================================================
// STAND-IN MDASubBass (real routines: engine/dsp/MDASubBass.cpp)
KRM_MODULE_INIT (MDASubBass) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (MDASubBass) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN MDASubBass

//==============================================================================
// STAND-IN MDALimiter (real routines: engine/dsp/MDALimiter.cpp)
KRM_MODULE_INIT (MDALimiter) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (MDALimiter) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN MDALimiter

} // namespace VELTRUM
