// The controller's bytes: frames built for known commands, the packing and
// its checksum, the identity replies, and every kind of malformed frame the
// reader refuses.
#include "midi/KRMSysExFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VELTRUM::controller;

namespace
{
using Bytes = std::vector<uint8_t>;

// Copies only the first size bytes, because the frame's data array has room for longer frames than
// the one it holds.
Bytes bytesOf (const KRMSysExFrame& frame) { return Bytes (frame.data, frame.data + frame.size); }
Bytes bytesOf (const juce::MidiMessage& m) { return Bytes (m.getRawData(), m.getRawData() + m.getRawDataSize()); }

// Each call takes its sequence number from the counter that all built frames share, so two calls
// with the same arguments differ in byte 6. A test that compares whole frames has to bring the
// counter to a known number first.
Bytes frameBuilt (int command, const Bytes& payload, bool packed)
{
    KRMSysExFrame frame;
    initSysExFrame (frame, command, payload.data(), (int) payload.size(), 1, packed);
    return bytesOf (frame);
}

// Gives n consecutive values; the cast wraps them past 255. counting (7) is 1 to 7, whose sum 28
// (0x1C) is the checksum expected further down.
Bytes counting (int n, int from = 1)
{
    Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back ((uint8_t) (from + i));
    return b;
}

// MidiMessage copies the bytes into storage of its own, so callers may pass a temporary vector.
juce::MidiMessage message (const Bytes& b) { return juce::MidiMessage (b.data(), (int) b.size()); }
} // namespace

TEST (ControllerFrame, FramesBuiltForTheExampleCommandsHaveTheirBytes)
{
    struct Case
    {
        const char* what;
        int command;
        Bytes payload;
        bool packed;
        Bytes expected; // with 0x55 where the sequence number stands
    };
    // Byte 6 is the sequence number, byte 7 the unpacked payload length and byte 8 the command.
    // Packed frames add the checksum at byte 9 and then groups of eight; plain frames go straight
    // on to the payload. A group holds seven values shifted right by one, then a byte collecting
    // their low bits, the first value's in bit 0. So 1 to 7 become 0, 1, 1, 2, 2, 3, 3 and 0x55,
    // which there is low bits and not the sequence number. For 0xC8 and 0xF1 the sum is 0x1B9, and
    // its low seven bits give the checksum 0x39.
    const Case cases[] = {
        { "empty packed goodbye", kGoodbye, {}, true, { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x00, 0x0B, 0x00, 0xF7 } },
        { "empty plain update mode", kEnterUpdateMode, {}, false, { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x00, 0x00, 0xF7 } },
        { "seven packed bytes", kDisplayLine1, counting (7), true,
          { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x07, 0x05, 0x1C, 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x55,
            0xF7 } },
        { "setting", kSetSetting, { 0x03 }, true,
          { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x01, 0x1B, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0x01, 0xF7 } },
        { "checksum without its top bit", kDisplayLine2, { 0xC8, 0xF1 }, true,
          { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x02, 0x06, 0x39, 0x64, 0x78, 0, 0, 0, 0, 0, 0x02, 0xF7 } },
        { "plain bytes", kFirmwareEnd, { 0x10, 0x20 }, false,
          { 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x55, 0x02, 0x02, 0x10, 0x20, 0xF7 } },
    };
    for (const auto& c : cases)
    {
        // The reset makes the next number 0, and the 0x55 (85) frames thrown away use up 0 to 84.
        // The frame under test then carries 0x55, whichever cases ran before it.
        resetSysExSequence();
        for (int i = 0; i < 0x55; ++i)
            (void) frameBuilt (kAskSetting, {}, true);
        EXPECT_EQ (frameBuilt (c.command, c.payload, c.packed), c.expected) << c.what;
    }

    EXPECT_EQ (bytesOf (identityRequest()), (Bytes { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }));
    // The item number travels in the velocity place and the status byte alone says on or off, so
    // the off message still carries 53.
    EXPECT_EQ (bytesOf (itemLedMessage (53, true)), (Bytes { 0x90, 0x10, 53 }));
    EXPECT_EQ (bytesOf (itemLedMessage (53, false)), (Bytes { 0x80, 0x10, 53 }));
}

