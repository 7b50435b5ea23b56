#include "gui/main/KRMEditorHub.h"

#include "kernel/KRMKernelEventDispatcher.h"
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
    mProcessor.getMidiManager().addParameterListener (this);
}

KRMEditorHub::~KRMEditorHub()
{
    mProcessor.getMidiManager().removeParameterListener (this);
    if (mManager != nullptr)
        mManager->setEditor (nullptr);
    if (auto* dispatcher = mProcessor.getKernelEventDispatcher())
        dispatcher->setGuiInterface (nullptr);
    if (auto* kernel = mProcessor.getKernel())
        kernel->setEditorOpen (false);
}

void KRMEditorHub::setParameterValue (int id, float value, bool notify, bool sendToKernel, bool flagA, bool flagB)
{
    if (mManager != nullptr)
        mManager->setParameter (id, value, sendToKernel, flagA, true, flagB, true, false, true);
    if (notify)
        broadcastParameterChange (id, value, false);
}

float KRMEditorHub::getParameter (int id) { return mManager != nullptr ? mManager->getParameter (id) : 0.0f; }

void KRMEditorHub::changeParameter (int, int id, float value, bool notify, bool, bool)
{
    setParameterValue (id, value, notify, true, true, true);
}

juce::String KRMEditorHub::getParameterName (int id) { return mProcessor.getKernelParameterName (id); }

juce::String KRMEditorHub::getParameterText (int id)
{
    return mProcessor.getKernelParameterTextForValue (id, getParameter (id));
}

KernelEventMidiManager* KRMEditorHub::getMidiManager() { return &mProcessor.getMidiManager(); }

void KRMEditorHub::parameterChangedByMidi (int id, float value) { broadcastParameterChange (id, value, false); }
} // namespace VELTRUM
