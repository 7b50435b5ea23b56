/*
 * Keeps modules in fixed pools, one per size class, and runs them through switches on the type id.
 * Each pool element is a small pool header followed by the module, and free elements are chained
 * by index. A module is taken with allocateModuleOfType, set up by initModuleByType, run block by
 * block through processModuleByType, then passed to destroyModule and last to releaseModule; that
 * order matters, because releaseModule gives back only the element, not the signals or buffers.
 * The type bits in the module's packed word tie this together: they decide where the output ports
 * lie, how many there are and which routine runs.
 */
#include "engine/runtime/ModuleRuntime.h"

#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "platform/Platform.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xmmintrin.h>

namespace VELTRUM
{
namespace
{

// Gives the address of the element's pool header, not of its module. The index is not checked, so
// it must lie between 0 and capacity - 1. The product is formed in size_t so that a large pool
// cannot overflow int.
uint8_t* elementAt (const ModulePool& pool, int index) noexcept
{
    return pool.base + (size_t) index * (size_t) pool.stride;
}

// Steps back from the module to the header in front of it. This holds only for a module that sits
// in a pool, so releaseModule calls it after owningPool has accepted the pointer.
ModulePoolHeader& headerOf (ModuleHeader* module) noexcept
{
    return *reinterpret_cast<ModulePoolHeader*> (reinterpret_cast<uint8_t*> (module) - kModulePoolHeaderBytes);
}

// The pool an element belongs to, checked against the pools' memory: a stray
// pointer must never be linked into a free list.
ModulePool* owningPool (ModulePools& pools, ModuleHeader* module, int& index) noexcept
{
    // From here on the comparison is between header addresses, the same addresses elementAt
    // produces.
    const auto* element = reinterpret_cast<const uint8_t*> (module) - kModulePoolHeaderBytes;
    for (ModulePool& pool : pools.pools)
    {
        // lastElement points at the last module rather than at its header, hence the subtraction
        // before comparing.
        if (pool.base == nullptr || element < pool.base || element > pool.lastElement - kModulePoolHeaderBytes)
            continue;
        const size_t offset = (size_t) (element - pool.base);
        // An address inside this pool but between two elements is no module. The pools' memory
        // does not overlap, so searching the others would be pointless.
        if (offset % (size_t) pool.stride != 0)
            return nullptr;
        index = (int) (offset / (size_t) pool.stride);
        return &pool;
    }
    return nullptr;
}

// The quarter-block means of a source: a control signal's four values, or the
// mean of each run of eight samples of an audio signal. The four runs are summed
// side by side, sample by sample from 0, as four serial sums would add them.
__m128 quarterValues (const Signal& source) noexcept
{
    const float* x = source.values;
    if (source.rateCode() == Signal::kRateAudio)
    {
        // Each lane gathers one run of eight: the pass with half = 0 adds samples 0 to 3 of all
        // four runs, the pass with half = 4 adds samples 4 to 7.
        __m128 sum = _mm_setzero_ps();
        for (int half = 0; half < 8; half += 4)
        {
            __m128 a = _mm_loadu_ps (x + half), b = _mm_loadu_ps (x + 8 + half);
            __m128 c = _mm_loadu_ps (x + 16 + half), d = _mm_loadu_ps (x + 24 + half);
            _MM_TRANSPOSE4_PS (a, b, c, d); // a holds sample `half` of each run, b the next, ...
            // The nesting adds the samples strictly one after another. Float addition is not
            // associative, so regrouping it, for example as (a + b) + (c + d), could change the
            // last bits of the result.
            sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (sum, a), b), c), d);
        }
        // Divides by the run length of eight: a run of eight samples at 0.5 sums to 4 and gives
        // back 0.5.
        return _mm_mul_ps (sum, _mm_set1_ps (0.125f));
    }
    if (source.rateCode() == Signal::kRateControl)
        return _mm_loadu_ps (x);
    // A scalar signal stores a single float, so loading four would read past its storage. The one
    // value stands for all four quarters.
    return _mm_set1_ps (x[0]);
}
} // namespace

