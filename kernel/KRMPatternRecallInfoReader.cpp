/*
 * Keeps the pattern store (64 patterns of drum steps plus a song chain) in one zero-allocated
 * block and converts it to and from its stored images. The block holds every byte XORed with the
 * value a fresh store has there, so an untouched or cleared region is plain zeros. Field getters
 * and setters undo or apply that XOR, while bulk copies go through getPlain and putPlain. Writes
 * compare first and store just the words that differ. Readers clamp header and chain values, and
 * the variants with motion masks also sanitise points. Patterns announced as played get their
 * pages committed by a separate call.
 */
#include "kernel/KRMPatternRecallInfoReader.h"
#include "platform/Platform.h"

#include "platform/ParallelJobs.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>

namespace VELTRUM
{
using L = PatternStoreLayout;

// Looks the timebase up after clamping it to the table, so any int gives a positive divisor. Index
// 5 gives 4.0, so 16 steps span 4 beats; -1 gives 0.5 and 15 gives 32.0.
double PatternStoreLayout::stepsPerBeat (int timebase) noexcept
{
    static constexpr double kTable[kTimebases] = { 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 32.0 };
    return kTable[std::clamp (timebase, 0, kTimebases - 1)];
}

//==============================================================================
namespace sharedbytes
{
float loadFloat (const uint8_t* p) noexcept
{
    // The bits travel through an integer and memcpy, since reading the word through a float
    // pointer would break the aliasing rules.
    const uint32_t bits = load32 (p);
    float v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

void storeFloat (uint8_t* p, float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    store32 (p, bits);
}

uint64_t loadMask (const uint8_t* step) noexcept
{
    // The low word carries lanes 0-31, the high word lanes 32 and up. The held bytes are used
    // without an XOR, which gives the plain mask as long as a fresh step's mask bytes are zero.
    return (uint64_t) load32 (step + L::kMaskOffset) | (uint64_t) load32 (step + L::kMaskOffset + 4) << 32;
}

void storeMask (uint8_t* step, uint64_t mask) noexcept
{
    store32 (step + L::kMaskOffset, (uint32_t) mask);
    store32 (step + L::kMaskOffset + 4, (uint32_t) (mask >> 32));
}

KRM_UNTRACED_LOOP void copyOut (const uint8_t* shared, uint8_t* out, size_t n) noexcept
{
    size_t i = 0;
    // Single bytes go first until the shared address is a multiple of four, so load32 gets aligned
    // addresses. With an address two past a word and n = 11, this copies 2 bytes, then two words,
    // then 1 last byte.
    for (; i < n && ((uintptr_t) (shared + i) & 3u) != 0; ++i)
        out[i] = load8 (shared + i);
    for (; i + 4 <= n; i += 4)
    {
        const uint32_t w = load32 (shared + i);
        // The private buffer may have any alignment at this point, because the loop aligns on the
        // shared side; memcpy copes with that.
        std::memcpy (out + i, &w, 4);
    }
    for (; i < n; ++i)
        out[i] = load8 (shared + i);
}

// Bytes up to the first word, whole words, the bytes after the last.
template <typename Put8, typename Put32>
KRM_UNTRACED_LOOP void copyInWith (uint8_t* shared, const uint8_t* in, size_t n, Put8 put8, Put32 put32) noexcept
{
    // Same walk as copyOut, with the alignment taken from the shared address. The two callables
    // decide how a byte or word is stored: copyIn passes plain stores, putHeldWords passes stores
    // that compare first.
    size_t i = 0;
    for (; i < n && ((uintptr_t) (shared + i) & 3u) != 0; ++i)
        put8 (shared + i, in[i]);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t w;
        std::memcpy (&w, in + i, 4);
        put32 (shared + i, w);
    }
    for (; i < n; ++i)
        put8 (shared + i, in[i]);
}

void copyIn (uint8_t* shared, const uint8_t* in, size_t n) noexcept { copyInWith (shared, in, n, store8, store32); }
} // namespace sharedbytes

using namespace sharedbytes;

namespace
{
//------------------------------------------------------------------------------
// The fresh store's bytes, which the block holds its bytes against.
struct FreshStep
{
    // One step record with the cleared values, computed at compile time from freshStepByte. It
    // serves as the XOR pattern for steps and as the image of a cleared step.
    uint8_t bytes[L::kStepBytes];
    constexpr FreshStep() : bytes {}
    {
        for (int i = 0; i < L::kStepBytes; ++i)
            bytes[i] = L::freshStepByte (i);
    }
};
constexpr FreshStep kFreshStep {};
constexpr uint8_t kFreshHeader[L::kHeaderBytes] = { L::kDefaultTimebase, L::kDefaultLength, L::kDefaultNumerator,
                                                    L::kDefaultDenominator };
// In a fresh chain entry i names pattern i, so entry 17 is bank 1, pattern 1. The byte at index
// kSongEntries is the song length and starts at the full number of entries.
constexpr uint8_t freshChainByte (int i) noexcept { return (uint8_t) (i < L::kSongEntries ? i : L::kSongEntries); }

// buf[i] ^= with[i], eight bytes at a time.
KRM_UNTRACED_LOOP void xorInto (uint8_t* buf, const uint8_t* with, size_t n) noexcept
{
    // memcpy into two local integers lets both buffers have any alignment; the tail below eight
    // bytes goes one at a time. Applying it twice with the same bytes restores the buffer.
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t a, b;
        std::memcpy (&a, buf + i, 8);
        std::memcpy (&b, with + i, 8);
        a ^= b;
        std::memcpy (buf + i, &a, 8);
    }
    for (; i < n; ++i)
        buf[i] ^= with[i];
}

// XORs the fresh store's bytes of [at, at + n) into buf: plain to held, and back.
KRM_UNTRACED_LOOP void flipFresh (uint8_t* buf, int64_t at, size_t n) noexcept
{
    // Each round handles one piece that lies inside a single header, step or chain, then moves on.
    // The offset `at` is the position in the whole store, not in buf, because it selects which
    // fresh byte applies.
    while (n > 0)
    {
        size_t len = n;
        if (at >= L::kSongChainOffset)
            for (size_t i = 0; i < n; ++i)
                buf[i] ^= freshChainByte ((int) (at + (int64_t) i - L::kSongChainOffset));
        else
        {
            // A range starting at byte 2 of a pattern first takes the rest of the header against
            // kFreshHeader + 2, then continues at step 0. A range starting inside a step runs to
            // that step's end, and whole steps follow.
            const int within = (int) (at % L::kPatternBytes);
            const uint8_t* fresh = nullptr;
            if (within < L::kHeaderBytes)
            {
                fresh = kFreshHeader + within;
                len = std::min (n, (size_t) (L::kHeaderBytes - within));
            }
            else
            {
                const int inStep = (within - L::kHeaderBytes) % L::kStepBytes;
                fresh = kFreshStep.bytes + inStep;
                len = std::min (n, (size_t) (L::kStepBytes - inStep));
            }
            xorInto (buf, fresh, len);
        }
        buf += len;
        at += (int64_t) len;
        n -= len;
    }
}

// Held bytes into the shared block, a word only where it changes: writing
// what a page already holds would commit a page of the zero page.
KRM_UNTRACED_LOOP void put8 (uint8_t* p, uint8_t v) noexcept
{
    if (load8 (p) != v)
        store8 (p, v);
}
KRM_UNTRACED_LOOP void put32 (uint8_t* p, uint32_t v) noexcept
{
    if (load32 (p) != v)
        store32 (p, v);
}
KRM_UNTRACED_LOOP void putHeldWords (uint8_t* shared, const uint8_t* held, size_t n) noexcept
{
    // Lambdas, not the functions' addresses, so that the word loop inlines them.
    copyInWith (
        shared, held, n, [] (uint8_t* p, uint8_t v) noexcept { put8 (p, v); }, [] (uint8_t* p, uint32_t v) noexcept { put32 (p, v); });
}
KRM_UNTRACED_LOOP void putHeld (uint8_t* shared, const uint8_t* held, size_t n) noexcept
{
    // A read into a store mostly finds what the block holds already (a cleared
    // step over a fresh store): sixteen bytes are compared at a time, as two
    // whole 8-byte loads, and only a piece that differs goes word by word. The
    // pieces lie on the block's own 8-byte grid, so every word is written as
    // the word loop alone would write it.
    const size_t lead = std::min (n, (size_t) (-(uintptr_t) shared & 7u));
    // The lead is the distance to the next multiple of eight: an address 5 past one gives 3 bytes,
    // an aligned one gives 0. Without it the 8-byte atomic loads below could hit unaligned
    // addresses.
    putHeldWords (shared, held, lead);
    size_t i = lead;
    for (; i + 16 <= n; i += 16)
    {
        uint64_t h[2];
        std::memcpy (h, held + i, sizeof (h));
        const uint64_t a = __atomic_load_n (reinterpret_cast<const uint64_t*> (shared + i), __ATOMIC_RELAXED);
        const uint64_t b = __atomic_load_n (reinterpret_cast<const uint64_t*> (shared + i + 8), __ATOMIC_RELAXED);
        // The two XORs are zero exactly when all sixteen bytes match, so an unchanged piece costs
        // two loads and no write. Within a differing piece, putHeldWords still leaves the equal
        // words alone.
        if (((a ^ h[0]) | (b ^ h[1])) != 0)
            putHeldWords (shared + i, held + i, 16);
    }
    // What is left here is shorter than 16 bytes, possibly nothing, and may end in single bytes.
    putHeldWords (shared + i, held + i, n - i);
}
KRM_UNTRACED_LOOP void putZero (uint8_t* shared, size_t n) noexcept
{
    // A buffer of one step's size is enough for clearing a step in one go; longer ranges repeat it
    // and the last round is cut to what remains.
    static constexpr uint8_t kZero[L::kStepBytes] = {};
    for (size_t done = 0; done < n; done += sizeof (kZero))
        putHeld (shared + done, kZero, std::min (sizeof (kZero), n - done));
}

uint32_t floatBits (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
float heldPoint (const uint8_t* p) noexcept
{
    // A point is held as its float bits XOR the bits of kNoPoint, so a zero word reads back as
    // kNoPoint. putPoint applies the same XOR on the way in.
    const uint32_t bits = load32 (p) ^ L::kNoPointBits;
    float v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}
void putPoint (uint8_t* p, float v) noexcept { put32 (p, floatBits (v) ^ L::kNoPointBits); }

// Header and chain fields.
uint8_t headerByte (const uint8_t* h, int k) noexcept { return (uint8_t) (load8 (h + k) ^ kFreshHeader[k]); }
// The XOR comes off in headerByte and goes on here, and both must use the same index k. A field
// whose fresh value is 16, set to 12, is held as 28, and 28 XOR 16 reads back as 12.
void putHeaderByte (uint8_t* h, int k, uint8_t v) noexcept { put8 (h + k, (uint8_t) (v ^ kFreshHeader[k])); }
uint8_t chainByte (const uint8_t* chain, int i) noexcept { return (uint8_t) (load8 (chain + i) ^ freshChainByte (i)); }
// Setting entry 5 to pattern 3 holds 5 XOR 3 = 6, and chainByte returns 6 XOR 5 = 3. Setting it to
// 5 holds 0, the same as a fresh entry.
void putChainByte (uint8_t* chain, int i, uint8_t v) noexcept { put8 (chain + i, (uint8_t) (v ^ freshChainByte (i))); }

// Held zeros read back as kFreshHeader, so clearing and setting the defaults are the same
// operation here.
void setDefaultHeader (uint8_t* h) noexcept { putZero (h, L::kHeaderBytes); }
void setDefaultChain (uint8_t* chain) noexcept { putZero (chain, L::kSongChainBytes); }

// Values the player divides by or indexes with must be in range, whatever a
// stored image holds: timebase 0-10, length 1-64, a time signature of at least 1/1.
void clampHeaderBytes (uint8_t* h) noexcept
{
    // Works on plain bytes, not held ones. A length of 0 becomes 1 and 200 becomes 64; a timebase
    // of 200 becomes the last table index, and zeros in the time signature become 1.
    h[0] = std::min<uint8_t> (h[0], L::kTimebases - 1);
    h[1] = std::clamp<uint8_t> (h[1], 1, L::kSteps);
    h[2] = std::max<uint8_t> (h[2], 1);
    h[3] = std::max<uint8_t> (h[3], 1);
}
void clampHeader (uint8_t* h) noexcept
{
    // The limits make sense for plain values alone, so the header is decoded into a local copy,
    // clamped there and encoded again. Bytes that were in range already are not rewritten.
    uint8_t plain[L::kHeaderBytes];
    for (int k = 0; k < L::kHeaderBytes; ++k)
        plain[k] = headerByte (h, k);
    clampHeaderBytes (plain);
    for (int k = 0; k < L::kHeaderBytes; ++k)
        putHeaderByte (h, k, plain[k]);
}

// A plain step record (the stored form) into the block.
KRM_UNTRACED_LOOP void putPlainStep (uint8_t* step, uint8_t* plain) noexcept
{
    // The XOR happens in the caller's own buffer, which afterwards contains the held form. Pass a
    // scratch copy, never the image being read or a buffer needed later.
    xorInto (plain, kFreshStep.bytes, L::kStepBytes);
    putHeld (step, plain, L::kStepBytes);
}

// Time signature of a pattern stored with a two-byte header.
void deriveTimeSignature (uint8_t timebase, uint8_t length, uint8_t& numerator, uint8_t& denominator) noexcept
{
    // Whole beats in the pattern, rounded down. The divisor is positive for any timebase because
    // stepsPerBeat clamps its index.
    const int beats = (int) ((float) length / (float) L::stepsPerBeat (timebase));
    int den = 64;
    // The denominator is the largest power of two up to 64 that divides the beat count. Sixteen
    // steps at 4 per beat are 4 beats, giving 4; 48 steps are 12 beats, also giving 4. A pattern
    // shorter than one beat keeps 64.
    if (beats != 0)
        for (int d : { 64, 32, 16, 8, 4, 2, 1 })
            if (beats % d == 0)
            {
                den = d;
                break;
            }
    int num = 0;
    // The numerator is the largest n with n × den not above the length in steps: 16 steps over 4
    // give 4, so 4/4. It stays 0 when the length is below den, for example 1 step over 64, and
    // clampHeader later lifts that to 1.
    for (int n = 64; n >= 1; --n)
        if (n * den <= length)
        {
            num = n;
            break;
        }
    // Reduces a multiple of the denominator: 48 steps give 12 over 4, which becomes 3/4. An equal
    // pair such as 4/4 is left as it is.
    if (num > den && num % den == 0)
        num /= den;
    numerator = (uint8_t) num;
    denominator = (uint8_t) den;
}

bool isEmptyStep (const uint8_t* step) noexcept
{
    // These are held bytes, so zero means "as in a cleared step". Motion, position and repeat do
    // not count: a step with nothing but motion points is still empty.
    return load8 (step + L::kTrig) == 0 && load8 (step + L::kAccent) == 0;
}

// A point that is not a usable value 0..1 counts as no point.
float sanitisedPoint (float v) noexcept
{
    // 0 and 1 are kept, while -0.5, 1.2 and 0.000005 all turn into kNoPoint. readStepWithMask
    // repeats this test in its own loop, so the two must change together.
    return (v < 0.0f || v > 1.0f || (v > 0.0f && v < 0.00001f)) ? L::kNoPoint : v;
}
} // namespace

//==============================================================================
void KRMPatternRecallInfoReader::FreeWords::operator() (uint32_t* w) const noexcept { std::free (w); }

// Delegates the allocation and then marks the store filled, since a zeroed block already reads as
// a complete fresh store.
KRMPatternRecallInfoReader::KRMPatternRecallInfoReader() : KRMPatternRecallInfoReader (FilledLater {})
{
    // Zero is the fresh store.
    mFilled = true;
}

// For a store whose contents are loaded next. It does not set mFilled; initialisePatternStore,
// read and the readers with motion masks do that once the contents are in.
KRMPatternRecallInfoReader::KRMPatternRecallInfoReader (FilledLater)
    // 38.5 MB from calloc: fresh pages of the system, zero and not in memory.
    : mWords (static_cast<uint32_t*> (std::calloc ((L::kStoreBytes + 3) / 4, sizeof (uint32_t))))
{
    if (mWords == nullptr)
        throw std::bad_alloc();
    // mData is a byte view into the block that mWords owns, so it must not be freed and is valid
    // just as long as mWords.
    mData = reinterpret_cast<uint8_t*> (mWords.get());
    // Every page mapped for reading now (to the zero page, which costs no
    // memory), so that the player's first read of a page never faults.
    // Written pages come in one by one; the ones the audio thread writes are
    // committed ahead (commitAnnounced). Not in huge pages: a write would
    // commit 2 MB, and the system's later folding of small pages into huge
    // ones would stall the audio thread.
    platform::mapForReading (mData, L::kStoreBytes);
}

KRMPatternRecallInfoReader::~KRMPatternRecallInfoReader() = default;

void KRMPatternRecallInfoReader::setStepField (uint8_t* step, int field, uint8_t v) noexcept
{
    // Takes the plain value and holds it XORed with the field's fresh byte; writing the fresh
    // value therefore holds a zero and may not touch memory at all.
    put8 (step + field, (uint8_t) (v ^ L::freshStepByte (field)));
}

float KRMPatternRecallInfoReader::stepPoint (const uint8_t* step, int lane, int k) noexcept
{
    return heldPoint (step + L::pointOffset (lane, k));
}

void KRMPatternRecallInfoReader::setStepPoint (uint8_t* step, int lane, int k, float v) noexcept
{
    putPoint (step + L::pointOffset (lane, k), v);
}

// A cleared field is a held zero.
void KRMPatternRecallInfoReader::clearStepRecord (uint8_t* step) noexcept { putZero (step, L::kStepBytes); }

void KRMPatternRecallInfoReader::clearStepMotion (uint8_t* step) noexcept
{
    // Everything after trig and accent: position, repeat, mask and points.
    static_assert (L::kPosition == 2 && L::kRepeat == 3 && L::kMaskOffset == 4, "the motion follows trig and accent");
    // One run of zeros works because the fields lie in this order, which the assertion above pins
    // down. Trig and accent survive, and position and repeat return to their fresh values along
    // with the mask and points.
    putZero (step + L::kPosition, L::kStepBytes - L::kPosition);
}

void KRMPatternRecallInfoReader::clearStepLane (uint8_t* step, int lane) noexcept
{
    if (lane >= 0 && lane < L::kLanes)
    {
        // The points go back to kNoPoint first, then the lane's bit leaves the mask: a mask of
        // 0x44 with lane 2 cleared becomes 0x40. Repeat and position are addressed by lane numbers
        // outside 0 to kLanes - 1 and have no mask bit. Other lane numbers change nothing.
        putZero (step + L::pointOffset (lane, 0), L::kLaneBytes);
        const uint64_t mask = loadMask (step);
        const uint64_t cleared = mask & ~(uint64_t (1) << lane);
        if (cleared != mask)
            storeMask (step, cleared);
    }
    else if (lane == L::kLaneRepeat)
        put8 (step + L::kRepeat, 0);
    else if (lane == L::kLanePosition)
        put8 (step + L::kPosition, 0);
}

void KRMPatternRecallInfoReader::initialisePatternStore()
{
    // On a store that is already fresh this compares the memory but writes nothing, because
    // putZero skips words that are zero.
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            resetPatternAt ((uint8_t) b, (uint8_t) p, true);
    setDefaultChain (songChain());
    mFilled = true;
}

//==============================================================================
// Reads

uint8_t KRMPatternRecallInfoReader::getPatternTimebase (uint8_t b, uint8_t p) const { return headerByte (headerAt (b, p), 0); }
uint8_t KRMPatternRecallInfoReader::getPatternLength (uint8_t b, uint8_t p) const { return headerByte (headerAt (b, p), 1); }
// Mind the argument order: here the step comes before the track, while stepAt and the lane
// functions such as getLanePoint take the track first. Both are uint8_t, so the compiler does not
// notice a swap.
uint8_t KRMPatternRecallInfoReader::getStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return stepByte (stepAt (b, p, t, s), L::kRepeat); }
uint8_t KRMPatternRecallInfoReader::getStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return stepByte (stepAt (b, p, t, s), L::kPosition); }
uint8_t KRMPatternRecallInfoReader::getStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return stepByte (stepAt (b, p, t, s), L::kTrig); }
uint8_t KRMPatternRecallInfoReader::getStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return stepByte (stepAt (b, p, t, s), L::kAccent); }

