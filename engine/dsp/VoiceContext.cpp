#include "engine/dsp/VoiceContext.h"

#include "engine/dsp/ModuleGlue.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/Program.h"

namespace VELTRUM
{
ProgramVoiceValues programVoiceValues (const ModuleHeader& module) noexcept
{
    ProgramVoiceValues v;
    if (module.globals == nullptr || module.valueRecord == nullptr)
        return v;
    Program* program = programOf (*module.globals, getRecordProgram (module.valueRecord->mHeader));
    if (program == nullptr)
        return v;
    const ValueRecordRef header (program->record (kSlotProgramHeader));
    v.modeWord = header.bits (kProgramHeaderModeWord);
    v.glideTime = header.getFloat (kProgramHeaderGlideTime);
    v.voiceDetune = header.getFloat (kProgramHeaderVoiceDetune);
    v.unisonDetune = header.getFloat (kProgramHeaderUnisonDetune);
    v.monoLegato = program->isMonoLegato();
    v.pitchBend = program->pitchBend();
    // STAND-IN: the kernel keeps no per-program or global pitch offset and the
    // engine settings no tuning reference yet; until they do, notes play without
    // offset at A = 440 Hz.
    return v;
}

VoiceDetune voiceDetuneOf (const ModuleHeader& module) noexcept
{
    const ProgramVoiceValues program = programVoiceValues (module);
    VoiceDetune d;
    d.sampleRate = moduleSampleRate (module);
    d.voiceIndex = module.voiceIndex();
    d.instance = moduleInstance (module);
    d.voiceDetune = program.voiceDetune;
    d.unisonDetune = program.unisonDetune;
    return d;
}

} // namespace VELTRUM