//==============================================================================
bool createModulePools (ModulePools& pools) noexcept
{
    // All or nothing: if one class cannot get its memory, the pools made so far are freed and the
    // result is false. The pools must hold no memory on entry, since resetting a pool drops its
    // old pointer without freeing it.
    for (int c = 0; c < kModulePoolCount; ++c)
    {
        ModulePool& pool = pools.pools[c];
        pool = ModulePool();
        pool.sizeClass = c;
        pool.capacity = kModulePoolClasses[c].capacity;
        pool.elementSize = kModulePoolClasses[c].elementSize;
        pool.clearedBytes = kModulePoolClasses[c].clearedBytes;
        pool.stride = modulePoolStride (c);
        pool.zeroSignal = &pools.zeroSignal;
        const size_t bytes = (size_t) pool.capacity * (size_t) pool.stride;
        // A class whose take clears only a fixed part (its instances' rings
        // read as silence until written) takes fresh zero pages, uncommitted:
        // its heads and fixed parts are committed here, the rest as far as a
        // rate needs it (commitModulePoolElements). The others are written
        // whole, every page committed now.
        const bool committedByUse = pool.clearedBytes < pool.elementSize - kModulePoolHeaderBytes;
        pool.raw = committedByUse ? std::calloc (1, bytes) : platform::alignedAllocate (bytes, 16);
        if (pool.raw != nullptr && (reinterpret_cast<uintptr_t> (pool.raw) & 15u) != 0)
        {
            std::free (pool.raw);
            pool.raw = platform::alignedAllocate (bytes, 16);
        }
        if (pool.raw == nullptr)
        {
            destroyModulePools (pools);
            return false;
        }
        pool.base = static_cast<uint8_t*> (pool.raw);
        // Points at the last module, past its header; owningPool takes the header size off again.
        pool.lastElement = elementAt (pool, pool.capacity - 1) + kModulePoolHeaderBytes;
        if (committedByUse)
            for (int i = 0; i < pool.capacity; ++i)
                platform::commitMemory (elementAt (pool, i), (size_t) (kModulePoolHeaderBytes + pool.clearedBytes));
        // Linking writes into every element's header, so it has to follow the commit above, and it
        // needs base, capacity and stride to be set.
        initModulePool (pool);
    }
    return true;
}

// Commits the first `bytes` of every element's module, free or in use, counted from behind the
// pool header. Requests beyond the module's size are cut to it, so a commit never reaches into the
// next element. An unknown class or a pool without memory is ignored.
void commitModulePoolElements (ModulePools& pools, int poolClass, size_t bytes) noexcept
{
    if (poolClass < 0 || poolClass >= kModulePoolCount || pools.pool (poolClass).base == nullptr)
        return;
    const ModulePool* pool = &pools.pool (poolClass);
    const size_t payload = (size_t) (pool->elementSize - kModulePoolHeaderBytes);
    for (int i = 0; i < pool->capacity; ++i)
        platform::commitMemory (elementAt (*pool, i) + kModulePoolHeaderBytes, bytes < payload ? bytes : payload);
}

// Every module pointer taken from these pools is dead afterwards, so destroyModule must already
// have returned the modules' signals and buffers. The size class and the zero signal are carried
// over the reset, as they identify the pool rather than its memory.
void destroyModulePools (ModulePools& pools) noexcept
{
    for (ModulePool& pool : pools.pools)
    {
        platform::alignedFree (pool.raw);
        Signal* zero = pool.zeroSignal;
        const int c = pool.sizeClass;
        pool = ModulePool();
        pool.sizeClass = c;
        pool.zeroSignal = zero;
    }
}

// Puts every element on the free list in index order: with a capacity of 3 the links are 1, 2 and
// end, and the head is 0. It rewrites the headers of elements in use as well, so it must not run
// while modules are out.
void initModulePool (ModulePool& pool) noexcept
{
    if (pool.base == nullptr || pool.capacity <= 0)
        return;
    for (int i = 0; i < pool.capacity; ++i)
    {
        const int next = i + 1 < pool.capacity ? i + 1 : (int) ModulePoolHeader::kEndOfList;
        reinterpret_cast<ModulePoolHeader*> (elementAt (pool, i))->word = ModulePoolHeader::make (next, i, pool.sizeClass, true);
    }
    pool.freeHead = 0;
    pool.freeCount = pool.capacity;
}

