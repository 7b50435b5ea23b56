#include "engine/dsp/VoiceContext.h"

#include "engine/Program.h"
#include "kernel/KernelGlobals.h"

namespace VELTRUM
{
namespace
{
const Program* programOf (const ModuleHeader& module) noexcept
{
    if (module.globals == nullptr || module.valueRecord == nullptr || module.globals->mDrumProgramTable == nullptr)
        return nullptr;
    const int number = getRecordProgram (module.valueRecord->mHeader); // 1-16
    if (number < 1 || number > 16)
        return nullptr;
    auto* const* table = static_cast<KernelProgramInterface* const*> (module.globals->mDrumProgramTable);
    return dynamic_cast<const Program*> (table[number - 1]);
}
} // namespace

ProgramVoiceValues programVoiceValues (const ModuleHeader& module) noexcept
{
    ProgramVoiceValues v;
    const Program* program = programOf (module);
    if (program == nullptr)
        return v;
    // The record is read, never written: the cast only reaches the const record.
    const ValueRecordRef header (const_cast<Program*> (program)->record (kSlotProgramHeader));
    v.modeWord = header.bits (kProgramHeaderModeWord);
    v.glideTime = header.getFloat (kProgramHeaderGlideTime);
    v.voiceDetune = header.getFloat (kProgramHeaderVoiceDetune);
    v.unisonDetune = header.getFloat (kProgramHeaderUnisonDetune);
    v.monoLegato = program->isMonoLegato();
    // STAND-IN: the kernel does not keep the programs' pitch bend yet (its
    // setPitchBend stores nothing), nor a per-program or global pitch offset or
    // a tuning reference; until it does, notes play unbent at A = 440 Hz.
    return v;
}

} // namespace VELTRUM
