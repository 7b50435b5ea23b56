/*
 * Connects an editor to its processor and carries parameter values between the widgets and the UI
 * event manager. The constructor registers the hub with the kernel, the dispatcher, the manager,
 * the processor and the MIDI manager; disconnect undoes this in reverse order. Writes go through
 * setParameterValue, which stores first and broadcasts second.
 */
#include "gui/main/KRMEditorHub.h"

#include "kernel/KRMKernelEventDispatcher.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMUIEventManager.h"
#include "plugin/KRMAudioProcessor.h"

namespace VELTRUM
{
KRMEditorHub::KRMEditorHub (KRMAudioProcessor& processor)
    : mProcessor (processor), mManager (processor.getUIEventManager())
{
    if (auto* kernel = mProcessor.getKernel())
        kernel->setEditorOpen (true);
    if (auto* dispatcher = mProcessor.getKernelEventDispatcher())
        dispatcher->setGuiInterface (this);
    if (mManager != nullptr)
        mManager->setEditor (this);
    mProcessor.setOpenEditor (this);
    auto& midi = mProcessor.getMidiManager();
    midi.addParameterListener (this);
    midi.addNoteAssignmentListener (this);
    mConnected = true;
}

KRMEditorHub::~KRMEditorHub() { disconnect(); }

void KRMEditorHub::disconnect()
{
    if (! mConnected)
        return;
    // Cleared before anything is released, so a call that comes back in meanwhile, or the later
    // one from the destructor, returns at once.
    mConnected = false;
    auto& midi = mProcessor.getMidiManager();
    midi.removeNoteAssignmentListener (this);
    midi.removeParameterListener (this);
    mProcessor.setOpenEditor (nullptr);
    if (mManager != nullptr)
        mManager->setEditor (nullptr);
    if (auto* dispatcher = mProcessor.getKernelEventDispatcher())
        dispatcher->setGuiInterface (nullptr);
    if (auto* kernel = mProcessor.getKernel())
        kernel->setEditorOpen (false);
}

void KRMEditorHub::setParameterValue (int id, float value, bool notify, bool sendToKernel, bool flagA, bool flagB)
{
    // Comes before the broadcast, so a listener that reads the parameter back finds the new value
    // in the store.
    if (mManager != nullptr)
        mManager->setParameter (id, value, sendToKernel, flagA, true, flagB, true, false, true);
    if (notify)
        broadcastParameterChange (id, value, false);
}

// Without a manager the answer is 0, which a caller cannot tell from a stored 0.
float KRMEditorHub::getParameter (int id) { return mManager != nullptr ? mManager->getParameter (id) : 0.0f; }

void KRMEditorHub::changeParameter (int, int id, float value, bool notify, bool, bool)
{
    setParameterValue (id, value, notify, true, true, true);
}

juce::String KRMEditorHub::getParameterName (int id) { return mProcessor.getKernelParameterName (id); }

juce::String KRMEditorHub::getParameterTextForValue (int id, float value)
{
    return mProcessor.getKernelParameterTextForValue (id, value);
}

juce::String KRMEditorHub::getParameterText (int id) { return getParameterTextForValue (id, getParameter (id)); }

KernelEventMidiManager* KRMEditorHub::getMidiManager() { return &mProcessor.getMidiManager(); }

juce::UndoManager* KRMEditorHub::getUndoManager() { return &mProcessor.getUndoManager(); }

bool KRMEditorHub::isMotionEnabled (int id) { return mProcessor.isMotionEnabled (id); }

void KRMEditorHub::setMotionEnabled (int id, bool on) { mProcessor.setMotionEnabled (id, on); }

// Only told to the listeners: the hub neither stores the value nor sends it to the kernel, so a
// MIDI change is not echoed from here.
void KRMEditorHub::parameterChangedByMidi (int id, float value) { broadcastParameterChange (id, value, false); }

void KRMEditorHub::noteAssignmentChanged (int controlId, int)
{
    constexpr int first = KRMParameterIds::kPadButtonFirst;
    // Other controls may learn notes without touching the model. For a pad, the notifying write of
    // 0 also reaches the editor, where 0 applies no map, so the learned note stays.
    if (controlId >= first && controlId < first + VeltrumMidiManager::kPads)
        changeParameter (kChangeValue, KRMParameterIds::kPadMapModel, 0.0f, true, false, false);
}
} // namespace VELTRUM
