// A sample preview as the kernel plays it: one mono sound held in memory,
// started and stopped from the message thread and pulled block by block by
// the audio thread without a lock. The kernel adds it to both master channels.
//
// Use (message thread):
//   auto preview = std::make_unique<KRMPreviewSource> (std::move (samples));
//   kernel->setPreviewSource (preview.get());   // waits for a running pull
//   preview->start();
//   ...
//   kernel->setPreviewSource (nullptr);          // before the source goes
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace VELTRUM
{
class KRMPreviewSource final
{
public:
    explicit KRMPreviewSource (std::vector<float> monoSamples);

    // Plays from the start (again); any thread.
    void start() noexcept;
    void stop() noexcept { mPlaying.store (false, std::memory_order_release); }
    bool isPlaying() const noexcept { return mPlaying.load (std::memory_order_acquire); }
    int64_t getTotalLength() const noexcept { return (int64_t) mSamples.size(); }
    int64_t getNextReadPosition() const noexcept { return mPosition.load (std::memory_order_acquire); }

    // Audio thread: writes the next `count` samples to `out` (zeros after
    // the end) and advances; false, writing nothing, when the source is not
    // playing or has reached its end. Takes no lock and allocates nothing.
    bool pullBlock (float* out, int count) noexcept;

private:
    const std::vector<float> mSamples;
    std::atomic<bool> mPlaying { false };
    std::atomic<bool> mRestart { false };
    // Written by the audio thread only (start asks for a restart instead).
    std::atomic<int64_t> mPosition { 0 };
};

} // namespace VELTRUM
