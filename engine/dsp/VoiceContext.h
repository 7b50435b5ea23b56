#pragma once
// What the voice modules read of their drum program and the engine's global
// settings: the program's mode word, glide time and detune amounts (its
// ProgramHeader value record), its pitch bend and pitch offset, the kernel's
// global pitch offset and the tuning reference.

#include <cstdint>

namespace VELTRUM
{
struct ModuleHeader;

/** Value ids of the ProgramHeader record that the oscillators and filters read. */
enum ProgramHeaderDetuneId : int
{
    kProgramHeaderVoiceDetune = 7,  ///< mVoiceDetuneValue
    kProgramHeaderUnisonDetune = 8  ///< mUnisonDetune
};

struct ProgramVoiceValues
{
    uint32_t modeWord = 0;        ///< ProgramHeader value id 4
    float glideTime = 0.0f;       ///< value id 5
    float voiceDetune = 0.0f;     ///< V1, value id 7
    float unisonDetune = 0.0f;    ///< V2, value id 8
    float pitchBend = 0.0f;       ///< -0.5 .. 0.5
    float programPitchOffset = 0.0f;
    float globalPitchOffset = 0.0f;
    float tuningReference = 440.0f;
    bool monoLegato = false;      ///< a mono priority mode with legato on

    int glideMode() const noexcept { return (int) ((modeWord >> 12) & 3u); }
    bool bendEnabled() const noexcept { return (modeWord & (1u << 3)) != 0; }
    int bendRange() const noexcept { return (int) ((modeWord >> 4) & 31u); }
};

/** The values of the program a module belongs to (its record's program number). */
ProgramVoiceValues programVoiceValues (const ModuleHeader& module) noexcept;

/** Where a voice's oscillators and filters sit, for their detune spread: the
    sample rate, the module's voice index and instance, and the program's detune. */
struct VoiceDetune
{
    float sampleRate = 44100.0f;
    int voiceIndex = 0;        ///< 6-bit voice index of the module
    int instance = 0;          ///< instance number 0..15
    float voiceDetune = 0.0f;  ///< the program's voice detune V1
    float unisonDetune = 0.0f; ///< the program's unison detune V2
};

/** The detune context of a module in its voice and program. */
VoiceDetune voiceDetuneOf (const ModuleHeader& module) noexcept;

} // namespace VELTRUM
