// The open editor's hub that every view holds: listener registration per id
// for parameter changes, kernel messages and GUI messages; their delivery at
// once or posted to the message thread; parameter reads and changes; the four
// bubbles over the editor; preference properties; the MIDI and undo managers.
//
// The hub owns the parameter messenger. A message handed to sendGuiMessage,
// sendKernelMessage or dispatchKernelMessage belongs to the hub from then on
// and is deleted after the last listener of its id has seen it (also when
// nobody listens, and undelivered when its listeners left before a posted
// delivery). Message thread, except that loader threads may post.
//
// The bodies here are those of a hub without an instrument behind it
// (nothing is written, every parameter reads 0 and has no name, every
// property its default, no bubble opens, no undo manager); the editor
// answers them from the UI event manager, the processor and its bubbles.
#pragma once

#include "kernel/KernelEventServices.h"
#include "kernel/VJParameterMessenger.h"

namespace juce
{
class Component;
class UndoManager;
}

namespace VELTRUM
{
class VJGuiInterface : public KernelEventGuiInterface
{
public:
    static constexpr int kSelectionMessage = 34;

    ~VJGuiInterface() override = default;

    virtual void addParameterListener (int id, VJParameterListener* l) { mMessenger.addParameterListener (id, l); }
    // Removes that exact pair; the listener's other ids stay.
    virtual void removeParameterListener (int id, VJParameterListener* l) { mMessenger.removeParameterListener (id, l); }
    virtual void addKernelListener (int id, VJKernelListener* l) { mMessenger.addKernelListener (id, l); }
    virtual void removeKernelListener (int id, VJKernelListener* l) { mMessenger.removeKernelListener (id, l); }
    // At once; the message is deleted afterwards.
    void dispatchKernelMessage (int subId, VJKernelMessage* message) override { mMessenger.deliverKernelMessage (subId, message); }
    virtual void addGuiMessageListener (int id, VJGuiMessageListener* l) { mMessenger.addGuiMessageListener (id, l); }
    virtual void removeGuiMessageListener (int id, VJGuiMessageListener* l) { mMessenger.removeGuiMessageListener (id, l); }
    virtual void sendGuiMessage (int id, VJGuiMessage* message, bool synchronous) { mMessenger.postGuiMessage (id, message, synchronous); }
    virtual void sendKernelMessage (int id, VJKernelMessage* message, bool synchronous)
    {
        mMessenger.postKernelMessage (id, message, synchronous);
    }
    KernelEventMidiManager* getMidiManager() override { return nullptr; }

    // The gesture kinds a widget passes with a change.
    enum ChangeKind
    {
        kChangeBegin = 0,
        kChangeEnd = 1,
        kChangeValue = 2
    };
    // Sets the kernel parameter; with notify the value comes back to every
    // parameter listener of the id later, posted, never during the call.
    virtual void changeParameter (int /*kind*/, int /*id*/, float /*value*/, bool /*notify*/, bool /*flagA*/,
                                  bool /*flagB*/) {}
    virtual float getParameter (int /*id*/) { return 0.0f; }
    // Tells the listeners of id without changing a value. An id of
    // VJParameterMessenger::kStateIdOffset or more reaches parameterStateChanged
    // of the listeners of id - kStateIdOffset instead.
    virtual void broadcastParameterChange (int id, float value, bool synchronous)
    {
        mMessenger.postParameterChange (id, value, synchronous);
    }
    virtual juce::String getParameterName (int /*id*/) { return {}; }
    virtual juce::String getParameterTextForValue (int /*id*/, float /*value*/) { return {}; }
    virtual juce::String getParameterText (int /*id*/) { return {}; }
    virtual bool hasParameterText (int /*id*/) { return false; }

    // Bubbles beside a widget. While a MIDI-learn bubble is open the text and
    // value bubbles stay closed; opening either of those closes both learn
    // bubbles; opening one learn bubble closes the value bubble and the other.
    virtual void showTextBubble (const juce::String& /*text*/, juce::Component* /*target*/) {}
    virtual void setTextBubbleText (const juce::String& /*text*/) {}
    virtual void hideTextBubble() {}
    virtual void showParameterBubble (int /*id*/, juce::Component* /*target*/) {}
    virtual void hideParameterBubble() {}
    // The note bubble for pads, bank and pattern buttons; the controller
    // bubble for knobs and switches.
    virtual void showMidiNoteBubble (int /*id*/, juce::Component* /*target*/) {}
    virtual void hideMidiNoteBubble() {}
    virtual void showMidiCCBubble (int /*id*/, juce::Component* /*target*/) {}
    virtual void hideMidiCCBubble() {}

    virtual juce::String getProperty (const juce::String& /*key*/, const juce::String& fallback) { return fallback; }
    virtual int getIntProperty (const juce::String& /*key*/, int fallback) { return fallback; }
    virtual void setIntProperty (const juce::String& /*key*/, int /*value*/) {}
    virtual void setProperty (const juce::String& /*key*/, const juce::String& /*value*/) {}
    // The processor's undo manager, on which views begin transactions; null
    // without an instrument.
    virtual juce::UndoManager* getUndoManager() { return nullptr; }

    // Whether motion plays the parameter (its motion-enable parameter is on).
    virtual bool isMotionEnabled (int /*id*/) { return false; }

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
