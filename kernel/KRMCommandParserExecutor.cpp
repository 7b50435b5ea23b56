// The executor: after the output stage it empties the parsed-command ring and
// performs each command on the kernel through KRMKernelCommandTarget,
// including the writes into module records (codes 84, 71 and 72).
#include "kernel/KRMCommandParser.h"
#include "kernel/KernelTiming.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
using namespace KernelCommand;

// Chunk number times this gives the byte offset in a module's block, so chunk 2 starts at byte
// 232. A shorter chunk leaves the rest of its 116 bytes as they were.
constexpr int kModuleDataChunkBytes = 116;

// Module types the executor treats specially.
constexpr int kTypeProgramHeader = 45;
constexpr int kTypeEffect = 49;
constexpr int kTypeConnections = 50;
constexpr int kTypeGlobalKernelSettings = 64;
// Block data for this type is read from the ring and then dropped without touching a record.
constexpr int kTypeNoRecord = 68;

// Copies through memcpy because the record is a plain byte array with no promise of 4-byte
// alignment. There is no bounds check here, so callers test fitsRecord first.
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
    // The signed 16-bit type makes the widening to 32 bits keep the sign: bytes FF FF come back as
    // -1, not 65535.
    int16_t w;
    std::memcpy (&w, bytes + 2 * index, 2);
    return w;
}

// GlobalKernelSettings keeps the tempo in block word 4.
constexpr int kTempoWord = 4;

// Guards the record accesses below. The sum is taken in 64 bits so that a large offset plus a
// large count can't wrap round and pass. A null record fails whatever the range.
inline bool fitsRecord (const KRMModuleRecordRef& r, int byteOffset, int byteCount) noexcept
{
    return r.bytes != nullptr && byteOffset >= 0 && byteCount >= 0
        && (int64_t) byteOffset + (int64_t) byteCount <= (int64_t) r.capacityBytes;
}
} // namespace

//==============================================================================
// Executor

int KRMCommandParser::executeCommands (KRMKernelCommandTarget& target) noexcept
{
    // Runs until nothing committed is left, so a word that an action queues during the drain, such
    // as the kit start, is performed in this same call.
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
        // The mask keeps the count right when the read index wraps: from the last cell to cell 1
        // is two words read. A result of zero or less skips nothing.
        skipWords (payloadWords - ((mRingReadIndex - readIndexBefore) & kRingMask));

        const int64_t elapsed = platform::highResolutionTicks() - start;
        // Multiplying in double before dividing keeps the fraction: 480 ticks at 10,000,000 per
        // second give 48 microseconds.
        const float us = (float) ((double) elapsed * 1000000.0 / (double) mTicksPerSecond);
        // One slot per seven-bit command code, holding the longest time seen. The time covers the
        // skipping of unread payload as well as the action.
        float& slot = mCommandTimes[word & 0x7F];
        slot = std::max (slot, us);

        // Tested after the skip, so a stopped drain leaves the read position behind the refused
        // command's payload. The commands after it stay queued for the next call.
        if (stop)
            return -1;
    }
    return 0;
}

// Discards up to n words and gives up at the first failed pop, so a payload shorter than announced
// can't keep the loop running.
void KRMCommandParser::skipWords (int n) noexcept
{
    int32_t w;
    for (int i = 0; i < n; ++i)
        if (popCommandWord (w) != 0)
            return;
}

