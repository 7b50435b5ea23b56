// Interposes the C library's allocation and lock entry points in the test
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
#endif

namespace krmtest
{
RealtimeScope::RealtimeScope() noexcept
{
    tAllocations = 0;
    tLocks = 0;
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
    RealtimeCounts result { tAllocations, tLocks };
    tArmed = armed;
    return result;
}

void RealtimeScope::reset() noexcept
{
    tAllocations = 0;
    tLocks = 0;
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
                       + std::to_string (tLocks) + " lock(s)";
    tArmed = armed;
    return text;
}
} // namespace krmtest
