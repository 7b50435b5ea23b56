// Counts what the audio thread must never do: allocate or free memory, take a
// lock, wait, make a system call, take a page fault, or clear or copy a large
// block in one go.
//
// A RealtimeScope arms the counters of the thread that creates it; on that
// thread, while the scope lives, it counts:
//   allocations  malloc, calloc, realloc, free, the aligned forms (operator new
//                and delete included, since they go through malloc and free),
//                mmap, munmap, mremap and madvise;
//   locks        pthread mutex and rwlock locks, spin locks, pthread_once
//                (std::call_once); not try-locks, which never wait;
//   waits        condition and semaphore waits, futex waits made through
//                syscall() (std::atomic wait), sleeps, sched_yield, joins;
//   wakes        condition signals, sem_post, futex wakes through syscall()
//                (std::atomic notify): a system call whenever a thread waits;
//   systemCalls  file and socket I/O (open, read, write, close, poll, ...) and
//                any other call through syscall();
//   pageFaults   minor and major faults of the thread (getrusage); a few
//                while the system moves pages are put down to the system;
//   missedTryLocks  pthread_mutex_trylock calls that found the lock taken
//                (a try-lock is no lock: it never waits; but a plug-in wrapper
//                that cannot take its callback lock renders a silent block);
//   largeCopies  memcpy, memmove or memset of kLargeCopyBytes or more. (A copy
//                loop the compiler keeps as a loop is not seen; one it turns into
//                memcpy or memset is.)
// Other threads are not counted, so a loader or message thread running beside
// the render does not disturb the figures.
//
//     RealtimeScope scope;
//     kernel->render (...);
//     EXPECT_REALTIME_SAFE (scope);     // no allocation, lock, large copy or clear
//     EXPECT_REALTIME_STRICT (scope);   // nor a page fault
//
// The strict check suits code that must be ready for the audio thread (an
// effect switched in, a kit taken over): the scope first touches some of the
// thread's stack, so that a deeper call is not counted as a fault, but what
// the test itself writes into fresh memory inside the scope is counted.
//
// The counters work by interposing the C library's entry points in the test
// executable. A plug-in library loaded into it (tests/vst) resolves the same
// names to these definitions, so what the built plug-in does is counted too.
// Sanitizer runtimes interpose the same functions, so in ASan and TSan builds
// counting is off: `counting()` is false there and EXPECT_REALTIME_SAFE passes
// without checking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace krmtest
{
struct RealtimeCounts
{
    int64_t allocations = 0;
    int64_t locks = 0;
    int64_t waits = 0;
    int64_t wakes = 0;
    int64_t systemCalls = 0;
    int64_t pageFaults = 0;
    int64_t largeCopies = 0; ///< memcpy, memmove or memset of kLargeCopyBytes or more
    /// pthread_mutex_trylock calls that found the lock taken: not waits, but
    /// the caller went without what the lock guards. Not part of none().
    int64_t missedTryLocks = 0;
    /// Pages the system moved or took back, from any process, while the scope
    /// ran; read only when the thread faulted.
    int64_t pagesMovedBySystem = 0;

    /// A page the system moved faults on its next touch, on whichever thread:
    /// no fault of the code. A few faults while the system moved pages are
    /// put down to it; code that writes fresh memory faults on every page.
    static constexpr int64_t kFaultsTheSystemMayCause = 2;
    int64_t faultsOfOurs() const noexcept
    {
        return pagesMovedBySystem > 0 && pageFaults <= kFaultsTheSystemMayCause ? 0 : pageFaults;
    }

    bool none() const noexcept
    {
        return allocations == 0 && locks == 0 && waits == 0 && wakes == 0 && systemCalls == 0 && faultsOfOurs() == 0
               && largeCopies == 0;
    }
    // The larger of each count: the worst of several runs.
    void takeLargest (const RealtimeCounts& other) noexcept;
    std::string describe() const;
};

// 64 KiB: far more than any block's own buffers, far less than the megabytes
// of a delay line, a reverb or the slicer's capture.
constexpr size_t kLargeCopyBytes = 64 * 1024;

class RealtimeScope
{
public:
    RealtimeScope() noexcept;
    ~RealtimeScope() noexcept;

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;

    // What this thread has done since the scope began (or since `reset`).
    RealtimeCounts counts() const noexcept;
    void reset() noexcept;

    // False where the counters cannot work (sanitizer builds).
    static bool counting() noexcept;
    // Maps in (and, where the system allows, locks) every page the process
    // has mapped so far: the code and tables of the executable and its
    // libraries. Otherwise the first run of a piece of code faults its pages
    // in, now and then, depending on what else the system has in memory,
    // and a strict check would put that on the code under test. The test
    // entry calls it once; nothing where counting is off.
    static void keepLoadedPagesInMemory() noexcept;
    // Nothing the strict check forbids: no allocation, lock, wait, wake,
    // system call, large clear or copy, or page fault.
    static bool isClean (const RealtimeCounts& c) noexcept { return c.none(); }

    std::string describe() const;

    // Stop and resume counting on this thread: a test host's own work between
    // the plug-in's calls is not the plug-in's. Either may be called when it
    // has nothing to do (pausing twice, resuming what was never paused).
    static void pauseThisThread() noexcept;
    static void resumeThisThread() noexcept;

    // Stops counting on this thread while it lives.
    class Paused
    {
    public:
        Paused() noexcept;
        ~Paused() noexcept;
        Paused (const Paused&) = delete;
        Paused& operator= (const Paused&) = delete;

    private:
        bool wasArmed;
    };

private:
    int64_t faultsAtStart = 0;
    int64_t movedAtStart = -1;
};
} // namespace krmtest

