// The sample loader: slot addressing, the request ring, reading WAV and AIFF
// files of every encoding, rate conversion, the flush, bad files and teardown
// while the thread is busy.
#include "engine/samples/SampleFileChunks.h"
#include "engine/samples/SampleLoader.h"
#include "platform/Platform.h"
#include "support/SampleFiles.h"
#include "support/SampleListeners.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <cmath>
#include <cstring>
#include <thread>

using namespace VELTRUM;
using namespace krmtest;

namespace
{
// Wipes the folder before use, so no file of an earlier run can stand in for one a test means to
// write. Calling it again with the same name deletes what was written there. Two tests share
// "encodings", which works because each starts with its own call.
juce::File folder (const char* name)
{
    const juce::File f = platform::processTempFolder().getChildFile ("sample-loader").getChildFile (name);
    f.deleteRecursively();
    f.createDirectory();
    return f;
}

struct Loader
{
    // Declared before the loader, which keeps referring to it: the resampling test stores a new
    // rate and the next load follows it. Members are destroyed in reverse order, so the rate
    // outlives the loader and its thread.
    std::atomic<float> rate { 44100.0f };
    KRMSampleLoader loader { rate };

    // Loads one request and waits until the thread has reported it.
    void load (juce::InputStream* stream, int drum = 0, int i = 0, int j = 0, int k = 0)
    {
        // The loader keeps a plain pointer to this local listener. Waiting for the one report
        // before returning keeps the pointer valid until the call has been counted. A failed
        // ASSERT leaves only this helper, and the test body goes on.
        CountingListener listener;
        ASSERT_TRUE (loader.enqueue (stream, &listener, drum, i, j, k));
        ASSERT_TRUE (waitFor ([&] { return listener.total() == 1; }));
        // True also for a request without a stream, which counts as loaded and empties the slot.
        // To learn whether a slot holds sound, look at data() instead.
        lastLoaded = listener.loaded.load() == 1;
    }
    void loadFile (const juce::File& f, int drum = 0, int i = 0, int j = 0, int k = 0)
    {
        load (new juce::FileInputStream (f), drum, i, j, k);
    }
    const SampleData* data (int drum = 0, int i = 0, int j = 0, int k = 0) const
    {
        // Null for an empty slot. The pointer leads to what the slot held at the time of the call,
        // so fetch it again after each further load into the same slot.
        return loader.slot (drum, i, j, k).data();
    }
    bool lastLoaded = false;
};
} // namespace

TEST (SampleLoader, SlotsAreAddressedByDrumLayerAndGridCell)
{
    struct Case { int drum, i, j, k, index; };
    // The index is drum x 216 + i x 36 + j x 6 + k, since i, j and k each run from 0 to 5. For {
    // 2, 3, 4, 5 } that is 432 + 108 + 24 + 5 = 569.
    const Case cases[] = { { 0, 0, 0, 0, 0 },   { 0, 0, 0, 1, 1 },   { 0, 0, 1, 0, 6 },     { 0, 1, 0, 0, 36 },
                           { 1, 0, 0, 0, 216 }, { 2, 3, 4, 5, 569 }, { 15, 5, 5, 5, 3455 } };
    for (const auto& c : cases)
        EXPECT_EQ (SampleSlotLayout::index (c.drum, c.i, c.j, c.k), c.index) << c.drum << c.i << c.j << c.k;
    // 16 drums x 6 x 6 x 6. The last case above, 3455, is therefore the highest index there is.
    EXPECT_EQ (SampleSlotLayout::kSlots, 3456);
    EXPECT_FALSE (SampleSlotLayout::contains (16, 0, 0, 0));
    // Each coordinate needs its own range check. With j = 6 the formula gives 36, a real slot that
    // belongs to layer 1, so a check of the finished index alone would accept it.
    EXPECT_FALSE (SampleSlotLayout::contains (0, 0, 6, 0));
    EXPECT_FALSE (SampleSlotLayout::contains (0, 0, 0, -1));
}

TEST (SampleLoader, TheThreadIsNamedAndRunsFromConstruction)
{
    Loader l;
    EXPECT_EQ (l.loader.getThreadName(), juce::String ("SampleLoaderThread"));
    EXPECT_TRUE (l.loader.isThreadRunning());
    // An idle thread reports no drum. Other tests rely on this value changing to tell when a
    // request has been taken up.
    EXPECT_EQ (l.loader.loadingDrum(), KRMSampleLoader::kNoDrum);
    // The thread must have ended by the time stop returns, because the next line checks it without
    // waiting.
    l.loader.stop();
    EXPECT_FALSE (l.loader.isThreadRunning());
}

