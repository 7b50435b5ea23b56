/*
 * Tells the kernel about a module's state reset at most once, latching on the flag that the module
 * keeps beside its state.
 */
#include "engine/dsp/StateGuard.h"

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMessenger.h"

namespace VELTRUM
{
namespace guard
{

void noticeReset (const ModuleHeader& module, ResetNotice& notice) noexcept
{
    if (notice.mReported)
        return;
    // The latch closes before the kernel is looked up, so a first reset without a kernel uses up
    // the notice as well.
    notice.mReported = true;
    KernelMessenger* kernel = module.globals != nullptr ? module.globals->mKernel[0] : nullptr;
    if (kernel == nullptr)
        return;
    const ModuleRecordHeader* identity = module.valueRecord != nullptr ? &module.valueRecord->mHeader : nullptr;
    // Without a value record, program and slot go out as 0.
    const int32_t payload[4] = { identity != nullptr ? getRecordProgram (*identity) : 0,
                                 identity != nullptr ? getRecordSlot (*identity) : 0, getModuleType (module),
                                 module.voiceIndex() };
    kernel->postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, KernelCommand::kEventModuleReset, 0, 0),
                       (int) sizeof (payload), payload);
}

} // namespace guard
} // namespace VELTRUM
