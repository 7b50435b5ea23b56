// Effect slot tables and bit helpers, against the documented tables.
#include "kernel/KRMEffectSlotTables.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <vector>

using namespace VELTRUM;

namespace
{
// Copies the list that fxOfferedTypes points `types` at into a vector, so that one EXPECT_EQ
// checks its length, its contents and its order.
std::vector<int> offered (int slot)
{
    const int* types = nullptr;
    const int n = fxOfferedTypes (slot, types);
    return std::vector<int> (types, types + n);
}

// The parts of a menu item the tests compare, copied out so that they don't depend on the
// iterator's current item. A submenu is only flagged here; its entries have to be reached through
// the menu itself.
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked, hasSubMenu;
};

// Lists one level of the menu: the iterator doesn't descend unless asked, so a submenu counts as a
// single entry. next() has to succeed before getItem() may be read, hence its place in the loop
// condition.
std::vector<MenuEntry> entries (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        out.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return out;
}
} // namespace

TEST (EffectSlotTables, TypesOfferedPerSlotInMenuOrder)
{
    // Slots 0 to 15 share the insert list, 16 and 17 the return list, 18 and 19 the master list;
    // both ends of each range are checked below. Type 22, the empty slot, leads every list.
    const std::vector<int> inserts = { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92 };
    const std::vector<int> returns = { 22, 28, 30, 10, 88, 89, 90, 91, 92 };
    const std::vector<int> master = { 22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92 };
    EXPECT_EQ (offered (0), inserts);
    EXPECT_EQ (offered (15), inserts);
    EXPECT_EQ (offered (16), returns);
    EXPECT_EQ (offered (17), returns);
    EXPECT_EQ (offered (18), master);
    EXPECT_EQ (offered (19), master);

    // Availability has to agree with the lists above: 24 is an insert but not a return type, 10 is
    // missing from the inserts, 40 from the master list, and 29 is in none of them.
    EXPECT_FALSE (isFxTypeUnavailable (24, 0));
    EXPECT_TRUE (isFxTypeUnavailable (24, 16));
    EXPECT_TRUE (isFxTypeUnavailable (10, 3));
    EXPECT_FALSE (isFxTypeUnavailable (10, 18));
    EXPECT_TRUE (isFxTypeUnavailable (40, 18));
    EXPECT_TRUE (isFxTypeUnavailable (29, 0));
}

