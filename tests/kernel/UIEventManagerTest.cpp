// The UI event manager's parameter road, pads, notices and module-graph
// edits: what each view action sends to the kernel (the slots in the GUI
// command queue) and what it changes in the GUI-side copies.
#include "UIEventManagerFixture.h"

using namespace VELTRUM;
using namespace VELTRUM::uievent_test;
namespace kc = VELTRUM::KernelCommand;

namespace
{
// View actions and the exact slots they put into the GUI queue.
TEST_F (UIEventManagerTest, EachPadAndNoticeActionSendsItsCommandStream)
{
    // A case holds a name, the action, the slots it must produce, and optionally a check of the
    // GUI-side state and a step run beforehand. A slot is written as its byte count followed by
    // its words, the header first. The count covers the header, so 4 is a bare header and 12 a
    // header with two more words. hdr packs its four bytes lowest first: parameter 2600 goes out
    // as 40 in byte 1 and 10 in byte 2. Pads are numbered from note 60, so pad 2 becomes 62 and
    // pad 15 becomes 75.
    const std::vector<ActionCase> cases = {
        { "pad note-on at the default velocity", [] (auto& m) { m.padNoteOn (2); }, { { 4, hdr (91, 144, 62, 64) } } },
        { "pad trigger: note-on then note-off", [] (auto& m) { m.triggerPad (0); },
          { { 4, hdr (91, 144, 60, 64) }, { 4, hdr (91, 128, 60, 64) } } },
        { "pad pressure", [] (auto& m) { m.sendPadPressure (15, 99); }, { { 4, hdr (91, 160, 75, 99) } } },
        { "pad touch", [] (auto& m) { m.sendPadTouch (3, 1); }, { { 4, hdr (83, 31, 63, 1) } } },
        { "pad button", [] (auto& m) { m.pressPadButton (4); }, { { 4, hdr (83, 32, 64, 0) } } },
        { "controller check", [] (auto& m) { m.sendControllerCheck(); }, { { 4, hdr (83, 33, 0, 0) } } },
        { "load finished (kit)", [] (auto& m) { m.sendLoadFinished (2); }, { { 4, hdr (83, 17, 2, 0) } } },
        { "motion lanes all changed", [] (auto& m) { m.sendMotionLaneChanged (16, 39); }, { { 4, hdr (83, 44, 16, 39) } } },
        { "edit end", [] (auto& m) { m.sendEditEnd (1234, 0.5f); },
          { { 12, hdr (211, 36, 12, 0), 1234, (uint32_t) kc::floatBits (0.5f) } } },
        { "display text", [] (auto& m) { m.sendDisplayText ("Kick", true, false, 7, 9); },
          { { 12, hdr (211, 3, 12, 0), hdr (1, 0, 7, 9), hdr ('K', 'i', 'c', 'k') } } },
        { "set parameter sent: flags in byte 3", [] (auto& m) { m.setParameter (2600, 0.25f, true, true, false, false, true, true, false); },
          { { 8, hdr (140, 2600 & 0xFF, 2600 >> 8, 1 | 4 | 8), (uint32_t) kc::floatBits (0.25f) } },
          [this] { EXPECT_TRUE (store.values.empty()) << "sent, not kept"; } },
        { "set parameter kept and sent: the image word and the wheel handler take it",
          [] (auto& m) { m.setParameter (12, 0.5f, true, false, true, false, false, false, true); },
          { { 8, hdr (140, 12, 0, 16), (uint32_t) kc::floatBits (0.5f) } },
          [this] {
              // The assertion guards the indexing below; a failure leaves this lambda at once
              // instead of reading an empty list.
              ASSERT_EQ (images.words.size(), 1u);
              EXPECT_EQ (images.words[0].slot, 12);
              // Image words run up to 16256 at full scale, so 0.5 is kept as 8128, while the slot
              // and the wheel handler carry the plain float.
              EXPECT_EQ (images.words[0].value, 8128);
              EXPECT_EQ (library.wheel, (std::vector<std::pair<int, float>> { { 12, 0.5f } }));
          } },
        { "set parameter stored only: nothing is sent, the wheel handler does not hear it",
          [] (auto& m) { m.setParameter (13, 0.25f, false, false, false, false, false, false, false); }, {},
          [this] {
              // The value is stored although the third flag after it is false: with the send flag
              // also false, the GUI-side store is where the edit ends up. The next case in spirit
              // is the sent one above, where the same false third flag leaves the store empty.
              EXPECT_FLOAT_EQ (store.values[13], 0.25f);
              EXPECT_TRUE (library.wheel.empty());
          } },
        { "hi-hat pairs of a kit without hi-hats", [] (auto& m) { m.sendHiHatPairs(); }, { { 4, hdr (83, 16, 0, 0) } } },
        { "change broadcaster to the kernel: a pointer, low word first",
          [] (auto& m) { m.forwardChangeToKernel (reinterpret_cast<const void*> (uintptr_t { 0x1122334455667788 })); },
          { { 12, hdr (211, 15, 12, 0), 0x55667788u, 0x11223344u } } },
    };

    runActions (cases);
}

// 0.5 of 127 is 63.5, and the expected 63 shows that the fraction is cut off, not rounded.
// Rounding up would give 64, which is also the default velocity in the pad cases above, so the two
// would be indistinguishable here.
TEST_F (UIEventManagerTest, FixedPadVelocityIsTruncatedFromTheStoredFraction)
{
    // Both entries have to be set before the note: padNoteOn reads the velocity from the store at
    // the time of the call.
    store.values[2417] = 1.0f;
    store.values[2418] = 0.5f;
    manager.padNoteOn (0);
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 3), 63);
}

