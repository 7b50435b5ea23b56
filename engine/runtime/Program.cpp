/*
 * Builds a drum program's modules from the manager's slots and connections, joins them with
 * reference-counted pool signals, works the voices that sound its notes and runs its audio through
 * two insert effects. attach() and init() must come before buildModules(), which loads the value
 * records, counts and allocates, links, and only then initialises. Notes change mNoteStack,
 * assignVoices() passes that stack to the voice allocator, and startNote() and releaseNote() act
 * on the voices of a voice set. Teardown takes the voices first, then the inserts, the links and
 * the program modules, while the connection list is still in place.
 */
#include "engine/runtime/Program.h"

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/KernelMessenger.h"
#include "engine/runtime/ModuleRoutines.h"

#include <algorithm>
#include <cstring>

namespace VELTRUM
{
namespace
{
// Widest value of a six-bit connection counter; setCounter() holds larger counts at 63.
constexpr uint32_t kCountMask = 63u;

// Slots fall into three ranges: voice slots from 0, the program section from
// kFirstProgramSectionSlot, and from kDrumProgramSlotCount up the top section, which a program can
// name as a source but does not hold modules for.
bool isVoiceSlot (int slot) noexcept { return slot >= 0 && slot < kFirstProgramSectionSlot; }
bool isProgramSlot (int slot) noexcept { return slot >= kFirstProgramSectionSlot && slot < kDrumProgramSlotCount; }
bool isInsertEffectSlot (int slot) noexcept { return slot == kSlotFirstDrumEffect || slot == kSlotFirstDrumEffect + 1; }

// The port a connection reads: Lfo and CVModulator have one output that every
// port number reads.
int portIndex (int type, int output) noexcept
{
    return type == kModuleLfo || type == kModuleCVModulator ? 0 : output;
}

// Counts one more reader in the low bits of the flags. Shared signals without the pooled bit are
// not counted, and the count stops at its mask, because one more increment would carry into the
// flag bits above it.
void addReference (Signal* s) noexcept
{
    if (s != nullptr && (s->flags & Signal::kPooledBit) != 0 && (s->flags & Signal::kRefCountMask) < Signal::kRefCountMask)
        ++s->flags;
}
} // namespace

//==============================================================================
Program::Program() noexcept
{
    for (auto& s : mEffectSignals)
        fillSignal (s, 0.0f);
}

// Gives no modules or signals back to the pools; unload() does that, while the attached pools and
// voice system still exist.
Program::~Program() = default;

void Program::attach (VoiceSystem* voices, ModulePools* pools, SignalPools* signals, KernelMessenger* messenger) noexcept
{
    mVoices = voices;
    mPools = pools;
    mSignals = signals;
    mMessenger = messenger;
}

// Must run before buildModules(), which returns false while mGlobals is null. The number is kept
// to 0-15 and mirrored in the low four bits of mFlags, so the loaded and unloaded bits above stay
// as they were. Whether effects are enabled is read once here, so a later change of the global
// flag has no effect until the next init().
void Program::init (int number, KernelGlobals& globals)
{
    mGlobals = &globals;
    mNumber = number & 15;
    mFlags = (mFlags & ~15) | mNumber;
    mEffectsEnabled = globals.mFlag == 1;
    mChoked = false;
    resetNotes();
}

void Program::fail (int code, int subCode) noexcept
{
    KernelFault::raise (code, subCode);
}

// Raises the fault and also posts it as an event with the program number, so that the receiver can
// tell which program ran out. Without a messenger only the fault is raised.
void Program::reportPoolExhausted (int code, int subCode) noexcept
{
    KernelFault::raise (code, subCode);
    if (mMessenger != nullptr)
    {
        const int32_t payload[3] = { code, subCode, mNumber };
        mMessenger->postEvent ((uint32_t) 83 | ((uint32_t) kPoolExhaustedNoticeSubId << 8), (int) sizeof (payload), payload);
    }
}

// Counts the links in the given range that feed a control output into an audio input, and posts
// one event for all of them: the total and the header of the first link found. The links are only
// reported, not changed. The range is cut to the existing connections, so first = -2 with count =
// 5 looks at links 0 to 2.
int Program::reportControlToAudioLinks (int first, int count) noexcept
{
    int found = 0;
    uint32_t firstLink = 0;
    const int end = std::min (first + count, mManager.getConnectionCount());
    for (int i = std::max (first, 0); i < end; ++i)
    {
        const ModuleConnection& c = *mManager.getConnection (i);
        const int s = c.getSourceModule(), d = c.getDestinationModule();
        // Top-section sources read as silence whatever they are.
        if (s >= kDrumProgramSlotCount || d >= kDrumProgramSlotCount)
            continue;
        if (isAudioSignalKind (getModuleOutputKind (getSlotModuleType (s), c.getSourceOutput()))
            || ! isAudioInput (getSlotModuleType (d), c.getDestinationInput()))
            continue;
        if (found++ == 0)
            firstLink = KernelCommand::makeHeader (s, c.getSourceOutput(), d, c.getDestinationInput());
    }
    if (found > 0 && mMessenger != nullptr)
    {
        const int32_t payload[3] = { mNumber, found, (int32_t) firstLink };
        mMessenger->postEvent (KernelCommand::makeHeader (KernelCommand::kProductEvent, KernelCommand::kEventControlToAudioLinks, 0, 0),
                               (int) sizeof (payload), payload);
    }
    return found;
}

//==============================================================================
// Note settings

int Program::modeWord() const noexcept
{
    const int16_t* block = const_cast<ModuleManager&> (mManager).getSlotBlock (kSlotProgramHeader);
    if (block == nullptr || getModuleBlockType (block) != kModuleProgramHeader)
        return 0;
    return (int) ValueRecordRef (const_cast<ModuleValueRecord&> (mRecords[kSlotProgramHeader])).getInt (kProgramHeaderModeWord);
}

// The range word packs the low key in bits 0-7, the high key in bits 8-15 and the note limit in
// bits 16-23. For example 0x00086024 gives keys 36 to 96 and 8 notes. Without a ProgramHeader
// block the defaults of NoteSettings stand.
NoteSettings Program::noteSettings() const noexcept
{
    NoteSettings s;
    const int16_t* block = const_cast<ModuleManager&> (mManager).getSlotBlock (kSlotProgramHeader);
    if (block != nullptr && getModuleBlockType (block) == kModuleProgramHeader)
    {
        const auto range = (uint32_t) ValueRecordRef (const_cast<ModuleValueRecord&> (mRecords[kSlotProgramHeader]))
                               .getInt (kProgramHeaderNoteRange);
        s.keyLow = (int) (range & 0xFFu);
        s.keyHigh = (int) ((range >> 8) & 0xFFu);
        // The stored limit is a raw byte: keep it to what the stack holds.
        s.maxNotes = std::clamp ((int) ((range >> 16) & 0xFFu), 1, NoteStack::kEntries);
    }
    s.mode = modeWord() & 7;
    return s;
}

// Bits 16-18 of the mode word: 0 still gives one voice, 3 gives three, and 5 to 7 are cut to four.
int Program::voicesPerNote() const noexcept
{
    // Three bits, but a voice set holds four voices.
    return std::clamp ((modeWord() >> 16) & 7, 1, voiceset::kMaxVoices);
}

// Bit 10 counts only together with modes 2 to 7; the polyphonic modes 0 and 1 ignore it.
bool Program::isMonoLegato() const noexcept
{
    const int word = modeWord();
    return (word & (1 << 10)) != 0 && (word & 7) >= 2 && (word & 7) <= 7;
}

//==============================================================================
// Value records and connection counters

void Program::loadValueRecords() noexcept
{
    ++mCountRevision; // the records' counters and instances are written afresh
    const ConverterGlobals converter = ConverterGlobals::forSampleRate (mGlobals != nullptr ? mGlobals->mSampleRate : 44100.0f);
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        ModuleValueRecord& r = mRecords[slot];
        // Cleared first, so that a slot without a block, or with a block of another type than the
        // slot's, keeps plain defaults instead of the values of an earlier load.
        r = ModuleValueRecord {};
        initModuleInstanceRecord (r.mHeader, mNumber + 1, slot, mGlobals);
        const int type = getSlotModuleType (slot);
        const int16_t* block = mManager.getSlotBlock (slot);
        if (block != nullptr && type >= 0 && getModuleBlockType (block) == type)
        {
            setRecordBlockVersion (r.mHeader, getModuleBlockVersion (block));
            loadModuleParameters (type, block, moduleParameterBlockCapacity (type), r, converter);
        }
    }
}

