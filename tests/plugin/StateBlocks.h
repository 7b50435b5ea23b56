// Host state blocks taken apart and put together by hand: the zlib layer, and
// the places of the layers inside the decompressed content.
#pragma once

#include "plugin/KRMAudioProcessor.h"
#include "presets/ZlibStreams.h"

#include <cstring>

namespace krmtest
{
inline juce::MemoryBlock compress (const void* data, size_t size)
{
    juce::MemoryOutputStream out;
    {
        auto z = VELTRUM::zstream::makeCompressor (out);
        z->write (data, size);
    }
    return out.getMemoryBlock();
}

inline juce::MemoryBlock compress (const juce::MemoryBlock& block) { return compress (block.getData(), block.getSize()); }

inline juce::MemoryBlock inflate (const juce::MemoryBlock& block)
{
    juce::MemoryInputStream source (block, false);
    VELTRUM::zstream::InflatingInputStream in (source, VELTRUM::KRMAudioProcessor::kMaxStateBytes);
    juce::MemoryOutputStream out;
    out.writeFromInputStream (in, -1);
    return out.getMemoryBlock();
}

// The offset of the first occurrence of text at or after from, or -1.
inline int64_t find (const juce::MemoryBlock& block, const char* text, int64_t from = 0)
{
    const auto* b = static_cast<const char*> (block.getData());
    const size_t n = std::strlen (text);
    for (size_t i = (size_t) from; i + n <= block.getSize(); ++i)
        if (std::memcmp (b + i, text, n) == 0)
            return (int64_t) i;
    return -1;
}
} // namespace krmtest
