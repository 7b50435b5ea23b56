/*
 * Shares a fixed set of voices among the notes of up to 16 programs. assignVoices turns changed
 * note stack entries into voice sets through allocateVoices, re-enters voices that already belong
 * to a note, and writes command words to the ring; startVoice, retriggerVoice, setGate and
 * releaseVoice work on the Voice objects and their modules. releaseFinishedVoices gives back the
 * units, resources and table entries of voices that reached an end state, so later allocations
 * find them. The shared state sits in VoiceSystem: the voice table, the unit budget and the
 * resource counts. attach comes first, because without a ring no command can be written.
 */
#include "engine/runtime/Voices.h"

#include "engine/runtime/KRMCommandMessages.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/Program.h"
#include "engine/runtime/VoiceCommandRing.h"

#include <algorithm>

namespace VELTRUM
{
//==============================================================================
// Voice table

void activateVoiceEntry (VoiceTable& t, int e, int program, int state, bool held, int note, bool mono, int32_t startBlock) noexcept
{
    // The table is one doubly linked list: newest held entry at the head, older held ones behind
    // it, then the newest released entry, and the oldest released one at the tail. stealWalk
    // relies on this order, going from the tail to the head to take the voices least missed first.
    if (e < 0 || e >= kVoiceCount)
    {
        KernelFault::raise (kFaultActivateRange, kFaultActivateRangeSub);
        return;
    }
    VoiceEntry& n = t.entries[e];
    if (! n.isFree())
    {
        KernelFault::raise (kFaultActivateUsed, kFaultActivateUsedSub);
        return;
    }
    n.startBlock = startBlock;
    n.note = (uint8_t) note;
    n.status = (uint8_t) ((held ? VoiceEntry::kHeld : 0) | (mono ? VoiceEntry::kMono : 0));
    // Five bits are kept so that a number of 16 or more stays recognisable as no real program;
    // such an entry gets no bit in programVoices, and the code that frees it tests for below 16 as
    // well.
    n.program = (uint8_t) (program & 31);
    n.state = (uint8_t) state;
    // The flags say what releaseFinishedVoices must give back later. The counters themselves are
    // not touched here; charging the units is the caller's job.
    n.accounting = VoiceEntry::kHoldsUnits | VoiceEntry::kHoldsResources;
    if (program >= 0 && program < 16)
        t.programVoices[program] |= 1u << e;

    // Needs a list that is not empty, since the append case writes through t.tail. The empty list
    // is handled separately below.
    auto linkBefore = [&t, e, &n] (int at) {
        // Insert in front of `at` (toward the head); at = -1 appends at the tail.
        if (at < 0)
        {
            n.prev = t.tail;
            n.next = -1;
            t.entries[t.tail].next = (int8_t) e;
            t.tail = (int8_t) e;
            return;
        }
        n.next = (int8_t) at;
        n.prev = t.entries[at].prev;
        if (n.prev >= 0)
            t.entries[n.prev].next = (int8_t) e;
        else
            t.head = (int8_t) e;
        t.entries[at].prev = (int8_t) e;
    };

    if (t.head < 0)
    {
        n.prev = n.next = -1;
        t.head = t.tail = (int8_t) e;
        if (! held)
            t.newestReleased = (int8_t) e;
    }
    else if (held)
        linkBefore (t.head);
    else
    {
        // newestReleased is -1 while all listed entries are held, and then the entry goes to the
        // tail, behind them. Otherwise it lands between the held entries and the earlier released
        // ones, and becomes the new boundary.
        linkBefore (t.newestReleased);
        t.newestReleased = (int8_t) e;
    }
    ++t.activeCount;
    if (! held)
        ++t.releasedCount;
}

void freeVoiceEntry (VoiceTable& t, int e) noexcept
{
    if (e < 0 || e >= kVoiceCount)
    {
        KernelFault::raise (kFaultFreeRange, kFaultFreeRangeSub);
        return;
    }
    VoiceEntry& n = t.entries[e];
    if (n.isFree())
    {
        KernelFault::raise (kFaultFreeFree, kFaultFreeFreeSub);
        return;
    }
    // A single active entry can have no neighbours, so links here mean the list and its count
    // disagree. Nothing is changed in that case.
    if (t.activeCount == 1 && (n.prev >= 0 || n.next >= 0))
    {
        KernelFault::raise (kFaultFreeLinks, kFaultFreeLinksSub);
        return;
    }
    // Behind the newest released entry comes the next older released one, which takes over as the
    // boundary. With none left the boundary returns to -1, so the next released entry is appended
    // at the tail.
    if (t.newestReleased == e)
        t.newestReleased = n.next >= 0 && ! t.entries[n.next].held() ? n.next : (int8_t) -1;
    if (n.prev >= 0)
        t.entries[n.prev].next = n.next;
    else if (t.head == e)
        t.head = n.next;
    if (n.next >= 0)
        t.entries[n.next].prev = n.prev;
    else if (t.tail == e)
        t.tail = n.prev;
    if (t.activeCount > 0)
        --t.activeCount;
    if (! n.held() && t.releasedCount > 0)
        --t.releasedCount;
    if (n.program < 16)
        t.programVoices[n.program] &= ~(1u << e);
    // Must come last: the links, the held flag and the program number were all read from the entry
    // above.
    n.reset();
}

//==============================================================================
VoiceSystem::VoiceSystem() noexcept
{
    reset();
}

void VoiceSystem::attach (KernelGlobals* g, ModulePools* p, SignalPools* s, VoiceCommandRing* r, Program* const* list) noexcept
{
    globals = g;
    pools = p;
    signals = s;
    ring = r;
    for (int i = 0; i < 16; ++i)
        programs[i] = list != nullptr ? list[i] : nullptr;
    // Runs after the pointers are stored, because reset copies globals and pools into each voice
    // and reads the free counts from the pools.
    reset();
}

void VoiceSystem::reset() noexcept
{
    for (int v = 0; v < kVoiceCount; ++v)
    {
        Voice& voice = voices[v];
        // Assigning a new Voice also drops its pointers, so globals, pools and the module and link
        // arrays have to be set again below. Modules a voice still had are not handed back here;
        // the pointers are simply cleared.
        voice = Voice();
        voice.globals = globals;
        voice.pools = pools;
        voice.packed = (uint32_t) v;
        voice.setProgramNumber (kNoProgram);
        voice.setState (Voice::kSettingUp);
        voice.modules = modules[v];
        voice.links = links[v];
        for (auto& m : modules[v])
            m = nullptr;
        for (auto& l : links[v])
            l = nullptr;
        voiceProgram[v] = kNoProgram;
    }
    table.reset();
    unitsInUse = 0;
    for (auto& u : unitsPerVoice)
        u = 0;
    unitsAvailable = kVoiceBudgetUnits;
    if (signals != nullptr && pools != nullptr)
    {
        // The order of the counts is fixed: audio signals, control signals, then one per module
        // pool. VoiceResources::get is indexed the same way wherever the two are compared or
        // added.
        freeResources[0] = signals->audioFreeCount();
        freeResources[1] = signals->controlFreeCount();
        for (int c = 0; c < kModulePoolCount; ++c)
            freeResources[2 + c] = pools->pool (c).freeCount;
    }
    failedStarts = 0;
}

void VoiceSystem::setUnitsPerVoice (int program, int32_t units) noexcept
{
    if (program < 0 || program >= 16)
        return;
    // The budget is widened to the dearest program, so that one voice of any program fits when
    // nothing else is in use. unitsInUse is not recomputed for voices already running; they are
    // later given back at the price valid then.
    unitsPerVoice[program] = std::max (0, units);
    int32_t dearest = 0;
    for (int32_t u : unitsPerVoice)
        dearest = std::max (dearest, u);
    unitsAvailable = std::max (kVoiceBudgetUnits, dearest);
}

int32_t VoiceSystem::blockCounter() const noexcept
{
    return globals != nullptr ? globals->mBlockCounter : 0;
}

//==============================================================================
// The allocator

namespace
{
constexpr int kVoiceStartCommand = KernelCommand::kVoiceStartNote;
constexpr int kVoiceLegatoCommand = KernelCommand::kVoiceLegatoNote;
constexpr int kVoiceReleaseCommand = KernelCommand::kVoiceReleaseNote;
constexpr int kLegatoEdgeCommand = KernelCommand::kVoiceActive;
constexpr int kVoiceStopCommand = KernelCommand::kVoiceInternal80;

// The marks are a plan that changes nothing until the allocation is sure to succeed. Entries
// marked for a note are activated again for the new note; those marked for the budget only yield
// their units and modules and are told to stop.
enum Mark : uint8_t { kUnmarked, kReusedDormant, kFoundFree, kStolenForNote, kStolenForBudget, kDormantForNote, kDormantForBudget };

struct Search
{
    VoiceSystem& system;
    int program;
    int needed;          // h: voices not found dormant for the program
    const VoiceResources& resources;
    Mark marks[kVoiceCount] = {};

