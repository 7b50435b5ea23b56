/*
 * Renders one pattern into a WAV file on a background thread, and answers the host's vendor calls
 * that start an export or ask how far it is. The thread's run() packs its stop flag and stream
 * factory into a job for renderPatternToFile(). There the thread silences the host, becomes the
 * kernel's driver, pulls blocks from the base class and writes them through a stream that
 * remembers failures. Once the export flag is up there is no early return: the flags, the driver's
 * id, the selected bank and pattern all have to be given back at the end.
 */
#include "plugin/KRMAudioExporter.h"

#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMEditorRequest.h"
#include "plugin/KRMExportRequest.h"
#include "plugin/KRMKernelAdapter.h"
#include "kernel/KRMSoftwareKernel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

KRMAudioExporter::KRMAudioExporter (KRMAudioProcessor& processor, juce::String path, int bank, int pattern,
                                    KRMExportStreamFactory streams)
    : juce::Thread ("Audio Exporter"), mProcessor (processor), mPath (std::move (path)), mBank (bank),
      mPattern (pattern), mStreams (streams != nullptr ? std::move (streams) : KRMExportStreamFactory (openFileStream))
{
}

KRMAudioExporter::~KRMAudioExporter()
{
    signalThreadShouldExit();
    // No time limit: run() uses this object's members, so they may not go while it is still at
    // work.
    waitForThreadToExit (-1);
}

bool KRMAudioExporter::stop (int timeoutMs)
{
    // Never killed: a render cut off half way would leave the host's
    // processing suspended and the host silent.
    signalThreadShouldExit();
    // False means the render was still going after timeoutMs; the request stays set, so it ends at
    // a later check.
    return waitForThreadToExit (timeoutMs);
}

std::unique_ptr<juce::OutputStream> KRMAudioExporter::openFileStream (const juce::File& file)
{
    // JUCE opens an existing file at its end and does not truncate it, so the render passes the
    // fresh name of a temporary file.
    auto stream = std::make_unique<juce::FileOutputStream> (file, kStreamBufferBytes);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}

void KRMAudioExporter::run()
{
    // The job lives on this thread's stack and its error text goes with it; the outcome reaches
    // others through the progress parameter and the alert.
    KRMExportJob job;
    job.shouldStop = [this] { return threadShouldExit(); };
    job.openStream = mStreams;
    mProcessor.renderPatternToFile (mPath, mBank, mPattern, job);
}

//==============================================================================
namespace
{
// The stream an export writes through, which remembers whether any write
// (or the file's last flush) failed.
class CheckedStream final : public juce::OutputStream
{
public:
    explicit CheckedStream (std::unique_ptr<juce::OutputStream> inner) : mInner (std::move (inner)) {}

    bool failed() const noexcept { return mFailed; }
    void finish()
    {
        // flush() returns nothing, and buffered bytes may meet a full disk only here, so the
        // file's status is read after it. For another kind of stream only the results of write and
        // setPosition count.
        mInner->flush();
        if (auto* file = dynamic_cast<juce::FileOutputStream*> (mInner.get()))
            mFailed = mFailed || file->getStatus().failed();
    }

    void flush() override { mInner->flush(); }
    bool setPosition (juce::int64 p) override { return keep (mInner->setPosition (p)); }
    juce::int64 getPosition() override { return mInner->getPosition(); }
    bool write (const void* data, size_t n) override { return keep (mInner->write (data, n)); }

private:
    // A failure sticks: a later write that succeeds does not clear it.
    bool keep (bool ok) noexcept
    {
        mFailed = mFailed || ! ok;
        return ok;
    }
    std::unique_ptr<juce::OutputStream> mInner;
    bool mFailed = false;
};
} // namespace

