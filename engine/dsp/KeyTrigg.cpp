// The KeyTrigg module: a holder of its "trig state" for the voice code; it has
// no block process.
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
namespace
{
constexpr int kKeyTriggTrigState = 4; // value id

struct KeyTriggModule
{
    ModuleHeader header;
    Signal* outputs[1];
    float trigState;
};
static_assert (moduleRecordFits<KeyTriggModule> (kModuleKeyTrigg), "the KeyTrigg record fits its pool");
} // namespace

KRM_MODULE_INIT (KeyTrigg)
{
    (void) voiceIndex; (void) type; (void) globals;
    reinterpret_cast<KeyTriggModule&> (module).trigState = values != nullptr ? ValueRecordRef (*values).getFloat (kKeyTriggTrigState) : 0.0f;
}

KRM_MODULE_DESTROY (KeyTrigg)
{
    if (Signal* out = getModuleOutput (module, 0))
        fillSignal (*out, 0.0f);
}

} // namespace VELTRUM
