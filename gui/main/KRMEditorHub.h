// The editor's non-visual part over one processor: widgets read parameters
// from the UI event manager and write them through its parameter setter; a
// notified write, and every change the kernel reports (host automation, the
// controller, MIDI), comes back to the parameter listeners posted to the
// message thread, so widgets only ever move there.
//
// While it lives the processor's kernel knows an editor is open, its event
// dispatcher hands kernel events to this hub, the UI event manager and the
// library's loaders post to it, and it hears the MIDI manager's learned
// notes and MIDI-driven changes. Headless tests use it on its own; the
// editor (VeltrumAudioFilterEditor and KRMEditorComponent) is built on it
// and adds the bubbles and the views. Message thread only.
#pragma once

#include "kernel/VJGuiInterface.h"
#include "midi/VeltrumMidiManager.h"
#include "plugin/KRMOpenEditor.h"

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMUIEventManager;

class KRMEditorHub : public VJGuiInterface, public KRMOpenEditor, private VeltrumMidiManagerListener
{
public:
    explicit KRMEditorHub (KRMAudioProcessor& processor);
    ~KRMEditorHub() override;

    /** Sets the kernel parameter (sent to the kernel, kept in the store) and,
        with notify, posts the value to its listeners. */
    void setParameterValue (int id, float value, bool notify, bool sendToKernel, bool flagA, bool flagB) override;
    VJGuiInterface& hub() override { return *this; }
    // A hub without views has nothing to refresh.
    void refreshCurrentPreset() override {}

    float getParameter (int id) override;
    // The gesture kind and the two flags are taken and not used: every kind
    // sets the value (no host gesture opens).
    void changeParameter (int kind, int id, float value, bool notify, bool flagA, bool flagB) override;
    juce::String getParameterName (int id) override;
    juce::String getParameterTextForValue (int id, float value) override;
    juce::String getParameterText (int id) override;
    // Every parameter has a display text of its own.
    bool hasParameterText (int) override { return true; }
    KernelEventMidiManager* getMidiManager() override;
    juce::UndoManager* getUndoManager() override;
    bool isMotionEnabled (int id) override;
    void setMotionEnabled (int id, bool on);

    KRMAudioProcessor& getProcessor() noexcept { return mProcessor; }
    KRMUIEventManager* getUIEventManager() const noexcept { return mManager; }

protected:
    // Lets every registration with the processor go (idempotent): a closing
    // editor calls it before its views are deleted.
    void disconnect();

private:
    void parameterChangedByMidi (int id, float value) override;
    // A pad's trigger note learned: the pads no longer follow a drum-map model.
    void noteAssignmentChanged (int controlId, int note) override;

    KRMAudioProcessor& mProcessor;
    KRMUIEventManager* const mManager;
    bool mConnected = false;
};
} // namespace VELTRUM
