// STAND-INS for the module types whose DSP is not built yet. Each type has
// one block below: it silences the module's outputs and keeps no state. To
// build a type, delete its block here and define the same routines (declared
// in engine/ModuleRoutines.h) in engine/dsp/Name.cpp.
#include "engine/ModuleRoutines.h"

namespace VELTRUM
{
} // namespace VELTRUM
