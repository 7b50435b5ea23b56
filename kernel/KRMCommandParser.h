// The kernel's command parser and executor.
//
// At the start of every block the kernel feeds each popped command slot to the
// parser, which reassembles commands byte by byte, hands MIDI notes straight to
// the drum programs and stores every other command as 32-bit words in the
// parsed-command ring. After the output stage the executor empties the ring and
// performs each command; a per-block step then moves every drum program
// through its stop/load/start life.
//
// The parser, the ring, the note rings, the per-program flags and the command
// timing table all live in one KRMCommandParser, which the kernel object holds
// as a member. Everything the executor does to the rest of the kernel (the
// programs, voices, module records, connections, the processor) goes through
// KRMKernelCommandTarget, which the kernel implements.
//
// Audio thread only. Nothing here allocates, locks or waits.
#pragma once

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/VoiceCommandRing.h"

#include <cstdint>

namespace VELTRUM
{
class KRMCommandParser;

//==============================================================================
// A module record as the executor sees it: its bytes, how many bytes it may
// hold and its module type. A null `bytes` means the record does not exist.
struct KRMModuleRecordRef
{
    uint8_t* bytes = nullptr;
    int capacityBytes = 0;
    int moduleType = -1;
    // True for a converted value record, whose 32-bit word 2 is its identity
    // word (bits 0-11 survive a data load). A module parameter block of 16-bit
    // words has none: its words 4 and 5 are parameter values.
    bool valueRecord = false;
};

//==============================================================================
// Every kernel operation the parser and the executor perform. Drum programs
// are passed as `drum` 0-15; `program` means 0 = top program, 1-16 = drum.
class KRMKernelCommandTarget
{
public:
    virtual ~KRMKernelCommandTarget() = default;

    //--- Faults: record the two codes of an operation stopped in an orderly way.
    virtual void raiseFault (int code, int subCode) = 0;

    //--- Parser side
    // The kernel's MIDI pre-filter (recording, roller, hi-hat choke); true
    // drops the message.
    virtual bool handleMidiCommand (int status, int data1, int data2, int code) = 0;
    // MIDI channel of a drum program (bits 8-11 of its flag word) and its key range.
    virtual int programMidiChannel (int drum) = 0;
    virtual void programKeyRange (int drum, int& low, int& high) = 0;
    // Program::noteOnOff: the program plays the note at once.
    virtual void programNoteOnOff (int drum, int note, int velocity, bool on) = 0;
    // The two extra note values of a MIDI channel (codes 81 and 82).
    virtual void setChannelExtraNoteValues (int channel, int first, int second) = 0;

    //--- Parameters and product commands
    virtual void setParameterThroughProcessor (int id, float value, bool notify, bool mirror,
                                               bool hostReport, bool handedOn, bool reportable) = 0;
    // Product sub-codes and every code the executor does not handle itself.
    // Further argument words are popped from `commands`. 0 handled, negative refused.
    virtual int processCommand (int32_t commandWord, KRMCommandParser& commands) = 0;
    virtual void setRunning (bool running) = 0;
    // Globals' control values (codes 36 and 69).
    virtual void setControlValue (int index, float value) = 0;
    // The external clock tempo (both the current and the target clock tempo).
    virtual void setClockTempo (float bpm) = 0;
    virtual int32_t blockCounter() = 0;
    virtual float sampleRate() = 0;

    //--- Connections of a drum program (its connection manager)
    virtual void setConnectionAmount (int drum, int connection, int32_t value) = 0;
    virtual void setConnectionMode (int drum, int connection, int32_t value) = 0;
    virtual void setConnectionSecondValue (int drum, int connection, int32_t value) = 0;
    virtual void insertConnection (int drum, int index, const int32_t storedRecord[4]) = 0;
    virtual void removeConnection (int drum, int index) = 0;
    // Load connection records from a module-data chunk (first chunk clears,
    // last chunk completes).
    virtual void loadConnectionChunk (int drum, const uint8_t* data, int byteCount, bool first, bool last) = 0;
    // Take or return the signal records of the insert effects whose enable bit
    // changed. False when no signal record is left.
    virtual bool refreshInsertEffectBuffers (int drum) = 0;

