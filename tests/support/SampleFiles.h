// Small WAV and AIFF files written byte by byte, so that tests control every
// header field (including broken ones) and every sample encoding.
//
//     SampleFileContent content;
//     content.samples = { tone (441, 1000.0, 44100.0, 0.5) };
//     juce::File f = writeSampleFile (folder, "a.wav", wavBytes (content));
#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <functional>
#include <vector>

namespace krmtest
{
enum class SampleEncoding
{
    int16,
    int24,
    int32,
    float32
};

struct SampleFileContent
{
    SampleEncoding encoding = SampleEncoding::int16;
    double rate = 44100.0;
    std::vector<std::vector<float>> samples; // one vector per channel, equal lengths
    int declaredChannels = 0;                // written into the header when not 0
};

inline int bitsOf (SampleEncoding e)
{
    return e == SampleEncoding::int16 ? 16 : e == SampleEncoding::int24 ? 24 : 32;
}

// A sine of n samples.
inline std::vector<float> tone (int n, double hz, double rate, float amplitude)
{
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate);
    return v;
}

namespace detail
{
inline void put (juce::MemoryOutputStream& out, int32_t v, int bytes, bool bigEndian)
{
    for (int b = 0; b < bytes; ++b)
    {
        const int shift = bigEndian ? 8 * (bytes - 1 - b) : 8 * b;
        out.writeByte ((char) ((uint32_t) v >> shift));
    }
}

// One sample in the file's encoding; integers are full scale at 2^(bits-1).
inline void putSample (juce::MemoryOutputStream& out, float x, SampleEncoding e, bool bigEndian)
{
    if (e == SampleEncoding::float32)
    {
        int32_t bits;
        std::memcpy (&bits, &x, 4);
        put (out, bits, 4, bigEndian);
        return;
    }
    const int bits = bitsOf (e);
    const double full = std::ldexp (1.0, bits - 1);
    const double v = std::round ((double) x * full);
    const auto clamped = (int32_t) juce::jlimit (-full, full - 1.0, v);
    put (out, clamped, bits / 8, bigEndian);
}

inline int channelsOf (const SampleFileContent& s) { return (int) s.samples.size(); }
inline int framesOf (const SampleFileContent& s) { return s.samples.empty() ? 0 : (int) s.samples[0].size(); }
inline int declared (const SampleFileContent& s) { return s.declaredChannels != 0 ? s.declaredChannels : channelsOf (s); }

// IEEE 754 80-bit extended, as AIFF stores its rate.
inline void putExtended (juce::MemoryOutputStream& out, double value)
{
    uint8_t bytes[10] = {};
    if (value > 0.0)
    {
        int exponent = 0;
        const double mantissa = std::frexp (value, &exponent); // value = mantissa * 2^exponent, 0.5 <= m < 1
        const auto biased = (uint16_t) (exponent - 1 + 16383);
        const auto bits = (uint64_t) std::ldexp (mantissa, 64);
        bytes[0] = (uint8_t) (biased >> 8);
        bytes[1] = (uint8_t) biased;
        for (int i = 0; i < 8; ++i)
            bytes[2 + i] = (uint8_t) (bits >> (56 - 8 * i));
    }
    out.write (bytes, 10);
}
} // namespace detail

inline juce::MemoryBlock wavBytes (const SampleFileContent& s)
{
    using namespace detail;
    const int channels = declared (s), frames = framesOf (s), bits = bitsOf (s.encoding);
    const int blockAlign = channels * bits / 8;
    const int dataBytes = frames * channelsOf (s) * bits / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    put (out, 4 + 24 + 8 + dataBytes, 4, false);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    put (out, 16, 4, false);
    put (out, s.encoding == SampleEncoding::float32 ? 3 : 1, 2, false);
    put (out, channels, 2, false);
    put (out, (int32_t) s.rate, 4, false);
    put (out, (int32_t) s.rate * blockAlign, 4, false);
    put (out, blockAlign, 2, false);
    put (out, bits, 2, false);
    out.write ("data", 4);
    put (out, dataBytes, 4, false);
    for (int f = 0; f < frames; ++f)
        for (const auto& c : s.samples)
            putSample (out, c[(size_t) f], s.encoding, false);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock aiffBytes (const SampleFileContent& s)
{
    using namespace detail;
    const bool isFloat = s.encoding == SampleEncoding::float32;
    const int channels = declared (s), frames = framesOf (s), bits = bitsOf (s.encoding);
    const int dataBytes = frames * channelsOf (s) * bits / 8;
    const int commBytes = isFloat ? 18 + 4 + 2 : 18; // AIFC adds the compression type and an empty name
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    put (out, 4 + 8 + commBytes + 8 + 8 + dataBytes, 4, true);
    out.write (isFloat ? "AIFC" : "AIFF", 4);
    out.write ("COMM", 4);
    put (out, commBytes, 4, true);
    put (out, channels, 2, true);
    put (out, frames, 4, true);
    put (out, bits, 2, true);
    putExtended (out, s.rate);
    if (isFloat)
    {
        out.write ("fl32", 4);
        put (out, 0, 2, true); // empty Pascal string, padded
    }
    out.write ("SSND", 4);
    put (out, 8 + dataBytes, 4, true);
    put (out, 0, 4, true);
    put (out, 0, 4, true);
    for (int f = 0; f < frames; ++f)
        for (const auto& c : s.samples)
            putSample (out, c[(size_t) f], s.encoding, true);
    return out.getMemoryBlock();
}

inline juce::File writeSampleFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
{
    folder.createDirectory();
    const juce::File f = folder.getChildFile (name);
    f.replaceWithData (bytes.getData(), bytes.getSize());
    return f;
}

// Files named as samples that the sample loader must refuse, each made in a
// folder, with the start of the loader's reason (empty where the words are
// the file reader's own). `wav` is a good WAV file, whose header the huge
// one takes.
struct RefusedSampleFile
{
    const char* what;
    std::function<juce::File (const juce::File& folder)> make;
    const char* reason;
};

inline std::vector<RefusedSampleFile> refusedSampleFiles (const juce::MemoryBlock& wav)
{
    return {
        { "no audio inside", [] (const juce::File& f) { return writeSampleFile (f, "notes.wav", juce::MemoryBlock ("just some text here", 19)); }, "" },
        { "a directory", [] (const juce::File& f) { auto d = f.getChildFile ("folder.wav"); d.createDirectory(); return d; }, "not a regular file" },
        { "a pipe", [] (const juce::File& f) { auto p = f.getChildFile ("pipe.wav"); ::mkfifo (p.getFullPathName().toRawUTF8(), 0600); return p; }, "not a regular file" },
        { "a huge header", [wav] (const juce::File& f) {
              auto bytes = wav;
              // The data chunk claims far more frames than the file holds.
              const uint32_t claimed = 0x7FFFFF00u;
              std::memcpy (static_cast<char*> (bytes.getData()) + 40, &claimed, 4);
              return writeSampleFile (f, "huge.wav", bytes); }, "" },
    };
}

} // namespace krmtest
