// The ProgInputs module (type 47, one per drum program): four control outputs
// whose rest value is -0.5; a reader of output 1 also receives its voice's
// key pressure (added by the modulation summing).
#include "engine/dsp/ModuleGlue.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{

KRM_MODULE_INIT (ProgInputs)
{
    (void) values; (void) voiceIndex; (void) type;
    if (globals != nullptr)
        for (float& p : globals->mVoicePressure)
            p = -0.5f;
    for (int port = 0; port < 4; ++port)
        fillOutput (module, port, -0.5f);
}

} // namespace VELTRUM
