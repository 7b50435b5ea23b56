/*
 * Generates two short metronome clicks, encodes them as AIFF and stores them on disk, and
 * separately decodes AIFF files into float channels. Writing goes through writeOne, which
 * synthesises and encodes the whole file in memory before it touches the disk, so an encoding
 * failure leaves an existing file alone. The reader does not depend on the writer's format: it
 * also takes other rates, up to eight channels, and integer or floating-point samples.
 */
#include "kernel/KRMClickSounds.h"

#include "platform/FileUtils.h"
#include "platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace VELTRUM
{
namespace ClickSounds
{
const char* relativePath (int click) noexcept
{
    // Any value other than kHigh selects the low click; synthesise follows the same rule.
    return click == kHigh ? "Audio/ClickHigh.aif" : "Audio/ClickLow.aif";
}

std::vector<float> synthesise (int click)
{
    // 30 ms: a sine at the click's pitch under a fast attack and an
    // exponential decay, with a touch of its octave for the attack.
    const double frequency = click == kHigh ? 1600.0 : 800.0;
    // 0.030 × 44100 gives 1323 samples.
    const int length = (int) (0.030 * kSampleRate);
    std::vector<float> samples ((size_t) length);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / kSampleRate;
        // The ramp starts at zero and reaches 1 after 0.5 ms, about 22 samples, so the click does
        // not begin with a step. By 30 ms the decay is down to exp (-5), about 0.007, so cutting
        // it off there is barely audible.
        const double attack = std::min (1.0, t / 0.0005);
        const double envelope = attack * std::exp (-t / 0.006);
        const double tone = std::sin (twoPi * frequency * t) + 0.3 * std::sin (twoPi * 2.0 * frequency * t);
        // The two sines together cannot exceed 1.3, so the division keeps the tone within ±1 and
        // the peak stays within 0.7, clear of clipping in the 24-bit file.
        samples[(size_t) i] = (float) (0.7 * envelope * tone / 1.3);
    }
    return samples;
}

static bool writeOne (const juce::File& file, int click, juce::String& error)
{
    const std::vector<float> samples = synthesise (click);
    // The inner scope matters: destroying the writer at its end completes the AIFF header and
    // flushes the stream into this block. Using the block earlier could store an incomplete file.
    juce::MemoryBlock data;
    {
        auto* stream = new juce::MemoryOutputStream (data, false);
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, kSampleRate, 1, 24, {}, 0));
        if (writer == nullptr)
        {
            // A writer takes over the stream only when it is created; on failure the stream is
            // still ours to delete.
            delete stream;
            error = "cannot encode the click sound";
            return false;
        }
        const float* channels[1] = { samples.data() };
        if (! writer->writeFromFloatArrays (channels, 1, (int) samples.size()))
        {
            error = "cannot encode the click sound";
            return false;
        }
    }
    juce::String folderError;
    if (! platform::ensureFolder (file.getParentDirectory(), folderError))
    {
        error = folderError;
        return false;
    }
    return files::writeAtomically (file, data.getData(), data.getSize(), error);
}

bool writeClickSoundFiles (const juce::File& resourcesFolder, juce::String& error)
{
    // Stops at the first failure, so the high click may already be replaced when the low one
    // fails.
    for (int click : { kHigh, kLow })
        if (! writeOne (resourcesFolder.getChildFile (relativePath (click)), click, error))
            return false;
    return true;
}

bool ensureClickSoundFiles (const juce::File& resourcesFolder, juce::String& error)
{
    for (int click : { kHigh, kLow })
    {
        const juce::File file = resourcesFolder.getChildFile (relativePath (click));
        // Only existence counts: a file that is already there is kept, whatever it holds.
        if (! file.existsAsFile() && ! writeOne (file, click, error))
            return false;
    }
    return true;
}
} // namespace ClickSounds

bool readClickSoundFile (const juce::File& file, std::vector<std::vector<float>>& channels, int& length,
                         juce::String& problem)
{
    // Cleared up front, and length is set only at the very end, so a failed call leaves no
    // channels and a length of 0.
    channels.clear();
    length = 0;

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
    {
        problem = "cannot be opened";
        return false;
    }
    juce::AiffAudioFormat format;
    // The reader takes over the stream, and the true argument has it deleted even when no reader
    // can be made, hence the release.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        problem = "not an AIFF file";
        return false;
    }
    if (reader->sampleRate <= 0.0)
    {
        problem = "no sample rate";
        return false;
    }
    const int64_t frames = reader->lengthInSamples;
    const int numChannels = (int) reader->numChannels;
    if (frames <= 0 || numChannels <= 0)
    {
        problem = "no samples";
        return false;
    }
    // The limit counts frames: 1,920,000, which is ten seconds at 192 kHz. It bounds the memory
    // allocated below and makes the cast to int lossless.
    if (frames > (int64_t) (10.0 * 192000.0) || numChannels > 8)
    {
        problem = "too long for a click";
        return false;
    }

    const int n = (int) frames;
    channels.assign ((size_t) numChannels, std::vector<float> ((size_t) n, 0.0f));
    if (reader->usesFloatingPointData)
    {
        std::vector<float*> dest;
        for (auto& c : channels)
            dest.push_back (c.data());
        if (! reader->read (dest.data(), numChannels, 0, n))
        {
            problem = "cannot be read";
            channels.clear();
            return false;
        }
    }
    else
    {
        // Integer samples arrive left-aligned in 32 bits whatever the file's bit depth, so one
        // scale fits them all: a 24-bit 0x400000 arrives as 0x40000000 and becomes 0.5.
        std::vector<std::vector<int>> ints ((size_t) numChannels, std::vector<int> ((size_t) n, 0));
        std::vector<int*> dest;
        for (auto& c : ints)
            dest.push_back (c.data());
        if (! reader->read (dest.data(), numChannels, 0, n, false))
        {
            problem = "cannot be read";
            channels.clear();
            return false;
        }
        const float scale = 1.0f / 2147483648.0f;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                channels[(size_t) c][(size_t) i] = (float) ints[(size_t) c][(size_t) i] * scale;
    }
    length = n;
    problem.clear();
    return true;
}

} // namespace VELTRUM
