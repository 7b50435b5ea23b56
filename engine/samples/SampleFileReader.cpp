/*
 * Opens WAV and AIFF samples, checks what their headers claim and bounds the decoded values.
 * openSampleReader goes by the file extension, tries the framework's reader and, for WAV only,
 * falls back to WavCodecReader, which decodes 64-bit float, A-law, mu-law and IMA ADPCM.
 * WavCodecReader::open fixes the block layout from the header; readSamples and readBlocks then
 * turn any frame range into file positions from that layout alone. checkSampleReader works on
 * either kind of reader and answers with a reason, empty when the file is acceptable.
 */
#include "engine/samples/SampleFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
constexpr int kFormatFloat = 3, kFormatALaw = 6, kFormatMuLaw = 7, kFormatImaAdpcm = 0x11, kFormatExtensible = 0xFFFE;

// The tail every extensible sub-format GUID shares after its first word.
constexpr uint8_t kGuidTail[12] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

uint32_t readLE32 (const uint8_t* p) noexcept
{
    return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24);
}
int readLE16 (const uint8_t* p) noexcept { return (int) ((uint32_t) p[0] | ((uint32_t) p[1] << 8)); }

// G.711 expansions (as 16-bit values, full scale 32768).
float aLawValue (uint8_t code) noexcept
{
    // A-law codes are stored with every other bit inverted, which the XOR undoes. Code 0xD5
    // becomes 0x80, segment 0, and gives the smallest positive value, 8; code 0xAA becomes 0xFF
    // and gives (240 + 264) << 6 = 32256.
    const int a = code ^ 0x55;
    const int segment = (a >> 4) & 7;
    int t = (a & 0x0F) << 4;
    t = segment == 0 ? t + 8 : (t + 0x108) << (segment - 1);
    return (float) ((a & 0x80) != 0 ? t : -t) / 32768.0f;
}

float muLawValue (uint8_t code) noexcept
{
    constexpr int kBias = 0x84;
    // Mu-law codes are stored inverted. The bias is added before the shift and taken off after it,
    // so code 0xFF gives 132 - 132 = 0 and code 0x80 gives (252 << 7) - 132 = 32124.
    const int u = ~code & 0xFF;
    const int t = (((u & 0x0F) << 3) + kBias) << ((u >> 4) & 7);
    return (float) ((u & 0x80) != 0 ? kBias - t : t - kBias) / 32768.0f;
}

// IMA ADPCM step sizes and index moves.
constexpr int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767
};
constexpr int kImaIndexMoves[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// Decoder state of one channel. Both fields carry over from nibble to nibble, so a channel has to
// be decoded in order from the head of its block.
struct ImaChannel
{
    int predictor = 0;
    int index = 0;

    float next (int nibble) noexcept
    {
        const int step = kImaSteps[index];
        // Each part of the step is truncated on its own, and the decoder has to round the same way
        // as the encoder or the predictor drifts. At index 0 the step is 7, so nibble 7 adds 0 + 1
        // + 3 + 7 = 11, where 7 * 15 / 8 would add 13. The index then moves by 8 to step 16.
        int difference = step >> 3;
        if ((nibble & 1) != 0) difference += step >> 2;
        if ((nibble & 2) != 0) difference += step >> 1;
        if ((nibble & 4) != 0) difference += step;
        predictor = std::clamp ((nibble & 8) != 0 ? predictor - difference : predictor + difference, -32768, 32767);
        // The clamp keeps the index inside the 89 steps of the table, whatever nibbles the file
        // holds.
        index = std::clamp (index + kImaIndexMoves[nibble & 15], 0, 88);
        return (float) predictor / 32768.0f;
    }
};

// One ADPCM block: per channel a 4-byte head (first sample, step index), then
// groups of 4 bytes (8 samples, low nibble first) per channel in turn. Frames
// firstFrame.. of the block go to out (a null channel is decoded into nothing).
void decodeImaBlock (const uint8_t* block, int bytes, int channels, int frames, float* const* out, int firstFrame,
                     int count) noexcept
{
    ImaChannel state[SampleFileLimits::kMaxChannels];
    for (int c = 0; c < channels; ++c)
    {
        const uint8_t* head = block + 4 * c;
        state[c].predictor = (int16_t) readLE16 (head);
        // The index byte comes straight from the file and may be up to 255, so it is clamped
        // before it is used on the step table.
        state[c].index = std::clamp ((int) head[2], 0, 88);
    }
    // Drops frames outside the wanted window. They are still decoded, because each sample builds
    // on the ones before it.
    const auto put = [&] (int c, int frame, float value) {
        if (out[c] != nullptr && frame >= firstFrame && frame < firstFrame + count)
            out[c][frame - firstFrame] = value;
    };
    // The head's predictor is itself the block's first frame, which is why the nibbles below start
    // at frame 1.
    for (int c = 0; c < channels; ++c)
        put (c, 0, (float) state[c].predictor / 32768.0f);
    const uint8_t* data = block + 4 * channels;
    const int groups = (bytes - 4 * channels) / (4 * channels);
    for (int g = 0; g < groups; ++g)
        for (int c = 0; c < channels; ++c)
        {
            const uint8_t* group = data + 4 * (g * channels + c);
            for (int b = 0; b < 4; ++b)
                for (int half = 0; half < 2; ++half)
                {
                    // Each byte holds two frames and each group eight: group 2, byte 1, high
                    // nibble is frame 1 + 16 + 2 + 1 = 20.
                    const int frame = 1 + 8 * g + 2 * b + half;
                    if (frame >= frames)
                        break;
                    put (c, frame, state[c].next (half == 0 ? group[b] & 15 : group[b] >> 4));
                }
        }
}
} // namespace

