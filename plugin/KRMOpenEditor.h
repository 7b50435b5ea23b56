// What the processor's side (undo actions, loaders, kernel events) asks of
// the open editor: its hub, its parameter setter and a refresh of the views
// from the current project. The editor's layer implements it; the processor
// knows the one open editor of its instance while it lives.
#pragma once

#include "kernel/VJGuiInterface.h"

namespace VELTRUM
{
class KRMOpenEditor
{
public:
    virtual ~KRMOpenEditor() = default;
    virtual VJGuiInterface& hub() = 0;
    // Stores the value (sent to the kernel with sendToKernel) and, with
    // notify, posts it to the parameter listeners of the id.
    virtual void setParameterValue (int id, float value, bool notify, bool sendToKernel, bool flagA, bool flagB) = 0;
    // The views take the current project preset again (after loads and undo).
    virtual void refreshCurrentPreset() = 0;
};
} // namespace VELTRUM
