/*
 * Carries out, undoes and redoes edits of the stored patterns and of the song chain. An action
 * keeps what it needs to go both ways, writes into the shared store, and then tells its owner to
 * show a message and, with the editor open, to refresh the views. Single edits can also travel as
 * arrays of 32-bit words and be turned back into actions once their address has been checked.
 * Edits of a run of song entries keep the replaced part of the chain themselves, so perform and
 * undo have to alternate.
 */
#include "plugin/KRMPatternActions.h"

#include "kernel/KRMPatternRecallInfoReader.h"

#include <array>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Layout = PatternStoreLayout;

constexpr int kSongEntries = Layout::kSongEntries;
// removeRun() fills the slots behind the shortened song with this.
constexpr uint8_t kEmptyEntry = 255;

// Parameters the actions keep in step with the store.
constexpr int kPatternResolutionParameter = 2522;
constexpr int kPatternLengthParameter = 2523;
constexpr int kCurrentBankParameter = 2514;
constexpr int kCurrentPatternParameter = 2515;
constexpr int kSongPositionParameter = 2526;
constexpr int kSongEntryViewParameter = 3208; // the song chain view redraws from it

// Lanes of the kinds 4-18 that write a motion point (kNoLane elsewhere); the
// effect kinds 19-42 write lane kind - 7.
constexpr std::array<int8_t, 19> kLaneOfKind { -1, -1, -1, -1, 3, 6, 7, 8, 9, 10, 11, 0, 1, -1, -1, -1, 2, 4, 5 };

// The automation views' lanes 0-11 edit these kinds; 12-35 edit lane + 7.
constexpr std::array<int8_t, 12> kKindOfViewLane { 11, 12, 16, 4, 17, 18, 5, 6, 7, 8, 9, 10 };

bool isValidKind (int kind) noexcept { return kind >= 0 && kind <= KRMPatternAction::kLastKind; }

// An entry selects a pattern only when its bank exists (255 marks an empty
// entry and would read as bank 15).
bool selectsPattern (uint8_t entry) noexcept { return entry / Layout::kPatternsPerBank < Layout::kBanks; }
} // namespace

//==============================================================================
void KRMPatternEditRecord::toWords (int32_t* w) const noexcept
{
    w[0] = kind;
    w[1] = bank;
    w[2] = pattern;
    w[3] = step;
    w[4] = track;
    w[5] = point;
    // The two values keep their bit patterns through the signed words, so the bits of a float
    // arrive unchanged in fromWords().
    w[6] = (int32_t) newValue;
    w[7] = (int32_t) oldValue;
}

bool KRMPatternEditRecord::fromWords (const int32_t* w, int count, KRMPatternEditRecord& out) noexcept
{
    // A null or short array is refused before any word is read, and out stays untouched.
    if (w == nullptr || count < kWords)
        return false;
    // The kind is taken over unchecked; perform() and undo() test it. The fields are filled even
    // when the address is then refused, so a caller must go by the result.
    out.kind = w[0];
    out.bank = (uint8_t) w[1];
    out.pattern = (uint8_t) w[2];
    out.step = (uint8_t) w[3];
    out.track = (uint8_t) w[4];
    out.point = (uint8_t) w[5];
    out.newValue = (uint32_t) w[6];
    out.oldValue = (uint32_t) w[7];
    // The addresses come from the audio thread's arithmetic: a record that
    // points outside the store is refused rather than written somewhere.
    return out.bank < Layout::kBanks && out.pattern < Layout::kPatternsPerBank && out.step < Layout::kSteps
           && out.track < Layout::kTracks && out.point < Layout::kPointsPerStep;
}

void KRMSongEntryRecord::toWords (int32_t* w) const noexcept
{
    w[0] = newEntry;
    w[1] = oldEntry;
    w[2] = position;
}

bool KRMSongEntryRecord::fromWords (const int32_t* w, int count, KRMSongEntryRecord& out) noexcept
{
    if (w == nullptr || count < kWords)
        return false;
    out.newEntry = (uint8_t) w[0];
    out.oldEntry = (uint8_t) w[1];
    out.position = (uint8_t) w[2];
    // Only the position is checked. The entries may hold any byte, since selectsPattern() screens
    // them before they choose a pattern.
    return out.position < kSongEntries;
}

//==============================================================================
KRMPatternAction::KRMPatternAction (int kind, uint8_t bank, uint8_t pattern, uint8_t step, uint8_t track,
                                    uint32_t newValue, uint32_t oldValue, KRMPatternRecallInfoReader& store,
                                    KRMUndoOwner& owner, uint8_t point)
    : KRMOwnedAction (owner), mKind (kind), mBank (bank), mPattern (pattern), mStep (step), mTrack (track),
      mPoint (point), mNewValue (newValue), mOldValue (oldValue), mStore (&store)
{
}

