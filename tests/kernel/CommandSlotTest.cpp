// Byte-exact command slots from every encoder of the command proxy. The
// expected words are written out from the command table, not from the code.
#include "kernel/AudioKernelProxy.h"
#include "engine/model/ProgramLayout.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
// Names the proxy queue a command must land in. The table test pops its slot from that queue, then
// checks that all three are empty.
enum class Queue { realtime, gui, event };

// One row of the encoder table. The send function runs on a new proxy and must return true; the
// slot it queued is then compared with the expected words, and the name labels a failure.
struct SlotCase
{
    const char* name;
    Queue queue;
    std::function<bool (AudioKernelProxy&)> send;
    // Word 0 counts the bytes in use after itself, header included: a parameter is 4 + 4 = 8,
    // while a connection amount is 4 + 2 = 6 although its value fills a whole word.
    std::vector<uint32_t> expected; // words 0.., the rest of the 33 must be 0
};

// Gives the bit pattern of a float as the slot carries it: 0.5f becomes 0x3F000000. Copying the
// bytes avoids reading a float through an integer pointer, which the language does not allow.
uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, 4);
    return b;
}

// Returns a reference, so a pop on the result takes the slot out of the proxy itself. Any value
// other than realtime or gui selects the event queue.
VKCommandQueue& queueOf (AudioKernelProxy& p, Queue q)
{
    return q == Queue::realtime ? p.realtimeQueue() : q == Queue::gui ? p.guiQueue() : p.eventQueue();
}

// Compares the whole slot, not just its stated length, so stale words behind a short command fail
// too. Each mismatch is reported without stopping, which shows all wrong words of a slot at once.
void expectSlot (const KernelCommandSlot& slot, const std::vector<uint32_t>& expected, const char* name)
{
    for (int i = 0; i < KernelCommand::kSlotWords; ++i)
    {
        const uint32_t want = i < (int) expected.size() ? expected[(size_t) i] : 0u;
        // The words are signed in the slot; the cast compares bit patterns, so a payload of -5
        // matches 0xFFFFFFFB.
        EXPECT_EQ ((uint32_t) slot.words[i], want) << name << ": word " << i;
    }
}

// Every byte differs from the others, so a swapped word or a reversed byte order shows up in the
// comparison.
const int32_t kRecord[4] = { 0x11223344, 0x55667788, 0x01020304, 0x0A0B0C0D };
} // namespace

