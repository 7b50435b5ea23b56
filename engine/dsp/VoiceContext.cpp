#include "engine/dsp/VoiceContext.h"

namespace VELTRUM
{

ProgramVoiceValues programVoiceValues (const ModuleHeader&) noexcept
{
    // STAND-IN until the drum programs are built: they own the ProgramHeader
    // record, the pitch bend and the pitch offsets, and the engine settings own
    // the tuning reference. Until then every program plays without glide, bend,
    // offset or detune at A = 440 Hz.
    return ProgramVoiceValues();
}

} // namespace VELTRUM
