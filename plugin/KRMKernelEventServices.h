// The processor's side of the kernel event dispatcher: what kernel events ask
// of the processor and of the undo actions, answered through the processor
// and its kernel (what they ask of the UI event manager reaches the real one
// through the instrument push's relay). The processor owns one and builds
// the dispatcher on it. It is also the owner of every undo action: what the
// actions do to the stored instrument, the kernel and the library goes
// through it (the undo owner part is in KRMKernelEventUndoOwner.cpp).
#pragma once

#include "kernel/KRMKernelEventDispatcher.h"
#include "plugin/KRMLoadUndoActions.h"

#include <functional>

namespace VELTRUM
{
class KRMAudioProcessor;
class KRMKernelAdapter;
class KRMPreset;

class KRMKernelEventServices final : public KernelEventProcessor, public KRMInstrumentUndoOwner
{
public:
    // The views' GUI messages of a changed pattern and a changed song chain.
    static constexpr int kPatternDataMessage = 0, kSongChainMessage = 1;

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

    // KRMUndoOwner
    bool sendMotionLaneChanged (int track, int lane) override;
    void setParameterForUndo (int id, float value) override;
    void storeParameterForUndo (int id, float value) override;
    void sendDisplayText (const juce::String& text, bool flag) override;
    // The open editor hears the actions' changes; without one they go nowhere.
    bool isEditorOpen() override;
    void sendPatternDataChanged (int track) override;
    void sendSongChainChanged() override;
    void setEditorParameter (int id, float value, bool sendToKernel) override;

    // KRMInstrumentUndoOwner
    void writeParameterValues (juce::MemoryBlock& out) override;
    bool readParameterValues (const juce::MemoryBlock& image) override;
    void writeProgram (int drum, juce::MemoryBlock& out) override;
    bool readProgram (int drum, const juce::MemoryBlock& image) override;
    void writeProject (juce::MemoryBlock& out) override;
    bool readProject (const juce::MemoryBlock& image) override;
    bool writeDrumAttributes (int drum, juce::XmlElement& root) override;
    bool readDrumAttributes (int drum, const juce::XmlElement& root) override;
    bool writeKitName (juce::String& name) override;
    bool readKitName (const juce::String& name) override;
    bool restoreKitFromUndo() override;
    bool reloadKitSamples() override;
    bool restoreInstrumentFromUndo (int drum) override;
    bool isLoadRunning() override;
    bool loadSample (int drum, int layer, const juce::File& file, bool checkFreeSlot, bool updateAttributes) override;
    bool clearSample (int drum, int layer) override;
    void reloadDrumSamples (int drum) override;
    juce::String getSampleFilePath (int drum, int layer) override;
    void showAlert (const juce::String& title, const juce::String& message) override;
    void refreshCurrentPreset (int drum) override;

    // Alerts of the undo actions; the default writes them to the log, so that
    // nothing blocks a headless host.
    std::function<void (const juce::String&, const juce::String&)> alert;

private:
    // The current preset of the main library selection, with its lock held
    // for the call; false (nothing called) without one or while it is busy.
    bool withCurrentPreset (const std::function<void (KRMPreset&)>& use);
    // A load, a kernel reload or a whole instrument push is under way.
    bool isReloadBusy();

    KRMAudioProcessor& mProcessor;
    KRMKernelAdapter& mKernel;
};

} // namespace VELTRUM
