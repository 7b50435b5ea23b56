#pragma once
// Module instances at run time: the six fixed-size module pools, the module
// header every instance starts with, its output ports, and the per-type
// dispatch of init, block process and teardown.
//
// How a module type is written (engine/dsp/Name.h/.cpp):
//
//   Record layout. An instance is one pool element: a ModuleHeader, then the
//   type's output ports (one Signal* per output port, getModuleOutputCount),
//   then the type's own state. Declare it as
//       struct OscillatorModule { ModuleHeader header; Signal* outputs[N]; ...state... };
//   and check it with  static_assert (moduleRecordFits<OscillatorModule> (kModuleOscillator));
//   (SpringMass alone keeps its ports at kSpringMassPortsOffset, after its state.)
//   A fresh element is all zero except its ports; init must set every state
//   field it relies on, because a running module may be initialised again in place.
//
//   Value record. module.valueRecord is the module's converted values
//   (ModuleValueRecord, value ids as the type's converter defines them; ids 0-3
//   the record header). Read it once per block through moduleValues (module).
//   The drum program's own settings (mode word, glide time, pitch bend) are
//   reached through programOf (engine/runtime/Program.h) with the record's program number;
//   per-voice values (pressure) through module.globals and module.voiceIndex().
//
//   Inputs. processX (module, inputs) gets the connections that end at the
//   module, sorted by input: inputs.connections[k] is the k-th one (amount,
//   mode, tag), inputs.sources[k] the signal it reads, inputs.inputCounts[j]
//   how many of them end at input j (inputs 0..slotInputCount-1, in order).
//   forEachInput / inputConnections find the run of input j. With no
//   connection at all the three pointers may be null. Modulation inputs are
//   usually read through sumModulationInputs, gates through detectGate.
//
//   Outputs. getModuleOutput (module, n) is port n's signal. An audio port
//   (kinds 1, 5) is null until a connection reads it: check it before writing.
//   A control port points at the kernel's zero signal until read; write its
//   four values without checking (the zero signal absorbs them). Write every
//   value of every output each block, zeros where the type has nothing to say:
//   a pooled signal left unwritten replays its last block to its readers.
//
//   Dispatch. initModuleByType runs initModuleBase and then the type's init;
//   processModuleByType runs the type's process on one 32-sample block;
//   destroyModule runs the type's teardown and then hands the port signals
//   back. The per-type routines are declared in engine/runtime/ModuleRoutines.h.
//
// Everything here runs on the audio thread except createModulePools and
// destroyModulePools (kernel construction and destruction); nothing locks,
// nothing allocates.

#include "engine/model/ModuleConnection.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ModuleTypes.h"
#include "engine/runtime/KernelSignal.h"

#include <cstddef>
#include <cstdint>

