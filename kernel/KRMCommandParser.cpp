// The byte parser: every popped slot is reassembled byte by byte into whole
// commands; MIDI notes go straight to the drum programs (or wait in their
// note rings while a program is busy), every other command is stored in the
// parsed-command ring. The ring, the executor and the program life are in
// KRMCommandParserRing.cpp, KRMCommandParserExecutor.cpp and
// KRMCommandParserProgramLife.cpp.
#include "kernel/KRMCommandParser.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
using namespace KernelCommand;

inline bool isMidiCode (int code) noexcept
{
    return code == kHostMidi || code == kPadMidi || code == kControllerMidi;
}

// Codes whose executor action pops argument words: they only make sense in
// their long form, where the parser knows how many words follow. A one-word
// form would take the next commands as its arguments.
inline bool popsArgumentWords (int code) noexcept
{
    switch (code)
    {
        case 12: case 13: case 14: case 15: case 26: case 27: case 34: case 36: case 44:
        case 51: case 69: case 71: case 72: case 78: case 82: case 84:
            return true;
        default:
            return false;
    }
}
} // namespace

// Lengths are in bytes and include the 4-byte header. Most are fixed by the code; some are
// computed from the header, so code 23 with 3 in byte 1 gives 16 × 3 + 4 = 52, and code 84 with 2
// in byte 3 gives 4 × 2 + 8 = 16.
int KRMCommandParser::longCommandLength (uint32_t header) noexcept
{
    switch ((int) (header & 0x7Fu))
    {
        case 12: return 8;
        case 13: case 44: case 14: case 69: return 6;
        case 15: case 17: return 20;
        case 36: case 81: return 8;
        case 34: return 5;
        case 23: return 16 * headerByte (header, 1) + 4;
        case 46: case 47: case 48: return 88;
        case 84: return 4 * headerByte (header, 3) + 8;
        // The upper half of the header is the length itself and can be anything from 0 to 65535;
        // parseCommandByte refuses values below 4.
        case 83: return (int) (header >> 16);
        case 22: case 70: case 71: case 72: return kStreamedLength;
        default: return kUnknownLength;
    }
}

// Must agree with what parseCommandByte stores, or a reader of the ring would lose its place
// between commands. The bytes behind the header are rounded up to whole words, because a partly
// filled last word is stored as a full one. A streamed command with 5 in its length byte has 10
// bytes, 6 of them behind the header, which makes 2 words.
int KRMCommandParser::storedPayloadWords (uint32_t header, int32_t firstPayloadWord) noexcept
{
    if ((header & (uint32_t) kLongFlag) == 0)
        return 0;
    int length = longCommandLength (header);
    if (length == kStreamedLength)
        length = 2 * headerByte ((uint32_t) firstPayloadWord, 1); // byte 6 of the stream
    return length > 4 ? (length - 4 + 3) / 4 : 0;
}

//==============================================================================
KRMCommandParser::KRMCommandParser() noexcept
{
    reset();
}

void KRMCommandParser::reset() noexcept
{
    resetParser();
    mNotesBlocked = false;
    mDroppedPartial = 0;
    mDroppedSlots = 0;

    mRingFree = kRingCells - 1;
    mRingCommitted = 0;
    mRingWriteIndex = 0;
    mRingPending = 0;
    mRingCommittedWriteIndex = 0;
    mRingReadIndex = 0;
    std::memset (mRingCells, 0, sizeof (mRingCells));

    for (int i = 0; i < kDrumCount; ++i)
    {
        mNoteRings[i] = NoteRing();
        mNoteRings[i].program = (uint8_t) i;
        mPrograms[i] = ProgramFlags();
        mPrograms[i].lifeState = 1;
    }
    mOneProgramLoading = false;
    mLoadingProgram = 0;
    mLastRunningMask = 0;

    mClockTick = 0;
    mLastTickBlock = 0;
    mHaveTick = false;
    std::memset (mTickIntervals, 0, sizeof (mTickIntervals));
    mTickIntervalCount = 0;
    mTickIntervalNext = 0;

    std::fill (std::begin (mCommandTimes), std::end (mCommandTimes), 0.0f);
    // Held at 1 or more, so that it can serve as a divisor.
    mTicksPerSecond = std::max<int64_t> (1, platform::highResolutionTicksPerSecond());
}

