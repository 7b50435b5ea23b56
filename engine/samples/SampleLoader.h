// The sample slots and the thread that fills them.
//
// KRMSampleLoader owns the 3456 sample slots (16 drums x 6 layers x a 6 x 6
// grid) and a background thread, "SampleLoaderThread", that reads WAV and AIFF
// files, converts them to float at the engine rate (resampling with
// libresample when the file's rate differs) and puts them into their slots.
//
// Threads: `enqueue` and `flush` are called on the audio thread (the kernel's
// command executor) and only copy a request into a lock-free ring. Everything
// that reads files, allocates or frees happens on the loader thread. The audio
// thread reads slot data inside a reader section (`beginRead` / `endRead`):
// the loader builds a new sample aside, swaps it into the slot atomically and
// frees the old one only once no reader section that could have seen it is
// still open. Nothing is freed before the thread has stopped.
#pragma once

#include "engine/samples/SampleFileReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace VELTRUM
{
class SampleBatch;

//==============================================================================
// The shape of the slot table: one fact, used by the loader and the server.
struct SampleSlotLayout
{
    static constexpr int kDrums = 16;
    static constexpr int kLayers = 6;
    static constexpr int kGridCells = 6; // j and k each run 0..5
    static constexpr int kSlots = kDrums * kLayers * kGridCells * kGridCells; // 3456
    static constexpr int kCellsPerDrum = kSlots / kDrums;                     // 216

    static constexpr bool contains (int drum, int layer, int j, int k) noexcept
    {
        return drum >= 0 && drum < kDrums && layer >= 0 && layer < kLayers && j >= 0 && j < kGridCells && k >= 0
               && k < kGridCells;
    }
    static constexpr int index (int drum, int layer, int j, int k) noexcept
    {
        return ((drum * kLayers + layer) * kGridCells + j) * kGridCells + k;
    }
};

// One loaded file: float samples at the engine rate, one array per channel.
// Built on the loader thread and never changed once it is in a slot.
struct SampleData
{
    int32_t channels = 0;
    int32_t frames = 0;
    float rate = 0.0f; // the engine rate the samples were converted to
    std::vector<std::vector<float>> data;
    juce::String path;

    const float* channel (int c) const noexcept { return data[(size_t) c].data(); }
};

// A slot is in use while it holds data. The audio thread reads `data()` only
// inside a reader section.
class SampleSlot
{
public:
    const SampleData* data() const noexcept { return mData.load (std::memory_order_seq_cst); }
    bool inUse() const noexcept { return data() != nullptr; }

private:
    friend class KRMSampleLoader;
    std::atomic<const SampleData*> mData { nullptr };
};

// Told by the loader thread how each request it handled ended. A request
// dropped by a flush reports nothing.
class SampleLoaderListener
{
public:
    virtual ~SampleLoaderListener() = default;
    // The request was loaded (or, with no stream, its slot emptied).
    virtual void sampleLoaded() {}
    // Part of the interface; the loader does not call it.
    virtual void allSamplesLoaded() {}
    // The file could not be loaded (its slot is now empty) or the request did
    // not fit the ring.
    virtual void sampleFailed() {}
};

// One load request. The stream is owned by the request; null empties the slot.
struct SampleLoadRequest
{
    juce::InputStream* stream = nullptr;
    SampleLoaderListener* listener = nullptr;
    uint8_t drum = 0;
    uint8_t i = 0;
    int32_t j = 0;
    int32_t k = 0;
    uint32_t sequence = 0; // order of arrival, for the flush
};

//==============================================================================
class KRMSampleLoader final : public juce::Thread
{
public:
    static constexpr int kRingSize = SampleSlotLayout::kSlots; // at most kRingSize - 1 requests wait
    static constexpr int kPollMs = 200;
    // Threads that help this one read a staged batch.
    static constexpr int kBatchHelpers = 3;
    static constexpr uint8_t kNoDrum = 255;
    // Limits of what a file may claim before anything is allocated for it.
    static constexpr int kMaxChannels = SampleFileLimits::kMaxChannels;
    static constexpr int kMaxFrames = SampleFileLimits::kMaxFrames;

    // engineRate: the engine's sample rate, read when a file is converted.
    explicit KRMSampleLoader (const std::atomic<float>& engineRate);
    ~KRMSampleLoader() override;

    // Audio thread. Copies the request into the ring; false when the ring is
    // full, in which case the loader thread releases the stream and reports
    // sampleFailed to the listener.
    bool enqueue (juce::InputStream* stream, SampleLoaderListener* listener, int drum, int i, int j, int k) noexcept;
    // Audio thread. Every request enqueued so far, the one being loaded
    // included, is dropped: nothing of it is loaded and no listener is called.
    void flush() noexcept;

    // Any thread but the audio thread: the whole batch is read, ahead of the
    // single requests, into the batch itself (no slot changes) and the
    // batch is told as each file is done. A flush does not drop it.
    void stage (std::shared_ptr<SampleBatch> batch);

    // Audio thread, or any thread while nothing renders: data goes into the
    // slot and `data` takes what the slot held. No allocation, no free.
    void install (int drum, int i, int j, int k, std::unique_ptr<SampleData>& data) noexcept;

    // The drum of the request being handled while the thread is busy, else 255.
    uint8_t loadingDrum() const noexcept { return mLoadingDrum.load (std::memory_order_seq_cst); }
    int pendingCount() const noexcept { return mPending.load (std::memory_order_acquire); }
    // Refused requests whose stream could not even be handed over (the small
    // hand-over ring was full too); they are leaked rather than freed here.
    int lostRequests() const noexcept { return mRefusedLost.load (std::memory_order_relaxed); }

    const SampleSlot& slot (int drum, int i, int j, int k) const noexcept
    {
        return mSlots[SampleSlotLayout::index (drum, i, j, k)];
    }

    // Audio thread: slot data read between these two calls stays alive.
    void beginRead() noexcept { mReaderSections.fetch_add (1, std::memory_order_seq_cst); }
    void endRead() noexcept { mReaderSections.fetch_add (1, std::memory_order_release); }

    // Asks the thread to end and waits until it has; it is never killed, so
    // nothing it uses is freed under it. Safe to call more than once.
    void stop();

    void run() override;

private:
    enum class Outcome { loaded, failed, dropped };

    bool pop (SampleLoadRequest& out) noexcept;
    bool isDropped (uint32_t sequence) const noexcept;
    void handlePass();
    void releaseRefused();
    Outcome load (const SampleLoadRequest& request);
    // staged: a batch's file, which no flush drops.
    Outcome readFile (std::unique_ptr<juce::InputStream> stream, uint32_t sequence, bool staged,
                      std::unique_ptr<SampleData>& out);
    bool resampleChannel (const std::vector<float>& in, std::vector<float>& out, double factor, uint32_t sequence,
                          bool staged);
    bool shouldAbandon (uint32_t sequence, bool staged) const noexcept
    {
        return threadShouldExit() || (! staged && isDropped (sequence));
    }
    void readBatches();
    void abandonBatches();
    void publish (int slotIndex, std::unique_ptr<SampleData> data);
    void waitForReaders() const noexcept;

    const std::atomic<float>& mEngineRate;
    SampleSlot mSlots[SampleSlotLayout::kSlots];

    // Request ring: the audio thread writes mWrite, the loader mRead.
    SampleLoadRequest mRing[kRingSize];
    std::atomic<int> mWrite { 0 };
    std::atomic<int> mRead { 0 };
    std::atomic<int> mPending { 0 };

    // Requests the ring could not take, handed to the loader thread so that
    // their streams are released and their listeners told off the audio thread.
    static constexpr int kRefusedSize = 64;
    SampleLoadRequest mRefused[kRefusedSize];
    std::atomic<int> mRefusedWrite { 0 };
    std::atomic<int> mRefusedRead { 0 };
    std::atomic<int> mRefusedLost { 0 };

    uint32_t mArrivals = 0; // audio thread only
    std::atomic<uint32_t> mFlushBefore { 0 };
    std::atomic<uint8_t> mLoadingDrum { kNoDrum };
    std::atomic<uint32_t> mReaderSections { 0 };

    // Batches waiting for the thread; their producers are never the audio thread.
    std::mutex mBatchLock;
    std::vector<std::shared_ptr<SampleBatch>> mBatches;
};

} // namespace VELTRUM
