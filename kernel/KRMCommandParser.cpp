#include "kernel/KRMCommandParser.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
using namespace KernelCommand;

constexpr int kRingMask = KRMCommandParser::kRingCells - 1;
constexpr int kModuleDataChunkBytes = 116;

// Module types the executor treats specially.
constexpr int kTypeProgramHeader = 45;
constexpr int kTypeEffect = 49;
constexpr int kTypeConnections = 50;
constexpr int kTypeGlobalKernelSettings = 64;
constexpr int kTypeNoRecord = 68;

inline int byteOf (uint32_t word, int index) noexcept { return (int) ((word >> (8 * index)) & 0xFFu); }

inline bool isMidiCode (int code) noexcept
{
    return code == kHostMidi || code == kPadMidi || code == kControllerMidi;
}

inline int32_t readWord32 (const uint8_t* bytes, int wordIndex) noexcept
{
    int32_t w;
    std::memcpy (&w, bytes + 4 * wordIndex, 4);
    return w;
}

inline void writeWord32 (uint8_t* bytes, int wordIndex, int32_t value) noexcept
{
    std::memcpy (bytes + 4 * wordIndex, &value, 4);
}

// Block word `index` (a signed 16-bit word) of a module parameter block.
inline int32_t readBlockWord (const uint8_t* bytes, int index) noexcept
{
    int16_t w;
    std::memcpy (&w, bytes + 2 * index, 2);
    return w;
}

// GlobalKernelSettings keeps the tempo in block word 4.
constexpr int kTempoWord = 4;

