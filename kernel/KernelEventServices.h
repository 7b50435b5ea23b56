// What the kernel event dispatcher asks of the objects around it on the
// message thread: the processor, the UI event manager, the editor's MIDI
// manager and the open editor's hub. Each is a small interface that its
// owner implements, so that the dispatcher is tested against fakes.
#pragma once

#include "kernel/VJParameterMessenger.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;

// The product's undoable actions: the framework's action with a name that
// its creator may set after building it.
class KRMUndoableAction : public juce::UndoableAction
{
public:
    virtual juce::String getActionName() const = 0;
    virtual void setActionName (const juce::String&) {}
};

// The MIDI manager as kernel events reach it (VeltrumMidiManager, a layer
// above, implements it).
class KernelEventMidiManager
{
public:
    virtual ~KernelEventMidiManager() = default;
    // Event 12: the general listeners first, then the parameter listeners.
    virtual void parameterChangedByKernel (int id, float value) = 0;
    // Event 18: the change notification, then handleMidiMessage.
    virtual void midiFromKernel (const juce::MidiMessage& message) = 0;
    // Event 83/24: the two activity indicators (learn display).
    virtual void controllerLearned (int controller) = 0;
    virtual void noteLearned (int note) = 0;
};

// The UI event manager's operations that kernel events call (implemented by
// KRMUIEventManager).
class KernelEventUIManager
{
public:
    virtual ~KernelEventUIManager() = default;
    // The processor's MIDI manager (event 12 reaches it with or without an editor).
    virtual KernelEventMidiManager* getMidiManager() = 0;
    // Command 83/36: an edit the kernel reported has settled at value.
    virtual bool sendEditEnd (int id, float value) = 0;
    // Command 83/44: a motion lane of a track changed (kAllTracks and
    // kAllLanes name every one).
    static constexpr int kAllTracks = 16, kAllLanes = 39;
    virtual bool sendMotionLaneChanged (int track, int lane) = 0;
    virtual void programsReloaded (int mask) = 0;   // event 90
    virtual void setKernelReady (int mask) = 0;     // event 93
    virtual void loadStopAcknowledged() = 0;        // event 83/13
    virtual bool syncWithKernel() = 0;              // event 83/20
    virtual void storeDrumInUserPreset() = 0;       // event 83/43
};

// The open editor's hub, as far as kernel events need it.
class KernelEventGuiInterface
{
public:
    virtual ~KernelEventGuiInterface() = default;
    virtual KernelEventMidiManager* getMidiManager() = 0;
    // Delivers a kernel event at once to the kernel listeners of the sub-id;
    // takes the message.
    virtual void dispatchKernelMessage (int subId, VJKernelMessage* message) = 0;
};

// The processor's side.
class KernelEventProcessor
{
public:
    virtual ~KernelEventProcessor() = default;

    virtual float getParameter (int id) = 0;
    virtual juce::String getParameterName (int id) = 0;
    // Passes a change to the host for ids below 767.
    virtual void notifyHostParameter (int id, float value) = 0;
    // Ids whose changes are reported and become undo steps.
    virtual bool isReportedParameter (int id) = 0;
    virtual void beginParameterChangeGesture (int id) = 0;
    virtual void endParameterChangeGesture (int id) = 0;
    // The processor's own gesture marks of ids 3, 4, 6, 109 and 110.
    virtual void clearGestureMark (int id) = 0;
    // Takes the action (also when it cannot keep it).
    virtual void performUndoableAction (juce::UndoableAction* action, const juce::String& name) = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void setCurrentProgram (int program) = 0;
    virtual KRMPatternRecallInfoReader* getPatternStore() = 0;

    // The pattern copier's copy of the store (see KRMSoftwareKernel): its
    // sequence number (odd while a copy is written), whether no copy is
    // posted or running, and the buffer. Null buffer: no copier.
    virtual uint32_t patternCopySequence() = 0;
    virtual bool isPatternCopyComplete() = 0;
    virtual const uint8_t* patternCopyBuffer() = 0;

    // Undo actions. A parameter change from oldValue to newValue, already made.
    virtual KRMUndoableAction* createParameterAction (int id, float newValue, float oldValue) = 0;
    // A snapshot of the pattern store taken now from `source` (the live
    // store when null), restored over the live store on undo.
    virtual KRMUndoableAction* createPatternSnapshot (const juce::String& name, const uint8_t* source) = 0;
    // A pattern or song edit decided on the kernel side (events 83/39, 83/45),
    // from the event's payload words; null when it cannot be built.
    virtual KRMUndoableAction* createPatternEditAction (const int32_t* words, int count) = 0;
    virtual KRMUndoableAction* createSongEditAction (const int32_t* words, int count) = 0;
};

} // namespace VELTRUM