TEST_F (UIEventManagerTest, DisplayTextsPassUpTo116Characters)
{
    // The longest text gives 124 bytes: 4 for the header, 4 for the word with the flags and
    // positions, and 116 characters. Byte 2 of the header repeats that length, as it does for
    // "Kick", where 4 + 4 + 4 makes 12.
    EXPECT_TRUE (manager.sendDisplayText (juce::String::repeatedString ("a", 116), false, false, 0, 0));
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].length(), 124);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 2), 124);

    // One character more is refused as a whole: the call returns false and no shortened text
    // reaches the queue.
    EXPECT_FALSE (manager.sendDisplayText (juce::String::repeatedString ("a", 117), false, false, 0, 0));
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, HiHatPairsTakeTheLowestPartnersInOrder)
{
    // Six closed hi-hats (kind 3) and two open ones (kind 4).
    for (int d : { 1, 2, 5, 6, 9, 10 })
        store.values[2464 + d] = 3.0f;
    // Drum 12 is entered before drum 7, yet 7 must be paired first, so the order comes from the
    // drum numbers and not from the order of the edits.
    store.values[2464 + 12] = 4.0f;
    store.values[2464 + 7] = 4.0f;
    manager.sendHiHatPairs();
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    // Byte 2 counts the pairs. Two open hi-hats limit it to 2, and the closed ones on drums 5, 6,
    // 9 and 10 stay without a partner.
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (83, 16, 2, 0));
    // One word per pair follows the header: 4 + 2 * 4 = 12 bytes.
    EXPECT_EQ (slots[0].length(), 12);
    // The closed drum sits in the low byte and the open one in the byte above: 1 with 7, then 2
    // with 12.
    EXPECT_EQ (slots[0].words[2], 1 | 7 << 8);
    EXPECT_EQ (slots[0].words[3], 2 | 12 << 8);

    // Without any hi-hats the command is still sent, as a header with no pair words, so a consumer
    // has to accept an empty list.
    store.values.clear();
    manager.sendHiHatPairs();
    const auto empty = drain();
    ASSERT_EQ (empty.size(), 1u);
    EXPECT_EQ (empty[0].length(), 4);
}