    //--- Drum program life
    virtual int32_t programFlagWord (int drum) = 0;
    virtual void setProgramFlagWord (int drum, int32_t word) = 0;
    virtual void releaseVoiceBookkeeping (int drum) = 0;
    // KRMSoftwareKernel::clearSamples (program 0 = all, 1-16 = one drum).
    virtual void clearSamples (int program, bool flag, int extra) = 0;
    virtual void clearProgramOutput (int drum) = 0;
    // Build the program from its parameter image with the module pools.
    virtual bool buildProgram (int drum) = 0;
    virtual void setGlobalsErrorFlag (int value) = 0;
    virtual void recordProgramPoolUse (int drum) = 0;
    virtual void refreshTopPoolStatistics() = 0;
    // Codes 74/77: keep the pool statistics and clear the program's modules.
    virtual void clearProgramModules (int drum) = 0;
    // Number of voices the shared voice table still counts for the program.
    virtual int programVoiceCount (int drum) = 0;
    virtual void programSetActive (int drum, int value) = 0;
    // Release all voices, reset the note stack, restore the channel
    // (controllers 120/123, a changed program-header mode).
    virtual void resetProgramNotes (int drum) = 0;
    // Code 45: release the voices, set inactive, reinitialise the note stack.
    virtual void resetProgramPlayState (int drum) = 0;
    // Kernel events 90 (programs ready for loading) and 93 (running programs).
    virtual void postProgramStateEvent (int eventId, int mask) = 0;

    //--- Notes and voices
    virtual void startNote (int drum, int note, int velocity, int32_t voiceSet, bool legato) = 0;
    virtual void releaseNote (int drum, int note, int32_t voiceSet) = 0;
    virtual void releaseVoice (int voice) = 0;
    // The kernel's voice table: a voice's packed word (state in bits 25-29,
    // program in bits 19-23), and its status byte (byte 5) and program byte in
    // the shared voice table that other threads read.
    virtual int voiceCount() = 0;
    virtual uint32_t voiceWord (int voice) = 0;
    virtual void setVoiceWord (int voice, uint32_t word) = 0;
    virtual int sharedVoiceStatus (int voice) = 0;
    virtual void setSharedVoiceStatus (int voice, int status) = 0;
    virtual void setSharedVoiceProgram (int voice, int program) = 0;

    //--- MIDI controls of a drum program (the value is kept by the program and
    // given to its ProgInputs module)
    virtual void setPolyPressure (int drum, int note, float value) = 0;
    virtual void setControllerInput (int drum, int pair, float value) = 0;
    virtual void setChannelPressure (int drum, float value) = 0;
    virtual void setPitchBend (int drum, float value) = 0;

    //--- Module records
    // The layout slot of (section, type, instance); -1 when there is none.
    virtual int moduleSlotOf (int section, int type, int instance) = 0;
    virtual KRMModuleRecordRef moduleRecordOf (int program, int slot) = 0;
    virtual int effectLoadMode() = 0;
    virtual void destroyEffectInstance (int program, int slot) = 0;
    // Rebuild an effect after its data arrived; false when no signal record is left.
    virtual bool createEffectInstance (int program, int slot, int section) = 0;
    // GlobalKernelSettings: its block word 4 is the kernel's tempo, stored as
    // (BPM - 10) / 290 × 16256.
    virtual void setKernelTempoFromSettings (int32_t word) = 0;
    // GlobalKernelSettings word 8 written: save the globals' tempo into the
    // kernel (true) or restore it (false).
    virtual void saveOrRestoreGlobalsTempo (bool save) = 0;
};

//==============================================================================
class KRMCommandParser : public VoiceCommandRing
{
public:
    static constexpr int kRingCells = 8192;
    static constexpr int kWordBufferSize = 256;
    static constexpr int kNoteRingSize = 32;
    static constexpr int kDrumCount = 16;
    static constexpr int kTimingEntries = 128; // per command code (code & 0x7F)
    static constexpr int kCurrentLayer = 1;

    // Results of parseCommandByte.
    enum ParseResult : int
    {
        kNeedMore = 0,
        kCommitted = 1,
        kRingFull = -1,
        kUnknownCode = -2,
        kBufferOverflow = -3
    };

    // Program life states.
    enum LifeState : int
    {
        kLifeIdle = 0,
        kLifeStopping = 2,
        kLifeWaitVoicesForLoad = 3,
        kLifeWaitCleared = 4,
        kLifeWaitLoaded = 5,
        kLifeStarting = 6,
        kLifeWaitVoicesForRun = 7,
        kLifeRunning = 8
    };