// Performs one command whose header word is already popped. The low seven bits select the action,
// and the three upper bytes carry arguments whose meaning changes with the code. Cases may return
// with payload unread, since the caller skips it. Only a refusal by processCommand sets stop.
void KRMCommandParser::executeOne (int32_t commandWord, KRMKernelCommandTarget& target, bool& stop) noexcept
{
    const auto w = (uint32_t) commandWord;
    const int code = (int) (w & 0x7Fu);
    const int b1 = headerByte (w, 1), b2 = headerByte (w, 2), b3 = headerByte (w, 3);
    // A byte of 0 becomes -1 here, so valid must be asked before this value indexes mPrograms.
    const int drumOfByte1 = b1 - 1; // programs 1-16 in command bytes
    int32_t value = 0;

    // The range test comes first because the other two index the array. Commands for a program
    // that is disabled or not loaded have no effect on the target.
    auto programReady = [this] (int drum) { return valid (drum) && mPrograms[drum].enabled && mPrograms[drum].loaded; };

    switch (code)
    {
        case kSetParameter:
        {
            popCommandWord (value);
            // The id is sent low byte first: b1 = 44 and b2 = 1 give 300. The value word holds the
            // bits of a float, not an integer, and b3 carries five separate flags.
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
                // A connection change may alter what the insert effects read or write, so the
                // program's buffers are refreshed after the change, as on removal below.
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
            // The top bit of byte 1 is a flag and the lower seven are the program, with 0 meaning
            // all. The extra value is sent high byte first, unlike the parameter id: b2 = 1 and b3
            // = 4 give 260.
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
            // Remembered even while the program isn't running. The applied value changes only when
            // the target has been told, so the two can differ.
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
                // Voices in state 1 or 2 are left alone: retireVoices turns 2 into 1 and detaches
                // the voice from its program. The state is taken before the release and then picks
                // the shared status, 6 for a voice in state 3 and 7 for the others.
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
            // Byte 1 is the zero-based drum here, not the 1-16 number of the neighbouring
            // commands. It matches the word that updateProgramStates queues.
            if (valid (b1))
                resetDrumProgram (b1, code == kProgramResetSpare, target);
            break;
        case kModuleWords:
            executeModuleWords (w, target);
            break;
        case kProgramDisable:
        case kProgramEnable:
            // Changes only the enabled flag. The loaded flag and the life state stay, so enabling
            // an unloaded program doesn't make it ready.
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
            // Byte 1 is split: its upper four bits are the drum and its lower four the layer, so 3
            // in the upper half addresses drum 3. Notes for another layer, or for a program not in
            // the running state, are dropped.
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
            // One payload word sets two controls. The low half goes to indices 96-143 and the high
            // half to 144-191, so channel 2 with control 1 writes 103 and 151. The scale maps 0 to
            // -0.5, 8128 to 0 and 16256 to 0.5.
            target.setControlValue (3 * (32 + b1) + b2, (float) (v & 0xFFFFu) / 16256.0f - 0.5f);
            target.setControlValue (3 * (48 + b1) + b2, (float) (v >> 16) / 16256.0f - 0.5f);
            break;
        }
        case kResetAllPrograms:
            resetAllPrograms (target);
            break;
        case 69:
            popCommandWord (value);
            // Same scale as the channel controls, but the whole signed word is the value, and its
            // index lies above theirs.
            target.setControlValue (196, (float) value / 16256.0f - 0.5f);
            break;
        case kVoiceInternal80:
            // The voice index is checked before the layer, so a bad index raises the fault even
            // when the command is meant for another layer.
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
            // Each 16-bit half is moved up eight bits before it is handed on: 64 becomes 16384.
            target.setChannelExtraNoteValues (b1, (int) ((v & 0xFFFFu) << 8), (int) ((v >> 16) << 8));
            break;
        }
        case 85:
            if (valid (drumOfByte1))
            {
                auto& p = mPrograms[drumOfByte1];
                const bool hold = b2 != 0;
                // The ring is marked only when the hold state really changes, so a repeated
                // command with the same state causes no extra work.
                if (hold != p.hold)
                    p.ringDirty = true;
                p.hold = hold;
            }
            break;
        case 86:
        {
            const KRMModuleRecordRef r = target.moduleRecordOf (b1, b2);
            // A missing record is ignored silently, while a record too short for word 11 (bytes
            // 44-47) raises a fault.
            if (r.bytes == nullptr)
                break;
            if (! fitsRecord (r, 4 * 11, 4))
                target.raiseFault (kFaultModuleWriteOutOfRange, 86);
            else
                writeWord32 (r.bytes, 11, b3);
            break;
        }
        // These codes are accepted and do nothing. Without their own cases they would fall to the
        // default and be passed to processCommand, where a negative result stops the drain.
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
            // A negative result counts as a refusal: it raises the fault and ends the drain
            // through stop.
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
    const int status = headerByte (w, 1), d1 = headerByte (w, 2), d2 = headerByte (w, 3);

    // Clock, start and stop are handled before the status is split, because their low four bits
    // are part of the message and not a channel.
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
    // The remaining system messages have no channel either, so they must not reach the matching
    // loop.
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
        // Two different tests follow. Poly pressure and note resets need an enabled, loaded
        // program, while controllers, channel pressure and pitch bend need the running life state.
        const bool ready = p.enabled && p.loaded;
        const bool running = p.lifeState == kLifeRunning;
        switch (kind)
        {
            case 0xA:
                if (ready)
                    target.setPolyPressure (i, d1, (float) d2 / 127.0f - 0.5f);
                break;
            case 0xB:
                // All-sound-off (120) and all-notes-off (123) are treated alike, as a reset of the
                // program's notes.
                if (d1 == 120 || d1 == 123)
                {
                    if (ready)
                        target.resetProgramNotes (i);
                    break;
                }
                if (d1 == 1 || d1 == 33 || d1 == 4 || d1 == 36)
                {
                    const int pair = (d1 == 1 || d1 == 33) ? 0 : 1;
                    // Controllers 1 and 4 bring the coarse half, 33 and 36 the fine half. Each
                    // half is stored even when the program isn't running, so the next message to a
                    // running program combines with the latest other half.
                    if (d1 == 1 || d1 == 4)
                        p.msb[pair] = d2;
                    else
                        p.lsb[pair] = d2;
                    // Coarse 64 with fine 0 gives 8192 / 16384 - 0.5 = 0. The top value, 127 with
                    // 127, stays just below 0.5.
                    if (running)
                        target.setControllerInput (i, pair, (float) (p.msb[pair] * 128 + p.lsb[pair]) / 16384.0f - 0.5f);
                }
                break;
            case 0xD:
                if (running)
                    target.setChannelPressure (i, (float) d1 / 127.0f - 0.5f);
                break;
            case 0xE:
                // The second data byte is the high half. The centre, 64 and 0, gives 8192 - 8192 =
                // 0, and the ends are -0.5 and just under 0.5.
                if (running)
                    target.setPitchBend (i, (float) (d2 * 128 + d1 - 8192) / 16384.0f);
                break;
            default:
                break;
        }
    }
}

