// Values left by one thread for another to take: per id the latest value and
// a flag, all atomic, so that leaving one never waits or allocates and taking
// them sees each id once with its newest value.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace VELTRUM
{
template <int kIds>
class KRMPendingValues
{
public:
    void leave (int id, float value) noexcept
    {
        mValues[(size_t) id].store (value, std::memory_order_relaxed);
        mFlags[(size_t) id / 32].fetch_or (1u << (id % 32), std::memory_order_release);
    }

    // take (id, value) for every id left since the last time.
    template <typename Take>
    void takeAll (Take&& take)
    {
        for (size_t word = 0; word < mFlags.size(); ++word)
        {
            uint32_t bits = mFlags[word].exchange (0, std::memory_order_acquire);
            while (bits != 0)
            {
                const int bit = juce::findHighestSetBit (bits);
                bits &= ~(1u << bit);
                const int id = (int) word * 32 + bit;
                take (id, mValues[(size_t) id].load (std::memory_order_relaxed));
            }
        }
    }

    // Forgets every value left so far.
    void discardAll() noexcept
    {
        for (auto& word : mFlags)
            word.store (0, std::memory_order_release);
    }

private:
    std::array<std::atomic<float>, kIds> mValues {};
    std::array<std::atomic<uint32_t>, (kIds + 31) / 32> mFlags {};
};

} // namespace VELTRUM
