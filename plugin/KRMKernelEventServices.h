// The processor's side of the kernel event dispatcher: what kernel events ask
// of the processor, of the UI event manager and of the undo actions, answered
// through the processor and its kernel. The processor owns one and builds
// the dispatcher on it.
#pragma once

#include "kernel/KRMKernelEventDispatcher.h"
#include "plugin/KRMUndoActions.h"

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMKernelAdapter;

class KRMKernelEventServices final : public KernelEventProcessor, public KernelEventUIManager, public KRMUndoOwner
{
public:
    KRMKernelEventServices (KRMAudioProcessor& processor, KRMKernelAdapter& kernel);

    // KernelEventProcessor
    float getParameter (int id) override;
    juce::String getParameterName (int id) override;
    void notifyHostParameter (int id, float value) override;
    bool isReportedParameter (int id) override;
    void beginParameterChangeGesture (int id) override;
    void endParameterChangeGesture (int id) override;
    void clearGestureMark (int id) override;
    void performUndoableAction (juce::UndoableAction* action, const juce::String& name) override;
    void undo() override;
    void redo() override;
    void setCurrentProgram (int program) override;
    KRMPatternRecallInfoReader* getPatternStore() override;
    uint32_t patternCopySequence() override;
    bool isPatternCopyComplete() override;
    const uint8_t* patternCopyBuffer() override;
    KRMUndoableAction* createParameterAction (int id, float newValue, float oldValue) override;
    KRMUndoableAction* createPatternSnapshot (const juce::String& name, const uint8_t* source) override;
    KRMUndoableAction* createPatternEditAction (const int32_t* words, int count) override;
    KRMUndoableAction* createSongEditAction (const int32_t* words, int count) override;

    // KernelEventUIManager. STAND-IN for the UI event manager: the commands
    // go to the kernel from here; the load handshake and the user-preset
    // store have no one to act yet and do nothing.
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
    bool sendEditEnd (int id, float value) override;
    bool sendMotionLaneChanged (int track, int lane) override;
    void programsReloaded (int) override {}
    void setKernelReady (int) override {}
    void loadStopAcknowledged() override {}
    bool syncWithKernel() override { return true; }
    void storeDrumInUserPreset() override {}

    // KRMUndoOwner
    void setParameterForUndo (int id, float value) override;
    void sendDisplayText (const juce::String& text) override;

private:
    KRMAudioProcessor& mProcessor;
    KRMKernelAdapter& mKernel;
};

} // namespace VELTRUM