// Packs both counts into the low 12 bits of the record's identity word, incoming in bits 0-5 and
// outgoing in bits 6-11, and keeps the bits above. For example 3 in and 2 out store 3 + 2 * 64 =
// 131, while a count of 70 is stored as 63.
void Program::setCounter (int slot, int incoming, int outgoing) noexcept
{
    ++mCountRevision;
    uint32_t& a = mRecords[slot].mHeader.mIdentityA;
    const auto in = (uint32_t) std::min (incoming, (int) kCountMask);
    const auto out = (uint32_t) std::min (outgoing, (int) kCountMask);
    a = (a & ~0xFFFu) | in | (out << 6);
}

int Program::incomingCount (int slot) const noexcept
{
    return slot >= 0 && slot < kDrumProgramSlotCount ? (int) (mRecords[slot].mHeader.mIdentityA & kCountMask) : 0;
}

int Program::outgoingCount (int slot) const noexcept
{
    return slot >= 0 && slot < kDrumProgramSlotCount ? (int) ((mRecords[slot].mHeader.mIdentityA >> 6) & kCountMask) : 0;
}

// Counts into local arrays first, so the six-bit limit applies to the totals only. Must run after
// loadValueRecords(), which overwrites the counters, and again whenever the connection list
// changes.
void Program::recountConnections() noexcept
{
    int incoming[kDrumProgramSlotCount] = {}, outgoing[kDrumProgramSlotCount] = {};
    for (int i = 0; i < mManager.getConnectionCount(); ++i)
    {
        const ModuleConnection& c = *mManager.getConnection (i);
        const int d = c.getDestinationModule(), s = c.getSourceModule();
        // A connection outside these slots raises a fault and counts on neither side, since either
        // index would run past the arrays. A top-section source passes this test but is counted
        // only at its destination.
        if (d >= kDrumProgramSlotCount || s >= kProgramSlotCount)
        {
            fail (kFaultLoadedSlot, kFaultLoadedSlotSub);
            continue;
        }
        ++incoming[d];
        if (s < kDrumProgramSlotCount)
            ++outgoing[s];
    }
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        setCounter (slot, incoming[slot], outgoing[slot]);
}