TEST (SampleLoader, EveryEncodingOfWavAndAiffGivesTheSameSamplesWithinQuantisation)
{
    const juce::File dir = folder ("encodings");
    // 441 frames are 10 ms at 44.1 kHz. The two tones differ in frequency, level and sign, so
    // swapped or doubled channels cannot pass for the right ones.
    const std::vector<float> left = tone (441, 1000.0, 44100.0, 0.5f);
    const std::vector<float> right = tone (441, 250.0, 44100.0, -0.8f);

    struct Case { SampleEncoding encoding; float step; };
    // The step is the largest error allowed per sample. 16 and 24 bits get one quantisation step,
    // 2^-15 and 2^-23. A float has 24 significant bits and cannot hold every 32-bit integer, so
    // int32 gets a small rounding allowance. Float files must come back bit for bit, hence 0.
    const Case cases[] = { { SampleEncoding::int16, 1.0f / 32768.0f },
                           { SampleEncoding::int24, 1.0f / 8388608.0f },
                           { SampleEncoding::int32, 1.0e-7f },
                           { SampleEncoding::float32, 0.0f } };
    // All files go in at once, each to its own slot (layer = encoding, j =
    // container, k = channels - 1), and are checked once the thread is done.
    Loader l;
    // One listener counts all the requests: 4 encodings x 2 containers x 2 channel counts = 16.
    CountingListener listener;
    // Filled in the order of the loops below. The checking loops run in the same order and find
    // each file by counting, so the two sets of loops must stay alike.
    std::vector<juce::File> written;
    for (int ci = 0; ci < 4; ++ci)
        for (const int aiff : { 0, 1 })
            for (const int channels : { 1, 2 })
            {
                SampleFileContent content;
                content.encoding = cases[ci].encoding;
                content.samples = channels == 1 ? std::vector<std::vector<float>> { left }
                                             : std::vector<std::vector<float>> { left, right };
                const juce::String name = juce::String (ci) + "-" + juce::String (channels) + (aiff ? ".aif" : ".wav");
                written.push_back (writeSampleFile (dir, name, aiff ? aiffBytes (content) : wavBytes (content)));
                // The stream belongs to the loader once it is passed in, whether the request is
                // accepted or not, so the test never deletes it.
                ASSERT_TRUE (l.loader.enqueue (new juce::FileInputStream (written.back()), &listener, 3, ci, aiff,
                                               channels - 1));
            }
    // Waits for reports of either kind. If a file were refused, the total would still reach 16 and
    // the next line would show how many loaded, where waiting for successes would only time out.
    ASSERT_TRUE (waitFor ([&] { return listener.total() == 16; }));
    EXPECT_EQ (listener.loaded.load(), 16);

    int file = 0;
    for (int ci = 0; ci < 4; ++ci)
        for (const int aiff : { 0, 1 })
            for (const int channels : { 1, 2 })
            {
                const juce::File& f = written[(size_t) file++];
                SCOPED_TRACE (f.getFileName().toStdString());
                const SampleData* d = l.data (3, ci, aiff, channels - 1);
                ASSERT_NE (d, nullptr);
                EXPECT_EQ (d->channels, channels);
                EXPECT_EQ (d->frames, 441) << "a file at the engine rate is copied unchanged";
                EXPECT_EQ (d->rate, 44100.0f);
                EXPECT_EQ (d->path, f.getFullPathName());
                for (int ch = 0; ch < channels; ++ch)
                {
                    const auto& expected = ch == 0 ? left : right;
                    float worst = 0.0f;
                    // Keeps the largest error and checks it once, so a bad channel gives one
                    // message and not 441.
                    for (int n = 0; n < 441; ++n)
                        worst = std::max (worst, std::abs (d->channel (ch)[n] - expected[(size_t) n]));
                    EXPECT_LE (worst, cases[ci].step) << "channel " << ch;
                }
            }
}

TEST (SampleLoader, AFileAtAnotherRateIsResampledToTheEngineRate)
{
    const juce::File dir = folder ("resample");
    Loader l;
    SampleFileContent content;
    content.encoding = SampleEncoding::float32;
    content.rate = 48000.0;
    // 4800 frames at 48 kHz are 0.1 s, which makes 4410 frames at 44.1 kHz.
    content.samples = { tone (4800, 1000.0, 48000.0, 0.5f) };
    l.loadFile (writeSampleFile (dir, "48k.wav", wavBytes (content)));
    ASSERT_TRUE (l.lastLoaded);
    const SampleData* d = l.data();
    ASSERT_NE (d, nullptr);
    // m = (int) (n x 44100 / 48000) = (int) (4800 x 0.91875)
    EXPECT_EQ (d->frames, 4410);
    EXPECT_EQ (d->rate, 44100.0f);
    // Still a 1 kHz tone, now at 44.1 kHz (away from the edges the filter touches).
    const std::vector<float> expected = tone (4410, 1000.0, 44100.0, 0.5f);
    float worst = 0.0f;
    // Leaves out the first 200 frames and the last 210. The limit of 0.01 below is 2 % of the
    // tone's peak of 0.5, tight enough to show a wrong pitch or a shift in time.
    for (int n = 200; n < 4200; ++n)
        worst = std::max (worst, std::abs (d->channel (0)[n] - expected[(size_t) n]));
    EXPECT_LT (worst, 0.01f);

    // At an engine rate of 48 kHz the same file is copied.
    l.rate.store (48000.0f);
    l.loadFile (dir.getChildFile ("48k.wav"));
    ASSERT_NE (l.data(), nullptr);
    EXPECT_EQ (l.data()->frames, 4800);
    EXPECT_EQ (l.data()->rate, 48000.0f);
}

TEST (SampleLoader, ARequestWithoutAStreamEmptiesItsSlot)
{
    const juce::File dir = folder ("empty-slot");
    Loader l;
    SampleFileContent content;
    content.samples = { tone (100, 500.0, 44100.0, 0.5f) };
    l.loadFile (writeSampleFile (dir, "a.wav", wavBytes (content)), 5, 2, 0, 0);
    // The slot must hold a sample first, or the null check at the end would pass without anything
    // having been emptied.
    ASSERT_NE (l.data (5, 2), nullptr);
    // A null stream is a valid request and not an error: it is reported as loaded, and the slot's
    // old sample goes.
    l.load (nullptr, 5, 2, 0, 0);
    EXPECT_TRUE (l.lastLoaded);
    EXPECT_EQ (l.data (5, 2), nullptr);
}

