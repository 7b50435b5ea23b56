// The open editor's hub that every view holds: it owns the parameter
// messenger and forwards listener registration and delivery to it. The
// editor derives from it and supplies its MIDI manager.
#pragma once

#include "kernel/KernelEventServices.h"
#include "kernel/VJParameterMessenger.h"

namespace VELTRUM
{
class VJGuiInterface : public KernelEventGuiInterface
{
public:
    static constexpr int kSelectionMessage = 34;

    ~VJGuiInterface() override = default;

    void addParameterListener (int id, VJParameterListener* l) { mMessenger.addParameterListener (id, l); }
    void removeParameterListener (int id, VJParameterListener* l) { mMessenger.removeParameterListener (id, l); }
    void addKernelListener (int id, VJKernelListener* l) { mMessenger.addKernelListener (id, l); }
    void removeKernelListener (int id, VJKernelListener* l) { mMessenger.removeKernelListener (id, l); }
    void addGuiMessageListener (int id, VJGuiMessageListener* l) { mMessenger.addGuiMessageListener (id, l); }
    void removeGuiMessageListener (int id, VJGuiMessageListener* l) { mMessenger.removeGuiMessageListener (id, l); }

    void dispatchKernelMessage (int subId, VJKernelMessage* message) override { mMessenger.deliverKernelMessage (subId, message); }
    void sendGuiMessage (int id, VJGuiMessage* message, bool synchronous) { mMessenger.postGuiMessage (id, message, synchronous); }
    void sendKernelMessage (int id, VJKernelMessage* message, bool synchronous) { mMessenger.postKernelMessage (id, message, synchronous); }
    void broadcastParameterChange (int id, float value, bool synchronous) { mMessenger.postParameterChange (id, value, synchronous); }

    // GUI message 34, posted, with an empty string list and two ints.
    void postMessage34 (int a, int b)
    {
        auto* m = new VJGuiMessageWithMultipleString (2, 0);
        m->ints[0] = a;
        m->ints[1] = b;
        sendGuiMessage (kSelectionMessage, m, false);
    }
    void postMessage34Reset() { postMessage34 (-1, -1); }

    VJParameterMessenger& messenger() noexcept { return mMessenger; }

private:
    VJParameterMessenger mMessenger;
};

} // namespace VELTRUM
