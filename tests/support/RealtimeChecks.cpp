// Interposes the C library's allocation, lock and copy entry points in the test
// executable so that a RealtimeScope can count them on its own thread.
#include "support/RealtimeChecks.h"

#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KRM_REALTIME_COUNTING 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KRM_REALTIME_COUNTING 0
#endif
#endif
#ifndef KRM_REALTIME_COUNTING
#define KRM_REALTIME_COUNTING 1
#endif

namespace
{
// Trivial thread-locals of the executable itself: reading them allocates nothing.
thread_local bool tArmed = false;
thread_local int64_t tAllocations = 0;
thread_local int64_t tLocks = 0;
thread_local int64_t tLargeCopies = 0;

inline void countAllocation() noexcept
{
    if (tArmed)
        ++tAllocations;
}

inline void countLock() noexcept
{
    if (tArmed)
        ++tLocks;
}

inline void countCopy (size_t bytes) noexcept
{
    if (tArmed && bytes >= krmtest::kLargeCopyBytes)
        ++tLargeCopies;
}
} // namespace

#if KRM_REALTIME_COUNTING
#include <dlfcn.h>
#include <pthread.h>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* block, size_t size)
{
    countAllocation();
    return __libc_realloc (block, size);
}

void free (void* block)
{
    __libc_free (block);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    void* block = __libc_memalign (alignment, size);
    if (block == nullptr)
        return 12; // ENOMEM
    *result = block;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}
}

namespace
{
template <typename Function>
Function nextSymbol (Function& cached, const char* name) noexcept
{
    if (cached == nullptr)
        cached = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    return cached;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwFunction = int (*) (pthread_rwlock_t*);
MutexFunction gMutexLock = nullptr;
MutexFunction gMutexTryLock = nullptr;
RwFunction gReadLock = nullptr;
RwFunction gWriteLock = nullptr;
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    countLock();
    return nextSymbol (gMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    countLock();
    return nextSymbol (gMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    countLock();
    return nextSymbol (gReadLock, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    countLock();
    return nextSymbol (gWriteLock, "pthread_rwlock_wrlock") (lock);
}
}

// memcpy, memmove and memset go to the C library's own once they are known.
// Until then (and while dlsym itself copies) a plain byte loop does the work;
// its bytes are volatile so that the compiler cannot turn it back into a call
// of the function it stands in for.
namespace
{
using CopyFunction = void* (*) (void*, const void*, size_t);
using SetFunction = void* (*) (void*, int, size_t);
CopyFunction gMemcpy = nullptr;
CopyFunction gMemmove = nullptr;
SetFunction gMemset = nullptr;

void* copyBytes (void* destination, const void* source, size_t bytes) noexcept
{
    auto* d = static_cast<volatile unsigned char*> (destination);
    auto* s = static_cast<const volatile unsigned char*> (source);
    if (d < s)
        for (size_t i = 0; i < bytes; ++i)
            d[i] = s[i];
    else
        for (size_t i = bytes; i > 0; --i)
            d[i - 1] = s[i - 1];
    return destination;
}

void* setBytes (void* destination, int value, size_t bytes) noexcept
{
    auto* d = static_cast<volatile unsigned char*> (destination);
    for (size_t i = 0; i < bytes; ++i)
        d[i] = (unsigned char) value;
    return destination;
}

__attribute__ ((constructor (101))) void resolveCopies() noexcept
{
    auto copy = reinterpret_cast<CopyFunction> (dlsym (RTLD_NEXT, "memcpy"));
    auto move = reinterpret_cast<CopyFunction> (dlsym (RTLD_NEXT, "memmove"));
    auto set = reinterpret_cast<SetFunction> (dlsym (RTLD_NEXT, "memset"));
    gMemcpy = copy;
    gMemmove = move;
    gMemset = set;
}
} // namespace

extern "C"
{
void* memcpy (void* destination, const void* source, size_t bytes)
{
    countCopy (bytes);
    return gMemcpy != nullptr ? gMemcpy (destination, source, bytes) : copyBytes (destination, source, bytes);
}

void* memmove (void* destination, const void* source, size_t bytes)
{
    countCopy (bytes);
    return gMemmove != nullptr ? gMemmove (destination, source, bytes) : copyBytes (destination, source, bytes);
}

void* memset (void* destination, int value, size_t bytes)
{
    countCopy (bytes);
    return gMemset != nullptr ? gMemset (destination, value, bytes) : setBytes (destination, value, bytes);
}
}
#endif

namespace krmtest
{
RealtimeScope::RealtimeScope() noexcept
{
    tAllocations = 0;
    tLocks = 0;
    tLargeCopies = 0;
    tArmed = true;
}

RealtimeScope::~RealtimeScope() noexcept
{
    tArmed = false;
}

RealtimeCounts RealtimeScope::counts() const noexcept
{
    // Read with the counters disarmed so that reading them never counts.
    const bool armed = tArmed;
    tArmed = false;
    RealtimeCounts result { tAllocations, tLocks, tLargeCopies };
    tArmed = armed;
    return result;
}

void RealtimeScope::reset() noexcept
{
    tAllocations = 0;
    tLocks = 0;
    tLargeCopies = 0;
}

bool RealtimeScope::counting() noexcept
{
    return KRM_REALTIME_COUNTING != 0;
}

std::string RealtimeScope::describe() const
{
    const bool armed = tArmed;
    tArmed = false;
    std::string text = "on the render thread: " + std::to_string (tAllocations) + " allocation(s), "
                       + std::to_string (tLocks) + " lock(s), " + std::to_string (tLargeCopies)
                       + " copy or clear of " + std::to_string (kLargeCopyBytes / 1024) + " KiB or more";
    tArmed = armed;
    return text;
}
} // namespace krmtest