TEST (SampleLoader, BadFilesAreRefusedAsFailuresAndLeaveTheirSlotEmpty)
{
    const juce::File dir = folder ("bad");
    SampleFileContent good;
    good.samples = { tone (200, 500.0, 44100.0, 0.5f) };
    const juce::File goodFile = writeSampleFile (dir, "good.wav", wavBytes (good));

    SampleFileContent zeroRate = good;
    zeroRate.rate = 0.0;
    SampleFileContent manyChannels = good;
    // Only the header claims 1000 channels. The file still holds the samples of one.
    manyChannels.declaredChannels = 1000;
    SampleFileContent stereo = good;
    stereo.samples.push_back (good.samples[0]);
    juce::MemoryBlock truncated = wavBytes (stereo);
    // The header keeps its full length, so it now promises 300 bytes that the file does not have.
    truncated.setSize (truncated.getSize() - 300);
    // Cut by less than its header: the claimed length still fits the file.
    juce::MemoryBlock shortTail = wavBytes (stereo);
    // With H header bytes before N bytes of data, the file is now H + N - 6 bytes long. That is
    // still more than N, so comparing the claimed length with the file size is not enough. The
    // check has to count from where the data starts.
    shortTail.setSize (shortTail.getSize() - 6);
    juce::MemoryBlock truncatedAiff = aiffBytes (stereo);
    truncatedAiff.setSize (truncatedAiff.getSize() - 300);

    // Kept outside the case because the test removes the FIFO again at its end.
    const juce::File fifoPath = dir.getChildFile ("fifo.wav");
    struct Case
    {
        const char* what;
        std::function<juce::InputStream*()> open;
    };
    // Each case is a function, so its file is made and opened only when the loop below enqueues
    // it. The functions capture the local blocks and folders by reference and must run before
    // these go out of scope.
    const Case cases[] = {
        { "a missing file", [&] { return new juce::FileInputStream (dir.getChildFile ("missing.wav")); } },
        { "a directory",
          [&] {
              dir.getChildFile ("folder.wav").createDirectory();
              return new juce::FileInputStream (dir.getChildFile ("folder.wav"));
          } },
        { "a FIFO in place of the file opened",
          [&] {
              // Opened while it was a file, then replaced: the loader checks the
              // path it is about to read.
              writeSampleFile (dir, "fifo.wav", wavBytes (good));
              // The open stream still reads the deleted file, while its path now names a FIFO.
              // Opening a FIFO for reading blocks until a writer appears, and none ever does. A
              // loader that opened the path without looking at its type would hang and time out
              // the wait below.
              auto* s = new juce::FileInputStream (fifoPath);
              fifoPath.deleteFile();
              ::mkfifo (fifoPath.getFullPathName().toRawUTF8(), 0600);
              return s;
          } },
        { "an empty file", [&] { return new juce::FileInputStream (writeSampleFile (dir, "empty.wav", {})); } },
        { "a truncated WAV", [&] { return new juce::FileInputStream (writeSampleFile (dir, "cut.wav", truncated)); } },
        { "a WAV missing its last frames",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "tail.wav", shortTail)); } },
        { "a truncated AIFF",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "cut.aif", truncatedAiff)); } },
        { "a WAV header with rate 0",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "rate0.wav", wavBytes (zeroRate))); } },
        { "an AIFF header with rate 0",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "rate0.aif", aiffBytes (zeroRate))); } },
        { "a header with 1000 channels",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "wide.wav", wavBytes (manyChannels))); } },
        { "a sound file without an audio extension",
          [&] { return new juce::FileInputStream (writeSampleFile (dir, "sound.txt", wavBytes (good))); } },
        { "a stream that is not a file", [&] { return new juce::MemoryInputStream (wavBytes (good), true); } },
    };

    // Each case gets its own slot, first filled with a good sample.
    Loader l;
    const int count = (int) (sizeof (cases) / sizeof (cases[0]));
    CountingListener goodLoads;
    // The case number is spread over layer (c % 6) and j (c / 6), which gives room for 36 cases of
    // one drum. The 12 cases here fill j = 0 and j = 1.
    for (int c = 0; c < count; ++c)
        ASSERT_TRUE (l.loader.enqueue (new juce::FileInputStream (goodFile), &goodLoads, 7, c % 6, c / 6, 0));
    // Every slot must be full before the bad files go in. Only then does an empty slot at the end
    // show that the refusal cleared it.
    ASSERT_TRUE (waitFor ([&] { return goodLoads.loaded.load() == count; }));

    // Each listener is allocated by itself, since the loader holds its address and a growing
    // vector would move listeners stored in place.
    std::vector<std::unique_ptr<CountingListener>> listeners;
    for (int c = 0; c < count; ++c)
    {
        listeners.push_back (std::make_unique<CountingListener>());
        ASSERT_TRUE (l.loader.enqueue (cases[c].open(), listeners.back().get(), 7, c % 6, c / 6, 0));
    }
    // Exactly one report per request is the rule. A case that hangs the thread also holds up those
    // behind it, so the wait times out.
    ASSERT_TRUE (waitFor ([&] {
        for (auto& x : listeners)
            if (x->total() != 1)
                return false;
        return true;
    })) << "the thread neither hangs nor stops";
    for (int c = 0; c < count; ++c)
    {
        SCOPED_TRACE (cases[c].what);
        EXPECT_EQ (listeners[(size_t) c]->failed.load(), 1);
        EXPECT_EQ (listeners[(size_t) c]->loaded.load(), 0);
        EXPECT_EQ (l.data (7, c % 6, c / 6, 0), nullptr) << "the drum plays silence, not its old sample";
    }
    fifoPath.deleteFile();
}