//==============================================================================
// Modules and links

ModuleHeader* Program::programModule (int slot) noexcept
{
    if (isInsertEffectSlot (slot))
        return getModuleFor (slot);
    return isProgramSlot (slot) ? mProgramModules[slot - kFirstProgramSectionSlot] : nullptr;
}

// Finds the module a connection reads from: voice slots in the caller's array, program slots in
// the program's own modules, which the voices share. Insert effects give null, as they are not a
// source for connections.
ModuleHeader* Program::sourceModule (int slot, ModuleHeader** voiceModules) noexcept
{
    if (isVoiceSlot (slot))
        return voiceModules != nullptr ? voiceModules[slot] : nullptr;
    return isProgramSlot (slot) && ! isInsertEffectSlot (slot) ? mProgramModules[slot - kFirstProgramSectionSlot] : nullptr;
}

// Returns the signal that a connection reads, allocating it when the source's port has its first
// reader; later readers of the port share it and add a reference. Missing modules and ports read
// the shared silent signal, which is no failure. Only an empty pool sets failed and returns null,
// and the caller must then undo its links.
Signal* Program::signalForConnection (const ModuleConnection& c, ModuleHeader** voiceModules, bool& failed) noexcept
{
    Signal* silent = &mPools->silentSignal;
    const int s = c.getSourceModule();
    if (isInsertEffectSlot (s))
    {
        fail (kFaultEffectSource, kFaultEffectSourceSub);
        return silent;
    }
    ModuleHeader* module = sourceModule (s, voiceModules);
    if (module == nullptr)
        return silent; // a top-section or absent source reads silence
    const int type = getModuleType (*module);
    const int port = portIndex (type, c.getSourceOutput());
    Signal** ports = getModuleOutputs (*module);
    if (ports == nullptr || port >= getModuleOutputCount (type))
        return silent;
    // The port's resting value selects the pool: null, for audio outputs, takes a full block, and
    // zeroSignal, for control outputs, takes a small one. releaseLink() must put back the same
    // resting value.
    Signal*& signal = ports[port];
    if (signal == nullptr)
        signal = mSignals->allocateSignalBlock();
    else if (signal == &mPools->zeroSignal)
        signal = mSignals->allocateSmallSignalBlock();
    if (signal == nullptr || signal == &mPools->zeroSignal)
    {
        // A control port left null by the failed allocation goes back to zeroSignal; otherwise its
        // next link would take a full audio block.
        if (signal == nullptr && ! isAudioSignalKind (getModuleOutputKind (type, port)))
            signal = &mPools->zeroSignal;
        failed = true;
        return nullptr;
    }
    addReference (signal);
    return signal;
}

