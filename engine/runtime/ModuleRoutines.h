#pragma once
// The routines of every module type that the dispatch of engine/runtime/ModuleRuntime.h
// calls: one init, block process and teardown per type, named after the type.
//
//   init    (module, value record, voice index, type, globals): initModuleByType
//           has already run initModuleBase; the type sets up its state afresh.
//   process (module, inputs): one 32-sample block (see ModuleRuntime.h for
//           reading inputs and writing outputs).
//   destroy (module): gives back what the type took (delay lines, buffers, a
//           hosted effect); the dispatch then returns the port signals.
//
// Each type's routines live in engine/dsp/Name.cpp.

#include "engine/dsp/EffectFrame.h"
#include "engine/dsp/Mixer20.h"
#include "engine/runtime/ModuleRuntime.h"

namespace VELTRUM
{
#define KRM_MODULE_INIT(Name) \
    void init##Name (ModuleHeader& module, ModuleValueRecord* values, int voiceIndex, int type, KernelGlobals* globals) noexcept
#define KRM_MODULE_PROCESS(Name) void process##Name (ModuleHeader& module, const ModuleInputs& inputs) noexcept
#define KRM_MODULE_DESTROY(Name) void destroy##Name (ModuleHeader& module) noexcept
// The hosted form of an effect's process, run by the Effect module's frame:
// read 32 samples of each input, write 32 samples to the instance's outputs 0
// and 1. `passThrough` is handed on unchanged (no effect reads it).
#define KRM_EFFECT_PROCESS(Name)                                                                           \
    void process##Name (ModuleHeader& module, const EffectInputs& inputs, const EffectInputGains& gains, \
                        int32_t passThrough) noexcept

// Keyboard, Envelope, Vca, ProgInputs: the note-following frame of a voice.
KRM_MODULE_INIT (Keyboard);
KRM_MODULE_PROCESS (Keyboard);
KRM_MODULE_DESTROY (Keyboard);
/** Gate of the voice's Keyboard: output 0 and the gates of the zones that hold `note`. */
void setKeyboardGate (ModuleHeader& keyboard, int note, float value) noexcept;
/** A new glide target: targetNote = note, glideValue = the current pitch, glideElapsed = 0;
    velocity stored unless it is negative. */
void setKeyboardTarget (ModuleHeader& keyboard, int note, int velocity) noexcept;
KRM_MODULE_INIT (Envelope);
KRM_MODULE_PROCESS (Envelope);
/** True while the envelope's stage is not idle. */
bool isEnvelopeActive (const ModuleHeader& envelope) noexcept;
KRM_MODULE_INIT (Vca);
KRM_MODULE_PROCESS (Vca);
KRM_MODULE_INIT (ProgInputs);

// Oscillator.
KRM_MODULE_INIT (Oscillator);
KRM_MODULE_PROCESS (Oscillator);

// Filters.
KRM_MODULE_INIT (FilterModule);
KRM_MODULE_PROCESS (FilterModule);
KRM_MODULE_INIT (DualStereoFilter);
KRM_MODULE_INIT (StereoFilter);
KRM_MODULE_PROCESS (StereoFilterModule);

// Control and mixing modules (CVModulator's init is initBypass).
KRM_MODULE_INIT (KeyTrigg);
KRM_MODULE_DESTROY (KeyTrigg);
KRM_MODULE_INIT (Lfo);
KRM_MODULE_PROCESS (Lfo);
KRM_MODULE_PROCESS (CVModulator);
KRM_MODULE_INIT (MiniMixer);
KRM_MODULE_PROCESS (MiniMixer);
KRM_MODULE_INIT (RingMod);
KRM_MODULE_PROCESS (RingMod);
KRM_MODULE_INIT (BodShift);
KRM_MODULE_PROCESS (BodShift);

// Physical modules.
KRM_MODULE_INIT (KarplusStrong);
KRM_MODULE_PROCESS (KarplusStrong);
KRM_MODULE_DESTROY (KarplusStrong);
KRM_MODULE_INIT (SpringMass);
KRM_MODULE_PROCESS (SpringMass);

// Sample oscillator.
KRM_MODULE_INIT (SampleOscillator);
KRM_MODULE_PROCESS (SampleOscillator);
KRM_MODULE_DESTROY (SampleOscillator);

