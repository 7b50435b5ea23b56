/*
 * Answers lookups on module types: name to number and back, how many outputs a type has and of
 * what kind, which inputs take audio, and which types an effect slot can host. The output layout
 * is written once as readable port specs, which constexpr functions pack into bit fields at
 * compile time. The two exported tables copy those packed words, and the output getters unpack
 * them with the same shifts, so packer and getter must change together. Names and the two
 * switch-based queries stand apart from that layout.
 */
#include "engine/model/ModuleTypes.h"

#include <array>
#include <cstring>

namespace VELTRUM
{

namespace
{
// Position is type + 1, so "OUT" is type -1 and "Filter", at index 5, is type 4. The Reserved
// entries hold places: removing one would shift the number of every later type. Fewer names than
// kModuleTypeNameCount would leave null pointers that moduleTypeFromName hands to strcmp.
const char* const kModuleTypeNames[kModuleTypeNameCount] = {
    "OUT", "AudioIN", "KeyTrigg", "Keyboard", "Oscillator", "Filter", "DualStereoFilter", "Envelope",
    "Vca", "Lfo", "MiniMixer", "Reverb2", "RingModFx", "Formant", "RingMod", "BodShift", "Sample",
    "JoyMixer", "TrigDelays", "EnvFollower", "ElecSwitch", "Trigger", "VoltProc", "Bypass",
    "BitCrusher", "Chorus", "Flanger", "Phaser", "DualFx", "Delay", "Reverb", "PlateReverb",
    "AutoPan", "Distortion", "Mixer20", "ParamEQ", "PingPongDelay", "AnalogChorus", "AnalogFlanger",
    "AnalogPhaser", "AnalogDelay", "AnalogDualPhaser", "Sequencer", "Galaxy", "Noise",
    "AmbientNoise", "ProgramHeader", "Multi", "ProgInputs", "FXMixer", "Effect", "Connections",
    "ScreenEncoders", "ProgramMacro", "AdvJoystick", "FixedFilterBank", "GlobalKernelLevels",
    "Coords", "AdvancedPan", "FakeSource", "SampleServerSettings", "Switcher", "Arpeggio",
    "FakeDestination", "Compressor", "GlobalKernelSettings", "AdvDualLfo", "Env2D", "WaveTableOsc",
    "Sequence", "FloatingCoords", "OriginFakeEnv2D",
    "Reserved71",
    "ToneWheels", "CVModulator", "StereoFilter", "SampleOscillator", "Leslie",
    "Reserved77", "Reserved78", "Reserved79", "Reserved80", "Reserved81",
    "KarplusStrong", "SpringMass", "KRMProgSpec", "KRMTopSpec", "MultiOscOutputs", "BeatRepeater",
    "MDADegrade", "MDAFlanger", "MDARoundPanner", "MDASubBass", "MDALimiter"
};

// Only the first `count` kinds are packed. Kind 0 is a real value (Envelope's first output has
// it), so it does not mark an empty slot.
struct PortSpec
{
    int count;
    int kinds[10];
};

// Types not assigned here keep the zero-initialized spec, meaning no outputs.
constexpr std::array<PortSpec, kModuleTypeTableSize> makePortSpecs()
{
    std::array<PortSpec, kModuleTypeTableSize> s {};
    s[kModuleKeyTrigg] = { 1, { 4 } };
    s[kModuleKeyboard] = { 10, { 4, 3, 3, 3, 3, 3, 4, 4, 4, 4 } };
    s[kModuleOscillator] = { 2, { 1, 5 } };
    s[kModuleFilter] = { 1, { 1 } };
    s[kModuleDualStereoFilter] = { 4, { 1, 1, 1, 1 } };
    s[kModuleEnvelope] = { 2, { 0, 4 } };
    s[kModuleVca] = { 2, { 1, 1 } };
    s[kModuleLfo] = { 1, { 3 } };
    s[kModuleMiniMixer] = { 1, { 1 } };
    s[kModuleRingMod] = { 1, { 1 } };
    s[kModuleBodShift] = { 3, { 1, 1, 1 } };
    s[kModuleProgInputs] = { 4, { 3, 3, 3, 3 } };
    s[kModuleFakeSource] = { 8, { 1, 1, 1, 1, 1, 1, 1, 1 } };
    s[kModuleCVModulator] = { 1, { 3 } };
    s[kModulePlateReverb] = { 1, { 1 } };
    s[kModuleKarplusStrong] = { 1, { 1 } };
    s[kModuleSpringMass] = { 1, { 1 } };
    // Raw type numbers, matching positions in the name table less one: 10 is Reverb2, 92 is
    // MDALimiter. PlateReverb (30) is absent because it has a single output, set above. This loop
    // runs last, so a type listed here loses any spec assigned earlier.
    const int stereo[] = { 10, 22, 23, 24, 28, 29, 32, 33, 34, 40, 49, 63, 74, 75, 87, 88, 89, 90, 91, 92 };
    for (int t : stereo)
        s[(size_t) t] = { 2, { 1, 1 } };
    return s;
}

constexpr std::array<PortSpec, kModuleTypeTableSize> kPortSpecs = makePortSpecs();

// Packs eight types to a word, four bits each, which caps a count at 15. Type 10 with two outputs
// lands in word 1 as 2 << 8. Twelve words cover types 0-95; a larger table would index past the
// array and fail to compile.
constexpr std::array<uint32_t, 12> packCounts()
{
    std::array<uint32_t, 12> w {};
    for (int t = 0; t < kModuleTypeTableSize; ++t)
        w[(size_t) (t / 8)] |= (uint32_t) (kPortSpecs[(size_t) t].count & 15) << (4 * (t % 8));
    return w;
}

// Uses three bits per port, so kinds run 0-7 and ten ports fill 30 of the 32 bits. Oscillator's {
// 1, 5 } becomes 1 | (5 << 3) = 41.
constexpr std::array<uint32_t, kModuleTypeTableSize> packKinds()
{
    std::array<uint32_t, kModuleTypeTableSize> w {};
    for (int t = 0; t < kModuleTypeTableSize; ++t)
        for (int p = 0; p < kPortSpecs[(size_t) t].count; ++p)
            w[(size_t) t] |= (uint32_t) (kPortSpecs[(size_t) t].kinds[p] & 7) << (3 * p);
    return w;
}

constexpr std::array<uint32_t, 12> kCounts = packCounts();
constexpr std::array<uint32_t, kModuleTypeTableSize> kKinds = packKinds();
} // namespace

const uint32_t kModuleOutputCountTable[12] = { kCounts[0], kCounts[1], kCounts[2], kCounts[3],
                                               kCounts[4], kCounts[5], kCounts[6], kCounts[7],
                                               kCounts[8], kCounts[9], kCounts[10], kCounts[11] };

// The entries are written out by hand up to 92. If kModuleTypeTableSize grows, add the new ones
// here, or the tail is silently zero.
const uint32_t kModuleOutputKindTable[kModuleTypeTableSize] = {
#define KRM_K(i) kKinds[i]
    KRM_K(0), KRM_K(1), KRM_K(2), KRM_K(3), KRM_K(4), KRM_K(5), KRM_K(6), KRM_K(7), KRM_K(8), KRM_K(9),
    KRM_K(10), KRM_K(11), KRM_K(12), KRM_K(13), KRM_K(14), KRM_K(15), KRM_K(16), KRM_K(17), KRM_K(18), KRM_K(19),
    KRM_K(20), KRM_K(21), KRM_K(22), KRM_K(23), KRM_K(24), KRM_K(25), KRM_K(26), KRM_K(27), KRM_K(28), KRM_K(29),
    KRM_K(30), KRM_K(31), KRM_K(32), KRM_K(33), KRM_K(34), KRM_K(35), KRM_K(36), KRM_K(37), KRM_K(38), KRM_K(39),
    KRM_K(40), KRM_K(41), KRM_K(42), KRM_K(43), KRM_K(44), KRM_K(45), KRM_K(46), KRM_K(47), KRM_K(48), KRM_K(49),
    KRM_K(50), KRM_K(51), KRM_K(52), KRM_K(53), KRM_K(54), KRM_K(55), KRM_K(56), KRM_K(57), KRM_K(58), KRM_K(59),
    KRM_K(60), KRM_K(61), KRM_K(62), KRM_K(63), KRM_K(64), KRM_K(65), KRM_K(66), KRM_K(67), KRM_K(68), KRM_K(69),
    KRM_K(70), KRM_K(71), KRM_K(72), KRM_K(73), KRM_K(74), KRM_K(75), KRM_K(76), KRM_K(77), KRM_K(78), KRM_K(79),
    KRM_K(80), KRM_K(81), KRM_K(82), KRM_K(83), KRM_K(84), KRM_K(85), KRM_K(86), KRM_K(87), KRM_K(88), KRM_K(89),
    KRM_K(90), KRM_K(91), KRM_K(92)
#undef KRM_K
};

bool isHostedEffectType (int type) noexcept
{
    switch (type)
    {
        case kModuleReverb2: case kModuleBypass: case kModuleBitCrusher: case kModuleChorus:
        case kModuleDelay: case kModuleReverb: case kModulePlateReverb: case kModuleDistortion:
        case kModuleParamEQ: case kModuleAnalogDualPhaser: case kModuleCompressor:
        case kModuleMDADegrade: case kModuleMDAFlanger: case kModuleMDARoundPanner:
        case kModuleMDASubBass: case kModuleMDALimiter:
            return true;
        default:
            return false;
    }
}

// Input numbers are per type, so the same index can differ in meaning: input 0 is audio for Filter
// but not for Oscillator, whose audio input is 3.
bool isAudioInput (int type, int input) noexcept
{
    switch (type)
    {
        case kModuleOscillator: return input == 3;
        case kModuleFilter: case kModuleVca: case kModuleBodShift: case kModuleKarplusStrong: case kModuleSpringMass:
            return input == 0;
        case kModuleMiniMixer: return input >= 0 && input <= 4;
        case kModuleRingMod: return input == 1 || input == 2;
        case kModuleStereoFilter: case kModuleEffect: return input == 0 || input == 1;
        default: return false;
    }
}

const char* moduleTypeName (int type) noexcept
{
    return isValidModuleType (type) ? kModuleTypeNames[type + 1] : nullptr;
}

// Exact, case-sensitive match. Null and unknown names both give kFirstModuleType - 1; don't test
// for a negative result, since "OUT" legitimately returns -1.
int moduleTypeFromName (const char* name) noexcept
{
    if (name == nullptr)
        return kFirstModuleType - 1;
    for (int i = 0; i < kModuleTypeNameCount; ++i)
        if (std::strcmp (kModuleTypeNames[i], name) == 0)
            return i - 1;
    return kFirstModuleType - 1;
}

// Type -1 has a name but no table entry, so it reports 0 like any out-of-range type.
int getModuleOutputCount (int type) noexcept
{
    if (type < 0 || type >= kModuleTypeTableSize)
        return 0;
    return (int) ((kModuleOutputCountTable[type / 8] >> (4 * (type % 8))) & 15u);
}

// Returns 0 both for a bad type or port and for a real kind 0, so check the port against
// getModuleOutputCount first. The port limit also keeps the shift at 27 or less.
int getModuleOutputKind (int type, int port) noexcept
{
    if (type < 0 || type >= kModuleTypeTableSize || port < 0 || port > 9)
        return 0;
    return (int) ((kModuleOutputKindTable[type] >> (3 * port)) & 7u);
}

} // namespace VELTRUM
