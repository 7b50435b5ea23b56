#pragma once
// The fixed layout of module slots that every program of the engine uses:
// slots 0-44 the voice section, 45-54 the program section (a drum program
// uses 0-54), 55-75 the top section (the single top program of the master stage).

#include "engine/model/ModuleTypes.h"

#include <cstdint>

namespace VELTRUM
{

enum ModuleSection : int
{
    kSectionVoice = 0,
    kSectionProgram = 1,
    kSectionTop = 2,
    kSectionHostedEffect = 3 ///< an effect block carried inside an Effect module's block
};

constexpr int kProgramSlotCount = 76;
constexpr int kFirstProgramSectionSlot = 45;
constexpr int kFirstTopSectionSlot = 55;
constexpr int kDrumProgramSlotCount = 55; ///< slots 0-54
/** Inputs of all slots, numbered in one flat space. */
constexpr int kProgramInputCount = 391;

// Slots named by the rest of the engine.
constexpr int kSlotKeyboard = 0;
constexpr int kSlotFirstEnvelope = 14;
constexpr int kSlotFirstVca = 20;
constexpr int kSlotKeyTrigg = 45;
constexpr int kSlotProgramHeader = 46;
constexpr int kSlotProgInputs = 47;
constexpr int kSlotFirstDrumEffect = 48;
constexpr int kSlotConnections = 50;
constexpr int kSlotFakeSource = 51;
constexpr int kSlotFakeDestination = 52;
constexpr int kSlotFloatingCoords = 53;
constexpr int kSlotKRMProgSpec = 54;
constexpr int kSlotFirstDualStereoFilter = 55;
constexpr int kSlotFirstMixer20 = 63;
constexpr int kSlotFirstTopEffect = 66;
constexpr int kSlotGlobalKernelLevels = 70;
constexpr int kSlotTopFakeDestination = 71;
constexpr int kSlotGlobalKernelSettings = 72;
constexpr int kSlotMasterFilter = 73;
constexpr int kSlotKRMTopSpec = 74;
constexpr int kSlotBeatRepeater = 75;

/** The layout tables, 76 signed bytes each packed four to a word. */
extern const uint32_t kLayoutModuleTypeTable[19];
extern const uint32_t kLayoutInstanceTable[19];
extern const uint32_t kLayoutSectionTable[19];
/** First input of each slot in the flat input numbering. */
extern const int16_t kSlotInputBase[kProgramSlotCount];

/** Slot of (section, type, instance), or -1 when the layout holds no such module. */
int moduleSlotIndex (int section, int type, int instance) noexcept;

/** Section byte of a slot (0-2); -1 outside 0..75. */
int moduleSectionOfSlot (int slot) noexcept;
/** Instance byte of a slot; -1 outside 0..75. */
int moduleInstanceOfSlot (int slot) noexcept;
/** Module type of a slot; kModuleOut (-1) outside 0..75. */
int getSlotModuleType (int slot) noexcept;
/** Slot name ("Oscillator 1", "Keyboard" ...); nullptr outside 0..75. */
const char* moduleSlotName (int slot) noexcept;

/** First input of a slot in the flat numbering (0..390); -1 outside 0..75. */
int slotInputBase (int slot) noexcept;
/** Number of inputs of a slot's module; 0 outside 0..75. */
int slotInputCount (int slot) noexcept;

/** True for a slot that a drum program holds (0-54). */
constexpr bool isDrumProgramSlot (int slot) noexcept { return slot >= 0 && slot < kDrumProgramSlotCount; }

//==============================================================================
/** The start of every module's value record: the globals the converters were
    given and the two identity words.
    Word A: bits 12-15 instance, 16-23 type, 24-31 version of the block last loaded
    (bits 0-11 are left alone here). A plain record: value-initialise it ({}) to clear it.
    Word B: bits 0-7 loaded flag, 8-15 section, 16-23 slot, 24-31 program
    (0 the top program, 1-16 the drum programs). */
struct ModuleRecordHeader
{
    void* mGlobals;
    uint32_t mIdentityA;
    uint32_t mIdentityB;
};
static_assert (sizeof (void*) != 8 || sizeof (ModuleRecordHeader) == 16, "value ids 0-3");

/** Stores the globals, sets program, section and slot from the layout, clears the
    flag byte; sets type and instance from the layout and clears the version byte. */
void initModuleInstanceRecord (ModuleRecordHeader& record, int program, int slot, void* globals) noexcept;

void setRecordBlockVersion (ModuleRecordHeader& record, int version) noexcept;
void setRecordModuleType (ModuleRecordHeader& record, int type) noexcept;
void setRecordInstance (ModuleRecordHeader& record, int instance) noexcept;
void setRecordLoadedFlag (ModuleRecordHeader& record, int flag) noexcept;
void setRecordSection (ModuleRecordHeader& record, int section) noexcept;
void setRecordSlot (ModuleRecordHeader& record, int slot) noexcept;
void setRecordProgram (ModuleRecordHeader& record, int program) noexcept;

inline int getRecordBlockVersion (const ModuleRecordHeader& r) noexcept { return (int) (r.mIdentityA >> 24); }
/** The type byte read as signed, so that -1 reads back as -1. */
inline int getRecordModuleType (const ModuleRecordHeader& r) noexcept { return (int) (int8_t) (uint8_t) (r.mIdentityA >> 16); }
inline int getRecordInstance (const ModuleRecordHeader& r) noexcept { return (int) ((r.mIdentityA >> 12) & 15u); }
inline int getRecordLoadedFlag (const ModuleRecordHeader& r) noexcept { return (int) (r.mIdentityB & 0xffu); }
inline int getRecordSection (const ModuleRecordHeader& r) noexcept { return (int) ((r.mIdentityB >> 8) & 0xffu); }
inline int getRecordSlot (const ModuleRecordHeader& r) noexcept { return (int) ((r.mIdentityB >> 16) & 0xffu); }
inline int getRecordProgram (const ModuleRecordHeader& r) noexcept { return (int) (r.mIdentityB >> 24); }

} // namespace VELTRUM
