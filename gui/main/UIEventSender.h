// The base part of the editor's sections and channel views: the editor hub
// and two context pointers handed down by the owner, none of them owned.
#pragma once

#include "kernel/VJGuiInterface.h"

namespace VELTRUM
{
class UIEventSender
{
public:
    UIEventSender (VJGuiInterface* gui, void* context1, void* context2)
        : mGui (gui), mContext1 (context1), mContext2 (context2)
    {
    }
    virtual ~UIEventSender() = default;

    void addKernelListener (int id, VJKernelListener* listener)
    {
        if (mGui != nullptr)
            mGui->addKernelListener (id, listener);
    }
    void removeKernelListener (int id, VJKernelListener* listener)
    {
        if (mGui != nullptr)
            mGui->removeKernelListener (id, listener);
    }

protected:
    VJGuiInterface* mGui;
    void* mContext1;
    void* mContext2;
};
} // namespace VELTRUM
