// The pattern copier: the audio thread posts the pattern store and a thread of
// its own copies it whole into the copy buffer, which readers take by its
// sequence number (odd while a copy is written).
//
// A post is two atomic stores and nothing else: waking a sleeping thread is a
// system call, which the audio thread never makes. The copier looks for posts
// every few milliseconds instead; what waits for a copy (the recording's undo
// step, built on the dispatcher's 20 ms round) never notices the difference.
#include "kernel/KRMSoftwareKernel.h"

namespace
{
constexpr int kPollMilliseconds = 4;
}

namespace VELTRUM
{
KRMSoftwareKernel::KRMPatternInfoCopier::KRMPatternInfoCopier() : juce::Thread ("KRMPatternInfoCopier")
{
    // The buffer starts as an empty store: all zero, as the kernel's block
    // comes from a zeroed allocation.
}

KRMSoftwareKernel::KRMPatternInfoCopier::~KRMPatternInfoCopier() { stop(); }

void KRMSoftwareKernel::KRMPatternInfoCopier::stop()
{
    // Woken at once: the thread sees the request instead of sleeping out its wait.
    signalThreadShouldExit();
    notify();
    stopThread (2000);
}

void KRMSoftwareKernel::KRMPatternInfoCopier::post (const KRMPatternRecallInfoReader* source) noexcept
{
    if (source == nullptr)
        return;
    mSource.store (source, std::memory_order_release);
    mRequested.fetch_add (1, std::memory_order_acq_rel);
}

void KRMSoftwareKernel::KRMPatternInfoCopier::run()
{
    while (! threadShouldExit())
    {
        const uint32_t requested = mRequested.load (std::memory_order_acquire);
        if (requested == mDone.load (std::memory_order_relaxed))
        {
            if (mKeepReady != nullptr)
                mKeepReady->commitAhead();
            // The flag before the store is looked at, and the store cleared
            // before the flag is looked at (both in one total order): either
            // this sees no store or commitPlayedPatterns waits for it.
            mCommitting.store (true);
            if (auto* store = mCommitStore.load())
                store->commitAnnounced();
            mCommitting.store (false);
            wait (kPollMilliseconds);
            continue;
        }
        if (const auto* source = mSource.load (std::memory_order_acquire))
        {
            // Odd while the buffer is written; the fence keeps the buffer's
            // writes behind the odd number.
            const uint32_t sequence = mSequence.load (std::memory_order_relaxed);
            mSequence.store (sequence + 1, std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_release);
            if (midCopy)
                midCopy();
            // The store's own copy: the audio thread may edit it meanwhile.
            source->copyPatternData (mBuffer);
            // Done first: a reader that sees the even number sees the copy
            // counted as complete too.
            mDone.store (requested, std::memory_order_release);
            mSequence.store (sequence + 2, std::memory_order_release);
            continue;
        }
        mDone.store (requested, std::memory_order_release);
    }
}

void KRMSoftwareKernel::KRMPatternInfoCopier::commitPlayedPatterns (KRMPatternRecallInfoReader* store) noexcept
{
    mCommitStore.store (store);
    while (mCommitting.load())
        juce::Thread::yield();
}

void KRMSoftwareKernel::postPatternCopy() noexcept
{
    if (mPatternReader != nullptr)
        mCopier.post (mPatternReader);
}

bool KRMSoftwareKernel::isPatternCopyComplete() const noexcept { return mCopier.isComplete(); }
uint32_t KRMSoftwareKernel::patternCopySequence() const noexcept { return mCopier.sequence(); }
const uint8_t* KRMSoftwareKernel::patternCopyBuffer() const noexcept { return mCopier.buffer(); }
bool KRMSoftwareKernel::isPatternCopierRunning() const noexcept { return mCopier.isThreadRunning(); }
void KRMSoftwareKernel::setPatternCopyHook (std::function<void()> midCopy) { mCopier.midCopy = std::move (midCopy); }

} // namespace VELTRUM
