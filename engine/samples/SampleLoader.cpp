#include "engine/samples/SampleLoader.h"
#include "engine/samples/SampleBatch.h"

#include "engine/samples/SampleFileChunks.h"
#include "platform/FileUtils.h"

#include <libresample.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <thread>

namespace VELTRUM
{
namespace
{
// Frames read or resampled between two checks for a flush or a stop, so that
// a long file never keeps the thread from ending.
constexpr int kChunkFrames = 16384;

// Integer samples are scaled by 2^-31: full scale is -1..1.
constexpr float kIntegerScale = 1.0f / 2147483648.0f;

// Wraps the file stream handed to a reader and notes every read that came
// back short: a reader fills a short read with zeros, which would turn a
// truncated file into silence instead of an error.
class ShortReadTracker final : public juce::InputStream
{
public:
    explicit ShortReadTracker (std::unique_ptr<juce::InputStream> source) : mSource (std::move (source)) {}

    juce::int64 getTotalLength() override { return mSource->getTotalLength(); }
    bool isExhausted() override { return mSource->isExhausted(); }
    juce::int64 getPosition() override { return mSource->getPosition(); }
    bool setPosition (juce::int64 position) override { return mSource->setPosition (position); }
    int read (void* destination, int bytes) override
    {
        const int got = mSource->read (destination, bytes);
        if (got < bytes)
            mShortRead = true;
        return got;
    }

