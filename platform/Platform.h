// The small layers that stand between the product and the operating system:
// timing, aligned memory, run-time libraries, the well-known folders, the
// library-path setting, a private temporary folder and the random seed source.
// Nothing else in the tree asks the OS for these.
#pragma once

#include <juce_core/juce_core.h>
#include <cstddef>
#include <cstdint>

// Marks a plain copy or compare loop over megabytes that the fuzz builds
// should not trace compare by compare: its branches say nothing about the
// input, and tracing them made the pattern store's fuzz targets twenty times
// slower. Nothing changes in any other build.
#if defined(__clang__)
 #define KRM_UNTRACED_LOOP __attribute__ ((no_sanitize ("coverage")))
#endif
#ifndef KRM_UNTRACED_LOOP
 #define KRM_UNTRACED_LOOP
#endif

namespace VELTRUM
{
namespace platform
{
//==============================================================================
// High-resolution counter
int64_t highResolutionTicks() noexcept;
int64_t highResolutionTicksPerSecond() noexcept;
double ticksToSeconds (int64_t ticks) noexcept;

//==============================================================================
// Aligned allocation (16 bytes unless told otherwise). Memory is zeroed.
void* alignedAllocate (std::size_t bytes, std::size_t alignment = 16) noexcept;
void alignedFree (void* p) noexcept;

// Faults in (commits) the pages of a range of this process's memory without
// changing what it holds, so that a later first write on the audio thread
// costs no page fault. Safe while other threads use the range. False when the
// system cannot do it (the pages then come in on first use, as before).
bool commitMemory (void* start, std::size_t bytes) noexcept;

// Maps the pages of a range for reading without committing memory for the
// ones never written (they read as the system's zero page), so that a first
// read on the audio thread costs no page fault. A later write still commits
// its page. False when the system cannot do it.
bool mapForReading (const void* start, std::size_t bytes) noexcept;

// Asks the system to back the whole 2 MB pages inside a range with huge pages
// when they are first used: a large block that is written whole then comes in
// with a few faults instead of one per 4 KB page. Only a hint; false when the
// system does not take it.
bool adviseHugePages (void* start, std::size_t bytes) noexcept;

// Scratch memory taken from the system and given back to it whole: for a
// block a burst of helper threads uses once, which the allocator would keep
// in its pools after it is let go. Zero, and address space only until it is
// written; null when the system refuses it.
class ScratchPages
{
public:
    explicit ScratchPages (std::size_t bytes) noexcept;
    ~ScratchPages();
    ScratchPages (const ScratchPages&) = delete;
    ScratchPages& operator= (const ScratchPages&) = delete;
    uint8_t* data() const noexcept { return mData; }

private:
    uint8_t* mData = nullptr;
    std::size_t mBytes = 0;
};

//==============================================================================
// Run-time library loading
class DynamicLibrary
{
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary (const DynamicLibrary&) = delete;
    DynamicLibrary& operator= (const DynamicLibrary&) = delete;

    // Opens the library; on failure returns false and says why in error.
    bool open (const juce::String& path, juce::String& error);
    void close();
    bool isOpen() const noexcept { return handle != nullptr; }
    void* findSymbol (const char* name) const noexcept;

private:
    void* handle = nullptr;
};

//==============================================================================
// Folders. Each getter only names the folder; ensureFolder creates it.
juce::File commonFilesFolder();       // $XDG_DATA_HOME, else ~/.local/share
juce::File makerSettingsFolder();     // $XDG_CONFIG_HOME/Veltrum/Kelvo Ostrovan
// Creates the folder (and its parents) if needed. False, with a message, when
// it cannot be created or is not writable.
bool ensureFolder (const juce::File& folder, juce::String& error);

//==============================================================================
// The library-path setting (kept in "library_path.prefs" in the settings folder).
juce::File libPathSettingsFile();
// Empty when the setting is missing or unreadable.
juce::String readLibPath();
bool writeLibPath (const juce::String& path, juce::String& error);

//==============================================================================
// A private temporary folder for this process: mode 0700, created on first use
// (makePrivateTempFolder), removed at process end without following links.
juce::File processTempFolder();
// Makes a new private folder (mode 0700) for this process under $TMPDIR, else
// the first of $XDG_RUNTIME_DIR, /tmp, /var/tmp and the user's cache folder
// where one can be made. Never an empty path: when none can be made, a path
// that names no folder (writes below it fail).
juce::File makePrivateTempFolder();
// Removes a folder tree; symbolic links are unlinked, never followed.
bool removeTreeNoFollow (const juce::File& folder);

//==============================================================================
// Seeds for the random generators. Fixed by setFixedSeed or by the
// environment variable KRM_SEED, else taken from the high-resolution counter.
uint32_t randomSeed() noexcept;
void setFixedSeed (uint32_t seed) noexcept;
void clearFixedSeed() noexcept;

} // namespace platform
} // namespace VELTRUM
