// The open editor's hub that every view holds: it owns the parameter
// messenger and forwards listener registration and delivery to it. The
// editor derives from it and supplies its MIDI manager.
#pragma once

#include "kernel/KernelEventServices.h"
#include "kernel/VJParameterMessenger.h"

namespace juce
{
class Component;
}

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

    //==========================================================================
    // What the widgets ask of the editor. The editor component answers these
    // from the UI event manager, the processor and its preference set; the
    // defaults are those of a hub without an instrument behind it (nothing is
    // written, every parameter reads 0, every property its default, no bubble
    // opens).

    // The gesture kinds a widget passes with a change.
    enum ChangeKind
    {
        kChangeBegin = 0,
        kChangeEnd = 1,
        kChangeValue = 2
    };

    virtual float getParameter (int /*id*/) { return 0.0f; }
    // Sets the kernel parameter; with notify the value comes back to every
    // parameter listener of the id later, posted, never during the call.
    virtual void changeParameter (int /*kind*/, int /*id*/, float /*value*/, bool /*notify*/, bool /*flagA*/,
                                  bool /*flagB*/) {}
    virtual juce::String getParameterName (int /*id*/) { return {}; }
    virtual juce::String getParameterText (int /*id*/) { return {}; }
    virtual juce::String getProperty (const juce::String& /*key*/, const juce::String& fallback) { return fallback; }
    virtual int getIntProperty (const juce::String& /*key*/, int fallback) { return fallback; }
    // Whether motion plays the parameter (its motion-enable parameter is on).
    virtual bool isMotionEnabled (int /*id*/) { return false; }

    // Bubbles beside a widget: the value bubble of a parameter and the two
    // MIDI-learn bubbles (controller for knobs and switches, note for pads,
    // bank and pattern buttons).
    virtual void showParameterBubble (int /*id*/, juce::Component* /*target*/) {}
    virtual void hideParameterBubble() {}
    virtual void showMidiCCBubble (int /*id*/, juce::Component* /*target*/) {}
    virtual void showMidiNoteBubble (int /*id*/, juce::Component* /*target*/) {}

private:
    VJParameterMessenger mMessenger;
};

} // namespace VELTRUM
