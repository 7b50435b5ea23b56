/*
 * Builds the system-exclusive frames sent to a controller and recognises and checks those that
 * come back. An outgoing frame takes its number from one shared counter, then gets its header, a
 * raw or packed payload and the closing F7. Packing exists because bytes inside such a message
 * must keep their top bit clear. Incoming bytes go through checkFrame, which tests shape, command,
 * length, checksum and padding in that order, and FrameReader adds the check that sequence numbers
 * follow each other. The small predicates classify single messages without that full check.
 */
#include "midi/KRMSysExFrame.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace VELTRUM
{
namespace controller
{
namespace
{
using L = FrameLayout;

// Shared by all frames that initSysExFrame builds. Relaxed ordering is enough, as the counter
// publishes no other data.
std::atomic<int> gSequence { 0 };

// Takes the number for the frame being built and advances the counter.
int takeSequence() noexcept
{
    int current = gSequence.load (std::memory_order_relaxed);
    // A failed exchange reloads current, so two threads building frames at once take separate
    // numbers.
    while (! gSequence.compare_exchange_weak (current, (current + 1) % L::kSequenceModulo, std::memory_order_relaxed))
    {
    }
    return current;
}

// The "data" of a system-exclusive message: the bytes after F0, without F7.
const uint8_t* sysExData (const juce::MidiMessage& message, int& size) noexcept
{
    // Size 0 comes with a null pointer, so callers must test the size before they read a byte.
    if (! message.isSysEx())
    {
        size = 0;
        return nullptr;
    }
    // Without the F0, each index is one lower than in the whole frame: d[7] here is frame byte 8.
    size = message.getSysExDataSize();
    return message.getSysExData();
}

bool startsWithOurs (const uint8_t* data, int size) noexcept
{
    return size >= 4 && data[0] == L::kManufacturer[0] && data[1] == L::kManufacturer[1]
           && data[2] == L::kManufacturer[2] && data[3] == L::kFamily;
}
} // namespace

int currentSysExSequence() noexcept { return gSequence.load (std::memory_order_relaxed); }
void resetSysExSequence() noexcept { gSequence.store (0, std::memory_order_relaxed); }

uint8_t sysExChecksum (const uint8_t* data, int length) noexcept
{
    unsigned sum = 0;
    for (int i = 0; i < length; ++i)
        sum += data[i];
    // Cut to seven bits so that the checksum is itself a valid data byte. It covers the unpacked
    // data: 200 + 100 = 300 gives 44.
    return (uint8_t) ((sum & 0xFFu) & 0x7Fu);
}

int packSysExData (const uint8_t* data, int length, KRMPackedGroup* out, int* capacity, uint8_t* checksumOut) noexcept
{
    // capacity holds the room in bytes on entry and the bytes used on success. A refusal returns
    // before out, capacity or the checksum is written.
    if (length < 0 || capacity == nullptr)
        return -1;
    const int needed = L::packedBytesFor (length);
    if (needed > *capacity)
        return -1;
    for (int g = 0; g < L::groupsFor (length); ++g)
    {
        KRMPackedGroup group;
        for (int i = 0; i < L::kGroupData; ++i)
        {
            const int at = g * L::kGroupData + i;
            if (at >= length)
                break;
            // The upper seven bits stay in place and the lowest bit moves to bit i of byte 7. As
            // the first byte of a group, 0x81 becomes 0x40 with bit 0 set.
            group.bytes[i] = (uint8_t) (data[at] >> 1);
            group.bytes[7] = (uint8_t) (group.bytes[7] | ((data[at] & 1u) << i));
        }
        out[g] = group;
    }
    *checksumOut = sysExChecksum (data, length);
    *capacity = needed;
    return 0;
}

int unpackSysExData (const KRMPackedGroup* groups, int length, int packedLength, uint8_t* out, uint8_t checksum) noexcept
{
    // The packed length must be exactly what the data length calls for; this result is -1, while a
    // wrong checksum gives -3 with out already filled.
    if (length < 0 || packedLength != L::packedBytesFor (length))
        return -1;
    for (int at = 0; at < length; ++at)
    {
        const auto& group = groups[at / L::kGroupData];
        const int i = at % L::kGroupData;
        // Reverses the packing: 0x40 with its low bit set gives 0x81 again.
        out[at] = (uint8_t) ((group.bytes[i] << 1) | ((group.bytes[7] >> i) & 1u));
    }
    return sysExChecksum (out, length) == checksum ? 0 : -3;
}

int appendPackedSysExPayload (KRMSysExFrame& frame, const uint8_t* data, int length) noexcept
{
    // The payload goes where the frame currently ends, so the header must already be counted in
    // frame.size. On failure the frame is left unchanged.
    const int checksumAt = frame.size;
    // The checksum and the F7 keep their two bytes: 46 minus the used length
    // is the room for the groups.
    const int room = L::kBufferBytes - 2 - checksumAt;
    if (room < 0)
        return -1;
    KRMPackedGroup groups[L::kMaxGroups];
    // Limited by the local array as well as by the frame, so packing can overrun neither.
    int capacity = std::min (room, (int) sizeof (groups));
    uint8_t checksum = 0;
    if (packSysExData (data, length, groups, &capacity, &checksum) != 0)
        return -1;
    frame.data[checksumAt] = checksum;
    std::memcpy (frame.data + checksumAt + 1, groups, (size_t) capacity);
    frame.size = checksumAt + 1 + capacity;
    return 0;
}

void initSysExFrame (KRMSysExFrame& frame, int command, const uint8_t* payload, int length, int subAddress,
                     bool packed) noexcept
{
    // Each call uses up a sequence number; a caller that must choose the number itself uses
    // writeSysExFrame.
    writeSysExFrame (frame, command, payload, length, subAddress, packed, takeSequence());
}

void writeSysExFrame (KRMSysExFrame& frame, int command, const uint8_t* payload, int length, int subAddress,
                      bool packed, int sequence) noexcept
{
    frame.size = 0;
    auto* d = frame.data;
    d[0] = 0xF0;
    d[1] = L::kManufacturer[0];
    d[2] = L::kManufacturer[1];
    d[3] = L::kManufacturer[2];
    d[L::kFamilyByte] = L::kFamily;
    d[L::kSubAddressByte] = (uint8_t) subAddress;
    d[L::kSequenceByte] = (uint8_t) (sequence & 0x7F);
    // The length before packing, which the receiver needs to tell data from padding in the last
    // group.
    d[L::kLengthByte] = (uint8_t) (length & 0xFF);
    d[L::kCommandByte] = (uint8_t) command;
    frame.size = L::kHeaderBytes;
    if (length < 0)
        length = 0;
    if (packed)
        (void) appendPackedSysExPayload (frame, payload, length);
    else
    {
        // A raw payload is cut so that the F7 still fits. Its bytes are copied as they are, so the
        // caller must supply values below 0x80.
        const int fits = std::max (std::min (length, L::kBufferBytes - 1 - frame.size), 0);
        if (fits > 0) // an empty payload may come without bytes
            std::memcpy (d + frame.size, payload, (size_t) fits);
        frame.size += fits;
    }
    d[frame.size++] = 0xF7;
}

int unpackFramePayload (const KRMSysExFrame& frame, uint8_t* out, int length, int checksumPosition,
                        int packedLength) noexcept
{
    // Tested before the memset, where a negative length would turn into a huge size.
    if (length < 0)
        return -1;
    std::memset (out, 0, (size_t) length);
    // checksumPosition is the checksum's index and the groups start one byte later; both must lie
    // inside the frame, and the groups must fit the local array, before anything is copied.
    if (checksumPosition < 0 || packedLength < 0 || checksumPosition + 1 + packedLength > frame.size
        || packedLength > L::kMaxGroups * L::kGroupBytes)
        return -1;
    KRMPackedGroup groups[L::kMaxGroups];
    std::memcpy (groups, frame.data + checksumPosition + 1, (size_t) packedLength);
    return unpackSysExData (groups, length, packedLength, out, frame.data[checksumPosition]);
}

//==============================================================================
juce::MidiMessage identityRequest()
{
    // The universal identity request, addressed to all devices (0x7F).
    static constexpr uint8_t bytes[] = { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 };
    return juce::MidiMessage (bytes, (int) sizeof (bytes));
}

Identity identityOf (const juce::MidiMessage& message) noexcept
{
    int size = 0;
    const auto* d = sysExData (message, size);
    // Twelve bytes at least, so every index read below is in range; a message that is not
    // system-exclusive has size 0 and leaves here too.
    if (size <= 11)
        return Identity::kNone;
    // d[1] is the replying device's id and is not compared, so a reply under any id is accepted.
    if (d[0] != 0x7E || d[2] != 0x06 || d[3] != 0x02 || d[4] != L::kManufacturer[0] || d[5] != L::kManufacturer[1]
        || d[6] != L::kManufacturer[2] || d[7] != L::kFamily || d[8] != 0x00 || d[9] != 0x01)
        return Identity::kNone;
    // The last byte compared tells which mode the device is running in.
    switch (d[10])
    {
        case 0x02: return Identity::kNormal;
        case 0x04: return Identity::kMidiController;
        case 0x03: return Identity::kUpdateMode;
        default: return Identity::kNone;
    }
}

bool isControllerIdentityReply (const juce::MidiMessage& m) noexcept { return identityOf (m) == Identity::kNormal; }
bool isMidiControllerModeIdentityReply (const juce::MidiMessage& m) noexcept
{
    return identityOf (m) == Identity::kMidiController;
}
bool isUpdateModeIdentityReply (const juce::MidiMessage& m) noexcept { return identityOf (m) == Identity::kUpdateMode; }

int identityFirmwareVersion (const juce::MidiMessage& message) noexcept
{
    int size = 0;
    const auto* d = sysExData (message, size);
    // Zero stands both for a reply that is not the controller's and for one too short to hold the
    // four version bytes.
    if (identityOf (message) == Identity::kNone || size < 15)
        return 0;
    // Least significant byte first: 01 02 00 00 gives 513. The bytes are widened to unsigned
    // before shifting so that the top one cannot overflow a signed int.
    return (int) ((uint32_t) d[11] | ((uint32_t) d[12] << 8) | ((uint32_t) d[13] << 16) | ((uint32_t) d[14] << 24));
}

bool isControllerFrame (const juce::MidiMessage& message) noexcept
{
    int size = 0;
    const auto* d = sysExData (message, size);
    return size > 4 && startsWithOurs (d, size);
}

bool isFrameCommand (const juce::MidiMessage& message, int command) noexcept
{
    int size = 0;
    const auto* d = sysExData (message, size);
    // Compares the command byte alone. Whether the message belongs to this controller is a
    // separate question, answered by isControllerFrame.
    return size >= 8 && d[7] == command;
}

bool isAcknowledgeFrame (const juce::MidiMessage& m) noexcept { return isFrameCommand (m, kAcknowledge); }
bool isIgnoredFrame (const juce::MidiMessage& m) noexcept { return isFrameCommand (m, kIgnored); }
bool isGoodbyeFrame (const juce::MidiMessage& m) noexcept { return isFrameCommand (m, kGoodbye); }
bool isControllerEventFrame (const juce::MidiMessage& m) noexcept { return isFrameCommand (m, kControllerEvent); }
bool isEventGroupFrame (const juce::MidiMessage& m) noexcept
{
    return isFrameCommand (m, kEventGroupA) || isFrameCommand (m, kEventGroupB) || isFrameCommand (m, kEventGroupC)
           || isFrameCommand (m, kEventGroupD);
}

juce::MidiMessage itemLedMessage (int item, bool on) noexcept
{
    // The item number travels as the velocity, cut to seven bits; the note is the same for every
    // item and the status byte tells on from off.
    const auto velocity = (juce::uint8) (item & 0x7F);
    return on ? juce::MidiMessage (0x90, kLedNote, velocity) : juce::MidiMessage (0x80, kLedNote, velocity);
}

bool copyReceivedFrame (const juce::MidiMessage& message, KRMSysExFrame& frame) noexcept
{
    const int size = message.getRawDataSize();
    // The size is tested before the copy, and a refused message leaves frame as it was. The raw
    // data includes F0 and F7.
    if (! message.isSysEx() || size > L::kBufferBytes)
        return false;
    std::memcpy (frame.data, message.getRawData(), (size_t) size);
    frame.size = size;
    return true;
}

//==============================================================================
bool isReceivedCommand (int command) noexcept
{
    // checkFrame refuses any command not listed here, so a new incoming command has to be added to
    // this list as well.
    switch (command)
    {
        case kAcknowledge:
        case kIgnored:
        case kGoodbye:
        case kControllerEvent:
        case kEventGroupA:
        case kEventGroupB:
        case kEventGroupC:
        case kEventGroupD:
        case kAskSetting:
            return true;
        default:
            return false;
    }
}

const char* describeFrameFault (FrameFault fault) noexcept
{
    // There is no default case, which lets a compiler warn when a new fault has no text. The line
    // after the switch serves values outside the enumeration.
    switch (fault)
    {
        case FrameFault::kNone: return "no fault";
        case FrameFault::kShort: return "shorter than an empty frame";
        case FrameFault::kUnterminated: return "not one whole system-exclusive message";
        case FrameFault::kLong: return "longer than a frame can be";
        case FrameFault::kNotOurs: return "not a frame of this controller";
        case FrameFault::kHighBit: return "a byte inside the frame has its top bit set";
        case FrameFault::kUnknownCommand: return "a command the controller does not send";
        case FrameFault::kLengthMismatch: return "the packed payload does not match its length";
        case FrameFault::kBadChecksum: return "the checksum does not match the payload";
        case FrameFault::kUnusedBitsSet: return "the unused bytes of the last group are not zero";
        case FrameFault::kSequenceGap: return "the sequence number skips";
    }
    return "unknown fault";
}

ReceivedFrame checkFrame (const uint8_t* bytes, int size) noexcept
{
    ReceivedFrame r;
    const int emptyFrame = L::packedFrameBytes (0);
    // The size is settled before any byte is read, as the later checks index the header and the
    // last byte without testing again.
    if (bytes == nullptr || size < emptyFrame)
    {
        r.fault = FrameFault::kShort;
        return r;
    }
    if (size > L::kBufferBytes)
    {
        r.fault = FrameFault::kLong;
        return r;
    }
    if (bytes[0] != 0xF0 || bytes[size - 1] != 0xF7)
    {
        r.fault = FrameFault::kUnterminated;
        return r;
    }
    // Leaves out the first and last bytes, F0 and F7, which are the two that must have the top bit
    // set.
    for (int i = 1; i < size - 1; ++i)
        if ((bytes[i] & 0x80u) != 0)
        {
            r.fault = FrameFault::kHighBit;
            return r;
        }
    if (! startsWithOurs (bytes + 1, size - 1))
    {
        r.fault = FrameFault::kNotOurs;
        return r;
    }
    // Filled in before the command is judged, so a caller can still report which command was
    // refused.
    r.command = bytes[L::kCommandByte];
    r.sequence = bytes[L::kSequenceByte];
    r.length = bytes[L::kLengthByte];
    if (! isReceivedCommand (r.command))
    {
        r.fault = FrameFault::kUnknownCommand;
        return r;
    }
    // What remains beyond an empty frame is the packed groups.
    const int packedLength = size - emptyFrame;
    // This must hold before unpacking, which writes r.length bytes into r.payload.
    if (r.length > L::kMaxPackedData || packedLength != L::packedBytesFor (r.length))
    {
        r.fault = FrameFault::kLengthMismatch;
        // Cleared so that nobody reads payload bytes that were not unpacked.
        r.length = 0;
        return r;
    }
    KRMSysExFrame frame;
    std::memcpy (frame.data, bytes, (size_t) size);
    frame.size = size;
    const int unpacked = unpackFramePayload (frame, r.payload, r.length, L::kPayloadByte, packedLength);
    r.fault = unpacked == 0 ? FrameFault::kNone : FrameFault::kBadChecksum;
    if (r.ok() && r.length % L::kGroupData != 0)
    {
        // A short last group leaves its tail and the high bits of its
        // low-bit byte at zero; anything else there is not a frame we built.
        const int used = r.length % L::kGroupData;
        // The groups begin one byte after the checksum, so this is the start of the last one.
        const uint8_t* last = bytes + L::kPayloadByte + 1 + packedLength - L::kGroupBytes;
        // Each data byte owns one bit of the low-bit byte. With used = 2, bits 0 and 1 may be set,
        // while the higher bits and the data bytes from index 2 on must be zero.
        bool clean = (last[7] >> used) == 0;
        for (int i = used; i < L::kGroupData; ++i)
            clean = clean && last[i] == 0;
        if (! clean)
            r.fault = FrameFault::kUnusedBitsSet;
    }
    return r;
}

ReceivedFrame FrameReader::read (const uint8_t* bytes, int size) noexcept
{
    auto r = checkFrame (bytes, size);
    // Faulty frames and acknowledgements leave the expected number alone, so they neither cause a
    // gap nor hide one.
    if (! r.ok() || r.command == kAcknowledge)
        return r;
    const int expected = mExpected;
    // Follows the number received, not the one expected, so a gap is reported once: expecting 5
    // and getting 7 is a gap, and then 8 is in order. A negative expected value accepts any
    // number.
    mExpected = (r.sequence + 1) % L::kSequenceModulo;
    // The frame's command and payload stay filled in, although ok() no longer holds.
    if (expected >= 0 && r.sequence != expected)
        r.fault = FrameFault::kSequenceGap;
    return r;
}

ReceivedFrame FrameReader::read (const juce::MidiMessage& message) noexcept
{
    return read (message.getRawData(), message.getRawDataSize());
}

} // namespace controller
} // namespace VELTRUM