TEST (ControllerFrame, PackedFramesGrowByGroupsUpToTwentyEightBytes)
{
    // 6, 7 and 8 lie around the edge of a group and 28 fills four groups, the largest payload
    // tried here.
    for (int n : { 0, 1, 6, 7, 8, 14, 21, 27, 28 })
    {
        // Starting at 200 gives every payload byte its top bit, up to 227 for n = 28. A value
        // copied into the frame without packing would fail the bit test below.
        const auto frame = frameBuilt (kFirmwareBlock, counting (n, 200), true);
        EXPECT_EQ ((int) frame.size(), FrameLayout::packedFrameBytes (n)) << n;
        // The 11 bytes are nine of header, the checksum and the closing F7. The division rounds up
        // to whole groups: n = 7 gives one group and 19 bytes, n = 8 gives two and 27.
        EXPECT_EQ ((int) frame.size(), 11 + 8 * ((n + 6) / 7)) << n;
        EXPECT_EQ (frame.back(), 0xF7);
        // The first and last bytes are left out because F0 and F7 do have their top bit set.
        // Anything between them must stay below 0x80, as MIDI allows no other data bytes inside a
        // SysEx message.
        for (size_t i = 1; i + 1 < frame.size(); ++i)
            EXPECT_EQ (frame[i] & 0x80, 0) << n << " byte " << i;
    }
    EXPECT_EQ (frameBuilt (kFirmwareBlock, counting (28), true).size(), 43u);
    // A plain frame has neither checksum nor padding: nine header bytes, five of payload and F7
    // make 15.
    EXPECT_EQ (frameBuilt (kFirmwareEnd, counting (5), false).size(), 15u);
}

TEST (ControllerFrame, PackingKeepsEveryBitAndItsChecksumAndRefusesWhatDoesNotFit)
{
    // Six groups are 48 bytes, more than any call here needs, so a refusal comes from the capacity
    // passed in and not from the real size of the array.
    KRMPackedGroup groups[6];
    uint8_t checksum = 0xEE;
    // Goes in as the room available in bytes and comes back as the bytes used, here 48 and then 8.
    // It has to be set again before each call, or the next one would see only the space the last
    // one took.
    int capacity = (int) sizeof (groups);
    const auto seven = counting (7);
    ASSERT_EQ (packSysExData (seven.data(), 7, groups, &capacity, &checksum), 0);
    EXPECT_EQ (capacity, 8);
    EXPECT_EQ (checksum, 0x1C);
    EXPECT_EQ (Bytes (groups[0].bytes, groups[0].bytes + 8), (Bytes { 0x00, 0x01, 0x01, 0x02, 0x02, 0x03, 0x03, 0x55 }));

    // All 256 byte values through every position of the groups.
    for (int n : { 1, 13, 28 })
    {
        Bytes data;
        // Mixes values with and without their top and low bits, which packing moves to different
        // places. For n = 13 the sum wraps within a byte: 141, 178, 215, 252, 33 and so on.
        for (int i = 0; i < n; ++i)
            data.push_back ((uint8_t) (i * 37 + 0x80 + n));
        capacity = (int) sizeof (groups);
        ASSERT_EQ (packSysExData (data.data(), n, groups, &capacity, &checksum), 0) << n;
        EXPECT_EQ (capacity, 8 * ((n + 6) / 7));
        Bytes back ((size_t) n, 0);
        // Unpacking needs both lengths: n says how many values to restore, as the last group may
        // be partly filled, and capacity is the packed length that has to match it.
        EXPECT_EQ (unpackSysExData (groups, n, capacity, back.data(), checksum), 0) << n;
        EXPECT_EQ (back, data) << n;
        for (int g = 0; g < capacity / 8; ++g)
            for (auto b : groups[g].bytes)
                EXPECT_EQ (b & 0x80, 0);
    }

    // 35 bytes need five groups (40 bytes): more than a frame's 37.
    KRMSysExFrame frame;
    initSysExFrame (frame, kFirmwareBlock, nullptr, 0, 1, false);
    // Sets the end back to just behind the header, where a payload is appended, and so drops what
    // the empty plain frame had after it.
    frame.size = FrameLayout::kHeaderBytes;
    const auto big = counting (35);
    EXPECT_EQ (appendPackedSysExPayload (frame, big.data(), 35), -1);
    // A refused append leaves the size alone, so the frame is still the bare header it was before
    // the call.
    EXPECT_EQ (frame.size, FrameLayout::kHeaderBytes);
    capacity = 37;
    // The same limit at the packing call itself: 35 values need 40 bytes and 37 are offered. On
    // refusal the capacity keeps its input value, so it must not be read as a packed length
    // without checking the result.
    EXPECT_EQ (packSysExData (big.data(), 35, groups, &capacity, &checksum), -1);
    EXPECT_EQ (capacity, 37);

    // A packed length that does not match, and a checksum that does not.
    capacity = (int) sizeof (groups);
    ASSERT_EQ (packSysExData (seven.data(), 7, groups, &capacity, &checksum), 0);
    Bytes out (7, 0);
    // Seven values fill one group of 8 bytes, so a packed length of 16 gives -1, while the right
    // length with one checksum bit flipped gives -3. The output can hold data after a refusal, so
    // a caller must go by the return value.
    EXPECT_EQ (unpackSysExData (groups, 7, 16, out.data(), checksum), -1);
    EXPECT_EQ (unpackSysExData (groups, 7, 8, out.data(), (uint8_t) (checksum ^ 1)), -3);
    EXPECT_EQ (out, seven); // written in both cases
}