namespace VELTRUM
{
struct KernelGlobals;
class SignalPools;

//==============================================================================
// Pool classes: capacity and element size (bytes, the 16-byte element header
// included) of each of the six pools, and how much of an element taking it
// clears. The one table of these figures.
struct ModulePoolClass
{
    int32_t capacity;
    int32_t elementSize;
    int32_t clearedBytes; ///< of the payload, from its start: a type keeps all its fixed state in them
};

constexpr int kModulePoolCount = 6;
constexpr int kModulePoolHeaderBytes = 16;
constexpr int kNotPooled = 255;

constexpr ModulePoolClass kModulePoolClasses[kModulePoolCount] = {
    { 208, 576, 576 - 16 },       // 0: Oscillator, SampleOscillator, KarplusStrong, SpringMass
    { 64, 112, 112 - 16 },        // 1: KeyTrigg, Effect, FakeSource, FakeDestination, CVModulator
    { 211, 5432, 5432 - 16 },     // 2: Envelope, MiniMixer, RingMod, Mixer20, ProgInputs
    { 200, 1184, 1184 - 16 },     // 3: Keyboard, Filter, DualStereoFilter, Vca, Lfo, BodShift, StereoFilter
    { 36, 16496, 16496 - 16 },    // 4: the effects hosted by an Effect module
    // 5: PlateReverb, one in each of the four slots that offer it (two returns,
    // two master effects). Its rings follow a fixed part of a few hundred bytes
    // and read as silence until written, so a take clears only the fixed part:
    // clearing the whole element would take the audio thread a millisecond.
    { 4, 1368992, 4096 },
};

static_assert ([] {
    for (const ModulePoolClass& c : kModulePoolClasses)
        if (c.clearedBytes > c.elementSize - kModulePoolHeaderBytes)
            return false;
    return true;
}(), "a take clears no more than the payload");

/** Pool class 0-5 of a module type, kNotPooled (255) for types that are never pooled. */
constexpr int getModulePoolClass (int type) noexcept
{
    switch (type)
    {
        case kModuleOscillator: case kModuleSampleOscillator: case kModuleKarplusStrong: case kModuleSpringMass:
            return 0;
        case kModuleKeyTrigg: case kModuleEffect: case kModuleFakeSource: case kModuleFakeDestination:
        case kModuleCVModulator:
            return 1;
        case kModuleEnvelope: case kModuleMiniMixer: case kModuleRingMod: case kModuleMixer20: case kModuleProgInputs:
            return 2;
        case kModuleKeyboard: case kModuleFilter: case kModuleDualStereoFilter: case kModuleVca: case kModuleLfo:
        case kModuleBodShift: case kModuleStereoFilter:
            return 3;
        case kModuleReverb2: case kModuleBypass: case kModuleBitCrusher: case kModuleChorus: case kModuleDelay:
        case kModuleReverb: case kModuleDistortion: case kModuleParamEQ: case kModuleAnalogDualPhaser:
        case kModuleCompressor: case kModuleMDADegrade: case kModuleMDAFlanger: case kModuleMDARoundPanner:
        case kModuleMDASubBass: case kModuleMDALimiter:
            return 4;
        case kModulePlateReverb:
            return 5;
        // The master stage keeps the one slicer of its own, outside the pools,
        // and no slot hosts one.
        default:
            return kNotPooled;
    }
}

/** Bytes an instance of the class may use (the element without its header). */
constexpr int modulePayloadBytes (int poolClass) noexcept
{
    return poolClass >= 0 && poolClass < kModulePoolCount
               ? kModulePoolClasses[poolClass].elementSize - kModulePoolHeaderBytes : 0;
}

/** Bytes of an element's payload that taking it clears (the whole payload but in class 5). */
constexpr int moduleClearedBytes (int poolClass) noexcept
{
    return poolClass >= 0 && poolClass < kModulePoolCount ? kModulePoolClasses[poolClass].clearedBytes : 0;
}

/** Elements lie this far apart: the element size rounded up to 16 bytes, so
    that every instance starts 16-byte aligned (class 2's 5432 bytes are not a
    multiple of 16). */
constexpr int modulePoolStride (int poolClass) noexcept
{
    return (kModulePoolClasses[poolClass].elementSize + 15) & ~15;
}

/** True when a module record type fits the pool elements of its module type. */
template <typename Record>
constexpr bool moduleRecordFits (int type) noexcept
{
    return getModulePoolClass (type) < kModulePoolCount
        && sizeof (Record) <= (size_t) modulePayloadBytes (getModulePoolClass (type))
        && alignof (Record) <= 16;
}

//==============================================================================
// The 16-byte head of every pool element; only its first word is used.
struct ModulePoolHeader
{
    static constexpr uint32_t kEndOfList = 0xFFFu;
    static constexpr uint32_t kFreeBit = 1u << 30;

    uint32_t word = 0;
    uint32_t unused[3] = {};

    int next() const noexcept { return (int) (word & 0xFFFu); }
    int ownIndex() const noexcept { return (int) ((word >> 12) & 0xFFFu); }
    int sizeClass() const noexcept { return (int) ((word >> 24) & 0x3Fu); }
    bool isFree() const noexcept { return (word & kFreeBit) != 0; }