// Pops the head of the free list, so the element released last is the first to be reused. Null
// means the pool is exhausted or has no memory. The module comes back cleared and with its ports
// preset, but still needs initModuleByType. Nothing here locks, so takes and releases on the same
// pool must not overlap.
ModuleHeader* allocateModule (ModulePool& pool, int type) noexcept
{
    if (pool.freeHead < 0 || pool.base == nullptr)
        return nullptr;
    uint8_t* element = elementAt (pool, pool.freeHead);
    ModulePoolHeader saved;
    // The link to the next free element and the element's own index live in the bytes the memset
    // clears, so they are copied out first.
    std::memcpy (&saved, element, sizeof (saved));
    // The header and the type's fixed state; a large type's buffers beyond are
    // its own to keep (they read as silence until written).
    std::memset (element, 0, (size_t) kModulePoolHeaderBytes + (size_t) pool.clearedBytes);
    // The list end has two forms: kEndOfList inside a header, and -1 in freeHead, which is what
    // the exhaustion test looks for.
    pool.freeHead = saved.next() == (int) ModulePoolHeader::kEndOfList ? -1 : saved.next();
    // Dropping the free mark is what later lets releaseModule tell a module in use from one
    // already returned.
    saved.word = ModulePoolHeader::make ((int) ModulePoolHeader::kEndOfList, saved.ownIndex(), saved.sizeClass(), false);
    std::memcpy (element, &saved, sizeof (saved));

    auto* module = reinterpret_cast<ModuleHeader*> (element + kModulePoolHeaderBytes);
    // The memset left every port null. Control and scalar ports must point at the zero signal so
    // that they can be read before the module has run.
    resetModuleOutputs (*module, type, pool.zeroSignal);
    --pool.freeCount;
    return module;
}

// Null covers both a type without a pool and an exhausted pool; the caller cannot tell the two
// apart.
ModuleHeader* allocateModuleOfType (ModulePools& pools, int type) noexcept
{
    ModulePool* pool = pools.poolForType (type);
    return pool != nullptr ? allocateModule (*pool, type) : nullptr;
}

// Pushes the element back on its pool's free list. It touches neither port signals nor buffers, so
// destroyModule has to run first. A null or stray pointer or a repeated release is ignored without
// a fault.
void releaseModule (ModulePools& pools, ModuleHeader* module) noexcept
{
    if (module == nullptr)
        return;
    int index = -1;
    ModulePool* pool = owningPool (pools, module, index);
    if (pool == nullptr)
        return;
    ModulePoolHeader& header = headerOf (module);
    // Linking an element that is already free would close the list into a loop, and one element
    // would then be handed out twice. The index and size class checks refuse a header that no
    // longer matches its position.
    if (header.isFree() || header.ownIndex() != index || header.sizeClass() != pool->sizeClass)
        return;
    // With the head at 5, releasing element 2 makes it link to 5 and become the new head. An empty
    // list is stored as kEndOfList, not as -1.
    const int next = pool->freeHead < 0 ? (int) ModulePoolHeader::kEndOfList : pool->freeHead;
    header.word = ModulePoolHeader::make (next, index, pool->sizeClass, true);
    ++pool->freeCount;
    pool->freeHead = index;
}

//==============================================================================
void resetModuleOutputs (ModuleHeader& module, int type, Signal* zeroSignal) noexcept
{
    // The type has to be written before the ports are looked up, because getModuleOutputs reads it
    // from the packed word. Bits that do not fit the type field are cut off.
    module.packed = (module.packed & ~ModuleHeader::kTypeMask) | (((uint32_t) type << ModuleHeader::kTypeShift) & ModuleHeader::kTypeMask);
    Signal** ports = getModuleOutputs (module);
    if (ports == nullptr)
        return;
    const int n = getModuleOutputCount (type);
    // Overwrites the ports without releasing what they held, so pooled signals must have been
    // returned beforehand. Audio ports start as null and have no signal until one is assigned.
    for (int i = 0; i < n; ++i)
        ports[i] = isAudioSignalKind (getModuleOutputKind (type, i)) ? nullptr : zeroSignal;
}

void initModuleBase (ModuleHeader& module, ModuleValueRecord* values, int voiceIndex, int type, KernelGlobals* globals) noexcept
{
    // Stores what every type's init relies on. The ports are left alone, and so are the other
    // packed bits, including the gate state kept by detectGate.
    module.globals = globals;
    module.valueRecord = values;
    module.packed = (module.packed & ~(ModuleHeader::kVoiceMask | ModuleHeader::kTypeMask))
                  | (((uint32_t) voiceIndex << ModuleHeader::kVoiceShift) & ModuleHeader::kVoiceMask)
                  | (((uint32_t) type << ModuleHeader::kTypeShift) & ModuleHeader::kTypeMask)
                  | ModuleHeader::kInitialisedBit;
}

