// Effect slots and the small bit helpers of the kernel's packed words.
//
// Effect slots: 0-15 the drums' insert pairs (effect 0 and 1), 16-17 the
// return effects, 18 the master pair (effect 0 and 1). Every slot holds one
// effect type and exposes 12 kernel parameter ids; these pure functions answer
// which types a slot offers, how a type's controls map onto its block, their
// ranges and shown values, the slot's ids and names, and build its menu.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace juce
{
class PopupMenu;
}

namespace VELTRUM
{
namespace fx
{
constexpr int kBypassType = 22;       // the empty slot
constexpr int kControlsPerSlot = 12;
constexpr int kOwnControls = 10;      // controls 0-9 are the hosted effect's own
constexpr int kBypassControl = 10;    // parameter index 7
constexpr int kDryWetControl = 11;    // parameter index 9
constexpr int kBypassWord = -3;
constexpr int kDryWetWord = -1;
constexpr int kNoWord = -2;
constexpr int kFirstReturnSlot = 16;
constexpr int kMasterSlot = 18;
constexpr int kContinuousRange = 16256;
// Block word n of a control word: the hosted effect's words start at word 10.
constexpr int kControlWordOffset = 10;
// The Effect block's word whose high byte is the hosted type (the hosted block's word 1).
constexpr int kTypeWord = kControlWordOffset + 1;
} // namespace fx

// The types a slot offers, in menu order; returns their count.
int fxOfferedTypes (int slot, const int*& types) noexcept;

int fxControlCount (int type) noexcept;
int fxParameterIndexLimit (int type) noexcept;
// The short name ("Reverb", "Comp" ... "-").
const char* fxTypeName (int type) noexcept;

// The control's word number (-3 Bypass, -1 Dry Wet, 12 for every control of
// type 22, -2 for an index outside the type's table).
int fxControlParameterIndex (int type, int control) noexcept;
// Largest stored value of the control.
int fxControlRange (int type, int control) noexcept;
// The control's value as shown, read from an Effect block.
float fxControlValue (const int16_t* block, int type, int control) noexcept;
bool isFxControlContinuous (int type, int control) noexcept;
bool isFxTypeUnavailable (int type, int slot) noexcept;

// The name of a control the type has ("Bypass", "Dry Wet" or the effect's
// word name); null for a control outside the type's words or without a name.
const char* fxControlLabel (int type, int control) noexcept;
// A control's name: "Bypass", "Dry Wet", the effect's word name, or when it
// has none " Fx %i Parameter %i" in drum slots and " Parameter %i" elsewhere.
juce::String fxControlName (int type, int control, int slot, int effect);

int fxSlotParameterBase (int slot, int effect) noexcept;
int fxSlotMotionParameterBase (int slot, int effect) noexcept;

// Where effect `effect` of instrument `instrument` (0 the project: master 0-1,
// returns 2-3; 1-16 a drum's inserts 0-1) keeps its values: its type id, and
// its slot group and index in that group as the tables above count them (a
// return is effect 0 of its own group). A place outside these has typeId -1.
struct FxSlotPlace
{
    int typeId = -1, group = -1, groupEffect = -1;
};
FxSlotPlace fxSlotPlace (int instrument, int effect) noexcept;
// The value store's mirror of an Effect block at its place: the type id gets
// the type as the menus count it (type - 22), then the slot's level, on
// switch and controls (0 past the type's own). Returns the type.
int storeFxSlotValues (const int16_t* block, const FxSlotPlace& place, const std::function<void (int, float)>& setValue);

// The default Effect record of a type (section 2 for slots above 15, else 1)
// with the type's dry/wet mix. `block` holds at least an Effect block.
void initFxBlock (int type, int slot, int instance, int16_t* block) noexcept;
// For type 34 only: the EQ's switch controls on.
void setParamEqSwitchDefaults (int type, int16_t* block) noexcept;

// Menus: one item per offered type, id baseItemId + type.
void addFxTypeMenuItems (int slot, int currentType, juce::PopupMenu& menu, int baseItemId);
// "Disable"/"Enable" (id baseItemId + 1) and a "Change" submenu, or only the
// type items for an empty slot.
void buildFxSlotMenu (int slot, juce::PopupMenu& menu, int baseItemId, bool enabled, int currentType);

//==============================================================================
// Bit fields. A field word holds the width in its low byte and the shift in
// its second byte (only the low 5 bits of the shift count).
int countSetBits (uint32_t word) noexcept;
uint32_t getBitField (uint32_t word, uint32_t field) noexcept;
int32_t getSignedBitField (uint32_t word, uint32_t field) noexcept;
uint32_t setBitField (uint32_t word, uint32_t value, uint32_t field) noexcept;

} // namespace VELTRUM
