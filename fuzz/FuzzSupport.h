// What every fuzz target shares: the seed writer hook and the check of a
// reader's promises. A target names its seed writer with KRM_FUZZ_SEEDS; when
// KRM_FUZZ_SEEDS_DIR is set (scripts/fuzz sets it to the run's corpus folder)
// the writer fills that folder before libFuzzer starts.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krmfuzz
{
// Writes one seed file into the folder (created when missing).
void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size);
inline void writeSeed (const juce::File& folder, const juce::String& name, const std::vector<uint8_t>& bytes)
{
    writeSeed (folder, name, bytes.data(), bytes.size());
}
inline void writeSeed (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    writeSeed (folder, name, block.getData(), block.getSize());
}

// Reports a broken promise and aborts, so libFuzzer keeps the input.
[[noreturn]] void broken (const char* what, const char* file, int line);

// A file of this process's own under the temporary folder, for readers that
// take files rather than streams.
juce::File scratchFile (const juce::String& name);

// The folder seeds go to, or an invalid file when none was asked for.
juce::File seedFolder();

// A hash of the whole input (FNV-1a): for choices that must follow from the
// input alone, so that a kept input replays the same way.
inline uint32_t inputHash (const uint8_t* data, size_t size) noexcept
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// Reads bytes from the front of the fuzz input, zero once it is used up.
struct InputBytes
{
    const uint8_t* data;
    size_t size;
    uint8_t byte() noexcept
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
};
} // namespace krmfuzz

#define KRM_FUZZ_CHECK(condition) \
    do { if (! (condition)) ::krmfuzz::broken (#condition, __FILE__, __LINE__); } while (false)

#define KRM_FUZZ_SEEDS(writer)                                              \
    extern "C" int LLVMFuzzerInitialize (int*, char***)                     \
    {                                                                       \
        if (const auto folder = ::krmfuzz::seedFolder(); folder != juce::File()) \
            writer (folder);                                                \
        return 0;                                                           \
    }
