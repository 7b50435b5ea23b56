#pragma once
// Module parameter blocks: self-describing runs of signed 16-bit words.
//   word 0: low byte section (0 voice, 1 program, 2 top, 3 an effect carried inside
//           an Effect block), high byte block version
//   word 1: low byte instance, high byte module type
//   word 2: block length in words, header included
//   word 3: placement word (-1 in a default block, 1 in a default Effect block)
//   word 4..: parameter values; continuous ones 0..16256 (16256 = 1.0, 8128 = 0.5)
// Words are read signed everywhere (the converters and the header readers agree).

#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"

#include <cstdint>

namespace VELTRUM
{

using ModuleParameterBlock = int16_t; ///< blocks are passed as int16_t* to their first word

constexpr int kModuleFullScale = 16256;                 ///< 127 x 128 = 1.0
constexpr float kModuleValueReciprocal = 6.151575e-5f; ///< 1 / 16256
constexpr int kModuleBlockHeaderWords = 3;              ///< words 0-2
constexpr int kNoBlockVersion = 255;
/** The FloatingCoords block: the header, then one record of five words (section, type,
    instance, x, y) for each of up to 20 modules. */
constexpr int kFloatingCoordsRecordWords = 5;
constexpr int kMaxFloatingCoordsRecords = 20;
constexpr int kFloatingCoordsCapacity = kModuleBlockHeaderWords + kFloatingCoordsRecordWords * kMaxFloatingCoordsRecords;

/** x = word / 16256. */
inline float moduleBlockValue (int word) noexcept { return (float) word * kModuleValueReciprocal; }

// Header readers.
inline int getModuleBlockLevel (const int16_t* b) noexcept { return (int) ((uint16_t) b[0] & 0xffu); }
inline int getModuleBlockVersion (const int16_t* b) noexcept { return (int) ((uint16_t) b[0] >> 8); }
inline int getModuleBlockInstance (const int16_t* b) noexcept { return (int) ((uint16_t) b[1] & 0xffu); }
inline int getModuleBlockType (const int16_t* b) noexcept { return (int) ((uint16_t) b[1] >> 8); }
inline int getModuleBlockLength (const int16_t* b) noexcept { return (int) b[2]; }
inline int getModuleBlockWord3 (const int16_t* b) noexcept { return (int) b[3]; }

/** Word `index` of a record that starts two words before the block (callers pass the
    block's address less two words, so index k reads block word k), read signed. */
inline int getModuleRecordWord (int index, const int16_t* record) noexcept
{
    // The record address lies outside the block, so step by address rather than by
    // pointer arithmetic on it.
    const auto at = reinterpret_cast<uintptr_t> (record) + sizeof (int16_t) * (uintptr_t) (intptr_t) (index + 2);
    return (int) *reinterpret_cast<const int16_t*> (at);
}

/** The record address of a block, as the converters take it (two words before it). */
inline const int16_t* moduleRecordOfBlock (const int16_t* block) noexcept
{
    return reinterpret_cast<const int16_t*> (reinterpret_cast<uintptr_t> (block) - 2 * sizeof (int16_t));
}

/** Block word k through a block pointer, signed. */
inline int getModuleBlockWord (const int16_t* block, int k) noexcept { return (int) block[k]; }

/** Current block version of a type (255 for types without a block). */
inline int moduleBlockVersion (int type) noexcept { return currentModuleBlockVersion (type); }

/** Current length of a type's block in words (its default block's length); 0 for types
    without a block. Connections and FloatingCoords give their header length (3). */
int moduleBlockLength (int type) noexcept;

/** Words reserved for a type's block in a program's parameter image; 0 for types with
    no region. Effects hosted inside an Effect block have no region of their own. Every
    region holds at least its type's current block. */
int moduleParameterBlockCapacity (int type) noexcept;
/** The same in bytes. */
inline int moduleParameterBlockSize (int type) noexcept { return 2 * moduleParameterBlockCapacity (type); }

/** Name of block word `word` (3 and up) of a type; nullptr for a word or type without a name. */
const char* blockWordName (int type, int word) noexcept;

/** Writes the default block of the type named `typeName` with the given instance and
    section; false (writing nothing) for a name that has no default block. "Effect"
    writes an Effect block that carries a Bypass effect. */
bool initModuleBlockByTypeName (int16_t* block, const char* typeName, int instance, int section) noexcept;

/** The same by type id. */
bool initModuleBlockByType (int16_t* block, int type, int instance, int section) noexcept;

/** Converts a block stored under an older (or other) version into `destination`, which
    already holds the type's default block. Returns true when it converted the block.
    `storedWordsAvailable` is how many words of `stored` may be read; -1 trusts the
    stored length word. Stored words beyond that read as 0, and nothing is written past
    the type's current length. */
bool upgradeModuleBlock (int type, int section, int instance, int storedVersion, int currentVersion,
                         const int16_t* stored, int16_t* destination, int storedWordsAvailable = -1) noexcept;

//==============================================================================
/** A drum program's parameter memory: one block pointer per layout slot, then one
    region per slot 0-54 of its type's capacity (slots 55-75 stay null). */
constexpr int kProgramParameterImageWords = 40 + 9 * 52 + 4 * 40 + 6 * 36 + 2 * 24 + 2 * 32 + 4 * 20
                                          + 2 * 18 + 2 * 16 + 6 * 20 + 2 * 16 + 20 + 28 + 2 * 16 + 60
                                          + 12 + 28 + 12 + 2 * 72 + 332 + 8 + 8 + kFloatingCoordsCapacity + 340;

struct ProgramParameterImage
{
    int16_t* mSlots[kProgramSlotCount] {};
    alignas (16) int16_t mWords[kProgramParameterImageWords] {};
};

/** Fills the slot pointers of slots 0-54 (in slot order, each region its type's
    capacity) and clears those of 55-75. The regions' contents are left alone. */
void initProgramParameterImage (ProgramParameterImage& image) noexcept;

/** Word offset of a slot's region in the image (0 .. kProgramParameterImageWords); -1 for 55-75. */
int programImageRegionOffset (int slot) noexcept;

} // namespace VELTRUM
