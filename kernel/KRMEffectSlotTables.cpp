/*
 * Answers from constant tables which effects a slot offers and how their controls map to block
 * words, parameter ids, values, names and menu items; bit-field helpers for packed words close the
 * code. A type leads through infoOf to its row in kTypes, and fxControlParameterIndex turns a
 * control into the word number that values and labels are built on. storeFxSlotValues joins these
 * paths, taking a place as fxSlotPlace makes it, finding its base id and passing values to the
 * caller's setter. Nothing is kept between calls; the only data changed are the blocks, menus and
 * places handed in or returned.
 */
#include "kernel/KRMEffectSlotTables.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ParameterBlocks.h"
#include "tables/KRMLabelTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace
{
// A type added to one of these lists needs a row in kTypes too, or it is treated like 22 and has
// no controls.
constexpr int kInsertTypes[] = { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92 };
constexpr int kReturnTypes[] = { 22, 28, 30, 10, 88, 89, 90, 91, 92 };
constexpr int kMasterTypes[] = { 22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92 };

struct FxTypeInfo
{
    int type;
    int controlCount;
    // Word number of each control, counted from block word 10; entries past controlCount are zero
    // filler and must not be read.
    int words[10];
    int switchMask; // bit c set: control c is a switch
    // Exclusive upper bound for word numbers that fxControlLabel may look up.
    int indexLimit;
};

constexpr FxTypeInfo kTypes[] = {
    { 10, 7, { 9, 10, 11, 7, 8, 6, 5 }, 0, 12 },
    { 23, 2, { 9, 10 }, 0, 12 },
    { 24, 7, { 9, 10, 11, 12, 13, 14, 15 }, 1 << 2, 16 },
    { 28, 8, { 19, 18, 20, 9, 11, 16, 10, 12 }, (1 << 0) | (1 << 1) | (1 << 2), 21 },
    { 30, 6, { 7, 8, 9, 10, 11, 12 }, 0, 15 },
    { 32, 3, { 11, 10, 8 }, 1 << 0, 18 },
    { 34, 10, { 9, 10, 19, 11, 13, 12, 20, 17, 18, 22 }, (1 << 2) | (1 << 6) | (1 << 9), 24 },
    { 40, 10, { 10, 12, 13, 14, 15, 17, 18, 19, 22, 21 }, (1 << 2) | (1 << 6) | (1 << 8) | (1 << 9), 30 },
    { 63, 6, { 8, 9, 10, 12, 13, 11 }, 0, 14 },
    { 88, 6, { 7, 8, 9, 10, 11, 12 }, 0, 13 },
    { 89, 4, { 7, 8, 9, 10 }, 0, 11 },
    { 90, 2, { 7, 8 }, 0, 9 },
    { 91, 4, { 7, 8, 9, 10 }, 0, 11 },
    { 92, 5, { 7, 8, 9, 10, 11 }, 0, 12 },
};

const FxTypeInfo* infoOf (int type) noexcept
{
    for (const auto& t : kTypes)
        if (t.type == type)
            return &t;
    return nullptr; // 22 and any other type: no controls
}

bool isSwitch (const FxTypeInfo& t, int control) noexcept
{
    // The bounds test comes first because shifting by a negative count is undefined.
    return control >= 0 && control < t.controlCount && (t.switchMask & (1 << control)) != 0;
}
} // namespace

int fxOfferedTypes (int slot, const int*& types) noexcept
{
    if (slot >= 0 && slot < fx::kFirstReturnSlot)
    {
        types = kInsertTypes;
        return (int) std::size (kInsertTypes);
    }
    if (slot == 16 || slot == 17)
    {
        types = kReturnTypes;
        return (int) std::size (kReturnTypes);
    }
    // Any slot outside 0-17 gets the master list, negative numbers included.
    types = kMasterTypes;
    return (int) std::size (kMasterTypes);
}

int fxControlCount (int type) noexcept
{
    const auto* t = infoOf (type);
    return t != nullptr ? t->controlCount : 0;
}