// Derives the tempo from the distance between MIDI clock ticks, measured in kernel blocks. The
// first tick only sets the reference; a tempo goes out once a positive interval has been stored.
void KRMCommandParser::executeClockTick (KRMKernelCommandTarget& target) noexcept
{
    // MIDI clock sends 24 ticks per quarter note, so the count runs 0-23 within a beat.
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
            // The last four intervals are kept in a small ring and the oldest is overwritten,
            // which evens out the rounding of tick times to whole blocks.
            mTickIntervalNext = (mTickIntervalNext + 1) % 4;
            mTickIntervalCount = std::min (mTickIntervalCount + 1, 4);
        }
    }
    mHaveTick = true;
    // Moved on even when the interval was not stored. If the block counter jumps back, the
    // negative interval is dropped and measuring resumes from this tick.
    mLastTickBlock = block;

    if (mTickIntervalCount == 0)
        return;
    double sum = 0.0;
    for (int i = 0; i < mTickIntervalCount; ++i)
        sum += mTickIntervals[i];
    const double average = sum / mTickIntervalCount;
    const double rate = target.sampleRate() > 0.0f ? (double) target.sampleRate() : 44100.0;
    // The divisor is the length of a quarter note in seconds. Intervals of 31, 31, 31 and 32
    // blocks average 31.25; at 48000 Hz that is 31.25 * 768 / 48000 = 0.5 s, or 120 BPM.
    const double bpm = 60.0 / (average * 768.0 / rate);
    target.setClockTempo (std::clamp ((float) bpm, kerneltiming::kMinTempoBpm, kerneltiming::kMaxTempoBpm));
}