// Runs after each finished or refused command, so a byte count of 0 means that no command is under
// way; parseSlot relies on this. The note block and the drop counters are left alone because they
// outlive a command.
void KRMCommandParser::resetParser() noexcept
{
    mState = 1;
    mByteCount = 0;
    mExpectedLength = 0;
    mHeader = 0;
    mCode = 0;
    mPayloadWord = 0;
    mPayloadMissing = 4;
    mWordCount = 0;
}

//==============================================================================
// Parser

void KRMCommandParser::appendWord (int32_t word) noexcept
{
    // Does not check for room: callers compare mWordCount with kWordBufferSize first, except for
    // the header, which goes into an empty buffer.
    mWordBuffer[mWordCount++] = word;
}

// The target's filter sees MIDI first and may swallow it. Notes that pass go straight to the
// programs, while other MIDI messages fall through and are stored in the ring like ordinary
// commands.
int KRMCommandParser::oneWordCommand (KRMKernelCommandTarget& target) noexcept
{
    const uint32_t h = mHeader;
    if (isMidiCode (mCode))
    {
        const int status = headerByte (h, 1), d1 = headerByte (h, 2), d2 = headerByte (h, 3);
        if (target.handleMidiCommand (status, d1, d2, mCode))
        {
            resetParser();
            return kNeedMore;
        }
        const int nibble = status >> 4;
        if (nibble == 8 || nibble == 9)
        {
            // The note is repacked under kHostMidi whichever MIDI code brought it: channel in bits
            // 8-11, message type in 12-15, note in 16-23, velocity in 24-31. Status 0x93, note 36,
            // velocity 100 puts 0x93, 0x24 and 0x64 into bytes 1 to 3. A blocked note is dropped,
            // not kept for later.
            if (! mNotesBlocked)
                dispatchNote ((int32_t) ((uint32_t) kHostMidi | (uint32_t) (status & 0xF) << 8 | (uint32_t) nibble << 12
                                         | (uint32_t) d1 << 16 | (uint32_t) d2 << 24),
                              target);
            resetParser();
            return kNeedMore;
        }
    }
    if (popsArgumentWords (mCode))
    {
        // Refused: run, it would take the next commands as its arguments.
        resetParser();
        return kUnknownCode;
    }
    if (pushCommandWord ((int32_t) h) != 0)
    {
        rollBackCommandRing();
        resetParser();
        return kRingFull;
    }
    commitCommandRing();
    resetParser();
    return kCommitted;
}

// Expects the complete command in mWordBuffer with the header as word 0, and resets the parser on
// each way out.
int KRMCommandParser::finishLongCommand (KRMKernelCommandTarget& target) noexcept
{
    // Code 81 is a note with two extra values and bypasses the ring. Note and velocity already sit
    // in the header's upper half, where dispatchNote looks for them, and a velocity of 0 still
    // acts as a release there.
    if (mCode == 81)
    {
        if (! mNotesBlocked)
        {
            const int channel = headerByte (mHeader, 1) & 0xF;
            dispatchNote ((int32_t) ((uint32_t) kHostMidi | (uint32_t) channel << 8 | 9u << 12 | (mHeader & 0xFFFF0000u)),
                          target);
            const uint32_t payload = mWordCount > 1 ? (uint32_t) mWordBuffer[1] : 0u;
            // Each 16-bit half is scaled by 256: a payload of 0x00020001 passes 256 and 512.
            target.setChannelExtraNoteValues (channel, (int) ((payload & 0xFFFFu) << 8), (int) ((payload >> 16) << 8));
        }
        resetParser();
        return kCommitted;
    }
    if (writeCommandRing (mWordBuffer, mWordCount) != 0)
    {
        resetParser();
        return kRingFull;
    }
    commitCommandRing();
    resetParser();
    return kCommitted;
}