// Builds the list from the manager's run order and the outgoing counters, so recountConnections()
// must have run before it.
void Program::makeVoiceRunList() noexcept
{
    // One walk of the run order sorts the voice modules into their passes; a
    // module whose outputs go nowhere is left out, but for the VCAs, which feed
    // the voice's output pairs and have no graph outputs.
    VoiceRunEntry found[kMaxVoiceModules];
    int8_t pass[kMaxVoiceModules];
    int n = 0;
    const int count = mManager.getVoiceModuleCount();
    for (int p = 0; p < count && n < kMaxVoiceModules; ++p)
    {
        const int slot = mManager.getRunOrderSlot (p);
        if (slot < 0 || slot >= kMaxVoiceModules)
            continue;
        const VoicePass of = voicePassOf (getSlotModuleType (slot));
        if (of != kVcaPass && outgoingCount (slot) < 1)
            continue;
        VoiceRunEntry& e = found[n];
        e = VoiceRunEntry {};
        e.slot = (int8_t) slot;
        e.outputPair = (int8_t) (getRecordInstance (mRecords[slot].mHeader) & 1);
        const int first = mManager.getFirstConnection (slot);
        // 255 stands for a module without incoming connections; such an entry keeps the default
        // connection fields set above.
        if (first != 255 && first < mManager.getConnectionCount())
        {
            e.connections = mManager.getConnection (first);
            e.firstConnection = (int16_t) first;
            e.inputCounts = mManager.getInputConnectionCounts() + slotInputBase (slot);
        }
        pass[n++] = (int8_t) of;
    }
    int k = 0;
    // Sorts by pass and keeps the run order inside a pass, so a module still runs after those
    // ahead of it there. Modules with passes 1, 0, 1 come out as second, first, third, and
    // passStart begins 0, 1, 3.
    for (int p = 0; p < kVoicePasses; ++p)
    {
        mRunList.passStart[p] = (int8_t) k;
        for (int i = 0; i < n; ++i)
            if (pass[i] == p)
                mRunList.entries[k++] = found[i];
    }
    // The closing bound: pass p covers the entries from passStart[p] up to but not including
    // passStart[p + 1], and an empty pass has two equal bounds.
    mRunList.passStart[kVoicePasses] = (int8_t) k;
    // Both revisions are stored with the list, so that a list made before a change of the
    // connections or the counters can be told from a current one.
    mRunList.managerRevision = mManager.getRevision();
    mRunList.countRevision = mCountRevision;
    mRunList.made = true;
}

// Returns -1 as soon as a pool is empty and leaves the modules already taken in the array for the
// caller to release. Clearing the whole array first makes such a part-filled array usable for
// that.
int Program::allocateVoiceModules (ModuleHeader** modules) noexcept
{
    for (int slot = 0; slot < kMaxVoiceModules; ++slot)
        modules[slot] = nullptr;
    const int n = mManager.getVoiceModuleCount();
    for (int p = 0; p < n; ++p)
    {
        const int slot = mManager.getRunOrderSlot (p);
        if (! isVoiceSlot (slot))
            continue;
        modules[slot] = allocateModuleOfType (*mPools, getSlotModuleType (slot));
        if (modules[slot] == nullptr)
            return -1;
    }
    return 0;
}

// Needs the modules from allocateVoiceModules(), because a null source module reads as silence.
// links[k] belongs to connection k; entries for program-section destinations stay null. On -2 the
// links made so far keep their references until the caller unlinks them.
int Program::linkVoiceConnections (ModuleHeader** modules, Signal** links) noexcept
{
    const int n = mManager.getConnectionCount();
    for (int k = 0; k < kMaxVoiceLinks; ++k)
        links[k] = nullptr;
    for (int k = 0; k < n; ++k)
    {
        const ModuleConnection& c = *mManager.getConnection (k);
        if (! isVoiceSlot (c.getDestinationModule()))
            continue;
        bool failed = false;
        links[k] = signalForConnection (c, modules, failed);
        if (failed)
            return -2;
    }
    return 0;
}

