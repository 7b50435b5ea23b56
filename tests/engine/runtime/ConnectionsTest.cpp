/*
 * Checks how one patch connection is packed into two 32-bit words, carried in eight-word records,
 * and kept by a manager in a list sorted by key. Connections enter that list singly through add or
 * insert, or in bulk from records. The tests then read back what the manager derives from the
 * list: the run order of the modules, per-input counts, and the tables that map old run positions
 * to new ones. Refused input is checked by its return value and, in many cases, by the list
 * staying as it was. Tests on the Manager fixture each start with an empty manager, so the
 * expected indices and positions follow from the adds in the test itself.
 */
#include "engine/runtime/ConnectionManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

using namespace VELTRUM;

namespace
{
// These are slot numbers, not module types: the two envelopes are neighbouring slots of one type.
// Their numeric order matters, because the destination slot leads the sort key, so connections
// into kOsc1 (1) sort before those into kVca1 (20).
constexpr int kKeyboard = 0, kOsc1 = 1, kEnv1 = 14, kEnv2 = 15, kVca1 = 20, kVca2 = 21;

// Builds one eight-word record. Instances are zero-based and share a word with the type, in its
// high byte, so instance 9 asks for the tenth module of that type. The sub-index rides in the high
// byte of the destination input word, although it is read back as part of the source.
std::vector<int16_t> recordOf (int srcSection, int srcType, int srcInstance, int srcOutput, int dstSection,
                               int dstType, int dstInstance, int dstInput, int sub = 0, int amount = 16256)
{
    return { (int16_t) (srcSection << 8), (int16_t) (srcType | srcInstance << 8), (int16_t) (srcOutput | 1 << 8),
             (int16_t) (dstSection << 8), (int16_t) (dstType | dstInstance << 8), (int16_t) (dstInput | sub << 8),
             (int16_t) amount, 0 };
}

TEST (ConnectionWords, FieldLayoutAndKey)
{
    ModuleConnection c;
    // Argument order is kind, source slot, output, sub-index, destination slot, input, amount,
    // second value, mode, flag. Several neighbours are plain ints, so a swapped pair would
    // compile; the values here differ in nearly all fields to expose that.
    c.pack (5, 14, 1, 9, 20, 3, -16256, 1234, 2, 1);
    // From the low bit up: kind in 3 bits, flag in 1, source slot in 7, output in 4, mode in 2,
    // destination slot in 7, input in 4, sub-index in 4. That fills all 32 bits, so widening one
    // field means taking bits from another.
    EXPECT_EQ (c.mWord0, 5u | 1u << 3 | 14u << 4 | 1u << 11 | 2u << 15 | 20u << 17 | 3u << 24 | 9u << 28);
    // The amount goes through uint16_t first: -16256 becomes 0xC080. Sign-extended to 32 bits it
    // would set the upper half and destroy the second value stored there.
    EXPECT_EQ (c.mWord1, (uint32_t) (uint16_t) -16256 | (uint32_t) 1234 << 16);
    // 16256 is full scale, so -16256 reads as -1.0.
    EXPECT_FLOAT_EQ (c.getAmount(), -1.0f);
    EXPECT_EQ (c.getSecondValue(), 1234);
    EXPECT_EQ (c.getSortKey(), makeConnectionKey (20, 3, 9, 14, 1));
    // The key ranks by destination slot, then input, sub-index, source slot and output.
    // Connections into one module therefore sit next to each other in a sorted list, grouped by
    // input.
    EXPECT_EQ (makeConnectionKey (20, 3, 9, 14, 1), 20u << 20 | 3u << 16 | 9u << 12 | 14u << 4 | 1u);
    EXPECT_EQ (getConnectionType (c.mWord0), 5);
    EXPECT_EQ (getConnectionSourcePin (c.mWord0), 1);

    // Mode, kind, flag and the two values take no part in the key.
    ModuleConnection d = c;
    // The fields left alone are the five that identify a connection. Those changed here can be
    // edited in place without moving the connection in the sorted list.
    d.setMode (0);
    d.setTag (1);
    d.setFlag (0);
    d.setAmount (7);
    d.setSecondValue (-7);
    EXPECT_EQ (d.getSortKey(), c.getSortKey());
}

TEST (ConnectionRecords, PackAndUnpackRoundTrip)
{
    const struct
    {
        int src, output, dst, input, sub;
    } cases[] = {
        { kKeyboard, 9, kOsc1, 3, 0 }, { 9, 1, 13, 0, 2 },   { kEnv1, 1, kVca2, 3, 15 }, { 44, 0, 40, 4, 0 },
        { 47, 3, 20, 1, 0 },           { 51, 7, 48, 9, 0 },  { 49, 1, 52, 0, 1 },       { 45, 0, 14, 5, 0 },
        { 55, 3, 63, 15, 0 },          { 65, 1, 66, 9, 0 },  { 69, 1, 75, 1, 0 },       { 75, 1, 73, 4, 0 },
        { 73, 1, 71, 0, 0 },
    };
    for (const auto& k : cases)
    {
        ModuleConnection c;
        // The kind is looked up from the source module and output rather than made up. The record
        // layout has no field for it, so an arbitrary kind could not survive the trip and the
        // equality below would fail.
        c.pack (getModuleOutputKind (getSlotModuleType (k.src), k.output), k.src, k.output, k.sub, k.dst, k.input,
                -12345, 321, 3, 1);
        int16_t words[kConnectionRecordWords];
        packConnectionRecord (c, words, 0);
        EXPECT_EQ (words[1] & 0xff, getSlotModuleType (k.src));
        // The cast to uint16_t keeps the shift from dragging in sign bits should the high byte be
        // 128 or more.
        EXPECT_EQ ((uint16_t) words[4] >> 8, moduleInstanceOfSlot (k.dst));
        ModuleConnection back;
        ASSERT_TRUE (unpackConnectionRecord (back, words, 0)) << k.src << " -> " << k.dst;
        EXPECT_EQ (back, c) << k.src << " -> " << k.dst;
        EXPECT_EQ (back.getDestinationInput(), k.input) << k.src << " -> " << k.dst;
        EXPECT_EQ (back.getSourceOutput(), k.output) << k.src << " -> " << k.dst;

        uint8_t bytes[16];
        packConnectionRecordBytes (c, bytes);
        // Word 6, the amount, sits at bytes 12 and 13 with the low byte first: -12345 is 0xCFC7,
        // so byte 12 holds 0xC7 and byte 13 holds 0xCF.
        EXPECT_EQ (bytes[12] | bytes[13] << 8, (uint16_t) -12345);
        ModuleConnection fromBytes;
        ASSERT_TRUE (unpackConnectionRecordBytes (fromBytes, bytes));
        EXPECT_EQ (fromBytes, c);
    }

    // Several records: the n-th at word 8n.
    ModuleConnection pairs[2];
    pairs[0].pack (4, kKeyboard, 0, 0, kOsc1, 2, 100, 0, 0, 0);
    pairs[1].pack (0, kEnv1, 0, 0, kVca1, 1, 200, 0, 0, 0);
    int16_t words[16];
    packConnectionRecords (pairs, 2, words);
    ModuleConnection second;
    // The last argument is an offset in words, not a record number, so the second record is at 8.
    ASSERT_TRUE (unpackConnectionRecord (second, words, 8));
    EXPECT_EQ (second, pairs[1]);
}

TEST (ConnectionRecords, RecordsThatNameNoSlotOrPortAreRefused)
{
    const std::vector<int16_t> bad[] = {
        recordOf (0, kModuleOscillator, 9, 0, 0, kModuleVca, 0, 0),   // Oscillator 10 does not exist
        recordOf (0, kModuleOscillator, 0, 0, 0, kModuleVca, 2, 0),   // nor does Vca 3
        recordOf (0, kModuleKeyTrigg, 0, 0, 0, kModuleVca, 0, 0),     // KeyTrigg is a program module
        recordOf (0, kModuleOscillator, 0, 2, 0, kModuleVca, 0, 0),   // an Oscillator has 2 outputs
        recordOf (0, kModuleOscillator, 0, 0, 0, kModuleVca, 0, 4),   // a Vca has 4 inputs
        recordOf (0, kModuleOscillator, 0, 0, 0, kModuleKeyboard, 0, 0), // the Keyboard has none
        recordOf (0, kModuleOscillator, 0, 0, 0, kModuleFilter, 0, 16),  // beyond the 4-bit field
        recordOf (2, kModuleEffect, 0, 0, 2, kModuleBeatRepeater, 0, 15),
        // Mixer20 has 40 inputs, but a connection names 16 at most (4-bit field).
        recordOf (2, kModuleDualStereoFilter, 0, 3, 2, kModuleMixer20, 0, 16),
        recordOf (2, kModuleDualStereoFilter, 0, 3, 2, kModuleMixer20, 0, 39),
    };
    for (const auto& r : bad)
    {
        ModuleConnection c;
        EXPECT_FALSE (unpackConnectionRecord (c, r.data(), 0));
    }
}

//==============================================================================
struct Manager : ::testing::Test
{
    // GoogleTest builds a new fixture object for each test, so no connections carry over from one
    // test to the next.
    std::unique_ptr<ConnectionManager> m = std::make_unique<ConnectionManager>();
};

TEST_F (Manager, AddKeepsKeyOrderAndPutsAnEqualKeyFirst)
{
    // Keyboard outputs 5, 3 and 4 into one input: keys differ only in the source output.
    EXPECT_EQ (m->addConnection (3, kKeyboard, 5, 0, kOsc1, 0, 5, 0, 0), 0);
    // The return value is the index at which the connection landed. Output 3 sorts before output
    // 5, so it takes index 0 and pushes the earlier one up. The amounts repeat the output numbers
    // to show which connection is which.
    EXPECT_EQ (m->addConnection (3, kKeyboard, 3, 0, kOsc1, 0, 3, 0, 0), 0);
    EXPECT_EQ (m->addConnection (3, kKeyboard, 4, 0, kOsc1, 0, 4, 0, 0), 1);
    ASSERT_EQ (m->getConnectionCount(), 3);
    EXPECT_EQ (m->getConnection (0)->getSourceOutput(), 3);
    EXPECT_EQ (m->getConnection (1)->getSourceOutput(), 4);
    EXPECT_EQ (m->getConnection (2)->getSourceOutput(), 5);

    // An equal key is neither refused nor merged. The new connection goes in front of its twin, so
    // amount 44 is at index 1 and the older amount 4 moves to index 2.
    EXPECT_EQ (m->addConnection (3, kKeyboard, 4, 0, kOsc1, 0, 44, 0, 0), 1);
    EXPECT_EQ (m->getConnection (1)->getAmountValue(), 44);
    EXPECT_EQ (m->getConnection (2)->getAmountValue(), 4);
    EXPECT_EQ (m->getConnection (2)->getFlag(), 0);
}

TEST_F (Manager, EightyConnectionsAtMost)
{
    // All eighty share one key and differ in amount alone, so the limit counts duplicates like any
    // other connection.
    for (int i = 0; i < kMaxConnections; ++i)
        ASSERT_GE (m->addConnection (1, kOsc1, 0, 0, kVca1, 0, i, 0, 0), 0);
    EXPECT_EQ (m->addConnection (1, kOsc1, 0, 0, kVca1, 0, 0, 0, 0), -1);
    EXPECT_EQ (m->getConnectionCount(), 80);
    EXPECT_EQ (m->getInputConnectionCount (slotInputBase (kVca1)), 80);
    ModuleConnection c;
    c.pack (1, kOsc1, 0, 0, kVca1, 0, 0, 0, 0, 0);
    // This connection is valid in itself; the full list is the reason for the refusal. Inserting
    // checks the limit on its own, and a null remap table is accepted.
    EXPECT_FALSE (m->insertConnection (0, c, nullptr));
    EXPECT_EQ (m->getConnectionCount(), 80);
}

TEST_F (Manager, PortsBeyondTheModulesAreRefused)
{
    EXPECT_EQ (m->addConnection (1, kOsc1, 2, 0, kVca1, 0, 0, 0, 0), -1) << "an Oscillator has 2 outputs";
    EXPECT_EQ (m->addConnection (1, kOsc1, 0, 0, kVca1, 4, 0, 0, 0), -1) << "a Vca has 4 inputs";
    EXPECT_EQ (m->addConnection (1, 69, 0, 0, 75, 15, 0, 0, 0), -1) << "input 15 of slot 75 lies past input 390";
    EXPECT_EQ (m->addConnection (1, 32, 0, 0, kVca1, 0, 0, 0, 0), -1) << "SampleServerSettings has no outputs";
    EXPECT_EQ (m->addConnection (1, 55, 3, 0, 63, 16, 0, 0, 0), -1) << "input 16 would wrap to 0 in the 4-bit field";
    EXPECT_EQ (m->addConnection (1, 55, 3, 0, 63, 39, 0, 0, 0), -1) << "input 39 would wrap to 7";
    EXPECT_GE (m->addConnection (1, 55, 3, 0, 63, 15, 0, 0, 0), 0) << "input 15 is the last one a connection names";
    EXPECT_EQ (m->getConnection (0)->getDestinationInput(), 15);
    // Empties the list again so that the count of 0 at the end of the test speaks for the refused
    // calls alone.
    m->removeConnection (0, nullptr);
    EXPECT_EQ (m->addConnection (1, 76, 0, 0, kVca1, 0, 0, 0, 0), -1);
    EXPECT_EQ (m->addConnection (1, kOsc1, 0, 0, -1, 0, 0, 0, 0), -1);
    ModuleConnection c;
    // Packing does not check ports: 5 fits the 4-bit field although a Vca has 4 inputs. The insert
    // has to catch it.
    c.pack (1, kOsc1, 0, 0, kVca1, 5, 0, 0, 0, 0);
    EXPECT_FALSE (m->insertConnection (0, c, nullptr));
    EXPECT_EQ (m->getConnectionCount(), 0);
}

TEST_F (Manager, RunOrderAndDerivedTables)
{
    ASSERT_GE (m->addConnection (4, kKeyboard, 0, 0, kOsc1, 2, 16256, 0, 0), 0);
    ASSERT_GE (m->addConnection (0, kEnv1, 0, 0, kVca1, 1, 16256, 0, 0), 0);

    // Four modules would be too many: Keyboard and Envelope 1 run as sources, and Vca 1 runs
    // although it is just a destination here. Oscillator 1, also just a destination, gets no
    // position.
    EXPECT_EQ (m->getModuleCount(), 3);
    EXPECT_EQ (m->getRunOrderSlot (0), kKeyboard);
    EXPECT_EQ (m->getRunOrderSlot (1), kEnv1);
    EXPECT_EQ (m->getRunOrderSlot (2), kVca1);
    EXPECT_EQ (m->getRunOrderSlot (3), -1);
    EXPECT_EQ (m->getSlotPosition (kOsc1), -1) << "a module that is only a destination does not run";
    // Bit 0 stands for Vca 1.
    EXPECT_EQ (m->getVcaMask(), 1);
    // The lookup goes by destination and gives the index of the first connection into that slot.
    // Envelope 1 is a source here with nothing feeding it, so it gets 255, the value for none.
    EXPECT_EQ (m->getFirstConnection (kOsc1), 0);
    EXPECT_EQ (m->getFirstConnection (kVca1), 1);
    EXPECT_EQ (m->getFirstConnection (kEnv1), 255);
    EXPECT_EQ (m->getInputConnectionCount (slotInputBase (kOsc1) + 2), 1);
    EXPECT_EQ (m->getInputConnectionCount (slotInputBase (kVca1) + 1), 1);
    EXPECT_EQ (m->getKeyboardCount(), 1);
    EXPECT_EQ (m->getEnvelopeCount(), 1);
    EXPECT_EQ (m->getVcaCount(), 1);
    EXPECT_EQ (m->getVoiceModuleCount(), 3);
    EXPECT_EQ (m->getVoiceConnectionCount(), 2);
    EXPECT_EQ (m->getVoiceAndProgramConnectionCount(), 2);

    // The oscillator feeds the VCA: it runs after the VCA list, with the "other" modules.
    ASSERT_GE (m->addConnection (1, kOsc1, 0, 0, kVca1, 0, 16256, 0, 0), 0);
    // Becoming a source is what gives the oscillator a position. It is appended at 3, and the
    // three modules placed earlier keep theirs.
    EXPECT_EQ (m->getRunOrderSlot (3), kOsc1);
    EXPECT_EQ (m->getVoiceControlPortCount(), 2); // Keyboard port 0 and Envelope port 0
    EXPECT_EQ (m->getVoiceAudioPortCount(), 1);   // Oscillator port 0
    EXPECT_EQ (m->getProgramAudioPortCount(), 2) << "two per VCA while the mode flag is 1";
    EXPECT_EQ (m->getVoicePoolClassCount (3), 2); // Keyboard, Vca
    EXPECT_EQ (m->getVoicePoolClassCount (2), 1); // Envelope
    EXPECT_EQ (m->getVoicePoolClassCount (0), 1); // Oscillator

    // Program and top modules come after the voice modules.
    ASSERT_GE (m->addConnection (1, 51, 0, 0, 48, 0, 16256, 0, 0), 0); // FakeSource -> Effect 1
    EXPECT_EQ (m->getProgramModuleCount(), 1);
    EXPECT_EQ (m->getRunOrderSlot (4), 51);
    EXPECT_EQ (m->getProgramPoolClassCount (1), 1);
    // The three voice connections plus the new program one; the voice count below stays at 3.
    EXPECT_EQ (m->getVoiceAndProgramConnectionCount(), 4);
    EXPECT_EQ (m->getVoiceConnectionCount(), 3);
}

TEST_F (Manager, DensePatchGivesEverySourceARunPosition)
{
    // Every slot of a drum program that has outputs feeds the FakeDestination.
    int sources = 0;
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        if (getModuleOutputCount (getSlotModuleType (slot)) > 0)
        {
            // All sources feed the same input, so the connection count of that input must equal
            // the number of sources.
            ASSERT_GE (m->addConnection (1, slot, 0, 0, kSlotFakeDestination, 0, 16256, 0, 0), 0) << slot;
            ++sources;
        }
    // Guards the test itself: with few sources the checks below would pass without exercising a
    // dense run order.
    ASSERT_GT (sources, 36);
    EXPECT_EQ (m->getModuleCount(), sources);
    std::set<int> slots;
    for (int p = 0; p < m->getModuleCount(); ++p)
    {
        const int slot = m->getRunOrderSlot (p);
        // The insert reports false for a slot seen before. With the module count equal to the
        // number of sources, having no repeats means that no position is wasted. The next check
        // confirms that slot-to-position and position-to-slot agree.
        EXPECT_TRUE (slots.insert (slot).second) << "slot " << slot << " placed twice";
        EXPECT_EQ (m->getSlotPosition (slot), p);
    }
    EXPECT_EQ (m->getInputConnectionCount (slotInputBase (kSlotFakeDestination)), sources);
    EXPECT_EQ (m->getSlotPosition (kSlotFakeDestination), -1);
}

TEST_F (Manager, AFreshManagerHasNoPositionsToRemap)
{
    EXPECT_EQ (m->getFirstConnection (kVca1), 255);
    EXPECT_EQ (m->getSlotPosition (kVca1), -1);
    ModuleConnection c;
    c.pack (0, kEnv1, 0, 0, kVca1, 1, 0, 0, 0, 0);
    // Left uninitialised on purpose of the check: the insert has to write all kMaxConnections
    // entries, including those with no old position behind them.
    uint8_t remap[kMaxConnections];
    ASSERT_TRUE (m->insertConnection (0, c, remap));
    for (int i = 0; i < kMaxConnections; ++i)
        EXPECT_EQ (remap[i], 255) << i;
}

TEST_F (Manager, InsertAndRemoveFillTheRemapTable)
{
    ASSERT_GE (m->addConnection (4, kKeyboard, 0, 0, kOsc1, 2, 0, 0, 0), 0);
    ASSERT_GE (m->addConnection (0, kEnv1, 0, 0, kVca1, 1, 0, 0, 0), 0);
    // Positions now: Keyboard 0, Envelope 1 1, Vca 1 2.
    ModuleConnection c;
    // The caller chooses the index. Input 2 of Vca 1 sorts after input 1, so index 2 keeps the
    // list in key order.
    c.pack (0, kEnv2, 0, 0, kVca1, 2, 0, 0, 0, 0);
    uint8_t remap[kMaxConnections];
    ASSERT_TRUE (m->insertConnection (2, c, remap));
    EXPECT_EQ (m->getSlotPosition (kEnv2), 2);
    // The table is indexed by old run position and holds the new one. Envelope 2 takes position 2,
    // so Vca 1 moves from 2 to 3 while Keyboard and Envelope 1 stay. Old position 3 did not exist
    // and reads 255.
    EXPECT_EQ (remap[0], 0);
    EXPECT_EQ (remap[1], 1);
    EXPECT_EQ (remap[2], 3);
    EXPECT_EQ (remap[3], 255);

    m->removeConnection (0, remap); // the Keyboard connection
    EXPECT_EQ (m->getSlotPosition (kKeyboard), -1);
    // The Keyboard lost its single connection and left the run order, so its old position 0 maps
    // to 255 and the three modules behind it each move down by one.
    EXPECT_EQ (remap[0], 255);
    EXPECT_EQ (remap[1], 0);
    EXPECT_EQ (remap[2], 1);
    EXPECT_EQ (remap[3], 2);

    // Index 7 is past the end of a two-entry list, and the call leaves the list alone.
    m->removeConnection (7, remap);
    EXPECT_EQ (m->getConnectionCount(), 2);
}

TEST_F (Manager, FindSetAndDisconnect)
{
    ASSERT_GE (m->addConnection (4, kKeyboard, 0, 0, kOsc1, 2, 10, 0, 0), 0);
    ASSERT_GE (m->addConnection (0, kEnv1, 0, 3, kVca1, 1, 20, 0, 0), 0);
    EXPECT_EQ (m->findConnection (kEnv1, 0, 3, kVca1, 1), 1);
    // The sub-index is part of the match: the same ports with sub-index 0 instead of 3 find
    // nothing.
    EXPECT_EQ (m->findConnection (kEnv1, 0, 0, kVca1, 1), -1);
    // The key takes the destination first and the sub-index before the source, unlike the find
    // call above, which starts with the source.
    EXPECT_EQ (m->indexOfConnectionKey (makeConnectionKey (kVca1, 1, 3, kEnv1, 0)), 1);
    EXPECT_EQ (m->findConnectionByKey (makeConnectionKey (kVca1, 1, 3, kEnv1, 0)), m->getConnection (1));
    EXPECT_EQ (m->findConnectionByKey (makeConnectionKey (kVca1, 2, 3, kEnv1, 0)), nullptr);
    EXPECT_EQ (m->indexOfConnectionKey (1), -1);

    // Returns the index of the connection it changed, or -1 when none matches; it does not create
    // one.
    EXPECT_EQ (m->setConnectionValues (kEnv1, 0, 3, kVca1, 1, -100, 77, 2), 1);
    EXPECT_EQ (m->getConnection (1)->getAmountValue(), -100);
    EXPECT_EQ (m->getConnection (1)->getSecondValue(), 77);
    EXPECT_EQ (m->getConnection (1)->getMode(), 2);
    EXPECT_EQ (m->setConnectionValues (kEnv2, 0, 3, kVca1, 1, 0, 0, 0), -1);
    m->setAmount (0, 555);
    m->setMode (0, 1);
    m->setSecondValue (0, -2);
    EXPECT_EQ (m->getConnection (0)->getAmountValue(), 555);
    EXPECT_EQ (m->getConnection (0)->getMode(), 1);
    EXPECT_EQ (m->getConnection (0)->getSecondValue(), -2);

    EXPECT_EQ (m->disconnect (kEnv2, 0, 3, kVca1, 1), -1);
    EXPECT_EQ (m->getConnectionCount(), 2);
    // Returns the index the connection had before it was removed. The run order is rebuilt as part
    // of the call, which is why Envelope 1 is then at position 0.
    EXPECT_EQ (m->disconnect (kKeyboard, 0, 0, kOsc1, 2), 0);
    EXPECT_EQ (m->getConnectionCount(), 1);
    EXPECT_EQ (m->getRunOrderSlot (0), kEnv1);

    EXPECT_EQ (m->getConnection (-1), nullptr);
    EXPECT_EQ (m->getConnection (80), nullptr);
    // The bound is the capacity of 80, not the current count: index 79 gives a pointer although
    // one connection is left. Code that walks the list must stop at getConnectionCount, not at a
    // null pointer.
    EXPECT_NE (m->getConnection (79), nullptr);
}

TEST_F (Manager, RemoveConnectionsOfModule)
{
    ASSERT_GE (m->addConnection (4, kKeyboard, 0, 0, kOsc1, 2, 0, 0, 0), 0);
    ASSERT_GE (m->addConnection (1, kOsc1, 0, 0, kVca1, 0, 0, 0, 0), 0);
    ASSERT_GE (m->addConnection (0, kEnv1, 0, 0, kVca1, 1, 0, 0, 0), 0);

    m->removeConnectionsOfModule (kVca2);
    EXPECT_EQ (m->getConnectionCount(), 3);

    // Connections go whether the module is their source or their destination, so both the Keyboard
    // and the Vca connection disappear. Envelope 1 and Vca 1 remain in the run order.
    m->removeConnectionsOfModule (kOsc1);
    ASSERT_EQ (m->getConnectionCount(), 1);
    EXPECT_EQ (m->getConnection (0)->getSourceModule(), kEnv1);
    EXPECT_EQ (m->getModuleCount(), 2);
}

TEST_F (Manager, LoadSkipsBadRecordsClearsLowSubIndicesAndSorts)
{
    // The filler words make a loader that ignores its start offset read wrong records.
    std::vector<int16_t> words (4, 99); // records start at word 4
    auto append = [&words] (const std::vector<int16_t>& r) { words.insert (words.end(), r.begin(), r.end()); };
    append (recordOf (0, kModuleEnvelope, 0, 0, 0, kModuleVca, 0, 1, 6));         // sub-index 6 stays
    append (recordOf (0, kModuleOscillator, 9, 0, 0, kModuleVca, 0, 0));          // no such oscillator
    append (recordOf (0, kModuleKeyboard, 0, 0, 0, kModuleOscillator, 0, 2, 3));  // sub-index 3 becomes 0
    append (recordOf (0, kModuleOscillator, 0, 0, 0, kModuleVca, 0, 9));          // no input 9

    ModuleConnection list[kMaxConnections];
    // The result is the number of records not taken, here 1 of 2. The third argument is 0 while
    // more records are to follow: the accepted one is held as pending and the live count stays 0.
    EXPECT_EQ (m->loadConnections (words.data(), 2, 0, 4, list), 1);
    EXPECT_EQ (m->getPendingCount(), 1);
    EXPECT_EQ (m->getConnectionCount(), 0);
    // The second batch starts two eight-word records further on. Passing 1 finishes the load:
    // pending connections become the live list, and the skipped count covers both calls.
    EXPECT_EQ (m->loadConnections (words.data(), 2, 1, 4 + 16, list), 1);
    EXPECT_EQ (m->getSkippedRecordCount(), 2);
    EXPECT_EQ (m->getPendingCount(), 0);
    ASSERT_EQ (m->getConnectionCount(), 2);
    // The manager works in the caller's array rather than in a copy, so that array has to stay
    // valid for as long as the manager uses the list.
    EXPECT_EQ (m->getConnection (0), list);
    // Loaded second but sorted first, since destination slot 1 comes before slot 20.
    EXPECT_EQ (m->getConnection (0)->getDestinationModule(), kOsc1);
    EXPECT_EQ (m->getConnection (0)->getSourceSubOutput(), 0);
    EXPECT_EQ (m->getConnection (1)->getDestinationModule(), kVca1);
    EXPECT_EQ (m->getConnection (1)->getSourceSubOutput(), 6);
    EXPECT_EQ (m->getRunOrderSlot (0), kKeyboard);
}

TEST_F (Manager, LoadKeepsAtMostEightyRecords)
{
    std::vector<int16_t> words;
    for (int i = 0; i < 100; ++i)
    {
        // The instance cycles through 0 to 8, the oscillators that exist, so no record is refused
        // as invalid and the limit alone decides how many are kept.
        const auto r = recordOf (0, kModuleOscillator, i % 9, 0, 0, kModuleVca, 0, 0, 0, i);
        words.insert (words.end(), r.begin(), r.end());
    }
    // Of 100 good records 80 fit, so 20 are reported as not taken. A null list is accepted as
    // well.
    EXPECT_EQ (m->loadConnections (words.data(), 100, 1, 0, nullptr), 20);
    EXPECT_EQ (m->getConnectionCount(), 80);
    EXPECT_EQ (m->loadConnections (words.data(), 5, 1, 0, nullptr), 0) << "a new load starts a new list";
    EXPECT_EQ (m->getConnectionCount(), 5);
}

TEST (ConnectionWordsRegion, EachManagerKeepsItsOwnCountAndTheRegionBound)
{
    ConnectionManager a, b;
    // The first region has 8 extra words filled with 7, which would change if a write ran past the
    // bound.
    std::vector<int16_t> regionA (kConnectionRegionWords + 8, 7), regionB (kConnectionRegionWords, 7);
    std::vector<int16_t> chunk (200, 1);
    EXPECT_EQ (a.appendConnectionWords (regionA.data(), chunk.data(), 200, false), 200);
    EXPECT_EQ (b.appendConnectionWords (regionB.data(), chunk.data(), 100, false), 100);
    // The return value is the running total. The 200 words already there plus 200 more exceed the
    // region, so the total stops at its size and the excess is dropped. The last argument ends the
    // transfer, so the next append starts counting from 0 and returns 10.
    EXPECT_EQ (a.appendConnectionWords (regionA.data(), chunk.data(), 200, true), kConnectionRegionWords);
    EXPECT_EQ (regionA[kConnectionRegionWords - 1], 1);
    EXPECT_EQ (regionA[kConnectionRegionWords], 7) << "nothing past the region";
    EXPECT_EQ (b.getConnectionWordCount(), 100);
    EXPECT_EQ (a.appendConnectionWords (regionA.data(), chunk.data(), 10, false), 10);
}

TEST (ModuleManagerTest, OwnsItsProgramImage)
{
    auto mm = std::make_unique<ModuleManager>();
    EXPECT_EQ (mm->getModeFlag(), 1);
    EXPECT_EQ (mm->mManagerFlag, 1);
    EXPECT_EQ (mm->getSlotBlock (0), mm->getParameterImage().mWords);
    EXPECT_EQ (mm->getSlotBlock (1), mm->getParameterImage().mWords + 40);
    // Not all slots own a block in the image, so callers have to expect null.
    EXPECT_EQ (mm->getSlotBlock (55), nullptr);
    EXPECT_EQ (mm->getConnectionCount(), 0);
    // Its live list can sit in the image's Connections region.
    mm->setConnectionArray (reinterpret_cast<ModuleConnection*> (mm->getSlotBlock (kSlotConnections)));
    EXPECT_EQ (mm->addConnection (1, kOsc1, 0, 0, kVca1, 0, 1, 0, 0), 0);
    // The same address shows that the connection was written straight into the image, with no
    // separate list to copy back.
    EXPECT_EQ (reinterpret_cast<int16_t*> (mm->getConnection (0)), mm->getSlotBlock (kSlotConnections));
}
} // namespace
