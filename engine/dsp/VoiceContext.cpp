/*
 * Collects the tuning, glide, bend and detune values that a voice module works with. A module's
 * value record gives its program number, the globals turn that into a program, and the program's
 * header record and the settings record supply the values. Where a link in that chain is absent,
 * the defaults of the result structs stand in.
 */
#include "engine/dsp/VoiceContext.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/Program.h"
#include "tables/DspTables.h"

#include <cmath>

namespace VELTRUM
{
// An octave of reference is 12 semitones: a reference of 220 Hz with a transpose of 12 gives 12 -
// 12 = 0.
float MasterTuning::semitones() const noexcept
{
    return (float) transpose + 12.0f * std::log2 (reference / kStandardTuning);
}

float MasterTuning::ratio() const noexcept
{
    return reference / kStandardTuning * semitoneRatio ((float) transpose);
}

MasterTuning masterTuning (const KernelGlobals* globals) noexcept
{
    MasterTuning t;
    if (globals == nullptr || globals->mSettingsRecord == nullptr)
        return t;
    const ValueRecordRef settings (*static_cast<ModuleValueRecord*> (globals->mSettingsRecord));
    // A cleared record (no settings block yet) holds 0 Hz: the reference stays at
    // A = 440 Hz until a block names one of the 420-460 Hz the setting can give.
    const float reference = settings.getFloat (kSettingsTune);
    // The accepted range is 220 to 880 Hz. A NaN fails both comparisons, so it also leaves the
    // default in place.
    if (reference >= 0.5f * kStandardTuning && reference <= 2.0f * kStandardTuning)
        t.reference = reference;
    const int transpose = settings.getInt (kSettingsTranspose);
    // A stored 60 becomes 48 and a stored -60 becomes -48.
    t.transpose = transpose < -kMaxTranspose ? -kMaxTranspose : (transpose > kMaxTranspose ? kMaxTranspose : transpose);
    return t;
}

ProgramVoiceValues readProgramVoiceValues (const Program& program, const KernelGlobals* globals) noexcept
{
    ProgramVoiceValues v;
    v.tuning = masterTuning (globals);
    const ValueRecordRef header (const_cast<Program&> (program).record (kSlotProgramHeader));
    v.modeWord = header.bits (kProgramHeaderModeWord);
    v.glideTime = header.getFloat (kProgramHeaderGlideTime);
    v.voiceDetune = header.getFloat (kProgramHeaderVoiceDetune);
    v.unisonDetune = header.getFloat (kProgramHeaderUnisonDetune);
    v.monoLegato = program.isMonoLegato();
    v.pitchBend = program.pitchBend();
    return v;
}

ProgramVoiceValues programVoiceValues (const ModuleHeader& module) noexcept
{
    // Both pointers are checked before either is followed; without them the program stays null and
    // only the tuning is filled in below.
    Program* program = module.globals != nullptr && module.valueRecord != nullptr
                           ? programOf (*module.globals, getRecordProgram (module.valueRecord->mHeader))
                           : nullptr;
    if (program == nullptr)
    {
        ProgramVoiceValues v;
        v.tuning = masterTuning (module.globals);
        return v;
    }
    // Held values are returned as a copy, so the caller's set does not change if the program's
    // does.
    if (const ProgramVoiceValues* held = program->heldVoiceValues (module.globals))
        return *held;
    return readProgramVoiceValues (*program, module.globals);
}

VoiceDetune voiceDetuneOf (const ModuleHeader& module) noexcept
{
    return voiceDetuneOf (module, programVoiceValues (module));
}

// Takes values the caller has already read, which spares a second program lookup for the same
// module.
VoiceDetune voiceDetuneOf (const ModuleHeader& module, const ProgramVoiceValues& program) noexcept
{
    VoiceDetune d;
    d.sampleRate = moduleSampleRate (module);
    d.voiceIndex = module.voiceIndex();
    d.instance = moduleInstance (module);
    d.voiceDetune = program.voiceDetune;
    d.unisonDetune = program.unisonDetune;
    return d;
}

} // namespace VELTRUM