    static uint32_t make (int next, int own, int sizeClass, bool isFree) noexcept
    {
        return ((uint32_t) next & 0xFFFu) | (((uint32_t) own & 0xFFFu) << 12) | (((uint32_t) sizeClass & 0x3Fu) << 24)
             | (isFree ? kFreeBit : 0u);
    }
};
static_assert (sizeof (ModulePoolHeader) == kModulePoolHeaderBytes, "the element header is 16 bytes");

struct ModulePool
{
    int32_t sizeClass = 0;
    int32_t freeHead = -1;
    uint8_t* base = nullptr;        // element 0 (its header)
    uint8_t* lastElement = nullptr; // payload of the last element
    int32_t capacity = 0;
    int32_t elementSize = 0;        // bytes, header included
    int32_t clearedBytes = 0;       // of the payload, cleared when an element is taken
    int32_t freeCount = 0;
    int32_t stride = 0;             // bytes from one element to the next
    void* raw = nullptr;            // the allocation
    Signal* zeroSignal = nullptr;   // what reset control ports point at
};

/** The shared zero signal: rate code 0 and one value that reads 0. Room for 32
    values, because modules write their control outputs (4 values) and some
    audio-sized results into it without checking. */
struct ZeroSignal : Signal
{
    ZeroSignal() noexcept : Signal (storage, kRateScalar) {}
    alignas (16) float storage[32] = {};
};

/** The six pools of one kernel, with the kernel's zero signal and silent audio signal. */
struct ModulePools
{
    ModulePool pools[kModulePoolCount];
    ZeroSignal zeroSignal;
    AudioSignal silentSignal;

    ModulePool& pool (int poolClass) noexcept { return pools[poolClass]; }
    const ModulePool& pool (int poolClass) const noexcept { return pools[poolClass]; }
    /** The pool of a module type, null for a type that is never pooled. */
    ModulePool* poolForType (int type) noexcept
    {
        const int c = getModulePoolClass (type);
        return c < kModulePoolCount ? &pools[c] : nullptr;
    }
    int inUse (int poolClass) const noexcept { return pools[poolClass].capacity - pools[poolClass].freeCount; }
};

/** Allocates the six pools (16-byte aligned), commits their memory before
    real-time use (of class 5 the heads and fixed parts only) and builds the
    free lists. False (nothing left allocated) when memory cannot be had. */
bool createModulePools (ModulePools& pools) noexcept;
/** Commits the first `bytes` of every element's payload in a pool, off the
    audio thread: what its instances use at a rate, before they run there. */
void commitModulePoolElements (ModulePools& pools, int poolClass, size_t bytes) noexcept;
void destroyModulePools (ModulePools& pools) noexcept;
/** Every element free, the list in index order. */
void initModulePool (ModulePool& pool) noexcept;

//==============================================================================
// The head of every module instance.
struct ModuleHeader
{
    static constexpr uint32_t kTypeUseMask = 0x3FFu;   // bits 0-9: the type's own (the gated modules' gate command in 0-7)
    static constexpr int kVoiceShift = 10;
    static constexpr uint32_t kVoiceMask = 0x3Fu << kVoiceShift;
    static constexpr int kTypeShift = 16;
    static constexpr uint32_t kTypeMask = 0x7Fu << kTypeShift;
    static constexpr uint32_t kInitialisedBit = 1u << 23;
    static constexpr uint32_t kGateAnyBit = 1u << 24;
    static constexpr uint32_t kGateAllBit = 1u << 25;

    KernelGlobals* globals;
    ModuleValueRecord* valueRecord; // for a hosted effect: the hosted record inside the Effect's record
    uint32_t packed;
    uint32_t flags;