// The length sits in the chain directly after the entries, at index kSongEntries.
uint8_t KRMPatternRecallInfoReader::getSongLength() const { return chainByte (songChain(), L::kSongEntries); }
// The value is stored as given; the limits 1 to kSongEntries are applied in readSongChain, so a
// caller here has to keep to them itself.
void KRMPatternRecallInfoReader::setSongLength (uint8_t n) { putChainByte (songChain(), L::kSongEntries, n); }
uint8_t KRMPatternRecallInfoReader::getSongEntry (uint8_t i) const { return chainByte (songChain(), i); }
void KRMPatternRecallInfoReader::setSongEntry (uint8_t i, uint8_t v) { putChainByte (songChain(), i, v); }

bool KRMPatternRecallInfoReader::isPatternEmpty (uint8_t b, uint8_t p) const
{
    // Stops at the first step with a trig or an accent. A pattern with motion but neither of those
    // counts as empty, and so does one with a changed header.
    for (int t = 0; t < L::kTracks; ++t)
        for (int s = 0; s < L::kSteps; ++s)
            if (! isEmptyStep (stepAt (b, p, t, s)))
                return false;
    return true;
}

bool KRMPatternRecallInfoReader::isPatternStoreEmpty() const
{
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            if (! isPatternEmpty ((uint8_t) b, (uint8_t) p))
                return false;
    return true;
}

