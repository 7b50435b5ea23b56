#pragma once
// The kernel's 16 voices and the voice table that assigns them to notes.
//
// Once per block each loaded drum program turns the changes of its note
// stack into voice requests (assignVoices): the allocator reuses the
// program's dormant voices, takes free ones and steals from other notes, and
// writes start (26), legato (51), release (27), legato-edge (66) and stop (80)
// commands into the kernel's command ring. The executor then calls the
// program's startNote / releaseNote, which drive the voice operations here;
// the kernel renders the active voices (renderVoice) and retires finished
// ones at the end of the block (releaseFinishedVoices).
//
// Audio thread only; every scan is over 16 entries and nothing allocates.

#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ModuleRuntime.h"
#include "engine/runtime/NoteStack.h"

#include <cstdint>

namespace VELTRUM
{
class Program;
class VoiceCommandRing;

constexpr int kVoiceCount = 16;
/** Module pointers per voice: room for every voice-section slot. */
constexpr int kMaxVoiceModules = kFirstProgramSectionSlot;
constexpr int kMaxVoiceLinks = 80;
constexpr int kNoProgram = 31;

/** The kernel's voice budget: sixteen voices of unit cost (a cost word of 1,
    which commands 81/82 carry as 1 × 256). A program's voices cost its cost
    per voice; a program whose cost is 0 is limited only by the 16 voices. */
constexpr int32_t kVoiceUnitsPerStandardVoice = 256;
constexpr int32_t kVoiceBudgetUnits = kVoiceCount * kVoiceUnitsPerStandardVoice;

//==============================================================================
/** Per-voice needs of a program: signals of the two signal pools and elements
    of the six module pools. */
struct VoiceResources
{
    int16_t audioSignals = 0;
    int16_t controlSignals = 0;
    int32_t modules[kModulePoolCount] = {};

    static constexpr int kCount = 2 + kModulePoolCount;
    int32_t get (int i) const noexcept { return i == 0 ? audioSignals : i == 1 ? controlSignals : modules[i - 2]; }
    void set (int i, int32_t v) noexcept
    {
        if (i == 0) audioSignals = (int16_t) v;
        else if (i == 1) controlSignals = (int16_t) v;
        else modules[i - 2] = v;
    }
};

//==============================================================================
// Voice table entry (index = voice number).
struct VoiceEntry
{
    enum State : uint8_t
    {
        kFree = 1, kIdle = 2, kDormant = 3, kFinished = 4, kSounding = 5, kRepressed = 6,
        kReleased = 7, kReleasing = 10, kAssigned = 11, kStealing = 12, kIdleStolen = 13
    };
    static constexpr uint8_t kHoldsUnits = 1, kHoldsResources = 2, kRemoveNote = 4;
    static constexpr uint8_t kHeld = 1, kFreeBit = 2, kMono = 4;

    int8_t prev = -1;
    int8_t next = -1;
    uint8_t note = 0;
    uint8_t state = kFree;
    uint8_t accounting = 0;
    uint8_t program = kNoProgram;
    uint8_t status = kFreeBit;
    int32_t startBlock = 0;

    bool isFree() const noexcept { return (status & kFreeBit) != 0; }
    bool held() const noexcept { return (status & kHeld) != 0; }
    bool mono() const noexcept { return (status & kMono) != 0; }
    void reset() noexcept { *this = VoiceEntry(); }
};

struct VoiceTable
{
    int8_t head = -1;
    int8_t newestReleased = -1;
    int8_t tail = -1;
    uint8_t activeCount = 0;
    uint8_t releasedCount = 0;
    uint32_t programVoices[16] = {};
    int32_t capacity = kVoiceCount;
    VoiceEntry entries[kVoiceCount];

    void reset() noexcept { *this = VoiceTable(); }
};

/** Links a free entry into the active list as the note's (state, held) entry. */
void activateVoiceEntry (VoiceTable& table, int entry, int program, int state, bool held, int note, bool mono,
                         int32_t startBlock) noexcept;
/** Unlinks an entry and returns it to the free form. */
void freeVoiceEntry (VoiceTable& table, int entry) noexcept;

//==============================================================================
// A voice: one sounding instance of a program's voice modules.
struct Voice
{
    enum State : int
    {
        kSettingUp = 1, kIdle = 2, kReady = 3, kFinished = 4, kGateOpened = 5, kSounding = 6,
        kGateClosed = 7, kLegatoWaiting = 8, kLegatoHandedOn = 9, kReleasing = 10
    };
    static constexpr uint32_t kAutoRelease = 1u << 16;

    KernelGlobals* globals = nullptr;
    ModulePools* pools = nullptr;
    uint32_t packed = 0;   // bits 0-4 voice, 5-11 note, 12-18 velocity, 19-23 program, 25-29 state
    uint32_t flags = 0;    // bits 0-7 waiting note, 8-15 its velocity, bit 16 autoRelease
    Program* program = nullptr;
    ModuleHeader** modules = nullptr; // kMaxVoiceModules, in the program's voice-module order
    Signal** links = nullptr;         // kMaxVoiceLinks, by connection index
    int32_t blocksRendered = 0;

