// Program life: the per-block step that moves every drum program through
// stopping, loading and starting, and the retiring of finished voices.
#include "kernel/KRMCommandParser.h"

namespace VELTRUM
{
using namespace KernelCommand;

// Raises the fault itself when the refresh fails, so callers may ignore the result.
bool KRMCommandParser::refreshBuffers (int drum, KRMKernelCommandTarget& target) noexcept
{
    if (target.refreshInsertEffectBuffers (drum))
        return true;
    target.raiseFault (kFaultNoSignalRecord, kFaultNoSignalRecordSub);
    return false;
}

// Puts a program into the stopping state at once but leaves its voices to updateProgramStates. The
// loaded flag is not cleared here; resetDrumProgram does that later.
void KRMCommandParser::stopOneProgram (int drum, KRMKernelCommandTarget& target) noexcept
{
    auto& p = mPrograms[drum];
    p.enabled = false;
    p.spareLoaded = false;
    p.hold = false;
    p.ringDirty = false;
    auto& ring = mNoteRings[drum];
    // Notes still waiting for this program are thrown away, so they can't sound after a new
    // program is loaded.
    ring.count = ring.writeIndex = ring.readIndex = 0;
    target.setProgramFlagWord (drum, target.programFlagWord (drum) | (1 << 14));
    target.releaseVoiceBookkeeping (drum);
    p.lifeState = kLifeStopping;
    // Counted down once per updateProgramStates call: 3, 2, 1, 0, so the voices are released on
    // the fourth call.
    p.countdown = 4;
}

void KRMCommandParser::programStop (int program, bool flag, int extra, KRMKernelCommandTarget& target) noexcept
{
    // Program numbers are 1-based here and 0 means all; higher numbers are ignored.
    if (program > kDrumCount)
        return;
    if (program == 0)
    {
        // Stopping all programs blocks notes altogether. Stopping one, below, lifts the block and
        // records which program is loading, still as its 1-based number.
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
        // The word is committed only if the push succeeded, and rolled back otherwise, so no
        // uncommitted remainder is left in the ring. Program 0 builds nothing; it only lifts the
        // note block and announces the kit.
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
        // A failed build returns before enabled and loaded are set, so the program can't be taken
        // for a ready one. The error flag is the only report.
        if (! target.buildProgram (drum))
        {
            target.setGlobalsErrorFlag (-1);
            return;
        }
        refreshBuffers (drum, target);
        target.recordProgramPoolUse (drum);
        auto& p = mPrograms[drum];
        p.enabled = true;
        // This flag is what lets updateProgramStates move the program out of kLifeWaitLoaded.
        p.loaded = true;
        p.spareLoaded = false;
    }
    target.refreshTopPoolStatistics();
}

void KRMCommandParser::resetDrumProgram (int drum, bool spare, KRMKernelCommandTarget& target) noexcept
{
    target.clearProgramModules (drum);
    refreshBuffers (drum, target);
    // The low byte joins the drum number with a bit shifted by it: drum 3 gives 3 + 128 = 131.
    // From drum 4 on the shifted bit lies outside the byte and only the number remains. The upper
    // bits of the flag word are kept.
    const int lowByte = (drum + ((1 << drum) << 4)) & 0xFF;
    target.setProgramFlagWord (drum, (target.programFlagWord (drum) & ~0xFF) | lowByte);
    mPrograms[drum].loaded = false;
    target.recordProgramPoolUse (drum);
    // With the spare variant the program passes kLifeWaitLoaded without a build, because either
    // flag is enough there.
    if (spare)
        mPrograms[drum].spareLoaded = true;
}

// Moves each program at most one state per call and marks those that moved. A full stop and reload
// goes through stopping, waiting for voices, waiting for the clear, waiting for the load, starting
// and running.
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
                // Collected from the state on entry, so a program that becomes running in this
                // call is first counted in the next one.
                runningMask |= 1 << i;
                break;
            case kLifeStopping:
                if (--p.countdown <= 0)
                {
                    p.countdown = 0;
                    p.lifeState = kLifeWaitVoicesForLoad;
                    // This only queues release commands. The voices end when the executor performs
                    // them, which is why the next state waits for the voice count to reach zero.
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
                    // Both waiting states queue the same reset. Only the load path goes on to wait
                    // for the clear and a new program; the other returns straight to running.
                    p.lifeState = p.lifeState == kLifeWaitVoicesForLoad ? kLifeWaitCleared : kLifeRunning;
                    changed[i] = true;
                }
                break;
            case kLifeWaitCleared:
                // Bit 12 of the flag word marks the clear as done. Programs that reach this point
                // in the same call share one event.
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
    // The ready event has priority. A changed running mask is then not recorded, so its event
    // still goes out in a later call, and an unchanged mask is not posted again.
    if (readyMask != 0)
        target.postProgramStateEvent (90, readyMask);
    else if (runningMask != 0 && runningMask != mLastRunningMask)
    {
        mLastRunningMask = runningMask;
        target.postProgramStateEvent (93, runningMask);
    }
}