// Drops one reader of the signal. The source module must still exist when the last reader goes, so
// links are released before modules.
void Program::releaseLink (const ModuleConnection& c, Signal* s, ModuleHeader** voiceModules) noexcept
{
    if (s == nullptr || (s->flags & Signal::kPooledBit) == 0)
        return;
    if ((s->flags & Signal::kRefCountMask) > 0)
        --s->flags;
    if ((s->flags & Signal::kRefCountMask) != 0)
        return;
    // The last reader is gone: the source's port gives the signal back.
    if (ModuleHeader* source = sourceModule (c.getSourceModule(), voiceModules))
    {
        const int type = getModuleType (*source);
        const int port = portIndex (type, c.getSourceOutput());
        Signal** ports = getModuleOutputs (*source);
        // The port is reset before the signal goes back to its pool, since signalForConnection()
        // would otherwise hand the returned signal to the next reader. The comparison leaves a
        // port alone that already holds another signal.
        if (ports != nullptr && port < getModuleOutputCount (type) && ports[port] == s)
            ports[port] = isAudioSignalKind (getModuleOutputKind (type, port)) ? nullptr : &mPools->zeroSignal;
    }
    mSignals->releaseSignalBlock (s);
}

// Gives back the links whose destination lies in the chosen section and sets every entry to null,
// so a second call releases nothing twice. Links are matched to connections by index, so the
// connection list must still be the one they were made from.
void Program::unlinkConnections (ModuleHeader** modules, Signal** links, bool voiceSection) noexcept
{
    const int n = std::min (mManager.getConnectionCount(), kMaxVoiceLinks);
    for (int k = 0; k < n; ++k)
    {
        Signal* s = links[k];
        links[k] = nullptr;
        const ModuleConnection& c = *mManager.getConnection (k);
        if (isVoiceSlot (c.getDestinationModule()) == voiceSection)
            releaseLink (c, s, modules);
    }
    for (int k = n; k < kMaxVoiceLinks; ++k)
        links[k] = nullptr;
}

void Program::clearLinkedInputs (Signal** links, int count) noexcept
{
    // The silent signal is skipped because unconnected inputs share it; the links to write are the
    // ones with a signal of their own.
    for (int k = 0; k < count && k < kMaxVoiceLinks; ++k)
        if (links[k] != nullptr && links[k] != &mPools->silentSignal)
            fillSignal (*links[k], 0.0f);
}

// Reason 1 destroys a module before returning it to its pool. buildModules() passes 2 when it
// gives up, because its modules have not been initialised at that point.
void Program::releaseModules (ModuleHeader** modules, int count, int reason) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (modules[i] == nullptr)
            continue;
        if (reason == 1)
            destroyModule (*modules[i], *mPools, *mSignals);
        releaseModule (*mPools, modules[i]);
        modules[i] = nullptr;
    }
}

//==============================================================================
// Life

bool Program::buildModules() noexcept
{
    if (mGlobals == nullptr || mPools == nullptr || mSignals == nullptr)
        return false;
    if (isLoaded())
        releaseAllModules(); // built again in place: the connections stay

    // The order matters: loading the records wipes the counters in their headers, and recounting
    // fills them in again.
    loadValueRecords();
    recountConnections();
    for (auto& m : mProgramModules)
        m = nullptr;
    for (auto& l : mLinks)
        l = nullptr;

    // The run order lists the voice modules first and the program modules after them. With 10
    // voice and 4 program modules this loop covers positions 10 to 13.
    const int first = mManager.getVoiceModuleCount();
    const int n = mManager.getProgramModuleCount();
    for (int p = first; p < first + n; ++p)
    {
        const int slot = mManager.getRunOrderSlot (p);
        if (! isProgramSlot (slot) || isInsertEffectSlot (slot))
            continue;
        const int type = getSlotModuleType (slot);
        // With effects disabled these slots stay null, and connections reading from them get the
        // silent signal.
        if ((type == kModuleEffect || type == kModuleFXMixer) && ! mEffectsEnabled)
            continue;
        ModuleHeader* m = allocateModuleOfType (*mPools, type);
        if (m == nullptr)
        {
            releaseModules (mProgramModules, kProgramSlots, 2);
            reportPoolExhausted (kFaultBuildPool, kFaultBuildPoolSub);
            return false;
        }
        mProgramModules[slot - kFirstProgramSectionSlot] = m;
    }

    // Linking waits until all program modules exist, because a source that is not there yet would
    // be linked as silence.
    for (int k = 0; k < mManager.getConnectionCount(); ++k)
    {
        const ModuleConnection& c = *mManager.getConnection (k);
        if (! isProgramSlot (c.getDestinationModule()))
            continue;
        bool failed = false;
        mLinks[k] = signalForConnection (c, nullptr, failed);
        if (failed)
        {
            // Links go before modules, as releaseLink() looks up the source's port. The entries
            // after the failed one are still null and are skipped.
            unlinkConnections (nullptr, mLinks, false);
            releaseModules (mProgramModules, kProgramSlots, 2);
            reportPoolExhausted (kFaultBuildSignals, kFaultBuildSignalsSub);
            return false;
        }
    }

    // Initialisation comes last, when the output ports already point to their final signals and
    // the records hold their values and counters.
    for (int i = 0; i < kProgramSlots; ++i)
        if (ModuleHeader* m = mProgramModules[i])
            initModuleByType (*m, getModuleType (*m), &mRecords[kFirstProgramSectionSlot + i], 0, mGlobals);

    createEffectModules();
    resetNotes();
    mFlags = (mFlags & ~kUnloadedBit) | kLoadedBit;
    return true;
}