TEST (EffectSlotTables, TypeTable)
{
    struct Row
    {
        int type;
        const char* name;
        // The position is the control number, the value its parameter index: EQ control 2 has
        // index 19.
        std::vector<int> words;
        // Control numbers, not parameter indexes.
        std::vector<int> switches;
        // Above the row's largest index but not always by one (Dist: 11 and 18), so it can't be
        // derived from `words`.
        int limit;
    };
    const Row rows[] = {
        { 10, "Reverb", { 9, 10, 11, 7, 8, 6, 5 }, {}, 12 },
        { 23, "Crush", { 9, 10 }, {}, 12 },
        { 24, "Chorus", { 9, 10, 11, 12, 13, 14, 15 }, { 2 }, 16 },
        { 28, "Delay", { 19, 18, 20, 9, 11, 16, 10, 12 }, { 0, 1, 2 }, 21 },
        { 30, "Plate", { 7, 8, 9, 10, 11, 12 }, {}, 15 },
        { 32, "Dist", { 11, 10, 8 }, { 0 }, 18 },
        { 34, "EQ", { 9, 10, 19, 11, 13, 12, 20, 17, 18, 22 }, { 2, 6, 9 }, 24 },
        { 40, "Phaser", { 10, 12, 13, 14, 15, 17, 18, 19, 22, 21 }, { 2, 6, 8, 9 }, 30 },
        { 63, "Comp", { 8, 9, 10, 12, 13, 11 }, {}, 14 },
        { 88, "Destroy", { 7, 8, 9, 10, 11, 12 }, {}, 13 },
        { 89, "Flanger", { 7, 8, 9, 10 }, {}, 11 },
        { 90, "SpPan", { 7, 8 }, {}, 9 },
        { 91, "SubGen", { 7, 8, 9, 10 }, {}, 11 },
        { 92, "Limiter", { 7, 8, 9, 10, 11 }, {}, 12 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.name);
        EXPECT_STREQ (fxTypeName (r.type), r.name);
        EXPECT_EQ (fxControlCount (r.type), (int) r.words.size());
        EXPECT_EQ (fxParameterIndexLimit (r.type), r.limit);
        for (int c = 0; c < (int) r.words.size(); ++c)
        {
            const bool isSwitch = std::find (r.switches.begin(), r.switches.end(), c) != r.switches.end();
            EXPECT_EQ (fxControlParameterIndex (r.type, c), r.words[(size_t) c]) << c;
            // Chorus control 6 is stepped: not continuous, yet of full range.
            const bool stepped = isSwitch || (r.type == 24 && c == 6);
            EXPECT_EQ (isFxControlContinuous (r.type, c), ! stepped) << c;
            // Crush has a range of its own for each control; they are checked after the loops.
            if (r.type != 23)
            {
                EXPECT_EQ (fxControlRange (r.type, c), isSwitch ? 1 : 16256) << c;
            }
        }
        // Controls past the table, then the slot's own controls.
        EXPECT_EQ (fxControlParameterIndex (r.type, (int) r.words.size()), r.words.size() < 10 ? -2 : -3);
        EXPECT_FALSE (isFxControlContinuous (r.type, (int) r.words.size()));
        // Controls 10 and 11 are the slot's Bypass and Dry Wet. Their negative indexes reach back
        // from the control words, to block words 10 - 3 = 7 and 10 - 1 = 9. EQ and Phaser fill all
        // ten controls, so the first one past their table is already control 10 and gives -3
        // instead of -2.
        EXPECT_EQ (fxControlParameterIndex (r.type, 10), -3);
        EXPECT_EQ (fxControlParameterIndex (r.type, 11), -1);
        EXPECT_EQ (fxControlRange (r.type, 10), 16256);
        EXPECT_EQ (fxControlRange (r.type, 11), 16256);
    }

    // The empty slot and unknown types.
    for (int type : { 22, 29, 99 })
    {
        EXPECT_STREQ (fxTypeName (type), "-");
        EXPECT_EQ (fxControlCount (type), 0);
        EXPECT_EQ (fxParameterIndexLimit (type), 0);
        // A type without a table still yields an index here, not the -2 of a known type's missing
        // control; the count and range of 0 are what tell that no control exists.
        EXPECT_EQ (fxControlParameterIndex (type, 5), 12);
        EXPECT_EQ (fxControlRange (type, 5), 0);
        EXPECT_FALSE (isFxControlContinuous (type, 0));
    }
    EXPECT_EQ (fxControlParameterIndex (24, 7), -2);
    EXPECT_EQ (fxControlParameterIndex (24, 10), -3);
    EXPECT_FALSE (isFxControlContinuous (23, 2));
    EXPECT_EQ (fxControlRange (23, 0), 15);
    EXPECT_EQ (fxControlRange (23, 1), 9);
}

TEST (EffectSlotTables, ShownValues)
{
    int16_t block[72] = {};
    // Block word = control word + 10.
    block[10 + 9] = 8128;  // EQ control 0 (continuous), Crush control 0
    block[10 + 19] = 1;    // EQ control 2 (switch)
    block[10 + 11] = 3;    // Dist control 0: 3 or more shows 2
    block[10 + 10] = 9;    // Crush control 1
    block[10 - 3] = 16256; // Bypass
    block[10 - 1] = 4876;  // Dry Wet
    // A continuous control is its word over its range, 8128 / 16256; the switch below shows its
    // word as it is.
    EXPECT_FLOAT_EQ (fxControlValue (block, 34, 0), 0.5f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 34, 2), 1.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 32, 0), 2.0f);
    block[10 + 11] = 1;
    EXPECT_FLOAT_EQ (fxControlValue (block, 32, 0), 1.0f);
    // The same word as EQ control 0, now divided by Crush's range of 15. The result, about 541.9,
    // isn't clamped to 1.
    EXPECT_FLOAT_EQ (fxControlValue (block, 23, 0), 8128.0f / 15.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 23, 1), 1.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 23, 10), 16256.0f); // raw for Crush's other controls
    EXPECT_FLOAT_EQ (fxControlValue (block, 34, 10), 1.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 34, 11), 4876.0f / 16256.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 22, 0), 0.0f);
    EXPECT_FLOAT_EQ (fxControlValue (block, 24, 7), 0.0f);
}

