#pragma once
// Helpers the voice modules share for reading their inputs and writing their
// outputs through the module runtime.

#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/ModuleRuntime.h"

#include <new>

namespace VELTRUM
{

/** The module's own record type over its header (the instance's pool element). */
template <typename Record>
Record& moduleRecord (ModuleHeader& module) noexcept
{
    return *reinterpret_cast<Record*> (&module);
}

template <typename Record>
const Record& moduleRecord (const ModuleHeader& module) noexcept
{
    return *reinterpret_cast<const Record*> (&module);
}

/** The 32 samples of an audio output port, null when nothing reads it. */
inline float* audioOutput (ModuleHeader& module, int port) noexcept
{
    Signal* s = getModuleOutput (module, port);
    return s != nullptr && s->valueCount() == 32 ? s->values : nullptr;
}

/** Sets every value of an output port (a port nobody reads absorbs it). */
inline void fillOutput (ModuleHeader& module, int port, float value) noexcept
{
    if (Signal* s = getModuleOutput (module, port))
        fillSignal (*s, value);
}

inline float moduleSampleRate (const ModuleHeader& module) noexcept
{
    return module.globals != nullptr ? module.globals->mSampleRate : 44100.0f;
}

inline int moduleInstance (const ModuleHeader& module) noexcept
{
    return module.valueRecord != nullptr ? getRecordInstance (module.valueRecord->mHeader) : 0;
}

} // namespace VELTRUM