namespace
{
constexpr size_t kPatternPieces = (size_t) (L::kBanks * L::kPatternsPerBank);
// It also means that no 32-bit word straddles two patterns, so threads working on neighbouring
// patterns do not share a word.
static_assert (L::kPatternBytes % 4 == 0, "pieces start on whole words");
} // namespace

void KRMPatternRecallInfoReader::getPlain (int64_t at, uint8_t* out, size_t n) const noexcept
{
    // The XOR is undone in the caller's copy, never in the block, so reading leaves the store
    // unchanged.
    copyOut (mData + at, out, n);
    flipFresh (out, at, n);
}

void KRMPatternRecallInfoReader::putPlain (int64_t at, const uint8_t* plain, size_t n) noexcept
{
    // Encodes through a small stack buffer so that the caller's image stays untouched: 10000 bytes
    // go in pieces of 4096, 4096 and 1808. The store offset advances with each piece because
    // flipFresh depends on it.
    uint8_t held[4096];
    for (size_t done = 0; done < n;)
    {
        const size_t len = std::min (sizeof (held), n - done);
        std::memcpy (held, plain + done, len);
        flipFresh (held, at + (int64_t) done, len);
        putHeld (mData + at + (int64_t) done, held, len);
        done += len;
    }
}

// The whole block copied out on several threads, a pattern's worth each.
void KRMPatternRecallInfoReader::copyPatternData (uint8_t* out) const
{
    // The extra last piece is the song chain behind the patterns. Each piece writes its own part
    // of `out`, so the pieces need no lock between them.
    platform::runOnThreads (kPatternPieces + 1, [&] (size_t i) {
        const size_t from = i * (size_t) L::kPatternBytes;
        const size_t to = i < kPatternPieces ? from + (size_t) L::kPatternBytes : kPatternStoreBytes;
        getPlain ((int64_t) from, out + from, to - from);
    });
}