    int number() const noexcept { return (int) (packed & 31u); }
    int note() const noexcept { return (int) ((packed >> 5) & 127u); }
    int velocity() const noexcept { return (int) ((packed >> 12) & 127u); }
    int programNumber() const noexcept { return (int) ((packed >> 19) & 31u); }
    int state() const noexcept { return (int) ((packed >> 25) & 31u); }
    void setNote (int n) noexcept { packed = (packed & ~(127u << 5)) | (((uint32_t) n & 127u) << 5); }
    void setVelocity (int v) noexcept { packed = (packed & ~(127u << 12)) | (((uint32_t) v & 127u) << 12); }
    void setProgramNumber (int p) noexcept { packed = (packed & ~(31u << 19)) | (((uint32_t) p & 31u) << 19); }
    void setState (int s) noexcept { packed = (packed & ~(31u << 25)) | (((uint32_t) s & 31u) << 25); }
    bool autoRelease() const noexcept { return (flags & kAutoRelease) != 0; }
};

//==============================================================================
// Everything the voice operations and the allocator share: the voices, their
// module and link arrays, the voice table, the budget and the kernel's pools.
struct VoiceSystem
{
    VoiceSystem() noexcept;
    /** Wires the kernel's parts and resets voices, table and budget. */
    void attach (KernelGlobals* globals, ModulePools* pools, SignalPools* signals, VoiceCommandRing* ring,
                 Program* const* programs) noexcept;
    void reset() noexcept;

    Voice voices[kVoiceCount];
    ModuleHeader* modules[kVoiceCount][kMaxVoiceModules] = {};
    Signal* links[kVoiceCount][kMaxVoiceLinks] = {};
    uint8_t voiceProgram[kVoiceCount];    // the kernel's per-voice program byte (31 none)
    VoiceTable table;

    int32_t unitsInUse = 0;
    int32_t unitsAvailable = kVoiceBudgetUnits;
    int32_t unitsPerVoice[16] = {};       // each drum program's cost per voice
    int32_t freeResources[VoiceResources::kCount] = {};

    KernelGlobals* globals = nullptr;
    ModulePools* pools = nullptr;
    SignalPools* signals = nullptr;
    VoiceCommandRing* ring = nullptr;
    Program* programs[16] = {};
    /** Voices that could not be started for lack of pool elements or signals. */
    uint32_t failedStarts = 0;

    /** Sets a program's cost per voice and widens the budget so that one voice of
        the dearest program always fits. */
    void setUnitsPerVoice (int program, int32_t units) noexcept;
    int32_t blockCounter() const noexcept;
};

//==============================================================================
// The allocator.

/** One program's block of voice work; 0, or -1 when the command ring is full. */
int assignVoices (VoiceSystem& system, Program& program, int voicesPerNote, int mode, NoteStack& stack,
                  const VoiceResources& resources) noexcept;
int allocateVoices (VoiceSystem& system, int program, int count, int32_t unitsPerVoice, uint32_t& voiceSet, int note,
                    bool mono, const VoiceResources& resources) noexcept;
void reassignVoices (VoiceSystem& system, uint32_t voiceSet, int how, int note, bool mono) noexcept;
/** End of block: idle and finished entries are freed (finished ones made dormant)
    and their notes removed from their programs' note stacks. */
void releaseFinishedVoices (VoiceSystem& system, const bool* programLoaded) noexcept;

//==============================================================================
// Voice operations.

/** 0, -1 (a module pool is empty) or -2 (a signal pool is empty). */
int startVoice (VoiceSystem& system, Voice& voice, Program& program, int note, int velocity, int programNumber,
                bool autoRelease, bool reuse) noexcept;
void retriggerVoice (Voice& voice, int note, int velocity, int programNumber, bool autoRelease) noexcept;
/** reason 1 tears the modules down first, reason 2 returns them uninitialised. */
void releaseVoice (VoiceSystem& system, Voice& voice, int reason) noexcept;
void setGate (Voice& voice, int note, float value) noexcept;
float getKeyboardGate (Voice& voice) noexcept;
/** Renders one block into the output pairs (pair k = {left, right}, 32 floats each,
    added to); 0, or -1 when a module reported a failure. */
int renderVoice (Voice& voice, float* const (*outputPairs)[2]) noexcept;
/** Renders `count` voices, voice i into its own output pairs outputPairs[i], each
    as renderVoice would (results[i] is its result). The voices' plain ladder
    filters run side by side in vector lanes; every voice gets the bytes it gets
    rendered alone. */
void renderVoices (Voice* const* voices, float* const (*const* outputPairs)[2], int count, int* results) noexcept;

// Fault codes of the voice operations.
constexpr int kFaultVoiceRingFull = 1, kFaultVoiceRingFullSub = 3;
constexpr int kFaultBadEntryState = 3, kFaultBadEntryStateSub = 22;
constexpr int kFaultReassign = 0, kFaultReassignSub = 0x3456789A;
constexpr int kFaultEntryNotFree = -1, kFaultEntryNotFreeSub = 0x6789ABCD;
constexpr int kFaultStolenNotUsed = -1, kFaultStolenNotUsedSub = 0x789ABCDE;
constexpr int kFaultActivateUsed = 41, kFaultActivateUsedSub = 46;
constexpr int kFaultActivateRange = 40, kFaultActivateRangeSub = 44;
constexpr int kFaultFreeFree = 41, kFaultFreeFreeSub = 47;
constexpr int kFaultFreeLinks = 41, kFaultFreeLinksSub = 48;
constexpr int kFaultFreeRange = 41, kFaultFreeRangeSub = 45;
constexpr int kFaultRetriggerModule = 16, kFaultRetriggerModuleSub = 11;
constexpr int kFaultVoiceStart = (int) 0xFEDCBA98u, kFaultVoiceStartSub = (int) 0xEDCBA987u;

} // namespace VELTRUM
