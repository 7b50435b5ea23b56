// Opening a sample file for reading: the one place that decides which files
// the instrument takes and how their headers are checked, for the loader
// thread and for the check made before a load is sent to the kernel.
//
// WAV files go to the framework's reader, and those it does not decode
// (64-bit float, A-law, µ-law and IMA ADPCM, also in the extensible form) to
// WavCodecReader, which hands out float samples. AIFF and AIFC files are
// taken by their names (.aif, .aiff, .aifc).
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace VELTRUM
{
// Limits of what a file may claim before anything is allocated for it.
struct SampleFileLimits
{
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxFrames = 1 << 26;
    static constexpr double kMinRate = 1000.0;
    static constexpr double kMaxRate = 768000.0;
};

// A WAV reader for the encodings the framework's reader refuses. Its samples
// come out as float (usesFloatingPointData); bitsPerSample is the stored
// width (64, 8 or 4).
class WavCodecReader final : public juce::AudioFormatReader
{
public:
    enum class Encoding { float64, aLaw, muLaw, imaAdpcm };

    // Null (the stream left with the caller, at its start) when the stream is
    // not a WAV file of one of these encodings; otherwise the reader owns it.
    static std::unique_ptr<WavCodecReader> open (juce::InputStream* stream);

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    Encoding encoding() const noexcept { return mEncoding; }

private:
    static constexpr int kFramesPerRead = 4096;

    WavCodecReader (juce::InputStream* stream, Encoding encoding);
    bool readBlocks (float* const* out, int channels, juce::int64 first, int count);

    Encoding mEncoding;
    juce::int64 mDataStart = 0;
    juce::int64 mDataBytes = 0;
    int mBlockAlign = 0;      // bytes of one frame, or of one ADPCM block
    int mFramesPerBlock = 1;  // 1, or the ADPCM block's frames
    juce::HeapBlock<uint8_t> mBlock;
};

// The reader for a sample file by its name (the stream is taken: the reader
// owns it, or it is released). Null with a reason when no reader takes it.
std::unique_ptr<juce::AudioFormatReader> openSampleReader (const juce::File& file,
                                                           std::unique_ptr<juce::InputStream> stream,
                                                           juce::String& reason);

// What the reader's header claims, against the limits and a stream of
// streamBytes bytes: empty when it may be read, else the reason.
juce::String checkSampleReader (const juce::AudioFormatReader& reader, juce::int64 streamBytes);

// Read samples made safe to play: non-finite values become 0, the rest is
// held within -1..1 (a damaged or hot float file, a resampler's overshoot).
void boundSamples (float* samples, int count) noexcept;

} // namespace VELTRUM