bool hasModuleOutputArray (int type) noexcept
{
    // These types have no port array, so the bytes behind their header must not be taken for
    // signal pointers. The range test also turns down ids from 93 up, which the type field can
    // still hold.
    switch (type)
    {
        case 0: case 5: case 11: case 12: case 31: case 35: case 36: case 37: case 38: case 39:
        case 62: case 84: case 85: case 86:
            return false;
        default:
            return type >= 0 && type < 93;
    }
}

Signal** getModuleOutputs (ModuleHeader& module) noexcept
{
    // The lookup goes by the type stored in the module, which must therefore be set already. Null
    // means the type has no ports, and callers test for it.
    const int type = getModuleType (module);
    if (! hasModuleOutputArray (type))
        return nullptr;
    auto* bytes = reinterpret_cast<uint8_t*> (&module);
    // This type keeps its port array at an offset of its own; the others have it directly behind
    // the module header.
    if (type == kModuleSpringMass)
        return reinterpret_cast<Signal**> (bytes + kSpringMassPortsOffset);
    return reinterpret_cast<Signal**> (bytes + sizeof (ModuleHeader));
}

namespace
{
// Whether the module graph can read a type's output ports: Lfo and CVModulator
// have one output that every port number reads.
enum class PortReading : uint8_t { kNone, kByNumber, kFirstOnly };

PortReading portReadingOf (int type) noexcept
{
    // Narrower than hasModuleOutputArray: a type can own ports and still not be readable through
    // getModuleOutput, type 8 or 15 for instance if neither is named below. A new type that others
    // should read needs an entry here.
    switch (type)
    {
        case 1: case 2: case 3: case 4: case 6: case 7: case 9: case 10: case 13: case 14:
        case 22: case 23: case 24: case 28: case 29: case 30: case 32: case 33: case 34: case 40:
        case 47: case 49: case 58: case 63: case 74: case 75: case 82: case 83:
        case 87: case 88: case 89: case 90: case 91: case 92:
            return PortReading::kByNumber;
        case kModuleLfo: case kModuleCVModulator:
            return PortReading::kFirstOnly;
        default:
            return PortReading::kNone;
    }
}

// What getModuleOutput needs of every 7-bit type, made once when the library
// loads: modules read their outputs several times a block, and the type's
// switches and tables took about fifty instructions a read.
struct OutputReading
{
    uint8_t ports = 0;        ///< readable ports (0: none)
    bool firstOnly = false;   ///< every port number reads port 0
    uint16_t offset = 0;      ///< of the port array from the module's start
};
// One entry for every value the type field can hold, 128 for seven bits, so a type read from a
// module indexes the table without a range check.
constexpr int kTypeCodes = (int) (ModuleHeader::kTypeMask >> ModuleHeader::kTypeShift) + 1;

struct OutputReadings
{
    OutputReading type[kTypeCodes];

    OutputReadings() noexcept
    {
        for (int t = 0; t < kTypeCodes; ++t)
        {
            const PortReading reading = portReadingOf (t);
            // Skipped types keep a port count of 0, which makes getModuleOutput refuse every port
            // number for them.
            if (reading == PortReading::kNone || ! hasModuleOutputArray (t))
                continue;
            type[t].ports = (uint8_t) getModuleOutputCount (t);
            type[t].firstOnly = reading == PortReading::kFirstOnly;
            type[t].offset = (uint16_t) (t == kModuleSpringMass ? kSpringMassPortsOffset : sizeof (ModuleHeader));
        }
    }
};
// Filled during static initialisation. Until then the table is all zeros and every read gives
// null, so static objects in other files must not depend on getModuleOutput.
const OutputReadings kOutputReadings;
} // namespace

