// The render-thread counters must see what they exist to catch, or every
// "the audio path allocates nothing" test passes for nothing.
#include "support/RealtimeChecks.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

using krmtest::RealtimeScope;

TEST (RealtimeChecks, CountAllocationsAndLocksOnTheArmedThreadOnly)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "allocation and lock counting is off in sanitizer builds";

    RealtimeScope scope;
    EXPECT_EQ (scope.counts().allocations, 0);

    auto block = std::make_unique<std::vector<float>> (64);
    EXPECT_GE (scope.counts().allocations, 1);

    std::mutex mutex;
    { std::lock_guard<std::mutex> hold (mutex); }
    juce::CriticalSection section;
    { const juce::ScopedLock hold (section); }
    EXPECT_GE (scope.counts().locks, 2);

    scope.reset();
    std::thread other ([] { auto unused = std::make_unique<int[]> (1000); std::mutex m; m.lock(); m.unlock(); });
    other.join();
    // Starting the thread allocates on this thread; what the other thread does is not counted.
    const auto afterThread = scope.counts();
    scope.reset();
    int sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += i;
    EXPECT_EQ (sum, 499500);
    EXPECT_EQ (scope.counts().allocations, 0);
    EXPECT_EQ (scope.counts().locks, 0);
    EXPECT_LT (afterThread.locks, 1000);
}

TEST (RealtimeChecks, CountLargeCopiesAndClearsButNotSmallOnes)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "counting is off in sanitizer builds";

    std::vector<float> a (1 << 20, 1.0f), b (1 << 20, 0.0f); // 4 MiB each
    // Through volatile sizes, so that the compiler cannot inline the small ones away.
    volatile size_t small = 4096, large = krmtest::kLargeCopyBytes;
    RealtimeScope scope;
    std::memcpy (b.data(), a.data(), small);
    std::memset (b.data(), 0, small);
    std::memmove (b.data() + 1, b.data(), small);
    EXPECT_EQ (scope.counts().largeCopies, 0);

    struct Case { const char* what; std::function<void()> run; };
    const Case cases[] = {
        { "memcpy", [&] { std::memcpy (b.data(), a.data(), large); } },
        { "memset", [&] { std::memset (b.data(), 0, large); } },
        { "memmove", [&] { std::memmove (b.data() + 1, b.data(), large); } },
        { "a vector copy of 4 MiB", [&] { std::copy (a.begin(), a.end(), b.begin()); } },
    };
    for (const auto& c : cases)
    {
        scope.reset();
        c.run();
        EXPECT_EQ (scope.counts().largeCopies, 1) << c.what;
    }
    EXPECT_EQ (b[5], 1.0f) << "the copies still copy";
}

TEST (RealtimeChecks, CountNothingOutsideAScope)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "allocation and lock counting is off in sanitizer builds";

    auto before = std::make_unique<int> (1);
    RealtimeScope scope;
    EXPECT_EQ (scope.counts().allocations, 0);
    EXPECT_REALTIME_SAFE (scope);
}