// Takes an image as copyPatternData produces it, byte for byte: headers are not clamped, points
// not sanitised and masks not rebuilt. The bytes must therefore already be valid.
void KRMPatternRecallInfoReader::restorePatternData (const uint8_t* in) { putPlain (0, in, kPatternStoreBytes); }

//==============================================================================
// Edits

void KRMPatternRecallInfoReader::setStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { setStepField (stepAt (b, p, t, s), L::kTrig, v); }
void KRMPatternRecallInfoReader::setStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { setStepField (stepAt (b, p, t, s), L::kAccent, v); }
void KRMPatternRecallInfoReader::setStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { setStepField (stepAt (b, p, t, s), L::kPosition, v); }
void KRMPatternRecallInfoReader::setStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { setStepField (stepAt (b, p, t, s), L::kRepeat, v); }

void KRMPatternRecallInfoReader::setStepOnAndPosition (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t trig, uint8_t position)
{
    uint8_t* step = stepAt (b, p, t, s);
    setStepField (step, L::kTrig, trig);
    setStepField (step, L::kPosition, position);
}

// The index goes in unclamped. Stored images are clamped while they are read, but a direct edit
// has to stay within 0-10, and the length below within 1-64.
void KRMPatternRecallInfoReader::setPatternTimebase (uint8_t b, uint8_t p, uint8_t index) { putHeaderByte (headerAt (b, p), 0, index); }
void KRMPatternRecallInfoReader::setPatternLength (uint8_t b, uint8_t p, uint8_t steps) { putHeaderByte (headerAt (b, p), 1, steps); }

