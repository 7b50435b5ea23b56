// MIDI recording output to the host: the notes of the pads and of the step
// sequencer are collected while a host block renders and handed to the
// host's MIDI output, each at the sample where the 32-sample kernel block it
// happened in starts, so that the host can record what the instrument plays.
//
// Two preferences switch it on: "Send Midi from Sequencer" (parameter 2377;
// sequencer notes while the transport runs) and "Send Midi from Pads" (2386;
// pad notes whether or not it runs). It works only in the host modes 3 and 4
// (parameter 3159; the VST build is mode 3).
//
// Everything runs on the thread that renders (the producers are the
// processor's control handling and the kernel's block render, both inside
// the host's block), so the ring takes no lock; nothing allocates.
#pragma once

#include "kernel/KernelServices.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace VELTRUM
{
// The choice of a MIDI output port for what is recorded (kept, not used
// further: the notes go to the host).
class KRMMidiOutputSelectorListener
{
public:
    virtual void selectMidiOutput (int output) = 0;

protected:
    ~KRMMidiOutputSelectorListener() = default;
};

// Two words per event: the kernel block, then status | data1 << 8 | data2 << 16.
// 256 words of which 255 are used, so at most 127 events wait between two
// host blocks; the ring keeps what is not taken (outside modes 3 and 4).
class MidiEventRing
{
public:
    static constexpr int kWords = 256;
    static constexpr int kCapacity = kWords - 1;

    // False (and nothing queued) when fewer than two words are free.
    bool push (int32_t block, uint32_t message) noexcept;
    bool pop (int32_t& block, uint32_t& message) noexcept;
    int freeWords() const noexcept { return mFree; }

private:
    std::array<uint32_t, kWords> mWords {};
    uint8_t mWrite = 0, mRead = 0;
    int mFree = kCapacity;
};

class KRMMidiRecordManager final : public KRMMidiOutputSelectorListener, public KRMMidiRecordManagerInterface
{
public:
    static constexpr int kSendFromSequencerParameter = 2377;
    static constexpr int kSendFromPadsParameter = 2386;
    static constexpr int kHostModeParameter = 3159;
    static constexpr int kSamplesPerBlock = 32;
    // The transport results of the processor's update.
    static constexpr int kTransportStarted = 2, kTransportStopped = 4;

    // The processor's value store.
    void setParameterReader (ParameterReaderInterface* parameters) noexcept { mParameters = parameters; }

    // Message thread.
    void selectMidiOutput (int output) override { mPendingOutput.store (output); }

    // At the start of every host block: the kernel's block counter then (the
    // number the first block rendered in this host block records under),
    // where that block starts in the host block (the carry of the last), and
    // the transport's result (started or playing sets the sequencer running,
    // stopped clears it).
    void prepareBlock (int transportResult, int32_t kernelBlockCounter, int firstSample = 0) noexcept;
    // A pad's note or pressure, from the processor's control handling: of
    // the kernel block that takes a message at that sample of the host block
    // (the blocks take the messages before their start), or of the first
    // block for a pad that has no sample (the screen's, the controller's).
    void recordPadMessage (int status, int data1, int data2, int sampleInHostBlock = -1) noexcept;
    // A note of the sequencer (or of a controller pad), from the kernel's
    // block render, with the block's number.
    void recordSequencerMessage (int status, int note, int velocity, int32_t block) noexcept;
    void recordKernelMessage (int status, int note, int velocity, int32_t block) override
    {
        recordSequencerMessage (status, note, velocity, block);
    }
    // After the host block rendered: the waiting notes into the host's MIDI
    // output, at firstSample + (block - startBlock) * 32, where firstSample
    // is where the first kernel block of this host block starts (the carry
    // of the last); held inside the block's numSamples. Pressure is dropped.
    void processRecordedEvents (int32_t startBlock, int firstSample, int numSamples, juce::MidiBuffer& output) noexcept;

    bool isSequencerRunning() const noexcept { return mSequencerRunning; }
    int getPendingEventWords() const noexcept { return MidiEventRing::kCapacity - mRing.freeWords(); }

private:
    float parameter (int id) const noexcept { return mParameters != nullptr ? mParameters->getParameter (id) : 0.0f; }
    bool inRecordingHostMode() const noexcept;
    void takePendingOutput() noexcept;

    ParameterReaderInterface* mParameters = nullptr;
    bool mSequencerRunning = false;
    int32_t mCurrentBlock = 0;
    int mFirstSample = 0;
    MidiEventRing mRing;
    std::atomic<int> mPendingOutput { -1 };
    int mOutput = -1;
};
} // namespace VELTRUM
