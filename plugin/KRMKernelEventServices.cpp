#include "plugin/KRMKernelEventServices.h"

#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMPatternActions.h"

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

// The master filter's and the slicer's values run no end-of-edit timer, so
// their edits end only with their switches' (the dispatcher says when). The
// mark is the processor's first-change flag that every edit path sets (the
// controller's, the editor's through the kernel): cleared, the next change
// is reported again and opens the host's next gesture; kept, it would never
// be, and the switch that ends the gesture would not be heard either.
void KRMKernelEventServices::clearGestureMark (int id) { mProcessor.clearReported (id); }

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

// The controller's step and song edits: the records the audio thread packed
// into the event. A record that does not read is no edit.
KRMUndoableAction* KRMKernelEventServices::createPatternEditAction (const int32_t* words, int count)
{
    KRMPatternEditRecord record;
    if (! KRMPatternEditRecord::fromWords (words, count, record))
        return nullptr;
    return new KRMPatternAction (record, mProcessor.getPatternStore(), *this);
}

KRMUndoableAction* KRMKernelEventServices::createSongEditAction (const int32_t* words, int count)
{
    KRMSongEntryRecord record;
    if (! KRMSongEntryRecord::fromWords (words, count, record))
        return nullptr;
    return new KRMSongAction (record, mProcessor.getPatternStore(), *this);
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

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