void KRMPatternRecallInfoReader::setPatternTimeSignature (uint8_t b, uint8_t p, uint8_t numerator, uint8_t denominator)
{
    putHeaderByte (headerAt (b, p), 2, numerator);
    putHeaderByte (headerAt (b, p), 3, denominator);
}

void KRMPatternRecallInfoReader::getPatternTimeSignature (uint8_t b, uint8_t p, uint8_t& numerator, uint8_t& denominator) const
{
    numerator = headerByte (headerAt (b, p), 2);
    denominator = headerByte (headerAt (b, p), 3);
}

float KRMPatternRecallInfoReader::getLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k) const
{
    return stepPoint (stepAt (b, p, t, s), lane, k);
}

void KRMPatternRecallInfoReader::setLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k, float v)
{
    setStepPoint (stepAt (b, p, t, s), lane, k, v);
}

uint64_t KRMPatternRecallInfoReader::getLaneMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s) const
{
    return loadMask (stepAt (b, p, t, s));
}

void KRMPatternRecallInfoReader::updateMotionMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint64_t laneBits, float value)
{
    uint8_t* step = stepAt (b, p, t, s);
    const uint64_t mask = loadMask (step);
    // Setting a real point just adds its lane bits. No scan is needed, because one point is enough
    // for a lane to count as used.
    if (value != L::kNoPoint)
    {
        if ((mask | laneBits) != mask)
            storeMask (step, mask | laneBits);
        return;
    }
    // Removing a point: the lowest lane set in laneBits is the one examined, so 0x40 examines lane
    // 6. The bits are meant to name one lane, since the points of that lane decide for all the
    // given bits.
    int lane = 0;
    while (lane < L::kLanes && (laneBits & (uint64_t (1) << lane)) == 0)
        ++lane;
    if (lane == L::kLanes)
        lane = 0;
    // The lane keeps its bit while any of its points remains. The removed point must already be
    // written as kNoPoint before this call, or it is found here and the bit stays.
    for (int k = 0; k < L::kPointsPerStep; ++k)
        if (stepPoint (step, lane, k) != L::kNoPoint)
            return;
    if ((mask & ~laneBits) != mask)
        storeMask (step, mask & ~laneBits);
}

bool KRMPatternRecallInfoReader::trackHasLaneData (uint8_t b, uint8_t p, uint8_t t, int lane) const
{
    for (int s = 0; s < L::kSteps; ++s)
    {
        const uint8_t* step = stepAt (b, p, t, s);
        if (lane >= 0 && lane < L::kLanes)
        {
            // Motion lanes are judged by the mask and not by their points, which keeps the scan to
            // one mask per step but needs masks that match the points. See updateMotionMask and
            // the refresh functions.
            if ((loadMask (step) >> lane) & 1u)
                return true;
        }
        else if (lane == L::kLaneRepeat)
        {
            if (stepByte (step, L::kRepeat) != 0)
                return true;
        }
        else if (lane == L::kLanePosition)
        {
            if (stepByte (step, L::kPosition) != L::kPositionOnGrid)
                return true;
        }
        else if (lane == L::kLaneTrig)
        {
            if (stepByte (step, L::kTrig) != 0)
                return true;
        }
        else
            return false;
    }
    return false;
}

//==============================================================================
// Clearing

void KRMPatternRecallInfoReader::clearStep (uint8_t b, uint8_t p, uint8_t t, uint8_t s) { clearStepRecord (stepAt (b, p, t, s)); }

void KRMPatternRecallInfoReader::clearTrackSteps (uint8_t b, uint8_t p, uint8_t t)
{
    for (int s = 0; s < L::kSteps; ++s)
        clearStepRecord (stepAt (b, p, t, s));
}

void KRMPatternRecallInfoReader::clearTrackLane (uint8_t b, uint8_t p, uint8_t t, int lane)
{
    for (int s = 0; s < L::kSteps; ++s)
        clearStepLane (stepAt (b, p, t, s), lane);
}

void KRMPatternRecallInfoReader::clearTrackMotion (uint8_t b, uint8_t p, uint8_t t)
{
    for (int s = 0; s < L::kSteps; ++s)
        clearStepMotion (stepAt (b, p, t, s));
}

void KRMPatternRecallInfoReader::clearPatternMotion (uint8_t b, uint8_t p)
{
    for (int t = 0; t < L::kTracks; ++t)
        clearTrackMotion (b, p, (uint8_t) t);
}

void KRMPatternRecallInfoReader::resetPatternAt (uint8_t b, uint8_t p, bool withDefaults)
{
    // Without the defaults the pattern keeps its timebase, length and time signature, and just the
    // steps are cleared.
    if (withDefaults)
        setDefaultHeader (headerAt (b, p));
    for (int t = 0; t < L::kTracks; ++t)
        clearTrackSteps (b, p, (uint8_t) t);
}

void KRMPatternRecallInfoReader::resetBank (uint8_t b, bool withDefaults)
{
    // The song chain is left alone, so entries that name this bank now lead to cleared patterns.
    for (int p = 0; p < L::kPatternsPerBank; ++p)
        resetPatternAt (b, (uint8_t) p, withDefaults);
}

