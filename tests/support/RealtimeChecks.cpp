// Interposes the C library's allocation, lock, wait, system call and copy entry
// points in the test executable so that a RealtimeScope can count them on its
// own thread. tests/support/RealtimeSymbols.list exports them to the plug-in
// libraries a test loads.
#include "support/RealtimeChecks.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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
thread_local int64_t tWaits = 0;
thread_local int64_t tWakes = 0;
thread_local int64_t tSystemCalls = 0;
thread_local int64_t tLargeCopies = 0;
thread_local int64_t tMissedTryLocks = 0;
thread_local int64_t tFaultsWhilePaused = 0; ///< page faults between pauses and resumes
thread_local bool tPaused = false;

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

inline void countWait() noexcept
{
    if (tArmed)
        ++tWaits;
}

inline void countWake() noexcept
{
    if (tArmed)
        ++tWakes;
}

inline void countSystemCall() noexcept
{
    if (tArmed)
        ++tSystemCalls;
}

inline void countCopy (size_t bytes) noexcept
{
    if (tArmed && bytes >= krmtest::kLargeCopyBytes)
        ++tLargeCopies;
}

// Minor and major page faults of the calling thread so far.
int64_t threadPageFaults() noexcept
{
    rusage usage {};
    if (getrusage (RUSAGE_THREAD, &usage) != 0)
        return 0;
    return (int64_t) usage.ru_minflt + (int64_t) usage.ru_majflt;
}

// Pages the system has moved (compaction, balancing) or taken back from
// any process so far: the next touch of such a page faults, on whichever
// thread makes it. -1 when the system does not tell.
int64_t systemMovedPages() noexcept
{
    const int fd = ::open ("/proc/vmstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[16384];
    const ssize_t n = ::read (fd, text, sizeof (text) - 1);
    ::close (fd);
    if (n <= 0)
        return -1;
    text[n] = 0;
    int64_t total = 0;
    for (const char* name : { "\npgmigrate_success ", "\npgsteal_kswapd ", "\npgsteal_direct " })
        if (const char* at = std::strstr (text, name))
            total += std::strtoll (at + std::strlen (name), nullptr, 10);
    return total;
}

// Writes one byte in every page of some stack below the caller, so that the
// stack a deeper call takes inside the scope is already there.
__attribute__ ((noinline)) void touchStack() noexcept
{
    volatile unsigned char stack[128 * 1024];
    for (size_t i = 0; i < sizeof (stack); i += 4096)
        stack[i] = 0;
}
} // namespace

#if KRM_REALTIME_COUNTING
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <cstdio>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// The interposers must be seen by shared libraries, whatever the build's
// default visibility: this whole section exports its definitions.
#pragma GCC visibility push(default)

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
    if (block != nullptr)
        countAllocation();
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

// A try-lock never waits, so it is no lock here; one that finds the lock
// taken is counted apart: the caller goes without what it guards (a block of
// silence, for the plug-in wrapper's callback lock).
int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    const int result = nextSymbol (gMutexTryLock, "pthread_mutex_trylock") (mutex);
    if (result != 0 && tArmed)
        ++tMissedTryLocks;
    return result;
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

// The rest forward to the next definition of their own name: COUNTED_CALL
// defines one that counts with `counter` and passes its arguments on.
#define COUNTED_CALL(counter, result, name, params, args)                                   \
    extern "C" result name params                                                           \
    {                                                                                       \
        counter();                                                                          \
        static result (*next) params = nullptr;                                             \
        return nextSymbol (next, #name) args;                                               \
    }

// Locks that are not plain mutex or rwlock locks.
COUNTED_CALL (countLock, int, pthread_mutex_timedlock, (pthread_mutex_t* m, const struct timespec* t), (m, t))
COUNTED_CALL (countLock, int, pthread_mutex_clocklock, (pthread_mutex_t* m, clockid_t c, const struct timespec* t), (m, c, t))
COUNTED_CALL (countLock, int, pthread_rwlock_timedrdlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t))
COUNTED_CALL (countLock, int, pthread_rwlock_timedwrlock, (pthread_rwlock_t* l, const struct timespec* t), (l, t))
COUNTED_CALL (countLock, int, pthread_spin_lock, (pthread_spinlock_t* l), (l))
COUNTED_CALL (countLock, int, pthread_once, (pthread_once_t* o, void (*f)()), (o, f))