TEST (EffectSlotTables, SlotParameterIds)
{
    struct Case { int slot, effect, base, motion; };
    // Insert slots lie 12 ids apart and the second effect 16 * 12 = 192 further on: slot 15,
    // effect 1 is 335 + 180 + 192 = 707. Their motion ids are 2423 higher; returns and master have
    // none. Slot 16, effect 1 gives the same base as slot 17, effect 0. Slots and effects out of
    // range give 0.
    const Case cases[] = {
        { 0, 0, 335, 2758 }, { 0, 1, 527, 2950 }, { 15, 0, 515, 2938 }, { 15, 1, 707, 3130 },
        { 16, 0, 719, 0 }, { 16, 1, 731, 0 }, { 17, 0, 731, 0 }, { 17, 1, 0, 0 },
        { 18, 0, 743, 0 }, { 18, 1, 755, 0 }, { 19, 0, 0, 0 }, { -1, 0, 0, 0 }, { 3, 2, 0, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (fxSlotParameterBase (c.slot, c.effect), c.base) << c.slot << "/" << c.effect;
        EXPECT_EQ (fxSlotMotionParameterBase (c.slot, c.effect), c.motion) << c.slot << "/" << c.effect;
    }
}

TEST (EffectSlotTables, ControlNames)
{
    EXPECT_EQ (fxControlName (24, 10, 0, 0), "Bypass");
    EXPECT_EQ (fxControlName (24, 11, 16, 0), "Dry Wet");
    EXPECT_EQ (fxControlName (40, 9, 2, 1), "invert lfo");
    // A control without a name gets a numbered one, counting effect and control from 1. Slot 18
    // leaves out the effect number, and the leading space is part of the text.
    EXPECT_EQ (fxControlName (24, 7, 3, 1), " Fx 2 Parameter 8");
    EXPECT_EQ (fxControlName (24, 7, 18, 0), " Parameter 8");
    EXPECT_EQ (fxControlName (22, 0, 16, 0), " Parameter 1");
}

TEST (EffectSlotTables, DefaultBlocksAndEqSwitches)
{
    struct Case { int type, slot, mix, section; };
    const Case cases[] = {
        { 28, 0, 4876, 1 }, { 10, 16, 4876, 2 }, { 30, 17, 4876, 2 }, { 24, 5, 8128, 1 },
        { 40, 1, 8128, 1 }, { 63, 18, 16256, 2 }, { 22, 2, 16256, 1 }, { 34, 15, 16256, 1 },
    };
    for (const auto& c : cases)
    {
        int16_t block[72];
        // A fill that matches none of the expected values, so a word initFxBlock fails to write
        // can't pass.
        std::fill (std::begin (block), std::end (block), (int16_t) 0x5555);
        initFxBlock (c.type, c.slot, 1, block);
        EXPECT_EQ (block[9], c.mix) << c.type;
        EXPECT_EQ (block[0] & 0xFF, c.section) << c.type;
        EXPECT_EQ ((block[11] >> 8) & 0xFF, c.type) << c.type; // the hosted block names its type
    }

    int16_t eq[72] = {};
    setParamEqSwitchDefaults (34, eq);
    // EQ's switches have indexes 19, 20 and 22, which are block words 29, 30 and 32. Word 31
    // belongs to no EQ control and stays 0.
    EXPECT_EQ (eq[29], 1);
    EXPECT_EQ (eq[30], 1);
    EXPECT_EQ (eq[31], 0);
    EXPECT_EQ (eq[32], 1);
    int16_t other[72] = {};
    // Word 31 holds Phaser control 9. A nonzero value shows that the call neither sets nor clears
    // words of another type.
    other[31] = 7;
    setParamEqSwitchDefaults (40, other);
    EXPECT_EQ (other[29], 0);
    EXPECT_EQ (other[31], 7);
}

TEST (EffectSlotTables, SlotMenus)
{
    // A drum slot holding a compressor: "Disable" first, then "Change" with the types.
    juce::PopupMenu menu;
    buildFxSlotMenu (3, menu, 1000, true, 63);
    auto top = entries (menu);
    ASSERT_EQ (top.size(), 2u);
    // Item ids are the base plus 1 for the toggle, or plus the type number for a type.
    EXPECT_EQ (top[0].id, 1001);
    EXPECT_EQ (top[0].text, "Disable");
    EXPECT_EQ (top[1].text, "Change");
    EXPECT_TRUE (top[1].hasSubMenu);

    // entries() keeps no submenu pointer, so a fresh iterator is stepped to the second item,
    // "Change". The submenu belongs to `menu`, which must outlive its use.
    juce::PopupMenu::MenuItemIterator it (menu);
    it.next();
    it.next();
    auto change = entries (*it.getItem().subMenu);
    const std::vector<int> inserts = { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92 };
    ASSERT_EQ (change.size(), inserts.size());
    for (size_t i = 0; i < inserts.size(); ++i)
    {
        EXPECT_EQ (change[i].id, 1000 + inserts[i]);
        EXPECT_EQ (change[i].text, fxTypeName (inserts[i]));
        EXPECT_TRUE (change[i].enabled);
        EXPECT_EQ (change[i].ticked, inserts[i] == 63) << change[i].text;
    }

    juce::PopupMenu disabled;
    buildFxSlotMenu (16, disabled, 0, false, 28);
    EXPECT_EQ (entries (disabled)[0].text, "Enable");

    // An empty slot offers the types only.
    juce::PopupMenu empty;
    buildFxSlotMenu (18, empty, 500, true, 22);
    auto items = entries (empty);
    // The whole master list at the top level, without a toggle; the current type 22 is ticked and
    // shows its name "-".
    ASSERT_EQ (items.size(), 12u);
    EXPECT_EQ (items[0].text, "-");
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].id, 523);
    EXPECT_EQ (items[11].text, "Limiter");
}