TEST (SampleLoader, AFlushDropsEveryWaitingRequestWithoutReportingButNotLaterOnes)
{
    const juce::File dir = folder ("flush");
    SampleFileContent content;
    content.samples = { tone (2000, 500.0, 44100.0, 0.5f) };
    const juce::File f = writeSampleFile (dir, "a.wav", wavBytes (content));

    Loader l;
    CountingListener flushed, later;
    // Counts the streams the loader has let go of, through CountedFileStream.
    std::atomic<int> released { 0 };
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE (l.loader.enqueue (new CountedFileStream (f, released), &flushed, 1, i % 6, i / 6, 0));
    // The thread is not held here, so it may already be reading one of the ten when the flush
    // comes. That one must end unreported and leave its slot empty, just like those still in the
    // ring.
    l.loader.flush();
    ASSERT_TRUE (l.loader.enqueue (new CountedFileStream (f, released), &later, 2, 0, 0, 0));

    // The later request went in last. Its report therefore also tells that the ten before it have
    // been dealt with, which the checks below depend on.
    ASSERT_TRUE (waitFor ([&] { return later.total() == 1; }));
    EXPECT_EQ (later.loaded.load(), 1);
    EXPECT_EQ (flushed.total(), 0) << "no listener of a flushed request is called";
    // Ten flushed streams and the one that was loaded. The count is read right after the report,
    // so a stream has to be released before its listener is called.
    EXPECT_EQ (released.load(), 11) << "every stream is released";
    EXPECT_EQ (l.loader.pendingCount(), 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (l.data (1, i % 6, i / 6, 0), nullptr) << i;
    EXPECT_NE (l.data (2), nullptr);
}

TEST (SampleLoader, ARequestThatDoesNotFitTheRingIsReleasedAndReportedAsFailed)
{
    Loader l;
    // Its call does not return until release is signalled, which keeps the loader's thread inside
    // the report.
    BlockingListener blocker;
    ASSERT_TRUE (l.loader.enqueue (nullptr, &blocker, 0, 0, 0, 0));
    ASSERT_TRUE (blocker.entered.wait (5000)); // the thread is held; the ring is empty

    CountingListener waiting, refused;
    int accepted = 0;
    // With the thread held, nothing leaves the ring and the count is exact. A running thread would
    // take requests out while the loop pushes, and the loop might go on far longer. The push that
    // ends it is refused and still reports to the same listener.
    while (l.loader.enqueue (nullptr, &waiting, 1, 0, 0, 0))
        ++accepted;
    EXPECT_EQ (accepted, 3455) << "the last pushes fail once 3455 requests wait";
    std::atomic<int> released { 0 };
    const juce::File f = folder ("full").getChildFile ("x.wav");
    // The content is never read, as the request is refused. The file only has to exist for the
    // stream to open.
    f.replaceWithText ("x");
    EXPECT_FALSE (l.loader.enqueue (new CountedFileStream (f, released), &refused, 2, 0, 0, 0));
    EXPECT_EQ (l.loader.pendingCount(), 3455) << "a refused request does not count as pending";

    // From here the thread works through the 3455 waiting requests. They have no stream, so each
    // one just empties its slot and reports.
    blocker.release.signal();
    // The push that ended the loop was refused too.
    ASSERT_TRUE (waitFor ([&] { return waiting.total() == 3456 && refused.total() == 1; }));
    EXPECT_EQ (waiting.loaded.load(), 3455);
    EXPECT_EQ (waiting.failed.load(), 1);
    EXPECT_EQ (refused.failed.load(), 1);
    EXPECT_EQ (released.load(), 1);
    EXPECT_EQ (l.loader.lostRequests(), 0);
}

TEST (SampleLoader, DestroyingTheLoaderWhileItReadsFreesNothingItStillUses)
{
    const juce::File dir = folder ("busy");
    SampleFileContent content;
    content.rate = 48000.0; // resampled: long work for the thread
    // 20 seconds in stereo, 960,000 frames per channel, so that the load is still running when the
    // loader is destroyed.
    content.samples = { tone (48000 * 20, 440.0, 48000.0, 0.5f), tone (48000 * 20, 660.0, 48000.0, 0.5f) };
    const juce::File f = writeSampleFile (dir, "long.wav", wavBytes (content));

    // The first round destroys the loader as soon as the thread has taken the request, the second
    // 30 ms later, to catch it at a later stage of the work.
    for (int round = 0; round < 2; ++round)
    {
        // On the heap and freed at the end of each round. A thread that outlived its loader would
        // then read freed memory, which a sanitizer run reports.
        auto rate = std::make_unique<std::atomic<float>> (44100.0f);
        auto loader = std::make_unique<KRMSampleLoader> (*rate);
        CountingListener listener;
        ASSERT_TRUE (loader->enqueue (new juce::FileInputStream (f), &listener, 4, 0, 0, 0));
        // Without this wait the request might still sit in the ring, and the test would destroy an
        // idle loader.
        ASSERT_TRUE (waitFor ([&] { return loader->loadingDrum() == 4; }));
        if (round == 1)
            std::this_thread::sleep_for (std::chrono::milliseconds (30)); // into the resampling
        const auto start = std::chrono::steady_clock::now();
        // The destructor has to stop the work and wait for the thread to end. The time limit shows
        // that it does not sit through the whole conversion first.
        loader.reset();
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2)) << "the read stops early";
        // An abandoned load reports nothing. The listener is a local and is gone right after this
        // line.
        EXPECT_EQ (listener.total(), 0);
    }
}