TEST (ControllerFrame, TheSequenceCounterIsSharedAndWrapsAfter128Frames)
{
    // The counter outlives a single test, so without the reset the first number would depend on
    // what ran before.
    resetSysExSequence();
    std::vector<int> numbers;
    // 129 frames, one more than there are 7-bit numbers, so that the last one shows the wrap to 0.
    for (int i = 0; i <= 128; ++i)
    {
        KRMSysExFrame frame;
        // Alternating two commands proves that there is one counter and not one for each command:
        // with separate counters numbers[1] would be 0.
        initSysExFrame (frame, i % 2 == 0 ? kDisplayLine1 : kAskSetting, nullptr, 0, 1, true);
        numbers.push_back (frame.data[FrameLayout::kSequenceByte]);
    }
    EXPECT_EQ (numbers[0], 0);
    EXPECT_EQ (numbers[1], 1);
    EXPECT_EQ (numbers[127], 127);
    EXPECT_EQ (numbers[128], 0);
    // Reports the number the next frame will get, not the last one used: the 129th frame carried
    // 0, so it is 1.
    EXPECT_EQ (currentSysExSequence(), 1);
}

TEST (ControllerFrame, IdentityRepliesAreToldApartAndCarryTheirVersion)
{
    // The part that all recognised replies share. The byte after it tells the modes apart, and the
    // four after that are the version.
    const Bytes head = { 0xF0, 0x7E, 0x22, 0x06, 0x02, 0x00, 0x7F, 0x7F, 0x03, 0x00, 0x01 };
    auto reply = [&] (std::initializer_list<uint8_t> tail) {
        Bytes b = head;
        b.insert (b.end(), tail);
        b.push_back (0xF7);
        return message (b);
    };
    struct Case
    {
        const char* what;
        juce::MidiMessage m;
        Identity identity;
        int version;
    };
    // The version comes least significant byte first, with eight bits for each byte although MIDI
    // data uses only seven: 04 03 02 01 is 0x01020304, and 01 01 00 00 is 0x101 (257), not 129. A
    // reply whose version is cut short keeps its identity and reports version 0, so 0 alone does
    // not mean an unknown device.
    const Case cases[] = {
        { "normal", reply ({ 0x02, 0x04, 0x03, 0x02, 0x01 }), Identity::kNormal, 0x01020304 },
        { "midi controller mode", reply ({ 0x04, 0x07, 0, 0, 0 }), Identity::kMidiController, 7 },
        { "update mode", reply ({ 0x03, 0x01, 0x01, 0, 0 }), Identity::kUpdateMode, 0x101 },
        { "version cut short", reply ({ 0x02, 0x09 }), Identity::kNormal, 0 },
        { "11 data bytes only", reply ({}), Identity::kNone, 0 },
        { "unknown member", reply ({ 0x05, 1, 2, 3, 4 }), Identity::kNone, 0 },
        { "another maker", message ({ 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x41, 0x7F, 0x7F, 0x03, 0x00, 0x01, 0x02, 1, 2, 3, 4, 0xF7 }),
          Identity::kNone, 0 },
        { "another family", message ({ 0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x7F, 0x7F, 0x04, 0x00, 0x01, 0x02, 1, 2, 3, 4, 0xF7 }),
          Identity::kNone, 0 },
        { "not an identity reply", message ({ 0xF0, 0x7E, 0x00, 0x06, 0x01, 0x00, 0x7F, 0x7F, 0x03, 0x00, 0x01, 0x02, 1, 0xF7 }),
          Identity::kNone, 0 },
        { "a note", juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), Identity::kNone, 0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (identityOf (c.m), c.identity) << c.what;
        EXPECT_EQ (identityFirmwareVersion (c.m), c.version) << c.what;
        // The three yes/no tests must agree with identityOf for every message, so each reply
        // satisfies one of them at most.
        EXPECT_EQ (isControllerIdentityReply (c.m), c.identity == Identity::kNormal) << c.what;
        EXPECT_EQ (isMidiControllerModeIdentityReply (c.m), c.identity == Identity::kMidiController) << c.what;
        EXPECT_EQ (isUpdateModeIdentityReply (c.m), c.identity == Identity::kUpdateMode) << c.what;
    }
}

