// The render-thread counters must see what they exist to catch, or every
// "the audio path allocates nothing" test passes for nothing.
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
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
