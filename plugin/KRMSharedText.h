// A short text that one side publishes and the audio thread reads without a
// lock, an allocation or a wait: a sequence counter around a fixed block of
// atomic words. Writers take a lock among themselves (never the audio
// thread); a reader copies the words and keeps the copy only when the
// counter was even and unchanged around it, trying a few times.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace VELTRUM
{
template <int Bytes>
class KRMSharedText
{
public:
    static_assert (Bytes % 4 == 0 && Bytes >= 4, "whole words");
    static constexpr int kCapacity = Bytes; // the terminating zero included
    static constexpr int kReadAttempts = 8;

    // Any thread but the audio thread. Longer texts are cut.
    void publish (const char* text, int length) noexcept
    {
        std::lock_guard<std::mutex> lock (mWriteLock);
        uint8_t bytes[kCapacity] = {};
        length = length < 0 ? 0 : (length > kCapacity - 1 ? kCapacity - 1 : length);
        for (int i = 0; i < length; ++i)
            bytes[i] = (uint8_t) text[i];
        const uint32_t sequence = mSequence.load (std::memory_order_relaxed);
        mSequence.store (sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        for (int w = 0; w < kWords; ++w)
            mWords[(size_t) w].store (packWord (bytes + 4 * w), std::memory_order_relaxed);
        mSequence.store (sequence + 2, std::memory_order_release);
    }

    // The audio thread: the text into out (zero-terminated within capacity);
    // its length, 0 when none is published or a writer kept the words busy.
    int read (char* out, int capacity) const noexcept
    {
        if (out == nullptr || capacity <= 0)
            return 0;
        out[0] = 0;
        uint8_t bytes[kCapacity];
        for (int attempt = 0; attempt < kReadAttempts; ++attempt)
        {
            const uint32_t before = mSequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            for (int w = 0; w < kWords; ++w)
                unpackWord (mWords[(size_t) w].load (std::memory_order_relaxed), bytes + 4 * w);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (mSequence.load (std::memory_order_relaxed) != before)
                continue;
            int length = 0;
            while (length < capacity - 1 && length < kCapacity - 1 && bytes[length] != 0)
            {
                out[length] = (char) bytes[length];
                ++length;
            }
            out[length] = 0;
            return length;
        }
        return 0;
    }

private:
    static constexpr int kWords = kCapacity / 4;
    static uint32_t packWord (const uint8_t* b) noexcept
    {
        return (uint32_t) b[0] | ((uint32_t) b[1] << 8) | ((uint32_t) b[2] << 16) | ((uint32_t) b[3] << 24);
    }
    static void unpackWord (uint32_t w, uint8_t* b) noexcept
    {
        for (int i = 0; i < 4; ++i)
            b[i] = (uint8_t) (w >> (8 * i));
    }

    std::mutex mWriteLock;
    std::atomic<uint32_t> mSequence { 0 };
    std::array<std::atomic<uint32_t>, kWords> mWords {};
};
} // namespace VELTRUM