namespace
{
// A copy of a sound file with one more chunk behind the others (the container's
// length is kept as it was: the check reads the file, not that length).
juce::MemoryBlock withChunk (juce::MemoryBlock file, const char* id, std::initializer_list<uint8_t> body,
                             uint32_t claimedLength, bool bigEndian)
{
    // Appends to the copy passed by value, so the caller's file stays as it was.
    juce::MemoryOutputStream out (file, true);
    out.write (id, 4);
    if (bigEndian)
        out.writeIntBigEndian ((int) claimedLength);
    else
        out.writeInt ((int) claimedLength);
    for (auto b : body)
        out.writeByte ((char) b);
    // Trims the block to the bytes written. The stream reserves more than it needs, and without
    // this the file could end in spare bytes that change what fits.
    out.flush();
    return file;
}
} // namespace

TEST (SampleLoader, ChunksThatClaimMoreThanTheFileHoldsNeverReachTheReaders)
{
    SampleFileContent good;
    good.samples = { tone (100, 500.0, 44100.0, 0.5f) };
    const auto wav = wavBytes (good), aiff = aiffBytes (good);
    // fits is the expected answer of the chunk check alone. Text that is no sound file counts as
    // fitting, since it contains no chunk that claims too much; refusing it is left to others.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool fits;
    };
    // The tables lie in their entry count while the chunk length is honest. A cue point takes 24
    // bytes after a 4-byte count, so 28 bytes hold one point where the count says 1000. An AIFF
    // comment takes at least 8 bytes after a 2-byte count, so 10 bytes hold one note, as in the
    // case that fits. The length 0xfffffff0 is also close enough to 2^32 that adding a position to
    // it in 32 bits would wrap round to a small number.
    const Case cases[] = {
        { "a WAV of ours", wav, true },
        { "an AIFF of ours", aiff, true },
        { "not a sound file", juce::MemoryBlock ("plain text, long enough", 23), true },
        { "an AIFF comment chunk within the file", withChunk (aiff, "COMT", { 0, 1, 0, 0, 0, 0, 0, 0, 0, 0 }, 10, true), true },
        { "an AIFF comment table of 65,000 notes in 10 bytes",
          withChunk (aiff, "COMT", { 0xfd, 0xe8, 0, 0, 0, 0, 0, 0, 0, 0 }, 10, true), false },
        { "an AIFF marker table of 300 markers in 10 bytes",
          withChunk (aiff, "MARK", { 0x01, 0x2c, 0, 0, 0, 0, 0, 0, 0, 0 }, 10, true), false },
        { "an AIFF chunk longer than the file", withChunk (aiff, "INST", { 0, 0 }, 0xfffffff0u, true), false },
        { "a WAV cue table of 1000 points in 28 bytes",
          withChunk (wav, "cue ", { 0xe8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, 28, false),
          false },
        { "a WAV chunk longer than the file", withChunk (wav, "LIST", { 0, 0, 0, 0 }, 100000, false), false },
    };
    for (const auto& c : cases)
    {
        juce::MemoryInputStream in (c.bytes, false);
        EXPECT_EQ (sampleFileChunksFit (in), c.fits) << c.what;
        // The check must leave the stream at its start, so that a reader can go on with the same
        // stream.
        EXPECT_EQ (in.getPosition(), 0) << c.what;
    }
}

