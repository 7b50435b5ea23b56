// STAND-INS for the module types whose DSP is not built yet. Each type has
// one block below: it silences the module's outputs and keeps no state. To
// build a type, delete its block here and define the same routines (declared
// in engine/ModuleRoutines.h) in engine/dsp/Name.cpp.
#include "engine/ModuleRoutines.h"

namespace VELTRUM
{
//==============================================================================
// STAND-IN EffectModule (real routines: engine/dsp/EffectModule.cpp)
KRM_MODULE_INIT (EffectModule) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_DESTROY (EffectModule) { silenceModuleOutputs (module); }
ModuleHeader* hostedEffectModule (ModuleHeader&) noexcept { return nullptr; }
// Passes the pair through, as an Effect hosting a Bypass would.
void processEffectModule (ModuleHeader&, const float* const (&inputs)[2], float* const (&outputs)[2]) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 32; ++i)
            outputs[c][i] = inputs[c][i];
}
// END STAND-IN EffectModule

//==============================================================================
// STAND-IN Mixer20 (real routines: engine/dsp/Mixer20.cpp)
KRM_MODULE_INIT (Mixer20) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN Mixer20

//==============================================================================
// STAND-IN Bypass (real routines: engine/dsp/Bypass.cpp)
KRM_MODULE_INIT (Bypass) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Bypass) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN Bypass

//==============================================================================
// STAND-IN Reverb2 (real routines: engine/dsp/Reverb2.cpp)
KRM_MODULE_INIT (Reverb2) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_DESTROY (Reverb2) { silenceModuleOutputs (module); }
// END STAND-IN Reverb2

//==============================================================================
// STAND-IN BitCrusher (real routines: engine/dsp/BitCrusher.cpp)
KRM_MODULE_INIT (BitCrusher) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN BitCrusher

//==============================================================================
// STAND-IN Chorus (real routines: engine/dsp/Chorus.cpp)
KRM_MODULE_INIT (Chorus) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Chorus) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Chorus) { silenceModuleOutputs (module); }
// END STAND-IN Chorus

//==============================================================================
// STAND-IN Delay (real routines: engine/dsp/Delay.cpp)
KRM_MODULE_INIT (Delay) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Delay) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Delay) { silenceModuleOutputs (module); }
// END STAND-IN Delay

//==============================================================================
// STAND-IN Reverb (real routines: engine/dsp/Reverb.cpp)
KRM_MODULE_INIT (Reverb) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Reverb) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Reverb) { silenceModuleOutputs (module); }
// END STAND-IN Reverb

//==============================================================================
// STAND-IN PlateReverb (real routines: engine/dsp/PlateReverb.cpp)
KRM_MODULE_INIT (PlateReverb) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN PlateReverb

//==============================================================================
// STAND-IN Distortion (real routines: engine/dsp/Distortion.cpp)
KRM_MODULE_INIT (Distortion) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Distortion) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN Distortion

//==============================================================================
// STAND-IN ParamEQ (real routines: engine/dsp/ParamEQ.cpp)
KRM_MODULE_INIT (ParamEQ) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN ParamEQ

//==============================================================================
// STAND-IN AnalogDualPhaser (real routines: engine/dsp/AnalogDualPhaser.cpp)
KRM_MODULE_INIT (AnalogDualPhaser) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (AnalogDualPhaser) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN AnalogDualPhaser

//==============================================================================
// STAND-IN Compressor (real routines: engine/dsp/Compressor.cpp)
KRM_MODULE_INIT (Compressor) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN Compressor

//==============================================================================
// STAND-IN BeatRepeater (real routines: engine/dsp/BeatRepeater.cpp)
KRM_MODULE_INIT (BeatRepeater) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN BeatRepeater

//==============================================================================
// STAND-IN MDADegrade (real routines: engine/dsp/MDADegrade.cpp)
KRM_MODULE_INIT (MDADegrade) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN MDADegrade

//==============================================================================
// STAND-IN MDAFlanger (real routines: engine/dsp/MDAFlanger.cpp)
KRM_MODULE_INIT (MDAFlanger) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN MDAFlanger

//==============================================================================
// STAND-IN MDARoundPanner (real routines: engine/dsp/MDARoundPanner.cpp)
KRM_MODULE_INIT (MDARoundPanner) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN MDARoundPanner

//==============================================================================
// STAND-IN MDASubBass (real routines: engine/dsp/MDASubBass.cpp)
KRM_MODULE_INIT (MDASubBass) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN MDASubBass

//==============================================================================
// STAND-IN MDALimiter (real routines: engine/dsp/MDALimiter.cpp)
KRM_MODULE_INIT (MDALimiter) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN MDALimiter

} // namespace VELTRUM
