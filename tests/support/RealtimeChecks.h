// Counts what the audio thread must never do: allocate memory, take a lock, or
// clear or copy a large block in one go.
//
// A RealtimeScope arms the counters of the thread that creates it; every
// malloc/calloc/realloc/aligned allocation (operator new included, since it
// allocates through malloc), every pthread mutex, rwlock or condition wait and
// every memcpy, memmove or memset of kLargeCopyBytes or more made on that
// thread while the scope lives is counted. (A copy loop the compiler keeps as
// a loop is not seen; one it turns into memcpy or memset is.) Other threads are not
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

#include <cstddef>
#include <cstdint>
#include <string>

namespace krmtest
{
struct RealtimeCounts
{
    int64_t allocations = 0;
    int64_t locks = 0;
    int64_t largeCopies = 0; ///< memcpy, memmove or memset of kLargeCopyBytes or more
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
            EXPECT_EQ (krmCounts_.largeCopies, 0) << (scope).describe();         \
        }                                                                        \
    } while (false)