    bool shortRead() const noexcept { return mShortRead; }
    void clearShortRead() noexcept { mShortRead = false; }

private:
    std::unique_ptr<juce::InputStream> mSource;
    bool mShortRead = false;
};
} // namespace

//==============================================================================
KRMSampleLoader::KRMSampleLoader (const std::atomic<float>& engineRate)
    : juce::Thread ("SampleLoaderThread"), mEngineRate (engineRate)
{
    startThread();
}

KRMSampleLoader::~KRMSampleLoader()
{
    stop();

    // The thread has ended: whatever it left is freed here, and whoever
    // waits for a batch is woken.
    abandonBatches();
    SampleLoadRequest request;
    while (pop (request))
        delete request.stream;
    releaseRefused();
    for (auto& s : mSlots)
        delete s.mData.exchange (nullptr);
}

void KRMSampleLoader::stop()
{
    signalThreadShouldExit();
    notify();
    // A negative time-out waits for the end: the loader checks for the stop
    // between chunks, and a thread killed by force could leave its streams
    // and the allocator in an undefined state.
    stopThread (-1);
}

//==============================================================================
// Audio-thread side

bool KRMSampleLoader::enqueue (juce::InputStream* stream, SampleLoaderListener* listener, int drum, int i, int j,
                               int k) noexcept
{
    SampleLoadRequest request;
    request.stream = stream;
    request.listener = listener;
    request.drum = (uint8_t) drum;
    request.i = (uint8_t) i;
    request.j = j;
    request.k = k;
    request.sequence = mArrivals++;

    const int write = mWrite.load (std::memory_order_relaxed);
    const int read = mRead.load (std::memory_order_acquire);
    const int free = write < read ? read - write : read + kRingSize - write;
    if (free >= 2)
    {
        mRing[write] = request;
        mPending.fetch_add (1, std::memory_order_acq_rel);
        mWrite.store ((write + 1) % kRingSize, std::memory_order_release);
        return true;
    }

    // Full: hand the request to the loader thread to release and report.
    const int refusedWrite = mRefusedWrite.load (std::memory_order_relaxed);
    const int next = (refusedWrite + 1) % kRefusedSize;
    if (next == mRefusedRead.load (std::memory_order_acquire))
        mRefusedLost.fetch_add (1, std::memory_order_relaxed);
    else
    {
        mRefused[refusedWrite] = request;
        mRefusedWrite.store (next, std::memory_order_release);
    }
    return false;
}

void KRMSampleLoader::flush() noexcept
{
    mFlushBefore.store (mArrivals, std::memory_order_release);
}

void KRMSampleLoader::install (int drum, int i, int j, int k, std::unique_ptr<SampleData>& data) noexcept
{
    if (! SampleSlotLayout::contains (drum, i, j, k))
        return;
    const SampleData* old = mSlots[SampleSlotLayout::index (drum, i, j, k)].mData.exchange (data.release(),
                                                                                           std::memory_order_seq_cst);
    // The old sample goes with the caller's batch, freed off this thread.
    data.reset (const_cast<SampleData*> (old));
}

//==============================================================================
// Batches

void KRMSampleLoader::stage (std::shared_ptr<SampleBatch> batch)
{
    if (batch == nullptr)
        return;
    if (! batch->staged() || batch->size() == 0)
        return; // staged before, or read already
    {
        const std::lock_guard<std::mutex> lock (mBatchLock);
        mBatches.push_back (std::move (batch));
    }
    notify();
}

void KRMSampleLoader::readBatches()
{
    for (;;)
    {
        std::shared_ptr<SampleBatch> batch;
        {
            const std::lock_guard<std::mutex> lock (mBatchLock);
            if (mBatches.empty())
                return;
            batch = std::move (mBatches.front());
            mBatches.erase (mBatches.begin());
        }
        // A load waits for its whole batch, and converting a kit's files to
        // another rate is most of that wait: the files are shared out to a
        // few helper threads beside this one. No slot changes here, so the
        // drums play on meanwhile (no loading mark).
        auto& items = batch->items();
        const int count = (int) items.size();
        std::atomic<int> next { 0 };
        auto readSome = [&] {
            for (int n = next++; n < count && ! threadShouldExit(); n = next++)
            {
                const auto& item = items[(size_t) n];
                std::unique_ptr<SampleData> data;
                if (SampleSlotLayout::contains (item.drum, item.layer, item.j, item.k))
                    readFile (item.file.createInputStream(), 0, true, data);
                batch->itemDone (n, std::move (data));
            }
        };
        const int helpers = std::min ({ kBatchHelpers, count - 1, (int) std::thread::hardware_concurrency() - 1 });
        std::vector<std::thread> threads;
        for (int h = 0; h < helpers; ++h)
            threads.emplace_back (readSome);
        readSome();
        for (auto& t : threads)
            t.join();
        if (! batch->isRead())
            batch->abandon(); // the thread is asked to end
    }
}

void KRMSampleLoader::abandonBatches()
{
    std::vector<std::shared_ptr<SampleBatch>> left;
    {
        const std::lock_guard<std::mutex> lock (mBatchLock);
        left.swap (mBatches);
    }
    for (auto& batch : left)
        batch->abandon();
}

//==============================================================================
// Loader-thread side

bool KRMSampleLoader::pop (SampleLoadRequest& out) noexcept
{
    const int read = mRead.load (std::memory_order_relaxed);
    if (read == mWrite.load (std::memory_order_acquire))
        return false;
    out = mRing[read];
    mRead.store ((read + 1) % kRingSize, std::memory_order_release);
    mPending.fetch_sub (1, std::memory_order_acq_rel);
    return true;
}

bool KRMSampleLoader::isDropped (uint32_t sequence) const noexcept
{
    return (int32_t) (sequence - mFlushBefore.load (std::memory_order_acquire)) < 0;
}

void KRMSampleLoader::run()
{
    while (! threadShouldExit())
    {
        mLoadingDrum.store (kNoDrum);
        wait (kPollMs);
        if (threadShouldExit())
            break;
        handlePass();
    }
    mLoadingDrum.store (kNoDrum);
}

void KRMSampleLoader::handlePass()
{
    readBatches();
    releaseRefused();
    SampleLoadRequest request;
    while (! threadShouldExit() && pop (request))
    {
        mLoadingDrum.store (request.drum);
        const Outcome outcome = load (request);
        if (request.listener != nullptr && outcome != Outcome::dropped)
        {
            if (outcome == Outcome::loaded)
                request.listener->sampleLoaded();
            else
                request.listener->sampleFailed();
        }
        releaseRefused();
        readBatches();
    }
}

void KRMSampleLoader::releaseRefused()
{
    for (;;)
    {
        const int read = mRefusedRead.load (std::memory_order_relaxed);
        if (read == mRefusedWrite.load (std::memory_order_acquire))
            return;
        const SampleLoadRequest request = mRefused[read];
        mRefusedRead.store ((read + 1) % kRefusedSize, std::memory_order_release);
        delete request.stream;
        if (request.listener != nullptr && ! isDropped (request.sequence) && ! threadShouldExit())
            request.listener->sampleFailed();
    }
}

KRMSampleLoader::Outcome KRMSampleLoader::load (const SampleLoadRequest& request)
{
    std::unique_ptr<juce::InputStream> stream (request.stream);
    if (isDropped (request.sequence))
        return Outcome::dropped;
    if (! SampleSlotLayout::contains (request.drum, request.i, request.j, request.k))
        return Outcome::failed;

    const int slotIndex = SampleSlotLayout::index (request.drum, request.i, request.j, request.k);
    if (stream == nullptr)
    {
        publish (slotIndex, nullptr);
        return Outcome::loaded;
    }

    std::unique_ptr<SampleData> data;
    const Outcome outcome = readFile (std::move (stream), request.sequence, false, data);
    if (outcome == Outcome::dropped)
        return outcome; // the slot keeps what it had
    // A file that cannot be read leaves its slot empty, so the drum is silent
    // rather than playing the sample it had before.
    publish (slotIndex, std::move (data));
    return outcome;
}

KRMSampleLoader::Outcome KRMSampleLoader::readFile (std::unique_ptr<juce::InputStream> stream, uint32_t sequence,
                                                    bool staged, std::unique_ptr<SampleData>& out)
{
    // Only a regular file with an audio extension is read: a directory,
    // FIFO or device would block the thread or feed it garbage.
    auto* fileStream = dynamic_cast<juce::FileInputStream*> (stream.get());
    if (fileStream == nullptr || fileStream->failedToOpen())
        return Outcome::failed;
    const juce::File file = fileStream->getFile();
    if (! files::isRegularFile (file))
        return Outcome::failed;
    if (! sampleFileChunksFit (*stream))
        return Outcome::failed;
    const juce::int64 streamBytes = stream->getTotalLength();
    auto* tracker = new ShortReadTracker (std::move (stream));
    juce::String reason;
    std::unique_ptr<juce::AudioFormatReader> reader (
        openSampleReader (file, std::unique_ptr<juce::InputStream> (tracker), reason));
    // What the header claims is checked before anything is allocated for it.
    if (reader == nullptr || checkSampleReader (*reader, streamBytes).isNotEmpty())
        return Outcome::failed;
    const double fileRate = reader->sampleRate;
    const int channels = (int) reader->numChannels;
    const int n = (int) reader->lengthInSamples;

    const float engineRate = mEngineRate.load (std::memory_order_acquire);
    const int r = (int) engineRate;
    const float factor = engineRate / (float) fileRate;
    const bool resample = fileRate != (double) r;
    const int m = resample ? (int) ((float) n * factor) : n;
    if (m < 1 || m > kMaxFrames)
        return Outcome::failed;

    auto data = std::make_unique<SampleData>();
    std::vector<std::vector<int>> chunk;
    try
    {
        data->data.resize ((size_t) channels);
        for (auto& c : data->data)
            c.resize ((size_t) n);
        chunk.assign ((size_t) channels, std::vector<int> ((size_t) std::min (n, kChunkFrames)));
    }
    catch (const std::bad_alloc&)
    {
        return Outcome::failed;
    }

    // Integer files are read as 32-bit integers and scaled; float files come
    // out of the same read as float bit patterns.
    const bool floatData = reader->usesFloatingPointData;
    std::vector<int*> destinations ((size_t) channels);
    tracker->clearShortRead();
    for (int start = 0; start < n; start += kChunkFrames)
    {
        if (shouldAbandon (sequence, staged))
            return Outcome::dropped;
        const int count = std::min (kChunkFrames, n - start);
        for (int c = 0; c < channels; ++c)
            destinations[(size_t) c] = chunk[(size_t) c].data();
        if (! reader->read (destinations.data(), channels, start, count, false) || tracker->shortRead())
            return Outcome::failed;
        for (int c = 0; c < channels; ++c)
        {
            const int* in = chunk[(size_t) c].data();
            float* dst = data->data[(size_t) c].data() + start;
            if (floatData)
                std::memcpy (dst, in, sizeof (float) * (size_t) count);
            else
                for (int f = 0; f < count; ++f)
                    dst[f] = (float) in[f] * kIntegerScale;
        }
    }
    chunk.clear();
    // A damaged or hot float file must not feed NaN, infinity or huge values
    // into the mix, nor into the resampler, whose sums can overflow; what the
    // resampler gives is held to full scale as well.
    const auto bound = [&data] {
        for (auto& c : data->data)
            boundSamples (c.data(), (int) c.size());
    };
    if (floatData)
        bound();

    if (resample)
    {
        for (auto& c : data->data)
        {
            std::vector<float> converted;
            try
            {
                converted.assign ((size_t) m, 0.0f);
            }
            catch (const std::bad_alloc&)
            {
                return Outcome::failed;
            }
            if (! resampleChannel (c, converted, (double) factor, sequence, staged))
                return shouldAbandon (sequence, staged) ? Outcome::dropped : Outcome::failed;
            c.swap (converted);
        }
        bound();
    }

    data->channels = channels;
    data->frames = m;
    data->rate = (float) r;
    data->path = file.getFullPathName();
    out = std::move (data);
    return Outcome::loaded;
}

bool KRMSampleLoader::resampleChannel (const std::vector<float>& in, std::vector<float>& out, double factor,
                                       uint32_t sequence, bool staged)
{
    void* handle = resample_open (1, factor, factor);
    if (handle == nullptr)
        return false;
    // libresample reads but does not change its input.
    float* input = const_cast<float*> (in.data());
    const int n = (int) in.size();
    const int m = (int) out.size();
    int inPos = 0, outPos = 0;
    bool ok = true;
    while (outPos < m)
    {
        if (shouldAbandon (sequence, staged))
        {
            ok = false;
            break;
        }
        const int inCount = std::min (kChunkFrames, n - inPos);
        const int last = inPos + inCount >= n ? 1 : 0;
        int used = 0;
        const int produced = resample_process (handle, factor, input + inPos, inCount, last, &used,
                                               out.data() + outPos, std::min (kChunkFrames, m - outPos));
        if (produced < 0)
        {
            ok = false;
            break;
        }
        inPos += used;
        outPos += produced;
        if (produced == 0 && used == 0)
            break; // drained: the rest of the output stays zero
    }
    resample_close (handle);
    return ok;
}

void KRMSampleLoader::publish (int slotIndex, std::unique_ptr<SampleData> data)
{
    const SampleData* old = mSlots[slotIndex].mData.exchange (data.release(), std::memory_order_seq_cst);
    if (old != nullptr)
    {
        waitForReaders();
        delete old;
    }
}

void KRMSampleLoader::waitForReaders() const noexcept
{
    // An even count means no reader section is open: every later section
    // reads the new pointer. An odd count means one is open and may hold the
    // old pointer; it is done once the count moves on.
    const uint32_t sections = mReaderSections.load (std::memory_order_seq_cst);
    if ((sections & 1u) == 0)
        return;
    while (mReaderSections.load (std::memory_order_acquire) == sections)
        std::this_thread::yield();
}

} // namespace VELTRUM