// Each thing the audio thread must not do, done once on the armed thread: it
// shows in its own count. The same done on another thread shows nowhere.
TEST (RealtimeChecks, CountEachKindOfForbiddenCallOnTheArmedThreadOnly)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "counting is off in sanitizer builds";

    using krmtest::RealtimeCounts;
    // Fresh pages for the fault row: mapped before the scope, touched inside it.
    const size_t pageBytes = 16 * (size_t) sysconf (_SC_PAGESIZE);
    std::mutex mutex;
    std::condition_variable condition;
    std::once_flag once;
    int futexWord = 0;
    sem_t semaphore;
    sem_init (&semaphore, 0, 1);
    std::vector<char> big (2 * krmtest::kLargeCopyBytes);
    volatile size_t bigBytes = krmtest::kLargeCopyBytes;

    struct Case
    {
        const char* what;
        int64_t RealtimeCounts::*count;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "new", &RealtimeCounts::allocations, [] { delete new std::vector<int> (16); } },
        { "malloc and free", &RealtimeCounts::allocations, [] { void* volatile block = std::malloc (100); std::free (block); } },
        { "mmap", &RealtimeCounts::allocations,
          [&] { munmap (mmap (nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0), pageBytes); } },
        { "a std::mutex", &RealtimeCounts::locks, [&] { std::lock_guard<std::mutex> hold (mutex); } },
        { "std::call_once", &RealtimeCounts::locks, [&] { std::call_once (once, [] {}); } },
        { "a try-lock that finds the lock taken", &RealtimeCounts::missedTryLocks,
          [] {
              pthread_mutex_t taken = PTHREAD_MUTEX_INITIALIZER;
              pthread_mutex_lock (&taken);
              if (pthread_mutex_trylock (&taken) == 0)
                  pthread_mutex_unlock (&taken);
              pthread_mutex_unlock (&taken);
          } },
        { "a condition wake", &RealtimeCounts::wakes, [&] { condition.notify_one(); } },
        { "a semaphore wait", &RealtimeCounts::waits, [&] { sem_wait (&semaphore); sem_post (&semaphore); } },
        { "a semaphore post", &RealtimeCounts::wakes, [&] { sem_post (&semaphore); sem_wait (&semaphore); } },
        { "a futex wake", &RealtimeCounts::wakes, [&] { syscall (SYS_futex, &futexWord, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); } },
        { "a sleep", &RealtimeCounts::waits, [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); } },
        { "a yield", &RealtimeCounts::waits, [] { std::this_thread::yield(); } },
        { "a file write", &RealtimeCounts::systemCalls, [] { (void) ! write (-1, "x", 1); } },
        { "a file open", &RealtimeCounts::systemCalls, [] { close (open ("/dev/null", O_RDONLY)); } },
        { "a large clear", &RealtimeCounts::largeCopies, [&] { std::memset (big.data(), 1, bigBytes); } },
    };

    for (const auto& c : cases)
    {
        RealtimeScope scope;
        c.run();
        const auto counts = scope.counts();
        EXPECT_GE (counts.*c.count, 1) << c.what << ": " << counts.describe();
    }

    // And the check a test writes fails on each (a count that nothing asserts
    // catches nothing); a wake too, which is a system call whenever the woken
    // thread sleeps. A missed try-lock waits for nothing: it is counted, not failed.
    for (const auto& c : cases)
    {
        if (c.count == &RealtimeCounts::missedTryLocks)
            continue;
        ::testing::TestPartResultArray failures;
        {
            const ::testing::ScopedFakeTestPartResultReporter reporter (
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            RealtimeScope scope;
            c.run();
            EXPECT_REALTIME_SAFE (scope);
        }
        EXPECT_GE (failures.size(), 1) << c.what << " passes the real-time check";
    }

    // A page fault: memory mapped outside the scope, first touched inside it.
    auto* pages = static_cast<char*> (mmap (nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (pages, MAP_FAILED);
    {
        RealtimeScope scope;
        for (size_t i = 0; i < pageBytes; i += 64)
            static_cast<volatile char*> (pages)[i] = 1;
        EXPECT_GE (scope.counts().pageFaults, 8) << scope.describe();
    }

    // All of it on another thread while this one is armed: nothing counted here.
    auto* otherPages = static_cast<char*> (mmap (nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (otherPages, MAP_FAILED);
    std::atomic<bool> go { false }, done { false };
    std::thread other ([&] {
        while (! go.load())
            ;
        for (const auto& c : cases)
            c.run();
        for (size_t i = 0; i < pageBytes; i += 64)
            static_cast<volatile char*> (otherPages)[i] = 1;
        done.store (true);
    });
    {
        RealtimeScope scope;
        go.store (true);
        while (! done.load())
            ;
        EXPECT_TRUE (scope.counts().none()) << scope.describe();
    }
    other.join();
    munmap (pages, pageBytes);
    munmap (otherPages, pageBytes);
    sem_destroy (&semaphore);
}

// What a pause covers is not counted; counting resumes after it.
TEST (RealtimeChecks, APauseLeavesItsCallsUncounted)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "counting is off in sanitizer builds";

    auto pausedWork = [] {
        RealtimeScope::Paused paused;
        auto unused = std::make_unique<std::vector<char>> (1 << 20, 'x');
        std::mutex m;
        std::lock_guard<std::mutex> hold (m);
    };
    {
        // Once first in a scope of its own: a process's first pause binds its
        // symbols and may fault in pages, which is not what this case is about.
        RealtimeScope warm;
        pausedWork();
    }
    RealtimeScope scope;
    pausedWork();
    EXPECT_TRUE (scope.counts().none()) << scope.describe();
    auto counted = std::make_unique<int> (1);
    EXPECT_GE (scope.counts().allocations, 1);
}

// Writing fresh pages counts as faults; clears and copies of a block's size in
// resident memory pass the strict check.
TEST (RealtimeChecks, CountPageFaultsOfFreshMemoryButNotOfResidentMemory)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "counting is off in sanitizer builds";

    // Memory the scope does not see being taken: 4 MB of fresh pages, and a
    // resident buffer of twice the large size.
    constexpr size_t kFresh = 4u << 20, kResident = 2 * krmtest::kLargeCopyBytes;
    // Mapped here, not taken from the allocator, which may hand back pages it
    // already holds once its thresholds have moved.
    void* mapped = mmap (nullptr, kFresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (mapped, MAP_FAILED);
    auto* fresh = static_cast<volatile unsigned char*> (mapped);
    std::vector<unsigned char> a (kResident, 1), b (kResident, 2);

    RealtimeScope scope;
    // A block's worth of clears and copies in resident memory is what the audio thread may do.
    std::memset (a.data(), 0, 4096);
    std::memcpy (b.data(), a.data(), 4096);
    std::memmove (b.data() + 16, b.data(), 4096);
    EXPECT_REALTIME_STRICT (scope);

    scope.reset();
    for (size_t i = 0; i < kFresh; i += 4096)
        fresh[i] = 1;
    EXPECT_GE (scope.counts().pageFaults, (int64_t) (kFresh / 4096) / 2) << "first writes to fresh pages";
    scope.reset();
    for (size_t i = 0; i < kFresh; i += 4096)
        fresh[i] = 2;
    EXPECT_LE (scope.counts().pageFaults, 2) << "the same pages again";
    munmap (mapped, kFresh);
}

// A page the system moved faults on its next touch whatever the code does:
// a few faults while the system moves pages are its own, more are the code's.
TEST (RealtimeChecks, AFewFaultsWhileTheSystemMovesPagesAreNotTheCodes)
{
    struct Case
    {
        int64_t faults, moved;
        bool clean;
    };
    const Case cases[] = { { 0, 0, true }, { 1, 0, false }, { 1, 40, true }, { 2, 40, true }, { 3, 40, false }, { 43, 9000, false } };
    for (const auto& c : cases)
    {
        krmtest::RealtimeCounts counts;
        counts.pageFaults = c.faults;
        counts.pagesMovedBySystem = c.moved;
        EXPECT_EQ (RealtimeScope::isClean (counts), c.clean) << c.faults << " faults, " << c.moved << " moved";
    }
    // Fresh pages touched inside a scope are counted whatever the system does.
    constexpr size_t kFresh = 64 * 4096;
    void* mapped = mmap (nullptr, kFresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE (mapped, MAP_FAILED);
    {
        RealtimeScope scope;
        for (size_t i = 0; i < kFresh; i += 4096)
            static_cast<volatile char*> (mapped)[i] = 1;
        const auto counts = scope.counts();
        EXPECT_GE (counts.faultsOfOurs(), 32) << counts.describe();
    }
    munmap (mapped, kFresh);
}