// A state machine fed one byte at a time. State 1 collects the header, state 2 waits for the
// length byte of a streamed command, and state 3 collects payload until mExpectedLength bytes have
// been counted. Commands that end with their header never leave state 1.
int KRMCommandParser::parseCommandByte (int byte, KRMKernelCommandTarget& target) noexcept
{
    byte &= 0xFF;
    ++mByteCount;

    if (mState == 1)
    {
        if (mByteCount == 1)
        {
            mWordCount = 0;
            mCode = byte & 0x7F;
        }
        // Each byte enters at the top and pushes the earlier ones down, so after four the first is
        // lowest: 11 22 33 44 (hex) becomes 0x44332211.
        mHeader = (mHeader >> 8) | ((uint32_t) byte << 24);
        if (mByteCount < 4)
            return kNeedMore;

        if ((mHeader & (uint32_t) kLongFlag) == 0)
            return oneWordCommand (target);

        appendWord ((int32_t) mHeader);
        const int length = longCommandLength (mHeader);
        const bool streamed = length == kStreamedLength;
        if (length == kUnknownLength)
        {
            // An unknown long code: nothing after it in this stream can be
            // trusted, so the parser starts over.
            resetParser();
            return kUnknownCode;
        }
        mExpectedLength = streamed ? 0 : length;
        if (streamed)
        {
            mState = 2;
            return kNeedMore;
        }
        if (mExpectedLength < 4)
        {
            // A length shorter than the header itself: malformed.
            resetParser();
            return kUnknownCode;
        }
        // A header-only command, such as code 23 with a count of 0, must finish here; waiting in
        // state 3 would swallow the first byte of the next command.
        if (mExpectedLength == 4)
            return finishLongCommand (target);
        mState = 3;
        return kNeedMore;
    }

    // States 2 and 3 assemble payload words, first byte lowest.
    mPayloadWord = (mPayloadWord >> 8) | ((uint32_t) byte << 24);
    --mPayloadMissing;

    if (mState == 2)
    {
        if (mByteCount == 6)
        {
            // The sixth byte counts 16-bit units, so 5 means 10 bytes in total. It also belongs to
            // the first payload word, which is half assembled at this point and is completed in
            // state 3.
            mExpectedLength = 2 * byte;
            // The length must at least cover the header and this word.
            if (mExpectedLength < 8)
            {
                resetParser();
                return kUnknownCode;
            }
            mState = 3;
        }
        return kNeedMore;
    }

    if (mPayloadMissing == 0)
    {
        // Computed lengths can exceed the buffer: code 23 with a count of 255 asks for 4084 bytes,
        // or 1021 words against 256.
        if (mWordCount >= kWordBufferSize)
        {
            resetParser();
            return kBufferOverflow;
        }
        appendWord ((int32_t) mPayloadWord);
        mPayloadWord = 0;
        mPayloadMissing = 4;
    }
    if (mByteCount < mExpectedLength)
        return kNeedMore;

    // The length ended inside a word. Its bytes sit at the top, so they are shifted down and the
    // rest is zero: after AA BB two bytes are missing, and 0xBBAA0000 becomes 0x0000BBAA.
    if (mPayloadMissing < 4)
    {
        if (mWordCount >= kWordBufferSize)
        {
            resetParser();
            return kBufferOverflow;
        }
        appendWord ((int32_t) (mPayloadWord >> (8 * mPayloadMissing)));
    }
    return finishLongCommand (target);
}

int KRMCommandParser::parseSlot (const int32_t* slotWords, KRMKernelCommandTarget& target) noexcept
{
    // Each slot holds whole commands: whatever an earlier slot left behind is gone.
    resetParser();
    const int byteCount = (int) slotWords[kLengthWord];
    if (byteCount < 0 || byteCount > kMaxPayloadBytes)
    {
        // A length no sender writes: nothing in the slot can be trusted.
        ++mDroppedSlots;
        return 0;
    }
    // On a little-endian machine this walks each word from its lowest byte, the order in which
    // parseCommandByte puts words together again.
    const auto* bytes = reinterpret_cast<const uint8_t*> (slotWords + kHeaderWord);
    for (int i = 0; i < byteCount; ++i)
    {
        const int r = parseCommandByte (bytes[i], target);
        if (r == kBufferOverflow)
        {
            // The rest of this slot is part of the overlong command; the queue goes on.
            ++mDroppedPartial;
            resetParser();
            return 0;
        }
        if (r < 0)
        {
            if (r == kUnknownCode)
                target.raiseFault (kFaultUnknownCode, kFaultUnknownCodeSub);
            resetParser();
            return r;
        }
    }
    // Finished commands set the count back to 0, so anything else is a command cut off by the end
    // of the slot.
    if (mByteCount != 0)
    {
        ++mDroppedPartial;
        resetParser();
    }
    return 0;
}