TEST (EffectSlotTables, BitHelpers)
{
    // The field code has the shift in its high byte and the width in its low byte: 0x0404 is four
    // bits from bit 4, so 5 becomes 5 << 4 = 80.
    EXPECT_EQ (setBitField (0, 5, 0x0404), 80u);
    // The field's top bit is its sign: 1111 in four bits reads as -1, while 0111 below stays 7.
    EXPECT_EQ (getSignedBitField (0x00000F00, 0x0804), -1);
    EXPECT_EQ (getBitField (0x00000F00, 0x0804), 15u);
    EXPECT_EQ (getSignedBitField (0x00000700, 0x0804), 7);
    // Other bits are kept and the value is cut to the width.
    EXPECT_EQ (setBitField (0xFFFFFFFFu, 0, 0x0404), 0xFFFFFF0Fu);
    EXPECT_EQ (setBitField (0, 0x1F, 0x0404), 0xF0u);
    // Only the low 5 bits of the shift count.
    EXPECT_EQ (getBitField (0xF0u, 0x2404), 15u);
    // Full-width fields.
    EXPECT_EQ (getBitField (0x89ABCDEFu, 0x0020), 0x89ABCDEFu);
    // Width 32 is an edge case because shifting a 32-bit value by 32 is undefined in C++, so a
    // mask can't be built as (1 << width) - 1.
    EXPECT_EQ (getSignedBitField (0x80000000u, 0x0020), (int32_t) 0x80000000u);
    EXPECT_EQ (setBitField (0, 0x12345678u, 0x0020), 0x12345678u);
    EXPECT_EQ (countSetBits (0), 0);
    EXPECT_EQ (countSetBits (0xF0F0u), 8);
    EXPECT_EQ (countSetBits (0xFFFFFFFFu), 32);
}
