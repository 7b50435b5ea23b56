// STAND-INS for the module types whose DSP is not built yet. Each type has
// one block below: it silences the module's outputs and keeps no state. To
// build a type, delete its block here and define the same routines (declared
// in engine/ModuleRoutines.h) in engine/dsp/Name.cpp.
#include "engine/ModuleRoutines.h"

namespace VELTRUM
{
//==============================================================================
// STAND-IN Keyboard (real routines: engine/dsp/Keyboard.cpp)
KRM_MODULE_INIT (Keyboard) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Keyboard) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (Keyboard) { silenceModuleOutputs (module); }
void setKeyboardGate (ModuleHeader& keyboard, int, float value) noexcept
{
    if (Signal* gate = getModuleOutput (keyboard, 0))
        fillSignal (*gate, value);
}

void setKeyboardTarget (ModuleHeader&, int, int) noexcept {}
// END STAND-IN Keyboard

//==============================================================================
// STAND-IN Envelope (real routines: engine/dsp/Envelope.cpp)
KRM_MODULE_INIT (Envelope) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Envelope) { silenceModuleOutputs (module); (void) inputs; }
bool isEnvelopeActive (const ModuleHeader&) noexcept { return false; }
// END STAND-IN Envelope

//==============================================================================
// STAND-IN Vca (real routines: engine/dsp/Vca.cpp)
KRM_MODULE_INIT (Vca) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Vca) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN Vca

//==============================================================================
// STAND-IN ProgInputs (real routines: engine/dsp/ProgInputs.cpp)
KRM_MODULE_INIT (ProgInputs) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// END STAND-IN ProgInputs

//==============================================================================
// STAND-IN Oscillator (real routines: engine/dsp/Oscillator.cpp)
KRM_MODULE_INIT (Oscillator) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Oscillator) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN Oscillator

//==============================================================================
// STAND-IN FilterModule (real routines: engine/dsp/Filter.cpp)
KRM_MODULE_INIT (FilterModule) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (FilterModule) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN FilterModule

//==============================================================================
// STAND-IN DualStereoFilter (real routines: engine/dsp/DualStereoFilter.cpp)
KRM_MODULE_INIT (DualStereoFilter) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
// Passes its four lanes through unfiltered, so that the drums reach the mixers.
struct DualStereoFilterStandIn
{
    ModuleHeader header;
    float lanes[4][32];
};
static_assert (moduleRecordFits<DualStereoFilterStandIn> (kModuleDualStereoFilter), "fits its pool");
void processDualStereoFilter (ModuleHeader& module, const float* interleaved) noexcept
{
    auto& m = reinterpret_cast<DualStereoFilterStandIn&> (module);
    for (int j = 0; j < 32; ++j)
        for (int lane = 0; lane < 4; ++lane)
            m.lanes[lane][j] = interleaved[4 * j + lane];
}
const float* dualStereoFilterOutput (ModuleHeader& module, int channel) noexcept
{
    return reinterpret_cast<DualStereoFilterStandIn&> (module).lanes[channel & 3];
}
// END STAND-IN DualStereoFilter

//==============================================================================
// STAND-IN StereoFilter (real routines: engine/dsp/StereoFilter.cpp)
KRM_MODULE_INIT (StereoFilter) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (StereoFilterModule) { silenceModuleOutputs (module); (void) inputs; }
// Passes its input through unfiltered, so that the master pair sounds.
void processStereoFilter (ModuleHeader& module, const float* left, const float* right, const float controls[3]) noexcept
{
    (void) controls;
    const float* in[2] = { left, right };
    for (int k = 0; k < 2; ++k)
        if (Signal* out = getModuleOutput (module, k))
            for (int j = 0; j < 32; ++j)
                out->values[j] = in[k][j];
}
// END STAND-IN StereoFilter

//==============================================================================
// STAND-IN KeyTrigg (real routines: engine/dsp/KeyTrigg.cpp)
KRM_MODULE_INIT (KeyTrigg) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_DESTROY (KeyTrigg) { silenceModuleOutputs (module); }
// END STAND-IN KeyTrigg

//==============================================================================
// STAND-IN Lfo (real routines: engine/dsp/Lfo.cpp)
KRM_MODULE_INIT (Lfo) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (Lfo) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN Lfo

//==============================================================================
// STAND-IN CVModulator (real routines: engine/dsp/CVModulator.cpp)
KRM_MODULE_PROCESS (CVModulator) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN CVModulator

//==============================================================================
// STAND-IN MiniMixer (real routines: engine/dsp/MiniMixer.cpp)
KRM_MODULE_INIT (MiniMixer) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (MiniMixer) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN MiniMixer

//==============================================================================
// STAND-IN RingMod (real routines: engine/dsp/RingMod.cpp)
KRM_MODULE_INIT (RingMod) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (RingMod) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN RingMod

//==============================================================================
// STAND-IN BodShift (real routines: engine/dsp/BodShift.cpp)
KRM_MODULE_INIT (BodShift) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (BodShift) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN BodShift

//==============================================================================
// STAND-IN KarplusStrong (real routines: engine/dsp/KarplusStrong.cpp)
KRM_MODULE_INIT (KarplusStrong) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (KarplusStrong) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (KarplusStrong) { silenceModuleOutputs (module); }
// END STAND-IN KarplusStrong

//==============================================================================
// STAND-IN SpringMass (real routines: engine/dsp/SpringMass.cpp)
KRM_MODULE_INIT (SpringMass) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (SpringMass) { silenceModuleOutputs (module); (void) inputs; }
// END STAND-IN SpringMass

//==============================================================================
// STAND-IN SampleOscillator (real routines: engine/dsp/SampleOscillator.cpp)
KRM_MODULE_INIT (SampleOscillator) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_PROCESS (SampleOscillator) { silenceModuleOutputs (module); (void) inputs; }
KRM_MODULE_DESTROY (SampleOscillator) { silenceModuleOutputs (module); }
// END STAND-IN SampleOscillator

//==============================================================================
// STAND-IN Reverb2 (real routines: engine/dsp/Reverb2.cpp)
KRM_MODULE_INIT (Reverb2) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_MODULE_DESTROY (Reverb2) { silenceModuleOutputs (module); }
KRM_EFFECT_PROCESS (Reverb2) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN Reverb2

//==============================================================================
// STAND-IN BitCrusher (real routines: engine/dsp/BitCrusher.cpp)
KRM_MODULE_INIT (BitCrusher) { silenceModuleOutputs (module); (void) values; (void) voiceIndex; (void) type; (void) globals; }
KRM_EFFECT_PROCESS (BitCrusher) { silenceModuleOutputs (module); (void) inputs; (void) gains; (void) passThrough; }
// END STAND-IN BitCrusher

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