// Does the whole stop in one call, with no countdown and no commands through the ring.
void KRMCommandParser::stopAllProgramsAtOnce (KRMKernelCommandTarget& target) noexcept
{
    for (int i = 0; i < kDrumCount; ++i)
    {
        stopOneProgram (i, target);
        // What the program life step does once the countdown has run and the
        // voices are gone: clearing the modules releases every voice of the
        // program and frees its entries in the voice table.
        resetDrumProgram (i, false, target);
        // Overrides the countdown and the stopping state set by stopOneProgram, so these writes
        // must follow it. Both loaded flags are clear by now, and the program waits until one of
        // them is set.
        mPrograms[i].countdown = 0;
        mPrograms[i].lifeState = kLifeWaitLoaded;
    }
    mNotesBlocked = true;
    mOneProgramLoading = false;
    target.clearSamples (0, true, 0);
}

void KRMCommandParser::runLoadedProgramsAtOnce() noexcept
{
    // Skips kLifeStarting and posts no event itself; the next updateProgramStates call sees the
    // programs as running.
    for (auto& p : mPrograms)
        if (p.lifeState == kLifeWaitLoaded && (p.loaded || p.spareLoaded))
            p.lifeState = kLifeRunning;
}

void KRMCommandParser::releaseProgramVoices (int drum, KRMKernelCommandTarget& target) noexcept
{
    const int n = target.voiceCount();
    for (int v = 0; v < n; ++v)
    {
        // Bits 19-23 of the voice word hold the owning drum. Retired voices carry 31 there, which
        // matches no drum.
        if ((int) ((target.voiceWord (v) >> 19) & 31u) != drum)
            continue;
        // The layer goes in byte 1 and the voice in byte 2, where the kReleaseVoice case reads
        // them. Each release is committed alone, so when the ring is full the ones already queued
        // stand and the loop ends.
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
    // Resets the play state only; life states and loaded flags are not touched.
    for (int i = 0; i < kDrumCount; ++i)
        target.resetProgramPlayState (i);
}

void KRMCommandParser::retireVoices (KRMKernelCommandTarget& target) noexcept
{
    // The masks cover bits 25-29 for the state, 19-23 for the program and 5-11 for a third field
    // that is cleared along with a state change.
    constexpr uint32_t kStateMask = 31u << 25, kProgramMask = 31u << 19, kAccountMask = 0x7Fu << 5;
    const int n = target.voiceCount();
    for (int v = 0; v < n; ++v)
    {
        uint32_t word = target.voiceWord (v);
        const int s = (int) ((word >> 25) & 31u);
        // The last three branches compare this status with the state in the voice word and follow
        // it only for the pairs 11 to 5, 5 to 6 and 7 to 10. Other combinations leave the voice
        // unchanged, and so does a repeated pass over a voice already in state 1.
        const int r = target.sharedVoiceStatus (v);
        if (s == 2)
        {
            // State 2 becomes 1 and the program becomes 31, so the voice no longer belongs to a
            // drum. The shared status receives the old state, 2.
            word = (word & ~(kStateMask | kProgramMask | kAccountMask)) | (1u << 25) | (31u << 19);
            target.setVoiceWord (v, word);
            target.setSharedVoiceProgram (v, 31);
            target.setSharedVoiceStatus (v, 2);
        }
        else if (s == 4)
        {
            // State 4 becomes 3 but the program bits stay, so releaseProgramVoices still finds
            // this voice, and a release command then gives it shared status 6.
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

} // namespace VELTRUM