namespace
{
// The first macro's motion lane, the one countedPoints shortens to a single point for a discrete
// parameter.
constexpr int kParam1Lane = 6;
// Points of a lane that count for its mask: a discrete first macro keeps one.
constexpr int countedPoints (int lane, bool param1IsDiscrete) noexcept
{
    return (param1IsDiscrete && lane == kParam1Lane) ? 1 : L::kPointsPerStep;
}

// A step's mask from its sanitised points; a point or the mask is written
// only when it changes.
void refreshStepMask (uint8_t* step, bool param1IsDiscrete) noexcept
{
    // The mask is rebuilt from zero, so bits that were set without a matching point disappear. For
    // a discrete lane 6, the points after the first are neither sanitised nor counted.
    uint64_t mask = 0;
    for (int lane = 0; lane < L::kLanes; ++lane)
    {
        const int points = countedPoints (lane, param1IsDiscrete);
        for (int k = 0; k < points; ++k)
        {
            uint8_t* at = step + L::pointOffset (lane, k);
            const float v = sanitisedPoint (heldPoint (at));
            putPoint (at, v);
            if (v != L::kNoPoint)
                mask |= uint64_t (1) << lane;
        }
    }
    if (loadMask (step) != mask)
        storeMask (step, mask);
}

// A stored step of the current form into the store, its points sanitised and
// its mask made on the way: the same bytes as copying it and refreshStepMask.
// The points are worked on in a plain array first, where the compiler can
// use vectors, then stored field by field.
void readStepWithMask (uint8_t* step, const uint8_t* stored, bool param1IsDiscrete) noexcept
{
    // A cleared step (most of a kit's) sanitises to itself with an empty
    // mask, so it is held as zero bytes: only words not zero yet are written.
    if (std::memcmp (stored, kFreshStep.bytes, L::kStepBytes) == 0)
    {
        // The stored mask is part of the comparison, so a step with a stray mask bit takes the
        // full route below and gets its mask rebuilt.
        putZero (step, L::kStepBytes);
        return;
    }
    constexpr int kPoints = L::kLanes * L::kPointsPerStep;
    float points[kPoints];
    std::memcpy (points, stored + L::kPointsOffset, sizeof (points));
    for (int i = 0; i < kPoints; ++i)
    {
        const float v = points[i];
        // sanitisedPoint, without branches.
        const bool outside = (v < 0.0f) | (v > 1.0f) | ((v > 0.0f) & (v < 0.00001f));
        points[i] = outside ? L::kNoPoint : v;
    }
    if (param1IsDiscrete)
        // Only the first point of the lane counts; the others stay as stored.
        std::memcpy (points + kParam1Lane * L::kPointsPerStep + 1,
                     stored + L::pointOffset (kParam1Lane, 1), (L::kPointsPerStep - 1) * sizeof (float));
    // The mask in the stored step is ignored and made anew from the sanitised points, so the two
    // agree whatever the image says.
    uint64_t mask = 0;
    for (int lane = 0; lane < L::kLanes; ++lane)
    {
        const int counted = countedPoints (lane, param1IsDiscrete);
        bool any = false;
        for (int k = 0; k < counted; ++k)
            any |= points[lane * L::kPointsPerStep + k] != L::kNoPoint;
        mask |= uint64_t (any) << lane;
    }
    uint8_t plain[L::kStepBytes];
    // Copies the fields before the mask: trig, accent, position and repeat. They are taken as
    // stored.
    std::memcpy (plain, stored, L::kMaskOffset);
    // Written lowest byte first: byte i carries lanes 8i to 8i + 7.
    for (int i = 0; i < 8; ++i)
        plain[L::kMaskOffset + i] = (uint8_t) (mask >> (8 * i));
    std::memcpy (plain + L::kPointsOffset, points, sizeof (points));
    putPlainStep (step, plain);
}
} // namespace

void KRMPatternRecallInfoReader::refreshTrackMotionMasks (uint8_t t, bool param1IsDiscrete)
{
    // Covers one track in all banks and patterns, for when the parameter behind its first macro
    // changes between discrete and continuous.
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            for (int s = 0; s < L::kSteps; ++s)
                refreshStepMask (stepAt (b, p, t, s), param1IsDiscrete);
}

void KRMPatternRecallInfoReader::refreshAllMotionMasks (uint16_t discreteParam1Tracks)
{
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            for (int t = 0; t < L::kTracks; ++t)
                for (int s = 0; s < L::kSteps; ++s)
                    refreshStepMask (stepAt (b, p, t, s), ((discreteParam1Tracks >> t) & 1) != 0);
}

//==============================================================================
// Pages the audio thread writes

namespace
{
uint64_t patternBit (int bank, int pattern) noexcept
{
    // With 16 patterns per bank, bank 1, pattern 2 is bit 18, and the 64 patterns fill the word
    // exactly. Both numbers must be in range, as a larger shift is undefined.
    return uint64_t (1) << (bank * L::kPatternsPerBank + pattern);
}
} // namespace

void KRMPatternRecallInfoReader::announcePlayed (int bank, int pattern) noexcept
{
    // An invalid pair is ignored here, because patternBit does no check of its own.
    if (bank < 0 || bank >= L::kBanks || pattern < 0 || pattern >= L::kPatternsPerBank)
        return;
    const uint64_t bit = patternBit (bank, pattern);
    // The plain load first spares the atomic read-modify-write when the pattern was announced
    // before, which is the usual case during playback of the same pattern.
    if ((mAnnounced.load (std::memory_order_relaxed) & bit) == 0)
        mAnnounced.fetch_or (bit, std::memory_order_release);
}

void KRMPatternRecallInfoReader::commitAnnounced() noexcept
{
    // Announced but not yet committed: with 0b110 announced and 0b010 committed, just pattern 2 is
    // left. Announced bits stay set, so a repeated call with nothing new does no work.
    const uint64_t wanted = mAnnounced.load (std::memory_order_acquire) & ~mCommitted.load (std::memory_order_relaxed);
    for (int i = 0; i < L::kBanks * L::kPatternsPerBank; ++i)
        if ((wanted >> i) & 1u)
        {
            // Maps the pattern's pages writable without writing them: the
            // other threads may be using it meanwhile.
            platform::commitMemory (mData + (int64_t) i * L::kPatternBytes, (size_t) L::kPatternBytes);
            // Set after the pages are committed, with release order, so a thread that sees the bit
            // through isPatternCommitted also sees that the commit has been done.
            mCommitted.fetch_or (uint64_t (1) << i, std::memory_order_release);
        }
}

bool KRMPatternRecallInfoReader::isPatternCommitted (int bank, int pattern) const noexcept
{
    // Does not check its arguments, unlike announcePlayed, so bank and pattern must be valid.
    return (mCommitted.load (std::memory_order_acquire) & patternBit (bank, pattern)) != 0;
}

//==============================================================================
// Stored form