//==============================================================================
WavCodecReader::WavCodecReader (juce::InputStream* stream, Encoding encoding)
    : juce::AudioFormatReader (stream, "WAV file"), mEncoding (encoding)
{
    // Tells the callers of the framework's reader that the int buffers they pass come back holding
    // float bit patterns.
    usesFloatingPointData = true;
}

// Returns null for anything it does not decode, with the stream back at its starting position and
// still owned by the caller. On success the reader owns the stream.
std::unique_ptr<WavCodecReader> WavCodecReader::open (juce::InputStream* stream)
{
    if (stream == nullptr)
        return nullptr;
    const juce::int64 start = stream->getPosition();
    const juce::int64 total = stream->getTotalLength();
    const auto refuse = [&]() -> std::unique_ptr<WavCodecReader> {
        stream->setPosition (start);
        return nullptr;
    };

    uint8_t head[12];
    if (stream->read (head, 12) != 12 || std::memcmp (head, "RIFF", 4) != 0 || std::memcmp (head + 8, "WAVE", 4) != 0)
        return refuse();

    uint8_t fmt[40] = {};
    int fmtBytes = 0;
    juce::int64 dataStart = -1, dataBytes = 0;
    // Stops at the first data chunk, so a format chunk that comes after it is not seen and the
    // file is refused.
    while (stream->getPosition() + 8 <= total && dataStart < 0)
    {
        uint8_t chunk[8];
        if (stream->read (chunk, 8) != 8)
            return refuse();
        const juce::int64 length = readLE32 (chunk + 4);
        const juce::int64 body = stream->getPosition();
        if (std::memcmp (chunk, "fmt ", 4) == 0)
        {
            // At most 40 bytes are kept, enough for the extensible form. The seek below goes by
            // the claimed length, so a longer chunk is still skipped whole.
            fmtBytes = (int) std::min<juce::int64> (length, (juce::int64) sizeof (fmt));
            if (stream->read (fmt, fmtBytes) != fmtBytes)
                return refuse();
        }
        else if (std::memcmp (chunk, "data", 4) == 0)
        {
            dataStart = body;
            dataBytes = std::min (length, total - body); // the loader refuses a chunk longer than the file first
        }
        if (! stream->setPosition (body + length + (length & 1)))
            return refuse();
    }
    // The fields read below, from the format tag to the bits per sample, take up the first 16
    // bytes.
    if (fmtBytes < 16 || dataStart < 0)
        return refuse();

    int tag = readLE16 (fmt);
    const int channels = readLE16 (fmt + 2);
    const uint32_t rate = readLE32 (fmt + 4);
    const int blockAlign = readLE16 (fmt + 12);
    const int bits = readLE16 (fmt + 14);
    if (tag == kFormatExtensible)
    {
        if (fmtBytes < 40 || std::memcmp (fmt + 28, kGuidTail, sizeof (kGuidTail)) != 0)
            return refuse();
        // The real format is the first word of the sub-format GUID. All 32 bits are compared
        // below, so a value with high bits set matches none of the formats.
        tag = (int) readLE32 (fmt + 24);
    }

    Encoding encoding;
    if (tag == kFormatFloat && bits == 64)
        encoding = Encoding::float64;
    else if (tag == kFormatALaw && bits == 8)
        encoding = Encoding::aLaw;
    else if (tag == kFormatMuLaw && bits == 8)
        encoding = Encoding::muLaw;
    else if (tag == kFormatImaAdpcm && bits == 4)
        encoding = Encoding::imaAdpcm;
    else
        return refuse(); // the framework's reader's, or nobody's
    // The channel limit is also what keeps the fixed arrays of kMaxChannels in the decoding code
    // in range, and channels above zero keep the divisions below valid.
    if (channels < 1 || channels > SampleFileLimits::kMaxChannels || rate == 0)
        return refuse();

    int frameBytes = 0, framesPerBlock = 1;
    if (encoding == Encoding::imaAdpcm)
    {
        // A block holds the channels' heads and whole groups of 4 bytes.
        if (blockAlign <= 4 * channels || (blockAlign - 4 * channels) % (4 * channels) != 0)
            return refuse();
        // Each byte after the heads holds two samples, and the head adds one frame per channel. A
        // mono block of 256 bytes gives 252 * 2 + 1 = 505 frames, as does a stereo block of 512:
        // 504 * 2 / 2 + 1.
        framesPerBlock = (blockAlign - 4 * channels) * 2 / channels + 1;
        frameBytes = blockAlign;
    }
    else
        frameBytes = channels * bits / 8;

    stream->setPosition (start);
    std::unique_ptr<WavCodecReader> reader (new WavCodecReader (stream, encoding));
    reader->sampleRate = (double) rate;
    reader->numChannels = (unsigned int) channels;
    reader->bitsPerSample = (unsigned int) bits;
    reader->mDataStart = dataStart;
    reader->mDataBytes = dataBytes;
    reader->mBlockAlign = frameBytes;
    reader->mFramesPerBlock = framesPerBlock;
    // Dividing first drops an incomplete last frame or block: 1000 data bytes in blocks of 256
    // with 505 frames count as 3 blocks, 1515 frames.
    reader->lengthInSamples = dataBytes / frameBytes * framesPerBlock;
    // Has to hold the largest single read of readBlocks: one whole ADPCM block, or kFramesPerRead
    // frames of the other encodings.
    reader->mBlock.malloc ((size_t) (encoding == Encoding::imaAdpcm ? frameBytes : frameBytes * kFramesPerRead));
    return reader;
}