TEST_F (UIEventManagerTest, SetParameterStoresLocallyOnlyWhenAskedTo)
{
    // Sent and not kept: nothing changes on this side.
    EXPECT_TRUE (manager.setParameter (10, 0.5f, true, false, false, false, false, false, false));
    // Sending with the keep flag off must leave both the store and the image alone; the one queued
    // slot is the whole effect.
    EXPECT_TRUE (store.values.empty());
    EXPECT_TRUE (images.words.empty());
    EXPECT_EQ (drain().size(), 1u);

    // Kept: store, host-map display entry and image word; not sent.
    EXPECT_TRUE (manager.setParameter (60, 0.5f, false, false, true, false, false, false, false));
    // One edit lands in three places: the store keeps the fraction 0.5, while the image word and
    // the host-map entry hold it scaled to 8128. Parameter 60 resolves to instrument 1, slot 10,
    // word 5.
    EXPECT_FLOAT_EQ (store.values[60], 0.5f);
    ASSERT_EQ (images.words.size(), 1u);
    EXPECT_EQ (images.words[0].instrument, 1);
    EXPECT_EQ (images.words[0].slot, 10);
    EXPECT_EQ (images.words[0].word, 5);
    EXPECT_EQ (images.words[0].value, 8128);
    EXPECT_FLOAT_EQ (hostMap.entries[60].first, 8128.0f);
    EXPECT_TRUE (drain().empty());

    // The header has two bytes for the id, so 65535 is the largest it can carry and 70000 is
    // turned down.
    EXPECT_FALSE (manager.setParameter (70000, 1.0f, true, false, false, false, false, false, false));
    // With the queue full the call returns false at once rather than waiting. Callers that must
    // get through have to try again, as the two-thread test below does.
    fillQueue();
    EXPECT_FALSE (manager.setParameter (10, 0.5f, true, false, false, false, false, false, false));
}

TEST_F (UIEventManagerTest, DrumMixReSendCoversThirteenIdsInOrder)
{
    // Each id is the drum number plus a fixed offset, so drum 3 with offset 143 gives 146. These
    // offsets are listed in the order in which the ids must be sent, which is not ascending.
    for (int offset : { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 })
        store.values[3 + offset] = 0.25f;
    EXPECT_TRUE (manager.resendDrumMixParameters (3));
    const auto slots = drain();
    const int expected[] = { 146, 162, 178, 290, 306, 322, 194, 210, 226, 76, 92, 42, 60 };
    ASSERT_EQ (slots.size(), 13u);
    for (size_t i = 0; i < 13; ++i)
    {
        const auto h = slots[i].header();
        // The id is put together from two header bytes; 290, for example, arrives as 34 in byte 1
        // and 1 in byte 2.
        EXPECT_EQ (kc::headerByte (h, 1) | kc::headerByte (h, 2) << 8, expected[i]);
        EXPECT_EQ (kc::headerByte (h, 3), 16) << "f4 only";
        EXPECT_EQ (slots[i].words[2], kc::floatBits (0.25f));
    }
}

