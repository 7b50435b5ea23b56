/*
 * Expands one compact list of module runs into the engine's fixed layout of 76 slots and answers
 * lookups in both directions between a slot and its section, type and instance. The tables are
 * computed at compile time, so the accessors are bounded array reads, and asserts stop the build
 * when the slot or input totals drift. A slot's place in the list also fixes its range in one flat
 * input numbering. Record initialisation reads the same tables and writes the results into packed
 * identity words through the field setters.
 */
#include "engine/model/ProgramLayout.h"

#include "tables/PackedTables.h"

#include <array>

namespace VELTRUM
{

namespace
{
// A run of consecutive slots holding the same type in one section. The order of the runs is the
// slot numbering, so inserting or moving a run renumbers the slots behind it, and the kSlot
// constants and kSlotNames have to follow by hand.
struct SlotRun
{
    int type;
    int count;
    int section;
    // Width of each copy's range in the flat numbering: three Mixer20 copies of 40 take 120 of the
    // 391 inputs.
    int inputsPerModule;
};

// The layout in slot order: type, copies, section, inputs of each copy.
constexpr SlotRun kRuns[] = {
    { kModuleKeyboard, 1, 0, 0 },
    { kModuleOscillator, 9, 0, 4 },
    { kModuleFilter, 4, 0, 4 },
    { kModuleEnvelope, 6, 0, 6 },
    { kModuleVca, 2, 0, 4 },
    { kModuleLfo, 2, 0, 4 },
    { kModuleMiniMixer, 4, 0, 6 },
    { kModuleRingMod, 2, 0, 6 },
    { kModuleBodShift, 2, 0, 3 },
    { kModuleSampleServerSettings, 6, 0, 0 },
    { kModuleCVModulator, 2, 0, 2 },
    { kModuleStereoFilter, 1, 0, 5 },
    { kModuleSampleOscillator, 1, 0, 4 },
    { kModuleKarplusStrong, 2, 0, 3 },
    { kModuleSpringMass, 1, 0, 5 },
    { kModuleKeyTrigg, 1, 1, 0 },
    { kModuleProgramHeader, 1, 1, 0 },
    { kModuleProgInputs, 1, 1, 0 },
    { kModuleEffect, 2, 1, 10 },
    { kModuleConnections, 1, 1, 0 },
    { kModuleFakeSource, 1, 1, 0 },
    { kModuleFakeDestination, 1, 1, 1 },
    { kModuleFloatingCoords, 1, 1, 0 },
    { kModuleKRMProgSpec, 1, 1, 0 },
    { kModuleDualStereoFilter, 8, 2, 4 },
    { kModuleMixer20, 3, 2, 40 },
    { kModuleEffect, 4, 2, 10 },
    { kModuleGlobalKernelLevels, 1, 2, 0 },
    { kModuleFakeDestination, 1, 2, 1 },
    { kModuleGlobalKernelSettings, 1, 2, 0 },
    { kModuleStereoFilter, 1, 2, 5 },
    { kModuleKRMTopSpec, 1, 2, 0 },
    { kModuleBeatRepeater, 1, 2, 2 },
};

struct LayoutTables
{
    std::array<uint32_t, 19> types {};
    std::array<uint32_t, 19> instances {};
    std::array<uint32_t, 19> sections {};
    // Sixteen bits wide because the bases run up to 389, past what a signed byte holds.
    std::array<int16_t, kProgramSlotCount> inputBase {};
    std::array<int16_t, kProgramSlotCount> inputCount {};
    int slotCount = 0;
    int inputTotal = 0;
};

constexpr LayoutTables makeLayout()
{
    LayoutTables t {};
    int slot = 0, input = 0;
    // Slot and input numbers carry on from run to run: Keyboard takes slot 0 and no inputs, the
    // oscillators take slots 1-9 with bases 0, 4 .. 32, and Filter 1 follows at slot 10 with base
    // 36. A slot without inputs has the same base as the slot after it, so a base needs its count
    // to mean anything.
    for (const auto& run : kRuns)
        for (int i = 0; i < run.count; ++i, ++slot)
        {
            packByteInto (t.types, slot, run.type);
            packByteInto (t.instances, slot, i);
            packByteInto (t.sections, slot, run.section);
            t.inputBase[(size_t) slot] = (int16_t) input;
            t.inputCount[(size_t) slot] = (int16_t) run.inputsPerModule;
            input += run.inputsPerModule;
        }
    t.slotCount = slot;
    t.inputTotal = input;
    return t;
}

constexpr LayoutTables kLayout = makeLayout();
// The totals catch a wrong count or input width, but swapping two runs leaves both unchanged and
// passes.
static_assert (kLayout.slotCount == kProgramSlotCount, "the layout has 76 slots");
static_assert (kLayout.inputTotal == kProgramInputCount, "the layout has 391 inputs");

// Slot base of each type within a section: -1 where the section holds no such type.
constexpr std::array<std::array<int8_t, kModuleTypeTableSize>, 3> makeBases()
{
    std::array<std::array<int8_t, kModuleTypeTableSize>, 3> b {};
    for (auto& s : b)
        for (auto& e : s)
            e = -1;
    int slot = 0;
    for (const auto& run : kRuns)
    {
        auto& e = b[(size_t) run.section][(size_t) run.type];
        // The first run of a type in a section sets the base, since instance numbers count upwards
        // from the lowest slot.
        if (e < 0)
            e = (int8_t) slot;
        slot += run.count;
    }
    return b;
}

// Effect, for example, has base 48 in section 1, 66 in section 2 and -1 in section 0.
constexpr auto kSlotBases = makeBases();

// Indexed by slot and kept in step with kRuns by hand. Names repeat across sections ("Effect 1" is
// both slot 48 and slot 66), so a name alone does not identify a slot.
const char* const kSlotNames[kProgramSlotCount] = {
    "Keyboard",
    "Oscillator 1", "Oscillator 2", "Oscillator 3", "Oscillator 4", "Oscillator 5",
    "Oscillator 6", "Oscillator 7", "Oscillator 8", "Oscillator 9",
    "Filter 1", "Filter 2", "Filter 3", "Filter 4",
    "Envelope 1", "Envelope 2", "Envelope 3", "Envelope 4", "Envelope 5", "Envelope 6",
    "Vca 1", "Vca 2", "Lfo 1", "Lfo 2",
    "MiniMixer 1", "MiniMixer 2", "MiniMixer 3", "MiniMixer 4",
    "RingMod 1", "RingMod 2", "BodShift 1", "BodShift 2",
    "SampleServerSettings 1", "SampleServerSettings 2", "SampleServerSettings 3",
    "SampleServerSettings 4", "SampleServerSettings 5", "SampleServerSettings 6",
    "CVModulator 1", "CVModulator 2", "StereoFilter", "SampleOscillator",
    "KarplusStrong 1", "KarplusStrong 2", "SpringMass",
    "KeyTrigg", "ProgramHeader", "ProgInputs", "Effect 1", "Effect 2", "Connections",
    "FakeSource", "FakeDestination", "FloatingCoords", "KRMProgSpec",
    "DualStereoFilter 1", "DualStereoFilter 2", "DualStereoFilter 3", "DualStereoFilter 4",
    "DualStereoFilter 5", "DualStereoFilter 6", "DualStereoFilter 7", "DualStereoFilter 8",
    "Mixer20 1", "Mixer20 2", "Mixer20 3",
    "Effect 1", "Effect 2", "Effect 3", "Effect 4",
    "GlobalKernelLevels", "FakeDestination", "GlobalKernelSettings", "StereoFilter",
    "KRMTopSpec", "BeatRepeater"
};

constexpr bool isSlot (int slot) noexcept { return slot >= 0 && slot < kProgramSlotCount; }

// Replaces one bit field and leaves the other bits as they were. The value is cut to the field's
// width first, so an oversized or negative value cannot spill into its neighbours: -1 in an 8-bit
// field is stored as 255.
inline void setField (uint32_t& word, int shift, uint32_t mask, int value) noexcept
{
    word = (word & ~(mask << shift)) | (((uint32_t) value & mask) << shift);
}
} // namespace

// Spelled out element by element to give the plain extern arrays of the header their compile-time
// values.
const uint32_t kLayoutModuleTypeTable[19] = {
    kLayout.types[0], kLayout.types[1], kLayout.types[2], kLayout.types[3], kLayout.types[4],
    kLayout.types[5], kLayout.types[6], kLayout.types[7], kLayout.types[8], kLayout.types[9],
    kLayout.types[10], kLayout.types[11], kLayout.types[12], kLayout.types[13], kLayout.types[14],
    kLayout.types[15], kLayout.types[16], kLayout.types[17], kLayout.types[18]
};
const uint32_t kLayoutInstanceTable[19] = {
    kLayout.instances[0], kLayout.instances[1], kLayout.instances[2], kLayout.instances[3],
    kLayout.instances[4], kLayout.instances[5], kLayout.instances[6], kLayout.instances[7],
    kLayout.instances[8], kLayout.instances[9], kLayout.instances[10], kLayout.instances[11],
    kLayout.instances[12], kLayout.instances[13], kLayout.instances[14], kLayout.instances[15],
    kLayout.instances[16], kLayout.instances[17], kLayout.instances[18]
};
const uint32_t kLayoutSectionTable[19] = {
    kLayout.sections[0], kLayout.sections[1], kLayout.sections[2], kLayout.sections[3],
    kLayout.sections[4], kLayout.sections[5], kLayout.sections[6], kLayout.sections[7],
    kLayout.sections[8], kLayout.sections[9], kLayout.sections[10], kLayout.sections[11],
    kLayout.sections[12], kLayout.sections[13], kLayout.sections[14], kLayout.sections[15],
    kLayout.sections[16], kLayout.sections[17], kLayout.sections[18]
};

const int16_t kSlotInputBase[kProgramSlotCount] = {
#define KRM_B(i) kLayout.inputBase[i]
    KRM_B(0), KRM_B(1), KRM_B(2), KRM_B(3), KRM_B(4), KRM_B(5), KRM_B(6), KRM_B(7), KRM_B(8), KRM_B(9),
    KRM_B(10), KRM_B(11), KRM_B(12), KRM_B(13), KRM_B(14), KRM_B(15), KRM_B(16), KRM_B(17), KRM_B(18), KRM_B(19),
    KRM_B(20), KRM_B(21), KRM_B(22), KRM_B(23), KRM_B(24), KRM_B(25), KRM_B(26), KRM_B(27), KRM_B(28), KRM_B(29),
    KRM_B(30), KRM_B(31), KRM_B(32), KRM_B(33), KRM_B(34), KRM_B(35), KRM_B(36), KRM_B(37), KRM_B(38), KRM_B(39),
    KRM_B(40), KRM_B(41), KRM_B(42), KRM_B(43), KRM_B(44), KRM_B(45), KRM_B(46), KRM_B(47), KRM_B(48), KRM_B(49),
    KRM_B(50), KRM_B(51), KRM_B(52), KRM_B(53), KRM_B(54), KRM_B(55), KRM_B(56), KRM_B(57), KRM_B(58), KRM_B(59),
    KRM_B(60), KRM_B(61), KRM_B(62), KRM_B(63), KRM_B(64), KRM_B(65), KRM_B(66), KRM_B(67), KRM_B(68), KRM_B(69),
    KRM_B(70), KRM_B(71), KRM_B(72), KRM_B(73), KRM_B(74), KRM_B(75)
#undef KRM_B
};

// Finds the slot by adding the instance to the type's base in that section, then reads the tables
// back to confirm the result. The range tests come first because section and type index kSlotBases
// directly.
int moduleSlotIndex (int section, int type, int instance) noexcept
{
    if (section < 0 || section > 2 || type < 0 || type >= kModuleTypeTableSize || instance < 0)
        return -1;
    const int base = kSlotBases[(size_t) section][(size_t) type];
    if (base < 0)
        return -1;
    // Section 1, Effect, instance 1 gives 48 + 1 = 49. Instance 2 gives 50, which is Connections
    // and fails the type test; instance 18 gives 66, an Effect again, which the section test
    // rejects.
    const int slot = base + instance;
    // The slot must hold the type in the section asked for: a large instance must not
    // reach the same type's slots of a later section.
    if (slot >= kProgramSlotCount || getSlotModuleType (slot) != type || moduleSectionOfSlot (slot) != section)
        return -1;
    return slot;
}

int moduleSectionOfSlot (int slot) noexcept
{
    return isSlot (slot) ? readPackedSignedByte (kLayoutSectionTable, slot) : -1;
}

int moduleInstanceOfSlot (int slot) noexcept
{
    return isSlot (slot) ? readPackedSignedByte (kLayoutInstanceTable, slot) : -1;
}

// The byte is read signed to match kModuleOut, the -1 returned for a slot outside the layout.
int getSlotModuleType (int slot) noexcept
{
    return isSlot (slot) ? readPackedSignedByte (kLayoutModuleTypeTable, slot) : (int) kModuleOut;
}

const char* moduleSlotName (int slot) noexcept
{
    return isSlot (slot) ? kSlotNames[slot] : nullptr;
}

// Base plus a module's own input number gives the flat input: Filter 2 (slot 11) has base 40, so
// its input 3 is flat input 43.
int slotInputBase (int slot) noexcept
{
    return isSlot (slot) ? kSlotInputBase[slot] : -1;
}

int slotInputCount (int slot) noexcept
{
    return isSlot (slot) ? kLayout.inputCount[(size_t) slot] : 0;
}

// The setters read the identity words before writing them, so the record must already hold defined
// values. Word B is replaced completely, while bits 0-11 of word A keep what they had. A slot
// outside the layout stores 255 as section and type and 15 as instance.
void initModuleInstanceRecord (ModuleRecordHeader& record, int program, int slot, void* globals) noexcept
{
    record.mGlobals = globals;
    setRecordProgram (record, program);
    setRecordSection (record, moduleSectionOfSlot (slot));
    setRecordSlot (record, slot);
    setRecordLoadedFlag (record, 0);
    setRecordModuleType (record, getSlotModuleType (slot));
    setRecordInstance (record, moduleInstanceOfSlot (slot));
    setRecordBlockVersion (record, 0);
}

void setRecordBlockVersion (ModuleRecordHeader& r, int v) noexcept { setField (r.mIdentityA, 24, 0xffu, v); }
void setRecordModuleType (ModuleRecordHeader& r, int t) noexcept { setField (r.mIdentityA, 16, 0xffu, t); }
// Four bits hold instances 0-15; the highest in the layout is 8, for Oscillator 9. A run of more
// than 16 copies would wrap here.
void setRecordInstance (ModuleRecordHeader& r, int i) noexcept { setField (r.mIdentityA, 12, 0xfu, i); }
// Word B for program 1, slot 10, section 0 with the flag at 1 is 0x010A0001.
void setRecordLoadedFlag (ModuleRecordHeader& r, int f) noexcept { setField (r.mIdentityB, 0, 0xffu, f); }
void setRecordSection (ModuleRecordHeader& r, int s) noexcept { setField (r.mIdentityB, 8, 0xffu, s); }
void setRecordSlot (ModuleRecordHeader& r, int s) noexcept { setField (r.mIdentityB, 16, 0xffu, s); }
void setRecordProgram (ModuleRecordHeader& r, int p) noexcept { setField (r.mIdentityB, 24, 0xffu, p); }

} // namespace VELTRUM
