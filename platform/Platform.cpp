/*
 * Wraps the Linux and POSIX calls the rest of the program needs: clock ticks, aligned and
 * page-level memory, shared libraries, settings and temporary folders, and the random seed.
 * Failures come back as null, false or an error text instead of exceptions of its own. The folder
 * functions build on each other: the XDG lookup gives the settings folder, ensureFolder makes it,
 * and the library path is written there through a temporary file. Two things last as long as the
 * loaded library: a private temporary folder, made on first use and removed at the end, and the
 * seed state, read from the environment at load.
 */
#include "platform/Platform.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <ftw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VELTRUM
{
namespace platform
{
//==============================================================================
int64_t highResolutionTicks() noexcept { return juce::Time::getHighResolutionTicks(); }
int64_t highResolutionTicksPerSecond() noexcept { return juce::Time::getHighResolutionTicksPerSecond(); }

// Both sides are converted before dividing, so fractions survive: 2,500,000 ticks at 1,000,000 per
// second give 2.5.
double ticksToSeconds (int64_t ticks) noexcept
{
    return (double) ticks / (double) highResolutionTicksPerSecond();
}

//==============================================================================
void* alignedAllocate (std::size_t bytes, std::size_t alignment) noexcept
{
    // posix_memalign wants a power of two that is a multiple of the pointer size. A power of two
    // shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and is refused.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return nullptr;

    void* p = nullptr;
    // A request for zero bytes still allocates one alignment's worth, so null from this function
    // always means failure.
    if (posix_memalign (&p, alignment, bytes == 0 ? alignment : bytes) != 0)
        return nullptr;

    std::memset (p, 0, bytes);
    return p;
}

// Pairs with alignedAllocate, whose memory comes from posix_memalign and so belongs to free. Null
// is allowed.
void alignedFree (void* p) noexcept { std::free (p); }

namespace
{
// madvise over the whole pages a range touches.
bool advisePages (const void* start, std::size_t bytes, int advice) noexcept
{
    // An empty range has nothing to advise and counts as success.
    if (start == nullptr || bytes == 0)
        return true;
    static const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    // Rounds outward, start down and end up, as madvise needs a page-aligned start. With 4096-byte
    // pages, 100 bytes at 5000 give 4096 to 8192, one whole page. Neighbouring data on those pages
    // is therefore covered too, so the advice must be harmless to it.
    const auto first = (std::uintptr_t) start & ~(page - 1);
    const auto end = ((std::uintptr_t) start + bytes + page - 1) & ~(page - 1);
    return madvise ((void*) first, end - first, advice) == 0;
}
} // namespace

// Takes the page faults now instead of at the first write. False means the pages were not all
// prepared; the memory can still be used and faults in as it is touched.
bool commitMemory (void* start, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_WRITE
    // The kernel maps the pages writable as a write would, but writes nothing:
    // another thread may be using the memory meanwhile.
    return advisePages (start, bytes, MADV_POPULATE_WRITE);
#else
    return start == nullptr || bytes == 0;
#endif
}

bool mapForReading (const void* start, std::size_t bytes) noexcept
{
#ifdef MADV_POPULATE_READ
    // Populating for reading leaves private pages shared with their source, where a write would
    // make copies of them.
    return advisePages (start, bytes, MADV_POPULATE_READ);
#else
    return start == nullptr || bytes == 0;
#endif
}

bool adviseHugePages (void* start, std::size_t bytes) noexcept
{
    constexpr std::uintptr_t kHugePage = 2u << 20;
    // Rounds inward, unlike advisePages, so only whole 2 MiB blocks inside the range are advised.
    // A range from 3 to 9 MiB gives 4 to 8, two blocks; one from 1 to 3 MiB gives 2 to 2, nothing,
    // and the answer is false.
    const auto first = ((std::uintptr_t) start + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = ((std::uintptr_t) start + bytes) & ~(kHugePage - 1);
    if (start == nullptr || end <= first)
        return false;
#ifdef MADV_HUGEPAGE
    // True says that the kernel took the advice, not that huge pages are in place.
    return madvise ((void*) first, end - first, MADV_HUGEPAGE) == 0;
#else
    return false;
#endif
}

ScratchPages::ScratchPages (std::size_t bytes) noexcept
{
    if (bytes == 0)
        return;
    // Anonymous pages read as zero and take physical memory only when touched. The members are set
    // after the mapping has succeeded, because the destructor unmaps whatever they describe.
    void* p = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return;
    mData = static_cast<uint8_t*> (p);
    mBytes = bytes;
}

ScratchPages::~ScratchPages()
{
    if (mData != nullptr)
        munmap (mData, mBytes);
}

//==============================================================================
DynamicLibrary::~DynamicLibrary() { close(); }

// Any library opened earlier is closed first, even if the new one then fails to load.
bool DynamicLibrary::open (const juce::String& path, juce::String& error)
{
    close();
    // Clears an error left by an earlier call, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW resolves all functions here, so a missing one fails the load instead of a later
    // call. RTLD_LOCAL keeps the library's symbols from serving others loaded afterwards.
    handle = dlopen (path.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* why = dlerror();
        error = "Cannot load \"" + path + "\": " + (why != nullptr ? juce::String (why) : juce::String ("unknown error"));
        return false;
    }
    return true;
}

// Can be called repeatedly, as the handle is reset. Pointers from findSymbol must not be used
// after it.
void DynamicLibrary::close()
{
    if (handle != nullptr)
        dlclose (handle);
    handle = nullptr;
}

void* DynamicLibrary::findSymbol (const char* name) const noexcept
{
    // The null check matters: glibc takes a null handle as RTLD_DEFAULT and would search the whole
    // process instead of this library.
    return handle != nullptr ? dlsym (handle, name) : nullptr;
}

//==============================================================================
namespace
{
juce::File homeFolder()
{
    // An empty HOME counts as unset, and the framework's own lookup takes over.
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return juce::File (juce::String::fromUTF8 (home));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    // XDG says relative values are invalid and must be ignored.
    if (const char* v = std::getenv (variable); v != nullptr && v[0] == '/')
        return juce::File (juce::String::fromUTF8 (v));
    return homeFolder().getChildFile (fallbackBelowHome);
}
} // namespace

juce::File commonFilesFolder() { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }

juce::File makerSettingsFolder()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("Veltrum").getChildFile ("Kelvo Ostrovan");
}

// Makes the folder if needed and checks that files can be created in it. The error text is set
// only when the result is false.
bool ensureFolder (const juce::File& folder, juce::String& error)
{
    if (folder.getFullPathName().isEmpty())
    {
        error = "No folder given";
        return false;
    }
    if (folder.existsAsFile())
    {
        error = "\"" + folder.getFullPathName() + "\" is a file, not a folder";
        return false;
    }
    if (! folder.isDirectory())
    {
        const auto result = folder.createDirectory();
        if (result.failed() || ! folder.isDirectory())
        {
            error = "Cannot create the folder \"" + folder.getFullPathName() + "\": " + result.getErrorMessage();
            return false;
        }
    }
    // Creating an entry in a folder takes both write and search permission, hence the two flags.
    if (access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
    {
        error = "The folder \"" + folder.getFullPathName() + "\" is not writable";
        return false;
    }
    return true;
}

//==============================================================================
juce::File libPathSettingsFile() { return makerSettingsFolder().getChildFile ("library_path.prefs"); }

// Empty when there is no settings file. Trimming also drops a carriage return before the line
// break, and any spaces around the path.
juce::String readLibPath()
{
    const auto file = libPathSettingsFile();
    if (! file.existsAsFile())
        return {};
    // One line, the path; anything after the first line is ignored.
    return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim();
}

bool writeLibPath (const juce::String& path, juce::String& error)
{
    // readLibPath takes the first line only, so a path with a line break would come back cut
    // short.
    if (path.containsAnyOf ("\r\n") || path.containsChar (0))
    {
        error = "The library path holds a line break";
        return false;
    }
    const auto file = libPathSettingsFile();
    if (! ensureFolder (file.getParentDirectory(), error))
        return false;

    // The temporary file lies beside the target, so the new text is complete before it takes the
    // old file's place, and a failed write leaves the old setting as it was.
    juce::TemporaryFile temp (file, juce::TemporaryFile::useHiddenFile);
    if (! temp.getFile().replaceWithText (path + "\n"))
    {
        error = "Cannot write \"" + file.getFullPathName() + "\"";
        return false;
    }
    if (! temp.overwriteTargetFileWithTemporary())
    {
        error = "Cannot replace \"" + file.getFullPathName() + "\"";
        return false;
    }
    return true;
}

//==============================================================================
namespace
{
// Called by nftw for each entry. FTW_DP marks a folder whose contents were visited already, so
// rmdir finds it empty. A nonzero return stops the walk and makes removeTreeNoFollow report
// failure.
int removeEntry (const char* path, const struct stat*, int type, struct FTW*)
{
    // FTW_PHYS: links are reported as links (FTW_SL) and unlinked, not followed.
    return (type == FTW_DP ? rmdir (path) : unlink (path)) == 0 ? 0 : -1;
}

struct ProcessTempFolder
{
    ProcessTempFolder() : folder (makePrivateTempFolder()) {}

    ~ProcessTempFolder()
    {
        if (folder.getFullPathName().isNotEmpty())
            removeTreeNoFollow (folder);
    }

    juce::File folder;
};
} // namespace

// A path that does not exist counts as removed. The empty path and the root are refused outright.
bool removeTreeNoFollow (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isEmpty() || path == "/")
        return false;

    struct stat st;
    if (lstat (path.toRawUTF8(), &st) != 0)
        return true; // nothing there
    // lstat describes a link itself, not its target, so a link given as the folder is unlinked and
    // what it points to stays.
    if (S_ISLNK (st.st_mode) || ! S_ISDIR (st.st_mode))
        return unlink (path.toRawUTF8()) == 0;

    // FTW_DEPTH visits contents before their folder, which removeEntry relies on. The 16 limits
    // how many folders nftw holds open at once, not how deep it can go.
    return nftw (path.toRawUTF8(), removeEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

namespace
{
// mkdtemp under base: a new folder of mode 0700 that nobody else can have made.
juce::File makeFolderUnder (const juce::String& base)
{
    // An unset variable arrives as an empty string and fails this test, so the caller moves on to
    // the next base.
    if (! juce::File::isAbsolutePath (base) || base == "/")
        return {};
    // mkdtemp replaces the six X in place, so it needs a writable buffer. For process 1234 under
    // /tmp the pattern is "/tmp/krm-1234-XXXXXX".
    auto pattern = (base + "/krm-" + juce::String ((int) getpid()) + "-XXXXXX").toStdString();
    if (char* made = mkdtemp (pattern.data()); made != nullptr)
        return juce::File (juce::String::fromUTF8 (made));
    return {};
}

juce::String environmentPath (const char* name)
{
    const char* v = std::getenv (name);
    return v != nullptr ? juce::String::fromUTF8 (v) : juce::String();
}
} // namespace

juce::File makePrivateTempFolder()
{
    // $TMPDIR first; when it is unset, relative or unusable, the user's runtime
    // folder, the shared temporary folders and at last the user's cache folder.
    const auto home = environmentPath ("HOME");
    const auto cache = environmentPath ("XDG_CACHE_HOME");
    const juce::String bases[] = {
        environmentPath ("TMPDIR"),
        environmentPath ("XDG_RUNTIME_DIR"),
        "/tmp",
        "/var/tmp",
        juce::File::isAbsolutePath (cache) ? cache : (home.isNotEmpty() ? home + "/.cache" : juce::String()),
    };
    for (const auto& base : bases)
        if (auto folder = makeFolderUnder (base); folder.getFullPathName().isNotEmpty())
            return folder;
    // Nowhere to make one: a path that names no folder, so that writes below it
    // fail, rather than an empty path that resolves to the root.
    return juce::File ("/nonexistent/krm-" + juce::String ((int) getpid()));
}

// The folder is made on the first call, once even if several threads arrive together, and later
// calls return the same one. Its contents go with it when the static is destroyed.
juce::File processTempFolder()
{
    static ProcessTempFolder temp;
    return temp.folder;
}

//==============================================================================
namespace
{
std::atomic<bool> seedFixed { false };
std::atomic<uint32_t> fixedSeed { 0 };

bool readSeedFromEnvironment() noexcept
{
    if (const char* s = std::getenv ("KRM_SEED"); s != nullptr && *s != 0)
    {
        char* end = nullptr;
        // Base 0 accepts several notations: "16" and "0x10" both give 16, "010" gives 8. The whole
        // text must be a number, so "12abc" is ignored.
        const auto v = std::strtoul (s, &end, 0);
        if (end != s && *end == 0)
        {
            // The value is stored before the flag, so a thread that sees the flag set for the
            // first time also sees the seed.
            fixedSeed.store ((uint32_t) v);
            seedFixed.store (true);
        }
    }
    // The result says nothing about whether a seed was found; it exists so that the call can
    // initialise a constant.
    return true;
}

// Read while the library loads, before any instrument exists: a render that
// asks for a seed then only reads two atomics (a one-time initialisation on
// first use would take a lock and wake a futex on the audio thread).
[[maybe_unused]] const bool seedReadAtLoad = readSeedFromEnvironment();
} // namespace

// A fixed seed is returned unchanged on every call, so callers sharing it start alike.
uint32_t randomSeed() noexcept
{
    if (seedFixed.load())
        return fixedSeed.load();
    const auto t = (uint64_t) highResolutionTicks();
    // Folds the upper half into the lower, so both affect the seed: 0x0000000500000003 gives 3 ^
    // 5, which is 6.
    return (uint32_t) (t ^ (t >> 32));
}

void setFixedSeed (uint32_t seed) noexcept
{
    fixedSeed.store (seed);
    seedFixed.store (true);
}

// Drops a seed from the environment just as one from setFixedSeed. The old value stays stored but
// is no longer read.
void clearFixedSeed() noexcept
{
    seedFixed.store (false);
}

} // namespace platform
} // namespace VELTRUM