// Each producer repeats one constant command, so the consumer can recognise a whole slot by its
// contents. Words from two commands mixed in one slot match neither pattern and count as torn.
TEST_F (UIEventManagerTest, CallersOnSeveralThreadsNeverTearASlot)
{
    // The queue takes one producer at a time: the manager's lock makes its
    // callers one. A consumer drains while two threads push.
    constexpr int kEach = 3000;
    std::atomic<bool> done { false };
    // Plain ints are enough here: the consumer thread alone changes them, and the test reads them
    // after joining it.
    int parameters = 0, texts = 0, torn = 0;
    std::thread consumer ([&] {
        KernelCommandSlot s;
        for (;;)
        {
            // The flag is read before draining, not after. Both producers have ended by the time
            // it is set, so the pass that sees it true also empties whatever they left. Reading it
            // after the drain could miss slots pushed in between.
            const bool finished = done.load();
            while (proxy.guiQueue().pop (s))
            {
                // Parameter 0x0A28 is split into 0x28 and 0x0A, and its value must be complete
                // too. For a text, word 0 is the length, word 1 the header and word 2 the flags
                // and positions, so the characters start in word 3.
                if (s.header() == hdr (140, 0x28, 0x0A, 0) && s.length() == 8 && s.words[2] == kc::floatBits (0.5f))
                    ++parameters;
                else if (s.header() == hdr (211, 3, 12, 0) && s.words[3] == (int32_t) hdr ('a', 'b', 'c', 'd'))
                    ++texts;
                else
                    ++torn;
            }
            if (finished)
                return;
            std::this_thread::yield();
        }
    });
    // A full queue is waited out, but not for ever: a torn queue may stay full.
    auto retry = [] (auto&& send) {
        // The limit applies to each send. If the queue never frees up, the test ends with counts
        // that fall short instead of hanging.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! send() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    };
    std::thread a ([&] { for (int i = 0; i < kEach; ++i) retry ([&] { return manager.setParameter (0x0A28, 0.5f, true, false, false, false, false, false, false); }); });
    std::thread b ([&] { for (int i = 0; i < kEach; ++i) retry ([&] { return manager.sendDisplayText ("abcd", false, false, 0, 0); }); });
    // Both producers are joined before done is set; setting it earlier would let the consumer
    // leave while slots were still being pushed.
    a.join();
    b.join();
    done = true;
    consumer.join();
    // Exact counts also catch slots lost or delivered twice, which the torn counter alone would
    // not show.
    EXPECT_EQ (parameters, kEach);
    EXPECT_EQ (texts, kEach);
    EXPECT_EQ (torn, 0);
}

//==============================================================================
// Module graph

TEST_F (UIEventManagerTest, ConnectionsStartAtTheirDefaultAmountAndAreSentWithTheirIndex)
{
    // Slot 10 is a Filter, input 1 its cutoff; slot 20 a Vca.
    EXPECT_EQ (manager.addConnection (1, 14, 0, 10, 1), 0);
    EXPECT_EQ (manager.addConnection (1, 14, 0, 20, 1), 1);
    // The key puts the destination slot highest, then the input, then the source, so sorting by it
    // groups connections by where they arrive. Here that is 10 << 20, 1 << 16 and 14 << 4, or
    // 10551520.
    const int filterKey = KRMUIEventManager::connectionSortKey (14, 0, 10, 1);
    // A filter's cutoff starts at a quarter of full scale, 16256 / 4 = 4064, while the Vca input
    // starts at the full 16256.
    EXPECT_EQ (manager.getConnectionAmount (1, filterKey), 4064);
    EXPECT_EQ (manager.getConnectionAmount (1, KRMUIEventManager::connectionSortKey (14, 0, 20, 1)), 16256);
    EXPECT_EQ (filterKey, 10 << 20 | 1 << 16 | 14 << 4);

    const auto slots = drain();
    ASSERT_EQ (slots.size(), 2u);
    // headerCode leaves out the top bit of byte 0: the case table below shows this same command as
    // 15 | 128.
    EXPECT_EQ (kc::headerCode (slots[0].header()), 15);
    EXPECT_EQ (kc::headerByte (slots[0].header(), 1), 1);
    EXPECT_EQ (kc::headerByte (slots[1].header(), 3), 1);
    uint8_t expected[16];
    // The sixteen bytes after the header must equal the image's own record in packed form, so the
    // image and the kernel start from the same connection.
    packConnectionRecordBytes (images.connections[1][1], expected);
    EXPECT_EQ (std::memcmp (&slots[1].words[2], expected, 16), 0);

    EXPECT_TRUE (manager.setConnectionAmount (1, filterKey, 9000));
    // Two bits of the mode are kept: 6 is binary 110, which leaves 2 in the image and in the
    // command.
    EXPECT_TRUE (manager.setConnectionMode (1, filterKey, 6));
    EXPECT_EQ (manager.getConnectionAmount (1, filterKey), 9000);
    EXPECT_EQ (manager.getConnectionMode (1, filterKey), 2);
    EXPECT_NEAR (manager.getConnectionAmountNormalised (1, filterKey), 9000.0f / 16256.0f, 1e-6);
    auto edits = drain();
    ASSERT_EQ (edits.size(), 2u);
    EXPECT_EQ (kc::headerCode (edits[0].header()), 13);
    // The amount fills two bytes, so the comparison is limited to the low half of the word.
    EXPECT_EQ (edits[0].words[2] & 0xFFFF, 9000);
    EXPECT_EQ (kc::headerCode (edits[1].header()), 44);
    EXPECT_EQ (edits[1].words[2], 2);

    // An unknown key changes nothing: the setter returns false and the getter answers 0. The count
    // of one after the removals below also proves that this call sent nothing.
    EXPECT_FALSE (manager.setConnectionAmount (1, 12345, 1));
    EXPECT_EQ (manager.getConnectionMode (1, 12345), 0);
    EXPECT_TRUE (manager.removeConnection (1, 14, 0, 10, 1));
    // The second removal finds no match and must stay silent, so a single command with the index 0
    // is expected from the two calls.
    EXPECT_FALSE (manager.removeConnection (1, 14, 0, 10, 1));
    edits = drain();
    ASSERT_EQ (edits.size(), 1u);
    EXPECT_EQ (kc::headerCode (edits[0].header()), 16);
    EXPECT_EQ (kc::headerByte (edits[0].header(), 3), 0);
}

TEST_F (UIEventManagerTest, ModuleAndEffectEditsUpdateTheImageAndSendTheConvertedWords)
{
    struct Case { const char* name; std::function<bool (KRMUIEventManager&)> edit; int imageSlot; std::vector<int> sentSlots; };
    // An edit of either Vca, slot 20 or 21, sends both, though the image changes in the edited
    // slot alone. Effects are addressed through module slots: insert 1 of a drum is slot 49 and
    // return effect 3 of the project is slot 69.
    const std::vector<Case> cases = {
        { "oscillator word", [] (auto& m) { return m.setModuleParameter (3, 1, 6, 100, true); }, 1, { 1 } },
        { "second Vca: both Vcas are sent", [] (auto& m) { return m.setModuleParameter (3, 21, 6, 100, true); }, 21, { 20, 21 } },
        { "first Vca", [] (auto& m) { return m.setModuleParameter (3, 20, 6, 100, true); }, 20, { 20, 21 } },
        { "stored only", [] (auto& m) { return m.setModuleParameter (3, 1, 6, 100, false); }, 1, {} },
        { "drum insert effect 1", [] (auto& m) { return m.setEffectParameter (3, 1, 6, 100); }, 49, { 49 } },
        { "project return effect 3", [] (auto& m) { return m.setEffectParameter (0, 3, 6, 100); }, 69, { 69 } },
    };
    for (const auto& c : cases)
    {
        // The counts below are exact, so image words and slots from the previous case have to go
        // first.
        images.words.clear();
        drain();
        EXPECT_TRUE (c.edit (manager)) << c.name;
        ASSERT_EQ (images.words.size(), 1u) << c.name;
        EXPECT_EQ (images.words[0].slot, c.imageSlot) << c.name;
        const auto slots = drain();
        ASSERT_EQ (slots.size(), c.sentSlots.size()) << c.name;
        for (size_t i = 0; i < slots.size(); ++i)
        {
            // Slot 69 belongs to the project, which is addressed as program 0; the other cases
            // edit drum 3.
            const int program = c.imageSlot == 69 ? 0 : 3;
            EXPECT_EQ ((uint32_t) slots[i].words[1], hdr (0xD4, program, c.sentSlots[i], 1)) << c.name;
            // The kernel does not get the image's own numbering: word 6 with value 100 goes out as
            // value id 10 with value 200.
            EXPECT_EQ (slots[i].words[2], 10) << c.name << ": value id";
            EXPECT_EQ (slots[i].words[3], 200) << c.name << ": converted value";
        }
    }
    // A drum's inserts are 0 and 1, so index 2 is refused. Like the rejected word below, it must
    // leave the queue empty.
    EXPECT_FALSE (manager.setEffectParameter (3, 2, 0, 0)) << "a drum has two inserts";
    EXPECT_FALSE (manager.setModuleParameter (3, 1, 31, 0, true)) << "a word the type does not take";
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, AnEffectTypeIsMirroredIntoTheValueStoreAndPushed)
{
    // Insert 1 of drum 3 holds type 40, on, at half level.
    auto* block = images.effectBlocks[3][1];
    // The type lives in the high byte of word 11. Word 7 is the on switch and word 9 the level,
    // where 8128 of 16256 is one half.
    block[11] = (int16_t) (40 << 8);
    block[7] = 1;
    block[9] = 8128;
    // A type of -1 keeps the one in the block, so this call just mirrors the block into the store
    // and pushes it.
    EXPECT_TRUE (manager.setEffectType (3, 1, true, false, -1));
    EXPECT_EQ (block[11] >> 8, 40) << "unchanged";
    // The store counts drums from 0, hence + 2 for drum 3, and numbers the types differently from
    // the block: 40 becomes 18, 34 becomes 12 and 28 becomes 6, each 22 lower.
    EXPECT_FLOAT_EQ (store.values[852 + 2], 18.0f);
    const int base = fxSlotParameterBase (2, 1);
    EXPECT_FLOAT_EQ (store.values[base + 11], 0.5f);
    EXPECT_FLOAT_EQ (store.values[base + 10], 1.0f);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "slot 49" }));

    // A new type rebuilds the block.
    EXPECT_TRUE (manager.setEffectType (3, 1, true, true, 34));
    // Going through uint16_t keeps the shift from carrying a sign into the type byte.
    EXPECT_EQ ((uint16_t) block[11] >> 8, 34);
    EXPECT_FLOAT_EQ (store.values[852 + 2], 12.0f);

    // Return 2 of the project is effect 0 of its own group.
    images.effectBlocks[0][3][11] = (int16_t) (28 << 8);
    // The project's returns have their own place in the store: block 3 of program 0 is mirrored at
    // 835, not in the drums' range from 852.
    EXPECT_TRUE (manager.setEffectType (0, 3, false, false, -1));
    EXPECT_FLOAT_EQ (store.values[835], 6.0f);
    EXPECT_FALSE (manager.setEffectType (3, 2, true, false, -1));
}