void KRMPatternRecallInfoReader::write (uint8_t* buffer, int& position) const
{
    // The caller provides a buffer with room for kStoreBytes from `position` on. The image is in
    // plain form and current layout, and position ends just behind it.
    copyPatternData (buffer + position);
    position += L::kStoreBytes;
}

void KRMPatternRecallInfoReader::writeInitialised (uint8_t* buffer, int& position)
{
    // The same bytes a fresh store holds, built straight into the buffer.
    uint8_t* out = buffer + position;
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
        {
            uint8_t* pattern = out + L::patternOffset (b, p);
            std::memcpy (pattern, kFreshHeader, sizeof (kFreshHeader));
            for (int i = 0; i < L::kTracks * L::kSteps; ++i)
                std::memcpy (pattern + L::kHeaderBytes + i * L::kStepBytes, kFreshStep.bytes, L::kStepBytes);
        }
    // The chain also goes in as plain values, not as zeros, since a stored image does not carry
    // the XOR.
    uint8_t* chain = out + L::kSongChainOffset;
    for (int i = 0; i < L::kSongChainBytes; ++i)
        chain[i] = freshChainByte (i);
    position += L::kStoreBytes;
}

void KRMPatternRecallInfoReader::skip (int version, const uint8_t*, int& position) const
{
    // The size follows from the version alone, so the buffer is not looked at.
    position += (int) L::storedStoreSize (version);
}

void KRMPatternRecallInfoReader::readPatternBody (int version, const uint8_t* buffer, int& position, int bank, int pattern)
{
    uint8_t* header = headerAt (bank, pattern);
    const uint8_t* in = buffer + position;
    // The step size decides which route applies, not the version number itself, so any version
    // that stores steps of the current size is copied as a block. Its masks and points arrive as
    // stored.
    if (L::storedStepBytes (version) == L::kStepBytes)
    {
        // The current layout is the block itself.
        putPlain (L::patternOffset (bank, pattern), in, (size_t) L::kPatternBytes);
    }
    else
    {
        const int headerBytes = L::storedHeaderBytes (version);
        if (headerBytes == L::kHeaderBytes)
            putPlain (L::patternOffset (bank, pattern), in, L::kHeaderBytes);
        else
        {
            // The time signature of a two-byte header follows from the
            // (clamped) timebase and length.
            const uint8_t timebase = std::min<uint8_t> (in[0], L::kTimebases - 1);
            const uint8_t length = std::clamp<uint8_t> (in[1], 1, L::kSteps);
            uint8_t numerator = 0, denominator = 0;
            deriveTimeSignature (timebase, length, numerator, denominator);
            const uint8_t derived[L::kHeaderBytes] = { timebase, length, numerator, denominator };
            putPlain (L::patternOffset (bank, pattern), derived, L::kHeaderBytes);
        }

        const uint8_t* stored = in + headerBytes;
        // Sizes of the old record: the input advances by the stored step size, while the output
        // always uses the current one.
        const int stepBytes = L::storedStepBytes (version);
        const size_t laneBytes = (size_t) L::storedLanes (version) * L::kLaneBytes;
        for (int t = 0; t < L::kTracks; ++t)
            for (int s = 0; s < L::kSteps; ++s, stored += stepBytes)
            {
                // Fields an old layout lacks get their cleared values.
                uint8_t plain[L::kStepBytes];
                // Starting from a cleared step leaves kNoPoint in the lanes the old layout lacks
                // and zero-lane bits in the upper half of the mask.
                std::memcpy (plain, kFreshStep.bytes, sizeof (plain));
                // The old record starts with the same four bytes: trig, accent, position and
                // repeat. Its 4-byte mask follows, so its points start at byte 8.
                std::memcpy (plain, stored, 4);
                std::memcpy (plain + L::kMaskOffset, stored + 4, 4); // 32-bit mask into the low half
                std::memcpy (plain + L::kPointsOffset, stored + 8, laneBytes);
                putPlainStep (stepAt (bank, pattern, t, s), plain);
            }
    }
    // Needed for both routes: a copied header may contain anything, and a derived numerator may be
    // 0. A two-byte header with timebase 5 and length 1 derives 0/64 and ends as 1/64.
    clampHeader (header);
    position += (int) L::storedPatternSize (version);
}

void KRMPatternRecallInfoReader::readSongChain (int version, const uint8_t* buffer, int& position)
{
    const uint8_t* in = buffer + position;
    uint8_t chain[L::kSongChainBytes];
    // From version 6 on the chain is taken whole, including its length byte.
    if (version >= 6)
        std::memcpy (chain, in, sizeof (chain));
    else
    {
        // Older images: only the first n stored entries count; the rest and
        // the length keep their defaults.
        for (int i = 0; i < L::kSongChainBytes; ++i)
            chain[i] = freshChainByte (i);
        // A stored length byte of 10 takes entries 0-9 from the image; entry 10 names pattern 10
        // again and the song length is the full default. Larger bytes are cut to kSongEntries, so
        // the copy stays inside the entries.
        const int n = std::min<int> (in[L::kSongEntries], L::kSongEntries);
        std::memcpy (chain, in, (size_t) n);
    }
    // Entries name bank × 16 + pattern inside the store, the length 1-64.
    for (int i = 0; i < L::kSongEntries; ++i)
        chain[i] = std::min<uint8_t> (chain[i], L::kBanks * L::kPatternsPerBank - 1);
    chain[L::kSongEntries] = std::clamp<uint8_t> (chain[L::kSongEntries], 1, L::kSongEntries);
    putPlain (L::kSongChainOffset, chain, sizeof (chain));
    position += L::kSongChainBytes;
}

void KRMPatternRecallInfoReader::read (int version, const uint8_t* buffer, int& position)
{
    // The image stores the patterns bank by bank with the chain at the end, and readPatternBody
    // moves position along, so this order must match. Motion masks are taken from the image;
    // readWithMotionMasks rebuilds them.
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            readPatternBody (version, buffer, position, b, p);
    readSongChain (version, buffer, position);
    mFilled = true;
}