Signal* getModuleOutput (ModuleHeader& module, int n) noexcept
{
    // For a type that reads only its first port, asking for port 3 gives port 0. The unsigned
    // comparison turns a negative number into a huge one, so a single test refuses negative ports,
    // ports past the end and types without readable ports. An audio port without a signal also
    // reads as null.
    const OutputReading& reading = kOutputReadings.type[getModuleType (module)];
    if (reading.firstOnly)
        n = 0;
    // A port beyond the type's ports would read module state as a signal.
    if ((unsigned) n >= reading.ports)
        return nullptr;
    return reinterpret_cast<Signal**> (reinterpret_cast<uint8_t*> (&module) + reading.offset)[n];
}

void silenceModuleOutputs (ModuleHeader& module) noexcept
{
    // Fills the signals themselves, so everything that reads them gets silence too. A port on the
    // shared zero signal merely has zero written again.
    Signal** ports = getModuleOutputs (module);
    if (ports == nullptr)
        return;
    const int n = getModuleOutputCount (getModuleType (module));
    for (int i = 0; i < n; ++i)
        if (ports[i] != nullptr)
            fillSignal (*ports[i], 0.0f);
}

//==============================================================================
int sumModulationInputs (const ModuleHeader& module, const ModuleInputs& inputs, int inputCount,
                         float (*accumulators)[4], int firstInput) noexcept
{
    // Each input gets four sums, one per quarter of the block. Only the inputs from firstInput up
    // to inputCount - 1 are cleared and written; lower accumulators keep their contents.
    for (int j = firstInput; j < inputCount; ++j)
        _mm_storeu_ps (accumulators[j], _mm_setzero_ps());

    // Voice pressure applies only to modules whose value record belongs to the voice section.
    // Without a record or globals it is left out, and the voice index is masked to 0 to 15 when it
    // is looked up.
    const bool voiceModule = module.valueRecord != nullptr && getRecordSection (module.valueRecord->mHeader) == kSectionVoice;
    const float* pressure = module.globals != nullptr ? module.globals->mVoicePressure : nullptr;

    // k runs on across the inputs instead of restarting, which relies on the connections of
    // consecutive inputs lying back to back.
    int k = inputs.first (firstInput);
    for (int j = firstInput; j < inputCount; ++j)
    {
        const int n = inputs.count (j);
        for (int c = 0; c < n; ++c, ++k)
        {
            const ModuleConnection& connection = inputs.connections[k];
            // A connection without a source adds nothing, but k still moves past it, so the later
            // connections stay matched to their sources.
            const Signal* source = inputs.sources[k];
            if (source == nullptr)
                continue;
            const __m128 amount = _mm_set1_ps (connection.getAmount());
            __m128 v = quarterValues (*source);
            const int mode = connection.getMode();
            // Mode 1 uses the source as it is, the other modes shift it by the signal's offset.
            // With a value of -0.25, offset 0.5 and amount 2, mode 1 adds -0.5, mode 2 adds (1 +
            // 0.25 - 0.5) * 2 = 1.5, and any other mode adds (0.5 - 0.25) * 2 = 0.5.
            const float bias = mode == 1 ? 0.0f : source->offset;

            // The pressure output of ProgInputs carries each voice's own pressure.
            if (voiceModule && pressure != nullptr && connection.getSourceModule() == kSlotProgInputs
                && connection.getSourceOutput() == 1)
                v = _mm_add_ps (v, _mm_set1_ps (bias + pressure[module.voiceIndex() & 15]));

            const __m128 b = _mm_set1_ps (bias);
            const __m128 term = mode == 2 ? _mm_mul_ps (_mm_sub_ps (_mm_sub_ps (_mm_set1_ps (1.0f), v), b), amount)
                                          : _mm_mul_ps (_mm_add_ps (b, v), amount);
            _mm_storeu_ps (accumulators[j], _mm_add_ps (_mm_loadu_ps (accumulators[j]), term));
        }
    }
    // The index of the first connection after the summed inputs, from which a caller can go on to
    // read its remaining ones.
    return k;
}