    // Checks each resource kind on its own: what is free plus what the marked voices' programs
    // take per voice must cover the need. With 2 voices needing 3 each, 4 free and one stolen
    // voice bringing 3, 7 covers 6. Entries marked kFoundFree add nothing, as they hold no
    // modules. The sums are 64 bit so that the product can't overflow.
    bool resourcesSuffice() const noexcept
    {
        for (int i = 0; i < VoiceResources::kCount; ++i)
        {
            int64_t available = system.freeResources[i];
            for (int e = 0; e < kVoiceCount; ++e)
                if (marks[e] != kUnmarked && marks[e] != kFoundFree)
                    if (const Program* p = system.programs[system.table.entries[e].program & 15])
                        available += p->voiceResources().get (i);
            if ((int64_t) needed * resources.get (i) > available)
                return false;
        }
        return true;
    }

    // Mono voices are never taken from their program, and a voice already being stopped has had
    // its units counted as returned, so taking it again would count them twice.
    bool stealable (int e) const noexcept
    {
        const VoiceEntry& n = system.table.entries[e];
        return ! n.mono() && n.state != VoiceEntry::kStealing && marks[e] == kUnmarked;
    }
};

bool writeCommand (VoiceSystem& s, const int32_t* words, int n) noexcept
{
    return s.ring != nullptr && s.ring->writeVoiceCommand (words, n);
}

bool writeNoteCommand (VoiceSystem& s, int code, int program, int note, int velocity, uint32_t set) noexcept
{
    // A note that got no voices counts as written, so the callers don't mistake it for a full
    // ring.
    if (voiceset::count (set) == 0 || voiceset::layer (set) != voiceset::kLayer)
        return true; // nothing to tell the executor
    // First word: code in the low byte, layer from bit 8, program in bits 12 to 15, note in 16 to
    // 23, velocity in 24 to 31. Program 3, note 60 and velocity 100 give 0x643C3000 plus code and
    // layer. The second word is the voice set.
    const int32_t words[2] = { (int32_t) ((uint32_t) code | ((uint32_t) voiceset::kLayer << 8) | ((uint32_t) (program & 15) << 12)
                                          | ((uint32_t) (note & 0xFF) << 16) | ((uint32_t) (velocity & 0xFF) << 24)),
                               (int32_t) set };
    return writeCommand (s, words, 2);
}

void removeStolenNote (VoiceSystem& s, int e) noexcept
{
    // Has to run while the entry still carries its old program, so before it is freed or activated
    // again; otherwise the wrong note stack would be searched.
    const VoiceEntry& n = s.table.entries[e];
    if (n.program < 16)
        if (Program* p = s.programs[n.program])
            p->noteStack().removeByVoice (e);
}

// Frees an entry (when in use) and activates it again for a note.
void reactivate (VoiceSystem& s, int e, int program, int state, bool held, int note, bool mono) noexcept
{
    // Freeing and activating moves the entry to its new place in the list and renews its start
    // block. unitsInUse is left alone, so a voice that changes between held and released is not
    // charged a second time.
    if (! s.table.entries[e].isFree())
        freeVoiceEntry (s.table, e);
    activateVoiceEntry (s.table, e, program, state, held, note, mono, s.blockCounter());
}
} // namespace

// Returns 0 with the chosen voices in voiceSet, or -1 with an empty set. Up to step 6 only the
// local marks change, so a failed search leaves the table, the note stacks and the budget as they
// were.
int allocateVoices (VoiceSystem& s, int program, int count, int32_t unitsPerVoice, uint32_t& voiceSet, int note, bool mono,
                    const VoiceResources& resources) noexcept
{
    voiceSet = 0;
    VoiceTable& t = s.table;
    const int32_t need = (int32_t) count * unitsPerVoice;
    const int32_t available = s.unitsAvailable - s.unitsInUse;
    int32_t freed = 0;
    Search search { s, program, count, resources };

    auto activateAll = [&]() {
        // This order also decides the order in which voices are added to the set and linked at the
        // head of the list; stolen ones come last.
        const Mark order[] = { kFoundFree, kReusedDormant, kDormantForNote, kStolenForNote };
        for (Mark m : order)
            for (int e = 0; e < kVoiceCount; ++e)
            {
                if (search.marks[e] != m)
                    continue;
                VoiceEntry& n = t.entries[e];
                if (m == kStolenForNote)
                {
                    if (n.isFree())
                    {
                        KernelFault::raise (kFaultStolenNotUsed, kFaultStolenNotUsedSub);
                        continue;
                    }
                    // The old note is taken off its stack first, since freeing the entry erases
                    // the program number needed to find that stack.
                    removeStolenNote (s, e);
                    freeVoiceEntry (t, e);
                }
                else if (! n.isFree())
                {
                    KernelFault::raise (kFaultEntryNotFree, kFaultEntryNotFreeSub);
                    continue;
                }
                n.reset(); // a dormant entry keeps its program only until it is taken
                activateVoiceEntry (t, e, program, VoiceEntry::kAssigned, true, note, mono, s.blockCounter());
                voiceSet = voiceset::add (voiceSet, e);
            }
    };

    // 1. The program's own dormant voices, when the budget allows.
    int dormant = 0;
    // Dormant voices gave their units back when they finished, so reusing them costs the full
    // price again and is tried only when the budget covers it.
    if (available >= need)
    {
        for (int e = 0; e < kVoiceCount && dormant < count; ++e)
        {
            const VoiceEntry& n = t.entries[e];
            if (n.state == VoiceEntry::kDormant && n.program == program)
            {
                search.marks[e] = kReusedDormant;
                ++dormant;
            }
        }
        // No resource check is needed when dormant voices cover the whole note: they still have
        // this program's modules.
        if (dormant == count)
        {
            activateAll();
            s.unitsInUse += need;
            return 0;
        }
    }

    // 2-3. Steal for the budget first when it is short.
    int h = count - dormant;
    // needed stays fixed for the resource check, while h counts down as voices are found for the
    // note.
    search.needed = h;
    bool complete = false;
    // The first h voices taken serve the note itself, further ones only free units or resources.
    // With untilUnits the walk ends once the budget fits: with 10 units available, 40 needed and
    // victims of 15 each, it stops after the second, at 10 + 30. Without it, the walk ends when
    // the note has its voices and the resources suffice.
    auto stealWalk = [&] (bool untilUnits) -> bool {
        for (int e = t.tail; e >= 0; e = t.entries[e].prev)
        {
            if (! untilUnits && h == 0 && search.resourcesSuffice())
                return true;
            if (! search.stealable (e))
                continue;
            if (h >= 1)
            {
                search.marks[e] = kStolenForNote;
                --h;
            }
            else
                search.marks[e] = kStolenForBudget;
            freed += s.unitsPerVoice[t.entries[e].program & 15];
            if (untilUnits && available + freed >= need)
                return true;
        }
        // The test at the top of the loop runs before each candidate, so the state after the last
        // one still has to be checked here. A budget walk that gets this far has run out of
        // victims and fails.
        return ! untilUnits && h == 0 && search.resourcesSuffice();
    };
    if (available < need)
    {
        if (! stealWalk (true))
            return -1;
        complete = h == 0 && search.resourcesSuffice();
    }

    // 4. Free entries.
    if (! complete && available + freed >= need && h >= 1)
    {
        // All or nothing: either free entries supply the h voices still missing and the resources
        // suffice, or their marks are removed again and step 5 starts with h unchanged. Free
        // entries bring no modules, so they can't help when resources are short.
        int found = 0;
        for (int e = 0; e < kVoiceCount && found < h; ++e)
            if (t.entries[e].state == VoiceEntry::kFree && t.entries[e].isFree() && search.marks[e] == kUnmarked)
            {
                search.marks[e] = kFoundFree;
                ++found;
            }
        if (found == h && search.resourcesSuffice())
        {
            complete = true;
            h = 0;
        }
        else
            for (auto& m : search.marks)
                if (m == kFoundFree)
                    m = kUnmarked;
    }
    else if (! complete && h == 0)
        complete = search.resourcesSuffice();

    // 5. Dormant voices of any program, then stealing.
    if (! complete)
    {
        for (int e = 0; e < kVoiceCount; ++e)
        {
            if (h == 0 && search.resourcesSuffice())
                break;
            const VoiceEntry& n = t.entries[e];
            // isFree keeps out finished voices that are still linked in the table; those wait for
            // releaseFinishedVoices.
            if ((n.state == VoiceEntry::kDormant || n.state == VoiceEntry::kFinished) && ! n.mono() && search.marks[e] == kUnmarked
                && n.isFree())
            {
                if (h >= 1)
                {
                    search.marks[e] = kDormantForNote;
                    // Dormant voices don't add to freed, because their units were given back when
                    // they finished. They help with their modules only.
                    --h;
                }
                else
                    search.marks[e] = kDormantForBudget;
            }
        }
        complete = h == 0 && search.resourcesSuffice();
        if (! complete && ! stealWalk (false))
            return -1;
    }

    // 6. Commit.
    s.unitsInUse += need - freed;
    for (int e = 0; e < kVoiceCount; ++e)
    {
        if (search.marks[e] != kStolenForBudget && search.marks[e] != kDormantForBudget)
            continue;
        VoiceEntry& n = t.entries[e];
        if (search.marks[e] == kStolenForBudget)
            removeStolenNote (s, e);
        // The entry stays out of reach as kStealing until its state becomes one that
        // releaseFinishedVoices collects. Its accounting is cleared because the units are credited
        // above and the resources are already planned for the new note; otherwise they would be
        // given back twice.
        n.state = VoiceEntry::kStealing;
        n.accounting = 0;
        // The voice number sits from bit 16 up. These stop words enter the ring before the caller
        // writes the start command of the new note. A full ring raises a fault, but the allocation
        // still goes on.
        const int32_t stop = (int32_t) ((uint32_t) kVoiceStopCommand | ((uint32_t) voiceset::kLayer << 8) | ((uint32_t) e << 16));
        if (! writeCommand (s, &stop, 1))
            KernelFault::raise (kFaultVoiceRingFull, kFaultVoiceRingFullSub);
    }
    activateAll();
    return 0;
}

void reassignVoices (VoiceSystem& s, uint32_t set, int how, int note, bool mono) noexcept
{
    // 2 presses the voices again as held entries, 4 turns them into released ones; other values
    // are a fault and change nothing.
    if (how != 2 && how != 4)
    {
        KernelFault::raise (kFaultReassign, kFaultReassignSub);
        return;
    }
    for (int k = 0; k < voiceset::count (set) && k < voiceset::kMaxVoices; ++k)
    {
        const int e = voiceset::voice (set, k);
        if (e >= kVoiceCount)
            continue;
        // Read before reactivate, which resets the entry and with it the program number.
        const int program = s.table.entries[e].program;
        reactivate (s, e, program, how == 2 ? VoiceEntry::kRepressed : VoiceEntry::kReleased, how == 2, note, mono);
    }
}

// Works through the note stack's changes and returns -1 as soon as the ring refuses a command,
// otherwise 0. A note that finds no voices is not an error: it stays on the stack without a set,
// and no command is sent for it.
int assignVoices (VoiceSystem& s, Program& program, int voicesPerNote, int mode, NoteStack& stack,
                  const VoiceResources& resources) noexcept
{
    const int p = program.number();
    const int32_t units = s.unitsPerVoice[p];
    const int n = std::clamp (voicesPerNote, 1, voiceset::kMaxVoices);

    auto releaseSet = [&] (uint32_t set, int note, bool mono) {
        for (int k = 0; k < voiceset::count (set) && k < voiceset::kMaxVoices; ++k)
        {
            const int e = voiceset::voice (set, k);
            // The entry moves in front of the voices released earlier, so those are stolen before
            // it, and it is stolen before any held one.
            if (e < kVoiceCount)
                reactivate (s, e, p, VoiceEntry::kReleased, false, note, mono);
        }
    };

    if (isPolyphonicMode (mode))
    {
        for (int i = stack.head(); i >= 0;)
        {
            const int next = stack.next (i);
            NoteStackEntry& entry = stack.entry (i);
            if (! entry.changed())
            {
                i = next;
                continue;
            }
            // Marked before it is acted on, so a change is spent even when no voice could be
            // allocated, and later calls don't try it again.
            stack.markHandled (i);
            bool written = true;
            switch (entry.state())
            {
                case NoteStack::kNew:
                {
                    uint32_t set = 0;
                    if (allocateVoices (s, p, n, units, set, entry.note, false, resources) == 0)
                    {
                        entry.voices = voiceset::withLayer (set);
                        written = writeNoteCommand (s, kVoiceStartCommand, p, entry.note, entry.velocity, entry.voices);
                    }
                    stack.takePendingRelease (i);
                    break;
                }
                case NoteStack::kPressedAgain:
                    reassignVoices (s, entry.voices, 2, entry.note, false);
                    written = writeNoteCommand (s, kVoiceLegatoCommand, p, entry.note, entry.velocity, entry.voices);
                    break;
                case NoteStack::kReleased:
                    releaseSet (entry.voices, entry.note, false);
                    written = writeNoteCommand (s, kVoiceReleaseCommand, p, entry.note, 0, entry.voices);
                    break;
                default:
                    KernelFault::raise (kFaultBadEntryState, kFaultBadEntryStateSub);
                    break;
            }
            if (! written)
                return -1;
            i = next;
        }
    }
    else if (isMonoMode (mode))
    {
        int i = -1;
        // At most one changed entry is handled per call: in kPriorityMonoLow the first changed one
        // from the head, in the other mono modes the tail, if it changed.
        if (mode == kPriorityMonoLow)
        {
            for (int j = stack.head(); j >= 0; j = stack.next (j))
                if (stack.entry (j).changed())
                {
                    i = j;
                    break;
                }
        }
        else if (stack.tail() >= 0 && stack.entry (stack.tail()).changed())
            i = stack.tail();

        if (i >= 0)
        {
            NoteStackEntry& entry = stack.entry (i);
            stack.markHandled (i);
            bool written = true;
            if (entry.state() == NoteStack::kNew)
            {
                // The first note allocates the voices and leaves them in the stack as its mono
                // set. Later notes take over that same set with a legato command instead of
                // allocating, so the budget is not charged again.
                if (stack.monoVoices() == 0)
                {
                    uint32_t set = 0;
                    if (allocateVoices (s, p, n, units, set, entry.note, true, resources) == 0)
                    {
                        set = voiceset::withLayer (set);
                        stack.setMonoVoices (set);
                        entry.voices = set;
                        written = writeNoteCommand (s, kVoiceStartCommand, p, entry.note, entry.velocity, set);
                    }
                }
                else
                {
                    reassignVoices (s, stack.monoVoices(), 2, entry.note, true);
                    entry.voices = stack.monoVoices();
                    written = writeNoteCommand (s, kVoiceLegatoCommand, p, entry.note, entry.velocity, entry.voices);
                }
                stack.takePendingRelease (i);
            }
            else if (entry.state() == NoteStack::kReleased)
            {
                entry.voices = stack.monoVoices();
                releaseSet (entry.voices, entry.note, true);
                written = writeNoteCommand (s, kVoiceReleaseCommand, p, entry.note, entry.velocity, entry.voices);
            }
            if (! written)
                return -1;
        }
    }
    else
    {
        // Modes 6 and 7 assign nothing; the changes are spent (a note
        // released at once goes as a released entry without voices).
        for (int j = stack.head(); j >= 0; j = stack.next (j))
        {
            stack.markHandled (j);
            stack.takePendingRelease (j);
        }
    }

    const int edge = stack.legatoEvent();
    if (edge == NoteStack::kLegatoFirstDown || edge == NoteStack::kLegatoLastUp)
    {
        // Program from bit 8 up, and bit 16 set for the first key down, clear for the last key up.
        // Program 5 with a first key down gives 0x10500 plus the code.
        const int32_t word = (int32_t) ((uint32_t) kLegatoEdgeCommand | ((uint32_t) p << 8)
                                        | (edge == NoteStack::kLegatoFirstDown ? 1u << 16 : 0u));
        if (! writeCommand (s, &word, 1))
            return -1;
        // Cleared only once the word is in the ring, so after a full ring the next call sends the
        // edge again.
        stack.clearLegatoEvent();
    }
    return 0;
}

void releaseFinishedVoices (VoiceSystem& s, const bool* programLoaded) noexcept
{
    VoiceTable& t = s.table;
    for (int e = 0; e < kVoiceCount; ++e)
    {
        VoiceEntry& n = t.entries[e];
        // State, program and accounting are copied first, because freeing the entry resets them
        // and all three are needed afterwards.
        const int state = n.state;
        if (state != VoiceEntry::kIdle && state != VoiceEntry::kIdleStolen && state != VoiceEntry::kFinished)
            continue;
        const int q = n.program & 31;
        const uint8_t accounting = n.accounting;
        Program* program = q < 16 ? s.programs[q] : nullptr;

        // Skipped for voices stolen for the budget, whose accounting was cleared when their units
        // were credited. The clamp at 0 covers a unit price that was raised while the voice was
        // running.
        if ((accounting & VoiceEntry::kHoldsUnits) != 0 && q < 16)
            s.unitsInUse = std::max (0, s.unitsInUse - s.unitsPerVoice[q]);
        // A finished voice returns its units but not its resources, as it keeps its modules for
        // reuse by the same program.
        if (state != VoiceEntry::kFinished && (accounting & VoiceEntry::kHoldsResources) != 0 && program != nullptr)
            for (int i = 0; i < VoiceResources::kCount; ++i)
                s.freeResources[i] += program->voiceResources().get (i);

        // Dormant voices that were stopped for their modules are not linked in the list, so they
        // are only reset; freeing them would raise a fault.
        if (! n.isFree())
            freeVoiceEntry (t, e);
        else
            n.reset();
        if (state == VoiceEntry::kFinished && q < 16)
        {
            // Dormant: free, but the voice keeps its modules for the same program.
            n.program = (uint8_t) q;
            n.state = VoiceEntry::kDormant;
        }

        if (program != nullptr && (state == VoiceEntry::kFinished || (accounting & VoiceEntry::kRemoveNote) != 0))
        {
            NoteStack& stack = program->noteStack();
            if (isPolyphonicMode (program->noteSettings().mode))
                stack.removeByVoice (e);
            else if (stack.head() >= 0)
                stack.removeEntry (stack.head());
        }
    }

    // Removes released notes without voices, such as those whose allocation failed: no voice will
    // ever finish for them, so the loop above can't take them off. A null programLoaded means that
    // no program is skipped.
    for (int p = 0; p < 16; ++p)
    {
        if (programLoaded != nullptr && ! programLoaded[p])
            continue;
        Program* program = s.programs[p];
        if (program == nullptr)
            continue;
        NoteStack& stack = program->noteStack();
        for (int i = stack.head(); i >= 0;)
        {
            // The successor is read first, since removing the entry takes it out of the chain.
            const int next = stack.next (i);
            if (stack.entry (i).state() == NoteStack::kReleased && voiceset::count (stack.entry (i).voices) == 0)
                stack.removeEntry (i);
            i = next;
        }
    }
}

//==============================================================================
// Voice operations

int startVoice (VoiceSystem& s, Voice& voice, Program& program, int note, int velocity, int programNumber, bool autoRelease,
                bool reuse) noexcept
{
    // Returns 0 when the voice is ready, -1 when the program's modules could not be allocated and
    // -2 when the connections could not be linked; after a failure the voice is idle and has no
    // program. The program number is published only after linking, so until then the voice shows
    // kNoProgram.
    const int v = voice.number();
    voice.setNote (note);
    voice.setVelocity (velocity);
    voice.setProgramNumber (kNoProgram);
    voice.blocksRendered = 0;
    s.voiceProgram[v] = kNoProgram;
    voice.setState (Voice::kSettingUp);
    voice.flags = autoRelease ? Voice::kAutoRelease : 0u;

    // A voice that still has this program's modules keeps them and their links; only the linked
    // inputs are cleared, so that nothing from the last note carries over.
    if (reuse && voice.program == &program)
        program.clearLinkedInputs (voice.links, program.manager().getConnectionCount());
    else
    {
        if (voice.program != nullptr)
            releaseVoice (s, voice, 1);
        voice.setProgramNumber (kNoProgram);
        // Set before the modules are allocated, because releaseVoice hands modules back through
        // voice.program and would skip them on failure if it were null.
        voice.program = &program;
        if (program.allocateVoiceModules (voice.modules) != 0)
        {
            releaseVoice (s, voice, 2);
            return -1;
        }
        if (program.linkVoiceConnections (voice.modules, voice.links) != 0)
        {
            // Nothing is initialised yet: the modules go back without teardown.
            releaseVoice (s, voice, 2);
            return -2;
        }
    }

    voice.setProgramNumber (programNumber);
    s.voiceProgram[v] = (uint8_t) programNumber;
    for (int slot = 0; slot < kMaxVoiceModules; ++slot)
        if (ModuleHeader* m = voice.modules[slot])
            initModuleByType (*m, getSlotModuleType (slot), &program.record (slot), v, s.globals);
    voice.setState (Voice::kReady);
    return 0;
}

// Starts the modules again in place for a new note: no allocation, no linking, and the voice's
// state and block count stay as they are. Of the flags only kAutoRelease is replaced.
void retriggerVoice (Voice& voice, int note, int velocity, int programNumber, bool autoRelease) noexcept
{
    voice.setNote (note);
    voice.setVelocity (velocity);
    voice.setProgramNumber (programNumber);
    voice.flags = (voice.flags & ~Voice::kAutoRelease) | (autoRelease ? Voice::kAutoRelease : 0u);
    if (voice.program == nullptr)
        return;
    const ModuleManager& manager = voice.program->manager();
    for (int p = 0; p < manager.getVoiceModuleCount(); ++p)
    {
        const int slot = manager.getRunOrderSlot (p);
        if (slot < 0 || slot >= kMaxVoiceModules)
            continue;
        ModuleHeader* m = voice.modules[slot];
        // Each voice module in the run order must exist in a voice with a program. A gap is a
        // fault and ends the walk, leaving the modules after it untouched.
        if (m == nullptr)
        {
            KernelFault::raise (kFaultRetriggerModule, kFaultRetriggerModuleSub);
            return;
        }
        initModuleByType (*m, getSlotModuleType (slot), &voice.program->record (slot), voice.number(), voice.globals);
    }
}

void releaseVoice (VoiceSystem& s, Voice& voice, int reason) noexcept
{
    if (voice.program != nullptr)
    {
        // Unlinking comes first, as it needs the module pointers that are released and cleared
        // right after. With no program set, only the fields are reset.
        voice.program->unlinkConnections (voice.modules, voice.links, true);
        voice.program->releaseModules (voice.modules, kMaxVoiceModules, reason);
    }
    for (int i = 0; i < kMaxVoiceModules; ++i)
        voice.modules[i] = nullptr;
    for (int i = 0; i < kMaxVoiceLinks; ++i)
        voice.links[i] = nullptr;
    voice.program = nullptr;
    voice.setState (Voice::kIdle);
    voice.setProgramNumber (kNoProgram);
    voice.setNote (0);
    s.voiceProgram[voice.number()] = kNoProgram;
}

void setGate (Voice& voice, int note, float value) noexcept
{
    // Exactly 1 opens and exactly 0 closes. Any other value, or a 1 while the voice is in
    // kLegatoWaiting, leaves the state alone and gives the VCAs command 0. The keyboard module
    // gets note and value in each of these cases.
    int command = 0;
    if (value == 1.0f && voice.state() != Voice::kLegatoWaiting)
    {
        voice.setState (Voice::kGateOpened);
        command = 1;
    }
    else if (value == 0.0f)
    {
        voice.setState (Voice::kGateClosed);
        command = 2;
    }
    if (voice.modules == nullptr)
        return;
    if (ModuleHeader* keyboard = voice.modules[kSlotKeyboard])
        setKeyboardGate (*keyboard, note, value);
    for (int slot = kSlotFirstVca; slot < kSlotFirstVca + 4; ++slot)
        if (ModuleHeader* m = voice.modules[slot])
            m->setGateCommand (command);
}

float getKeyboardGate (Voice& voice) noexcept
{
    // Reads the first value of the keyboard's output 0; a voice without a keyboard module or
    // without that signal counts as gate closed.
    if (voice.modules == nullptr || voice.modules[kSlotKeyboard] == nullptr)
        return 0.0f;
    const Signal* gate = getModuleOutput (*voice.modules[kSlotKeyboard], 0);
    return gate != nullptr ? gate->values[0] : 0.0f;
}

} // namespace VELTRUM
