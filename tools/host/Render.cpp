/*
 * Renders an open plug-in block by block into a 32-bit WAV file, written under a temporary name
 * that replaces the target only after the whole render succeeds. Each pass picks a block size, may
 * shorten it at a loop end, hands over the events and automation due in it, processes, writes the
 * output and then moves the transport if the loop end was reached. Events and automation are
 * consumed by indices that only move forward, so both lists must be sorted by sample.
 */
#include "tools/host/Render.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <algorithm>

namespace VELTRUM
{
namespace host
{
namespace
{
juce::String describeFile (const juce::File& f)
{
    return "\"" + f.getFullPathName() + "\"";
}
// When this block reaches the loop's end: what it runs past the end, in
// beats (0 for a block that a splitting host ends there, `size` shortened to
// it); -1 when it does not.
double loopEndInBlock (const VstHost& host, const RenderSettings& settings, int& size)
{
    const auto& loop = settings.loop;
    if (! loop.enabled() || ! settings.transport.playing)
        return -1.0;
    // At 120 BPM and 48000 Hz this is 1/24000 of a beat.
    const double beatsPerSample = settings.transport.tempo / (60.0 * host.getSampleRate());
    const double start = host.getPpqPosition();
    const double end = start + size * beatsPerSample;
    if (! (end > loop.from) || start >= loop.from)
        return -1.0;
    // A block running from beat 3.99 to 4.01 with the loop end at 4 returns 0.01.
    if (loop.jump != HostLoop::Jump::split)
        return end - loop.from;
    // From beat 3.9 to a loop end at 4, at 24000 samples per beat, the block becomes 2400 samples.
    // The minimum of 1 keeps the render advancing when the distance rounds to 0.
    size = std::max (1, (int) std::llround ((loop.from - start) / beatsPerSample));
    return 0.0;
}
} // namespace

bool render (VstHost& host, const RenderSettings& settings, RenderResult& result,
             juce::String& error, const ProgressCallback& progress)
{
    result = {};

    if (! host.isOpen())
    {
        error = "The plug-in is not open";
        return false;
    }
    if (settings.channels < 1 || settings.channels > host.getNumOutputs())
    {
        error = "Cannot write " + juce::String (settings.channels) + " channels: the plug-in has "
                + juce::String (host.getNumOutputs()) + " outputs";
        return false;
    }
    // An empty list would leave nothing to index and make the modulo in the loop divide by zero.
    if (settings.blockSizes.empty()
        || std::any_of (settings.blockSizes.begin(), settings.blockSizes.end(),
                        [&] (int b) { return b < 1 || b > host.getMaxBlockSize(); }))
    {
        error = "Bad block sizes";
        return false;
    }

    const auto& out = settings.wavFile;
    if (out.isDirectory())
    {
        error = "Cannot write " + describeFile (out) + ": it is a folder";
        return false;
    }
    if (! out.getParentDirectory().isDirectory())
    {
        error = "Cannot write " + describeFile (out) + ": the folder does not exist";
        return false;
    }

    // The temporary file sits in the target's folder, hence the folder check above. It is declared
    // before the writer so that on an early return the writer closes the file before it is
    // deleted.
    juce::TemporaryFile temp (out, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temp.getFile());
        if (! stream->openedOk())
        {
            error = "Cannot write " + describeFile (out) + ": " + stream->getStatus().getErrorMessage();
            return false;
        }
        juce::WavAudioFormat wav;
        writer.reset (wav.createWriterFor (stream.get(), host.getSampleRate(), (unsigned int) settings.channels,
                                           32, {}, 0));
        // Without a writer the stream still belongs to the unique_ptr, which closes it on return.
        if (writer == nullptr)
        {
            error = "Cannot write " + describeFile (out) + ": no WAV writer for this format";
            return false;
        }
        stream.release();   // now owned by the writer
    }

    host.setTransport (settings.transport);
    host.takeMidiOutput();   // drop what the plug-in sent before the render

    // The host's sample count may not start at 0; this is subtracted from the plug-in's MIDI
    // output at the end to make its times relative to the render.
    const int64_t startSample = host.getSamplesProcessed();
    std::vector<TimedMidi> blockEvents;
    size_t nextEvent = 0, nextPoint = 0;
    size_t nextBlockSize = 0;
    int64_t position = 0;
    auto lastIdle = juce::Time::getMillisecondCounterHiRes();
    bool writeFailed = false;

    bool stopped = false;
    while (position < settings.lengthSamples)
    {
        if (settings.stop != nullptr && settings.stop->load())
        {
            stopped = true;
            break;
        }
        // Sizes are used in turn and the last block is cut to fit: sizes 64 and 256 over 400
        // samples give 64, 256, 64 and 16.
        int size = (int) std::min<int64_t> (settings.blockSizes[nextBlockSize], settings.lengthSamples - position);
        nextBlockSize = (nextBlockSize + 1) % settings.blockSizes.size();
        // Must come before the events are collected, since it can shorten size; events past the
        // split then wait for the next block.
        const double loopEnd = loopEndInBlock (host, settings, size);

        blockEvents.clear();
        while (nextEvent < settings.events.size() && settings.events[nextEvent].sample < position + size)
        {
            auto e = settings.events[nextEvent++];
            // Times become offsets into the block: sample 1000 in a block starting at 960 becomes
            // 40. An event dated before the block is moved to its first sample.
            e.sample = std::max<int64_t> (0, e.sample - position);
            blockEvents.push_back (std::move (e));
        }

        // Points carry no offset into the block: those due are set in list order before it is
        // processed.
        while (nextPoint < settings.automation.size() && settings.automation[nextPoint].sample < position + size)
        {
            const auto& p = settings.automation[nextPoint++];
            host.setParameter (p.index, p.value);
        }

        host.process (blockEvents, size);
        if (! writer->writeFromFloatArrays (host.outputPointers(), settings.channels, size))
            writeFailed = true;
        // Done after processing, so that this block still runs from the old position.
        if (loopEnd >= 0.0)
        {
            // The block reached the loop's end: the transport goes on at its start.
            Transport t = host.getTransport();
            // Only overshoot carries the overrun along: 0.01 beats past the end resumes at 0.01
            // after the loop start.
            t.startPpq = settings.loop.to + (settings.loop.jump == HostLoop::Jump::overshoot ? loopEnd : 0.0);
            host.setTransport (t);
        }

        position += size;
        ++result.blocks;
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Paced by real time, not rendered time, so a fast render can pass many blocks between
        // idle calls.
        if (now - lastIdle >= settings.idleIntervalMs)
        {
            host.idle();
            lastIdle = now;
        }
        if (progress)
            progress ((double) position / (double) settings.lengthSamples);
        if (writeFailed)
            break;
    }

    // Has to happen before the temporary file is moved over the target, or the WAV could be
    // incomplete.
    writer.reset();   // flushes and closes the file

    // An existing target file is left as it was.
    if (stopped)
    {
        temp.deleteTemporaryFile();
        error = "The render of " + describeFile (out) + " was interrupted; nothing was written";
        return false;
    }
    if (writeFailed || ! temp.overwriteTargetFileWithTemporary())
    {
        error = "Cannot write " + describeFile (out) + (writeFailed ? ": the disk refused the data" : "");
        return false;
    }

    // Filled in only on success, unlike the block count, which grows during the loop.
    result.samplesWritten = position;
    result.midiOutput = host.takeMidiOutput();
    for (auto& e : result.midiOutput)
        e.sample -= startSample;
    return true;
}

} // namespace host
} // namespace VELTRUM