// The action keeps a pointer to the store, not a copy, so the store must outlive it.
KRMPatternAction::KRMPatternAction (const KRMPatternEditRecord& r, KRMPatternRecallInfoReader& store, KRMUndoOwner& owner)
    : KRMPatternAction (r.kind, r.bank, r.pattern, r.step, r.track, r.newValue, r.oldValue, store, owner, r.point)
{
}

// Packs a motion point into the integer that the action carries, bit for bit: 1.0f becomes
// 0x3F800000. A numeric cast would lose the fraction, and write() copies the bits back the same
// way.
uint32_t KRMPatternAction::floatValue (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits;
}

KRMPatternEditRecord KRMPatternAction::record() const
{
    // Holds both values, so an action rebuilt from the record can go either way; whether this one
    // was undone before is not part of it.
    KRMPatternEditRecord r;
    r.kind = mKind;
    r.bank = mBank;
    r.pattern = mPattern;
    r.step = mStep;
    r.track = mTrack;
    r.point = mPoint;
    r.newValue = mNewValue;
    r.oldValue = mOldValue;
    return r;
}

int KRMPatternAction::laneOfKind (int kind) noexcept
{
    // The table ends at kind 18, so the effect kinds are worked out first: 19 gives lane 12 and 42
    // gives lane 35.
    if (kind >= kFirstEffect1 && kind <= kLastKind)
        return kind - 7;
    if (kind >= 0 && kind < (int) kLaneOfKind.size())
        return kLaneOfKind[(size_t) kind];
    return kNoLane;
}

// For lanes 0-35 this is the inverse of laneOfKind(): view lane 2 gives kind 16, whose lane is 2.
// The two tables have to be changed together.
int KRMPatternAction::kindOfViewLane (int lane) noexcept
{
    if (lane >= 0 && lane < (int) kKindOfViewLane.size())
        return kKindOfViewLane[(size_t) lane];
    if (lane >= 12 && lane < Layout::kLanes)
        return lane + 7;
    // These rows of the view edit a step's own bytes, not motion points. An unknown lane gives -1,
    // which isValidKind() refuses.
    switch (lane)
    {
        case Layout::kLaneRepeat: return kRepeat;
        case Layout::kLanePosition: return kStepPosition;
        case Layout::kLaneTrig: return kTrig;
        default: return -1;
    }
}

juce::String KRMPatternAction::nameOfKind (int kind)
{
    static const char* const names[] = {
        "Set pattern length", "Set pattern resolution", "Set trig", "Set accent",
        "Set automation pan", "Set automation param1", "Set automation param2", "Set automation param3",
        "Set automation param4", "Set automation param5", "Set automation param6",
        "Set automation cutoff", "Set automation resonance", "Set repeat", "Set step pos", "Set song length",
        "Set automation volume", "Set automation aux1 send", "Set automation aux2 send"
    };
    // The kind indexes the list directly, so its 19 names must stay in the order of the kinds and
    // end just before kFirstEffect1.
    if (kind >= 0 && kind < kFirstEffect1)
        return names[kind];
    if (kind >= kFirstEffect1 && kind < kFirstEffect2)
        return "Set automation fx1 param";
    if (kind >= kFirstEffect2 && kind <= kLastKind)
        return "Set automation fx2 param";
    return {};
}

// Shared by perform() and undo(), which differ only in the value they pass. False means that the
// kind has nothing to write, and the callers then stop before any message is sent.
bool KRMPatternAction::write (uint32_t value)
{
    auto& s = *mStore;
    // The kinds in the switch use only the low eight bits; for a motion point all 32 bits are a
    // float.
    const auto byte = (uint8_t) (value & 0xFF);
    switch (mKind)
    {
        case kPatternLength:
            // The length is held both as a parameter and in the pattern, so both are written; the
            // resolution below works the same way.
            mOwner.storeParameterForUndo (kPatternLengthParameter, (float) byte);
            s.setPatternLength (mBank, mPattern, byte);
            return true;
        case kPatternResolution:
            mOwner.storeParameterForUndo (kPatternResolutionParameter, (float) byte);
            s.setPatternTimebase (mBank, mPattern, byte);
            return true;
        case kTrig: s.setStepOn (mBank, mPattern, mStep, mTrack, byte); return true;
        case kAccent: s.setStepByte1 (mBank, mPattern, mStep, mTrack, byte); return true;
        case kRepeat: s.setStepByte3 (mBank, mPattern, mStep, mTrack, byte); return true;
        case kStepPosition: s.setStepByte2 (mBank, mPattern, mStep, mTrack, byte); return true;
        case kSongLength: s.setSongLength (byte); return true;
        default: break;
    }
    const int lane = laneOfKind (mKind);
    if (lane == kNoLane)
        return false;
    float point;
    std::memcpy (&point, &value, sizeof point);
    s.setLanePoint (mBank, mPattern, mTrack, mStep, lane, mPoint, point);
    // The mask has one bit for each lane. The 1 has to be 64 bits wide because lanes go up to 35,
    // beyond what a 32-bit shift can reach.
    s.updateMotionMask (mBank, mPattern, mTrack, mStep, uint64_t { 1 } << lane, point);
    return true;
}