// Effect hosting and Mixer20.
KRM_MODULE_INIT (EffectModule);
KRM_MODULE_DESTROY (EffectModule);
/** The effect instance an Effect module hosts, null when none. */
ModuleHeader* hostedEffectModule (ModuleHeader& effectModule) noexcept;
/** The hosted block process of an Effect module: its effect through the frame
    (dry/wet crossfade), or the inputs copied when bypassed or empty. The callers
    pass gains {1, 1} and pass-through 0; `bypassAll` is the kernel's bypass of
    all effects, which bypasses the slot as its own switch does. */
void processEffectModule (ModuleHeader& effectModule, const EffectInputs& inputs, const EffectInputGains& gains,
                          int32_t passThrough, bool bypassAll = false) noexcept;
/** The module-side run of an effect (types 24, 28, 29, 32, 40): each connected
    input's source at its connection's amount, an unconnected one as silence at
    gain 0, through the type's hosted process; with no connections at all both
    outputs are cleared. */
void runEffectAsModule (ModuleHeader& effect, const ModuleInputs& inputs) noexcept;
/** Runs the hosted process of an effect instance by its type; other types process nothing. */
void processHostedEffect (ModuleHeader& effect, const EffectInputs& inputs, const EffectInputGains& gains,
                          int32_t passThrough) noexcept;
KRM_MODULE_INIT (Mixer20);
/** One block of a Mixer20 with its 20 inputs (left and right buffers each). */
void processMixer20 (ModuleHeader& mixer, const Mixer20Input* inputs) noexcept;
/** The same frame on plain buffers (the insert effects of a drum program): the
    slot's outputs are these two buffers for the block. */
void processEffectModule (ModuleHeader& effectModule, const float* const (&inputs)[2], float* const (&outputs)[2],
                          bool bypassAll = false) noexcept;

// Effects: Bypass's init is also that of FakeSource, FakeDestination and CVModulator.
// The process entries are the module-side runs of an effect.
// KRM_EFFECT_PROCESS is the hosted process of each.
KRM_MODULE_INIT (Bypass);
KRM_MODULE_PROCESS (Bypass);
KRM_EFFECT_PROCESS (Bypass);
KRM_MODULE_INIT (Reverb2);
KRM_EFFECT_PROCESS (Reverb2);
KRM_MODULE_DESTROY (Reverb2);
KRM_MODULE_INIT (BitCrusher);
KRM_EFFECT_PROCESS (BitCrusher);
KRM_MODULE_INIT (Chorus);
KRM_MODULE_PROCESS (Chorus);
KRM_EFFECT_PROCESS (Chorus);
KRM_MODULE_DESTROY (Chorus);
KRM_MODULE_INIT (Delay);
KRM_MODULE_PROCESS (Delay);
KRM_EFFECT_PROCESS (Delay);
KRM_MODULE_DESTROY (Delay);
KRM_MODULE_INIT (Reverb);
KRM_MODULE_PROCESS (Reverb);
KRM_EFFECT_PROCESS (Reverb);
KRM_MODULE_DESTROY (Reverb);
KRM_MODULE_INIT (PlateReverb);
KRM_EFFECT_PROCESS (PlateReverb);
KRM_MODULE_INIT (Distortion);
KRM_MODULE_PROCESS (Distortion);
KRM_EFFECT_PROCESS (Distortion);
KRM_MODULE_INIT (ParamEQ);
KRM_EFFECT_PROCESS (ParamEQ);
KRM_MODULE_INIT (AnalogDualPhaser);
KRM_MODULE_PROCESS (AnalogDualPhaser);
KRM_EFFECT_PROCESS (AnalogDualPhaser);
KRM_MODULE_INIT (Compressor);
KRM_EFFECT_PROCESS (Compressor);
KRM_MODULE_INIT (BeatRepeater);
KRM_MODULE_INIT (MDADegrade);
KRM_EFFECT_PROCESS (MDADegrade);
KRM_MODULE_INIT (MDAFlanger);
KRM_EFFECT_PROCESS (MDAFlanger);
KRM_MODULE_INIT (MDARoundPanner);
KRM_EFFECT_PROCESS (MDARoundPanner);
KRM_MODULE_INIT (MDASubBass);
KRM_EFFECT_PROCESS (MDASubBass);
KRM_MODULE_INIT (MDALimiter);
KRM_EFFECT_PROCESS (MDALimiter);

} // namespace VELTRUM