int detectGate (ModuleHeader& module, Signal* const* signals, int count) noexcept
{
    // Returns 1 for a rise, 2 for a fall and 0 for no change since the last call. Two gates going
    // from (0, 0) to (1, 0) to (1, 1) give 1 both times, first because any is high and then
    // because all are; going back down gives 2 both times. With no signals both states count as
    // low.
    bool any = false, all = count > 0;
    for (int i = 0; i < count; ++i)
    {
        if (signals == nullptr || signals[i] == nullptr)
        {
            // Leaves before the gate bits are stored, so the next valid call still compares with
            // the last valid state.
            KernelFault::raise (kFaultGateSignal, kFaultGateSignalSub);
            return 0;
        }
        // Only the first value of the block decides, so a change later in the block is not seen.
        // Written as a negated comparison, it counts a NaN as high.
        const bool high = ! (signals[i]->values[0] <= 0.0f);
        any = any || high;
        all = all && high;
    }
    const bool wasAny = (module.packed & ModuleHeader::kGateAnyBit) != 0;
    const bool wasAll = (module.packed & ModuleHeader::kGateAllBit) != 0;
    int result = 0;
    if ((any && ! wasAny) || (all && ! wasAll))
        result = 1;
    else if ((! any && wasAny) || (! all && wasAll))
        result = 2;
    module.packed = (module.packed & ~(ModuleHeader::kGateAnyBit | ModuleHeader::kGateAllBit))
                  | (any ? ModuleHeader::kGateAnyBit : 0u) | (all ? ModuleHeader::kGateAllBit : 0u);
    return result;
}

//==============================================================================
void initModuleByType (ModuleHeader& module, int type, ModuleValueRecord* values, int voiceIndex, KernelGlobals* globals) noexcept
{
// The base init goes first so that the type's own init finds the globals, value record, voice and
// type already in place.
#define KRM_INIT(id, Name)                                           \
    case id:                                                         \
        initModuleBase (module, values, voiceIndex, type, globals);  \
        init##Name (module, values, voiceIndex, type, globals);      \
        break;
    // The type must be the one the element was allocated for, since a larger type's state would
    // run past the element.
    switch (type)
    {
        KRM_INIT (kModuleKeyTrigg, KeyTrigg)
        KRM_INIT (kModuleKeyboard, Keyboard)
        KRM_INIT (kModuleOscillator, Oscillator)
        KRM_INIT (kModuleFilter, FilterModule)
        KRM_INIT (kModuleDualStereoFilter, DualStereoFilter)
        KRM_INIT (kModuleEnvelope, Envelope)
        KRM_INIT (kModuleVca, Vca)
        KRM_INIT (kModuleLfo, Lfo)
        KRM_INIT (kModuleMiniMixer, MiniMixer)
        KRM_INIT (kModuleReverb2, Reverb2)
        KRM_INIT (kModuleRingMod, RingMod)
        KRM_INIT (kModuleBodShift, BodShift)
        KRM_INIT (kModuleBitCrusher, BitCrusher)
        KRM_INIT (kModuleChorus, Chorus)
        KRM_INIT (kModuleDelay, Delay)
        KRM_INIT (kModuleReverb, Reverb)
        KRM_INIT (kModulePlateReverb, PlateReverb)
        KRM_INIT (kModuleDistortion, Distortion)
        KRM_INIT (kModuleMixer20, Mixer20)
        KRM_INIT (kModuleParamEQ, ParamEQ)
        KRM_INIT (kModuleAnalogDualPhaser, AnalogDualPhaser)
        KRM_INIT (kModuleProgInputs, ProgInputs)
        KRM_INIT (kModuleEffect, EffectModule)
        KRM_INIT (kModuleCompressor, Compressor)
        KRM_INIT (kModuleStereoFilter, StereoFilter)
        KRM_INIT (kModuleSampleOscillator, SampleOscillator)
        KRM_INIT (kModuleKarplusStrong, KarplusStrong)
        KRM_INIT (kModuleSpringMass, SpringMass)
        KRM_INIT (kModuleBeatRepeater, BeatRepeater)
        KRM_INIT (kModuleMDADegrade, MDADegrade)
        KRM_INIT (kModuleMDAFlanger, MDAFlanger)
        KRM_INIT (kModuleMDARoundPanner, MDARoundPanner)
        KRM_INIT (kModuleMDASubBass, MDASubBass)
        KRM_INIT (kModuleMDALimiter, MDALimiter)
        // These four share the generic init, each keeping its own type id.
        KRM_INIT (kModuleBypass, Bypass)
        KRM_INIT (kModuleFakeSource, Bypass)
        KRM_INIT (kModuleFakeDestination, Bypass)
        KRM_INIT (kModuleCVModulator, Bypass)
        default:
            // An unknown type gets not even the base init, so its initialised bit is not set here.
            break;
    }
#undef KRM_INIT
}