inline bool fitsRecord (const KRMModuleRecordRef& r, int byteOffset, int byteCount) noexcept
{
    return r.bytes != nullptr && byteOffset >= 0 && byteCount >= 0
        && (int64_t) byteOffset + (int64_t) byteCount <= (int64_t) r.capacityBytes;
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

int KRMCommandParser::longCommandLength (uint32_t header) noexcept
{
    switch ((int) (header & 0x7Fu))
    {
        case 12: return 8;
        case 13: case 44: case 14: case 69: return 6;
        case 15: case 17: return 20;
        case 36: case 81: return 8;
        case 34: return 5;
        case 23: return 16 * byteOf (header, 1) + 4;
        case 46: case 47: case 48: return 88;
        case 84: return 4 * byteOf (header, 3) + 8;
        case 83: return (int) (header >> 16);
        case 22: case 70: case 71: case 72: return kStreamedLength;
        default: return kUnknownLength;
    }
}

int KRMCommandParser::storedPayloadWords (uint32_t header, int32_t firstPayloadWord) noexcept
{
    if ((header & (uint32_t) kLongFlag) == 0)
        return 0;
    int length = longCommandLength (header);
    if (length == kStreamedLength)
        length = 2 * byteOf ((uint32_t) firstPayloadWord, 1); // byte 6 of the stream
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
    mTicksPerSecond = std::max<int64_t> (1, platform::highResolutionTicksPerSecond());
}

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
// Parsed-command ring

int KRMCommandParser::pushCommandWord (int32_t word) noexcept
{
    if (mRingFree <= 0)
        return -1;
    mRingCells[mRingWriteIndex] = word;
    mRingWriteIndex = (mRingWriteIndex + 1) & kRingMask;
    --mRingFree;
    ++mRingPending;
    return 0;
}

int KRMCommandParser::writeCommandRing (const int32_t* words, int n) noexcept
{
    if (n < 0 || mRingFree < n)
        return -1;
    for (int i = 0; i < n; ++i)
        pushCommandWord (words[i]);
    return 0;
}

int KRMCommandParser::popCommandWord (int32_t& out) noexcept
{
    if (mRingCommitted <= 0)
    {
        out = 0;
        return -1;
    }
    out = mRingCells[mRingReadIndex];
    mRingReadIndex = (mRingReadIndex + 1) & kRingMask;
    ++mRingFree;
    --mRingCommitted;
    return 0;
}

int KRMCommandParser::readCommandRing (int32_t* out, int n) noexcept
{
    int read = 0;
    for (; read < n; ++read)
        if (popCommandWord (out[read]) != 0)
            break;
    for (int i = read; i < n; ++i)
        out[i] = 0;
    return read;
}

void KRMCommandParser::commitCommandRing() noexcept
{
    mRingCommittedWriteIndex = mRingWriteIndex;
    mRingCommitted += mRingPending;
    mRingPending = 0;
}

bool KRMCommandParser::writeVoiceCommand (const int32_t* words, int n) noexcept
{
    if (writeCommandRing (words, n) != 0)
        return false;
    commitCommandRing();
    return true;
}

void KRMCommandParser::rollBackCommandRing() noexcept
{
    mRingWriteIndex = mRingCommittedWriteIndex;
    mRingFree += mRingPending;
    mRingPending = 0;
}

//==============================================================================
// Parser

void KRMCommandParser::appendWord (int32_t word) noexcept
{
    mWordBuffer[mWordCount++] = word;
}

int KRMCommandParser::oneWordCommand (KRMKernelCommandTarget& target) noexcept
{
    const uint32_t h = mHeader;
    if (isMidiCode (mCode))
    {
        const int status = byteOf (h, 1), d1 = byteOf (h, 2), d2 = byteOf (h, 3);
        if (target.handleMidiCommand (status, d1, d2, mCode))
        {
            resetParser();
            return kNeedMore;
        }
        const int nibble = status >> 4;
        if (nibble == 8 || nibble == 9)
        {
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

int KRMCommandParser::finishLongCommand (KRMKernelCommandTarget& target) noexcept
{
    if (mCode == 81)
    {
        if (! mNotesBlocked)
        {
            const int channel = byteOf (mHeader, 1) & 0xF;
            dispatchNote ((int32_t) ((uint32_t) kHostMidi | (uint32_t) channel << 8 | 9u << 12 | (mHeader & 0xFFFF0000u)),
                          target);
            const uint32_t payload = mWordCount > 1 ? (uint32_t) mWordBuffer[1] : 0u;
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
    const int velocity = byteOf (e, 3);
    const bool on = ((e >> 12) & 0xFu) == 9u && velocity != 0;
    target.programNoteOnOff (drum, byteOf (e, 2), velocity, on);
}

void KRMCommandParser::dispatchNote (int32_t noteWord, KRMKernelCommandTarget& target) noexcept
{
    const auto w = (uint32_t) noteWord;
    const int channel = (int) ((w >> 8) & 0xFu);
    const int note = byteOf (w, 2);
    const int velocity = byteOf (w, 3);
    const bool on = ((w >> 12) & 0xFu) == 9u && velocity != 0;

    for (int i = 0; i < kDrumCount; ++i)
    {
        auto& p = mPrograms[i];
        if (! (p.enabled && p.loaded) || target.programMidiChannel (i) != channel)
            continue;
        int low = 0, high = -1;
        target.programKeyRange (i, low, high);
        if (note < low || note > high)
            continue;

        if (on || ! p.hold)
        {
            target.programNoteOnOff (i, note, velocity, on);
            continue;
        }
        auto& ring = mNoteRings[i];
        if (ring.count >= kNoteRingSize)
        {
            const int32_t oldest = ring.entries[ring.readIndex];
            ring.readIndex = (uint8_t) ((ring.readIndex + 1) % kNoteRingSize);
            --ring.count;
            playNoteRingEntry (i, oldest, target);
        }
        ring.entries[ring.writeIndex] = (int32_t) ((uint32_t) kHostMidi | (uint32_t) channel << 8 | 8u << 12
                                                   | (uint32_t) note << 16 | (uint32_t) velocity << 24);
        ring.writeIndex = (uint8_t) ((ring.writeIndex + 1) % kNoteRingSize);
        ++ring.count;
    }
}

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

//==============================================================================
// Executor

int KRMCommandParser::executeCommands (KRMKernelCommandTarget& target) noexcept
{
    while (mRingCommitted > 0)
    {
        const int64_t start = platform::highResolutionTicks();
        int32_t word = 0;
        popCommandWord (word);
        // A long command's payload is in the ring behind it. Whatever its
        // action leaves unread (all of it when the command is refused) is
        // skipped, so that payload words never run as commands.
        const int payloadWords = storedPayloadWords ((uint32_t) word, mRingCells[mRingReadIndex]);
        // What the action read is counted by the read index: an action that
        // queues a word of its own (the kit start) changes the committed count,
        // and counting by it skipped the next command.
        const int readIndexBefore = mRingReadIndex;
        bool stop = false;
        executeOne (word, target, stop);
        skipWords (payloadWords - ((mRingReadIndex - readIndexBefore) & kRingMask));

        const int64_t elapsed = platform::highResolutionTicks() - start;
        const float us = (float) ((double) elapsed * 1000000.0 / (double) mTicksPerSecond);
        float& slot = mCommandTimes[word & 0x7F];
        slot = std::max (slot, us);

        if (stop)
            return -1;
    }
    return 0;
}

void KRMCommandParser::skipWords (int n) noexcept
{
    int32_t w;
    for (int i = 0; i < n; ++i)
        if (popCommandWord (w) != 0)
            return;
}

void KRMCommandParser::executeOne (int32_t commandWord, KRMKernelCommandTarget& target, bool& stop) noexcept
{
    const auto w = (uint32_t) commandWord;
    const int code = (int) (w & 0x7Fu);
    const int b1 = byteOf (w, 1), b2 = byteOf (w, 2), b3 = byteOf (w, 3);
    const int drumOfByte1 = b1 - 1; // programs 1-16 in command bytes
    int32_t value = 0;

    auto programReady = [this] (int drum) { return valid (drum) && mPrograms[drum].enabled && mPrograms[drum].loaded; };

    switch (code)
    {
        case kSetParameter:
        {
            popCommandWord (value);
            const int id = b1 | (b2 << 8);
            target.setParameterThroughProcessor (id, floatFromBits (value), (b3 & 4) != 0, (b3 & 1) != 0,
                                                 (b3 & 2) != 0, (b3 & 8) != 0, (b3 & 16) != 0);
            break;
        }
        case kConnectionAmount:
        case kConnectionMode:
        case kConnectionSecond:
            popCommandWord (value);
            if (programReady (drumOfByte1))
            {
                if (code == kConnectionAmount)
                    target.setConnectionAmount (drumOfByte1, b3, value);
                else if (code == kConnectionMode)
                    target.setConnectionMode (drumOfByte1, b3, value);
                else
                    target.setConnectionSecondValue (drumOfByte1, b3, value);
            }
            break;
        case kAddConnection:
        {
            int32_t record[4];
            readCommandRing (record, 4);
            if (programReady (drumOfByte1))
            {
                target.insertConnection (drumOfByte1, b3, record);
                refreshBuffers (drumOfByte1, target);
            }
            break;
        }
        case kRemoveConnection:
            if (programReady (drumOfByte1))
            {
                target.removeConnection (drumOfByte1, b3);
                refreshBuffers (drumOfByte1, target);
            }
            break;
        case kHostMidi:
        case kPadMidi:
        case kControllerMidi:
            executeMidiWord (commandWord, target);
            break;
        case kProgramStop:
            programStop (b1 & 0x7F, (b1 & 0x80) != 0, b2 * 256 + b3, target);
            break;
        case kModuleSlotNotice:
            popCommandWord (value);
            break;
        case kProgramStart:
            programStart (b1 & 0x7F, target);
            break;
        case kVoiceActive:
        {
            const int drum = b1 & 0x0F;
            mPrograms[drum].lastActiveValue = b2;
            if (mPrograms[drum].lifeState == kLifeRunning)
            {
                target.programSetActive (drum, b2);
                mPrograms[drum].appliedActiveValue = b2;
            }
            break;
        }
        case kModuleData:
        case kModuleDataCopy:
            executeModuleData (w, code == kModuleDataCopy, target);
            break;
        case kReleaseVoice:
            if (b1 == kCurrentLayer && b2 < target.voiceCount())
            {
                const int state = (int) ((target.voiceWord (b2) >> 25) & 31u);
                if (state != 1 && state != 2)
                {
                    target.releaseVoice (b2);
                    target.setSharedVoiceStatus (b2, state == 3 ? 6 : 7);
                }
            }
            break;
        case kProgramReset:
        case kProgramResetSpare:
            if (valid (b1))
                resetDrumProgram (b1, code == kProgramResetSpare, target);
            break;
        case kModuleWords:
            executeModuleWords (w, target);
            break;
        case kProgramDisable:
        case kProgramEnable:
            if (valid (drumOfByte1))
                mPrograms[drumOfByte1].enabled = (code == kProgramEnable);
            break;
        case kRunningOn:
        case kRunningOff:
            target.setRunning (code == kRunningOn);
            break;
        case kVoiceStartNote:
        case kVoiceLegatoNote:
        case kVoiceStartNote2:
        case kVoiceReleaseNote:
        {
            popCommandWord (value);
            const int drum = (int) ((w >> 12) & 0xFu);
            if (mPrograms[drum].lifeState == kLifeRunning && (b1 & 0x0F) == kCurrentLayer)
            {
                if (code == kVoiceReleaseNote)
                    target.releaseNote (drum, b2, value);
                else
                    target.startNote (drum, b2, b3, value, code == kVoiceLegatoNote);
            }
            target.refreshTopPoolStatistics();
            break;
        }
        case kControlValues:
        {
            popCommandWord (value);
            // Channel 0-15 and one of its three controls: anything else would
            // land on another channel's values.
            if (b1 >= kDrumCount || b2 >= 3)
            {
                target.raiseFault (kFaultIndexOutOfRange, kControlValues);
                break;
            }
            const auto v = (uint32_t) value;
            target.setControlValue (3 * (32 + b1) + b2, (float) (v & 0xFFFFu) / 16256.0f - 0.5f);
            target.setControlValue (3 * (48 + b1) + b2, (float) (v >> 16) / 16256.0f - 0.5f);
            break;
        }
        case kResetAllPrograms:
            resetAllPrograms (target);
            break;
        case 69:
            popCommandWord (value);
            target.setControlValue (196, (float) value / 16256.0f - 0.5f);
            break;
        case kVoiceInternal80:
            if (b2 >= target.voiceCount())
                target.raiseFault (kFaultIndexOutOfRange, kVoiceInternal80);
            else if (b1 == kCurrentLayer)
                target.releaseVoice (b2);
            target.refreshTopPoolStatistics();
            break;
        case 82:
        {
            popCommandWord (value);
            if (b1 >= kDrumCount)
            {
                target.raiseFault (kFaultIndexOutOfRange, 82);
                break;
            }
            const auto v = (uint32_t) value;
            target.setChannelExtraNoteValues (b1, (int) ((v & 0xFFFFu) << 8), (int) ((v >> 16) << 8));
            break;
        }
        case 85:
            if (valid (drumOfByte1))
            {
                auto& p = mPrograms[drumOfByte1];
                const bool hold = b2 != 0;
                if (hold != p.hold)
                    p.ringDirty = true;
                p.hold = hold;
            }
            break;
        case 86:
        {
            const KRMModuleRecordRef r = target.moduleRecordOf (b1, b2);
            if (r.bytes == nullptr)
                break;
            if (! fitsRecord (r, 4 * 11, 4))
                target.raiseFault (kFaultModuleWriteOutOfRange, 86);
            else
                writeWord32 (r.bytes, 11, b3);
            break;
        }
        case kKitStarted:
        case 59:
        case 67:
        case 68:
        case 75:
        case 81:
        case 88:
            break;
        case kProductCommand:
        default:
        {
            const int result = target.processCommand (commandWord, *this);
            if (result < 0)
            {
                target.raiseFault (kFaultRefused, kFaultRefusedSub);
                stop = true;
            }
            break;
        }
    }
}

void KRMCommandParser::executeMidiWord (int32_t word, KRMKernelCommandTarget& target) noexcept
{
    const auto w = (uint32_t) word;
    const int status = byteOf (w, 1), d1 = byteOf (w, 2), d2 = byteOf (w, 3);

    if (status == 0xF8)
    {
        executeClockTick (target);
        return;
    }
    if (status == 0xFA || status == 0xFC)
    {
        target.setRunning (status == 0xFA);
        return;
    }
    if (status >= 0xF0)
        return;

    // A channel message reaches every program listening on its channel, as a
    // note does. (Read as a bit mask of programs, the nibble could address
    // programs 0-3 only, and a host's all-notes-off left the others hanging.)
    const int kind = status >> 4;
    const int channel = status & 0xF;
    for (int i = 0; i < kDrumCount; ++i)
    {
        if (target.programMidiChannel (i) != channel)
            continue;
        auto& p = mPrograms[i];
        const bool ready = p.enabled && p.loaded;
        const bool running = p.lifeState == kLifeRunning;
        switch (kind)
        {
            case 0xA:
                if (ready)
                    target.setPolyPressure (i, d1, (float) d2 / 127.0f - 0.5f);
                break;
            case 0xB:
                if (d1 == 120 || d1 == 123)
                {
                    if (ready)
                        target.resetProgramNotes (i);
                    break;
                }
                if (d1 == 1 || d1 == 33 || d1 == 4 || d1 == 36)
                {
                    const int pair = (d1 == 1 || d1 == 33) ? 0 : 1;
                    if (d1 == 1 || d1 == 4)
                        p.msb[pair] = d2;
                    else
                        p.lsb[pair] = d2;
                    if (running)
                        target.setControllerInput (i, pair, (float) (p.msb[pair] * 128 + p.lsb[pair]) / 16384.0f - 0.5f);
                }
                break;
            case 0xD:
                if (running)
                    target.setChannelPressure (i, (float) d1 / 127.0f - 0.5f);
                break;
            case 0xE:
                if (running)
                    target.setPitchBend (i, (float) (d2 * 128 + d1 - 8192) / 16384.0f);
                break;
            default:
                break;
        }
    }
}

void KRMCommandParser::executeClockTick (KRMKernelCommandTarget& target) noexcept
{
    mClockTick = (mClockTick + 1) % 24;
    const int32_t block = target.blockCounter();
    if (mHaveTick)
    {
        const int32_t interval = block - mLastTickBlock;
        // Ticks that share a block carry no interval: averaging them in would
        // make the tempo infinite.
        if (interval > 0)
        {
            mTickIntervals[mTickIntervalNext] = interval;
            mTickIntervalNext = (mTickIntervalNext + 1) % 4;
            mTickIntervalCount = std::min (mTickIntervalCount + 1, 4);
        }
    }
    mHaveTick = true;
    mLastTickBlock = block;

    if (mTickIntervalCount == 0)
        return;
    double sum = 0.0;
    for (int i = 0; i < mTickIntervalCount; ++i)
        sum += mTickIntervals[i];
    const double average = sum / mTickIntervalCount;
    const double rate = target.sampleRate() > 0.0f ? (double) target.sampleRate() : 44100.0;
    const double bpm = 60.0 / (average * 768.0 / rate);
    target.setClockTempo ((float) std::clamp (bpm, 10.0, 300.0));
}

//==============================================================================
// Program life

bool KRMCommandParser::refreshBuffers (int drum, KRMKernelCommandTarget& target) noexcept
{
    if (target.refreshInsertEffectBuffers (drum))
        return true;
    target.raiseFault (kFaultNoSignalRecord, kFaultNoSignalRecordSub);
    return false;
}

void KRMCommandParser::stopOneProgram (int drum, KRMKernelCommandTarget& target) noexcept
{
    auto& p = mPrograms[drum];
    p.enabled = false;
    p.spareLoaded = false;
    p.hold = false;
    p.ringDirty = false;
    auto& ring = mNoteRings[drum];
    ring.count = ring.writeIndex = ring.readIndex = 0;
    target.setProgramFlagWord (drum, target.programFlagWord (drum) | (1 << 14));
    target.releaseVoiceBookkeeping (drum);
    p.lifeState = kLifeStopping;
    p.countdown = 4;
}

void KRMCommandParser::programStop (int program, bool flag, int extra, KRMKernelCommandTarget& target) noexcept
{
    if (program > kDrumCount)
        return;
    if (program == 0)
    {
        for (int i = 0; i < kDrumCount; ++i)
            stopOneProgram (i, target);
        mNotesBlocked = true;
        mOneProgramLoading = false;
    }
    else
    {
        mNotesBlocked = false;
        mOneProgramLoading = true;
        mLoadingProgram = program;
        stopOneProgram (program - 1, target);
    }
    target.clearSamples (program, flag, extra);
}

void KRMCommandParser::programStart (int program, KRMKernelCommandTarget& target) noexcept
{
    if (program > kDrumCount)
        return;
    if (program == 0)
    {
        mNotesBlocked = false;
        mOneProgramLoading = false;
        if (pushCommandWord (kKitStarted) == 0)
            commitCommandRing();
        else
            rollBackCommandRing();
    }
    else
    {
        const int drum = program - 1;
        mOneProgramLoading = false;
        target.clearProgramOutput (drum);
        if (! target.buildProgram (drum))
        {
            target.setGlobalsErrorFlag (-1);
            return;
        }
        refreshBuffers (drum, target);
        target.recordProgramPoolUse (drum);
        auto& p = mPrograms[drum];
        p.enabled = true;
        p.loaded = true;
        p.spareLoaded = false;
    }
    target.refreshTopPoolStatistics();
}

void KRMCommandParser::resetDrumProgram (int drum, bool spare, KRMKernelCommandTarget& target) noexcept
{
    target.clearProgramModules (drum);
    refreshBuffers (drum, target);
    const int lowByte = (drum + ((1 << drum) << 4)) & 0xFF;
    target.setProgramFlagWord (drum, (target.programFlagWord (drum) & ~0xFF) | lowByte);
    mPrograms[drum].loaded = false;
    target.recordProgramPoolUse (drum);
    if (spare)
        mPrograms[drum].spareLoaded = true;
}

void KRMCommandParser::updateProgramStates (bool changed[kDrumCount], KRMKernelCommandTarget& target) noexcept
{
    int readyMask = 0, runningMask = 0;
    for (int i = 0; i < kDrumCount; ++i)
    {
        changed[i] = false;
        auto& p = mPrograms[i];
        switch (p.lifeState)
        {
            case kLifeRunning:
                runningMask |= 1 << i;
                break;
            case kLifeStopping:
                if (--p.countdown <= 0)
                {
                    p.countdown = 0;
                    p.lifeState = kLifeWaitVoicesForLoad;
                    releaseProgramVoices (i, target);
                    changed[i] = true;
                }
                break;
            case kLifeWaitVoicesForLoad:
            case kLifeWaitVoicesForRun:
                if (target.programVoiceCount (i) == 0)
                {
                    // The reset must reach the executor; with no room it waits for the next block.
                    if (pushCommandWord ((int32_t) ((uint32_t) kProgramReset | (uint32_t) i << 8)) != 0)
                    {
                        rollBackCommandRing();
                        break;
                    }
                    commitCommandRing();
                    p.lifeState = p.lifeState == kLifeWaitVoicesForLoad ? kLifeWaitCleared : kLifeRunning;
                    changed[i] = true;
                }
                break;
            case kLifeWaitCleared:
                if ((target.programFlagWord (i) & (1 << 12)) != 0)
                {
                    p.lifeState = kLifeWaitLoaded;
                    readyMask |= 1 << i;
                    changed[i] = true;
                }
                break;
            case kLifeWaitLoaded:
                if (p.loaded || p.spareLoaded)
                {
                    p.lifeState = kLifeStarting;
                    changed[i] = true;
                }
                break;
            case kLifeStarting:
                p.lifeState = kLifeRunning;
                changed[i] = true;
                break;
            default:
                break;
        }
    }
    if (readyMask != 0)
        target.postProgramStateEvent (90, readyMask);
    else if (runningMask != 0 && runningMask != mLastRunningMask)
    {
        mLastRunningMask = runningMask;
        target.postProgramStateEvent (93, runningMask);
    }
}

void KRMCommandParser::releaseProgramVoices (int drum, KRMKernelCommandTarget& target) noexcept
{
    const int n = target.voiceCount();
    for (int v = 0; v < n; ++v)
    {
        if ((int) ((target.voiceWord (v) >> 19) & 31u) != drum)
            continue;
        if (pushCommandWord ((int32_t) ((uint32_t) kReleaseVoice | (uint32_t) kCurrentLayer << 8 | (uint32_t) v << 16)) != 0)
        {
            rollBackCommandRing();
            return;
        }
        commitCommandRing();
    }
}

void KRMCommandParser::resetAllPrograms (KRMKernelCommandTarget& target) noexcept
{
    for (int i = 0; i < kDrumCount; ++i)
        target.resetProgramPlayState (i);
}

void KRMCommandParser::retireVoices (KRMKernelCommandTarget& target) noexcept
{
    constexpr uint32_t kStateMask = 31u << 25, kProgramMask = 31u << 19, kAccountMask = 0x7Fu << 5;
    const int n = target.voiceCount();
    for (int v = 0; v < n; ++v)
    {
        uint32_t word = target.voiceWord (v);
        const int s = (int) ((word >> 25) & 31u);
        const int r = target.sharedVoiceStatus (v);
        if (s == 2)
        {
            word = (word & ~(kStateMask | kProgramMask | kAccountMask)) | (1u << 25) | (31u << 19);
            target.setVoiceWord (v, word);
            target.setSharedVoiceProgram (v, 31);
            target.setSharedVoiceStatus (v, 2);
        }
        else if (s == 4)
        {
            word = (word & ~(kStateMask | kAccountMask)) | (3u << 25);
            target.setVoiceWord (v, word);
            target.setSharedVoiceStatus (v, 4);
        }
        else if (r == 11 && s == 5)
            target.setSharedVoiceStatus (v, 5);
        else if (r == 5 && s == 6)
            target.setSharedVoiceStatus (v, 6);
        else if (r == 7 && s == 10)
            target.setSharedVoiceStatus (v, 10);
    }
}

//==============================================================================
// Module records

void KRMCommandParser::executeModuleWords (uint32_t header, KRMKernelCommandTarget& target) noexcept
{
    const int program = byteOf (header, 1), slot = byteOf (header, 2), n = byteOf (header, 3);
    int32_t indexWord = 0;
    popCommandWord (indexWord);
    const KRMModuleRecordRef r = target.moduleRecordOf (program, slot);

    for (int i = 0; i < n; ++i)
    {
        int32_t value = 0;
        popCommandWord (value);
        if (r.bytes == nullptr)
            continue; // no such record: the values are dropped
        // The index word names at most four words.
        const int index = i < 4 ? byteOf ((uint32_t) indexWord, i) : -1;
        if (index < 0 || ! fitsRecord (r, 4 * index, 4))
        {
            target.raiseFault (kFaultModuleWriteOutOfRange, kModuleWords);
            continue;
        }
        const int32_t previous = readWord32 (r.bytes, index);
        writeWord32 (r.bytes, index, value);

        if (r.moduleType == kTypeProgramHeader && index == 4 && ((previous ^ value) & 7) != 0
            && program >= 1 && program <= kDrumCount)
            target.resetProgramNotes (program - 1);
        else if (r.moduleType == kTypeGlobalKernelSettings)
        {
            if (index == kTempoWord / 2) // the 32-bit word that holds block word 4
                target.setKernelTempoFromSettings (readBlockWord (r.bytes, kTempoWord));
            else if (index == 8)
                target.saveOrRestoreGlobalsTempo (value != 0);
        }
    }
}

void KRMCommandParser::executeModuleData (uint32_t header, bool copyOnly, KRMKernelCommandTarget& target) noexcept
{
    const int program = byteOf (header, 1), section = byteOf (header, 2), type = byteOf (header, 3);
    int32_t chunkWord = 0;
    popCommandWord (chunkWord);
    const auto cw = (uint32_t) chunkWord;
    const int instance = byteOf (cw, 0);
    const int values = std::max (0, byteOf (cw, 1) - 4);
    const bool last = byteOf (cw, 2) != 0;
    const int chunk = byteOf (cw, 3);

    int32_t data[kWordBufferSize] = {};
    const int dataWords = std::min ((values + 1) / 2, kWordBufferSize);
    readCommandRing (data, dataWords);
    const int byteCount = values * 2;
    const auto* dataBytes = reinterpret_cast<const uint8_t*> (data);
    const int code = copyOnly ? kModuleDataCopy : kModuleData;

    const int slot = target.moduleSlotOf (section, type, instance);
    if (slot < 0 || type == kTypeNoRecord)
        return;
    const KRMModuleRecordRef r = target.moduleRecordOf (program, slot);
    if (r.bytes == nullptr)
        return;

    const int offset = chunk * kModuleDataChunkBytes;
    auto copyChunk = [&]() -> bool {
        if (! fitsRecord (r, offset, byteCount))
        {
            target.raiseFault (kFaultModuleWriteOutOfRange, code);
            return false;
        }
        std::memcpy (r.bytes + offset, dataBytes, (size_t) byteCount);
        return true;
    };

    // The identity-word rule only holds where a value record's identity word lies.
    const bool hasWord2 = r.valueRecord && fitsRecord (r, 8, 4);
    int32_t rememberedBits = 0;
    if (chunk == 0 && hasWord2)
        rememberedBits = readWord32 (r.bytes, 2) & 0xFFF;

    const bool drum = program >= 1 && program <= kDrumCount;
    bool copied = false;
    switch (type)
    {
        case kTypeEffect:
            if (drum && target.effectLoadMode() != 1)
            {
                // A drum's inserts are built with its program from its image:
                // the block is kept there for the next build.
                copied = copyChunk();
            }
            else if (program == 0 || target.effectLoadMode() == 1)
            {
                if (copyOnly)
                    copied = copyChunk();
                else
                {
                    if (chunk == 0)
                        target.destroyEffectInstance (program, slot);
                    copied = copyChunk();
                    if (last && ! target.createEffectInstance (program, slot, section))
                        target.raiseFault (kFaultEffectRebuild, kFaultEffectRebuildSub);
                }
            }
            break;
        case kTypeConnections:
            if (drum)
                target.loadConnectionChunk (program - 1, dataBytes, byteCount, chunk == 0, last);
            break;
        case kTypeGlobalKernelSettings:
            copied = copyChunk();
            if (copied && fitsRecord (r, 2 * kTempoWord, 2))
                target.setKernelTempoFromSettings (readBlockWord (r.bytes, kTempoWord));
            break;
        default:
            copied = copyChunk();
            break;
    }

    if (chunk == 0 && copied && hasWord2)
    {
        int32_t w2 = readWord32 (r.bytes, 2) & ~0xFFF;
        if (! copyOnly)
            w2 |= rememberedBits;
        writeWord32 (r.bytes, 2, w2);
    }
    if (drum)
        refreshBuffers (program - 1, target);
}

} // namespace VELTRUM