TEST (CommandSlots, EveryEncoderBuildsTheDocumentedSlot)
{
    // The header in word 1 has the command in its low byte and the arguments above it. Parameter
    // 3212 is 0x0C8C and takes bits 8-23; the five flags start at bit 24, so true, false, true,
    // false, true gives 0x15 and the header is 0x150C8C8C. Program start and stop send 0x80 plus
    // the program number: 3 becomes 0x83, and 0 for all becomes 0x80.
    const std::vector<SlotCase> cases = {
        { "setParameter 3212 = 0.5, flags f0 f2 f4", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendSetParameter (3212, 0.5f, true, false, true, false, true); },
          { 8, 0x8Cu | (3212u << 8) | (0x15u << 24), bitsOf (0.5f) } },
        { "setParameter 3212 = 0.5, no flags", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendSetParameter (3212, 0.5f, false, false, false, false, false); },
          { 8, 0x8Cu | (3212u << 8), 0x3F000000u } },
        { "connection amount", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendConnectionAmount (16, 79, (int16_t) 8128); },
          { 6, 0x8Du | (16u << 8) | (79u << 24), 8128u } },
        { "connection amount, negative value keeps its low 16 bits", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendConnectionAmount (1, 2, (int16_t) -2); },
          { 6, 0x8Du | (1u << 8) | (2u << 24), 0xFFFEu } },
        { "connection mode", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendConnectionMode (3, 5, (int16_t) 2); },
          { 6, 0xACu | (3u << 8) | (5u << 24), 2u } },
        { "add connection", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendAddConnection (4, 7, kRecord); },
          { 20, 0x8Fu | (4u << 8) | (7u << 24), 0x11223344u, 0x55667788u, 0x01020304u, 0x0A0B0C0Du } },
        { "remove connection", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendRemoveConnection (4, 7); },
          { 4, 16u | (4u << 8) | (7u << 24) } },
        { "program stop, all", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendProgramStop (0); },
          { 4, 33u | (0x80u << 8) } },
        { "program stop, drum 16", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendProgramStop (16); },
          { 4, 33u | (0x90u << 8) } },
        { "program start, drum 3", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendProgramStart (3); },
          { 4, 35u | (0x83u << 8) } },
        { "module words, two indices", Queue::gui,
          [] (AudioKernelProxy& p) { const int32_t v[2] = { 100, -5 }; return p.sendModuleWords (2, 20, "\x05\x09", v); },
          { 16, 0xD4u | (2u << 8) | (20u << 16) | (2u << 24), 0x0905u, 100u, (uint32_t) -5 } },
        { "module words, four indices (no end byte)", Queue::gui,
          [] (AudioKernelProxy& p) { const char idx[4] = { 1, 2, 3, 4 }; const int32_t v[4] = { 7, 8, 9, 10 };
                                     // The index array has no terminating zero, so reading must
                                     // stop after the fourth index. The indices share one word,
                                     // the first in the lowest byte, and the length is 4 + 4 + 4 x
                                     // 4 = 24. With fewer indices that word is filled with zeros:
                                     // 5 and 9 give 0x0905.
                                     return p.sendModuleWords (0, 70, idx, v); },
          { 24, 0xD4u | (0u << 8) | (70u << 16) | (4u << 24), 0x04030201u, 7u, 8u, 9u, 10u } },
        { "module words, empty index string", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendModuleWords (1, 3, "", nullptr); },
          { 8, 0xD4u | (1u << 8) | (3u << 16) } },
        { "module data, 2 bytes: one slot of length 10, last, chunk 0", Queue::gui,
          [] (AudioKernelProxy& p) { const int16_t d[1] = { 0x1234 }; return p.sendModuleData (33, 2, 0, 1, d, 2, false); },
          { 10, 0xC7u | (0u << 8) | (2u << 16) | (33u << 24), 1u | (5u << 8) | (1u << 16), 0x1234u } },
        { "module data, copy only, 6 bytes", Queue::gui,
          [] (AudioKernelProxy& p) { const int16_t d[3] = { 1, -1, 3 }; return p.sendModuleData (4, 0, 9, 2, d, 6, true); },
          { 14, 0xC8u | (9u << 8) | (0u << 16) | (4u << 24), 2u | (7u << 8) | (1u << 16), 0xFFFF0001u, 3u } },
        { "pad MIDI to kernel", Queue::gui,
          [] (AudioKernelProxy& p) { return p.sendPadMidiToKernel (0x99, 60, 100); },
          { 4, 91u | (0x99u << 8) | (60u << 16) | (100u << 24) } },
        { "host MIDI to kernel", Queue::realtime,
          [] (AudioKernelProxy& p) { return p.sendHostMidiToKernel (0x90, 61, 127); },
          { 4, 18u | (0x90u << 8) | (61u << 16) | (127u << 24) } },
        { "sequencer MIDI to kernel", Queue::realtime,
          [] (AudioKernelProxy& p) { return p.sendSequencerMidiToKernel (0x80, 62, 0); },
          { 4, 91u | (0x80u << 8) | (62u << 16) } },
        { "controller MIDI to kernel", Queue::realtime,
          [] (AudioKernelProxy& p) { return p.sendControllerMidiToKernel (0x99, 75, 64); },
          { 4, 92u | (0x99u << 8) | (75u << 16) | (64u << 24) } },
        { "realtime command with payload", Queue::realtime,
          [] (AudioKernelProxy& p) { const int32_t w[2] = { 5, 6 }; return p.sendRealtimeCommand (0x0B0B53, 8, w); },
          { 12, 0x0B0B53u, 5u, 6u } },
        { "realtime 83/11: pattern 4, keep bank", Queue::realtime,
          [] (AudioKernelProxy& p) { return p.sendRealtimeCommand (0x53 | (11 << 8) | (4 << 16) | (0x80 << 24), 0, nullptr); },
          { 4, 0x53u | (11u << 8) | (4u << 16) | (0x80u << 24) } },
        { "MIDI to GUI", Queue::event,
          [] (AudioKernelProxy& p) { return p.sendMidiToGui (0xB0, 7, 99); },
          { 4, 18u | (0xB0u << 8) | (7u << 16) | (99u << 24) } },
        { "event to GUI with payload", Queue::event,
          [] (AudioKernelProxy& p) { const int32_t w[1] = { 42 }; return p.sendEventToGui (0x2453, 4, w); },
          { 8, 0x2453u, 42u } },
        { "short event to GUI", Queue::event,
          [] (AudioKernelProxy& p) { return p.sendShortEventToGui (24, 1, 77); },
          { 4, 83u | (24u << 8) | (1u << 16) | (77u << 24) } },
        { "GUI command from a slot the caller built (83/17: a kit was loaded)", Queue::gui,
          [] (AudioKernelProxy& p) {
              KernelCommandSlot s;
              AudioKernelProxy::makeProductCommand (s, 17, 2, 0);
              return p.sendGuiCommand (s);
          },
          { 4, 0x53u | (17u << 8) | (2u << 16) } },
        { "event from a slot the caller built", Queue::event,
          [] (AudioKernelProxy& p) {
              KernelCommandSlot s;
              const int32_t w = 9;
              // The builder can refuse a payload, so the event is sent only when the slot was
              // really built.
              return AudioKernelProxy::makeSlot (s, 0x5Au, 4, &w) && p.sendEvent (s);
          },
          { 8, 0x5Au, 9u } },
    };

    for (const auto& c : cases)
    {
        // A new proxy for each case starts with empty queues, so a slot left by an earlier case
        // cannot pass for this one. A failed ASSERT ends the whole test, and later cases do not
        // run.
        AudioKernelProxy proxy;
        ASSERT_TRUE (c.send (proxy)) << c.name;
        KernelCommandSlot slot;
        // The dispatcher reads the event queue through popEvent.
        const bool popped = c.queue == Queue::event ? proxy.popEvent (slot) : queueOf (proxy, c.queue).pop (slot);
        ASSERT_TRUE (popped) << c.name << ": not in its queue";
        expectSlot (slot, c.expected, c.name);
        KernelCommandSlot extra;
        // The case's own queue is tried again as well, which catches a command queued twice, not
        // only one that strayed into another queue.
        for (Queue q : { Queue::realtime, Queue::gui, Queue::event })
            EXPECT_FALSE (queueOf (proxy, q).pop (extra)) << c.name << ": one slot in one queue only";
    }
}

