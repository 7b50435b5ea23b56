// The class chain of the software kernel: KernelMessenger → KernelBase →
// PluginSoftwareKernel → KRMSoftwareKernel. The virtual operations are
// declared in their fixed order; the comment on each names its position.
#pragma once

#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/KernelMessenger.h"
#include "engine/runtime/KernelProgramInterface.h"
#include "engine/runtime/KernelSignal.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/Voices.h"
#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMCommandParser.h"
#include "kernel/StepSequencerPlayerInterface.h"
#include "platform/ParallelJobs.h"
#include "tables/DspConstants.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace VELTRUM
{
//==============================================================================
class KernelBase : public KernelMessenger
{
public:
    static constexpr int kDrumPrograms = kDrumProgramCount;
    static constexpr int kSharedBuffers = 64;
    static constexpr int kBlockSize = kBlockSamples;

    KernelBase();
    ~KernelBase() override;

    bool postEvent (uint32_t header, int byteCount, const void* payload) override;   // 2
    virtual void forward (int a, int b, void* c) { hook14 (a, b, c); }                // 4
    virtual void init();                                                              // 5
    virtual int query6() { return 0; }                                                // 6
    virtual int query7() { return 0; }                                                // 7
    virtual void clearSamples (int, bool, int) {}                                     // 8
    virtual bool query9() { return false; }                                           // 9
    virtual void setParameterThroughProcessor (int, float, bool, bool, bool, bool, bool) {} // 10
    virtual bool handleMidiCommand (int, int, int, int) { return false; }             // 11
    virtual void getLatency (int& samples) { samples = 0; }                           // 12
    virtual int setupProgramPointers() = 0;                                           // 13
    virtual void hook14 (int, int, void*) {}                                          // 14
    virtual void hook15() {}                                                          // 15
    virtual void renderGlobalStage() {}                                               // 16
    virtual void setupTopProgram() {}                                                 // 17
    virtual void* getTopModule (int) { return nullptr; }                              // 18
    virtual int16_t* getTopParameterBlock (int) { return nullptr; }                   // 19
    virtual void hook20() {}                                                          // 20
    virtual void hook21() {}                                                          // 21
    virtual void hook22() {}                                                          // 22
    // The generic command handler; the product answers its own sub-codes.
    virtual int processCommand (int32_t, KRMCommandParser&) { return -1; }            // 23

    //--------------------------------------------------------------------------
    KernelGlobals& globals() noexcept { return mGlobals; }
    const KernelGlobals& globals() const noexcept { return mGlobals; }
    KRMCommandParser& commandParser() noexcept { return mParser; }
    SignalPools& signalPools() noexcept { return mSignalPools; }
    LongBufferTable& longBufferTable() noexcept { return mLongBuffers; }
    DelayBlockPool& delayBlockPool() noexcept { return mDelayBlocks; }
    ModulePools& modulePools() noexcept { return mModulePools; }
    int kernelId() const noexcept { return mKernelId; }
    KernelProgramInterface* program (int drum) const noexcept
    {
        return drum >= 0 && drum < kDrumPrograms ? mProgramTable[drum + 1] : nullptr;
    }
    const float* silentBuffer() const noexcept { return mSilentSignal.values; }

    // The pool-usage snapshot: the free counts of both signal pools and the
    // in-use counts of the six module pools.
    struct PoolUsage
    {
        uint16_t audioSignalsFree = 0;
        uint16_t controlSignalsFree = 0;
        int32_t modulePoolsInUse[6] = {};
    };
    const PoolUsage& poolUsage() const noexcept { return mPoolUsage; }
    const PoolUsage& poolUsageBaseline() const noexcept { return mPoolUsageBaseline; }

protected:
    void takePoolSnapshot() noexcept;
    // Whether an event of byteCount payload bytes fits a slot, and writing
    // it into one (word 0 counts itself: events reserved inside the kernel
    // give their length that way).
    static bool eventFits (int byteCount, const void* payload) noexcept;
    static void writeEvent (int32_t* slot, uint32_t header, int byteCount, const void* payload) noexcept;

    // The scalar settings; word 8 is the MIDI-clock tick count.
    float mScalarSettings[16] = { 60.0f, 60.0f, 60.0f, 60.0f, 0.5f, 120.0f, 5.0f, 120.0f };
    KRMKernelGlobals mGlobals;
    int32_t mKernelId = 1;
    KernelProgramInterface* mProgramTable[kDrumPrograms + 1] = {};
    KRMCommandParser mParser;
    PoolUsage mPoolUsage;
    PoolUsage mPoolUsageBaseline;
    PoolUsage mProgramPoolUsage[2][kDrumPrograms];
    // The six module pools with the kernel's zero and silent signals; false
    // after construction when their memory could not be had.
    ModulePools mModulePools;
    bool mModulePoolsReady = false;

    alignas (16) float mProgramBuffers[kDrumPrograms][32] = {};
    alignas (16) float mProgramOutputs[kDrumPrograms][160] = {};
    ScalarSignal mSilentConstant;      // the read-only silent constant signal
    AudioSignal mSilentSignal;         // the shared silent audio buffer
    Signal* mConstantSignals[kSharedBuffers] = {};
    float* mSharedBuffers[kSharedBuffers] = {};

    SignalPools mSignalPools;
    LongBufferTable mLongBuffers;
    DelayBlockPool mDelayBlocks;
};

//==============================================================================
class PluginSoftwareKernel : public KernelBase
{
public:
    static constexpr int kVoiceCount = VELTRUM::kVoiceCount;

    PluginSoftwareKernel();
    ~PluginSoftwareKernel() override;

    int32_t* allocateEvent (int length) override;                                       // 1
    bool postEvent (uint32_t header, int byteCount, const void* payload) override;      // 2
    void flushEvents() override;                                                        // 3
    void init() override;                                                               // 5
    /** init(), with the effect memory (prepareEffectMemory) committed on a
        helper thread while the caller goes on: the processor reads its
        start-up kit meanwhile. Nothing may render before finishInit() has
        returned; a rate change and the destructor wait for the thread too.
        Where no thread can be had, the memory is committed before this
        returns. */
    void beginInit();
    void finishInit() noexcept;
    bool isInitPending() const noexcept { return mEffectMemory.pending(); }

    virtual void setSampleRate (double rate);                                           // 24
    // (word and pointer ignored, channel count, output area of n × 32 floats, sample count)
    virtual int render (int word, void* pointer, int channelCount, float* outputs, int sampleCount); // 25
    virtual void writeOutputs (int channelCount, float* outputs, int sampleCount) = 0;  // 26
    virtual void hook27() {}                                                            // 27
    virtual void hook28() {}                                                            // 28
    virtual void pitchWheel (float) {}                                                  // 29
    virtual void hook30() {}                                                            // 30
    virtual void setParameter (int, float, bool) {}                                     // 31
    virtual void acceptMessage (const int32_t*) {}                                      // 32
    virtual void play (double) {}                                                       // 33
    virtual void stop (bool) {}                                                         // 34
    virtual void hook35() {}                                                            // 35
    virtual void syncPosition (double) {}                                               // 36
    virtual void renderDualStereoFilters() {}                                           // 37
    virtual void getOutputPair (int pair, const float*& left, const float*& right) = 0; // 38
    virtual void renderVoices (float* const* sharedBuffers);                            // 39

    //--------------------------------------------------------------------------
    /** Off the audio thread (init and every rate change call it; a thread that
        stages a kit may call it first): commits the delay memory the effect
        slots may take at the running rate, so that taking it costs the audio
        thread no page fault. Nothing is cleared or moved. */
    void prepareEffectMemory() noexcept;

    AudioKernelProxy* getProxy() noexcept { return mProxy; }
    void setEditorOpen (bool open) noexcept { mEditorOpen = open; }
    bool isEditorOpen() const noexcept { return mEditorOpen; }
    void setTempo (float bpm) noexcept { mGlobals.mTempo = bpm; }
    float getTempo() const noexcept { return mGlobals.mTempo; }
    float getSampleRate() const noexcept { return mGlobals.mSampleRate; }
    int reservedEventCount() const noexcept
    {
        return (int) (mEventClaimed.load (std::memory_order_acquire) - mEventFlushed.load (std::memory_order_acquire));
    }
    // Events dropped by the flush since construction: ones holding the free
    // word, which no queue takes (a full queue keeps its events waiting).
    uint32_t droppedEventCount() const noexcept { return mDroppedEvents.load (std::memory_order_relaxed); }
    // Events refused because the reserve was full or the caller could not use it.
    uint32_t refusedEventCount() const noexcept { return mRefusedEvents.load (std::memory_order_relaxed); }
    // True when the construction could not build everything it needs.
    VoiceSystem& voiceSystem() noexcept { return mVoices; }
    bool constructionFailed() const noexcept { return mProxy == nullptr || ! mModulePoolsReady; }

    // A whole instrument at once, between two blocks: on the thread that
    // renders, or on any thread while nothing renders. Every drum program
    // stops and is cleared, the slots (the top program, each drum program
    // with its start, the kit start and what follows it) are parsed and
    // executed in order, and the programs they loaded play from the next
    // block on, so no block plays part of one kit and part of another. The
    // stop of the kit through the queues takes several blocks and an answer
    // from the GUI side; this takes neither. Nothing allocates, locks or
    // waits. False when a slot was refused (its fault is kept).
    bool loadInstrument (const KernelCommandSlot* slots, int count) noexcept;

    // The master stage reserves its events as the render thread does.
    friend class KRMMasterStage;

protected:
    // The kernel operations the command parser and executor perform.
    virtual KRMKernelCommandTarget& commandTarget() noexcept = 0;
    void drainQueue (VKCommandQueue& queue) noexcept;

    // The 16 voices, their module and link arrays and the voice table.
    VoiceSystem mVoices;

    // The event reserve: a bounded ring that several threads may fill and
    // the render thread empties at the end of every block. Each cell's
    // sequence number says whether it is free for the producer at a position
    // (equal to it) or holds a complete event for the flush (one above it).
    struct EventCell
    {
        std::atomic<uint32_t> sequence { 0 };
        int32_t words[KernelCommand::kSlotWords] = {};
    };
    // Marks the calling thread as the render thread while it lives (nests).
    struct RenderThreadMark
    {
        explicit RenderThreadMark (std::atomic<std::thread::id>& thread) noexcept
            : mark (thread), previous (thread.exchange (std::this_thread::get_id(), std::memory_order_acq_rel)) {}
        ~RenderThreadMark() { mark.store (previous, std::memory_order_release); }
        std::atomic<std::thread::id>& mark;
        const std::thread::id previous;
    };
    int32_t* claimEventCell (uint32_t& position) noexcept;
    void publishEventCell (uint32_t position) noexcept;

    EventCell mEventCells[kEventSlots];
    std::atomic<uint32_t> mEventClaimed { 0 };
    std::atomic<uint32_t> mEventFlushed { 0 };
    // The thread inside render(), the only one allocateEvent serves.
    std::atomic<std::thread::id> mRenderThread {};
    std::atomic<uint32_t> mDroppedEvents { 0 };
    std::atomic<uint32_t> mRefusedEvents { 0 };
    AudioKernelProxy* mProxy = nullptr;
    bool mEditorOpen = false;
    uint8_t mFlagByte = 0;

private:
    platform::JobBeside mEffectMemory;
    bool mEffectMemoryBeside = false; // set while beginInit runs init
};

} // namespace VELTRUM