    int voiceIndex() const noexcept { return (int) ((packed & kVoiceMask) >> kVoiceShift); }
    bool isInitialised() const noexcept { return (packed & kInitialisedBit) != 0; }
    /** The gate command that setGate stores in the low byte (0 none, 1 opened, 2 closed). */
    int gateCommand() const noexcept { return (int) (packed & 0xFFu); }
    void setGateCommand (int command) noexcept { packed = (packed & ~0xFFu) | ((uint32_t) command & 0xFFu); }
};

/** Port array of SpringMass, from the start of its instance (after its state). */
constexpr size_t kSpringMassPortsOffset = 432;

inline int getModuleType (const ModuleHeader& module) noexcept
{
    return (int) ((module.packed & ModuleHeader::kTypeMask) >> ModuleHeader::kTypeShift);
}

/** The module's value record by value id. */
inline ValueRecordRef moduleValues (ModuleHeader& module) noexcept { return ValueRecordRef (*module.valueRecord); }

/** Takes the first free element: its cleared head zeroed (the whole payload but in
    class 5), outputs reset for `type`; null when the pool is empty. */
ModuleHeader* allocateModule (ModulePool& pool, int type) noexcept;
/** The instance of a type from its pool; null for a type that is never pooled or an empty pool. */
ModuleHeader* allocateModuleOfType (ModulePools& pools, int type) noexcept;
/** Returns the element to the pool its header names; an element already free,
    or a pointer that is no element of these pools, changes nothing. */
void releaseModule (ModulePools& pools, ModuleHeader* module) noexcept;

/** Stores the type and points every output port at nothing (audio kinds) or the zero signal. */
void resetModuleOutputs (ModuleHeader& module, int type, Signal* zeroSignal) noexcept;
/** Stores globals, value record, voice index (6 bits) and type (7 bits); sets the initialised bit. */
void initModuleBase (ModuleHeader& module, ModuleValueRecord* values, int voiceIndex, int type, KernelGlobals* globals) noexcept;

/** True for types that keep an output port array. */
bool hasModuleOutputArray (int type) noexcept;
/** The port array, null for types without one. */
Signal** getModuleOutputs (ModuleHeader& module) noexcept;
/** The signal of output port n (null for types the module graph cannot read, or n beyond the type's ports). */
Signal* getModuleOutput (ModuleHeader& module, int n) noexcept;
/** Writes zeros into every signal the module's ports hold. */
void silenceModuleOutputs (ModuleHeader& module) noexcept;

//==============================================================================
// The inputs of a module for one block, as the program builds them.
struct ModuleInputs
{
    const ModuleConnection* connections = nullptr; // the connections that end at the module, by input
    Signal* const* sources = nullptr;              // the source signal of each
    const int32_t* inputCounts = nullptr;          // connections per input of the module
    float* voiceOutput[2] = {};                    // Vca only: the voice's output pair (left, right) it feeds

    /** Connections into input j (0 when there are none). */
    int count (int j) const noexcept { return inputCounts != nullptr ? inputCounts[j] : 0; }
    /** Index of the first connection of input j. */
    int first (int j) const noexcept
    {
        int k = 0;
        for (int i = 0; i < j; ++i)
            k += count (i);
        return k;
    }
};

/** Zeroes four accumulators per input for inputs firstInput..inputCount-1 and adds
    each of their connections' contribution, per quarter block; returns the index
    after the last connection of input inputCount - 1. A module that reads no sum
    of its first inputs (its audio inputs) starts after them. */
int sumModulationInputs (const ModuleHeader& module, const ModuleInputs& inputs, int inputCount,
                         float (*accumulators)[4], int firstInput = 0) noexcept;
/** Gate edges over value 0 of `count` signals: 0 no change, 1 opened, 2 closed. */
int detectGate (ModuleHeader& module, Signal* const* signals, int count) noexcept;

//==============================================================================
void initModuleByType (ModuleHeader& module, int type, ModuleValueRecord* values, int voiceIndex, KernelGlobals* globals) noexcept;
void processModuleByType (ModuleHeader& module, const ModuleInputs& inputs) noexcept;
/** Type teardown, then the port signals go back to the signal pools and the
    ports are reset; the packed word keeps only the type and the flags word is cleared. */
void destroyModule (ModuleHeader& module, ModulePools& pools, SignalPools& signals) noexcept;

// Fault codes of the runtime.
constexpr int kFaultGateSignal = 22, kFaultGateSignalSub = 14;

} // namespace VELTRUM