bool KRMAudioProcessor::renderPatternToFile (const juce::String& path, int bank, int pattern, KRMExportJob& job)
{
    using Ids = KRMParameterIds;
    if (mKernelAdapter == nullptr || mParameterHandler == nullptr || ! juce::File::isAbsolutePath (path)
        || ! juce::isPositiveAndBelow (bank, PatternStoreLayout::kBanks)
        || ! juce::isPositiveAndBelow (pattern, PatternStoreLayout::kPatternsPerBank))
    {
        job.error = "Can not open file:\n" + path;
        KRMUIEventManager::showAlertLater ("Error", job.error);
        return false;
    }
    auto& kernel = mKernelAdapter->kernel();
    auto setProgress = [this] (float p) {
        // Stored and shown in the GUI but not sent to the kernel; the force flag gets it past the
        // 20 ms window that holds back frequent notices.
        setParameterFromControl (KRMAudioExporter::kProgressParameter, p, true, false, false, false, false, true,
                                 false, false, false);
    };
    auto setValue = [this] (int id, float v) {
        setParameterFromControl (id, v, true, true, false, false, false, true, false, true, false);
    };

    // The file is written beside its place and takes it only once complete:
    // a stopped or failed render leaves no part of a file, and an old file
    // stays as it was until then.
    const juce::File target (path);
    // Declared before the stream and the writer, so it is destroyed after them: the file is closed
    // by the time its destructor deletes what is left.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    auto opened = target.getParentDirectory().isDirectory() && ! target.isDirectory()
                      ? job.openStream (temp.getFile())
                      : nullptr;
    if (opened == nullptr)
    {
        job.error = "Can not open file:\n" + path;
        KRMUIEventManager::showAlertLater ("Error", job.error);
        return false;
    }
    // The raw pointer stays because the writer takes ownership later, while finish() and failed()
    // are still needed at the end.
    auto* stream = new CheckedStream (std::move (opened));
    std::unique_ptr<juce::OutputStream> streamOwner (stream);

    // The host stays out: its blocks get silence from now on, and the one
    // under way (if any) ends first (see processBlock for the two flags).
    mExporting.store (true);
    suspendProcessing (true);
    while (mProcessing.load())
        juce::Thread::sleep (50);
    // While this is up, queueControllerEvent drops what the controller sends.
    mOfflineRender.store (true);
    // This thread drives the kernel until the render ends: what the render
    // sets goes straight in, and the carry of the host's last block is not
    // part of the file.
    const auto previousDriver = mAudioThread.exchange (juce::Thread::getCurrentThreadId(), std::memory_order_acq_rel);
    mCarry = 0;

    const int playState = (int) getControlParameter (Ids::kPlayState);
    kernel.controlExportPlayback (true, true);
    kernel.reinitialiseEffects();
    juce::MidiBuffer midi;
    float lastSent = 0.0f;
    setProgress (0.0f);

    const double rate = getSampleRate() > 0.0 ? getSampleRate() : (double) kernel.globals().mSampleRate;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, rate, 2, 16, {}, 0));
    bool failed = writer == nullptr;
    if (writer != nullptr)
        streamOwner.release(); // the writer owns it now

    const float oldBank = getControlParameter (Ids::kBank), oldPattern = getControlParameter (Ids::kPattern);
    setValue (Ids::kBank, (float) bank);
    setValue (Ids::kPattern, (float) pattern);

    // Both file channels need a source, hence at least two; of more outputs the writer takes the
    // first two.
    juce::AudioBuffer<float> buffer (std::max (2, getTotalNumOutputChannels()), kBlockSize);
    auto renderBlock = [&] {
        applyPendingKernelParameters();
        // The base class is called by name because this class's own processBlock returns silence
        // while mExporting is up.
        VeltrumAudioFilter::processBlock (buffer, midi);
        midi.clear();
    };
    auto progress = [&] (float p) {
        if (p > lastSent + 0.02f)
        {
            lastSent = p;
            setProgress (p);
        }
    };

    // The pattern's length at the kernel's tempo and rate.
    auto& store = getPatternStore();
    const int steps = store.getPatternLength ((uint8_t) bank, (uint8_t) pattern);
    const double spq = PatternStoreLayout::stepsPerBeat (store.getPatternTimebase ((uint8_t) bank, (uint8_t) pattern));
    const double tempo = (double) mKernel->getTempo();
    // 16 steps at 4 steps per beat and 120 BPM last 16 * 60 / (120 * 4) = 2 s, or 96000 samples at
    // 48 kHz. A zero or non-finite tempo gives 0, and the passes then write nothing.
    const double seconds = tempo > 0.0 && std::isfinite (tempo) ? steps * 60.0 / (tempo * spq) : 0.0;
    const int64_t total = (int64_t) (seconds * rate);

    // The pre-roll lets what the pattern change and the effects' restart
    // set in motion settle; it is not written.
    for (int i = 0; i < KRMAudioExporter::kPreRollSamples && ! job.shouldStop(); i += kBlockSize)
    {
        renderBlock();
        progress ((float) i * 0.5f / (float) KRMAudioExporter::kPreRollSamples);
    }

    auto writtenPass = [&] (float from, float span) {
        for (int64_t i = 0; i < total && ! job.shouldStop() && ! failed; i += kBlockSize)
        {
            renderBlock();
            // The last block is rendered whole but only its remainder is written, so a pass adds
            // exactly total samples.
            const int n = (int) std::min<int64_t> (kBlockSize, total - i);
            failed = ! writer->writeFromAudioSampleBuffer (buffer, 0, n);
            progress (from + span * (float) i / (float) total);
        }
    };
    kernel.controlExportPlayback (true, false);
    lastSent = 0.5f;
    setProgress (0.5f);
    if (! failed)
        writtenPass (0.5f, 0.3f);
    kernel.controlExportPlayback (false, playState == 0);
    // The second pass is appended to the same file, doubling its length. Progress stays below
    // 0.99, as 1 is kept for the finished file.
    if (! failed && getControlParameter (KRMAudioExporter::kSecondPassParameter) == 1.0f)
        writtenPass (0.8f, 0.19f);

    // Read once, so that the replacement, the final progress and the result agree even if a stop
    // arrives later.
    const bool stopped = job.shouldStop();
    if (writer != nullptr)
    {
        // The writer's flush brings the WAV header up to the length written, and finish() then
        // pushes the bytes out. The stream is asked for failures before reset(), which deletes it
        // and closes the file ahead of the replacement.
        failed = ! writer->flush() || failed;
        stream->finish();
        failed = stream->failed() || failed;
        writer.reset();
    }
    if (! stopped && ! failed && ! temp.overwriteTargetFileWithTemporary())
        failed = true;

    // Restored while this thread still counts as the driver, so the values go straight in; after
    // the hand-back they would wait for a host block.
    setValue (Ids::kBank, oldBank);
    setValue (Ids::kPattern, oldPattern);
    if (playState == 1)
        kernel.controlExportPlayback (false, false);
    kernel.reinitialiseEffects();
    // Sent after the replacement, so whoever sees 1 finds the file in place, though the host's
    // blocks may still be silent for a moment.
    setProgress (stopped || failed ? -1.0f : 1.0f);

    mCarry = 0;
    mAudioThread.store (previousDriver, std::memory_order_release);
    mOfflineRender.store (false);
    suspendProcessing (false);
    // Lowered last: until then processBlock keeps out of the kernel, whose driver id and carry are
    // already back in order.
    mExporting.store (false);

    if (failed && ! stopped)
    {
        job.error = "Can not write file:\n" + path + "\n(the disk may be full)";
        KRMUIEventManager::showAlertLater ("Error", job.error);
    }
    return ! stopped && ! failed;
}