int fxParameterIndexLimit (int type) noexcept
{
    const auto* t = infoOf (type);
    return t != nullptr ? t->indexLimit : 0;
}

const char* fxTypeName (int type) noexcept
{
    // The text belongs to the juce::String behind it, so the pointer is good only while that
    // string keeps its storage.
    return labels::fxShortName (type).toRawUTF8();
}

int fxControlParameterIndex (int type, int control) noexcept
{
    // Bypass and Dry Wet are answered before the type lookup, so they hold for every type, 22
    // included. Their negative codes still work as offsets: -3 + 10 is block word 7 and -1 + 10 is
    // block word 9.
    if (control == fx::kBypassControl)
        return fx::kBypassWord;
    if (control == fx::kDryWetControl)
        return fx::kDryWetWord;
    const auto* t = infoOf (type);
    if (t == nullptr)
        return 12;
    if (control >= 0 && control < t->controlCount)
        return t->words[control];
    return fx::kNoWord;
}

int fxControlRange (int type, int control) noexcept
{
    const auto* t = infoOf (type);
    if (t == nullptr)
        return 0;
    if (type == 23 && control == 0)
        return 15;
    if (type == 23 && control == 1)
        return 9;
    if (isSwitch (*t, control))
        return 1;
    return fx::kContinuousRange;
}

namespace
{
// The value of a stored word whose scaling back (x × range, truncated, as the
// host-parameter map makes words) gives the word again: raw / range in float
// can land a hair short of it and lose a step.
float valueOfWord (int raw, int range) noexcept
{
    float x = (float) raw / (float) range;
    // With range 16256 a stored 1 becomes a float just under 1/16256, which would truncate back to
    // 0; one step away from zero restores it. The product is taken in double so that float
    // rounding can't hide the shortfall. Zero passes at once, and the loop stops after eight
    // steps.
    for (int i = 0; i < 8 && std::trunc ((double) x * range) != raw; ++i)
        x = std::nextafter (x, raw > 0 ? HUGE_VALF : -HUGE_VALF);
    return x;
}
} // namespace

float fxControlValue (const int16_t* block, int type, int control) noexcept
{
    const auto* t = infoOf (type);
    if (t == nullptr || block == nullptr)
        return 0.0f;
    const int word = fxControlParameterIndex (type, control);
    if (word == fx::kNoWord)
        return 0.0f;
    const int raw = block[word + fx::kControlWordOffset];

    if (type == 23)
    {
        if (control == 0)
            return valueOfWord (raw, 15);
        if (control == 1)
            return valueOfWord (raw, 9);
        return (float) raw;
    }
    // Must precede the switch case, which would return the stored word uncapped: a stored 3 comes
    // back as 2 here.
    if (type == 32 && control == 0)
        return (float) std::min (raw, 2);
    if (isSwitch (*t, control))
        return (float) raw;
    return valueOfWord (raw, fx::kContinuousRange);
}

bool isFxControlContinuous (int type, int control) noexcept
{
    const auto* t = infoOf (type);
    // Controls 10 and 11 also end here, since no row has more than ten controls.
    if (t == nullptr || control < 0 || control >= t->controlCount)
        return false;
    // The Chorus's control 6 is stepped although its range is the full one.
    if (type == 24 && control == 6)
        return false;
    return ! isSwitch (*t, control);
}

bool isFxTypeUnavailable (int type, int slot) noexcept
{
    const int* types = nullptr;
    const int n = fxOfferedTypes (slot, types);
    return std::find (types, types + n, type) == types + n;
}

const char* fxControlLabel (int type, int control) noexcept
{
    const int word = fxControlParameterIndex (type, control);
    // kNoWord needs its own test because, being negative, it would pass the limit. Bypass and Dry
    // Wet pass even type 22's limit of 0, while its word 12 fails and gives null.
    if (word == fx::kNoWord || word >= fxParameterIndexLimit (type))
        return nullptr;
    if (word == fx::kBypassWord)
        return "Bypass";
    if (word == fx::kDryWetWord)
        return "Dry Wet";
    return blockWordName (type, word);
}

