/*
 * Builds sixteen drum programs and the top section's module blocks once, in the constructor, and
 * then answers lookups from them. The getters check their indices first and hand out pointers into
 * that storage, with null for a slot or drum that has nothing. Pattern lengths come from the
 * pattern store passed in.
 */
#include "plugin/KRMPresetChunkStandIn.h"

#include "engine/ParameterBlocks.h"
#include "engine/ProgramLayout.h"
#include "kernel/KRMPatternRecallInfoReader.h"

namespace VELTRUM
{
namespace
{
constexpr int kTopSlots = kProgramSlotCount - kFirstTopSectionSlot;
constexpr int kValuesPerSlot = 256;
} // namespace

KRMPresetChunkStandIn::KRMPresetChunkStandIn (KRMParameterHandler& handler, KRMPatternRecallInfoReader& patterns)
    : mHandler (handler), mPatterns (patterns), mTopValues ((size_t) (kTopSlots * kValuesPerSlot), 0.0f)
{
    for (int d = 0; d < 16; ++d)
    {
        mPrograms[(size_t) d] = std::make_unique<KRMProgramPreset>();
        mPrograms[(size_t) d]->setInstrumentNumber (d);
    }
    for (int i = 0; i < kTopSlots; ++i)
    {
        const int slot = kFirstTopSectionSlot + i;
        const int type = getSlotModuleType (slot);
        const int words = moduleParameterBlockCapacity (type);
        if (words <= 0)
            continue;
        auto& block = mTopBlocks[(size_t) i];
        block.assign ((size_t) words, 0);
        // A block that fails to initialise is emptied again, so getTopBlock and getModuleValues
        // give null for its slot rather than zeros.
        if (! initModuleBlockByType (block.data(), type, moduleInstanceOfSlot (slot), kSectionTop))
            block.clear();
    }
}

int16_t* KRMPresetChunkStandIn::getTopBlock (int slot)
{
    if (slot < kFirstTopSectionSlot || slot >= kProgramSlotCount)
        return nullptr;
    auto& block = mTopBlocks[(size_t) (slot - kFirstTopSectionSlot)];
    return block.empty() ? nullptr : block.data();
}

const int16_t* KRMPresetChunkStandIn::getProgramModuleBlock (int drum, int slot)
{
    if (! juce::isPositiveAndBelow (drum, 16))
        return nullptr;
    int length = 0;
    return mPrograms[(size_t) drum]->getModuleBlock (slot, length);
}

const float* KRMPresetChunkStandIn::getModuleValues (int program, int slot)
{
    // Program 0 is the top section and 1-16 are drums 0-15, while getProgramModuleBlock counts
    // drums from 0. Top values lie in one array, 256 per slot: the third top slot starts at 512.
    if (program == 0)
        return slot >= kFirstTopSectionSlot && getTopBlock (slot) != nullptr
                   ? mTopValues.data() + (size_t) (slot - kFirstTopSectionSlot) * kValuesPerSlot
                   : nullptr;
    if (program < 1 || program > 16)
        return nullptr;
    return mPrograms[(size_t) (program - 1)]->getLayoutValues (slot);
}

int KRMPresetChunkStandIn::getPatternLength (int bank, int pattern)
{
    // Checked before the casts: a bank of 256 would narrow to 0 and read the first bank.
    if (! juce::isPositiveAndBelow (bank, 4) || ! juce::isPositiveAndBelow (pattern, 16))
        return 0;
    return mPatterns.getPatternLength ((uint8_t) bank, (uint8_t) pattern);
}

} // namespace VELTRUM
