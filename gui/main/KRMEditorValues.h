// How the editor's own handlers set a kernel parameter: stored through the
// UI event manager (and sent to the kernel when asked), then, with notify,
// posted to the parameter listeners of the id, never during the call.
#pragma once

#include "kernel/KRMUIEventManager.h"
#include "kernel/VJGuiInterface.h"

namespace VELTRUM
{
inline void setEditorParameter (KRMUIEventManager* manager, VJGuiInterface& hub, int id, float value, bool notify,
                                bool sendToKernel)
{
    if (manager != nullptr)
        manager->setParameter (id, value, sendToKernel, false, true, false, true, false, true);
    if (notify)
        hub.broadcastParameterChange (id, value, false);
}
} // namespace VELTRUM
