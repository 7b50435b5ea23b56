#pragma once
// Module type ids shared by the whole engine: modules, effects and the
// stored parameter blocks all name a module by one of these ids.

#include <cstdint>

namespace VELTRUM
{

enum ModuleType : int
{
    kModuleOut = -1,
    kModuleAudioIN = 0,
    kModuleKeyTrigg = 1,
    kModuleKeyboard = 2,
    kModuleOscillator = 3,
    kModuleFilter = 4,
    kModuleDualStereoFilter = 5,
    kModuleEnvelope = 6,
    kModuleVca = 7,
    kModuleLfo = 8,
    kModuleMiniMixer = 9,
    kModuleReverb2 = 10,
    kModuleRingModFx = 11,
    kModuleFormant = 12,
    kModuleRingMod = 13,
    kModuleBodShift = 14,
    kModuleSample = 15,
    kModuleJoyMixer = 16,
    kModuleTrigDelays = 17,
    kModuleEnvFollower = 18,
    kModuleElecSwitch = 19,
    kModuleTrigger = 20,
    kModuleVoltProc = 21,
    kModuleBypass = 22,
    kModuleBitCrusher = 23,
    kModuleChorus = 24,
    kModuleFlanger = 25,
    kModulePhaser = 26,
    kModuleDualFx = 27,
    kModuleDelay = 28,
    kModuleReverb = 29,
    kModulePlateReverb = 30,
    kModuleAutoPan = 31,
    kModuleDistortion = 32,
    kModuleMixer20 = 33,
    kModuleParamEQ = 34,
    kModulePingPongDelay = 35,
    kModuleAnalogChorus = 36,
    kModuleAnalogFlanger = 37,
    kModuleAnalogPhaser = 38,
    kModuleAnalogDelay = 39,
    kModuleAnalogDualPhaser = 40,
    kModuleSequencer = 41,
    kModuleGalaxy = 42,
    kModuleNoise = 43,
    kModuleAmbientNoise = 44,
    kModuleProgramHeader = 45,
    kModuleMulti = 46,
    kModuleProgInputs = 47,
    kModuleFXMixer = 48,
    kModuleEffect = 49,
    kModuleConnections = 50,
    kModuleScreenEncoders = 51,
    kModuleProgramMacro = 52,
    kModuleAdvJoystick = 53,
    kModuleFixedFilterBank = 54,
    kModuleGlobalKernelLevels = 55,
    kModuleCoords = 56,
    kModuleAdvancedPan = 57,
    kModuleFakeSource = 58,
    kModuleSampleServerSettings = 59,
    kModuleSwitcher = 60,
    kModuleArpeggio = 61,
    kModuleFakeDestination = 62,
    kModuleCompressor = 63,
    kModuleGlobalKernelSettings = 64,
    kModuleAdvDualLfo = 65,
    kModuleEnv2D = 66,
    kModuleWaveTableOsc = 67,
    kModuleSequence = 68,
    kModuleFloatingCoords = 69,
    kModuleOriginFakeEnv2D = 70,
    kModuleReserved71 = 71,
    kModuleToneWheels = 72,
    kModuleCVModulator = 73,
    kModuleStereoFilter = 74,
    kModuleSampleOscillator = 75,
    kModuleLeslie = 76,
    kModuleReserved77 = 77,
    kModuleReserved78 = 78,
    kModuleReserved79 = 79,
    kModuleReserved80 = 80,
    kModuleReserved81 = 81,
    kModuleKarplusStrong = 82,
    kModuleSpringMass = 83,
    kModuleKRMProgSpec = 84,
    kModuleKRMTopSpec = 85,
    kModuleMultiOscOutputs = 86,
    kModuleBeatRepeater = 87,
    kModuleMDADegrade = 88,
    kModuleMDAFlanger = 89,
    kModuleMDARoundPanner = 90,
    kModuleMDASubBass = 91,
    kModuleMDALimiter = 92
};

constexpr int kFirstModuleType = -1;
constexpr int kLastModuleType = 92;
/** Entries of the name table: ids -1..92, entry id + 1. */
constexpr int kModuleTypeNameCount = 94;
/** Module types 0..92: the size of the per-type tables (converters, versions). */
constexpr int kModuleTypeTableSize = 93;

/** Output signal kinds: 1 and 5 are audio rate, 0, 3 and 4 control rate. */
constexpr bool isAudioSignalKind (int kind) noexcept { return kind == 1 || kind == 5; }

/** True for -1..92. */
constexpr bool isValidModuleType (int type) noexcept { return type >= kFirstModuleType && type <= kLastModuleType; }

/** The effect types that an Effect module (49) can host:
    10, 22, 23, 24, 28, 29, 30, 32, 34, 40, 63 and 88-92. */
bool isHostedEffectType (int type) noexcept;

/** True for an input that a module of the type reads as 32 samples of audio (the
    buffer of its first connection): the Oscillator's sync input 3, input 0 of the
    Filter, Vca, BodShift, KarplusStrong and SpringMass, the MiniMixer's inputs
    0-4, the RingMod's carrier and modulator (1, 2), and inputs 0-1 of the
    StereoFilter and of an Effect. Every other input is a control input. */
bool isAudioInput (int type, int input) noexcept;

/** Name of a module type (entry type + 1 of the name table); nullptr outside -1..92. */
const char* moduleTypeName (int type) noexcept;

/** The type whose name equals `name`, or kFirstModuleType - 1 (-2) when none does. */
int moduleTypeFromName (const char* name) noexcept;

/** Number of output ports of a type, 0-15 (0 for types without outputs and outside 0..92). */
int getModuleOutputCount (int type) noexcept;

/** Signal kind of output `port` of a type, 0-7 (0 outside the table). */
int getModuleOutputKind (int type, int port) noexcept;

/** The raw packed tables: 4-bit output counts, eight types to a word, and the 3-bit kinds per type. */
extern const uint32_t kModuleOutputCountTable[12];
extern const uint32_t kModuleOutputKindTable[kModuleTypeTableSize];

} // namespace VELTRUM