// These builders only fill a slot and need no proxy. Commands whose low byte is 0xD3 repeat the
// length of word 0 in byte 2 of the header, while those with 0x53 use that byte for an argument,
// such as the number of hi-hat pairs.
TEST (CommandSlots, ProductCommandBuilders)
{
    // One slot serves the whole test, so each builder must clear what the one before it left. The
    // missing-file load, for example, follows a load that filled words 2 to 7 and must leave all
    // of them 0.
    KernelCommandSlot slot;

    AudioKernelProxy::makeProductCommand (slot, 31, 60 + 5, 99);
    expectSlot (slot, { 4, 0x53u | (31u << 8) | (65u << 16) | (99u << 24) }, "83/31 pad touch");

    AudioKernelProxy::makeProductCommand (slot, 13, 0, 0);
    expectSlot (slot, { 4, 0x53u | (13u << 8) }, "83/13 stop sample load");

    // Only the addresses of these objects matter. The builders store pointers without looking at
    // what they point to, so plain integers will do.
    int streamObject = 0, listenerObject = 0;
    // The 64-bit argument has bit 32 set on purpose: word 3 is expected to be 0x10, as only the
    // low 32 bits travel.
    AudioKernelProxy::makeLoadSample (slot, 7, 1, 2, 3, 0x1'0000'0010LL, &streamObject, &listenerObject);
    // Pointers travel as two words, low half first. Widening to 64 bits keeps the shift by 32
    // defined where pointers have 32 bits; the high word is then 0.
    const auto s = (uint64_t) (uintptr_t) &streamObject, l = (uint64_t) (uintptr_t) &listenerObject;
    expectSlot (slot, { 28, 0xD3u | (14u << 8) | (28u << 16), 7u | (1u << 8) | (2u << 16) | (3u << 24), 0x10u,
                        (uint32_t) s, (uint32_t) (s >> 32), (uint32_t) l, (uint32_t) (l >> 32) },
                "83/14 load sample");
    // Joining the two halves must give back the same pointer, since the receiver has nothing else
    // to find the object by.
    EXPECT_EQ (KernelCommand::pointerFromWords (slot.words[4], slot.words[5]), (void*) &streamObject);

    AudioKernelProxy::makeLoadSample (slot, 0, 0, 0, 0, 0, nullptr, nullptr);
    expectSlot (slot, { 28, 0xD3u | (14u << 8) | (28u << 16) }, "83/14 missing file");

    AudioKernelProxy::makePreviewSource (slot, &streamObject);
    expectSlot (slot, { 12, 0xD3u | (15u << 8) | (12u << 16), (uint32_t) s, (uint32_t) (s >> 32) }, "83/15 preview");

    const uint16_t pairs[2] = { 0x0302, 0x0203 };
    ASSERT_TRUE (AudioKernelProxy::makeHiHatPairs (slot, pairs, 2));
    // Each 16-bit pair takes a full word instead of sharing one, so two pairs make 4 + 2 x 4 = 12
    // bytes.
    expectSlot (slot, { 12, 0x53u | (16u << 8) | (2u << 16), 0x0302u, 0x0203u }, "83/16 hi-hat pairs");

    AudioKernelProxy::makeEditEnd (slot, 2518, 0.25f);
    expectSlot (slot, { 12, 0xD3u | (36u << 8) | (12u << 16), 2518u, bitsOf (0.25f) }, "83/36 edit end");

    // Word 2 holds the two flags in bytes 0 and 1 and the two numbers in bytes 2 and 3. The text
    // follows with its first character in the lowest byte, so "Kick" reads 0x6B63694B.
    ASSERT_TRUE (AudioKernelProxy::makeDisplayText (slot, "Kick", 4, true, false, 2, 3));
    expectSlot (slot, { 12, 0xD3u | (3u << 8) | (12u << 16), 1u | (2u << 16) | (3u << 24), 0x6B63694Bu },
                "83/3 display text");
    // Five characters need two words, the second filled up with zeros: 4 header + 4 flags + 8 text
    // = 16 bytes.
    ASSERT_TRUE (AudioKernelProxy::makeDisplayText (slot, "Snare", 5, false, true, 0, 0));
    expectSlot (slot, { 16, 0xD3u | (3u << 8) | (16u << 16), 1u << 8, 0x72616E53u, 0x65u }, "83/3 padded text");
}

