// The render-thread counters must see what they exist to catch, or every
// "the audio path allocates nothing" test passes for nothing.
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

TEST (RealtimeChecks, CountPageFaultsOfFreshMemoryButNotOfResidentMemory)
{
    if (! RealtimeScope::counting())
        GTEST_SKIP() << "counting is off in sanitizer builds";

    // Memory the scope does not see being taken: 4 MB of fresh pages, and a
    // resident buffer of twice the large size.
    constexpr size_t kFresh = 4u << 20, kResident = 2 * krmtest::kLargeCopyBytes;
    auto* fresh = static_cast<volatile unsigned char*> (std::calloc (1, kFresh));
    ASSERT_NE (fresh, nullptr);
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
    std::free (const_cast<unsigned char*> (fresh));
}
