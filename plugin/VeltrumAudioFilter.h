// The maker's processor base: owns the kernel, cuts host blocks of any size
// into 32-sample kernel blocks with a per-channel carry of the last block's
// tail, hands the host's MIDI to the kernel window by window, follows the host
// transport, measures the load, emits Active Sensing, loads and saves the
// MIDI-learn mapping and counts the live instances of the process.
#pragma once

#include "midi/VeltrumMidiManager.h"
#include "plugin/VeltrumKernelInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

class VeltrumAudioFilter : public juce::AudioProcessor
{
public:
    using Kernel = VeltrumKernelInterface;
    static constexpr int kBlockSize = Kernel::kBlockSize;
    static constexpr int kMaxOutputs = Kernel::kMaxOutputs;
    static constexpr int kActiveSensingPeriod = 50; // host blocks

    VeltrumAudioFilter (const BusesProperties& buses, int numParameters);
    ~VeltrumAudioFilter() override;

    //==========================================================================
    void prepareToPlay (double sampleRate, int estimatedBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    int getNumParameters() override { return mNumParameters; }
    const juce::String getParameterName (int) override { return {}; }
    float getParameter (int) override { return 0.0f; }
    const juce::String getParameterText (int) override { return {}; }
    void setParameter (int, float) override {}

    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    //==========================================================================
    // Creates the kernel and begins its init; a subclass ends its own
    // set-up with mKernel->finishInit().
    virtual bool initialise();
    virtual void onEditorDeleted();
    virtual void loadDefaultMidiMapping() {}
    virtual bool isParameterLearnable (int) { return true; }
    virtual juce::String getKernelParameterName (int) { return {}; }
    virtual juce::String getKernelParameterTextForValue (int, float) { return {}; }
    virtual bool isParameterAvailable (int) { return true; }
    virtual void setKernelParameterHook (int, float) {}
    virtual std::unique_ptr<Kernel> createKernel() = 0;
    virtual void sendMidiToKernel (const juce::MidiMessageMetadata& message, int sampleOffset);
    virtual void sendMidiToLearn (const juce::MidiMessageMetadata& message);
    virtual void handleMidiEvent (const juce::MidiMessageMetadata& message, int samplePosition, int windowStart) = 0;
    virtual void flushPendingNoteOffs (int sampleOffset) = 0;
    virtual int updateTransport();

    void setParameterDuringGesture (int, float) {}
    int getCpuLoad() const noexcept { return mCpuLoad.load (std::memory_order_relaxed); }
    Kernel* getKernel() const noexcept { return mKernel.get(); }
    int getInstanceNumber() const noexcept { return mInstanceNumber; }
    uint32_t getCarry() const noexcept { return mCarry; }

    // Live instances of the processor in this process.
    static int getInstanceCount();

protected:
    VeltrumMidiManager mMidiManager;
    std::unique_ptr<Kernel> mKernel;
    int mNumParameters = 0;
    std::atomic<int> mCpuLoad { 0 };
    int mInstanceNumber = 0;
    juce::AudioPlayHead::PositionInfo mPositionInfo;
    bool mHavePosition = false;
    uint32_t mCarry = 0;
    float mCarryBuffer[kMaxOutputs][kBlockSize] = {};
    int mActiveSensingCounter = 0;

    // The stored position becomes the start record: 4/4 at this tempo, stopped.
    void resetPositionInfo (double bpm);

private:
    void dispatchMidiWindow (const juce::MidiBuffer& midi, int start, int end);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeltrumAudioFilter)
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