void KRMPatternRecallInfoReader::readCurrentPatternWithMasks (const uint8_t* buffer, int& position, int bank,
                                                              int pattern, uint16_t discreteParam1Tracks)
{
    const uint8_t* in = buffer + position;
    uint8_t header[L::kHeaderBytes];
    // The header is clamped in a local copy, so an out-of-range value from the image never appears
    // in the block.
    std::memcpy (header, in, sizeof (header));
    clampHeaderBytes (header);
    putPlain (L::patternOffset (bank, pattern), header, sizeof (header));
    in += L::kHeaderBytes;
    for (int t = 0; t < L::kTracks; ++t)
    {
        const bool discrete = ((discreteParam1Tracks >> t) & 1) != 0;
        // Expects steps of the current size, as `in` advances by kStepBytes; readWithMotionMasks
        // checks that before it calls here.
        for (int s = 0; s < L::kSteps; ++s, in += L::kStepBytes)
            readStepWithMask (stepAt (bank, pattern, t, s), in, discrete);
    }
    position += L::kPatternBytes;
}

void KRMPatternRecallInfoReader::readWithMotionMasks (int version, const uint8_t* buffer, int& position,
                                                      uint16_t discreteParam1Tracks)
{
    if (L::storedStepBytes (version) != L::kStepBytes)
    {
        // Older forms are rebuilt step by step anyway.
        read (version, buffer, position);
        // Runs after the whole store is in, as a second pass, because readPatternBody copies
        // points without sanitising them.
        refreshAllMotionMasks (discreteParam1Tracks);
        return;
    }
    // 64 patterns of 600 kB each, read on several threads: one thread cannot
    // move 38.5 MB as fast as the memory can.
    const int start = position;
    platform::runOnThreads ((size_t) (L::kBanks * L::kPatternsPerBank), [&] (size_t i) {
        // Index 37 is bank 2, pattern 5. The source position is computed from the index as well,
        // so the patterns can be read in any order and write to separate parts of the block.
        const int b = (int) i / L::kPatternsPerBank, p = (int) i % L::kPatternsPerBank;
        int at = start + (int) i * L::kPatternBytes;
        readCurrentPatternWithMasks (buffer, at, b, p, discreteParam1Tracks);
    });
    // The threads advance their own `at`, so the shared position is moved past the patterns here,
    // before the chain is read from it.
    position = start + L::kBanks * L::kPatternsPerBank * L::kPatternBytes;
    readSongChain (version, buffer, position);
    mFilled = true;
}

void KRMPatternRecallInfoReader::readRunWithMasks (int64_t offset, const uint8_t* bytes, int64_t count,
                                                   uint16_t discreteParam1Tracks)
{
    // `offset` is the run's place in the store image, and the run is cut to the store at both
    // ends. Source bytes are found at pos - offset: a run at offset -8 begins with its byte 8.
    const int64_t end = std::min<int64_t> (offset + count, L::kStoreBytes);
    int64_t pos = std::max<int64_t> (offset, 0);
    while (pos < end)
    {
        if (pos >= L::kSongChainOffset)
        {
            // The chain is read in one go from the run that reaches its first byte. A run that
            // starts further inside it changes nothing, so the supplier must not split the chain.
            if (pos == L::kSongChainOffset)
            {
                int at = 0;
                readSongChain (L::kCurrentVersion, bytes + (pos - offset), at);
            }
            return;
        }
        const int pattern = (int) (pos / L::kPatternBytes);
        const int b = pattern / L::kPatternsPerBank, p = pattern % L::kPatternsPerBank;
        const int64_t patternStart = (int64_t) pattern * L::kPatternBytes, steps = patternStart + L::kHeaderBytes;
        // The header belongs to the run that contains its first byte and is read whole from there.
        if (pos == patternStart)
        {
            uint8_t header[L::kHeaderBytes];
            std::memcpy (header, bytes + (pos - offset), sizeof (header));
            clampHeaderBytes (header);
            putPlain (patternStart, header, sizeof (header));
        }
        // The first step that starts here, not in the run before.
        int step = pos <= steps ? 0 : (int) ((pos - steps + L::kStepBytes - 1) / L::kStepBytes);
        // The first step is rounded up: a run starting one byte into step 0 begins at step 1, and
        // one starting exactly at step 1 also begins there. A step belongs to the run in which it
        // starts and is read to its end, so the bytes given must reach that far. After the last
        // step pos stands at the next pattern.
        for (pos = steps + (int64_t) step * L::kStepBytes; pos < end && step < L::kTracks * L::kSteps;
             pos += L::kStepBytes, ++step)
        {
            // Steps are numbered through the pattern track by track: with 64 steps per track,
            // number 130 is track 2, step 2.
            const int t = step / L::kSteps;
            readStepWithMask (stepAt (b, p, t, step % L::kSteps), bytes + (pos - offset),
                              ((discreteParam1Tracks >> t) & 1) != 0);
        }
    }
}

bool KRMPatternRecallInfoReader::readWithMotionMasksInRuns (uint16_t discreteParam1Tracks,
                                                            const std::function<bool (const StoredRun&)>& runs)
{
    // The store counts as unfilled while runs arrive, and stays so when the supplier returns false
    // or throws, as part of the patterns may have been overwritten by then.
    mFilled = false;
    // The supplier is given a callback that it calls with the offset, bytes and count of each run.
    // The callback captures this object, so it must not be kept beyond the store's lifetime.
    const bool read = runs ([this, discreteParam1Tracks] (int64_t offset, const uint8_t* bytes, int64_t count) {
        readRunWithMasks (offset, bytes, count, discreteParam1Tracks);
    });
    mFilled = read;
    return read;
}

void KRMPatternRecallInfoReader::readBank (int version, const uint8_t* buffer, int& position, int banksToSkip, int bank)
{
    // banksToSkip selects the source bank in the image and `bank` the destination, so a bank can
    // be loaded into another place. Position ends behind the bank that was read, not behind the
    // image, and the song chain is not touched.
    position += (int) (banksToSkip * L::storedBankSize (version));
    for (int p = 0; p < L::kPatternsPerBank; ++p)
        readPatternBody (version, buffer, position, bank, p);
}

void KRMPatternRecallInfoReader::readPattern (int version, const uint8_t* buffer, int& position, int banksToSkip,
                                              int patternsToSkip, int bank, int pattern)
{
    // Skipping 1 bank and 3 patterns passes 19 stored patterns of this version's size. As in
    // readBank, source and destination are independent.
    position += (int) ((banksToSkip * L::kPatternsPerBank + patternsToSkip) * L::storedPatternSize (version));
    readPatternBody (version, buffer, position, bank, pattern);
}

} // namespace VELTRUM
