// Little helpers for the binary images: little-endian 16-bit words in byte
// buffers, and the length-prefixed form in which streams carry an image.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace VELTRUM
{
namespace image
{
inline int16_t readWord (const uint8_t* p) noexcept
{
    return (int16_t) (uint16_t) (p[0] | (p[1] << 8));
}

inline void writeWord (uint8_t* p, int16_t v) noexcept
{
    p[0] = (uint8_t) ((uint16_t) v & 0xff);
    p[1] = (uint8_t) ((uint16_t) v >> 8);
}

// Appends to a growable image.
inline void appendWord (std::vector<uint8_t>& out, int16_t v)
{
    out.push_back ((uint8_t) ((uint16_t) v & 0xff));
    out.push_back ((uint8_t) ((uint16_t) v >> 8));
}

inline void appendWords (std::vector<uint8_t>& out, const int16_t* words, int count)
{
    for (int i = 0; i < count; ++i)
        appendWord (out, words[i]);
}

// An allocator whose elements start uninitialised: a buffer that is read into
// whole is not cleared first, so reading a large image again into the same
// buffer costs neither a clear nor fresh pages.
template <typename T>
struct UninitialisedAllocator : std::allocator<T>
{
    template <typename U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator (const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct (U* p) noexcept
    {
        ::new ((void*) p) U;
    }
    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new ((void*) p) U (std::forward<Args> (args)...);
    }
};
using ImageBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// A memory stream whose bytes stay where they are, unchanged, until what was
// read from it has been taken in: a reader may keep pointing into it (a
// staged 38 MB project image is then not copied out of the inflated state).
class KeptMemoryInputStream final : public juce::MemoryInputStream
{
public:
    KeptMemoryInputStream (const void* data, size_t size) : juce::MemoryInputStream (data, size, false) {}
};

// Reads the signed 32-bit length of a length-prefixed image. Refuses (false,
// with a reason) a length below minBytes or above maxBytes (passing over that
// many bytes when the stream knows it has them) and a length beyond what the
// stream has left when it knows its size.
inline bool readImageLength (juce::InputStream& in, int64_t minBytes, int64_t maxBytes, int64_t& length,
                             juce::String& error)
{
    if (in.getNumBytesRemaining() >= 0 && in.getNumBytesRemaining() < 4)
    {
        error = "the image length is missing";
        return false;
    }
    length = in.readInt();
    if (length < minBytes || length > maxBytes)
    {
        // The image's bytes are passed over when the stream has them, so that the
        // next image of the same stream is still found.
        const int64_t available = in.getNumBytesRemaining();
        if (length > 0 && available >= length)
            in.skipNextBytes (length);
        error = "the stored image length " + juce::String (length) + " is out of range";
        return false;
    }
    const int64_t remaining = in.getNumBytesRemaining();
    if (remaining >= 0 && remaining < length)
    {
        error = "the stored image length " + juce::String (length) + " runs past the data";
        return false;
    }
    return true;
}

// Reads a signed 32-bit length and that many bytes: readImageLength's checks,
// then a stream that ends early is refused too. The buffer is allocated only
// after the checks.
template <typename Buffer>
bool readLengthPrefixed (juce::InputStream& in, int64_t minBytes, int64_t maxBytes, Buffer& out, juce::String& error)
{
    int64_t length = 0;
    if (! readImageLength (in, minBytes, maxBytes, length, error))
        return false;
    out.resize ((size_t) length); // every byte is read before it is used
    int64_t got = 0;
    while (got < length)
    {
        const int chunk = (int) juce::jmin<int64_t> (length - got, 1 << 20);
        const int n = in.read (out.data() + got, chunk);
        if (n <= 0)
            break;
        got += n;
    }
    if (got != length)
    {
        out.clear();
        error = "the image ends early";
        return false;
    }
    return true;
}

inline bool writeLengthPrefixed (juce::OutputStream& out, const uint8_t* bytes, size_t length)
{
    return out.writeInt ((int) length) && out.write (bytes, length);
}

} // namespace image
} // namespace VELTRUM
