#pragma once
// A drum program's note stack: the notes it holds, in 32 linked entries, and
// what changed since the voice allocator last looked. Note-on and note-off
// change the stack by the program's priority mode; once per block the voice
// allocator turns the entries marked `changed` into voice work.

#include <cstdint>

namespace VELTRUM
{
//==============================================================================
// A voice set: up to four 6-bit voice numbers (the newest in bits 0-5), the
// layer in bits 24-27 (1: the kernel's voice table) and the count in bits 28-31.
namespace voiceset
{
constexpr int kMaxVoices = 4;
constexpr int kLayer = 1;

inline int count (uint32_t set) noexcept { return (int) (set >> 28); }
inline int layer (uint32_t set) noexcept { return (int) ((set >> 24) & 15u); }
/** Voice k of the set, k = 0 the newest. */
inline int voice (uint32_t set, int k) noexcept { return (int) ((set >> (6 * k)) & 63u); }
inline uint32_t withLayer (uint32_t set) noexcept { return (set & ~(15u << 24)) | ((uint32_t) kLayer << 24); }
/** Shifts voice v in at bits 0-5 and counts it. */
inline uint32_t add (uint32_t set, int v) noexcept
{
    const int n = count (set);
    return (((set & 0xFFFFFFu) << 6) & 0xFFFFFFu) | ((uint32_t) v & 63u) | (set & (15u << 24)) | ((uint32_t) (n + 1) << 28);
}
inline bool contains (uint32_t set, int v) noexcept
{
    for (int k = 0; k < count (set) && k < kMaxVoices; ++k)
        if (voice (set, k) == v)
            return true;
    return false;
}
} // namespace voiceset

//==============================================================================
/** The priority modes (bits 0-2 of the program's mode word). */
enum NotePriorityMode : int
{
    kPriorityPolyphonic = 0,
    kPriorityPolyphonicRestrike = 1,
    kPriorityMonoLow = 2,
    kPriorityMonoHigh = 3,
    kPriorityMonoLast = 4,
    kPriorityMonoRetrigger = 5
};

inline bool isPolyphonicMode (int mode) noexcept { return mode == 0 || mode == 1; }
inline bool isMonoMode (int mode) noexcept { return mode >= 2 && mode <= 5; }

/** The note settings a program reads from its ProgramHeader values. */
struct NoteSettings
{
    int keyLow = 0;
    int keyHigh = 127;
    int maxNotes = 32;   // 1..32
    int mode = 0;        // priority mode 0-7
};

struct NoteStackEntry
{
    static constexpr uint8_t kStateMask = 3u;
    static constexpr uint8_t kChanged = 1u << 2;
    static constexpr uint8_t kFresh = 1u << 3;
    // Struck and released before its voice work: a drum hit is the strike,
    // so the note starts and is released right after.
    static constexpr uint8_t kReleasePending = 1u << 4;

    uint8_t flags = 0;
    uint8_t next = 127;
    uint8_t prev = 127;
    uint8_t note = 0;
    uint8_t velocity = 0;
    uint8_t keyNote = 0;   // the note that releases this entry, 0 once released
    uint8_t pressCount = 0;
    uint32_t voices = 0;

    int state() const noexcept { return flags & kStateMask; }
    void setState (int s) noexcept { flags = (uint8_t) ((flags & ~kStateMask) | ((unsigned) s & kStateMask)); }
    bool changed() const noexcept { return (flags & kChanged) != 0; }
    bool fresh() const noexcept { return (flags & kFresh) != 0; }
    bool releasePending() const noexcept { return (flags & kReleasePending) != 0; }
};

class NoteStack
{
public:
    static constexpr int kEntries = 32;
    static constexpr int kNone = 127;

    enum EntryState : int { kNew = 1, kPressedAgain = 2, kReleased = 3 };
    enum LegatoEvent : int { kLegatoNone = 0, kLegatoFirstDown = 1, kLegatoLastUp = 2 };

    NoteStack() noexcept { init(); }

