// The command slot that carries every kernel command and every kernel event,
// and the command codes that travel in it.
//
// A slot is 33 little-endian 32-bit words (132 bytes):
//   word 0      number of bytes that follow word 0 (header plus payload; 4 for a
//               header-only command, at most 128)
//   word 1      header: byte 0 = code (bit 7 set = long command whose payload
//               length the parser looks up), bytes 1-3 = arguments
//   words 2-32  payload; words beyond the length are 0 in a freshly built slot
// The word 0xFAFAFAFA marks a free slot; no word of a command may hold it.
#pragma once

#include <cstdint>
#include <cstring>

namespace VELTRUM
{
namespace KernelCommand
{
//==============================================================================
// Slot layout
constexpr int kSlotWords = 33;
constexpr int kSlotBytes = kSlotWords * 4;            // 132
constexpr int kMaxPayloadBytes = (kSlotWords - 1) * 4; // 128: what word 0 may say
constexpr uint32_t kFreeWord = 0xFAFAFAFAu;

constexpr int kLengthWord = 0;
constexpr int kHeaderWord = 1;
constexpr int kFirstPayloadWord = 2;

// Bit 7 of the code byte: the parser looks up the payload length.
constexpr int kLongFlag = 0x80;

//==============================================================================
// Command codes (bits 0-6 of header byte 0)
enum Code : int
{
    kSetParameter = 12,      // long 0x8C: bytes 1-2 id, byte 3 flags f0..f4; word 2 value bits
    kConnectionAmount = 13,  // long 0x8D: byte 1 program, byte 3 connection; word 2 low 16 bits
    kConnectionSecond = 14,  // long: second value of a connection (kernel knows it, no sender)
    kAddConnection = 15,     // long 0x8F: byte 1 program, byte 3 index; words 2-5 stored record
    kRemoveConnection = 16,  // byte 1 program, byte 3 index
    kHostMidi = 18,          // MIDI header: byte 1 status, byte 2 data 1, byte 3 data 2
    kProgramDisable = 20,
    kProgramEnable = 21,
    kRunningOn = 24,
    kRunningOff = 25,
    kVoiceStartNote = 26,    // kernel-internal (voice allocator)
    kVoiceReleaseNote = 27,  // kernel-internal (voice allocator)
    kProgramStop = 33,       // byte 1 = program (0 all, 1-16) | 0x80
    kModuleSlotNotice = 34,  // byte 1 program, byte 2 section, byte 3 type; word 2 instance
    kProgramStart = 35,      // byte 1 = program | 0x80
    kControlValues = 36,
    kConnectionMode = 44,    // long 0xAC: as 13
    kResetAllPrograms = 45,
    kVoiceLegatoNote = 51,   // kernel-internal (voice pass, voice allocator)
    kVoiceActive = 66,       // kernel-internal (voice allocator)
    kModuleData = 71,        // long 0xC7: chunked module data
    kModuleDataCopy = 72,    // long 0xC8: chunked module data, copy only
    kProgramResetSpare = 74,
    kReleaseVoice = 76,      // kernel-internal
    kProgramReset = 77,      // kernel-internal (program life step)
    kVoiceStartNote2 = 78,
    kVoiceInternal80 = 80,   // kernel-internal (voice allocator)
    kProductCommand = 83,    // 0x53 header-only or 0xD3 long; sub-code in byte 1
    kModuleWords = 84,       // long 0xD4: byte 1 program, byte 2 slot, byte 3 n
    kKitStarted = 89,        // kernel-internal
    kPadMidi = 91,           // MIDI header: pads (GUI queue) and the sequencer (real-time queue)
    kControllerMidi = 92     // MIDI header: controller pads
};

// Sub-codes of command 83 (byte 1, bits 0-6) that are sent to the kernel.
enum ProductSubCode : int
{
    kSubControllerValue = 2,
    kSubDisplayText = 3,
    kSubIgnored10 = 10,
    kSubSelectPattern = 11,    // real-time queue: byte 2 pattern, byte 3 bank (bit 7 = keep bank)
    kSubIgnored12 = 12,
    kSubStopSampleLoad = 13,
    kSubLoadSample = 14,       // long, total length 28
    kSubPreviewSource = 15,    // long, total length 12
    kSubHiHatPairs = 16,       // bit 7 clear, bytes 2-3 = n trailing words
    kSubLoadFinished = 17,     // byte 2 = kind
    kSubIgnored30 = 30,
    kSubPadTouch = 31,         // byte 2 = 60 + pad, byte 3 = value
    kSubPadRelease = 32,       // byte 2 = 60 + pad
    kSubControllerCheck = 33,
    kSubEditEnd = 36,          // long, total length 12: word 2 id, word 3 value bits
    kSubMotionLaneChanged = 44 // byte 2 drum (16 all), byte 3 lane (39 all)
};

// Kernel events (the event queue, towards the GUI): the id in header byte 0.
enum EventId : int
{
    kParameterEvent = 12,        // bytes 1-2 id, byte 3 bit 0 GUI / bit 1 host; word 2 value bits
    kMidiEvent = 18,             // byte 1 status, byte 2 data 1, byte 3 data 2
    kProductEvent = 83,          // byte 1 sub-id
    kProgramsReloadedEvent = 90, // bytes 1-2 mask of programs ready for loading
    kProgramsRunningEvent = 93   // bytes 1-2 mask of running programs
};

// Sub-ids of event 83 (payload from word 2).
enum ProductEventSubId : int
{
    kEventLoadStopped = 13,
    kEventSyncWithKernel = 20,
    kEventMeters = 23,
    kEventMidiActivity = 24,  // byte 2 which indicator, byte 3 value
    kEventEditStart = 34,     // id, value bits before the change, open-gesture flag
    kEventEditSettled = 35,   // id, value bits
    kEventSelectProgram = 37, // program number
    kEventUndoRedo = 38,      // 1 undo, else redo
    kEventPatternEdit = 39,   // a pattern-edit record
    kEventErase = 40,         // kind (1 pad, 2 pattern, 3 bank, 4 motion lane), what
    kEventCopy = 41,          // four (kind, value) pairs: 2 pattern, 3 bank
    kEventRecordingStarted = 42,
    kEventStoreDrum = 43,
    kEventSongEdit = 45,      // a song-edit record
    // Notices of the engine (the GUI shows them; nothing waits for them).
    kEventControlToAudioLinks = 48, // drum, number of links, the first (source slot, output, destination slot, input bytes)
    kEventModuleReset = 49,         // program, slot, module type, voice of a module whose state was reset
    kEventOutputSilenced = 50       // non-finite output samples silenced since the last notice, since the start
                                    // (low 32 bits), blocks they were in
};

// Total lengths (header plus payload bytes) of the long 83 sub-codes.
constexpr int kLoadSampleLength = 28;
constexpr int kPreviewSourceLength = 12;
constexpr int kEditEndLength = 12;

// Module data is cut into chunks of at most this many 16-bit values.
constexpr int kModuleDataChunkValues = 58;
// A display text whose padded length reaches this is not sent.
constexpr int kDisplayTextLimit = 120;

//==============================================================================
// Header helpers
constexpr uint32_t makeHeader (int byte0, int byte1, int byte2, int byte3) noexcept
{
    return (uint32_t) (byte0 & 0xFF) | ((uint32_t) (byte1 & 0xFF) << 8)
         | ((uint32_t) (byte2 & 0xFF) << 16) | ((uint32_t) (byte3 & 0xFF) << 24);
}

constexpr int headerByte (uint32_t header, int index) noexcept
{
    return (int) ((header >> (8 * index)) & 0xFFu);
}

constexpr int headerCode (uint32_t header) noexcept { return (int) (header & 0x7Fu); }
constexpr bool headerIsLong (uint32_t header) noexcept { return (header & 0x80u) != 0; }

//==============================================================================
// Float and pointer words
inline int32_t floatBits (float value) noexcept
{
    int32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

inline float floatFromBits (int32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

// Pointers cross inside one process as two words, low word first.
inline void pointerToWords (const void* p, int32_t& low, int32_t& high) noexcept
{
    const auto v = (uint64_t) (uintptr_t) p;
    low = (int32_t) (uint32_t) (v & 0xFFFFFFFFu);
    high = (int32_t) (uint32_t) (v >> 32);
}

inline void* pointerFromWords (int32_t low, int32_t high) noexcept
{
    const uint64_t v = (uint64_t) (uint32_t) low | ((uint64_t) (uint32_t) high << 32);
    return (void*) (uintptr_t) v;
}

} // namespace KernelCommand

//==============================================================================
// One cell of a command queue: 33 words, built zero-filled.
struct KernelCommandSlot
{
    int32_t words[KernelCommand::kSlotWords] = {};

    void clear() noexcept { std::memset (words, 0, sizeof (words)); }

    // True when any word holds the free marker.
    bool holdsFreeWord() const noexcept
    {
        for (int i = 0; i < KernelCommand::kSlotWords; ++i)
            if ((uint32_t) words[i] == KernelCommand::kFreeWord)
                return true;
        return false;
    }

    int32_t length() const noexcept { return words[KernelCommand::kLengthWord]; }
    uint32_t header() const noexcept { return (uint32_t) words[KernelCommand::kHeaderWord]; }
};

static_assert (sizeof (KernelCommandSlot) == KernelCommand::kSlotBytes, "a command slot is 132 bytes");

} // namespace VELTRUM
