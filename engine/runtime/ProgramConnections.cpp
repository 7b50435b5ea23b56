// Connection changes of a running program: a new connection gets its signal
// (a shared source output keeps one signal for all its readers) and the
// modules that it brings into the voices; a removed one gives its signal back
// when its last reader goes and tears down the modules nobody needs any more.
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/Program.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// Slot numbers fall into two adjoining ranges, voice slots first and then the program section. A
// number from kDrumProgramSlotCount up is in neither range, so it gets no module here.
bool isVoiceSlot (int slot) noexcept { return slot >= 0 && slot < kFirstProgramSectionSlot; }
bool isProgramSlot (int slot) noexcept { return slot >= kFirstProgramSectionSlot && slot < kDrumProgramSlotCount; }
bool isInsertEffectSlot (int slot) noexcept { return slot == kSlotFirstDrumEffect || slot == kSlotFirstDrumEffect + 1; }

// Opens a hole at `index` (the last entry falls off) or closes it.
void openLink (Signal** links, int index) noexcept
{
    // The ranges overlap, hence memmove. The index must lie in 0..kMaxVoiceLinks-1, as a larger
    // one would turn the size into a huge unsigned count; at the last index nothing moves.
    std::memmove (links + index + 1, links + index, sizeof (Signal*) * (size_t) (kMaxVoiceLinks - 1 - index));
    links[index] = nullptr;
}

void closeLink (Signal** links, int index) noexcept
{
    // The entry at the index is overwritten without being given back, so its signal has to be
    // released before this call.
    std::memmove (links + index, links + index + 1, sizeof (Signal*) * (size_t) (kMaxVoiceLinks - 1 - index));
    links[kMaxVoiceLinks - 1] = nullptr;
}
} // namespace

bool Program::holdsModules (const Voice& voice) const noexcept
{
    return voice.program == this && voice.state() != Voice::kSettingUp && voice.state() != Voice::kIdle;
}

void Program::addVoiceModule (Voice& voice, int slot, bool isSource) noexcept
{
    // A module already in the slot is kept, so a slot that is both new source and new VCA is
    // allocated once.
    if (voice.modules[slot] != nullptr)
        return;
    const int type = getSlotModuleType (slot);
    ModuleHeader* m = allocateModuleOfType (*mPools, type);
    if (m == nullptr)
    {
        // The slot stays null after a failure, and the caller goes on with the other modules and
        // voices.
        reportPoolExhausted (kFaultConnectSourcePool, isSource ? kFaultConnectSourcePoolSub : kFaultConnectDestinationPoolSub);
        return;
    }
    voice.modules[slot] = m;
    initModuleByType (*m, type, &mRecords[slot], voice.number(), mGlobals);
    // The voice already carries its note, so a keyboard that joins it now is handed the note and
    // velocity here.
    if (type == kModuleKeyboard)
        setKeyboardTarget (*m, voice.note(), voice.velocity());
}

void Program::removeVoiceModule (Voice& voice, int slot) noexcept
{
    if (ModuleHeader* m = voice.modules[slot])
    {
        destroyModule (*m, *mPools, *mSignals);
        releaseModule (*mPools, m);
        voice.modules[slot] = nullptr;
    }
}