TEST_F (UIEventManagerTest, EachModuleGraphActionSendsItsCommandStreamAndChangesTheImage)
{
    // Slot 10 is a Filter (input 1 its cutoff), slot 20 a Vca; the optional
    // module slot 33 is removed by its section, type and instance.
    const int stereoFilter = moduleSlotIndex (kSectionVoice, kModuleStereoFilter, 0);
    // This runs before the action in the cases that need an existing connection. Their expected
    // streams leave out its own add command, and they rely on it taking index 0.
    auto withConnection = [] (KRMUIEventManager& m) { m.addConnection (1, 14, 0, 10, 1); };
    // The key names the connection that withConnection makes. The case without that step uses the
    // same key to show that an edit of a missing connection sends nothing.
    const int key = KRMUIEventManager::connectionSortKey (14, 0, 10, 1);
    const std::vector<ActionCase> cases = {
        { "connection into a filter's cutoff: a quarter of full scale", [] (auto& m) { m.addConnection (1, 14, 0, 10, 1); },
          { { 20, hdr (15 | 128, 1, 0, 0) } },
          [this] {
              ASSERT_EQ (images.connections[1].size(), 1u);
              EXPECT_EQ (images.connections[1][0].getAmountValue(), 4064);
          } },
        { "connection into input 1 of a stereo filter: full scale",
          [stereoFilter] (auto& m) { m.addConnection (2, 14, 0, stereoFilter, 1); }, { { 20, hdr (15 | 128, 2, 0, 0) } },
          [this] { EXPECT_EQ (images.connections[2][0].getAmountValue(), 16256); } },
        { "second connection: its index in byte 3", [] (auto& m) { m.addConnection (1, 14, 0, 20, 1); },
          { { 20, hdr (15 | 128, 1, 0, 1) } }, {}, withConnection },
        { "connection amount", [key] (auto& m) { m.setConnectionAmount (1, key, 9000); }, { { 6, hdr (13 | 128, 1, 0, 0), 9000 } },
          [this] { EXPECT_EQ (images.connections[1][0].getAmountValue(), 9000); }, withConnection },
        { "connection mode: two bits", [key] (auto& m) { m.setConnectionMode (1, key, 6); }, { { 6, hdr (44 | 128, 1, 0, 0), 2 } },
          [this] { EXPECT_EQ (images.connections[1][0].getMode(), 2); }, withConnection },
        { "connection removed", [] (auto& m) { m.removeConnection (1, 14, 0, 10, 1); }, { { 4, hdr (16, 1, 0, 0) } },
          [this] { EXPECT_TRUE (images.connections[1].empty()); }, withConnection },
        { "no such connection: nothing", [key] (auto& m) { m.setConnectionAmount (1, key, 1); }, {} },
        { "optional module added: its block is pushed", [] (auto& m) { m.addModule (4, 33, 0, 10, 10); },
          { { 12, hdr (71 | 128, 4, 0, 8) } }, [this] { EXPECT_EQ (images.modules[4], (std::vector<int> { 33 })); } },
        { "optional module removed: the slot notice", [] (auto& m) { m.removeModule (4, 33); },
          { { 8, hdr (34, 4, (int) moduleSectionOfSlot (33), getSlotModuleType (33)), (uint32_t) moduleInstanceOfSlot (33) } },
          [this] { EXPECT_TRUE (images.modules[4].empty()); }, [] (auto& m) { m.addModule (4, 33, 0, 10, 10); } },
        { "effect type changed: the block is rebuilt, mirrored and pushed", [] (auto& m) { m.setEffectType (3, 1, true, true, 34); },
          { { 12, hdr (71 | 128, 3, 0, 8) } },
          [this] {
              EXPECT_EQ ((uint16_t) images.effectBlocks[3][1][11] >> 8, 34);
              EXPECT_FLOAT_EQ (store.values[852 + 2], 12.0f);
              EXPECT_EQ (images.pushes, (std::vector<std::string> { "slot 49" }));
          } },
    };
    runActions (cases);
}

