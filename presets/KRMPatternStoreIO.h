// What the project image needs of the pattern store: its stored form.
//
// The store is 4 banks of 16 patterns; a pattern is a header and 16 tracks of
// 64 step records; a song chain of 65 bytes follows the banks. The stored
// layout depends on the image version that carries it:
//   version 7:   4-byte pattern header, 588-byte steps
//   versions 5-6: 4-byte header, 200-byte steps
//   version 4:   2-byte header, 200-byte steps
//   versions 0-3: 2-byte header, 152-byte steps
// and the chain is always 65 bytes. Positions are running byte indices into a
// caller-owned buffer, advanced by each operation. The callers check that the
// buffer holds the bytes an operation consumes (storedStoreSize and friends)
// before they call it; the operations themselves trust their input.
#pragma once

#include <cstdint>
#include <memory>

namespace VELTRUM
{
class KRMPatternStoreIO
{
public:
    static constexpr int kNumBanks = 4;
    static constexpr int kPatternsPerBank = 16;
    static constexpr int kTracks = 16;
    static constexpr int kSteps = 64;
    static constexpr int kStepBytes = 588;
    static constexpr int kHeaderBytes = 4;
    static constexpr int kSongChainBytes = 65;
    static constexpr int kCurrentVersion = 7;

    // Sizes of the stored form by image version (versions above 7 have no
    // known layout; their sizes are those of version 7).
    static constexpr int storedHeaderBytes (int version) noexcept { return version <= 4 ? 2 : 4; }
    static constexpr int storedStepBytes (int version) noexcept
    {
        return version <= 3 ? 152 : (version <= 6 ? 200 : kStepBytes);
    }
    static constexpr int64_t storedPatternSize (int version) noexcept
    {
        return storedHeaderBytes (version) + (int64_t) kTracks * kSteps * storedStepBytes (version);
    }
    static constexpr int64_t storedBankSize (int version) noexcept
    {
        return kPatternsPerBank * storedPatternSize (version);
    }
    static constexpr int64_t storedStoreSize (int version) noexcept
    {
        return kNumBanks * storedBankSize (version) + kSongChainBytes;
    }

    virtual ~KRMPatternStoreIO() = default;

    // Appends the version-7 stored form of the whole store.
    virtual void write (uint8_t* buffer, int& position) const = 0;
    // Appends the version-7 stored form of a freshly initialised store
    // (what a new project holds), leaving this store as it is.
    virtual void writeInitialised (uint8_t* buffer, int& position) const = 0;
    // Advances past a whole stored store of the version.
    virtual void skip (int version, const uint8_t* buffer, int& position) const = 0;
    // Replaces the whole store (banks and song chain).
    virtual void read (int version, const uint8_t* buffer, int& position) = 0;
    // Skips banksToSkip stored banks, then reads the next one into bank.
    virtual void readBank (int version, const uint8_t* buffer, int& position,
                           int banksToSkip, int bank) = 0;
    // Skips banksToSkip stored banks and patternsToSkip stored patterns, then
    // reads the next pattern into (bank, pattern).
    virtual void readPattern (int version, const uint8_t* buffer, int& position,
                              int banksToSkip, int patternsToSkip, int bank, int pattern) = 0;
};

// Makes the pattern store the project holds until the kernel's own store is
// wired in behind this interface.
std::unique_ptr<KRMPatternStoreIO> makeDefaultPatternStore();

} // namespace VELTRUM
