// The bytes that cross the link to the hardware controller: the universal
// identity request and reply, the maker's system-exclusive frames with their
// running sequence number and 7-bit packed payload, and the tests that tell
// what a received message is.
//
// Frame on the wire:
//   F0 | 00 7F 7F | 03 | sub-address | sequence | payload length | command |
//   payload (plain bytes, or a checksum byte and groups of 8) | F7
// A plain frame is 10 + n bytes, a packed one 11 + 8 * ceil(n / 7); at most
// 28 data bytes fit one packed frame (43 bytes).
//
// Everything here is arithmetic on fixed buffers: no allocation, callable
// from any thread. The sequence counter is one process-wide atomic.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace VELTRUM
{
namespace controller
{
// The one table of the frame's layout; every size below derives from it.
struct FrameLayout
{
    static constexpr uint8_t kManufacturer[3] = { 0x00, 0x7F, 0x7F };
    static constexpr uint8_t kFamily = 0x03;
    static constexpr uint8_t kSubAddress = 0x01;

    // Byte positions on the wire (F0 is byte 0).
    static constexpr int kFamilyByte = 4, kSubAddressByte = 5, kSequenceByte = 6, kLengthByte = 7, kCommandByte = 8,
                         kPayloadByte = 9;
    static constexpr int kHeaderBytes = 9;   // F0 up to the command
    static constexpr int kBufferBytes = 48;  // the record's buffer
    // Two bytes of the buffer stay free for the checksum and the F7.
    static constexpr int kMaxGroupBytes = kBufferBytes - 2 - kHeaderBytes; // 37
    static constexpr int kGroupBytes = 8, kGroupData = 7;
    static constexpr int kMaxGroups = kMaxGroupBytes / kGroupBytes;         // 4
    static constexpr int kMaxPackedData = kMaxGroups * kGroupData;          // 28
    static constexpr int kSequenceModulo = 128;

    static constexpr int groupsFor (int dataBytes) noexcept { return (dataBytes + kGroupData - 1) / kGroupData; }
    static constexpr int packedBytesFor (int dataBytes) noexcept { return kGroupBytes * groupsFor (dataBytes); }
    static constexpr int packedFrameBytes (int dataBytes) noexcept { return kHeaderBytes + 2 + packedBytesFor (dataBytes); }
    static constexpr int plainFrameBytes (int dataBytes) noexcept { return kHeaderBytes + 1 + dataBytes; }
};

// Frame commands, both directions.
enum Command : int
{
    kEnterUpdateMode = 0,
    kFirmwareStart = 1,
    kFirmwareEnd = 2,
    kFirmwareBlock = 3,
    kAcknowledge = 4,
    kDisplayLine1 = 5,
    kDisplayLine2 = 6,
    kIgnored = 10,
    kGoodbye = 11,
    kControllerEvent = 13,
    kEventGroupA = 18,
    kEventGroupB = 19,
    kEventGroupC = 20,
    kEventGroupD = 23,
    kAskSetting = 26,
    kSetSetting = 27
};

// The three identities a controller answers the identity request with.
enum class Identity
{
    kNone,
    kNormal,          // family member 01 02
    kMidiController,  // 01 04: it acts as a plain MIDI controller
    kUpdateMode       // 01 03: firmware-update mode
};

//==============================================================================
// One frame: the number of bytes used and the buffer.
struct KRMSysExFrame
{
    int32_t size = 0;
    uint8_t data[FrameLayout::kBufferBytes] = {};
};

// Up to 7 data bytes in 7-bit form: byte i = data i >> 1, byte 7 holds the
// low bits (bit i = lowest bit of data i).
struct KRMPackedGroup
{
    uint8_t bytes[FrameLayout::kGroupBytes] = {};
};

//==============================================================================
// The process-wide sequence counter: the number the next frame built carries.
// Every frame built advances it, sent or not.
int currentSysExSequence() noexcept;
// The firmware update starts its counting from 0.
void resetSysExSequence() noexcept;

// Writes a complete frame into `frame` (its old content is dropped): header,
// the next sequence number, the payload (plain, or checksum and groups) and
// F7. A packed payload that does not fit leaves the frame without it (the
// caller stays within 28 bytes); the frame still ends in F7.
void initSysExFrame (KRMSysExFrame& frame, int command, const uint8_t* payload, int length, int subAddress,
                     bool packed) noexcept;
// The same with a sequence number of the caller's (the counter is left
// alone): the controller's side numbers its frames itself.
void writeSysExFrame (KRMSysExFrame& frame, int command, const uint8_t* payload, int length, int subAddress,
                      bool packed, int sequence) noexcept;
// Appends the checksum byte and the groups at the frame's end: 0, or -1
// when the groups do not fit the room left (46 minus the used length).
int appendPackedSysExPayload (KRMSysExFrame& frame, const uint8_t* data, int length) noexcept;
// On entry *capacity is the room in bytes: -1 without writing when the
// groups do not fit; else 0, with the groups, the checksum and *capacity set
// to the bytes written.
int packSysExData (const uint8_t* data, int length, KRMPackedGroup* out, int* capacity, uint8_t* checksumOut) noexcept;
// -1 when packedLength is not 8 * ceil(length / 7); else writes exactly
// `length` bytes and gives 0, or -3 when the checksum does not match.
int unpackSysExData (const KRMPackedGroup* groups, int length, int packedLength, uint8_t* out, uint8_t checksum) noexcept;
// Clears `length` bytes of out and unpacks the frame's payload whose
// checksum stands at checksumPosition with the groups after it.
int unpackFramePayload (const KRMSysExFrame& frame, uint8_t* out, int length, int checksumPosition,
                        int packedLength) noexcept;

// The checksum of n data bytes: their sum modulo 256, without the top bit.
uint8_t sysExChecksum (const uint8_t* data, int length) noexcept;

//==============================================================================
// The universal identity request, F0 7E 7F 06 01 F7.
juce::MidiMessage identityRequest();

// Which of the controller's identities a message is (kNone for anything
// else, replies of 11 data bytes or fewer included).
Identity identityOf (const juce::MidiMessage& message) noexcept;
bool isControllerIdentityReply (const juce::MidiMessage& message) noexcept;
bool isMidiControllerModeIdentityReply (const juce::MidiMessage& message) noexcept;
bool isUpdateModeIdentityReply (const juce::MidiMessage& message) noexcept;
// The firmware version of a reply (data byte 11 least significant); 0 when
// the four bytes are not all there.
int identityFirmwareVersion (const juce::MidiMessage& message) noexcept;

// More than 4 data bytes, and the first four are 00 7F 7F 03.
bool isControllerFrame (const juce::MidiMessage& message) noexcept;
// At least 8 data bytes, and data byte 7 is the command.
bool isFrameCommand (const juce::MidiMessage& message, int command) noexcept;
bool isAcknowledgeFrame (const juce::MidiMessage& message) noexcept;
bool isIgnoredFrame (const juce::MidiMessage& message) noexcept;
bool isGoodbyeFrame (const juce::MidiMessage& message) noexcept;
bool isControllerEventFrame (const juce::MidiMessage& message) noexcept;
bool isEventGroupFrame (const juce::MidiMessage& message) noexcept; // 18, 19, 20 or 23

// The LED message of an item: 90 10 item (on) or 80 10 item (off).
juce::MidiMessage itemLedMessage (int item, bool on) noexcept;
// Note 16 carries the LED number in its velocity byte; note 17 from the
// controller carries a button number the same way.
constexpr int kLedNote = 16, kButtonNote = 17;

// Copies a received system-exclusive message (F0 to F7) into a frame; false
// for messages of more than 48 bytes, which are not frames.
bool copyReceivedFrame (const juce::MidiMessage& message, KRMSysExFrame& frame) noexcept;

//==============================================================================
// The checked reading of a frame from the controller. What the tests above
// let through is taken on trust by nothing: every frame the connection
// hands on has passed this reader, which says why it refuses one.
enum class FrameFault
{
    kNone,
    kShort,              // fewer bytes than an empty packed frame
    kUnterminated,       // does not begin with F0 and end with F7
    kLong,               // more than the 48 bytes of a frame
    kNotOurs,            // another manufacturer or family
    kHighBit,            // a byte between F0 and F7 has its top bit set
    kUnknownCommand,     // not a command the controller sends
    kLengthMismatch,     // the groups do not match the payload length
    kBadChecksum,
    kUnusedBitsSet,      // the bytes after a short last group's data are not zero
    kSequenceGap         // not the number after the last frame taken
};

const char* describeFrameFault (FrameFault fault) noexcept;

struct ReceivedFrame
{
    FrameFault fault = FrameFault::kShort;
    int command = -1;
    int sequence = -1;
    int length = 0;                                  // payload bytes
    uint8_t payload[FrameLayout::kMaxPackedData] = {};

    bool ok() const noexcept { return fault == FrameFault::kNone; }
};

// Reads the frames of one connection. The controller numbers its frames
// itself; the first frame after a reset may carry any number, each later one
// the next (modulo 128). An acknowledgement repeats the number of the frame
// it answers, so it is checked by the updater that waits for it, not here.
// After a gap the reader takes up the new count, so that one lost frame
// costs one frame.
class FrameReader
{
public:
    void reset() noexcept { mExpected = -1; }
    ReceivedFrame read (const uint8_t* bytes, int size) noexcept;
    ReceivedFrame read (const juce::MidiMessage& message) noexcept;

private:
    int mExpected = -1;
};

// The fixed form of a frame's payload checks, without a sequence check.
ReceivedFrame checkFrame (const uint8_t* bytes, int size) noexcept;

bool isReceivedCommand (int command) noexcept;

} // namespace controller
} // namespace VELTRUM