bool WavCodecReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                  juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes the part of the request past the end of the file and lowers numSamples to what is
    // left, which may be nothing.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    float* out[SampleFileLimits::kMaxChannels] = {};
    const int channels = std::min (numDestChannels, (int) numChannels);
    for (int c = 0; c < channels; ++c)
        out[c] = destSamples[c] != nullptr ? reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer
                                           : nullptr;
    return readBlocks (out, channels, startSampleInFile, numSamples);
}

// Expects a range inside the file, as readSamples has already cut it. A null entry in `out` marks
// a channel nobody wants.
bool WavCodecReader::readBlocks (float* const* out, int channels, juce::int64 first, int count)
{
    // Reads come back zero-filled where the file ends early; the stream's
    // owner sees the short read.
    const auto readBytes = [this] (int bytes) {
        const int got = std::max (input->read (mBlock.get(), bytes), 0);
        if (got < bytes)
            std::memset (mBlock.get() + got, 0, (size_t) (bytes - got));
    };
    int done = 0;
    if (mEncoding == Encoding::imaAdpcm)
    {
        while (done < count)
        {
            const juce::int64 frame = first + done;
            // With 505 frames per block, frame 600 lies in block 1 at frame 95, and at most 410
            // frames can be taken before the next block.
            const juce::int64 blockIndex = frame / mFramesPerBlock;
            const int inBlock = (int) (frame - blockIndex * mFramesPerBlock);
            const int take = std::min (count - done, mFramesPerBlock - inBlock);
            input->setPosition (mDataStart + blockIndex * mBlockAlign);
            readBytes (mBlockAlign);
            float* targets[SampleFileLimits::kMaxChannels] = {};
            for (int c = 0; c < channels; ++c)
                targets[c] = out[c] != nullptr ? out[c] + done : nullptr;
            // Gets the file's channel count, not the caller's, because the groups of all channels
            // are interleaved. Channels beyond the requested ones have null targets and are
            // decoded into nothing.
            decodeImaBlock (mBlock.get(), mBlockAlign, (int) numChannels, mFramesPerBlock, targets, inBlock, take);
            done += take;
        }
        return true;
    }

    // One seek is enough here: the reads that follow run on from each other through the data.
    input->setPosition (mDataStart + first * mBlockAlign);
    while (done < count)
    {
        const int take = std::min (count - done, kFramesPerRead);
        readBytes (take * mBlockAlign);
        for (int f = 0; f < take; ++f)
        {
            const uint8_t* p = mBlock.get() + (size_t) f * (size_t) mBlockAlign;
            for (int c = 0; c < channels; ++c)
            {
                if (out[c] == nullptr)
                    continue;
                float& v = out[c][done + f];
                if (mEncoding == Encoding::float64)
                {
                    double d;
                    std::memcpy (&d, p + 8 * c, 8); // little-endian, as on every platform we build for
                    v = (float) d;
                }
                else
                    v = mEncoding == Encoding::aLaw ? aLawValue (p[c]) : muLawValue (p[c]);
            }
        }
        done += take;
    }
    return true;
}

