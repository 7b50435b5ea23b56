/*
 * Pins the fixed tables that describe a program: which slot holds which module, how slots and
 * their inputs are numbered, what the types are called and which output ports they have. A slot is
 * found from section, type and instance, and the reverse lookups must lead back to the same slot.
 * The last test turns to the record header, whose two identity words pack several fields, and
 * checks that the setters leave neighbouring fields as they were. The tests share no state, so
 * they can run in any order.
 */
#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
// slot is the expected result, with -1 for a section, type and instance that no slot holds.
struct SlotCase
{
    int section, type, instance, slot;
};

TEST (ModuleLayout, SlotLookupTable)
{
    // The slot is the type's first slot in the section plus the instance. Oscillators start at
    // slot 1, so instance 8 gives 9 and instance 9 is one too many. For Effect instance 18 in
    // section 1 the plain sum would be 48 + 18 = 66, which is the first Effect slot of section 2,
    // so the lookup has to stop at the section's own instances.
    const SlotCase cases[] = {
        { 0, kModuleOscillator, 8, 9 },       { 0, kModuleOscillator, 9, -1 },
        { 1, kModuleEffect, 1, 49 },          { 2, kModuleEffect, 3, 69 },
        { 2, kModuleEffect, 4, -1 },          { 0, kModuleKeyTrigg, 0, -1 },
        { 1, kModuleKeyTrigg, 0, 45 },        { 2, kModuleBeatRepeater, 1, -1 },
        { 0, kModuleKeyboard, 0, 0 },         { 0, kModuleSpringMass, 0, 44 },
        { 1, kModuleKRMProgSpec, 0, 54 },     { 2, kModuleDualStereoFilter, 7, 62 },
        { 2, kModuleMixer20, 2, 65 },         { 2, kModuleFakeDestination, 0, 71 },
        { 1, kModuleFakeDestination, 0, 52 }, { 0, kModuleStereoFilter, 0, 40 },
        { 2, kModuleStereoFilter, 0, 73 },    { 0, kModuleStereoFilter, 1, -1 },
        { 0, kModuleVca, -1, -1 },            { 3, kModuleBypass, 0, -1 },
        { -1, kModuleKeyboard, 0, -1 },       { 0, 200, 0, -1 },
        // A large instance does not reach the same type in a later section.
        { 1, kModuleEffect, 18, -1 },         { 0, kModuleStereoFilter, 33, -1 },
        { 1, kModuleFakeDestination, 19, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (moduleSlotIndex (c.section, c.type, c.instance), c.slot)
            << "section " << c.section << " type " << c.type << " instance " << c.instance;
}

TEST (ModuleLayout, NeverInstantiatedAndReservedTypesHaveNoSlot)
{
    // Some of these types have a name and a default block, such as 24, yet a program has no slot
    // for them. Section 3, used for hosted effects, must give -1 as well.
    const int types[] = { -1, 0, 11, 12, 15, 16, 21, 22, 23, 24, 25, 30, 42, 46, 48, 51, 54, 56, 57,
                          60, 61, 63, 65, 70, 71, 72, 76, 77, 78, 79, 80, 81, 86, 88, 92 };
    for (int t : types)
        for (int section = 0; section < 4; ++section)
            for (int instance = 0; instance < 10; ++instance)
                EXPECT_EQ (moduleSlotIndex (section, t, instance), -1) << "type " << t;
}

TEST (ModuleLayout, EverySlotRoundTripsThroughItsSectionTypeAndInstance)
{
    // The reverse lookups feed the forward one, so both directions must agree. Sections are
    // contiguous: slots 0 to 44, 45 to 54 and 55 to 75.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        EXPECT_EQ (moduleSlotIndex (moduleSectionOfSlot (slot), getSlotModuleType (slot),
                                    moduleInstanceOfSlot (slot)),
                   slot);
    EXPECT_EQ (moduleSectionOfSlot (44), 0);
    EXPECT_EQ (moduleSectionOfSlot (45), 1);
    EXPECT_EQ (moduleSectionOfSlot (54), 1);
    EXPECT_EQ (moduleSectionOfSlot (55), 2);
    EXPECT_EQ (moduleSectionOfSlot (76), -1);
    EXPECT_EQ (getSlotModuleType (-1), -1);
    EXPECT_EQ (getSlotModuleType (76), -1);
}

