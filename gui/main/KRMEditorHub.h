// The hub an open editor gives its widgets, over one processor: widgets read
// parameters from the UI event manager and write them through its parameter
// setter; a notified write, and every change the kernel reports (host
// automation, the controller, MIDI), comes back to the parameter listeners
// posted to the message thread, so widgets only ever move there.
//
// While it lives the processor's kernel knows an editor is open, its event
// dispatcher hands kernel events to this hub and the UI event manager posts
// to it. Message thread only.
//
// STAND-IN: the editor component is not built yet. Until it is, this hub has
// no preference set (every property reads its default), opens no value or
// learn bubble and answers no motion state; the editor derives from it and
// supplies those.
#pragma once

#include "kernel/VJGuiInterface.h"
#include "midi/VeltrumMidiManager.h"

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMUIEventManager;

class KRMEditorHub : public VJGuiInterface, private VeltrumMidiManagerListener
{
public:
    explicit KRMEditorHub (KRMAudioProcessor& processor);
    ~KRMEditorHub() override;

    /** Sets the kernel parameter (sent to the kernel, kept in the store) and,
        with notify, posts the value to its listeners. */
    void setParameterValue (int id, float value, bool notify, bool sendToKernel, bool flagA, bool flagB);

    float getParameter (int id) override;
    // The gesture kind and the two flags are taken and not used: every kind
    // sets the value.
    void changeParameter (int kind, int id, float value, bool notify, bool flagA, bool flagB) override;
    juce::String getParameterName (int id) override;
    juce::String getParameterText (int id) override;
    KernelEventMidiManager* getMidiManager() override;

private:
    void parameterChangedByMidi (int id, float value) override;

    KRMAudioProcessor& mProcessor;
    KRMUIEventManager* const mManager;
};
} // namespace VELTRUM