    // Fault codes kept when an operation stops.
    static constexpr int kFaultUnknownCode = 54, kFaultUnknownCodeSub = 18;
    static constexpr int kFaultRefused = 4, kFaultRefusedSub = 23;
    static constexpr int kFaultNoSignalRecord = 5, kFaultNoSignalRecordSub = 15;
    static constexpr int kFaultEffectRebuild = 6, kFaultEffectRebuildSub = 17;
    // A module write beyond its record (sub-code: the command code, 84, 71, 72, 86).
    static constexpr int kFaultModuleWriteOutOfRange = 7;
    // A voice, channel or control index outside its range (sub-code: the
    // command code, 36, 80 or 82); the command does nothing.
    static constexpr int kFaultIndexOutOfRange = 8;

    // Total length in bytes (header included) of a long command by its
    // header; kStreamedLength when the stream carries it, kUnknownLength for
    // a code the kernel does not know in its long form.
    static constexpr int kStreamedLength = -1, kUnknownLength = -2;
    static int longCommandLength (uint32_t header) noexcept;
    // Words the ring holds behind a command's header: 0 for a one-word
    // command; for a streamed one the first payload word carries the length.
    static int storedPayloadWords (uint32_t header, int32_t firstPayloadWord) noexcept;

    KRMCommandParser() noexcept;

    // Everything back to construction: empty parser, ring and note rings,
    // programs not enabled, timing table cleared.
    void reset() noexcept;
    // Only the parser's state: word buffer empty, waiting for a header.
    void resetParser() noexcept;

    //--- Parsing
    int parseCommandByte (int byte, KRMKernelCommandTarget& target) noexcept;
    // Feeds the bytes of one popped slot (the word 0 bytes after word 0). The
    // parser starts fresh at every slot and drops a command the slot leaves
    // unfinished; a slot whose word 0 is outside 0..128 is dropped whole.
    // Returns -1 (ring full) or -2 (unknown code, fault 54/18 recorded) to
    // stop draining this queue for the block, the rest of the slot dropped;
    // otherwise 0.
    int parseSlot (const int32_t* slotWords, KRMKernelCommandTarget& target) noexcept;

    //--- Parsed-command ring
    int pushCommandWord (int32_t word) noexcept;
    int writeCommandRing (const int32_t* words, int n) noexcept;
    // Reads min(n, committed) words; returns how many were read.
    int readCommandRing (int32_t* out, int n) noexcept;
    int popCommandWord (int32_t& out) noexcept;
    void commitCommandRing() noexcept;
    void rollBackCommandRing() noexcept;
    int freeCommandCells() const noexcept { return mRingFree; }
    // The voice allocator's commands: written and committed at once.
    bool writeVoiceCommand (const int32_t* words, int n) noexcept override;
    int committedCommandWords() const noexcept { return mRingCommitted; }

    //--- Notes
    void dispatchNote (int32_t noteWord, KRMKernelCommandTarget& target) noexcept;
    // Block step: drains the note ring of every loaded, enabled program whose
    // ring-dirty flag is set and whose hold is 0.
    void drainNoteRings (KRMKernelCommandTarget& target) noexcept;

    //--- Executor and program life
    int executeCommands (KRMKernelCommandTarget& target) noexcept;
    void updateProgramStates (bool changed[kDrumCount], KRMKernelCommandTarget& target) noexcept;
    void retireVoices (KRMKernelCommandTarget& target) noexcept;
    void releaseProgramVoices (int drum, KRMKernelCommandTarget& target) noexcept;
    void resetAllPrograms (KRMKernelCommandTarget& target) noexcept;
    // A whole kit taken between two blocks. The first stops every drum
    // program at once, as a stop of the whole kit does over several blocks:
    // its note ring and voices go, its modules are cleared and it waits for
    // its load. The second, after the kit's commands have been executed, lets
    // every program they loaded run from the next block on.
    void stopAllProgramsAtOnce (KRMKernelCommandTarget& target) noexcept;
    void runLoadedProgramsAtOnce() noexcept;

    //--- Per-program flags (drum 0-15)
    bool isProgramEnabled (int drum) const noexcept { return valid (drum) && mPrograms[drum].enabled; }
    bool isProgramLoaded (int drum) const noexcept { return valid (drum) && mPrograms[drum].loaded; }
    bool isProgramSpareLoaded (int drum) const noexcept { return valid (drum) && mPrograms[drum].spareLoaded; }
    bool isProgramHeld (int drum) const noexcept { return valid (drum) && mPrograms[drum].hold; }
    bool isRingDirty (int drum) const noexcept { return valid (drum) && mPrograms[drum].ringDirty; }
    int programLifeState (int drum) const noexcept { return valid (drum) ? mPrograms[drum].lifeState : 0; }
    int noteRingCount (int drum) const noexcept { return valid (drum) ? mNoteRings[drum].count : 0; }
    int lastActiveValue (int drum) const noexcept { return valid (drum) ? mPrograms[drum].lastActiveValue : 0; }
    bool notesBlocked() const noexcept { return mNotesBlocked; }
    bool oneProgramLoading() const noexcept { return mOneProgramLoading; }
    int loadingProgram() const noexcept { return mLoadingProgram; }
    int lastRunningMask() const noexcept { return mLastRunningMask; }
    int midiClockTick() const noexcept { return mClockTick; }