// 116 characters are the longest text: 4 + 4 + 116 = 124 bytes, ending in word 31. One more pads
// to 120 and would make 128 bytes. The 33 words could still hold that, so the limit is a rule of
// the command and not of the slot size.
TEST (CommandSlots, DisplayTextLimit)
{
    KernelCommandSlot slot;
    const std::string t116 (116, 'a'), t117 (117, 'b');
    ASSERT_TRUE (AudioKernelProxy::makeDisplayText (slot, t116.c_str(), 116, false, false, 0, 0));
    EXPECT_EQ (slot.words[0], 124);
    EXPECT_EQ ((uint32_t) slot.words[31], 0x61616161u) << "29 text words: words 3-31";
    EXPECT_EQ (slot.words[32], 0);
    EXPECT_FALSE (AudioKernelProxy::makeDisplayText (slot, t117.c_str(), 117, false, false, 0, 0))
        << "117 characters pad to 120 and are not sent";
}

// Word 2 tells the chunks apart. Byte 1 is the value count plus 4, byte 2 marks the last chunk and
// byte 3 is the chunk number. A full chunk of 58 values has 62 in byte 1 and a length of 2 x 58 +
// 8 = 124.
TEST (CommandSlots, ModuleDataIsCutIntoChunksOf58Values)
{
    AudioKernelProxy proxy;
    // Each value is its index plus 1, so a packed word shows which values it holds. Two values
    // share a word with the earlier one in the low half: word 3 of the second chunk must hold 59
    // and 60.
    int16_t data[116];
    for (int i = 0; i < 116; ++i)
        data[i] = (int16_t) (i + 1);
    ASSERT_TRUE (proxy.sendModuleData (24, 3, 5, 1, data, 232, false));

    KernelCommandSlot first, second, none;
    ASSERT_TRUE (proxy.guiQueue().pop (first));
    ASSERT_TRUE (proxy.guiQueue().pop (second));
    EXPECT_FALSE (proxy.guiQueue().pop (none)) << "exactly two slots";

    // Both chunks carry the same header, so a receiver can only order them and find the end
    // through word 2.
    const uint32_t header = 0xC7u | (5u << 8) | (3u << 16) | (24u << 24);
    for (const auto* slot : { &first, &second })
    {
        EXPECT_EQ (slot->words[0], 124);
        EXPECT_EQ ((uint32_t) slot->words[1], header);
    }
    EXPECT_EQ ((uint32_t) first.words[2], 1u | (62u << 8) | (0u << 16) | (0u << 24));
    EXPECT_EQ ((uint32_t) second.words[2], 1u | (62u << 8) | (1u << 16) | (1u << 24)) << "second flagged last";
    EXPECT_EQ ((uint32_t) first.words[3], 0x00020001u);
    EXPECT_EQ ((uint32_t) first.words[31], (58u << 16) | 57u);
    EXPECT_EQ ((uint32_t) second.words[3], (60u << 16) | 59u);
    EXPECT_EQ ((uint32_t) second.words[31], (116u << 16) | 115u);
    EXPECT_EQ (second.words[32], 0);

    // A short last chunk: 60 values = 58 + 2; the last slot says 2 × 2 + 8 = 12.
    ASSERT_TRUE (proxy.sendModuleData (24, 3, 5, 1, data, 120, false));
    ASSERT_TRUE (proxy.guiQueue().pop (first));
    ASSERT_TRUE (proxy.guiQueue().pop (second));
    EXPECT_EQ (second.words[0], 12);
    EXPECT_EQ ((uint32_t) second.words[2], 1u | (6u << 8) | (1u << 16) | (1u << 24));

    // Below 2 bytes nothing is sent.
    EXPECT_TRUE (proxy.sendModuleData (24, 3, 5, 1, data, 1, false));
    // The call still returned true: too little data counts as done and not as refused, so only the
    // empty queue shows that nothing was sent.
    EXPECT_FALSE (proxy.guiQueue().pop (none));
}