//==============================================================================
namespace
{
void putLE (std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    // Lowest byte first, and bits above the given width are dropped: 1000 in 2 bytes becomes E8
    // 03.
    for (int b = 0; b < bytes; ++b)
        out.push_back ((uint8_t) (v >> (8 * b)));
}

// A WAV file of any format: tag, channels, rate, bits and block align as
// given (tag 0xFFFE: the extensible form, its sub-format naming `subTag`),
// the fmt chunk's extra bytes after them, then the data bytes.
juce::MemoryBlock rawWav (int tag, int channels, int bits, int blockAlign, const std::vector<uint8_t>& data,
                          std::vector<uint8_t> extra = {}, int subTag = 0, int rate = 44100)
{
    if (tag == 0xFFFE)
    {
        // The extensible form has a fixed layout, so any extra bytes from the caller are replaced.
        extra.clear();
        // 2 for the valid bits, 4 for the channel mask and 16 for the GUID.
        putLE (extra, 22, 2);                   // the extension's size
        putLE (extra, (uint32_t) bits, 2);      // valid bits
        // The mask has one bit per speaker: 3 is front left and front right, 4 is front centre for
        // mono.
        putLE (extra, channels == 2 ? 3u : 4u, 4); // channel mask
        // The plain format tag sits in the first four bytes of the GUID. A reader has to take it
        // from there, since the tag field of the chunk only says 0xFFFE.
        putLE (extra, (uint32_t) subTag, 4);    // the sub-format GUID
        for (uint8_t b : { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 })
            extra.push_back (b);
    }
    std::vector<uint8_t> out;
    for (char c : std::string ("RIFF"))
        out.push_back ((uint8_t) c);
    // Everything after this field: "WAVE", the fmt chunk with its 8-byte head, and the data chunk
    // with its own. The six-byte mu-law file gives 4 + 8 + 16 + 0 + 8 + 6 = 42, in a file of 50
    // bytes.
    putLE (out, (uint32_t) (4 + 8 + 16 + extra.size() + 8 + data.size()), 4);
    for (char c : std::string ("WAVEfmt "))
        out.push_back ((uint8_t) c);
    putLE (out, (uint32_t) (16 + extra.size()), 4);
    putLE (out, (uint32_t) tag, 2);
    putLE (out, (uint32_t) channels, 2);
    putLE (out, (uint32_t) rate, 4);
    putLE (out, (uint32_t) (rate * blockAlign), 4);
    putLE (out, (uint32_t) blockAlign, 2);
    putLE (out, (uint32_t) bits, 2);
    out.insert (out.end(), extra.begin(), extra.end());
    for (char c : std::string ("data"))
        out.push_back ((uint8_t) c);
    putLE (out, (uint32_t) data.size(), 4);
    out.insert (out.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets, so odd data is followed by a byte that the chunk's own
    // length does not count.
    if (data.size() % 2 != 0)
        out.push_back (0);
    return juce::MemoryBlock (out.data(), out.size());
}

template <typename T>
std::vector<uint8_t> bytesOf (const std::vector<T>& values)
{
    // Copies the values as they lie in memory. That gives the little-endian order of WAV only on a
    // little-endian machine, and only for plain number types.
    std::vector<uint8_t> out (values.size() * sizeof (T));
    std::memcpy (out.data(), values.data(), out.size());
    return out;
}

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf ("");

// Loads each file into its own slot and checks what it became: refused, or
// the expected samples per channel (within 1e-6), or, with no expectation
// given, any samples as long as every one is finite and within full scale.
struct FileCase
{
    const char* what;
    // The extension matters, as the loader refuses a sound file with a name it does not know.
    // Names must also differ within a list: the files are written while the thread is already
    // reading earlier ones.
    const char* name;
    juce::MemoryBlock bytes;
    bool loads;
    std::vector<std::vector<float>> expected;
};

void expectLoads (const std::vector<FileCase>& cases, const char* folderName)
{
    const juce::File dir = folder (folderName);
    Loader l;
    std::vector<std::unique_ptr<CountingListener>> listeners;
    for (size_t c = 0; c < cases.size(); ++c)
    {
        listeners.push_back (std::make_unique<CountingListener>());
        const juce::File f = writeSampleFile (dir, cases[c].name, cases[c].bytes);
        // Layer is c % 6 and j is c / 6, so one list can hold up to 36 cases.
        ASSERT_TRUE (l.loader.enqueue (new juce::FileInputStream (f), listeners.back().get(), 9, (int) c % 6,
                                       (int) c / 6, 0));
    }
    ASSERT_TRUE (waitFor ([&] {
        for (auto& x : listeners)
            if (x->total() != 1)
                return false;
        return true;
    }));
    for (size_t c = 0; c < cases.size(); ++c)
    {
        SCOPED_TRACE (cases[c].what);
        const SampleData* d = l.data (9, (int) c % 6, (int) c / 6, 0);
        // A refused file must count no success and leave its slot empty. For those the checks end
        // here.
        EXPECT_EQ (listeners[c]->loaded.load(), cases[c].loads ? 1 : 0);
        if (! cases[c].loads)
        {
            EXPECT_EQ (d, nullptr);
            continue;
        }
        ASSERT_NE (d, nullptr);
        float peak = 0.0f;
        for (int ch = 0; ch < d->channels; ++ch)
            for (int n = 0; n < d->frames; ++n)
            {
                const float v = d->channel (ch)[n];
                // Runs for each file that loads, with or without expected samples. A single NaN or
                // value above 1 ends the test, as every later frame would probably repeat the
                // message.
                ASSERT_TRUE (std::isfinite (v) && std::fabs (v) <= 1.0f) << "channel " << ch << " frame " << n << ": " << v;
                peak = std::max (peak, std::fabs (v));
            }
        // Without this, a loader that turned a difficult file into silence would pass the range
        // check.
        EXPECT_GT (peak, 0.0f) << "it holds sound";
        const auto& expected = cases[c].expected;
        if (expected.empty())
            continue;
        ASSERT_EQ (d->channels, (int) expected.size());
        ASSERT_EQ (d->frames, (int) expected[0].size());
        for (int ch = 0; ch < d->channels; ++ch)
            for (int n = 0; n < d->frames; ++n)
                EXPECT_NEAR (d->channel (ch)[n], expected[(size_t) ch][(size_t) n], 1e-6f) << "channel " << ch << " frame " << n;
    }
}
} // namespace

TEST (SampleLoader, FloatFilesComeOutFiniteWithinFullScaleOrAreRefused)
{
    const std::vector<float> hostile = { kNaN, kInf, -kInf, 1e30f, -1e30f, 2.0f, 0.5f, -0.25f };
    // Pairs with the list above by position. NaN and both infinities become 0, finite values
    // beyond full scale are cut to 1 or -1, and values in range stay as they are.
    const std::vector<float> safe = { 0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0.5f, -0.25f };
    std::vector<float> longHostile;
    // Every third frame takes a value from the list, the rest is a quiet sine. As 3 and 8 share no
    // factor, the index i % 8 reaches all eight values within 24 frames. Resampling mixes
    // neighbouring frames, so one NaN or infinity left in the input would spread over many output
    // frames.
    for (int i = 0; i < 2000; ++i)
        longHostile.push_back (i % 3 == 0 ? hostile[(size_t) i % hostile.size()] : 0.4f * std::sin (0.05f * (float) i));
    const std::vector<uint16_t> halves (1000, 0x7bff); // what a 16-bit "float" file holds
    std::vector<uint8_t> threes (3000, 0x7f);

    std::vector<FileCase> cases;
    // Tag 3 means IEEE float. The loader takes it with 32 and 64 bits, as the cases below show,
    // and refuses other widths.
    cases.push_back ({ "tag 3 with 16 bits", "f16.wav", rawWav (3, 1, 16, 2, bytesOf (halves)), false, {} });
    cases.push_back ({ "tag 3 with 24 bits", "f24.wav", rawWav (3, 1, 24, 3, threes), false, {} });
    cases.push_back ({ "NaN, infinities, huge and hot values", "f32.wav", rawWav (3, 1, 32, 4, bytesOf (hostile)),
                       true, { safe } });
    cases.push_back ({ "the same, resampled from 48 kHz", "f32-48k.wav",
                       rawWav (3, 1, 32, 4, bytesOf (longHostile), {}, 0, 48000), true, {} });
    cases.push_back ({ "the same at 64 bits", "f64.wav",
                       rawWav (3, 1, 64, 8, bytesOf (std::vector<double> (hostile.begin(), hostile.end()))), true, { safe } });
    expectLoads (cases, "hostile-float");
}

namespace
{
// IMA ADPCM as the published encoder makes it: per block and channel a head
// (first sample, step index), then groups of 8 nibbles per channel in turn.
struct ImaEncoder
{
    static constexpr int kSteps[89] = { 7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,
                                        21,    23,    25,    28,    31,    34,    37,    41,    45,    50,    55,
                                        60,    66,    73,    80,    88,    97,    107,   118,   130,   143,   157,
                                        173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,
                                        494,   544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,
                                        1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,  3660,
                                        4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442,
                                        11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
                                        32767 };
    // Indexed by the nibble without its sign. The smaller half lets the step shrink by one place,
    // the larger half makes it grow by up to eight.
    static constexpr int kMoves[8] = { -1, -1, -1, -1, 2, 4, 6, 8 };
    // The predictor is the value a decoder would have reached, not the true last sample. Each
    // difference is taken from it, so rounding errors do not add up.
    int predictor = 0, index = 0;

