// A pattern store that keeps exactly the bytes of the kernel's store in its
// version-7 layout and reads the older stored layouts. The project holds it
// behind KRMPatternStoreIO until the kernel's store is wired in; tests use it
// to look at single steps, headers and the song chain.
#pragma once

#include "presets/KRMPatternStoreIO.h"

#include <vector>

namespace VELTRUM
{
class KRMPatternStoreStandIn final : public KRMPatternStoreIO
{
public:
    static constexpr int64_t kDataBytes = storedStoreSize (kCurrentVersion); // 38,535,489

    KRMPatternStoreStandIn();

    // Every step cleared, every header 5, 16, 4, 4, the chain 0..63 with length 64.
    void initialise();

    void write (uint8_t* buffer, int& position) const override;
    void writeInitialised (uint8_t* buffer, int& position) const override;
    void skip (int version, const uint8_t* buffer, int& position) const override;
    void read (int version, const uint8_t* buffer, int& position) override;
    void readBank (int version, const uint8_t* buffer, int& position, int banksToSkip, int bank) override;
    void readPattern (int version, const uint8_t* buffer, int& position,
                      int banksToSkip, int patternsToSkip, int bank, int pattern) override;

    // Raw access for the owner and for tests.
    uint8_t* data() noexcept { return mData.data(); }
    const uint8_t* data() const noexcept { return mData.data(); }
    uint8_t* patternHeader (int bank, int pattern) noexcept;
    uint8_t* step (int bank, int pattern, int track, int stepIndex) noexcept;
    uint8_t* songChain() noexcept;

    static void clearStep (uint8_t* step) noexcept;
    static void initialiseInto (uint8_t* data) noexcept;

private:
    void readPatternBody (int version, const uint8_t* buffer, int& position, int bank, int pattern);
    void readSongChain (int version, const uint8_t* buffer, int& position);

    std::vector<uint8_t> mData;
};

} // namespace VELTRUM
