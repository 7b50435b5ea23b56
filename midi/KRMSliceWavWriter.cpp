/*
 * Writes float samples as 16-bit PCM WAV data and puts the finished file in place in one step.
 * writeWavFile sends every field through Out, which remembers any failure, and goes back at the
 * end to fill in the two chunk sizes. writeSliceFile runs it on a scratch file, reads back exactly
 * the number of bytes fileSize predicts and passes them to the atomic save. The two functions must
 * therefore agree on the layout.
 */
#include "midi/KRMSliceWavWriter.h"

#include "platform/FileUtils.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace VELTRUM
{
namespace slicewav
{
namespace
{
constexpr int kFmtChunkBytes = 16;
// 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
constexpr int kHeaderBytes = 44;

// Writes little-endian fields whatever the machine's byte order. Once ok is false it stays false,
// so a caller can test it once at the end.
struct Out
{
    std::FILE* f;
    bool ok = true;

    void bytes (const void* data, size_t n) { ok = std::fwrite (data, 1, n, f) == n && ok; }
    void tag (const char (&id)[5]) { bytes (id, 4); }
    void u32 (uint32_t v)
    {
        const uint8_t b[4] = { (uint8_t) v, (uint8_t) (v >> 8), (uint8_t) (v >> 16), (uint8_t) (v >> 24) };
        bytes (b, 4);
    }
    void u16 (uint32_t v)
    {
        const uint8_t b[2] = { (uint8_t) v, (uint8_t) (v >> 8) };
        bytes (b, 2);
    }
    void sample (float x)
    {
        // The narrowing casts keep the two's complement bits: -1 goes out as 0xFFFF.
        const auto v = (uint32_t) (uint16_t) (int16_t) floatToPcm16 (x);
        u16 (v);
    }
    long tell()
    {
        const long p = std::ftell (f);
        ok = p >= 0 && ok;
        return p;
    }
    void seek (long p) { ok = std::fseek (f, p, SEEK_SET) == 0 && ok; }
};

struct FileCloser
{
    void operator() (std::FILE* f) const noexcept { std::fclose (f); }
};
} // namespace

int floatToPcm16 (float x) noexcept
{
    if (x >= 1.0f)
        return 32767;
    if (x <= -1.0f)
        return -32768;
    // NaN fails both comparisons above and must be caught here, since converting it to int is
    // undefined.
    if (std::isnan (x))
        return 0;
    return (int) (32767.0 * (double) x);
}

int64_t fileSize (int frames, int channels) noexcept
{
    // Widened before multiplying so that long slices do not overflow. 100 stereo frames give 44 +
    // 400 = 444 bytes.
    const int64_t samples = channels == 1 || channels == 2 ? (int64_t) std::max (0, frames) * channels : 0;
    return kHeaderBytes + 2 * samples;
}

int writeWavFile (std::FILE* stream, int frames, int channels, int bitsPerSample, int sampleRate,
                  const float* const* channelData)
{
    if (stream == nullptr)
        return -1;
    Out out { stream };
    const long p0 = out.tell();
    out.tag ("RIFF");
    out.u32 (0);
    out.tag ("WAVE");
    // The RIFF size leaves out its own tag and size field, so it starts with the 4 bytes of
    // "WAVE".
    uint32_t riffSize = 4;

    out.tag ("fmt ");
    out.u32 (kFmtChunkBytes);
    out.u16 (1); // PCM
    out.u16 ((uint32_t) channels);
    out.u32 ((uint32_t) sampleRate);
    out.u32 ((uint32_t) (channels * sampleRate * bitsPerSample / 8));
    out.u16 ((uint32_t) (channels * bitsPerSample / 8));
    out.u16 ((uint32_t) bitsPerSample);
    riffSize += 8 + kFmtChunkBytes;

    const long p1 = out.tell();
    out.tag ("data");
    out.u32 (0);
    if (channelData != nullptr && frames > 0)
    {
        if (channels == 1 && channelData[0] != nullptr)
            for (int i = 0; i < frames; ++i)
                out.sample (channelData[0][i]);
        else if (channels == 2 && channelData[0] != nullptr && channelData[1] != nullptr)
            for (int i = 0; i < frames; ++i)
            {
                out.sample (channelData[0][i]);
                out.sample (channelData[1][i]);
            }
    }

    const long p2 = out.tell();
    out.seek (p1);
    out.tag ("data");
    // The chunk's size excludes its 8-byte header, while the RIFF size below includes it: 100 mono
    // frames give 200 here and 28 + 208 = 236 there.
    out.u32 ((uint32_t) (p2 - p1 - 8));
    out.seek (p2);
    riffSize += (uint32_t) (p2 - p1);

    out.seek (p0);
    out.tag ("RIFF");
    out.u32 (riffSize);
    return out.ok && std::fflush (stream) == 0 && std::ferror (stream) == 0 ? 0 : -1;
}

bool writeSliceFile (const juce::File& target, int frames, int channels, int sampleRate,
                     const float* const* channelData, juce::String& error)
{
    // The writer seeks back to patch its sizes, so it writes into an unnamed
    // scratch file; the atomic save then puts the bytes in place whole.
    std::unique_ptr<std::FILE, FileCloser> scratch (std::tmpfile());
    const auto size = fileSize (frames, channels);
    juce::MemoryBlock bytes;
    if (scratch == nullptr || writeWavFile (scratch.get(), frames, channels, 16, sampleRate, channelData) != 0)
    {
        error = "Cannot write the slice \"" + target.getFileName() + "\": no room for its samples";
        return false;
    }
    bytes.setSize ((size_t) size);
    // The writer leaves the stream just after the RIFF size, so it must be rewound before reading.
    if (std::fseek (scratch.get(), 0, SEEK_SET) != 0
        || std::fread (bytes.getData(), 1, (size_t) size, scratch.get()) != (size_t) size)
    {
        error = "Cannot write the slice \"" + target.getFileName() + "\": its samples could not be read back";
        return false;
    }
    return files::writeAtomically (target, bytes.getData(), bytes.getSize(), error);
}
} // namespace slicewav
} // namespace VELTRUM