//==============================================================================
// Module records

void KRMCommandParser::executeModuleWords (uint32_t header, KRMKernelCommandTarget& target) noexcept
{
    // The payload is one index word, whose four bytes name the target words, followed by n values.
    // Value i goes to the word named by byte i.
    const int program = headerByte (header, 1), slot = headerByte (header, 2), n = headerByte (header, 3);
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
        const int index = i < 4 ? headerByte ((uint32_t) indexWord, i) : -1;
        // A bad index costs only its own value: the fault is raised and the loop goes on. With n =
        // 6, the last two values each raise it if the record exists.
        if (index < 0 || ! fitsRecord (r, 4 * index, 4))
        {
            target.raiseFault (kFaultModuleWriteOutOfRange, kModuleWords);
            continue;
        }
        // Read before the write, because the header check below needs to know which bits changed.
        const int32_t previous = readWord32 (r.bytes, index);
        writeWord32 (r.bytes, index, value);

        // Notes are reset only when the low three bits of word 4 change. Going from 5 to 13 keeps
        // them at 5 and leaves the notes playing, while 5 to 6 resets them. Program 0 has no drum
        // to reset.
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
    // The header names the program, section and type. The chunk word adds the instance, the value
    // count, a last-chunk mark and the chunk number, so a long block can arrive over several
    // commands.
    const int program = headerByte (header, 1), section = headerByte (header, 2), type = headerByte (header, 3);
    int32_t chunkWord = 0;
    popCommandWord (chunkWord);
    const auto cw = (uint32_t) chunkWord;
    const int instance = headerByte (cw, 0);
    // The count byte is four higher than the number of 16-bit values: 62 means 58 values, which is
    // 116 bytes, one full chunk. Counts below four are taken as empty.
    const int values = std::max (0, headerByte (cw, 1) - 4);
    const bool last = headerByte (cw, 2) != 0;
    const int chunk = headerByte (cw, 3);

    int32_t data[kWordBufferSize] = {};
    // Two values share a ring word, so an odd count rounds up: 5 values occupy 3 words.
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
    // A chunk is written whole or not at all. One that would pass the end of the record raises the
    // fault and leaves the bytes there untouched.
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
    // Must be read before the switch, since the copy of chunk 0 overwrites this word.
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
                    // The old instance is destroyed before its block is overwritten, and the new
                    // one is created after the last chunk has been handled. Chunk 0 therefore has
                    // to come first and the marked chunk last; a single-chunk block does both in
                    // one command.
                    if (chunk == 0)
                        target.destroyEffectInstance (program, slot);
                    copied = copyChunk();
                    if (last && ! target.createEffectInstance (program, slot, section))
                        target.raiseFault (kFaultEffectRebuild, kFaultEffectRebuildSub);
                }
            }
            break;
        case kTypeConnections:
            // Connection data goes to the target's own loader with first and last marks, not into
            // the record. The copied flag stays false, so the identity word is not adjusted.
            if (drum)
                target.loadConnectionChunk (program - 1, dataBytes, byteCount, chunk == 0, last);
            break;
        case kTypeGlobalKernelSettings:
            copied = copyChunk();
            // The tempo is read back from the record and not from the chunk, so it is right
            // whichever chunk holds block word 4.
            if (copied && fitsRecord (r, 2 * kTempoWord, 2))
                target.setKernelTempoFromSettings (readBlockWord (r.bytes, kTempoWord));
            break;
        default:
            copied = copyChunk();
            break;
    }

    if (chunk == 0 && copied && hasWord2)
    {
        // The upper 20 bits come from the new data. With 0x12ABC in the record and 0x77123
        // arriving, module data ends as 0x77ABC, keeping the old low 12 bits, and the copy command
        // ends as 0x77000.
        int32_t w2 = readWord32 (r.bytes, 2) & ~0xFFF;
        if (! copyOnly)
            w2 |= rememberedBits;
        writeWord32 (r.bytes, 2, w2);
    }
    if (drum)
        refreshBuffers (program - 1, target);
}

} // namespace VELTRUM