void Program::unload() noexcept
{
    if (! isLoaded())
    {
        mFlags |= kUnloadedBit; // already clear of modules: say so, the program life step waits for it
        return;
    }
    // The modules go before the manager is reset, because releasing the links reads the connection
    // list.
    releaseAllModules();
    mManager.reset();
    resetNotes();
    mFlags = (mFlags & ~kLoadedBit) | kUnloadedBit;
}

void Program::releaseAllModules() noexcept
{
    // Voices still holding this program's modules (dormant ones too) give
    // them back, and their table entries their units.
    if (mVoices != nullptr)
    {
        for (int v = 0; v < kVoiceCount; ++v)
        {
            // Voices are matched by program pointer, but table entries by program number, so an
            // entry is cleaned up even when its voice no longer points here.
            if (mVoices->voices[v].program == this)
                releaseVoice (*mVoices, mVoices->voices[v], 1);
            VoiceEntry& e = mVoices->table.entries[v];
            if (e.program != mNumber)
                continue;
            // Units are returned only by an entry that still holds them, and the sum is kept from
            // falling below zero. The entry is reset last because its accounting and free state
            // are read first.
            if ((e.accounting & VoiceEntry::kHoldsUnits) != 0)
                mVoices->unitsInUse = std::max (0, mVoices->unitsInUse - mVoices->unitsPerVoice[mNumber]);
            if (! e.isFree())
                freeVoiceEntry (mVoices->table, v);
            e.reset();
        }
    }
    destroyEffectModules();
    unlinkConnections (nullptr, mLinks, false);
    releaseModules (mProgramModules, kProgramSlots, 1);
}

// Collects connection words over one or more calls and reads them into the manager only when
// finish is set; until then the previous connections stay in force.
void Program::loadConnections (const int16_t* words, int count, bool append, bool finish) noexcept
{
    int16_t* region = mManager.getSlotBlock (kSlotConnections);
    if (region == nullptr)
        return;
    // The region and its word count are this program's own, and bounded.
    mManager.appendConnectionWords (region, words, count, append);
    if (! finish)
        return;
    constexpr int kHeaderWords = 3;
    // The total is taken before the manager is reset. An incomplete last record is dropped by the
    // division, and a total shorter than the header gives no records.
    const int total = mManager.getConnectionWordCount();
    const int records = std::clamp ((total - kHeaderWords) / kConnectionRecordWords, 0, kMaxConnections);
    const int wordCount = total;
    mManager.reset();
    mManager.loadConnections (region, records, 1, kHeaderWords, nullptr);
    (void) wordCount;
    recountConnections();
    reportControlToAudioLinks (0, mManager.getConnectionCount());
}

// Returns the connection's index, or the negative result of the search when no connection has this
// key; nothing is changed then.
int Program::setConnectionAmount (uint32_t key, int amount) noexcept
{
    const int index = mManager.indexOfConnectionKey (key);
    if (index >= 0)
        mManager.setAmount (index, amount);
    return index;
}

//==============================================================================
// Notes

void Program::noteOnOff (int note, int velocity, bool on)
{
    // The hook runs only for notes inside the key range, so a strike outside it does not lift a
    // choke.
    if (mNoteStack.noteOnOff (noteSettings(), note, velocity, on))
        noteHook (note, velocity, on);
}