TEST_F (UIEventManagerTest, TheEightyFirstConnectionIsRefusedAndNothingIsSent)
{
    // Sources 1 to 40 with outputs 0 and 1 give 80 different connections, so none repeats another.
    // Each add must return the next index, from 0 to 79.
    for (int i = 0; i < 80; ++i)
        ASSERT_EQ (manager.addConnection (2, 1 + i % 40, i / 40, 20, 1), i);
    drain();
    // This connection is new as well, so the -1 comes from the full list and not from a duplicate.
    // The drain before it makes the empty queue below meaningful.
    EXPECT_EQ (manager.addConnection (2, 3, 3, 21, 1), -1);
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerTest, OptionalModulesAreAddedAndRemovedInImageAndKernel)
{
    EXPECT_TRUE (manager.addModule (4, 33, 0, 10, 10));
    auto slots = drain();
    ASSERT_FALSE (slots.empty());
    EXPECT_EQ (kc::headerCode (slots[0].header()), 71);

    EXPECT_TRUE (manager.removeModule (4, 33));
    slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (kc::headerCode (slots[0].header()), 34);
    // The module has already left the image, so a second removal returns false and no further slot
    // notice goes out.
    EXPECT_FALSE (manager.removeModule (4, 33)) << "no such module";
    EXPECT_TRUE (drain().empty());
}