TEST (ControllerFrame, CommandTestsNeedOurFrameAndEightDataBytes)
{
    const auto goodbye = message (frameBuilt (kGoodbye, {}, true));
    EXPECT_TRUE (isControllerFrame (goodbye));
    EXPECT_TRUE (isGoodbyeFrame (goodbye));
    EXPECT_FALSE (isAcknowledgeFrame (goodbye));
    // The group is a set and not a range: 21 lies between its members and must be refused.
    for (int command : { 18, 19, 20, 23 })
        EXPECT_TRUE (isEventGroupFrame (message (frameBuilt (command, {}, true)))) << command;
    EXPECT_FALSE (isEventGroupFrame (message (frameBuilt (21, {}, true))));
    EXPECT_TRUE (isControllerEventFrame (message (frameBuilt (kControllerEvent, { 1 }, true))));
    EXPECT_TRUE (isIgnoredFrame (message (frameBuilt (kIgnored, {}, true))));

    // Seven data bytes: ours, but no command.
    const auto cut = message ({ 0xF0, 0x00, 0x7F, 0x7F, 0x03, 0x01, 0x00, 0x00, 0xF7 });
    EXPECT_TRUE (isControllerFrame (cut));
    EXPECT_FALSE (isFrameCommand (cut, 0));
    EXPECT_FALSE (isControllerFrame (message ({ 0xF0, 0x00, 0x7F, 0x7F, 0xF7 })));
    EXPECT_FALSE (isControllerFrame (message ({ 0xF0, 0x41, 0x7F, 0x7F, 0x03, 0x01, 0, 0, 11, 0, 0xF7 })));
}