TEST (ModuleLayout, SlotNames)
{
    // Names count from 1 while instances count from 0: slot 19 is instance 5 after the first
    // Envelope at slot 14, hence Envelope 6. The count restarts in the next section, so slot 48 is
    // Effect 1 and slot 69 is Effect 4.
    const std::pair<int, const char*> cases[] = {
        { 0, "Keyboard" }, { 1, "Oscillator 1" }, { 9, "Oscillator 9" }, { 13, "Filter 4" },
        { 19, "Envelope 6" }, { 37, "SampleServerSettings 6" }, { 40, "StereoFilter" },
        { 48, "Effect 1" }, { 49, "Effect 2" }, { 62, "DualStereoFilter 8" }, { 65, "Mixer20 3" },
        { 69, "Effect 4" }, { 71, "FakeDestination" }, { 75, "BeatRepeater" },
    };
    for (const auto& [slot, name] : cases)
        EXPECT_STREQ (moduleSlotName (slot), name);
    EXPECT_EQ (moduleSlotName (76), nullptr);
}

TEST (ModuleLayout, InputNumbering)
{
    // A slot's base is the sum of the input counts before it. The Keyboard has none, so slots 0
    // and 1 share base 0, and nine oscillators with 4 inputs each put slot 10 at 36. Three mixers
    // with 40 inputs each, from 223 on, put slot 66 at 343.
    const std::pair<int, int> firstInputs[] = {
        { 0, 0 },    { 1, 0 },    { 2, 4 },    { 9, 32 },   { 10, 36 },  { 48, 170 }, { 49, 180 },
        { 52, 190 }, { 55, 191 }, { 63, 223 }, { 66, 343 }, { 71, 383 }, { 73, 384 }, { 75, 389 },
    };
    for (const auto& [slot, first] : firstInputs)
        EXPECT_EQ (slotInputBase (slot), first) << "slot " << slot;
    // The last slot has 2 inputs from 389 on, which ends the numbering at 391.
    EXPECT_EQ (slotInputBase (75) + slotInputCount (75), kProgramInputCount);
    EXPECT_EQ (kProgramInputCount, 391);

    // The inputs of the slots tile the numbering without gaps.
    for (int slot = 0; slot + 1 < kProgramSlotCount; ++slot)
        EXPECT_EQ (slotInputBase (slot) + slotInputCount (slot), slotInputBase (slot + 1)) << slot;

    const std::pair<int, int> counts[] = { { 0, 0 }, { 1, 4 }, { 14, 6 }, { 30, 3 }, { 32, 0 }, { 38, 2 },
                                           { 40, 5 }, { 48, 10 }, { 52, 1 }, { 63, 40 }, { 75, 2 } };
    for (const auto& [slot, n] : counts)
        EXPECT_EQ (slotInputCount (slot), n) << "slot " << slot;
}

TEST (ModuleTypes, NameTable)
{
    const std::pair<int, const char*> cases[] = {
        { -1, "OUT" }, { 0, "AudioIN" }, { 3, "Oscillator" }, { 4, "Filter" }, { 6, "Envelope" },
        { 24, "Chorus" }, { 29, "Reverb" }, { 49, "Effect" }, { 63, "Compressor" },
        { 70, "OriginFakeEnv2D" }, { 72, "ToneWheels" }, { 82, "KarplusStrong" },
        { 87, "BeatRepeater" }, { 92, "MDALimiter" },
    };
    for (const auto& [type, name] : cases)
    {
        EXPECT_STREQ (moduleTypeName (type), name);
        // Going back from the name has to give the same number, including -1 for OUT.
        EXPECT_EQ (moduleTypeFromName (name), type);
    }
    EXPECT_EQ (moduleTypeName (-2), nullptr);
    EXPECT_EQ (moduleTypeName (93), nullptr);
    // -1 is the type of OUT, so an unknown name needs a result below it to be told apart.
    EXPECT_LT (moduleTypeFromName ("NoSuchModule"), -1);

    std::set<std::string> names;
    // A std::string must not be built from a null pointer, so the whole range needs names. The set
    // drops duplicates, so two types sharing a name would leave it one short of the count.
    for (int t = kFirstModuleType; t <= kLastModuleType; ++t)
        names.insert (moduleTypeName (t));
    EXPECT_EQ (names.size(), (size_t) kModuleTypeNameCount) << "every name is distinct";
}

