// The step sequencer's edits as undo actions: one value of one pattern
// (KRMPatternAction), one song chain entry (KRMSongAction) and a run of song
// entries deleted, pasted or inserted (KRMSongEditAction). They keep only the
// values they change, and their first perform is the edit itself: the views
// and the controller register an action instead of changing the data.
//
// The controller's edits are decided on the audio thread and cross to the
// message thread as kernel events (83/39, 83/45): their payload is the plain
// record below, packed into 32-bit words, from which the message thread
// builds the action.
#pragma once

#include "plugin/KRMUndoActions.h"

#include <cstdint>
#include <vector>

namespace VELTRUM
{
class KRMPatternRecallInfoReader;

// What a pattern edit changes. The values are 32-bit words: the low byte for
// the step, header and song-length kinds, a float's bits for the motion kinds.
struct KRMPatternEditRecord
{
    static constexpr int kWords = 8;

    int32_t kind = -1;
    uint8_t bank = 0, pattern = 0, step = 0, track = 0, point = 0;
    uint32_t newValue = 0, oldValue = 0;

    void toWords (int32_t* words) const noexcept;
    // False when fewer words than a record holds arrive.
    static bool fromWords (const int32_t* words, int count, KRMPatternEditRecord& out) noexcept;
};

// What a song chain entry edit changes (position 0-63; 255 = empty entry).
struct KRMSongEntryRecord
{
    static constexpr int kWords = 3;

    uint8_t newEntry = 0, oldEntry = 0, position = 0;

    void toWords (int32_t* words) const noexcept;
    static bool fromWords (const int32_t* words, int count, KRMSongEntryRecord& out) noexcept;
};

class KRMPatternAction final : public KRMOwnedAction
{
public:
    // The kinds; 19-30 and 31-42 are the twelve parameters of insert effect 1
    // and 2. No part of the instrument creates 0, 1 or 15.
    enum Kind
    {
        kPatternLength = 0, kPatternResolution = 1, kTrig = 2, kAccent = 3,
        kPan = 4, kParam1 = 5, kParam6 = 10, kCutoff = 11, kResonance = 12,
        kRepeat = 13, kStepPosition = 14, kSongLength = 15,
        kVolume = 16, kAux1Send = 17, kAux2Send = 18,
        kFirstEffect1 = 19, kFirstEffect2 = 31, kLastKind = 42
    };
    static constexpr int kNoLane = -1;

    KRMPatternAction (int kind, uint8_t bank, uint8_t pattern, uint8_t step, uint8_t track, uint32_t newValue,
                      uint32_t oldValue, KRMPatternRecallInfoReader& store, KRMUndoOwner& owner, uint8_t point);
    KRMPatternAction (const KRMPatternEditRecord& record, KRMPatternRecallInfoReader& store, KRMUndoOwner& owner);
    KRMPatternAction (const KRMPatternAction&) = default;

    static uint32_t byteValue (uint8_t v) noexcept { return v; }
    static uint32_t floatValue (float v) noexcept;

    // The motion lane (0-35) a kind writes, or kNoLane.
    static int laneOfKind (int kind) noexcept;
    // The kind an automation view edits on its lane (0-35 motion, 36 repeat,
    // 37 step position, 38 trig); -1 for none.
    static int kindOfViewLane (int lane) noexcept;
    static juce::String nameOfKind (int kind);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return nameOfKind (mKind); }
    bool isFlagged() const override { return mKind == kTrig || mKind == kAccent; }
    uint8_t getTrack() const override { return mTrack; }
    void showMessage (const juce::String& text, bool flag) override;

    KRMPatternEditRecord record() const;

private:
    // Writes the value into the store; false for a kind that writes nothing.
    bool write (uint32_t value);

    int mKind;
    uint8_t mBank, mPattern, mStep, mTrack, mPoint;
    uint32_t mNewValue, mOldValue;
    KRMPatternRecallInfoReader* mStore;
    bool mRedo = false;
};

class KRMSongAction final : public KRMOwnedAction
{
public:
    // The old entry is the chain's entry at the position now.
    KRMSongAction (KRMPatternRecallInfoReader& store, KRMUndoOwner& owner, uint8_t position, uint8_t newEntry);
    KRMSongAction (const KRMSongEntryRecord& record, KRMPatternRecallInfoReader& store, KRMUndoOwner& owner);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override { return "Song Action"; }

private:
    void apply (uint8_t entry);

    uint8_t mNewEntry, mOldEntry, mPosition;
    KRMPatternRecallInfoReader* mStore;
};

class KRMSongEditAction final : public KRMOwnedAction
{
public:
    enum Kind { kDelete = 0, kPaste = 1, kInsert = 2 };

    // entries: for a delete the deleted entries themselves, in song order;
    // for a paste or an insert the clipboard's.
    KRMSongEditAction (KRMPatternRecallInfoReader& store, KRMUndoOwner& owner, int kind, int position,
                       const std::vector<int>& entries);

    bool perform() override;
    bool undo() override;
    juce::String getActionName() const override;
    void showMessage (const juce::String& text, bool flag) override;

private:
    void removeRun();
    void insertRun();
    void swapRun();
    // The chain from the position on and the length, as they were before a
    // delete or an insert, so that taking it back loses nothing that the
    // edit pushed out of the chain.
    void keepTail();
    void restoreTail();

    int mKind;
    std::vector<int> mEntries;
    int mPosition;
    KRMPatternRecallInfoReader* mStore;
    std::vector<uint8_t> mTail;
    int mTailLength = 0;
};

} // namespace VELTRUM
