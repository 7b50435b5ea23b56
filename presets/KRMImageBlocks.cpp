#include "presets/KRMImageBlocks.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace VELTRUM
{
namespace imageblocks
{

int currentBlockVersion (int type) noexcept { return currentModuleBlockVersion (type); }

int currentBlockLength (int type) noexcept
{
    // Connections and FloatingCoords are built for the images only: no default block.
    if (type == kModuleConnections || type == kModuleFloatingCoords)
        return 0;
    return moduleBlockLength (type);
}

bool initDefaultBlock (int16_t* block, int type, int instance, int level) noexcept
{
    return currentBlockLength (type) > 0 && initModuleBlockByType (block, type, instance, level);
}

void initEffectBlock (int16_t* block, int instance, int effectCode, int level) noexcept
{
    VELTRUM::initEffectBlock (block, instance, effectCode, level);
}

void initEmptyMacroAssignment (int16_t* record) noexcept { initParameterAssignRecord (record); }

bool upgradeStoredBlock (int type, int level, int instance, int storedVersion,
                         const int16_t* stored, int storedWords, int16_t* dest, int destWords) noexcept
{
    // The conversions read fixed positions of the stored block and copy up to
    // its stated length: hand them a zero-padded copy whose stated length is
    // no longer than what the image holds and what the slot takes, and let
    // them write into a scratch copy of the slot.
    constexpr int kScratch = 512;
    std::array<int16_t, kScratch> in {};
    std::array<int16_t, kScratch> out {};
    const int inWords = std::min ({ storedWords, destWords, kScratch });
    std::memcpy (in.data(), stored, sizeof (int16_t) * (size_t) std::min (storedWords, kScratch));
    if (storedWords >= 3)
        in[2] = (int16_t) inWords;
    std::memcpy (out.data(), dest, sizeof (int16_t) * (size_t) destWords);

    const bool converted = upgradeModuleBlock (type, level, instance, storedVersion,
                                               currentModuleBlockVersion (type), in.data(), out.data(), inWords);
    std::memcpy (dest, out.data(), sizeof (int16_t) * (size_t) destWords);
    dest[2] = (int16_t) destWords;
    return converted;
}

} // namespace imageblocks
} // namespace VELTRUM