// For a start request, 1 means it was passed on, not that a file was written; the caller follows
// the progress request for that.
juce::pointer_sized_int KRMAudioProcessor::handleVstManufacturerSpecific (juce::int32 index,
                                                                           juce::pointer_sized_int value, void* ptr,
                                                                           float)
{
    auto* manager = getUIEventManager();
    if (manager == nullptr && (index == exportrequest::kExportStart || index == exportrequest::kExportProgress))
        return 0;
    // The fraction goes out as a rounded integer: 0.5 as half of kProgressScale, a stopped or
    // failed render as minus kProgressScale.
    if (index == exportrequest::kExportProgress)
        return (juce::pointer_sized_int) std::lround (getControlParameter (KRMAudioExporter::kProgressParameter)
                                                      * (float) exportrequest::kProgressScale);
    if (index == editorrequest::kEditorPage || index == editorrequest::kEditorPainted)
        return handleEditorRequest (*this, index, ptr);
    if (index != exportrequest::kExportStart)
        return handlePatternFileRequest (*this, index, ptr);
    // Tested before ptr, since this request carries no path.
    if (value == -1)
    {
        manager->startAudioExport ({}, -1, -1);
        return 1;
    }
    if (ptr == nullptr || ! juce::isPositiveAndBelow (value, PatternStoreLayout::kBanks * PatternStoreLayout::kPatternsPerBank))
        return 0;
    // ptr must be zero-terminated UTF-8, as no length comes with it.
    const auto path = juce::String::fromUTF8 (static_cast<const char*> (ptr));
    if (! juce::File::isAbsolutePath (path))
        return 0;
    // value packs both numbers as bank * kPatternsPerBank + pattern: if a bank held 16 patterns,
    // 35 would be bank 2, pattern 3, both counted from 0.
    manager->startAudioExport (path, (int) value / PatternStoreLayout::kPatternsPerBank,
                               (int) value % PatternStoreLayout::kPatternsPerBank);
    return 1;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
