/*
 * Keeps the keys being played as an ordered list, with the unused entries in a second list; both
 * run through one fixed array by index, with kNone as the end. noteOnOff takes each key event,
 * filters it by key range, counts held keys and passes it to the handler of the priority mode. The
 * order of the active list carries the meaning: strike order in the polyphonic and last-note
 * modes, pitch order in the low and high modes, where one end is the sounding note. Handlers start
 * no voices; they set states and changed marks, which stay on an entry until clearChanged or
 * markHandled takes them off.
 */
#include "engine/runtime/NoteStack.h"

namespace VELTRUM
{
// Chains all entries into the free list in index order and empties the active list, so the first
// strike gets entry 0.
void NoteStack::init() noexcept
{
    for (int i = 0; i < kEntries; ++i)
    {
        mEntries[i] = NoteStackEntry();
        mEntries[i].next = (uint8_t) (i + 1 < kEntries ? i + 1 : kNone);
        mEntries[i].prev = (uint8_t) (i > 0 ? i - 1 : kNone);
    }
    mFreeHead = 0;
    mHead = mTail = kNone;
    mActiveCount = 0;
    mHeldKeys = 0;
    mLegatoEvent = kLegatoNone;
    mPendingChanges = 0;
    mMonoVoices = 0;
}

//==============================================================================
// Stack operations

int NoteStack::findByNote (int note) const noexcept
{
    for (int i = mHead; i != kNone; i = mEntries[i].next)
        if (mEntries[i].note == note)
            return i;
    return -1;
}

// Matches the key that holds an entry and skips released ones, so a key up cannot release the same
// entry twice.
int NoteStack::findByKeyNote (int note) const noexcept
{
    for (int i = mHead; i != kNone; i = mEntries[i].next)
        if (mEntries[i].keyNote == note && mEntries[i].state() != kReleased)
            return i;
    return -1;
}

int NoteStack::findFirstReleased() const noexcept
{
    for (int i = mHead; i != kNone; i = mEntries[i].next)
        if (mEntries[i].state() == kReleased)
            return i;
    return -1;
}

// Unlinks the first free entry but leaves mActiveCount alone: the caller must pass the entry to
// linkAfter, which counts it.
int NoteStack::takeFree() noexcept
{
    if (mFreeHead == kNone || mActiveCount >= kEntries)
        return -1;
    const int i = mFreeHead;
    mFreeHead = mEntries[i].next;
    if (mFreeHead != kNone)
        mEntries[mFreeHead].prev = kNone;
    mEntries[i].next = mEntries[i].prev = kNone;
    return i;
}

// Links an entry from takeFree behind `after`; a negative `after` makes it the new head.
void NoteStack::linkAfter (int e, int after) noexcept
{
    NoteStackEntry& n = mEntries[e];
    if (after < 0)
    {
        n.prev = kNone;
        n.next = (uint8_t) mHead;
        if (mHead != kNone)
            mEntries[mHead].prev = (uint8_t) e;
        mHead = e;
        if (mTail == kNone)
            mTail = e;
    }
    else
    {
        n.prev = (uint8_t) after;
        n.next = mEntries[after].next;
        if (n.next != kNone)
            mEntries[n.next].prev = (uint8_t) e;
        mEntries[after].next = (uint8_t) e;
        if (mTail == after)
            mTail = e;
    }
    ++mActiveCount;
}

int NoteStack::append() noexcept
{
    const int e = takeFree();
    if (e >= 0)
        linkAfter (e, mTail == kNone ? -1 : mTail);
    return e;
}

// The new entry goes before those of equal pitch: 60 into 48, 60, 64 lands directly after 48. Its
// own note field is not written here, so the caller must set it before the next ordered insert.
int NoteStack::insertInNoteOrder (int note) noexcept
{
    const int e = takeFree();
    if (e < 0)
        return -1;
    int after = mTail;
    while (after != kNone && mEntries[after].note >= note)
        after = mEntries[after].prev;
    linkAfter (e, after == kNone ? -1 : after);
    return e;
}

// Relinks an entry that is already active, so neither the count nor the free list changes. Any
// entry other than the tail implies a non-empty list, which makes mEntries[mTail] valid below.
void NoteStack::moveToTail (int e) noexcept
{
    if (e < 0 || e == mTail)
        return;
    NoteStackEntry& n = mEntries[e];
    if (n.prev != kNone)
        mEntries[n.prev].next = n.next;
    else
        mHead = n.next;
    if (n.next != kNone)
        mEntries[n.next].prev = n.prev;
    n.prev = (uint8_t) mTail;
    n.next = kNone;
    mEntries[mTail].next = (uint8_t) e;
    mTail = e;
}

// The entry must be active, since only the index range and the count are checked. It goes to the
// front of the free list and is the next one handed out.
void NoteStack::removeEntry (int e) noexcept
{
    if (e < 0 || e >= kEntries || mActiveCount <= 0)
        return;
    NoteStackEntry& n = mEntries[e];
    if (n.prev != kNone)
        mEntries[n.prev].next = n.next;
    if (n.next != kNone)
        mEntries[n.next].prev = n.prev;
    if (mHead == e)
        mHead = n.next;
    if (mTail == e)
        mTail = n.prev;
    n.flags = (uint8_t) (n.flags & ~0x1Fu);
    n.note = n.velocity = n.keyNote = n.pressCount = 0;
    n.voices = 0;
    n.prev = kNone;
    n.next = (uint8_t) mFreeHead;
    if (mFreeHead != kNone)
        mEntries[mFreeHead].prev = (uint8_t) e;
    mFreeHead = e;
    --mActiveCount;
    if (mActiveCount == 0)
        mMonoVoices = 0;
}

// Returns 1 when the removal empties the stack, 0 when other entries remain and -1 when no entry
// has the note.
int NoteStack::removeByNote (int note) noexcept
{
    for (int i = mTail; i != kNone; i = mEntries[i].prev)
        if (mEntries[i].note == note)
        {
            removeEntry (i);
            return mActiveCount == 0 ? 1 : 0;
        }
    return -1;
}

int NoteStack::removeByVoice (int voice) noexcept
{
    for (int i = mTail; i != kNone; i = mEntries[i].prev)
    {
        const uint32_t set = mEntries[i].voices;
        // Voice numbers are compared only in sets of layer kLayer; entries with another layer are
        // passed over.
        if (voiceset::layer (set) == voiceset::kLayer && voiceset::contains (set, voice))
        {
            removeEntry (i);
            return mActiveCount == 0 ? 1 : 0;
        }
    }
    return -1;
}

// An entry already marked is not counted a second time.
void NoteStack::markChanged (int e) noexcept
{
    if (! mEntries[e].changed())
        ++mPendingChanges;
    mEntries[e].flags |= NoteStackEntry::kChanged;
}

void NoteStack::clearChanged (int e) noexcept
{
    // noteOnOff zeroes the count but leaves the marks on the entries, so a marked entry can meet a
    // count of 0; the test keeps it from going negative.
    if (mEntries[e].changed() && mPendingChanges > 0)
        --mPendingChanges;
    mEntries[e].flags &= (uint8_t) ~NoteStackEntry::kChanged;
}

// Unlike clearChanged this also ends the fresh state, after which a key up in the mono modes
// releases the entry directly.
void NoteStack::markHandled (int e) noexcept
{
    if (mEntries[e].changed() && mPendingChanges > 0)
        --mPendingChanges;
    mEntries[e].flags &= (uint8_t) ~(NoteStackEntry::kChanged | NoteStackEntry::kFresh);
}

// Turns a release that was put off into a real one, marked as a change; false when none was
// waiting.
bool NoteStack::takePendingRelease (int e) noexcept
{
    NoteStackEntry& n = mEntries[e];
    if (! n.releasePending())
        return false;
    n.flags &= (uint8_t) ~NoteStackEntry::kReleasePending;
    n.setState (kReleased);
    markChanged (e);
    return true;
}

bool NoteStack::strikeAgainBeforeVoiceWork (const NoteSettings& s, int note, int velocity) noexcept
{
    // A key struck, released and struck again before any voice work is one
    // strike of the entry that waits for it.
    for (int i = mHead; i != kNone; i = mEntries[i].next)
    {
        NoteStackEntry& n = mEntries[i];
        if (n.note != note || ! n.releasePending())
            continue;
        n.flags &= (uint8_t) ~NoteStackEntry::kReleasePending;
        n.keyNote = (uint8_t) note;
        n.velocity = (uint8_t) velocity;
        // The same press counts a normal strike sets: 0 in startMonoEntry, 1 in polyNote.
        n.pressCount = isMonoMode (s.mode) ? 0 : 1;
        markChanged (i);
        return true;
    }
    return false;
}

// The state and note stay as struck, so the strike still reaches voice work and
// strikeAgainBeforeVoiceWork can find the entry by its note.
void NoteStack::releaseBeforeVoiceWork (int e) noexcept
{
    NoteStackEntry& n = mEntries[e];
    n.flags |= NoteStackEntry::kReleasePending;
    n.keyNote = 0;
    n.pressCount = 0;
}

//==============================================================================
// Note handling by priority mode

bool NoteStack::noteOnOff (const NoteSettings& s, int note, int velocity, bool on) noexcept
{
    // Tested before the held keys are counted, so keys outside the range do not affect the legato
    // events.
    if (note < s.keyLow || note > s.keyHigh)
        return false;

    if (on)
    {
        // Only the step from 0 to 1 held keys is a first key down, and only the step from 1 to 0
        // below is a last key up.
        if (mHeldKeys++ == 0)
            mLegatoEvent = kLegatoFirstDown;
    }
    else if (mHeldKeys > 0)
    {
        if (mHeldKeys-- == 1)
            mLegatoEvent = kLegatoLastUp;
    }

    // From here the count covers the changes of this one key event.
    mPendingChanges = 0;
    if (on && strikeAgainBeforeVoiceWork (s, note, velocity))
        return true;
    switch (s.mode)
    {
        case kPriorityMonoLow: lowHighNote (false, note, velocity, on); break;
        case kPriorityMonoHigh: lowHighNote (true, note, velocity, on); break;
        case kPriorityMonoLast: lastNote (note, velocity, on); break;
        case kPriorityMonoRetrigger: retriggerNote (note, velocity, on); break;
        default: polyNote (s, note, velocity, on); break;
    }
    return true;
}

void NoteStack::polyNote (const NoteSettings& s, int note, int velocity, bool on) noexcept
{
    if (! on)
    {
        const int e = findByKeyNote (note);
        if (e < 0)
            return;
        NoteStackEntry& n = mEntries[e];
        // Still new and marked means voice work has not seen the strike; releasing it now would
        // lose the note.
        if (n.state() == kNew && n.changed() && n.pressCount == 1)
        {
            // Struck and released before any voice work.
            releaseBeforeVoiceWork (e);
            return;
        }
        if (n.state() == kNew || n.state() == kPressedAgain)
        {
            // Restriking a held key raises the count, so after two strikes the first key up leaves
            // 1 and the note goes on; the second releases it.
            if (n.pressCount > 0)
                --n.pressCount;
            markChanged (e);
            if (n.pressCount == 0)
            {
                n.setState (kReleased);
                n.keyNote = 0;
            }
        }
        return;
    }

    if (s.mode == kPriorityPolyphonicRestrike)
    {
        // An entry of the same note is preferred, then any released one, even while there is room
        // for a new entry.
        int e = findByNote (note);
        if (e < 0)
            e = findFirstReleased();
        if (e >= 0)
        {
            NoteStackEntry& n = mEntries[e];
            ++n.pressCount;
            moveToTail (e);
            n.setState (kPressedAgain);
            markChanged (e);
            // The entry may have been a released one of another note, so both note fields are
            // rewritten.
            n.note = n.keyNote = (uint8_t) note;
            n.velocity = (uint8_t) velocity;
            return;
        }
    }

    const int limit = isPolyphonicMode (s.mode) ? s.maxNotes : 1;
    int e = -1;
    if (mActiveCount < limit)
    {
        e = append();
        if (e >= 0)
            mEntries[e].setState (kNew);
    }
    if (e < 0)
    {
        // At the limit the released entry nearest the head is taken, otherwise the head itself,
        // the one struck longest ago. With maxNotes 4, a fifth held key takes over the first.
        e = findFirstReleased();
        if (e < 0)
            e = mHead;
        if (e == kNone || e < 0)
            return;
        moveToTail (e);
        mEntries[e].setState (kPressedAgain);
    }
    NoteStackEntry& n = mEntries[e];
    markChanged (e);
    n.flags |= NoteStackEntry::kFresh;
    n.note = n.keyNote = (uint8_t) note;
    n.velocity = (uint8_t) velocity;
    // Set rather than raised: presses of the note that held the entry before no longer count.
    n.pressCount = 1;
}

// keyNote is left alone because monoNoteOff looks entries up by note.
void NoteStack::startMonoEntry (int e, int note, int velocity) noexcept
{
    NoteStackEntry& n = mEntries[e];
    n.setState (kNew);
    n.note = (uint8_t) note;
    n.velocity = (uint8_t) velocity;
    n.pressCount = 0;
    n.voices = 0;
}

// `soundsAtTail` names the sounding end of the list. The last entry stays in the list as released;
// with others held, the entry is removed at once.
void NoteStack::monoNoteOff (int note, bool soundsAtTail) noexcept
{
    const int e = findByNote (note);
    if (e < 0)
        return;
    if (mActiveCount == 1)
    {
        // The last key: a fresh note has had no voice work yet.
        if (mEntries[e].fresh())
            releaseBeforeVoiceWork (e);
        else
        {
            mEntries[e].setState (kReleased);
            markChanged (e);
        }
        return;
    }
    // Read before removeEntry, which moves the ends. In low mode with 48 and 60 held, releasing 48
    // makes 60 the head and starts it as new; releasing 60 changes nothing that sounds.
    const int end = soundsAtTail ? mTail : mHead;
    removeEntry (e);
    const int newEnd = soundsAtTail ? mTail : mHead;
    if (e == end && newEnd != kNone)
    {
        markChanged (newEnd);
        mEntries[newEnd].setState (kNew);
    }
}

// Three outcomes: an entry index, -1 when no entry could be had, or kNoEntryTaken when keys are
// held and the caller must insert one itself.
int NoteStack::takeFirstOrReleased (bool inNoteOrder, int note) noexcept
{
    if (mActiveCount == 0)
    {
        // The first key: fresh until its voice work is done.
        const int e = inNoteOrder ? insertInNoteOrder (note) : append();
        if (e >= 0)
        {
            markChanged (e);
            mEntries[e].flags |= NoteStackEntry::kFresh;
        }
        return e;
    }
    if (mActiveCount == 1 && mEntries[mHead].state() == kReleased)
    {
        // A key while the only note still rings out takes its entry.
        markChanged (mHead);
        return mHead;
    }
    return kNoEntryTaken;
}

void NoteStack::lowHighNote (bool high, int note, int velocity, bool on) noexcept
{
    auto soundingEnd = [this, high] { return high ? mTail : mHead; };
    if (! on)
    {
        monoNoteOff (note, high);
        return;
    }

    if (mActiveCount == kEntries)
    {
        // A full stack gives up the entry farthest from the sounding end, unless the new note lies
        // even farther out. In high mode with 36 lowest, 35 is ignored and 40 replaces 36.
        const int other = high ? mHead : mTail;
        if (high ? note < mEntries[other].note : note > mEntries[other].note)
            return;
        removeEntry (other);
    }
    int e = takeFirstOrReleased (true, note);
    if (e == -1)
        return;
    if (e == kNoEntryTaken)
    {
        e = insertInNoteOrder (note);
        if (e < 0)
            return;
        // A note that lands elsewhere only waits in the list: in high mode 55 struck under a held
        // 60 marks no change.
        if (e == soundingEnd())
            markChanged (e);
    }
    startMonoEntry (e, note, velocity);
}

void NoteStack::lastNote (int note, int velocity, bool on) noexcept
{
    if (! on)
    {
        monoNoteOff (note, true);
        return;
    }

    // The head is the earliest strike still listed, so it makes room.
    if (mActiveCount == kEntries)
        removeEntry (mHead);
    int e = takeFirstOrReleased (false, note);
    if (e == -1)
        return;
    if (e == kNoEntryTaken)
    {
        // Read before append, which moves the tail to the new entry.
        const int previous = mTail;
        e = append();
        if (e < 0)
            return;
        markChanged (e);
        clearChanged (previous);
    }
    startMonoEntry (e, note, velocity);
}

void NoteStack::retriggerNote (int note, int velocity, bool on) noexcept
{
    // Key up leaves the entry as it is in this mode; only the held-key count in noteOnOff follows
    // it.
    if (! on)
        return;
    int e;
    if (mActiveCount == 0)
    {
        e = append();
        if (e < 0)
            return;
        mEntries[e].flags |= NoteStackEntry::kFresh;
    }
    else
        e = mHead;
    startMonoEntry (e, note, velocity);
    markChanged (e);
}

} // namespace VELTRUM