    int encode (int sample)
    {
        int step = kSteps[index], diff = sample - predictor, nibble = 0;
        if (diff < 0)
        {
            nibble = 8;
            diff = -diff;
        }
        // The eighth of a step is always added, so even nibble 0 moves the predictor once the step
        // is 8 or more.
        int delta = step >> 3;
        // Tries a whole, a half and a quarter step in turn. From predictor 0 and step 7, sample 11
        // takes 7, then 3, then 1, which gives nibble 7 and delta 0 + 7 + 3 + 1 = 11. The index
        // then moves from 0 to 8, where the step is 16.
        for (int bit = 4; bit > 0; bit >>= 1, step >>= 1)
            if (diff >= step)
            {
                nibble |= bit;
                diff -= step;
                delta += step;
            }
        // The same clamping a decoder applies. Without it the two would drift apart at full scale.
        predictor = std::clamp (nibble & 8 ? predictor - delta : predictor + delta, -32768, 32767);
        index = std::clamp (index + kMoves[nibble & 7], 0, 88);
        return nibble;
    }
};

// channels x samples (16-bit values) in blocks of `groups` groups per channel.
std::vector<uint8_t> imaBlocks (const std::vector<std::vector<int>>& in, int groups)
{
    const int channels = (int) in.size();
    // One sample stands in the block's head and each group adds eight, so 4 groups make 33.
    const int perBlock = 8 * groups + 1;
    std::vector<uint8_t> out;
    std::vector<ImaEncoder> enc ((size_t) channels); // the step index carries on from block to block
    // Takes whole blocks only; samples left over at the end are not written.
    for (size_t start = 0; start + (size_t) perBlock <= in[0].size(); start += (size_t) perBlock)
    {
        for (int c = 0; c < channels; ++c)
        {
            // The head stores this sample exactly, so encoder and decoder start each block from
            // the same value.
            enc[(size_t) c].predictor = in[(size_t) c][start];
            putLE (out, (uint32_t) (uint16_t) (int16_t) in[(size_t) c][start], 2);
            out.push_back ((uint8_t) enc[(size_t) c].index);
            out.push_back (0);
        }
        // A group is four bytes of one channel, and the channels take turns group by group. With
        // two channels and 4 groups a block is 2 x (4 + 16) = 40 bytes, the block align used
        // below.
        for (int g = 0; g < groups; ++g)
            for (int c = 0; c < channels; ++c)
                for (int b = 0; b < 4; ++b)
                {
                    const size_t at = start + 1 + (size_t) (8 * g + 2 * b);
                    // The low nibble is the earlier sample. Encoding changes the state, so the two
                    // calls stand in separate statements; inside one expression their order would
                    // be open.
                    const int low = enc[(size_t) c].encode (in[(size_t) c][at]);
                    const int high = enc[(size_t) c].encode (in[(size_t) c][at + 1]);
                    out.push_back ((uint8_t) (low | high << 4));
                }
    }
    return out;
}
} // namespace

TEST (SampleLoader, WavEncodingsBeyondPcmAndAifcFilesLoad)
{
    std::vector<FileCase> cases;
    // 64-bit float, plain and extensible.
    const std::vector<double> doubles = { 0.5, -0.25, 0.125, -1.0, 0.0, 0.75 };
    const std::vector<float> asFloats (doubles.begin(), doubles.end());
    cases.push_back ({ "64-bit float mono", "d1.wav", rawWav (3, 1, 64, 8, bytesOf (doubles)), true, { asFloats } });
    cases.push_back ({ "64-bit float stereo, extensible", "d2.wav", rawWav (0xFFFE, 2, 64, 16, bytesOf (doubles), {}, 3),
                       true, { { 0.5f, 0.125f, 0.0f }, { -0.25f, -1.0f, 0.75f } } });
    // G.711: code -> 16-bit value, full scale 32768.
    const auto s16 = [] (std::initializer_list<int> v) {
        std::vector<float> out;
        for (int x : v)
            out.push_back ((float) x / 32768.0f);
        return out;
    };
    // Mu-law codes are stored with all bits inverted. 0x8F becomes 0x70, which is positive,
    // exponent 7, mantissa 0: (132 << 7) - 132 = 16764.
    cases.push_back ({ "mu-law", "u.wav", rawWav (7, 1, 8, 1, { 0xFF, 0x00, 0x80, 0xFE, 0x7E, 0x8F }), true,
                       { s16 ({ 0, -32124, 32124, 8, -8, 16764 }) } });
    // A-law codes are stored XORed with 0x55. 0xC5 becomes 0x90, where the set top bit means
    // positive, exponent 1, mantissa 0, which is 264.
    cases.push_back ({ "A-law", "a.wav", rawWav (6, 1, 8, 1, { 0xD5, 0x55, 0xAA, 0x2A, 0xC5, 0x45 }), true,
                       { s16 ({ 8, -8, 32256, -32256, 264, -264 }) } });
    cases.push_back ({ "mu-law, extensible", "u2.wav", rawWav (0xFFFE, 1, 8, 1, { 0x80, 0x00 }, {}, 7), true,
                       { s16 ({ 32124, -32124 }) } });
    juce::MemoryBlock cut = rawWav (7, 1, 8, 1, std::vector<uint8_t> (4000, 0x80));
    cut.setSize (cut.getSize() - 6);
    cases.push_back ({ "mu-law missing its last frames", "u3.wav", cut, false, {} });
    juce::MemoryBlock cutDoubles = rawWav (3, 1, 64, 8, bytesOf (std::vector<double> (500, 0.5)));
    // Half of the last 8-byte value is missing, so the data no longer ends on a whole frame.
    cutDoubles.setSize (cutDoubles.getSize() - 4);
    cases.push_back ({ "64-bit float missing its last bytes", "d3.wav", cutDoubles, false, {} });
    // IMA ADPCM, a block worked by hand: head 0 / index 0, then nibbles 7, 7, 15, 0, 0, 0, 0, 0;
    // a second block starting at 1000 with silent nibbles.
    cases.push_back ({ "IMA ADPCM mono", "i1.wav",
                       rawWav (0x11, 1, 4, 8, { 0, 0, 0, 0, 0x77, 0x0F, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0 }, { 2, 0, 9, 0 }),
                       true, { s16 ({ 0, 11, 41, -22, -13, -5, 2, 8, 14, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000 }) } });
    expectLoads (cases, "encodings");

    // A stereo ADPCM tone against the 16-bit tone it was encoded from.
    std::vector<std::vector<int>> tone16 (2);
    // Exactly 40 blocks of 33 samples, so the encoder drops nothing and the frame count can be
    // checked.
    for (int n = 0; n < 33 * 40; ++n)
    {
        tone16[0].push_back ((int) std::lround (16000.0 * std::sin (0.07 * n)));
        tone16[1].push_back ((int) std::lround (-9000.0 * std::cos (0.031 * n)));
    }
    std::vector<std::vector<float>> expected (2);
    for (int c = 0; c < 2; ++c)
        for (int v : tone16[(size_t) c])
            expected[(size_t) c].push_back ((float) v / 32768.0f);
    const juce::File dir = folder ("adpcm-stereo");
    Loader l;
    l.loadFile (writeSampleFile (dir, "i2.wav", rawWav (0x11, 2, 4, 40, imaBlocks (tone16, 4), { 2, 0, 33, 0 })));
    ASSERT_TRUE (l.lastLoaded);
    const SampleData* d = l.data();
    ASSERT_NE (d, nullptr);
    ASSERT_EQ (d->channels, 2);
    ASSERT_EQ (d->frames, 33 * 40);
    for (int c = 0; c < 2; ++c)
    {
        // From the second block on: the first is where the encoder's step adapts.
        float worst = 0.0f;
        // The encoder starts at the smallest step and cannot follow a loud tone at once. Its index
        // carries on from block to block, so later blocks start with a fitting step.
        for (int n = 33; n < d->frames; ++n)
            worst = std::max (worst, std::fabs (d->channel (c)[n] - expected[(size_t) c][(size_t) n]));
        EXPECT_LT (worst, 0.02f) << "channel " << c;
    }

    // An AIFC file named .aifc.
    SampleFileContent content;
    content.encoding = SampleEncoding::float32;
    content.samples = { tone (441, 1000.0, 44100.0, 0.5f) };
    // Goes into the same slot as the ADPCM file, so the samples are fetched anew below and d is
    // not used again.
    l.loadFile (writeSampleFile (dir, "c.aifc", aiffBytes (content)));
    ASSERT_TRUE (l.lastLoaded);
    ASSERT_NE (l.data(), nullptr);
    EXPECT_EQ (l.data()->frames, 441);
    EXPECT_NEAR (l.data()->channel (0)[100], content.samples[0][100], 1e-6f);
}
