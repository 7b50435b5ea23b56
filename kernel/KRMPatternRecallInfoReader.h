// The pattern store: every sequencer pattern of a project and the song chain.
//
// One contiguous block, addressed by fixed strides:
//   store   = 4 banks, then the song chain (65 bytes)
//   bank    = 16 patterns
//   pattern = a 4-byte header (timebase, length, numerator, denominator),
//             then 16 tracks (one per drum)
//   track   = 64 step records of 588 bytes
//   step    = trig, accent, position, repeat, a 64-bit lane mask (low word
//             first), then 36 motion lanes × 4 float points (-2.0 = no point)
// The version-7 stored form is this layout byte for byte. In memory each byte
// is held as its value XOR the value a fresh store has there (the defaults of
// a pattern header and the chain, a cleared step: position -128 and every
// point -2.0), so a fresh store is all zero bytes: the pages of patterns,
// tracks and lanes nobody has written stay the system's zero page and cost no
// memory. Every accessor, copy out and read in converts; the fields the
// player reads (stepByte, stepPoint) do so too. Stores write a word only when
// it changes, so clearing what is already clear commits nothing.
//
// The audio thread writes into the pattern it plays (recorded notes and
// motion, erasing). The player announces the pattern it plays and the one
// queued next (announcePlayed, two atomic operations), and the kernel's
// pattern copier thread commits their pages (commitAnnounced) within a few
// milliseconds, long before a recorded value lands there; the whole block is
// mapped for reading at creation, so the player's reads never fault.
//
// Threads: the message thread edits the store (views, undo, project loads)
// while the audio thread plays it and writes recorded notes and points. Every
// byte and every 32-bit field (points, mask halves) is therefore read and
// written as a relaxed atomic: a reader may see a step between two edits of
// it, but never a torn point, and the accesses are race-free. Whole-block
// copies (save, snapshots, the pattern copier) go through copyPatternData.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace VELTRUM
{
// The layout, in one place; every size and offset derives from it.
struct PatternStoreLayout
{
    static constexpr int kBanks = 4;
    static constexpr int kPatternsPerBank = 16;
    static constexpr int kTracks = 16;
    static constexpr int kSteps = 64;
    static constexpr int kLanes = 36;          // motion lanes 0-35
    static constexpr int kPointsPerStep = 4;
    static constexpr int kSongEntries = 64;

    static constexpr int kHeaderBytes = 4;
    static constexpr int kMaskOffset = 4;
    static constexpr int kPointsOffset = 12;
    static constexpr int kLaneBytes = kPointsPerStep * 4;
    static constexpr int kStepBytes = kPointsOffset + kLanes * kLaneBytes;                  // 588
    static constexpr int kTrackBytes = kSteps * kStepBytes;                                  // 37,632
    static constexpr int kPatternBytes = kHeaderBytes + kTracks * kTrackBytes;               // 602,116
    static constexpr int kBankBytes = kPatternsPerBank * kPatternBytes;                      // 9,633,856
    static constexpr int kSongChainBytes = kSongEntries + 1;                                 // 65
    static constexpr int kSongChainOffset = kBanks * kBankBytes;
    static constexpr int kStoreBytes = kSongChainOffset + kSongChainBytes;                   // 38,535,489

    // Step bytes.
    static constexpr int kTrig = 0, kAccent = 1, kPosition = 2, kRepeat = 3;
    // Lane numbers beyond the motion lanes that name step bytes.
    static constexpr int kLaneRepeat = 36, kLanePosition = 37, kLaneTrig = 38;
    static constexpr uint8_t kPositionOnGrid = 0x80; // -128 as a signed byte
    static constexpr float kNoPoint = -2.0f;
    static constexpr uint32_t kNoPointBits = 0xC0000000u; // the bits of kNoPoint
    // A fresh store's byte of a step record (the cleared step) by field.
    static constexpr uint8_t freshStepByte (int offset) noexcept
    {
        return offset == kPosition ? kPositionOnGrid
                                   : ((offset >= kPointsOffset && (offset - kPointsOffset) % 4 == 3) ? 0xC0 : 0);
    }
    static constexpr int kMaxRepeat = 9;

    // Header defaults: timebase 5 (4 steps per beat), 16 steps, 4/4.
    static constexpr uint8_t kDefaultTimebase = 5, kDefaultLength = 16, kDefaultNumerator = 4,
                             kDefaultDenominator = 4;
    static constexpr int kTimebases = 11;

    // Steps per quarter-note beat by timebase index: 0.5, 1, 1.5, 2, 3, 4, 6,
    // 8, 12, 16, 32. The three finest come from imported MIDI files; the
    // views, the exports and the player share the one table.
    static double stepsPerBeat (int timebase) noexcept;

    static constexpr int64_t patternOffset (int bank, int pattern) noexcept
    {
        return (int64_t) bank * kBankBytes + (int64_t) pattern * kPatternBytes;
    }
    static constexpr int64_t stepOffset (int bank, int pattern, int track, int step) noexcept
    {
        return patternOffset (bank, pattern) + kHeaderBytes + (int64_t) track * kTrackBytes + (int64_t) step * kStepBytes;
    }
    static constexpr int pointOffset (int lane, int point) noexcept
    {
        return kPointsOffset + lane * kLaneBytes + 4 * point;
    }

    // Stored form by image version: 7 is the block itself; 5-6 keep 4-byte
    // headers and 200-byte steps (lanes 0-11), 4 has 2-byte headers, 0-3 also
    // 152-byte steps (lanes 0-8). Versions above 7 are read as version 7.
    static constexpr int kCurrentVersion = 7;
    static constexpr int storedHeaderBytes (int version) noexcept { return version <= 4 ? 2 : 4; }
    static constexpr int storedStepBytes (int version) noexcept
    {
        return version <= 3 ? 152 : (version <= 6 ? 200 : kStepBytes);
    }
    static constexpr int storedLanes (int version) noexcept { return version <= 3 ? 9 : (version <= 6 ? 12 : kLanes); }
    static constexpr int64_t storedPatternSize (int version) noexcept
    {
        return storedHeaderBytes (version) + (int64_t) kTracks * kSteps * storedStepBytes (version);
    }
    static constexpr int64_t storedBankSize (int version) noexcept { return kPatternsPerBank * storedPatternSize (version); }
    static constexpr int64_t storedStoreSize (int version) noexcept
    {
        return kBanks * storedBankSize (version) + kSongChainBytes;
    }
};

static_assert (PatternStoreLayout::kStepBytes == 588 && PatternStoreLayout::kStoreBytes == 38535489);

// Size of the whole pattern store in bytes.
constexpr size_t kPatternStoreBytes = (size_t) PatternStoreLayout::kStoreBytes;

//==============================================================================
// Race-free access to single fields of the shared store (see the top of this
// file). Bytes at any offset; 32-bit fields at offsets that are multiples of 4
// from the 16-byte-aligned block start, which every point and mask half is.
namespace sharedbytes
{
inline uint8_t load8 (const uint8_t* p) noexcept { return __atomic_load_n (p, __ATOMIC_RELAXED); }
inline void store8 (uint8_t* p, uint8_t v) noexcept { __atomic_store_n (p, v, __ATOMIC_RELAXED); }
inline uint32_t load32 (const uint8_t* p) noexcept
{
    return __atomic_load_n (reinterpret_cast<const uint32_t*> (p), __ATOMIC_RELAXED);
}
inline void store32 (uint8_t* p, uint32_t v) noexcept
{
    __atomic_store_n (reinterpret_cast<uint32_t*> (p), v, __ATOMIC_RELAXED);
}
float loadFloat (const uint8_t* p) noexcept;
void storeFloat (uint8_t* p, float v) noexcept;
uint64_t loadMask (const uint8_t* step) noexcept;
void storeMask (uint8_t* step, uint64_t mask) noexcept;
// n bytes between a shared range and a private buffer.
void copyOut (const uint8_t* shared, uint8_t* out, size_t n) noexcept;
void copyIn (uint8_t* shared, const uint8_t* in, size_t n) noexcept;
} // namespace sharedbytes

//==============================================================================
// What views, kernel and processor read of the store. b = bank 0-3,
// p = pattern 0-15, s = step 0-63, t = track 0-15, k = point 0-3.
class PatternInfoReader
{
public:
    virtual uint8_t getPatternTimebase (uint8_t b, uint8_t p) const = 0;                            // 0
    virtual uint8_t getPatternLength (uint8_t b, uint8_t p) const = 0;                              // 1
    virtual uint8_t getStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const = 0;            // 2 repeat
    virtual uint8_t getStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const = 0;            // 3 position
    virtual uint8_t getStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const = 0;               // 4 trig
    virtual uint8_t getStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const = 0;            // 5 accent
    virtual float getPanMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0;    // 6 lane 3
    virtual float getVolumeMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 7 lane 2
    virtual float getCutoffMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 8 lane 0
    virtual float getResonanceMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0;   // 9 lane 1
    virtual float getReturn1SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 10 lane 4
    virtual float getReturn2SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 11 lane 5
    virtual float getParam1Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 12 lane 6
    virtual float getParam2Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 13 lane 7
    virtual float getParam3Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const = 0; // 14 lane 8
    virtual uint8_t getSongLength() const = 0;                                                       // 15
    virtual void setSongLength (uint8_t n) = 0;                                                      // 16
    virtual uint8_t getSongEntry (uint8_t i) const = 0;                                              // 17
    virtual void setSongEntry (uint8_t i, uint8_t v) = 0;                                            // 18
    virtual bool isPatternEmpty (uint8_t b, uint8_t p) const = 0;                                    // 19
    virtual ~PatternInfoReader() = default;                                                          // 20

    // The whole block, kPatternStoreBytes long, and a race-free copy of it.
    virtual const uint8_t* getPatternStoreData() const = 0;
    virtual void copyPatternData (uint8_t* out) const = 0;
};

//==============================================================================
// The store itself. None of the editing operations checks its indices:
// callers pass values in range. The readers of stored images clamp what the
// player's arithmetic depends on.
class KRMPatternRecallInfoReader final : public PatternInfoReader
{
public:
    using Layout = PatternStoreLayout;

    // Allocates the block once, zero: a fresh store, none of it in memory.
    // The block is never reallocated, so positions into it stay valid for the
    // store's life.
    KRMPatternRecallInfoReader();
    // The same fresh store, for a whole read (read, readWithMotionMasks) or
    // initialisePatternStore to fill next; isFilled() says whether one of
    // them (or the plain constructor) has.
    struct FilledLater
    {
    };
    explicit KRMPatternRecallInfoReader (FilledLater);
    bool isFilled() const noexcept { return mFilled; }
    ~KRMPatternRecallInfoReader() override;
    KRMPatternRecallInfoReader (const KRMPatternRecallInfoReader&) = delete;
    KRMPatternRecallInfoReader& operator= (const KRMPatternRecallInfoReader&) = delete;

    //--------------------------------------------------------------------------
    // PatternInfoReader
    uint8_t getPatternTimebase (uint8_t b, uint8_t p) const override;
    uint8_t getPatternLength (uint8_t b, uint8_t p) const override;
    uint8_t getStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const override;
    uint8_t getStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const override;
    uint8_t getStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const override;
    uint8_t getStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const override;
    float getPanMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 3, k); }
    float getVolumeMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 2, k); }
    float getCutoffMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 0, k); }
    float getResonanceMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 1, k); }
    float getReturn1SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 4, k); }
    float getReturn2SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 5, k); }
    float getParam1Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 6, k); }
    float getParam2Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 7, k); }
    float getParam3Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const override { return getLanePoint (b, p, t, s, 8, k); }
    uint8_t getSongLength() const override;
    void setSongLength (uint8_t n) override;
    uint8_t getSongEntry (uint8_t i) const override;
    void setSongEntry (uint8_t i, uint8_t v) override;
    bool isPatternEmpty (uint8_t b, uint8_t p) const override;
    const uint8_t* getPatternStoreData() const override { return mData; }
    void copyPatternData (uint8_t* out) const override;

    //--------------------------------------------------------------------------
    // Step bytes
    void setStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v);
    void setStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v);
    void setStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v);
    void setStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v);
    // Bytes 0 and 2 together (live recording).
    void setStepOnAndPosition (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t trig, uint8_t position);

    // Header
    void setPatternTimebase (uint8_t b, uint8_t p, uint8_t index);
    void setPatternLength (uint8_t b, uint8_t p, uint8_t steps);
    void setPatternTimeSignature (uint8_t b, uint8_t p, uint8_t numerator, uint8_t denominator);
    void getPatternTimeSignature (uint8_t b, uint8_t p, uint8_t& numerator, uint8_t& denominator) const;

    // Motion points, by lane; the setters store the float only and leave the
    // lane mask to updateMotionMask.
    float getLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k) const;
    void setLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k, float v);
    void setCutoffMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 0, k, v); }
    void setResonanceMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 1, k, v); }
    void setVolumeMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 2, k, v); }
    void setPanMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 3, k, v); }
    void setReturn1SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 4, k, v); }
    void setReturn2SendMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 5, k, v); }
    void setParam1Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 6, k, v); }
    void setParam2Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 7, k, v); }
    void setParam3Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 8, k, v); }
    void setParam4Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 9, k, v); }
    void setParam5Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 10, k, v); }
    void setParam6Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k, float v) { setLanePoint (b, p, t, s, 11, k, v); }
    float getParam4Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const { return getLanePoint (b, p, t, s, 9, k); }
    float getParam5Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const { return getLanePoint (b, p, t, s, 10, k); }
    float getParam6Motion (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint8_t k) const { return getLanePoint (b, p, t, s, 11, k); }
    // Insert effect 0/1, effect parameter 0-11: lane 12 + 12 × effect + parameter.
    void setEffectMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t effect, uint8_t parameter, uint8_t s, uint8_t k, float v)
    {
        setLanePoint (b, p, t, s, 12 + 12 * effect + parameter, k, v);
    }
    float getEffectMotion (uint8_t b, uint8_t p, uint8_t t, uint8_t effect, uint8_t parameter, uint8_t s, uint8_t k) const
    {
        return getLanePoint (b, p, t, s, 12 + 12 * effect + parameter, k);
    }

    uint64_t getLaneMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s) const;
    // After a point was written: a real value sets laneBits; -2.0 clears them
    // once the lowest lane named has no point left on the step.
    void updateMotionMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint64_t laneBits, float value);
    // Lanes 0-35: any step with the lane's bit; 36 repeat, 37 position, 38 trig.
    bool trackHasLaneData (uint8_t b, uint8_t p, uint8_t t, int lane) const;

    // The block: pattern block of bank 0, pattern 0.
    uint8_t* getPatternData() noexcept { return mData; }
    const uint8_t* getPatternData() const noexcept { return mData; }
    // Writes a whole block back (undo snapshots), field by field.
    void restorePatternData (const uint8_t* in);

    //--------------------------------------------------------------------------
    // Clearing
    void clearStep (uint8_t b, uint8_t p, uint8_t t, uint8_t s);
    void clearTrackSteps (uint8_t b, uint8_t p, uint8_t t);
    void clearTrackLane (uint8_t b, uint8_t p, uint8_t t, int lane);
    void clearTrackMotion (uint8_t b, uint8_t p, uint8_t t);
    void clearPatternMotion (uint8_t b, uint8_t p);
    void resetPatternAt (uint8_t b, uint8_t p, bool withDefaults);
    void resetBank (uint8_t b, bool withDefaults);
    // Rebuilds track t's masks in every pattern from its sanitised points.
    void refreshTrackMotionMasks (uint8_t t, bool param1IsDiscrete);
    // The same for every track at once, in one pass over the store (bit t of
    // discreteParam1Tracks says whether track t's first macro is discrete);
    // only the words that change are written.
    void refreshAllMotionMasks (uint16_t discreteParam1Tracks);
    bool isPatternStoreEmpty() const;
    // Every step cleared, every header at the defaults, the chain 0..63 of 64.
    void initialisePatternStore();

    //--------------------------------------------------------------------------
    // Pages the audio thread writes. Audio thread: the pattern the player
    // plays or has queued (no lock, no system call). Another thread: commits
    // the pages of every pattern announced and not yet committed.
    void announcePlayed (int bank, int pattern) noexcept;
    void commitAnnounced() noexcept;
    bool isPatternCommitted (int bank, int pattern) const noexcept;

    //--------------------------------------------------------------------------
    // Stored form. The position is a running byte index into a caller-owned
    // buffer, advanced by each operation; callers make sure the buffer holds
    // what the operation consumes (Layout::storedStoreSize and friends).
    void write (uint8_t* buffer, int& position) const;
    // The stored form of a freshly initialised store, without building one.
    static void writeInitialised (uint8_t* buffer, int& position);
    void skip (int version, const uint8_t* buffer, int& position) const;
    void read (int version, const uint8_t* buffer, int& position);
    // read followed by refreshAllMotionMasks, in one pass over the store
    // where the stored form is the block itself.
    void readWithMotionMasks (int version, const uint8_t* buffer, int& position, uint16_t discreteParam1Tracks);
    // The same for a stored store of the current version handed out in runs
    // rather than in one buffer. runs calls its visitor once per run, from
    // any thread and in any order: the run's offset into the stored store,
    // its bytes and their count, with at least Layout::kStepBytes more bytes
    // readable after them (fewer at the stored store's end). Each header,
    // step and the song chain is read from the run it starts in. False when
    // runs is: the store is then partly read, and not filled.
    using StoredRun = std::function<void (int64_t offset, const uint8_t* bytes, int64_t count)>;
    bool readWithMotionMasksInRuns (uint16_t discreteParam1Tracks, const std::function<bool (const StoredRun&)>& runs);
    void readBank (int version, const uint8_t* buffer, int& position, int banksToSkip, int bank);
    void readPattern (int version, const uint8_t* buffer, int& position, int banksToSkip, int patternsToSkip,
                      int bank, int pattern);
    // The song chain alone (the 65 bytes that end the stored store), its
    // entries and length clamped into the store.
    void readSongChain (int version, const uint8_t* buffer, int& position);

    //--------------------------------------------------------------------------
    // Field access on a step record inside the block, for the player.
    static uint8_t stepByte (const uint8_t* step, int field) noexcept
    {
        return (uint8_t) (sharedbytes::load8 (step + field) ^ Layout::freshStepByte (field));
    }
    static void setStepField (uint8_t* step, int field, uint8_t v) noexcept;
    static float stepPoint (const uint8_t* step, int lane, int k) noexcept;
    static void setStepPoint (uint8_t* step, int lane, int k, float v) noexcept;
    static uint64_t stepMask (const uint8_t* step) noexcept { return sharedbytes::loadMask (step); }
    static void clearStepRecord (uint8_t* step) noexcept;
    static void clearStepMotion (uint8_t* step) noexcept;
    static void clearStepLane (uint8_t* step, int lane) noexcept;
    uint8_t* stepAt (int b, int p, int t, int s) noexcept { return mData + Layout::stepOffset (b, p, t, s); }
    const uint8_t* stepAt (int b, int p, int t, int s) const noexcept { return mData + Layout::stepOffset (b, p, t, s); }
    uint8_t* headerAt (int b, int p) noexcept { return mData + Layout::patternOffset (b, p); }
    const uint8_t* headerAt (int b, int p) const noexcept { return mData + Layout::patternOffset (b, p); }

    // Plain bytes (the stored form) of a range of the block, and back; the
    // range is given by its offset in the block.
    void getPlain (int64_t at, uint8_t* out, size_t n) const noexcept;
    void putPlain (int64_t at, const uint8_t* plain, size_t n) noexcept;

private:
    void readPatternBody (int version, const uint8_t* buffer, int& position, int bank, int pattern);
    void readCurrentPatternWithMasks (const uint8_t* buffer, int& position, int bank, int pattern,
                                      uint16_t discreteParam1Tracks);
    void readRunWithMasks (int64_t offset, const uint8_t* bytes, int64_t count, uint16_t discreteParam1Tracks);
    uint8_t* songChain() noexcept { return mData + Layout::kSongChainOffset; }
    const uint8_t* songChain() const noexcept { return mData + Layout::kSongChainOffset; }

    struct FreeWords
    {
        void operator() (uint32_t* w) const noexcept;
    };
    std::unique_ptr<uint32_t[], FreeWords> mWords; // the block, word-aligned for the 32-bit fields
    uint8_t* mData = nullptr;
    bool mFilled = false; // every byte has been written once (message thread only)
    // One bit per pattern (bank × 16 + pattern).
    std::atomic<uint64_t> mAnnounced { 0 }, mCommitted { 0 };
};

} // namespace VELTRUM