void processModuleByType (ModuleHeader& module, const ModuleInputs& inputs) noexcept
{
#define KRM_PROCESS(id, Name)           \
    case id:                            \
        process##Name (module, inputs); \
        break;
    // A type without a case leaves its outputs as they were, and so does an Effect that hosts
    // nothing. The recursion for a hosted effect goes one level deep at most, because a hosted
    // Effect is refused.
    switch (getModuleType (module))
    {
        KRM_PROCESS (kModuleKeyboard, Keyboard)
        KRM_PROCESS (kModuleOscillator, Oscillator)
        KRM_PROCESS (kModuleFilter, FilterModule)
        KRM_PROCESS (kModuleEnvelope, Envelope)
        KRM_PROCESS (kModuleVca, Vca)
        KRM_PROCESS (kModuleLfo, Lfo)
        KRM_PROCESS (kModuleMiniMixer, MiniMixer)
        KRM_PROCESS (kModuleRingMod, RingMod)
        KRM_PROCESS (kModuleBodShift, BodShift)
        KRM_PROCESS (kModuleBypass, Bypass)
        KRM_PROCESS (kModuleChorus, Chorus)
        KRM_PROCESS (kModuleDelay, Delay)
        KRM_PROCESS (kModuleReverb, Reverb)
        KRM_PROCESS (kModuleDistortion, Distortion)
        KRM_PROCESS (kModuleAnalogDualPhaser, AnalogDualPhaser)
        KRM_PROCESS (kModuleCVModulator, CVModulator)
        KRM_PROCESS (kModuleStereoFilter, StereoFilterModule)
        KRM_PROCESS (kModuleSampleOscillator, SampleOscillator)
        KRM_PROCESS (kModuleKarplusStrong, KarplusStrong)
        KRM_PROCESS (kModuleSpringMass, SpringMass)
        case kModuleEffect:
            // The hosted effect runs as a module; an Effect never hosts an Effect.
            if (ModuleHeader* hosted = hostedEffectModule (module))
                if (getModuleType (*hosted) != kModuleEffect)
                    processModuleByType (*hosted, inputs);
            break;
        default:
            // KeyTrigg, the effects run through the effect frame, FakeDestination
            // and Mixer20 (run by the global stage) have no module-level process.
            break;
    }
#undef KRM_PROCESS
}

void destroyModule (ModuleHeader& module, ModulePools& pools, SignalPools& signals) noexcept
{
    // Read once up front, as the port count and kinds below must match the type whose teardown
    // runs. The element itself stays allocated until releaseModule.
    const int type = getModuleType (module);
    switch (type)
    {
        case kModuleKeyTrigg: destroyKeyTrigg (module); break;
        case kModuleKeyboard: destroyKeyboard (module); break;
        case kModuleReverb2: destroyReverb2 (module); break;
        case kModuleChorus: destroyChorus (module); break;
        case kModuleDelay: destroyDelay (module); break;
        case kModuleReverb: destroyReverb (module); break;
        case kModuleSampleOscillator: destroySampleOscillator (module); break;
        case kModuleKarplusStrong: destroyKarplusStrong (module); break;
        case kModuleEffect: destroyEffectModule (module); break;
        default: break;
    }

    if (Signal** ports = getModuleOutputs (module))
    {
        const int n = getModuleOutputCount (type);
        for (int i = 0; i < n; ++i)
        {
            // Only signals marked as pooled go back. The shared zero signal and signals that live
            // elsewhere must not enter a pool's free list.
            if (ports[i] != nullptr && (ports[i]->flags & Signal::kPooledBit) != 0)
            {
                // Drops whatever references are still counted, so nothing may go on reading this
                // signal through a kept pointer.
                ports[i]->flags &= ~Signal::kRefCountMask;
                signals.releaseSignalBlock (ports[i]);
            }
            // Back to the state resetModuleOutputs sets, so a second pass over the ports finds no
            // signal to return twice.
            ports[i] = isAudioSignalKind (getModuleOutputKind (type, i)) ? nullptr : &pools.zeroSignal;
        }
    }
    // Clears the voice, initialised and gate bits but keeps the type, without which
    // getModuleOutputs could no longer find the ports.
    module.packed &= ModuleHeader::kTypeMask;
    module.flags = 0;
}

} // namespace VELTRUM