// Waits, and wakes of a waiting thread.
COUNTED_CALL (countWait, int, pthread_cond_wait, (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
COUNTED_CALL (countWait, int, pthread_cond_timedwait, (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
COUNTED_CALL (countWait, int, pthread_cond_clockwait, (pthread_cond_t* c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
COUNTED_CALL (countWake, int, pthread_cond_signal, (pthread_cond_t* c), (c))
COUNTED_CALL (countWake, int, pthread_cond_broadcast, (pthread_cond_t* c), (c))
COUNTED_CALL (countWait, int, pthread_join, (pthread_t t, void** r), (t, r))
COUNTED_CALL (countWait, int, sem_wait, (sem_t* s), (s))
COUNTED_CALL (countWait, int, sem_timedwait, (sem_t* s, const struct timespec* t), (s, t))
COUNTED_CALL (countWake, int, sem_post, (sem_t* s), (s))
COUNTED_CALL (countWait, int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
COUNTED_CALL (countWait, int, clock_nanosleep, (clockid_t c, int f, const struct timespec* t, struct timespec* r), (c, f, t, r))
COUNTED_CALL (countWait, int, usleep, (useconds_t u), (u))
COUNTED_CALL (countWait, unsigned int, sleep, (unsigned int s), (s))
COUNTED_CALL (countWait, int, sched_yield, (), ())

// Mapping memory is allocating it.
COUNTED_CALL (countAllocation, void*, mmap, (void* a, size_t n, int p, int f, int d, off_t o), (a, n, p, f, d, o))
COUNTED_CALL (countAllocation, void*, mmap64, (void* a, size_t n, int p, int f, int d, off64_t o), (a, n, p, f, d, o))
COUNTED_CALL (countAllocation, int, munmap, (void* a, size_t n), (a, n))
COUNTED_CALL (countAllocation, int, madvise, (void* a, size_t n, int advice), (a, n, advice))

// File, socket and other system calls the audio thread has no business making.
COUNTED_CALL (countSystemCall, ssize_t, read, (int d, void* b, size_t n), (d, b, n))
COUNTED_CALL (countSystemCall, ssize_t, write, (int d, const void* b, size_t n), (d, b, n))
COUNTED_CALL (countSystemCall, ssize_t, pread, (int d, void* b, size_t n, off_t o), (d, b, n, o))
COUNTED_CALL (countSystemCall, ssize_t, pwrite, (int d, const void* b, size_t n, off_t o), (d, b, n, o))
COUNTED_CALL (countSystemCall, ssize_t, readv, (int d, const struct iovec* v, int n), (d, v, n))
COUNTED_CALL (countSystemCall, ssize_t, writev, (int d, const struct iovec* v, int n), (d, v, n))
COUNTED_CALL (countSystemCall, int, close, (int d), (d))
COUNTED_CALL (countSystemCall, off_t, lseek, (int d, off_t o, int w), (d, o, w))
COUNTED_CALL (countSystemCall, int, fsync, (int d), (d))
COUNTED_CALL (countSystemCall, int, poll, (struct pollfd* f, nfds_t n, int t), (f, n, t))
COUNTED_CALL (countSystemCall, int, select, (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))
COUNTED_CALL (countSystemCall, int, epoll_wait, (int d, struct epoll_event* e, int n, int t), (d, e, n, t))
COUNTED_CALL (countSystemCall, ssize_t, send, (int d, const void* b, size_t n, int f), (d, b, n, f))
COUNTED_CALL (countSystemCall, ssize_t, recv, (int d, void* b, size_t n, int f), (d, b, n, f))
COUNTED_CALL (countSystemCall, int, stat, (const char* p, struct stat* s), (p, s))
COUNTED_CALL (countSystemCall, int, fstat, (int d, struct stat* s), (d, s))
COUNTED_CALL (countSystemCall, int, access, (const char* p, int m), (p, m))
COUNTED_CALL (countSystemCall, int, unlink, (const char* p), (p))
COUNTED_CALL (countSystemCall, FILE*, fopen, (const char* p, const char* m), (p, m))
COUNTED_CALL (countSystemCall, FILE*, fopen64, (const char* p, const char* m), (p, m))

#undef COUNTED_CALL

// open and openat take a mode only when they create a file.
namespace
{
using OpenFunction = int (*) (const char*, int, ...);
using OpenAtFunction = int (*) (int, const char*, int, ...);
OpenFunction gOpen = nullptr;
OpenFunction gOpen64 = nullptr;
OpenAtFunction gOpenAt = nullptr;

mode_t modeArgument (int flags, va_list arguments) noexcept
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t) va_arg (arguments, unsigned int) : 0;
}

using SyscallFunction = long (*) (long, ...);
SyscallFunction gSyscall = nullptr;
} // namespace

extern "C"
{
int open (const char* path, int flags, ...)
{
    countSystemCall();
    va_list arguments;
    va_start (arguments, flags);
    const mode_t mode = modeArgument (flags, arguments);
    va_end (arguments);
    return nextSymbol (gOpen, "open") (path, flags, mode);
}

int open64 (const char* path, int flags, ...)
{
    countSystemCall();
    va_list arguments;
    va_start (arguments, flags);
    const mode_t mode = modeArgument (flags, arguments);
    va_end (arguments);
    return nextSymbol (gOpen64, "open64") (path, flags, mode);
}

int openat (int folder, const char* path, int flags, ...)
{
    countSystemCall();
    va_list arguments;
    va_start (arguments, flags);
    const mode_t mode = modeArgument (flags, arguments);
    va_end (arguments);
    return nextSymbol (gOpenAt, "openat") (folder, path, flags, mode);
}

// libstdc++ waits and wakes through syscall (SYS_futex, address, operation,
// ...). Any other system call made this way is counted as one. A system call
// takes at most six word-sized arguments.
long syscall (long number, ...)
{
    va_list arguments;
    va_start (arguments, number);
    long a[6];
    for (auto& word : a)
        word = va_arg (arguments, long);
    va_end (arguments);
    if (number != SYS_futex)
        countSystemCall();
    else if ((a[1] & FUTEX_CMD_MASK) == FUTEX_WAKE || (a[1] & FUTEX_CMD_MASK) == FUTEX_WAKE_BITSET)
        countWake();
    else
        countWait();
    return nextSymbol (gSyscall, "syscall") (number, a[0], a[1], a[2], a[3], a[4], a[5]);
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
#pragma GCC visibility pop
#endif

namespace
{
// Page faults taken while paused so far, the pause in progress included.
int64_t faultsWhilePaused() noexcept
{
    return tFaultsWhilePaused + (tPaused ? threadPageFaults() : 0);
}

void zeroCounts() noexcept
{
    touchStack();
    tAllocations = 0;
    tLocks = 0;
    tWaits = 0;
    tWakes = 0;
    tSystemCalls = 0;
    tLargeCopies = 0;
    tMissedTryLocks = 0;
    tFaultsWhilePaused = 0;
}
} // namespace

namespace krmtest
{
void RealtimeCounts::takeLargest (const RealtimeCounts& other) noexcept
{
    allocations = std::max (allocations, other.allocations);
    locks = std::max (locks, other.locks);
    waits = std::max (waits, other.waits);
    wakes = std::max (wakes, other.wakes);
    systemCalls = std::max (systemCalls, other.systemCalls);
    if (other.faultsOfOurs() > faultsOfOurs() || (other.faultsOfOurs() == faultsOfOurs() && other.pageFaults > pageFaults))
    {
        pageFaults = other.pageFaults;
        pagesMovedBySystem = other.pagesMovedBySystem;
    }
    largeCopies = std::max (largeCopies, other.largeCopies);
    missedTryLocks = std::max (missedTryLocks, other.missedTryLocks);
}

std::string RealtimeCounts::describe() const
{
    return std::to_string (allocations) + " allocation(s) or free(s), " + std::to_string (locks) + " lock(s), "
           + std::to_string (waits) + " wait(s), " + std::to_string (wakes) + " wake(s), " + std::to_string (systemCalls) + " system call(s), "
           + std::to_string (pageFaults) + " page fault(s)"
           + (pagesMovedBySystem > 0 ? " while the system moved " + std::to_string (pagesMovedBySystem) + " page(s)" : std::string())
           + ", " + std::to_string (largeCopies)
           + " copy or clear of " + std::to_string (kLargeCopyBytes / 1024) + " KiB or more, "
           + std::to_string (missedTryLocks) + " try-lock(s) that found the lock taken";
}

RealtimeScope::RealtimeScope() noexcept
{
    tArmed = false;
    zeroCounts();
    tPaused = false;
    movedAtStart = systemMovedPages();
    faultsAtStart = threadPageFaults();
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
    RealtimeCounts result;
    result.allocations = tAllocations;
    result.locks = tLocks;
    result.waits = tWaits;
    result.wakes = tWakes;
    result.systemCalls = tSystemCalls;
    result.pageFaults = std::max<int64_t> (0, threadPageFaults() - faultsAtStart - faultsWhilePaused());
    if (result.pageFaults > 0 && movedAtStart >= 0)
        result.pagesMovedBySystem = std::max<int64_t> (0, systemMovedPages() - movedAtStart);
    result.largeCopies = tLargeCopies;
    result.missedTryLocks = tMissedTryLocks;
    tArmed = armed;
    return result;
}

void RealtimeScope::reset() noexcept
{
    const bool armed = tArmed;
    tArmed = false;
    zeroCounts();
    movedAtStart = systemMovedPages();
    faultsAtStart = threadPageFaults();
    if (tPaused)
        tFaultsWhilePaused = -faultsAtStart;
    tArmed = armed;
}

void RealtimeScope::keepLoadedPagesInMemory() noexcept
{
#if KRM_REALTIME_COUNTING
    if (::mlockall (MCL_CURRENT) == 0)
        return;
    // No right to lock that much: fault each mapping in instead, the
    // writable private ones as a write would.
    FILE* maps = std::fopen ("/proc/self/maps", "r");
    if (maps == nullptr)
        return;
    char line[512];
    while (std::fgets (line, sizeof (line), maps) != nullptr)
    {
        unsigned long start = 0, end = 0;
        char mode[5] = {};
        if (std::sscanf (line, "%lx-%lx %4s", &start, &end, mode) != 3 || mode[0] != 'r' || std::strstr (line, "[v") != nullptr)
            continue;
        const bool writable = mode[1] == 'w' && mode[3] == 'p';
        ::madvise ((void*) start, end - start, writable ? MADV_POPULATE_WRITE : MADV_POPULATE_READ);
    }
    std::fclose (maps);
#endif
}

bool RealtimeScope::counting() noexcept
{
    return KRM_REALTIME_COUNTING != 0;
}

std::string RealtimeScope::describe() const
{
    const auto now = counts();
    const bool armed = tArmed;
    tArmed = false;
    std::string text = "on the render thread: " + now.describe();
    tArmed = armed;
    return text;
}

void RealtimeScope::pauseThisThread() noexcept
{
    if (! tArmed)
        return;
    tArmed = false;
    tPaused = true;
    tFaultsWhilePaused -= threadPageFaults();
}

void RealtimeScope::resumeThisThread() noexcept
{
    if (! tPaused)
        return;
    tPaused = false;
    tFaultsWhilePaused += threadPageFaults();
    tArmed = true;
}

RealtimeScope::Paused::Paused() noexcept : wasArmed (tArmed)
{
    pauseThisThread();
}

RealtimeScope::Paused::~Paused() noexcept
{
    if (wasArmed)
        resumeThisThread();
}
} // namespace krmtest