// An edit that cannot be queued is not undone. The image stays ahead of the kernel, a retry asks
// for the program to be reloaded once there is room, and the reload answer pushes the image again,
// including the edit.
TEST_F (UIEventManagerTest, ARefusedEditIsRepairedByReloadingTheWholeProgram)
{
    manager.setKernelReady (0xFFFF);
    fillQueue();
    // The index is returned as for a successful add, so a caller cannot tell from it that the
    // command did not go out; the scheduled retry is the sign of that.
    EXPECT_EQ (manager.addConnection (5, 14, 0, 20, 1), 0) << "the image keeps the edit";
    EXPECT_TRUE (manager.isRetryScheduled());

    manager.retryPendingRequest(); // still full: the reload waits
    EXPECT_TRUE (manager.isRetryScheduled());
    EXPECT_EQ (manager.getPendingReload(), 0);

    drain();
    manager.retryPendingRequest();
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    // The retry sends a reload request for program 5, marked with 0x80 in its byte, and does not
    // repeat the connection command itself.
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 5 | 0x80));

    images.pushes.clear();
    // Programs count from 1 and the mask's bits from 0, so bit 4 stands for program 5. The program
    // is pushed before its connections.
    manager.programsReloaded (1 << 4);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 5", "connections 5" }));
    bool ready = false;
    // The pushes may put other slots in the queue as well, so the notice for program 5 is searched
    // for rather than expected at a fixed place.
    for (auto& s : drain())
        ready = ready || s.header() == hdr (35, 5 | 0x80);
    EXPECT_TRUE (ready);
    EXPECT_FALSE (manager.isRetryScheduled());
}
} // namespace