// Page faults are not part of EXPECT_REALTIME_SAFE. A first render touches
// memory fresh from the system (the test's own buffers, a pool's first use)
// and faults without doing anything a later block would repeat: check them
// after a warm-up with EXPECT_NO_PAGE_FAULTS. A wake of another thread is a
// system call whenever that thread sleeps, so it fails the check like one:
// work is handed off through flags and rings that the other thread polls.
#define EXPECT_REALTIME_SAFE(scope)                                              \
    do                                                                           \
    {                                                                            \
        if (::krmtest::RealtimeScope::counting())                                \
        {                                                                        \
            /* The checks' own allocations on failure are not the render's. */   \
            const ::krmtest::RealtimeScope::Paused krmPaused_;                   \
            const auto krmCounts_ = (scope).counts();                            \
            const auto krmText_ = "on the render thread: " + krmCounts_.describe(); \
            EXPECT_EQ (krmCounts_.allocations, 0) << krmText_;                   \
            EXPECT_EQ (krmCounts_.locks, 0) << krmText_;                         \
            EXPECT_EQ (krmCounts_.waits, 0) << krmText_;                         \
            EXPECT_EQ (krmCounts_.wakes, 0) << krmText_;                         \
            EXPECT_EQ (krmCounts_.systemCalls, 0) << krmText_;                   \
            EXPECT_EQ (krmCounts_.largeCopies, 0) << krmText_;                   \
        }                                                                        \
    } while (false)

#define EXPECT_NO_PAGE_FAULTS(scope)                                             \
    do                                                                           \
    {                                                                            \
        if (::krmtest::RealtimeScope::counting())                                \
        {                                                                        \
            const ::krmtest::RealtimeScope::Paused krmPaused_;                   \
            EXPECT_EQ ((scope).counts().faultsOfOurs(), 0) << (scope).describe(); \
        }                                                                        \
    } while (false)

#define EXPECT_REALTIME_STRICT(scope)                                            \
    do                                                                           \
    {                                                                            \
        if (::krmtest::RealtimeScope::counting())                                \
        {                                                                        \
            const ::krmtest::RealtimeScope::Paused krmPaused_;                   \
            const auto krmCounts_ = (scope).counts();                            \
            EXPECT_TRUE (::krmtest::RealtimeScope::isClean (krmCounts_))         \
                << "on the render thread: " << krmCounts_.describe();            \
        }                                                                        \
    } while (false)
