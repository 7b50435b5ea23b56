#pragma once
// What the voice modules read of their drum program and the engine's global
// settings: the program's mode word, glide time and detune amounts (its
// ProgramHeader value record), its pitch bend, and the instrument's master
// tuning (the top program's GlobalKernelSettings: tune and transpose).

#include <cstdint>

namespace VELTRUM
{
struct ModuleHeader;
struct KernelGlobals;
class Program;

/** Value ids of the top program's GlobalKernelSettings record that the voices read. */
enum GlobalKernelSettingsId : int
{
    kSettingsTranspose = 5, ///< int: semitones
    kSettingsTune = 6       ///< Hz: the tuning reference, 420..460
};

/** The tuning reference the oscillators' pitch ratios are made for. */
constexpr float kStandardTuning = 440.0f;
/** A stored transpose is held to this many semitones either way. */
constexpr int kMaxTranspose = 48;

/** The instrument's master tuning. Every pitched source of a voice (oscillators,
    strings, spring-mass models, samples) moves by it, whether or not the drum
    follows the key: a drum's pitch rarely does. */
struct MasterTuning
{
    float reference = kStandardTuning; ///< Hz
    int transpose = 0;                 ///< semitones

    /** The pitch shift against A = 440 Hz and no transpose, in semitones. */
    float semitones() const noexcept;
    /** The same as a frequency ratio. */
    float ratio() const noexcept;
};

/** The master tuning the globals point at (the standard one before any settings
    have arrived, or without globals). */
MasterTuning masterTuning (const KernelGlobals* globals) noexcept;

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
    MasterTuning tuning;
    bool monoLegato = false;      ///< a mono priority mode with legato on

    int glideMode() const noexcept { return (int) ((modeWord >> 12) & 3u); }
    bool bendEnabled() const noexcept { return (modeWord & (1u << 3)) != 0; }
    int bendRange() const noexcept { return (int) ((modeWord >> 4) & 31u); }
};

/** The values of the program a module belongs to (its record's program number):
    the ones its program holds for a voice pass, else read afresh. */
ProgramVoiceValues programVoiceValues (const ModuleHeader& module) noexcept;
/** The same read from a program's records and the globals. */
ProgramVoiceValues readProgramVoiceValues (const Program& program, const KernelGlobals* globals) noexcept;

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
/** The same with the program's values already read. */
VoiceDetune voiceDetuneOf (const ModuleHeader& module, const ProgramVoiceValues& program) noexcept;

} // namespace VELTRUM