int Program::noteHook (int, int, bool) noexcept { return 0; }

void Program::assignVoices()
{
    if (mVoices != nullptr && isLoaded())
        VELTRUM::assignVoices (*mVoices, *this, voicesPerNote(), modeWord() & 7, mNoteStack, mVoiceResources);
}

// Applies one note to each voice of the set: a voice is started, struck again or, for a legato
// note in retrigger mode, left waiting with the new note. The gate and keyboard target are set
// after that in all three cases.
void Program::startNote (int note, int velocity, uint32_t voiceSet, bool legato) noexcept
{
    if (mVoices == nullptr)
        return;
    const bool retrigger = (modeWord() & 7) == kPriorityMonoRetrigger;
    for (int k = 0; k < voiceset::count (voiceSet) && k < voiceset::kMaxVoices; ++k)
    {
        const int v = voiceset::voice (voiceSet, k);
        // Six bits can name voices up to 63, so numbers beyond the voice table are skipped.
        if (v >= kVoiceCount)
            continue;
        Voice& voice = mVoices->voices[v];
        // A voice still owned by another program gives back that program's modules before it is
        // used here.
        if (voice.programNumber() != kNoProgram && voice.programNumber() != mNumber)
            releaseVoice (*mVoices, voice, 1);

        bool fresh = false;
        if (legato && retrigger && voice.state() != Voice::kLegatoHandedOn)
        {
            voice.setState (Voice::kLegatoWaiting);
            // The waiting note is kept in the low 16 bits of the flags, note in bits 0-7 and
            // velocity in bits 8-15. Note 60 at velocity 100 gives 60 + 100 * 256 = 25660, or
            // 0x643C.
            voice.flags = (voice.flags & ~0xFFFFu) | ((uint32_t) note & 0xFFu) | (((uint32_t) velocity & 0xFFu) << 8);
        }
        else if (voice.programNumber() == kNoProgram || voice.state() == Voice::kReady)
        {
            const bool reuse = voice.state() == Voice::kReady || voice.state() == Voice::kLegatoHandedOn || (legato && retrigger);
            if (startVoice (*mVoices, voice, *this, note, velocity, mNumber, retrigger, reuse) != 0)
            {
                // A failed start marks this voice finished and goes on to the next, so a note with
                // several voices can still sound on the others.
                voice.setState (Voice::kFinished);
                ++mVoices->failedStarts;
                reportPoolExhausted (kFaultVoiceStart, kFaultVoiceStartSub);
                continue;
            }
            fresh = true;
        }
        else
            retriggerVoice (voice, note, velocity, mNumber, retrigger);

        // In mono legato an already open gate is not set again, so the new note carries on from
        // the old one. A voice started just now always gets its gate, even for a legato note.
        const bool keepGate = isMonoLegato() && ! fresh && legato && getKeyboardGate (voice) != 0.0f;
        if (! keepGate)
            setGate (voice, note, 1.0f);
        voice.setNote (note);
        if (voice.modules != nullptr && voice.modules[kSlotKeyboard] != nullptr)
            setKeyboardTarget (*voice.modules[kSlotKeyboard], note, velocity);
    }
}

// Closes the gates but frees no voices, so their modules stay in place and can sound on after the
// release. The keyboard target gets -1 in place of a velocity.
void Program::releaseNote (int note, uint32_t voiceSet) noexcept
{
    if (mVoices == nullptr)
        return;
    for (int k = 0; k < voiceset::count (voiceSet) && k < voiceset::kMaxVoices; ++k)
    {
        const int v = voiceset::voice (voiceSet, k);
        if (v >= kVoiceCount)
            continue;
        Voice& voice = mVoices->voices[v];
        setGate (voice, note, 0.0f);
        voice.setNote (note);
        if (voice.modules != nullptr && voice.modules[kSlotKeyboard] != nullptr)
            setKeyboardTarget (*voice.modules[kSlotKeyboard], note, -1);
    }
}

void Program::setPolyPressure (int note, float value) noexcept
{
    if (mVoices == nullptr || mGlobals == nullptr)
        return;
    for (int v = 0; v < kVoiceCount; ++v)
        if (mVoices->voices[v].note() == note)
            mGlobals->mVoicePressure[v] = value;
}