TEST (ModuleTypes, OutputPorts)
{
    // kinds lists the expected kinds in port order; an empty list leaves just the count to check.
    struct Ports
    {
        int type, count;
        std::vector<int> kinds;
    };
    const Ports cases[] = {
        { kModuleKeyTrigg, 1, { 4 } },
        { kModuleKeyboard, 10, { 4, 3, 3, 3, 3, 3, 4, 4, 4, 4 } },
        { kModuleOscillator, 2, { 1, 5 } },
        { kModuleFilter, 1, { 1 } },
        { kModuleDualStereoFilter, 4, { 1, 1, 1, 1 } },
        { kModuleEnvelope, 2, { 0, 4 } },
        { kModuleVca, 2, { 1, 1 } },
        { kModuleLfo, 1, { 3 } },
        { kModuleBodShift, 3, { 1, 1, 1 } },
        { kModuleProgInputs, 4, { 3, 3, 3, 3 } },
        { kModuleFakeSource, 8, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { kModuleCVModulator, 1, { 3 } },
        { kModulePlateReverb, 1, { 1 } },
        { kModuleSpringMass, 1, { 1 } },
        { kModuleSampleOscillator, 2, { 1, 1 } },
        { kModuleEffect, 2, { 1, 1 } },
        { kModuleMDALimiter, 2, { 1, 1 } },
        { kModuleGlobalKernelSettings, 0, {} },
        { kModuleSampleServerSettings, 0, {} },
        { kModuleOut, 0, {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (getModuleOutputCount (c.type), c.count) << "type " << c.type;
        int port = 0;
        // port has already moved on when a failure message is built, so the message subtracts 1.
        for (int kind : c.kinds)
            EXPECT_EQ (getModuleOutputKind (c.type, port++), kind) << "type " << c.type << " port " << port - 1;
    }
}

TEST (ModuleIdentity, InitAndFieldSetters)
{
    int globals = 0;
    ModuleRecordHeader r {};
    r.mIdentityA = 0xabcu; // bits 0-11 are not this record's
    r.mIdentityB = 0xffu;  // the loaded flag is cleared
    // The version is set before the init call so that the zero top byte expected below shows that
    // init resets it.
    setRecordBlockVersion (r, 7);
    initModuleInstanceRecord (r, 5, 49, &globals); // Effect 2 of drum program 5
    EXPECT_EQ (r.mGlobals, &globals);
    // From the top down: version 0, type 0x31 = 49, 4 bits of instance 1, and the 12 low bits that
    // were there before.
    EXPECT_EQ (r.mIdentityA, 0x00311abcu) << "type 49, instance 1, version cleared";
    EXPECT_EQ (r.mIdentityB, 0x05310100u) << "program 5, slot 49, section 1, flag 0";

    // Four fields get new values here, and the instance, slot and program written by init must
    // still read the same afterwards.
    setRecordSection (r, kSectionHostedEffect);
    setRecordLoadedFlag (r, 1);
    setRecordBlockVersion (r, 3);
    setRecordModuleType (r, kModuleChorus);
    EXPECT_EQ (getRecordSection (r), 3);
    EXPECT_EQ (getRecordLoadedFlag (r), 1);
    EXPECT_EQ (getRecordBlockVersion (r), 3);
    EXPECT_EQ (getRecordModuleType (r), kModuleChorus);
    EXPECT_EQ (getRecordInstance (r), 1);
    EXPECT_EQ (getRecordSlot (r), 49);
    EXPECT_EQ (getRecordProgram (r), 5);
    EXPECT_EQ (r.mIdentityA & 0xfffu, 0xabcu);
}
} // namespace