//==============================================================================
// Notes

void KRMCommandParser::playNoteRingEntry (int drum, int32_t entry, KRMKernelCommandTarget& target) noexcept
{
    const auto e = (uint32_t) entry;
    const int velocity = headerByte (e, 3);
    // A note-on with velocity 0 counts as a release, the usual MIDI convention.
    const bool on = ((e >> 12) & 0xFu) == 9u && velocity != 0;
    target.programNoteOnOff (drum, headerByte (e, 2), velocity, on);
}

// Offers the note to each drum program and does not stop at the first match, so programs that
// share a channel and overlap in key range all respond.
void KRMCommandParser::dispatchNote (int32_t noteWord, KRMKernelCommandTarget& target) noexcept
{
    const auto w = (uint32_t) noteWord;
    const int channel = (int) ((w >> 8) & 0xFu);
    const int note = headerByte (w, 2);
    const int velocity = headerByte (w, 3);
    const bool on = ((w >> 12) & 0xFu) == 9u && velocity != 0;

    for (int i = 0; i < kDrumCount; ++i)
    {
        auto& p = mPrograms[i];
        if (! (p.enabled && p.loaded) || target.programMidiChannel (i) != channel)
            continue;
        // Starts as an empty range, so a target that leaves the values untouched matches no note.
        int low = 0, high = -1;
        target.programKeyRange (i, low, high);
        if (note < low || note > high)
            continue;

        // Only releases wait while a program is held; a note-on is played at once even then.
        if (on || ! p.hold)
        {
            target.programNoteOnOff (i, note, velocity, on);
            continue;
        }
        auto& ring = mNoteRings[i];
        // A full ring makes room by playing its oldest release now, so none is lost and their
        // order is kept: the 33rd waiting release sends out the first.
        if (ring.count >= kNoteRingSize)
        {
            const int32_t oldest = ring.entries[ring.readIndex];
            ring.readIndex = (uint8_t) ((ring.readIndex + 1) % kNoteRingSize);
            --ring.count;
            playNoteRingEntry (i, oldest, target);
        }
        // Stored with message type 8, so playNoteRingEntry treats it as a release whatever its
        // velocity. Storing does not set ringDirty, and drainNoteRings passes over the ring until
        // that flag is set.
        ring.entries[ring.writeIndex] = (int32_t) ((uint32_t) kHostMidi | (uint32_t) channel << 8 | 8u << 12
                                                   | (uint32_t) note << 16 | (uint32_t) velocity << 24);
        ring.writeIndex = (uint8_t) ((ring.writeIndex + 1) % kNoteRingSize);
        ++ring.count;
    }
}

// Plays waiting releases oldest first until the ring is empty. A program that is still held, or
// not both enabled and loaded, keeps its entries and its flag for a later call.
void KRMCommandParser::drainNoteRings (KRMKernelCommandTarget& target) noexcept
{
    for (int i = 0; i < kDrumCount; ++i)
    {
        auto& p = mPrograms[i];
        if (! (p.enabled && p.loaded && p.ringDirty) || p.hold)
            continue;
        p.ringDirty = false;
        auto& ring = mNoteRings[i];
        while (ring.count > 0)
        {
            const int32_t entry = ring.entries[ring.readIndex];
            ring.readIndex = (uint8_t) ((ring.readIndex + 1) % kNoteRingSize);
            --ring.count;
            playNoteRingEntry (i, entry, target);
        }
    }
}

} // namespace VELTRUM
