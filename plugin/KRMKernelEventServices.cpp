#include "plugin/KRMKernelEventServices.h"

#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

KRMKernelEventServices::KRMKernelEventServices (KRMAudioProcessor& processor, KRMKernelAdapter& kernel)
    : mProcessor (processor), mKernel (kernel)
{
}

float KRMKernelEventServices::getParameter (int id) { return mProcessor.getControlParameter (id); }
juce::String KRMKernelEventServices::getParameterName (int id) { return mProcessor.getKernelParameterName (id); }
void KRMKernelEventServices::notifyHostParameter (int id, float value) { mProcessor.notifyHostParameter (id, value); }
bool KRMKernelEventServices::isReportedParameter (int id) { return KRMAudioProcessor::isReportedParameter (id); }

void KRMKernelEventServices::beginParameterChangeGesture (int id)
{
    if (! juce::isPositiveAndBelow (id, KRMAudioProcessor::kNumHostParameters))
        return;
    mProcessor.beginParameterChangeGesture (id);
}

void KRMKernelEventServices::endParameterChangeGesture (int id)
{
    if (! juce::isPositiveAndBelow (id, KRMAudioProcessor::kNumHostParameters))
        return;
    mProcessor.endParameterChangeGesture (id);
}

// STAND-IN: the processor keeps no gesture marks of its own for the master
// filter and slicer switches until the controller's edit paths set them.
void KRMKernelEventServices::clearGestureMark (int) {}

void KRMKernelEventServices::performUndoableAction (juce::UndoableAction* action, const juce::String& name)
{
    mProcessor.performUndoableAction (action, name);
}

void KRMKernelEventServices::undo() { mProcessor.undo(); }
void KRMKernelEventServices::redo() { mProcessor.redo(); }
void KRMKernelEventServices::setCurrentProgram (int program) { mProcessor.setCurrentProgram (program); }
KRMPatternRecallInfoReader* KRMKernelEventServices::getPatternStore() { return &mProcessor.getPatternStore(); }
uint32_t KRMKernelEventServices::patternCopySequence() { return mKernel.kernel().patternCopySequence(); }
bool KRMKernelEventServices::isPatternCopyComplete() { return mKernel.kernel().isPatternCopyComplete(); }
const uint8_t* KRMKernelEventServices::patternCopyBuffer() { return mKernel.kernel().patternCopyBuffer(); }

KRMUndoableAction* KRMKernelEventServices::createParameterAction (int id, float newValue, float oldValue)
{
    return new KRMSimpleAction (id, newValue, oldValue, *this);
}

KRMUndoableAction* KRMKernelEventServices::createPatternSnapshot (const juce::String& name, const uint8_t* source)
{
    if (source != nullptr)
        return new KRMRecordAction (*this, source, mProcessor.getPatternStore());
    return new KRMMemoryBlockAction (*this, nullptr, mProcessor.getPatternStore(), name, true);
}

// STAND-IN: the step and song edit actions arrive with the controller's
// step editing; until then their events make no undo step.
KRMUndoableAction* KRMKernelEventServices::createPatternEditAction (const int32_t*, int) { return nullptr; }
KRMUndoableAction* KRMKernelEventServices::createSongEditAction (const int32_t*, int) { return nullptr; }

bool KRMKernelEventServices::sendEditEnd (int id, float value)
{
    auto* proxy = mKernel.kernel().getProxy();
    if (proxy == nullptr)
        return false;
    KernelCommandSlot slot;
    AudioKernelProxy::makeEditEnd (slot, id, value);
    return proxy->sendGuiCommand (slot);
}

bool KRMKernelEventServices::sendMotionLaneChanged (int track, int lane)
{
    auto* proxy = mKernel.kernel().getProxy();
    if (proxy == nullptr)
        return false;
    KernelCommandSlot slot;
    AudioKernelProxy::makeProductCommand (slot, KernelCommand::kSubMotionLaneChanged, track, lane);
    return proxy->sendGuiCommand (slot);
}

void KRMKernelEventServices::setParameterForUndo (int id, float value)
{
    if (auto* handler = mProcessor.getParameterHandler())
        handler->setParameter (id, value);
    // Command 12 with only the GUI flag: the kernel applies it and reports
    // no first change, so the undo makes no new edit of its own.
    if (auto* proxy = mKernel.kernel().getProxy())
        proxy->sendSetParameter (id, value, false, false, true, false, false);
    mProcessor.notifyHostParameter (id, value);
}

void KRMKernelEventServices::sendDisplayText (const juce::String& text) { mKernel.sendDisplayText (text); }

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