bool KRMPatternAction::perform()
{
    if (! isValidKind (mKind) || ! write (mNewValue))
        return false;
    const int lane = laneOfKind (mKind);
    juce::String text;
    // Set by an earlier undo(). Without it the edit is a first run: the text stays empty and no
    // lane change is sent. With it the lane is announced and the text starts with "Redo".
    if (mRedo)
    {
        if (lane != kNoLane)
            mOwner.sendMotionLaneChanged (mTrack, lane);
        text = "Redo " + getActionName();
    }
    showMessage (text, isFlagged());
    return true;
}

bool KRMPatternAction::undo()
{
    if (! isValidKind (mKind) || ! write (mOldValue))
        return false;
    // Set only after the old value has been written, so a refused undo does not turn the next
    // perform() into a redo.
    mRedo = true;
    const int lane = laneOfKind (mKind);
    if (lane != kNoLane)
        mOwner.sendMotionLaneChanged (mTrack, lane);
    showMessage ("Undo " + getActionName(), isFlagged());
    return true;
}

void KRMPatternAction::showMessage (const juce::String& text, bool flag)
{
    mOwner.sendDisplayText (text, flag); // an empty text clears the display too
    // The display text is sent in either case, but the pattern views are told only while an editor
    // is open.
    if (mOwner.isEditorOpen())
        mOwner.sendPatternDataChanged (mTrack);
}

//==============================================================================
KRMSongAction::KRMSongAction (KRMPatternRecallInfoReader& store, KRMUndoOwner& owner, uint8_t position, uint8_t newEntry)
    : KRMOwnedAction (owner), mNewEntry (newEntry),
      mOldEntry (position < kSongEntries ? store.getSongEntry (position) : kEmptyEntry), mPosition (position),
      mStore (&store)
{
}

// The old entry comes from the record. The other constructor reads it from the store, so that one
// has to run before the entry is changed.
KRMSongAction::KRMSongAction (const KRMSongEntryRecord& r, KRMPatternRecallInfoReader& store, KRMUndoOwner& owner)
    : KRMOwnedAction (owner), mNewEntry (r.newEntry), mOldEntry (r.oldEntry), mPosition (r.position), mStore (&store)
{
}

void KRMSongAction::apply (uint8_t entry)
{
    // A position past the chain writes nothing, though an open editor is still updated below.
    if (mPosition < kSongEntries)
        mStore->setSongEntry (mPosition, entry);
    if (! mOwner.isEditorOpen())
        return;
    mOwner.setEditorParameter (kSongEntryViewParameter, (float) entry, false);
    // The pattern selection follows only when the song stands on the edited entry. With 16
    // patterns in a bank, entry 37 selects bank 2 and pattern 5, while 255 would be bank 15 and is
    // left out.
    if ((int) mOwner.getParameter (kSongPositionParameter) == (int) mPosition && selectsPattern (entry))
    {
        mOwner.setEditorParameter (kCurrentBankParameter, (float) (entry / Layout::kPatternsPerBank), true);
        mOwner.setEditorParameter (kCurrentPatternParameter, (float) (entry % Layout::kPatternsPerBank), true);
    }
}

bool KRMSongAction::perform()
{
    apply (mNewEntry);
    showMessage (getActionName(), false);
    return true;
}

bool KRMSongAction::undo()
{
    apply (mOldEntry);
    showMessage (getActionName(), false);
    return true;
}

//==============================================================================
KRMSongEditAction::KRMSongEditAction (KRMPatternRecallInfoReader& store, KRMUndoOwner& owner, int kind, int position,
                                      const std::vector<int>& entries)
    : KRMOwnedAction (owner), mKind (kind), mEntries (entries), mPosition (position), mStore (&store)
{
}

juce::String KRMSongEditAction::getActionName() const
{
    switch (mKind)
    {
        case kDelete: return "Delete Pattern in Song";
        case kPaste: return "Paste Pattern in Song";
        case kInsert: return "Insert Pattern in Song";
        // Any other kind has no name, and perform() and undo() refuse it.
        default: return {};
    }
}

