// The block services the program and project images rely on: default blocks,
// current versions and lengths, and the upgrade of older blocks. They forward
// to the engine's block tables; the image classes go through here only, and
// every upgrade runs on bounded copies so that a damaged stored block can
// neither be read past its end nor widen its slot.
#pragma once

#include <cstdint>

namespace VELTRUM
{
namespace imageblocks
{
// Largest block any type holds (KRMProgSpec, 340 words).
constexpr int kMaxBlockWords = 340;

int currentBlockVersion (int type) noexcept;
// Length in words of the type's default block (the engine's current length);
// 0 for a type without one.
int currentBlockLength (int type) noexcept;
// Writes the type's default block; false when the type has none.
bool initDefaultBlock (int16_t* block, int type, int instance, int level) noexcept;
// The Effect slot block (40 words) carrying the default of an effect code.
void initEffectBlock (int16_t* block, int instance, int effectCode, int level) noexcept;
void initEmptyMacroAssignment (int16_t* record) noexcept;

// Converts a stored block of an older (or newer) version into dest, which
// holds the slot's current block of destWords words. storedWords is how many
// words of the stored block the image holds. True when converted; dest keeps
// its length (word 2) whatever the stored block said.
bool upgradeStoredBlock (int type, int level, int instance, int storedVersion,
                         const int16_t* stored, int storedWords, int16_t* dest, int destWords) noexcept;
} // namespace imageblocks
} // namespace VELTRUM