bool Program::applyConnection (int index, const ModuleConnection& c) noexcept
{
    // An unloaded program has no modules or links to adjust, so only the connection list and the
    // counts change.
    if (! isLoaded())
    {
        if (! mManager.insertConnection (index, c, nullptr))
            return false;
        recountConnections();
        reportControlToAudioLinks (index, 1);
        return true;
    }

    const int s = c.getSourceModule(), d = c.getDestinationModule();
    // Both counts are taken before the insertion, because a count of 0 here is what marks the
    // first connection of a source or of a VCA.
    const int outgoingBefore = outgoingCount (s), incomingBefore = incomingCount (d);
    if (! mManager.insertConnection (index, c, nullptr))
        return false;
    if (s < kDrumProgramSlotCount)
        setCounter (s, incomingCount (s), outgoingBefore + 1);
    // A slot connected to itself works too: with counts 0 and 0, the call above stores 0 in and 1
    // out, and this one reads that 1 back and stores 1 and 1.
    if (d < kDrumProgramSlotCount)
        setCounter (d, incomingBefore + 1, outgoingCount (d));

    // A link has the index of its connection. Inserting at 3 moves links 3 and up by one, and
    // entry 3 stays null until the signal is found below.
    openLink (mLinks, index);
    for (auto& voice : mVoices->voices)
        if (holdsModules (voice))
            openLink (voice.links, index);

    // Modules that the connection brings in.
    const bool newSource = outgoingBefore == 0;
    // A VCA comes in with its first input, whereas other voice modules come in with their first
    // outgoing connection.
    const bool newVca = isVoiceSlot (d) && getSlotModuleType (d) == kModuleVca && incomingBefore == 0;
    for (auto& voice : mVoices->voices)
    {
        if (! holdsModules (voice))
            continue;
        if (isVoiceSlot (s) && newSource)
            addVoiceModule (voice, s, true);
        if (newVca)
            addVoiceModule (voice, d, false);
    }
    // Program modules exist once, not per voice, and are indexed from the start of their section.
    // The insert effect slots are left out, so a connection never allocates them.
    if (isProgramSlot (s) && ! isInsertEffectSlot (s) && mProgramModules[s - kFirstProgramSectionSlot] == nullptr)
    {
        const int type = getSlotModuleType (s);
        if (ModuleHeader* m = allocateModuleOfType (*mPools, type))
        {
            mProgramModules[s - kFirstProgramSectionSlot] = m;
            initModuleByType (*m, type, &mRecords[s], 0, mGlobals);
        }
        else
            reportPoolExhausted (kFaultConnectSourcePool, kFaultConnectSourcePoolSub);
    }

    // The signal the connection reads.
    bool failed = false;
    // The destination decides where the link is kept: one per voice for a voice slot, a single one
    // in mLinks for a program slot. This runs after the modules are added, since the lookup is
    // given the voice's modules.
    if (isVoiceSlot (d))
    {
        for (auto& voice : mVoices->voices)
            if (holdsModules (voice))
                voice.links[index] = signalForConnection (c, voice.modules, failed);
    }
    else if (isProgramSlot (d))
        mLinks[index] = signalForConnection (c, nullptr, failed);
    // Checked after the loop, so several failing voices give one notice. The connection stays in
    // the list and the call still returns true.
    if (failed)
        reportPoolExhausted (kFaultConnectSignals, kFaultConnectSignalsSub);
    reportControlToAudioLinks (index, 1);
    return true;
}

void Program::applyDisconnection (int index) noexcept
{
    const ModuleConnection* found = mManager.getConnection (index);
    if (found == nullptr || index >= mManager.getConnectionCount())
        return;
    const ModuleConnection c = *found;
    if (! isLoaded())
    {
        mManager.removeConnection (index, nullptr);
        recountConnections();
        return;
    }

    const int s = c.getSourceModule(), d = c.getDestinationModule();
    // The counts drop first, so that the tests for 0 below already leave this connection out: a
    // source with one reader goes from 1 to 0 and its module is removed.
    if (s < kDrumProgramSlotCount)
        setCounter (s, incomingCount (s), outgoingCount (s) - 1);
    if (d < kDrumProgramSlotCount)
        setCounter (d, incomingCount (d) - 1, outgoingCount (d));
    const bool topSource = s >= kDrumProgramSlotCount;

    if (isVoiceSlot (d))
    {
        for (auto& voice : mVoices->voices)
        {
            if (! holdsModules (voice))
                continue;
            Signal* link = voice.links[index];
            if (! topSource)
            {
                // A missing source module is accepted only when the link is the shared silent
                // signal; otherwise a fault is raised, and the release still goes ahead.
                ModuleHeader* source = sourceModule (s, voice.modules);
                if (source == nullptr && link != &mPools->silentSignal)
                    KernelFault::raise (kFaultDisconnectSource, kFaultDisconnectSourceSub);
                releaseLink (c, link, voice.modules);
            }
            closeLink (voice.links, index);
            // The source module goes only after its link has been released, as releaseLink is
            // handed the voice's modules.
            if (isVoiceSlot (s) && outgoingCount (s) == 0)
                removeVoiceModule (voice, s);
            if (getSlotModuleType (d) == kModuleVca && incomingCount (d) == 0)
                removeVoiceModule (voice, d);
        }
    }
    else if (isProgramSlot (d) && ! topSource)
        releaseLink (c, mLinks[index], nullptr);
    // Voices that do not hold modules have no links to move.
    closeLink (mLinks, index);
    mManager.removeConnection (index, nullptr);

    // The program module goes once its last outgoing connection has gone, while insert effects
    // stay whatever their count.
    if (isProgramSlot (s) && ! isInsertEffectSlot (s) && outgoingCount (s) == 0)
        releaseModules (&mProgramModules[s - kFirstProgramSectionSlot], 1, 1);
}

} // namespace VELTRUM