TEST (ControllerFrame, MalformedFramesAreRefusedWithTheirReason)
{
    KRMSysExFrame good;
    // The sequence number 9 is given explicitly here. The result has 19 bytes: checksum 5 at index
    // 9, the group at 10 to 17 (0x02, six zeros, low bits 0x01) and F7 at 18. The cases below
    // change bytes by these positions.
    writeSysExFrame (good, kAskSetting, (const uint8_t*) "\x05", 1, 1, true, 9);
    const Bytes ok = bytesOf (good);
    ASSERT_TRUE (checkFrame (ok.data(), (int) ok.size()).ok());
    EXPECT_EQ (checkFrame (ok.data(), (int) ok.size()).payload[0], 5);

    // Changes one byte in a copy of the good frame, so each such case differs from an accepted
    // frame in that place alone.
    auto with = [&] (int at, uint8_t value) {
        Bytes b = ok;
        b[(size_t) at] = value;
        return b;
    };
    // Puts 40 zeros before the closing F7, giving 51 bytes where the longest packed frame has 43.
    // Both end markers and the high bits stay correct, which leaves the length as the fault to
    // report.
    auto longFrame = [] {
        KRMSysExFrame f;
        writeSysExFrame (f, kControllerEvent, nullptr, 0, 1, true, 0);
        Bytes b = bytesOf (f);
        b.insert (b.end() - 1, 40, 0x00);
        return b;
    };
    struct Case
    {
        const char* what;
        Bytes bytes;
        FrameFault fault;
    };
    // Some cases break two rules and so fix the order of the checks. The short one has also lost
    // its F7, yet must be reported as short; 0x81 at index 11 also fills an unused place, yet must
    // be reported as a high bit. One payload byte uses only index 10 and bit 0 of index 17, so the
    // two unused-bits cases leave the decoded value and its checksum correct and need a check of
    // their own. Length 8 would need two groups, 27 bytes instead of 19.
    const Case cases[] = {
        { "bad checksum", with (9, (uint8_t) (ok[9] ^ 0x01)), FrameFault::kBadChecksum },
        { "short", Bytes (ok.begin(), ok.begin() + 10), FrameFault::kShort },
        { "long", longFrame(), FrameFault::kLong },
        { "wrong maker", with (2, 0x7E), FrameFault::kNotOurs },
        { "wrong family", with (4, 0x02), FrameFault::kNotOurs },
        { "high bit in the payload", with (11, 0x81), FrameFault::kHighBit },
        { "high bit in the header", with (6, 0x89), FrameFault::kHighBit },
        { "unknown command", with (8, 27), FrameFault::kUnknownCommand },
        { "length byte too large", with (7, 8), FrameFault::kLengthMismatch },
        { "length byte beyond 28", with (7, 0x7F), FrameFault::kLengthMismatch },
        { "unused group byte set", with (12, 0x01), FrameFault::kUnusedBitsSet },
        { "unused low bit set", with (17, 0x03), FrameFault::kUnusedBitsSet },
        { "no F7", with ((int) ok.size() - 1, 0x00), FrameFault::kUnterminated },
        { "no F0", with (0, 0x90), FrameFault::kUnterminated },
    };
    for (const auto& c : cases)
    {
        const auto r = checkFrame (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (r.fault, c.fault) << c.what;
        EXPECT_FALSE (r.ok()) << c.what;
        EXPECT_STRNE (describeFrameFault (r.fault), describeFrameFault (FrameFault::kNone)) << c.what;
    }
}

TEST (ControllerFrame, TheReaderRefusesASequenceGapAndTakesUpTheNewCount)
{
    // Takes the number as an argument instead of the shared counter, so the steps can lose or
    // repeat one at will.
    auto frame = [] (int command, int sequence) {
        KRMSysExFrame f;
        writeSysExFrame (f, command, nullptr, 0, 1, true, sequence);
        return bytesOf (f);
    };
    struct Step
    {
        int command, sequence;
        FrameFault fault;
    };
    // The order matters, as each step is judged by the numbers before it. The acknowledge with 90
    // neither fails nor moves the count: the goodbye after it is still expected to carry 4,
    // following 3.
    const Step steps[] = {
        { kControllerEvent, 126, FrameFault::kNone },    // the first frame may carry any number
        { kControllerEvent, 127, FrameFault::kNone },
        { kEventGroupA, 0, FrameFault::kNone },          // wraps
        { kEventGroupA, 2, FrameFault::kSequenceGap },   // 1 was lost
        { kEventGroupA, 3, FrameFault::kNone },          // counting again from the gap
        { kAcknowledge, 90, FrameFault::kNone },         // acks repeat the sender's number
        { kGoodbye, 4, FrameFault::kNone },
        { kGoodbye, 4, FrameFault::kSequenceGap },       // repeated
    };
    // One reader for all steps, because the expected number lives in it; a new one for each step
    // would accept anything.
    FrameReader reader;
    for (const auto& s : steps)
    {
        const auto b = frame (s.command, s.sequence);
        EXPECT_EQ (reader.read (message (b)).fault, s.fault) << s.command << " " << s.sequence;
    }
    // Forgets the expected number. Without it 50 would be a gap after the 4 just read; with it the
    // frame counts as a first one.
    reader.reset();
    const auto b = frame (kGoodbye, 50);
    EXPECT_TRUE (reader.read (message (b)).ok());
}