    // Longest execution time seen per command code, in µs.
    float commandTime (int code) const noexcept { return mCommandTimes[code & 0x7F]; }
    // Commands a slot left unfinished (dropped at the slot's end), and slots
    // dropped whole because their length word is outside 0..128.
    int droppedPartialCommands() const noexcept { return mDroppedPartial; }
    int droppedSlots() const noexcept { return mDroppedSlots; }

private:
    struct NoteRing
    {
        uint8_t count = 0, writeIndex = 0, readIndex = 0, program = 0;
        int32_t entries[kNoteRingSize] = {};
    };

    struct ProgramFlags
    {
        bool enabled = false, loaded = false, spareLoaded = false, hold = false, ringDirty = false;
        int lifeState = kLifeIdle;
        int countdown = 0;
        int lastActiveValue = 0;
        int appliedActiveValue = 0;
        int msb[2] = {}, lsb[2] = {};
    };

    static bool valid (int drum) noexcept { return drum >= 0 && drum < kDrumCount; }

    void appendWord (int32_t word) noexcept;
    int finishLongCommand (KRMKernelCommandTarget& target) noexcept;
    int oneWordCommand (KRMKernelCommandTarget& target) noexcept;

    void executeOne (int32_t word, KRMKernelCommandTarget& target, bool& stop) noexcept;
    void executeMidiWord (int32_t word, KRMKernelCommandTarget& target) noexcept;
    void executeClockTick (KRMKernelCommandTarget& target) noexcept;
    void programStop (int program, bool flag, int extra, KRMKernelCommandTarget& target) noexcept;
    void programStart (int program, KRMKernelCommandTarget& target) noexcept;
    void stopOneProgram (int drum, KRMKernelCommandTarget& target) noexcept;
    void resetDrumProgram (int drum, bool spare, KRMKernelCommandTarget& target) noexcept;
    bool refreshBuffers (int drum, KRMKernelCommandTarget& target) noexcept;
    void executeModuleWords (uint32_t header, KRMKernelCommandTarget& target) noexcept;
    void executeModuleData (uint32_t header, bool copyOnly, KRMKernelCommandTarget& target) noexcept;
    void skipWords (int n) noexcept;
    void playNoteRingEntry (int drum, int32_t entry, KRMKernelCommandTarget& target) noexcept;

    // Parser state
    int mState = 1;
    int mByteCount = 0;
    int mExpectedLength = 0;
    uint32_t mHeader = 0;
    int mCode = 0;
    uint32_t mPayloadWord = 0;
    int mPayloadMissing = 4;
    int32_t mWordBuffer[kWordBufferSize] = {};
    int mWordCount = 0;
    bool mNotesBlocked = false;
    int mDroppedPartial = 0;
    int mDroppedSlots = 0;

    // Parsed-command ring (positions wrap with the mask: the cell count is a
    // power of two)
    static constexpr int kRingMask = kRingCells - 1;
    int mRingFree = kRingCells - 1;
    int mRingCommitted = 0;
    int mRingWriteIndex = 0;
    int mRingPending = 0;
    int mRingCommittedWriteIndex = 0;
    int mRingReadIndex = 0;
    int32_t mRingCells[kRingCells] = {};

    NoteRing mNoteRings[kDrumCount];
    ProgramFlags mPrograms[kDrumCount];
    bool mOneProgramLoading = false;
    int mLoadingProgram = 0;
    int mLastRunningMask = 0;

    // External MIDI clock
    int mClockTick = 0;
    int32_t mLastTickBlock = 0;
    bool mHaveTick = false;
    int32_t mTickIntervals[4] = {};
    int mTickIntervalCount = 0;
    int mTickIntervalNext = 0;

    float mCommandTimes[kTimingEntries] = {};
    int64_t mTicksPerSecond = 1;
};

} // namespace VELTRUM