juce::String fxControlName (int type, int control, int slot, int effect)
{
    if (const char* name = fxControlLabel (type, control))
        return name;
    if (slot >= 0 && slot < fx::kFirstReturnSlot)
        return juce::String::formatted (" Fx %i Parameter %i", effect + 1, control + 1);
    return juce::String::formatted (" Parameter %i", control + 1);
}

// The ranges lie end to end, 12 ids a slot: 335 + 16 × 12 = 527 starts the second inserts and 527
// + 192 = 719 the returns. Slot 5, effect 1 gives 527 + 60 = 587. The result 0 means there is no
// such place.
int fxSlotParameterBase (int slot, int effect) noexcept
{
    if (slot >= 0 && slot < fx::kFirstReturnSlot)
    {
        if (effect == 0)
            return 335 + 12 * slot;
        if (effect == 1)
            return 527 + 12 * slot;
        return 0;
    }
    if (slot == 16 && effect == 0)
        return 719;
    // The second return can be named in two ways, as effect 1 of slot 16 or as effect 0 of slot
    // 17.
    if ((slot == 16 && effect == 1) || (slot == 17 && effect == 0))
        return 731;
    if (slot == fx::kMasterSlot && effect == 0)
        return 743;
    if (slot == fx::kMasterSlot && effect == 1)
        return 755;
    return 0;
}

// Instrument 3, effect 1 gives type id 852 + 3 - 1 = 854, group 2, effect 1. Instrument 0, effect
// 3 gives type id 835 and group 17, effect 0.
FxSlotPlace fxSlotPlace (int instrument, int effect) noexcept
{
    constexpr int kFirstInsertTypeId = 836, kSecondInsertTypeId = 852, kFirstProjectTypeId = 832;
    constexpr int kDrums = 16, kProjectEffects = 4, kDrumEffects = 2;
    FxSlotPlace place;
    if (instrument == 0 && effect >= 0 && effect < kProjectEffects)
    {
        place.typeId = kFirstProjectTypeId + effect;
        place.group = effect < 2 ? fx::kMasterSlot : fx::kFirstReturnSlot + effect - 2;
        place.groupEffect = effect < 2 ? effect : 0;
    }
    else if (instrument >= 1 && instrument <= kDrums && effect >= 0 && effect < kDrumEffects)
    {
        place.typeId = (effect == 0 ? kFirstInsertTypeId : kSecondInsertTypeId) + instrument - 1;
        place.group = instrument - 1;
        place.groupEffect = effect;
    }
    return place;
}

int storeFxSlotValues (const int16_t* block, const FxSlotPlace& place, const std::function<void (int, float)>& setValue)
{
    constexpr int kOnWord = 7, kLevelWord = 9;
    // The unsigned cast keeps a high byte of 128 or more from turning negative in the shift. The
    // block is read before the place is tested, so it must be valid even when typeId is -1.
    const int type = (uint16_t) block[fx::kTypeWord] >> 8;
    if (place.typeId < 0)
        return type;
    setValue (place.typeId, (float) (type - fx::kBypassType));
    const int base = fxSlotParameterBase (place.group, place.groupEffect);
    const int controls = juce::jmin (fxControlCount (type), fx::kOwnControls);
    setValue (base + fx::kDryWetControl, valueOfWord (block[kLevelWord], fx::kContinuousRange));
    setValue (base + fx::kBypassControl, block[kOnWord] != 0 ? 1.0f : 0.0f);
    // All ten controls are written so that no value of a previous type lingers: type 90 has two
    // controls, so controls 2-9 get 0.
    for (int i = 0; i < fx::kOwnControls; ++i)
        setValue (base + i, i < controls ? fxControlValue (block, type, i) : 0.0f);
    return type;
}

// Only drum slots have motion ids; returns and the master pair get 0. The second inserts follow
// the first directly: 2758 + 16 × 12 = 2950.
int fxSlotMotionParameterBase (int slot, int effect) noexcept
{
    if (slot >= 0 && slot < fx::kFirstReturnSlot)
    {
        if (effect == 0)
            return 2758 + 12 * slot;
        if (effect == 1)
            return 2950 + 12 * slot;
    }
    return 0;
}

