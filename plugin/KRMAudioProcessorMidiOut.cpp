// The processor's MIDI output to the host: what the pads and the sequencer
// play goes into the host block's MIDI output (see KRMMidiRecordManager),
// each note at the start of the kernel block it was played in.
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"

namespace VELTRUM
{
void KRMAudioProcessor::attachMidiOutput (bool attach) noexcept
{
    mMidiRecord.setParameterReader (attach ? &mParameterReader : nullptr);
    if (mKernelAdapter != nullptr)
        mKernelAdapter->kernel().setMidiRecordManager (attach ? &mMidiRecord : nullptr);
}

void KRMAudioProcessor::beginMidiOutput (int transportResult) noexcept
{
    // The number the kernel's next block records its notes under, and where
    // that block starts in this host block (after the last one's carry).
    mMidiOutStartBlock = mKernelAdapter != nullptr ? mKernelAdapter->kernel().globals().mBlockCounter
                                                   : (int32_t) (mKernel != nullptr ? mKernel->getBlockCounter() : 0);
    mMidiOutFirstSample = (int) getCarry();
    mMidiRecord.prepareBlock (transportResult, mMidiOutStartBlock, mMidiOutFirstSample);
}

void KRMAudioProcessor::endMidiOutput (juce::MidiBuffer& midi, int numSamples) noexcept
{
    mMidiRecord.processRecordedEvents (mMidiOutStartBlock, mMidiOutFirstSample, numSamples, midi);
}

void KRMAudioProcessor::recordPadMessage (int status, int data1, int data2, int sampleInHostBlock) noexcept
{
    mMidiRecord.recordPadMessage (status, data1, data2, sampleInHostBlock);
}
} // namespace VELTRUM
