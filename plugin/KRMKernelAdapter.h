// The software kernel as the processor drives it: owns one KRMSoftwareKernel
// (its aligned block) and forwards the processor's calls to it and to its
// command proxy.
#pragma once

#include "engine/runtime/KRMCommandMessages.h"
#include "plugin/VeltrumKernelInterface.h"

#include <atomic>
#include <memory>

namespace VELTRUM
{
class KRMSoftwareKernel;
class AudioProcessorInterface;
class SampleBatch;

class KRMKernelAdapter final : public VeltrumKernelInterface
{
public:
    // Null when the kernel cannot be made.
    static std::unique_ptr<KRMKernelAdapter> create();
    // The line the log gets when the kernel goes, empty when nothing was lost.
    juce::String lostTrafficReport() const;
    ~KRMKernelAdapter() override;

    KRMSoftwareKernel& kernel() noexcept { return *mKernel; }

    // A whole instrument at once, with its samples read ahead (a read batch,
    // or null to keep the kernel's), then every main value (no edit: recorded
    // motion stays): between two blocks on the thread that renders, or on
    // any thread while nothing renders (see PluginSoftwareKernel::loadInstrument).
    bool loadInstrument (const KernelCommandSlot* slots, int count, const float* values, int valueCount,
                         SampleBatch* samples = nullptr) noexcept;

    void shutdown() override {}
    void init() override;
    void beginInit() override;
    void finishInit() override;
    void setSampleRate (double rate) override;
    void render (int numOutputs, float* outputs, int numSamples) override;
    void handleHostPitchWheel (int status, int data1, int data2) override;
    void handleAllNotesOff() override {}                  // nothing in this kernel
    void play (double quarterNotePosition) override;
    void stop (bool full) override;
    void setHostPosition (double quarterNotePosition) override;
    void setHostPosition (double quarterNotePosition, double beatsToNextBlock) override;
    void setTempo (float bpm) override;
    float getTempo() const override;
    void setEditorOpen (bool open) override;
    bool isEditorOpen() const override;
    bool isSequencerPlaying() const override;
    void setExternalClock (bool barRestart, bool secondFlag, float tempo) override;
    bool sendHostMidiToKernel (int status, int data1, int data2) override;
    bool sendSequencerMidiToKernel (int status, int data1, int data2) override;
    bool sendControllerMidiToKernel (int status, int data1, int data2) override;
    void recordPadNote (int status, int note, int velocity) override;
    bool sendEventToGui (int header, int byteCount, const void* payload) override;
    bool sendRealtimeCommand (int header) override;
    bool sendShortEventToGui (int a, int b, int c) override;
    bool sendMidiToGui (int status, int data1, int data2) override;
    bool sendDisplayText (const juce::String& text) override;
    void setParameter (int id, float value, bool kernelFlag) override;
    bool queueParameter (int id, float value, bool notifyGui, bool updateController) override;
    void recordMotionValue (int id, float value) override;
    bool postEvent (uint32_t header, int byteCount, const void* payload) override;
    uint32_t getBlockCounter() const override { return mBlocks.load (std::memory_order_relaxed); }
    double getBlocksPerMillisecond() const override { return mBlocksPerMs.load (std::memory_order_relaxed); }
    void setHostBlockCount (int count) override;

private:
    explicit KRMKernelAdapter (KRMSoftwareKernel* kernel);

    KRMSoftwareKernel* mKernel;
    // Kept here so that any thread may read them while the kernel renders.
    std::atomic<uint32_t> mBlocks { 0 };
    std::atomic<double> mBlocksPerMs { 44100.0 / 32.0 / 1000.0 };
    std::atomic<bool> mEditorOpen { false };
    // What the kernel's queues refused: written to the log when the kernel
    // goes, so that a lost note or change never passes unseen.
    std::atomic<uint32_t> mRefusedHostMidi { 0 };
    std::atomic<uint32_t> mRefusedParameters { 0 };
};

} // namespace VELTRUM