    /** Empty, free list 0 → 1 → … → 31. */
    void init() noexcept;

    /** Changes the stack for one note by the settings' priority mode; false
        when the note lies outside the key range (nothing changed). */
    bool noteOnOff (const NoteSettings& settings, int note, int velocity, bool on) noexcept;

    //--- Stack operations (entry indices, -1 none)
    int findByNote (int note) const noexcept;         // active entry from the head
    int findByKeyNote (int note) const noexcept;      // held entry whose release key is note
    int findFirstReleased() const noexcept;
    void moveToTail (int entry) noexcept;
    int append() noexcept;                            // a free entry at the tail, -1 when 32 are active
    int insertInNoteOrder (int note) noexcept;        // before existing entries of the same note
    /** 1 when the stack became empty, 0 otherwise, -1 when nothing matched. */
    int removeByNote (int note) noexcept;             // searching from the tail
    int removeByVoice (int voice) noexcept;           // entry whose voice set holds the voice, from the tail
    void removeEntry (int entry) noexcept;
    /** Clears `changed` and `fresh` of a handled entry and counts the change done. */
    void markHandled (int entry) noexcept;
    /** After the voice work that started it: a note released before it
        becomes a released, changed entry, so that the next voice work
        releases it. False (nothing changed) for any other entry. */
    bool takePendingRelease (int entry) noexcept;

    //--- State
    /** First (oldest or lowest) and last active entry, -1 when the stack is empty. */
    int head() const noexcept { return mHead == kNone ? -1 : mHead; }
    int tail() const noexcept { return mTail == kNone ? -1 : mTail; }
    int activeCount() const noexcept { return mActiveCount; }
    int heldKeys() const noexcept { return mHeldKeys; }
    int legatoEvent() const noexcept { return mLegatoEvent; }
    void clearLegatoEvent() noexcept { mLegatoEvent = kLegatoNone; }
    int pendingChanges() const noexcept { return mPendingChanges; }
    int program() const noexcept { return mProgram; }
    void setProgram (int p) noexcept { mProgram = (uint8_t) (p & 15); }
    uint32_t monoVoices() const noexcept { return mMonoVoices; }
    void setMonoVoices (uint32_t set) noexcept { mMonoVoices = set; }
    NoteStackEntry& entry (int i) noexcept { return mEntries[i]; }
    const NoteStackEntry& entry (int i) const noexcept { return mEntries[i]; }
    int next (int i) const noexcept { return i >= 0 && i < kEntries && mEntries[i].next != kNone ? mEntries[i].next : -1; }

private:
    int takeFree() noexcept;
    void linkAfter (int entry, int after) noexcept;   // after = -1: at the head
    void markChanged (int entry) noexcept;
    void clearChanged (int entry) noexcept;
    void polyNote (const NoteSettings& s, int note, int velocity, bool on) noexcept;
    static constexpr int kNoEntryTaken = -2;
    /** The entry of a mono key when the stack is empty or holds only a released
        note; kNoEntryTaken otherwise, -1 when no entry is free. */
    int takeFirstOrReleased (bool inNoteOrder, int note) noexcept;
    void monoNoteOff (int note, bool soundsAtTail) noexcept;
    void releaseBeforeVoiceWork (int entry) noexcept;
    bool strikeAgainBeforeVoiceWork (const NoteSettings& s, int note, int velocity) noexcept;
    void lowHighNote (bool high, int note, int velocity, bool on) noexcept;
    void lastNote (int note, int velocity, bool on) noexcept;
    void retriggerNote (int note, int velocity, bool on) noexcept;
    void startMonoEntry (int entry, int note, int velocity) noexcept;

    int mFreeHead = 0;
    int mHead = kNone;
    int mTail = kNone;
    int mActiveCount = 0;
    int mHeldKeys = 0;
    int mLegatoEvent = kLegatoNone;
    uint8_t mProgram = 0;
    int mPendingChanges = 0;
    uint32_t mMonoVoices = 0;
    NoteStackEntry mEntries[kEntries];
};

} // namespace VELTRUM