//==============================================================================
std::unique_ptr<juce::AudioFormatReader> openSampleReader (const juce::File& file,
                                                           std::unique_ptr<juce::InputStream> stream,
                                                           juce::String& reason)
{
    // Exactly one of the two results is filled: a reader, or a null reader with a reason to show.
    reason.clear();
    const bool wav = file.hasFileExtension ("wav");
    const bool aiff = file.hasFileExtension ("aif;aiff;aifc");
    if (! wav && ! aiff)
    {
        reason = "not a WAV or AIFF audio file";
        return nullptr;
    }
    if (stream == nullptr)
    {
        reason = "the file can not be opened";
        return nullptr;
    }
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (wav)
    {
        juce::WavAudioFormat format;
        // The false leaves the stream alive when the format is refused, so the fallback below can
        // try the same stream.
        reader.reset (format.createReaderFor (stream.get(), false));
        if (reader == nullptr)
        {
            // The first attempt has already read into the header, and WavCodecReader::open parses
            // from the current position.
            stream->setPosition (0);
            reader = WavCodecReader::open (stream.get());
        }
    }
    else
    {
        juce::AiffAudioFormat format;
        reader.reset (format.createReaderFor (stream.get(), false));
    }
    if (reader == nullptr)
    {
        reason = "not a WAV or AIFF audio file";
        return nullptr;
    }
    // Released only once a reader exists; on the failing paths above the unique_ptr still frees
    // the stream.
    stream.release(); // the reader owns it now
    return reader;
}

juce::String checkSampleReader (const juce::AudioFormatReader& reader, juce::int64 streamBytes)
{
    const double rate = reader.sampleRate;
    const int channels = (int) reader.numChannels;
    const juce::int64 frames = reader.lengthInSamples;
    const bool codec = dynamic_cast<const WavCodecReader*> (&reader) != nullptr;
    // Written as a negated range so that a rate that is not a number fails too.
    if (! (rate >= SampleFileLimits::kMinRate && rate <= SampleFileLimits::kMaxRate))
        return "a sample rate of " + juce::String (rate) + " Hz";
    if (channels < 1 || channels > SampleFileLimits::kMaxChannels)
        return juce::String (channels) + " channels";
    if (frames < 1)
        return "the file holds no audio";
    if (frames > SampleFileLimits::kMaxFrames)
        return "the file is too long";
    // The framework's readers take float data as 32-bit patterns whatever
    // width the header names.
    if (reader.usesFloatingPointData && ! codec && reader.bitsPerSample != 32)
        return "floating-point data of " + juce::String ((int) reader.bitsPerSample) + " bits";
    // The least space the claimed audio needs: 1000 stereo frames of 24 bits are 48000 bits, or
    // 6000 bytes. An ADPCM block of 505 mono frames at 4 bits needs 253 bytes, within the 256 it
    // occupies.
    const juce::int64 storedBits = frames * channels * (juce::int64) reader.bitsPerSample;
    // A width of zero bits would make the needed size zero and let any length through, so it is
    // refused by itself. The bits are rounded up to whole bytes.
    if (reader.bitsPerSample < 1 || (storedBits + 7) / 8 > streamBytes)
        return "the file is shorter than its header says";
    return {};
}

void boundSamples (float* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const float v = samples[i];
        // The finite test has to come first, since std::clamp would hand a NaN back unchanged.
        // Infinities become silence, not full scale, while a finite 1.5 becomes 1.0.
        samples[i] = std::isfinite (v) ? std::clamp (v, -1.0f, 1.0f) : 0.0f;
    }
}

} // namespace VELTRUM