void initFxBlock (int type, int slot, int instance, int16_t* block) noexcept
{
    initEffectBlock (block, instance, type, slot > 15 ? 2 : 1);
    float mix = 1.0f;
    if (type == 10 || type == 28 || type == 29 || type == 30)
        mix = 0.3f;
    else if (type == 24 || type == 40)
        mix = 0.5f;
    // Word 9 is the dry/wet level, written last so the mix stands whatever initEffectBlock left
    // there. The cast truncates: 0.3 gives 4876 and 0.5 gives 8128.
    block[9] = (int16_t) (int) (mix * 16256.0f);
}

void setParamEqSwitchDefaults (int type, int16_t* block) noexcept
{
    if (type != 34)
        return;
    // Block words 29, 30 and 32 are controls 2, 6 and 9 of type 34: table words 19, 20 and 22 plus
    // the offset 10.
    block[29] = 1;
    block[30] = 1;
    block[31] = 0;
    block[32] = 1;
}

void addFxTypeMenuItems (int slot, int currentType, juce::PopupMenu& menu, int baseItemId)
{
    const int* types = nullptr;
    const int n = fxOfferedTypes (slot, types);
    for (int i = 0; i < n; ++i)
        menu.addItem (baseItemId + types[i], fxTypeName (types[i]), true, types[i] == currentType);
}

void buildFxSlotMenu (int slot, juce::PopupMenu& menu, int baseItemId, bool enabled, int currentType)
{
    if (currentType == fx::kBypassType)
    {
        addFxTypeMenuItems (slot, currentType, menu, baseItemId);
        return;
    }
    // Id baseItemId + 1 can't clash with a type item, as the lowest offered type is 10.
    menu.addItem (baseItemId + 1, enabled ? "Disable" : "Enable");
    juce::PopupMenu change;
    addFxTypeMenuItems (slot, currentType, change, baseItemId);
    menu.addSubMenu ("Change", change);
}

//==============================================================================
int countSetBits (uint32_t word) noexcept
{
    int n = 0;
    // Each round clears the lowest set bit, so 1100 goes to 1000 and then to 0, counting two.
    for (; word != 0; word &= word - 1)
        ++n;
    return n;
}

namespace
{
inline uint32_t fieldMask (uint32_t width) noexcept
{
    // Shifting a 32-bit value by 32 is undefined, so full width is handled apart; width 0 gives an
    // empty mask.
    return width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
}
} // namespace

// Field 0x0804 means width 4, shift 8: from word 0x1A35 it takes 0xA.
uint32_t getBitField (uint32_t word, uint32_t field) noexcept
{
    const uint32_t width = field & 0xFFu, shift = (field >> 8) & 31u;
    return (word >> shift) & fieldMask (width);
}

int32_t getSignedBitField (uint32_t word, uint32_t field) noexcept
{
    const uint32_t width = field & 0xFFu;
    const uint32_t v = getBitField (word, field);
    if (width == 0)
        return 0;
    if (width >= 32)
        return (int32_t) v;
    const uint32_t sign = 1u << (width - 1);
    // Flipping the sign bit and subtracting it extends the sign: for width 4, 0xA becomes 2, then
    // 2 - 8 = -6. Widths 0 and 32 return earlier, as width 0 would make the shift count wrap.
    return (int32_t) ((v ^ sign) - sign);
}

uint32_t setBitField (uint32_t word, uint32_t value, uint32_t field) noexcept
{
    const uint32_t width = field & 0xFFu, shift = (field >> 8) & 31u;
    const uint32_t mask = fieldMask (width) << shift;
    // Value bits beyond the field are cut off so neighbours survive: writing 0x1F through field
    // 0x0804 into 0x1A35 gives 0x1F35.
    return (word & ~mask) | ((value << shift) & mask);
}

} // namespace VELTRUM