TEST (CommandSlots, ModuleSlotNoticeTakesTheSlotIdentityFromTheLayout)
{
    AudioKernelProxy proxy;
    const int slotIndex = kSlotFirstVca;
    ASSERT_TRUE (proxy.sendModuleSlotNotice (2, slotIndex));
    KernelCommandSlot slot;
    ASSERT_TRUE (proxy.guiQueue().pop (slot));
    // Section, type and instance are taken from the layout functions, so this checks where each
    // one is placed in the slot and not its value.
    expectSlot (slot, { 8, 34u | (2u << 8) | ((uint32_t) moduleSectionOfSlot (slotIndex) << 16)
                            | ((uint32_t) getSlotModuleType (slotIndex) << 24),
                        (uint32_t) moduleInstanceOfSlot (slotIndex) },
                "34 module slot notice");
    // Ties the type to a fixed number; without it a wrong layout would give the same wrong value
    // on both sides above and pass.
    EXPECT_EQ (getSlotModuleType (slotIndex), 7) << "a Vca slot";
    // 200 is no slot of the layout, so there is no identity to send and the notice is refused.
    EXPECT_FALSE (proxy.sendModuleSlotNotice (2, 200));
}

// A sample load hands the kernel its file's stream; a proxy that goes before
// the kernel took it (an instance closed before it rendered) frees it, and
// leaves every other pointer a slot carries alone.
TEST (CommandSlots, AProxyGoneBeforeTheKernelTookASampleLoadFreesItsStream)
{
    // An empty stream that counts its own destruction, which makes each delete visible to the
    // test.
    struct Stream final : juce::MemoryInputStream
    {
        explicit Stream (int& freed) : juce::MemoryInputStream (nullptr, 0, false), count (freed) {}
        ~Stream() override { ++count; }
        int& count;
    };
    // The counter is declared outside the inner block because the proxy's destructor still writes
    // to it through the streams it frees.
    int freed = 0, previewObject = 0;
    {
        AudioKernelProxy proxy;
        KernelCommandSlot slot;
        for (int i = 0; i < 3; ++i)
        {
            // Ownership of the new stream goes with the raw pointer in the slot: after a
            // successful send it belongs to the queue until someone pops it.
            AudioKernelProxy::makeLoadSample (slot, i, 0, 0, 0, 10, new Stream (freed), nullptr);
            ASSERT_TRUE (proxy.sendGuiCommand (slot));
        }
        AudioKernelProxy::makeLoadSample (slot, 4, 0, 0, 0, 0, nullptr, nullptr); // a missing file: no stream
        ASSERT_TRUE (proxy.sendGuiCommand (slot));
        // This pointer leads to a local variable. If the proxy freed it like a sample stream, it
        // would delete memory that never came from new.
        AudioKernelProxy::makePreviewSource (slot, &previewObject);
        ASSERT_TRUE (proxy.sendGuiCommand (slot));
        ASSERT_TRUE (proxy.sendProgramStart (1));
        // The kernel took the first one: it owns that stream now.
        ASSERT_TRUE (proxy.guiQueue().pop (slot));
        // The first slot in is the first out, so this is load 0. Holding its stream in a
        // unique_ptr plays the kernel's part, and the reset brings the count to 1.
        std::unique_ptr<juce::InputStream> taken (static_cast<juce::InputStream*> (AudioKernelProxy::sampleStreamOf (slot)));
        ASSERT_NE (taken, nullptr);
        taken.reset();
        EXPECT_EQ (freed, 1);
    }
    // 1 freed by the taker + 2 by the proxy = 3. A higher count would mean a stream was freed
    // twice.
    EXPECT_EQ (freed, 3) << "the two loads left in the queue went with it";
}

