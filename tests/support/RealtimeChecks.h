// Counts what the audio thread must never do: allocate memory or take a lock.
//
// A RealtimeScope arms the counters of the thread that creates it; every
// malloc/calloc/realloc/aligned allocation (operator new included, since it
// allocates through malloc) and every pthread mutex, rwlock or condition wait
// made on that thread while the scope lives is counted. Other threads are not
// counted, so a loader or message thread running beside the render does not
// disturb the figures.
//
//     RealtimeScope scope;
//     kernel->render (...);
//     EXPECT_REALTIME_SAFE (scope);
//
// The counters work by interposing the C library's allocation and locking
// entry points in the test executable. Sanitizer runtimes interpose the same
// functions, so in ASan and TSan builds counting is off: `counting()` is
// false there and EXPECT_REALTIME_SAFE passes without checking.
#pragma once

#include <cstdint>
#include <string>

namespace krmtest
{
struct RealtimeCounts
{
    int64_t allocations = 0;
    int64_t locks = 0;
};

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

    std::string describe() const;
};
} // namespace krmtest

#define EXPECT_REALTIME_SAFE(scope)                                              \
    do                                                                           \
    {                                                                            \
        if (::krmtest::RealtimeScope::counting())                                \
        {                                                                        \
            const auto krmCounts_ = (scope).counts();                            \
            EXPECT_EQ (krmCounts_.allocations, 0) << (scope).describe();         \
            EXPECT_EQ (krmCounts_.locks, 0) << (scope).describe();               \
        }                                                                        \
    } while (false)