// Must run before the chain is changed. Removing and inserting touch nothing in front of the
// position, so the length and the entries from there on are enough for undo.
void KRMSongEditAction::keepTail()
{
    mTailLength = mStore->getSongLength();
    // A redo comes through here again, and without the clear the new tail would be added behind
    // the old one.
    mTail.clear();
    for (int i = juce::jmax (0, mPosition); i < kSongEntries; ++i)
        mTail.push_back (mStore->getSongEntry ((uint8_t) i));
}

void KRMSongEditAction::restoreTail()
{
    // The same start as in keepTail(), so entry j returns to the slot it was read from.
    const int first = juce::jmax (0, mPosition);
    for (size_t j = 0; j < mTail.size(); ++j)
        mStore->setSongEntry ((uint8_t) (first + (int) j), mTail[j]);
    mStore->setSongLength ((uint8_t) mTailLength);
}

void KRMSongEditAction::removeRun()
{
    // Only the number of entries matters here, not their values: the run is whatever stands at the
    // position.
    const int n = (int) mEntries.size();
    const int length = mStore->getSongLength();
    // Goes upwards so that each entry is read before it is overwritten. With length 6, position 1
    // and two entries, slots 1-3 take the entries of 3-5, slots from 4 on become empty, and the
    // length becomes 4.
    for (int i = juce::jmax (0, mPosition); i < length - n && i + n < kSongEntries; ++i)
        mStore->setSongEntry ((uint8_t) i, mStore->getSongEntry ((uint8_t) (i + n)));
    // Entries before the position are never the deleted ones.
    for (int i = juce::jmax (mPosition, length - n); i < kSongEntries; ++i)
        if (i >= 0)
            mStore->setSongEntry ((uint8_t) i, kEmptyEntry);
    mStore->setSongLength ((uint8_t) juce::jmax (0, length - n));
}

void KRMSongEditAction::insertRun()
{
    const int n = (int) mEntries.size();
    const int length = mStore->getSongLength();
    // The length stops at the size of the chain; entries pushed past the last slot are dropped,
    // and only the kept tail can bring them back.
    mStore->setSongLength ((uint8_t) juce::jmin (kSongEntries, length + n));
    // Goes downwards, because an upward pass would overwrite entries it has yet to move. With
    // position 1 and two entries, slot 3 takes the entry of slot 1, and slots 1 and 2 are then
    // free for the new ones.
    for (int i = kSongEntries - 1; i >= mPosition + n && i - n >= 0; --i)
        mStore->setSongEntry ((uint8_t) i, mStore->getSongEntry ((uint8_t) (i - n)));
    for (int j = 0; j < n; ++j)
        if (juce::isPositiveAndBelow (mPosition + j, kSongEntries))
            mStore->setSongEntry ((uint8_t) (mPosition + j), (uint8_t) mEntries[(size_t) j]);
}

// Serves both directions of a paste: after each call mEntries holds what the chain held before.
// The song length is left as it is.
void KRMSongEditAction::swapRun()
{
    for (size_t j = 0; j < mEntries.size(); ++j)
    {
        const int i = mPosition + (int) j;
        // A slot outside the chain is skipped, and its entry stays in place in the list so that
        // the others keep their positions.
        if (! juce::isPositiveAndBelow (i, kSongEntries))
            continue;
        const int previous = mStore->getSongEntry ((uint8_t) i);
        mStore->setSongEntry ((uint8_t) i, (uint8_t) mEntries[j]);
        mEntries[j] = previous; // the next call swaps them back
    }
}

bool KRMSongEditAction::perform()
{
    switch (mKind)
    {
        // The tail is kept again on every perform(), so undo goes back to the chain as it was just
        // before this run.
        case kDelete: keepTail(); removeRun(); break;
        case kInsert: keepTail(); insertRun(); break;
        case kPaste: swapRun(); break;
        default: return false;
    }
    showMessage (getActionName(), false);
    return true;
}

bool KRMSongEditAction::undo()
{
    switch (mKind)
    {
        case kDelete:
        // Both kinds put the kept tail back instead of running the opposite edit, which could not
        // recover entries that an insert pushed off the end.
        case kInsert: restoreTail(); break;
        case kPaste: swapRun(); break;
        default: return false;
    }
    showMessage (getActionName(), false);
    return true;
}

void KRMSongEditAction::showMessage (const juce::String& text, bool flag)
{
    mOwner.sendDisplayText (text, flag);
    // Reports the song chain as changed, where the pattern action reports a track's pattern data.
    if (mOwner.isEditorOpen())
        mOwner.sendSongChainChanged();
}

} // namespace VELTRUM