TEST (CommandSlots, RefusedCommands)
{
    AudioKernelProxy proxy;
    // The index has 16 bits in the header. 65536 would spill into the flags, so it is refused,
    // while 65535 is the last index accepted.
    EXPECT_FALSE (proxy.sendSetParameter (65536, 1.0f, false, false, false, false, false));
    EXPECT_FALSE (proxy.sendSetParameter (-1, 1.0f, false, false, false, false, false));
    EXPECT_TRUE (proxy.sendSetParameter (65535, 1.0f, false, false, false, false, false));

    // A value whose bits are the free word cannot travel.
    EXPECT_FALSE (proxy.sendSetParameter (1, KernelCommand::floatFromBits ((int32_t) KernelCommand::kFreeWord),
                                          false, false, false, false, false));
    // The record has only 16 bytes, so the length must be refused before any of it is copied.
    EXPECT_FALSE (proxy.sendRealtimeCommand (0x53, 125, kRecord)) << "payload beyond 124 bytes";

    // A full GUI queue drops the command and says so.
    KernelCommandSlot slot;
    // The accepted parameter 65535 is still queued. Without emptying the queue first, the loop
    // below would run out of room one command early.
    while (proxy.guiQueue().pop (slot)) {}
    for (int i = 0; i < AudioKernelProxy::kGuiQueueSlots; ++i)
        ASSERT_TRUE (proxy.sendProgramStart (1));
    EXPECT_FALSE (proxy.sendProgramStart (1));
    EXPECT_EQ (AudioKernelProxy::kRealtimeQueueSlots, 512);
    EXPECT_EQ (AudioKernelProxy::kEventQueueSlots, 4096);
}
