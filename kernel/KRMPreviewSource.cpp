/*
 * Hands a sample held in memory out block by block: start only raises two flags, and the next
 * pullBlock rewinds, copies and ends playback.
 */
#include "kernel/KRMPreviewSource.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
KRMPreviewSource::KRMPreviewSource (std::vector<float> monoSamples) : mSamples (std::move (monoSamples)) {}

void KRMPreviewSource::start() noexcept
{
    // Set before mPlaying, so a pull that sees this start's playing flag also sees the restart and
    // doesn't resume at the old position.
    mRestart.store (true, std::memory_order_release);
    mPlaying.store (true, std::memory_order_release);
}

bool KRMPreviewSource::pullBlock (float* out, int count) noexcept
{
    if (out == nullptr || count <= 0 || ! mPlaying.load (std::memory_order_acquire))
        return false;
    int64_t position = mPosition.load (std::memory_order_relaxed);
    if (mRestart.exchange (false, std::memory_order_acq_rel))
        position = 0;

    const int64_t total = getTotalLength();
    if (position >= total)
    {
        mPlaying.store (false, std::memory_order_release);
        return false;
    }
    const int n = (int) std::min<int64_t> (count, total - position);
    std::memcpy (out, mSamples.data() + position, sizeof (float) * (size_t) n);
    std::fill (out + n, out + count, 0.0f);
    // Advances by count, not n, so the position can pass the end: 100 samples in blocks of 64
    // finish at 128.
    position += count;
    mPosition.store (position, std::memory_order_release);
    if (position >= total)
        mPlaying.store (false, std::memory_order_release);
    return true;
}

} // namespace VELTRUM