// Reads the first matching voice only. A result of 0 means either a closed gate or no voice of
// this program with that note.
float Program::getNoteVoiceOutput (int note) noexcept
{
    if (mVoices == nullptr)
        return 0.0f;
    for (int v = 0; v < kVoiceCount; ++v)
    {
        Voice& voice = mVoices->voices[v];
        if (voice.programNumber() == mNumber && voice.note() == note)
            return getKeyboardGate (voice);
    }
    return 0.0f;
}

//==============================================================================
// Render

void Program::render (int pass, float* outputArea, float* const*)
{
    // The area holds 32 left samples followed by 32 right samples.
    if (outputArea != nullptr)
        renderPass (pass, outputArea, outputArea + 32);
}

void Program::renderPass (int, const float*, const float*) noexcept {}

// Programs are numbered from 1 here, so program 1 reads table entry 0 and program 16 entry 15.
// Other numbers, a missing table and an empty entry give null.
Program* programOf (const KernelGlobals& globals, int program) noexcept
{
    if (program < 1 || program > 16 || globals.mDrumProgramTable == nullptr)
        return nullptr;
    auto* const* table = static_cast<KernelProgramInterface* const*> (globals.mDrumProgramTable);
    KernelProgramInterface* entry = table[program - 1];
    return entry != nullptr ? entry->engineProgram() : nullptr;
}

//==============================================================================
// KRMProgram

int KRMProgram::noteHook (int, int, bool on) noexcept
{
    // A new strike ends the choke; a note-off leaves it in force.
    if (on)
        mChoked = false;
    return 0;
}

ModuleHeader* KRMProgram::getModuleFor (int slot) noexcept
{
    if (slot == kSlotFirstDrumEffect)
        return mEffects[0];
    if (slot == kSlotFirstDrumEffect + 1)
        return mEffects[1];
    return nullptr;
}

void KRMProgram::createEffectModules() noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        ModuleHeader* m = allocateModuleOfType (*mPools, kModuleEffect);
        if (m == nullptr)
        {
            // A missing insert does not fail the build: its slot stays without a module, and
            // renderPass() copies the audio through.
            reportPoolExhausted (kFaultBuildPool, kFaultBuildPoolSub);
            continue;
        }
        resetModuleOutputs (*m, kModuleEffect, &mPools->zeroSignal);
        Signal** ports = getModuleOutputs (*m);
        // The inserts write their audio to mEffectSignals, so their output ports need no pool
        // signals and point to the shared silent one.
        ports[0] = ports[1] = &mPools->silentSignal;
        initModuleByType (*m, kModuleEffect, &mRecords[kSlotFirstDrumEffect + k], 0, mGlobals);
        mEffects[k] = m;
    }
}

void KRMProgram::destroyEffectModules() noexcept
{
    releaseModules (mEffects, 2, 1);
    // Clears the buffers too, so that no audio of the removed inserts is left to be read.
    for (auto& s : mEffectSignals)
        fillSignal (s, 0.0f);
}

// Runs the two inserts in series on pass 1: signals 0 and 1 carry the audio between them, and
// signals 2 and 3 hold the result.
void KRMProgram::renderPass (int pass, const float* inputLeft, const float* inputRight) noexcept
{
    if (pass != 1)
        return;
    if (mChoked)
    {
        // While choked, only the result is silenced and the inserts do not run, so their state
        // stands still until the next strike.
        fillSignal (mEffectSignals[2], 0.0f);
        fillSignal (mEffectSignals[3], 0.0f);
        return;
    }
    const float* const in1[2] = { inputLeft, inputRight };
    float* const out1[2] = { mEffectSignals[0].values, mEffectSignals[1].values };
    const float* const in2[2] = { out1[0], out1[1] };
    float* const out2[2] = { mEffectSignals[2].values, mEffectSignals[3].values };
    // A bypassed insert still goes through its slot, which fades its effect out
    // and starts it afresh when the bypass ends.
    auto run = [] (ModuleHeader* effect, bool bypassed, const float* const (&in)[2], float* const (&out)[2]) {
        if (effect != nullptr)
            processEffectModule (*effect, in, out, bypassed);
        else
            for (int c = 0; c < 2; ++c)
                std::memcpy (out[c], in[c], sizeof (float) * 32);
    };
    run (mEffects[0], mInsertBypassed[0], in1, out1);
    run (mEffects[1], mInsertBypassed[1], in2, out2);
}

} // namespace VELTRUM
