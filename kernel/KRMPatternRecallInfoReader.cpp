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
    return (uint64_t) load32 (step + L::kMaskOffset) | (uint64_t) load32 (step + L::kMaskOffset + 4) << 32;
}

void storeMask (uint8_t* step, uint64_t mask) noexcept
{
    store32 (step + L::kMaskOffset, (uint32_t) mask);
    store32 (step + L::kMaskOffset + 4, (uint32_t) (mask >> 32));
}

void copyOut (const uint8_t* shared, uint8_t* out, size_t n) noexcept
{
    size_t i = 0;
    for (; i < n && ((uintptr_t) (shared + i) & 3u) != 0; ++i)
        out[i] = load8 (shared + i);
    for (; i + 4 <= n; i += 4)
    {
        const uint32_t w = load32 (shared + i);
        std::memcpy (out + i, &w, 4);
    }
    for (; i < n; ++i)
        out[i] = load8 (shared + i);
}

void copyIn (uint8_t* shared, const uint8_t* in, size_t n) noexcept
{
    size_t i = 0;
    for (; i < n && ((uintptr_t) (shared + i) & 3u) != 0; ++i)
        store8 (shared + i, in[i]);
    for (; i + 4 <= n; i += 4)
    {
        uint32_t w;
        std::memcpy (&w, in + i, 4);
        store32 (shared + i, w);
    }
    for (; i < n; ++i)
        store8 (shared + i, in[i]);
}
} // namespace sharedbytes

using namespace sharedbytes;

namespace
{
void setDefaultHeader (uint8_t* h) noexcept
{
    store8 (h + 0, L::kDefaultTimebase);
    store8 (h + 1, L::kDefaultLength);
    store8 (h + 2, L::kDefaultNumerator);
    store8 (h + 3, L::kDefaultDenominator);
}

void setDefaultChain (uint8_t* chain) noexcept
{
    for (int i = 0; i < L::kSongEntries; ++i)
        store8 (chain + i, (uint8_t) i);
    store8 (chain + L::kSongEntries, (uint8_t) L::kSongEntries);
}

// Values the player divides by or indexes with must be in range, whatever a
// stored image holds: timebase 0-10, length 1-64, a time signature of at least 1/1.
void clampHeader (uint8_t* h) noexcept
{
    store8 (h + 0, std::min<uint8_t> (load8 (h + 0), L::kTimebases - 1));
    store8 (h + 1, std::clamp<uint8_t> (load8 (h + 1), 1, L::kSteps));
    store8 (h + 2, std::max<uint8_t> (load8 (h + 2), 1));
    store8 (h + 3, std::max<uint8_t> (load8 (h + 3), 1));
}

// Time signature of a pattern stored with a two-byte header.
void deriveTimeSignature (uint8_t timebase, uint8_t length, uint8_t& numerator, uint8_t& denominator) noexcept
{
    const int beats = (int) ((float) length / (float) L::stepsPerBeat (timebase));
    int den = 64;
    if (beats != 0)
        for (int d : { 64, 32, 16, 8, 4, 2, 1 })
            if (beats % d == 0)
            {
                den = d;
                break;
            }
    int num = 0;
    for (int n = 64; n >= 1; --n)
        if (n * den <= length)
        {
            num = n;
            break;
        }
    if (num > den && num % den == 0)
        num /= den;
    numerator = (uint8_t) num;
    denominator = (uint8_t) den;
}

bool isEmptyStep (const uint8_t* step) noexcept
{
    return load8 (step + L::kTrig) == 0 && load8 (step + L::kAccent) == 0;
}

// A point that is not a usable value 0..1 counts as no point.
float sanitisedPoint (float v) noexcept
{
    return (v < 0.0f || v > 1.0f || (v > 0.0f && v < 0.00001f)) ? L::kNoPoint : v;
}
} // namespace

//==============================================================================
void KRMPatternRecallInfoReader::FreeWords::operator() (uint32_t* w) const noexcept { std::free (w); }

KRMPatternRecallInfoReader::KRMPatternRecallInfoReader() : KRMPatternRecallInfoReader (FilledLater {})
{
    initialisePatternStore();
}

KRMPatternRecallInfoReader::KRMPatternRecallInfoReader (FilledLater)
    // 38.5 MB from calloc: fresh pages are zero already, where a cleared
    // allocation would write every page once before the patterns are set up.
    : mWords (static_cast<uint32_t*> (std::calloc ((L::kStoreBytes + 3) / 4, sizeof (uint32_t))))
{
    if (mWords == nullptr)
        throw std::bad_alloc();
    mData = reinterpret_cast<uint8_t*> (mWords.get());
    // Every byte is written before the store is used: committed in one go,
    // its pages come in without nine thousand faults. (Not in huge pages: the
    // audio thread reads the store, and the system's later folding of small
    // pages into huge ones would stall it.)
    platform::commitMemory (mData, L::kStoreBytes);
}

KRMPatternRecallInfoReader::~KRMPatternRecallInfoReader() = default;

void KRMPatternRecallInfoReader::clearStepRecord (uint8_t* step) noexcept
{
    store8 (step + L::kTrig, 0);
    store8 (step + L::kAccent, 0);
    clearStepMotion (step);
}

void KRMPatternRecallInfoReader::clearStepMotion (uint8_t* step) noexcept
{
    store8 (step + L::kRepeat, 0);
    store8 (step + L::kPosition, L::kPositionOnGrid);
    storeMask (step, 0);
    for (int i = 0; i < L::kLanes * L::kPointsPerStep; ++i)
        storeFloat (step + L::kPointsOffset + 4 * i, L::kNoPoint);
}

void KRMPatternRecallInfoReader::clearStepLane (uint8_t* step, int lane) noexcept
{
    if (lane >= 0 && lane < L::kLanes)
    {
        for (int k = 0; k < L::kPointsPerStep; ++k)
            storeFloat (step + L::pointOffset (lane, k), L::kNoPoint);
        storeMask (step, loadMask (step) & ~(uint64_t (1) << lane));
    }
    else if (lane == L::kLaneRepeat)
        store8 (step + L::kRepeat, 0);
    else if (lane == L::kLanePosition)
        store8 (step + L::kPosition, L::kPositionOnGrid);
}

void KRMPatternRecallInfoReader::initialisePatternStore()
{
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            resetPatternAt ((uint8_t) b, (uint8_t) p, true);
    setDefaultChain (songChain());
    mFilled = true;
}

//==============================================================================
// Reads

uint8_t KRMPatternRecallInfoReader::getPatternTimebase (uint8_t b, uint8_t p) const { return load8 (headerAt (b, p) + 0); }
uint8_t KRMPatternRecallInfoReader::getPatternLength (uint8_t b, uint8_t p) const { return load8 (headerAt (b, p) + 1); }
uint8_t KRMPatternRecallInfoReader::getStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return load8 (stepAt (b, p, t, s) + L::kRepeat); }
uint8_t KRMPatternRecallInfoReader::getStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return load8 (stepAt (b, p, t, s) + L::kPosition); }
uint8_t KRMPatternRecallInfoReader::getStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return load8 (stepAt (b, p, t, s) + L::kTrig); }
uint8_t KRMPatternRecallInfoReader::getStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t) const { return load8 (stepAt (b, p, t, s) + L::kAccent); }

uint8_t KRMPatternRecallInfoReader::getSongLength() const { return load8 (songChain() + L::kSongEntries); }
void KRMPatternRecallInfoReader::setSongLength (uint8_t n) { store8 (songChain() + L::kSongEntries, n); }
uint8_t KRMPatternRecallInfoReader::getSongEntry (uint8_t i) const { return load8 (songChain() + i); }
void KRMPatternRecallInfoReader::setSongEntry (uint8_t i, uint8_t v) { store8 (songChain() + i, v); }

bool KRMPatternRecallInfoReader::isPatternEmpty (uint8_t b, uint8_t p) const
{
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
// The whole block copied out on several threads, a pattern's worth each.
void copyStoreOut (const uint8_t* data, uint8_t* out) noexcept
{
    constexpr size_t kPieces = (size_t) (L::kBanks * L::kPatternsPerBank);
    static_assert (L::kPatternBytes % 4 == 0, "pieces start on whole words");
    platform::runOnThreads (kPieces + 1, [&] (size_t i) {
        const size_t from = i * (size_t) L::kPatternBytes;
        const size_t to = i < kPieces ? from + (size_t) L::kPatternBytes : kPatternStoreBytes;
        copyOut (data + from, out + from, to - from);
    });
}
} // namespace

void KRMPatternRecallInfoReader::copyPatternData (uint8_t* out) const { copyStoreOut (mData, out); }
void KRMPatternRecallInfoReader::restorePatternData (const uint8_t* in) { copyIn (mData, in, kPatternStoreBytes); }

//==============================================================================
// Edits

void KRMPatternRecallInfoReader::setStepOn (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { store8 (stepAt (b, p, t, s) + L::kTrig, v); }
void KRMPatternRecallInfoReader::setStepByte1 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { store8 (stepAt (b, p, t, s) + L::kAccent, v); }
void KRMPatternRecallInfoReader::setStepByte2 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { store8 (stepAt (b, p, t, s) + L::kPosition, v); }
void KRMPatternRecallInfoReader::setStepByte3 (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t v) { store8 (stepAt (b, p, t, s) + L::kRepeat, v); }

void KRMPatternRecallInfoReader::setStepOnAndPosition (uint8_t b, uint8_t p, uint8_t s, uint8_t t, uint8_t trig, uint8_t position)
{
    uint8_t* step = stepAt (b, p, t, s);
    store8 (step + L::kTrig, trig);
    store8 (step + L::kPosition, position);
}

void KRMPatternRecallInfoReader::setPatternTimebase (uint8_t b, uint8_t p, uint8_t index) { store8 (headerAt (b, p) + 0, index); }
void KRMPatternRecallInfoReader::setPatternLength (uint8_t b, uint8_t p, uint8_t steps) { store8 (headerAt (b, p) + 1, steps); }

void KRMPatternRecallInfoReader::setPatternTimeSignature (uint8_t b, uint8_t p, uint8_t numerator, uint8_t denominator)
{
    store8 (headerAt (b, p) + 2, numerator);
    store8 (headerAt (b, p) + 3, denominator);
}

void KRMPatternRecallInfoReader::getPatternTimeSignature (uint8_t b, uint8_t p, uint8_t& numerator, uint8_t& denominator) const
{
    numerator = load8 (headerAt (b, p) + 2);
    denominator = load8 (headerAt (b, p) + 3);
}

float KRMPatternRecallInfoReader::getLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k) const
{
    return stepPoint (stepAt (b, p, t, s), lane, k);
}

void KRMPatternRecallInfoReader::setLanePoint (uint8_t b, uint8_t p, uint8_t t, uint8_t s, int lane, uint8_t k, float v)
{
    storeFloat (stepAt (b, p, t, s) + L::pointOffset (lane, k), v);
}

uint64_t KRMPatternRecallInfoReader::getLaneMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s) const
{
    return loadMask (stepAt (b, p, t, s));
}

void KRMPatternRecallInfoReader::updateMotionMask (uint8_t b, uint8_t p, uint8_t t, uint8_t s, uint64_t laneBits, float value)
{
    uint8_t* step = stepAt (b, p, t, s);
    const uint64_t mask = loadMask (step);
    if (value != L::kNoPoint)
    {
        storeMask (step, mask | laneBits);
        return;
    }
    int lane = 0;
    while (lane < L::kLanes && (laneBits & (uint64_t (1) << lane)) == 0)
        ++lane;
    if (lane == L::kLanes)
        lane = 0;
    for (int k = 0; k < L::kPointsPerStep; ++k)
        if (stepPoint (step, lane, k) != L::kNoPoint)
            return;
    storeMask (step, mask & ~laneBits);
}

bool KRMPatternRecallInfoReader::trackHasLaneData (uint8_t b, uint8_t p, uint8_t t, int lane) const
{
    for (int s = 0; s < L::kSteps; ++s)
    {
        const uint8_t* step = stepAt (b, p, t, s);
        if (lane >= 0 && lane < L::kLanes)
        {
            if ((loadMask (step) >> lane) & 1u)
                return true;
        }
        else if (lane == L::kLaneRepeat)
        {
            if (load8 (step + L::kRepeat) != 0)
                return true;
        }
        else if (lane == L::kLanePosition)
        {
            if (load8 (step + L::kPosition) != L::kPositionOnGrid)
                return true;
        }
        else if (lane == L::kLaneTrig)
        {
            if (load8 (step + L::kTrig) != 0)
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
    if (withDefaults)
        setDefaultHeader (headerAt (b, p));
    for (int t = 0; t < L::kTracks; ++t)
        clearTrackSteps (b, p, (uint8_t) t);
}

void KRMPatternRecallInfoReader::resetBank (uint8_t b, bool withDefaults)
{
    for (int p = 0; p < L::kPatternsPerBank; ++p)
        resetPatternAt (b, (uint8_t) p, withDefaults);
}

namespace
{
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
    uint64_t mask = 0;
    for (int lane = 0; lane < L::kLanes; ++lane)
    {
        const int points = countedPoints (lane, param1IsDiscrete);
        for (int k = 0; k < points; ++k)
        {
            uint8_t* at = step + L::pointOffset (lane, k);
            const float stored = loadFloat (at);
            const float v = sanitisedPoint (stored);
            if (std::memcmp (&v, &stored, sizeof (v)) != 0)
                storeFloat (at, v);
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
    uint64_t mask = 0;
    for (int lane = 0; lane < L::kLanes; ++lane)
    {
        const int counted = countedPoints (lane, param1IsDiscrete);
        bool any = false;
        for (int k = 0; k < counted; ++k)
            any |= points[lane * L::kPointsPerStep + k] != L::kNoPoint;
        mask |= uint64_t (any) << lane;
    }
    copyIn (step, stored, L::kMaskOffset);
    storeMask (step, mask);
    copyIn (step + L::kPointsOffset, reinterpret_cast<const uint8_t*> (points), sizeof (points));
}
} // namespace

void KRMPatternRecallInfoReader::refreshTrackMotionMasks (uint8_t t, bool param1IsDiscrete)
{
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
// Stored form

void KRMPatternRecallInfoReader::write (uint8_t* buffer, int& position) const
{
    copyStoreOut (mData, buffer + position);
    position += L::kStoreBytes;
}

void KRMPatternRecallInfoReader::writeInitialised (uint8_t* buffer, int& position)
{
    // The same bytes a fresh store holds, built straight into the buffer.
    uint8_t cleared[L::kStepBytes];
    std::memset (cleared, 0, sizeof (cleared));
    cleared[L::kPosition] = L::kPositionOnGrid;
    for (int i = 0; i < L::kLanes * L::kPointsPerStep; ++i)
        std::memcpy (cleared + L::kPointsOffset + 4 * i, &L::kNoPoint, 4);

    uint8_t* out = buffer + position;
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
        {
            uint8_t* pattern = out + L::patternOffset (b, p);
            const uint8_t header[L::kHeaderBytes] = { L::kDefaultTimebase, L::kDefaultLength, L::kDefaultNumerator,
                                                      L::kDefaultDenominator };
            std::memcpy (pattern, header, sizeof (header));
            for (int i = 0; i < L::kTracks * L::kSteps; ++i)
                std::memcpy (pattern + L::kHeaderBytes + i * L::kStepBytes, cleared, L::kStepBytes);
        }
    uint8_t* chain = out + L::kSongChainOffset;
    for (int i = 0; i < L::kSongEntries; ++i)
        chain[i] = (uint8_t) i;
    chain[L::kSongEntries] = (uint8_t) L::kSongEntries;
    position += L::kStoreBytes;
}

void KRMPatternRecallInfoReader::skip (int version, const uint8_t*, int& position) const
{
    position += (int) L::storedStoreSize (version);
}

void KRMPatternRecallInfoReader::readPatternBody (int version, const uint8_t* buffer, int& position, int bank, int pattern)
{
    uint8_t* header = headerAt (bank, pattern);
    const uint8_t* in = buffer + position;
    if (L::storedStepBytes (version) == L::kStepBytes)
    {
        // The current layout is the block itself.
        copyIn (header, in, (size_t) L::kPatternBytes);
    }
    else
    {
        const int headerBytes = L::storedHeaderBytes (version);
        if (headerBytes == L::kHeaderBytes)
            copyIn (header, in, L::kHeaderBytes);
        else
        {
            // The time signature of a two-byte header follows from the
            // (clamped) timebase and length.
            const uint8_t timebase = std::min<uint8_t> (in[0], L::kTimebases - 1);
            const uint8_t length = std::clamp<uint8_t> (in[1], 1, L::kSteps);
            uint8_t numerator = 0, denominator = 0;
            deriveTimeSignature (timebase, length, numerator, denominator);
            const uint8_t derived[L::kHeaderBytes] = { timebase, length, numerator, denominator };
            copyIn (header, derived, L::kHeaderBytes);
        }

        const uint8_t* stored = in + headerBytes;
        const int stepBytes = L::storedStepBytes (version);
        const size_t laneBytes = (size_t) L::storedLanes (version) * L::kLaneBytes;
        for (int t = 0; t < L::kTracks; ++t)
            for (int s = 0; s < L::kSteps; ++s, stored += stepBytes)
            {
                // Fields an old layout lacks get their cleared values; each
                // byte of the step is written once.
                uint8_t* step = stepAt (bank, pattern, t, s);
                copyIn (step, stored, 4);
                copyIn (step + L::kMaskOffset, stored + 4, 4); // 32-bit mask into the low half
                store32 (step + L::kMaskOffset + 4, 0);
                copyIn (step + L::kPointsOffset, stored + 8, laneBytes);
                for (size_t at = L::kPointsOffset + laneBytes; at < (size_t) L::kStepBytes; at += 4)
                    storeFloat (step + at, L::kNoPoint);
            }
    }
    clampHeader (header);
    position += (int) L::storedPatternSize (version);
}

void KRMPatternRecallInfoReader::readSongChain (int version, const uint8_t* buffer, int& position)
{
    uint8_t* chain = songChain();
    const uint8_t* in = buffer + position;
    if (version >= 6)
    {
        for (int i = 0; i < L::kSongEntries; ++i)
            store8 (chain + i, in[i]);
        store8 (chain + L::kSongEntries, in[L::kSongEntries]);
    }
    else
    {
        // Older images: only the first n stored entries count; the rest and
        // the length keep their defaults.
        setDefaultChain (chain);
        const int n = std::min<int> (in[L::kSongEntries], L::kSongEntries);
        for (int i = 0; i < n; ++i)
            store8 (chain + i, in[i]);
    }
    // Entries name bank × 16 + pattern inside the store, the length 1-64.
    for (int i = 0; i < L::kSongEntries; ++i)
        store8 (chain + i, std::min<uint8_t> (load8 (chain + i), L::kBanks * L::kPatternsPerBank - 1));
    store8 (chain + L::kSongEntries, std::clamp<uint8_t> (load8 (chain + L::kSongEntries), 1, L::kSongEntries));
    position += L::kSongChainBytes;
}

void KRMPatternRecallInfoReader::read (int version, const uint8_t* buffer, int& position)
{
    for (int b = 0; b < L::kBanks; ++b)
        for (int p = 0; p < L::kPatternsPerBank; ++p)
            readPatternBody (version, buffer, position, b, p);
    readSongChain (version, buffer, position);
    mFilled = true;
}

void KRMPatternRecallInfoReader::readCurrentPatternWithMasks (const uint8_t* buffer, int& position, int bank,
                                                              int pattern, uint16_t discreteParam1Tracks)
{
    uint8_t* header = headerAt (bank, pattern);
    const uint8_t* in = buffer + position;
    copyIn (header, in, L::kHeaderBytes);
    clampHeader (header);
    in += L::kHeaderBytes;
    for (int t = 0; t < L::kTracks; ++t)
    {
        const bool discrete = ((discreteParam1Tracks >> t) & 1) != 0;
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
        refreshAllMotionMasks (discreteParam1Tracks);
        return;
    }
    // 64 patterns of 600 kB each, read on several threads: one thread cannot
    // move 38.5 MB as fast as the memory can.
    const int start = position;
    platform::runOnThreads ((size_t) (L::kBanks * L::kPatternsPerBank), [&] (size_t i) {
        const int b = (int) i / L::kPatternsPerBank, p = (int) i % L::kPatternsPerBank;
        int at = start + (int) i * L::kPatternBytes;
        readCurrentPatternWithMasks (buffer, at, b, p, discreteParam1Tracks);
    });
    position = start + L::kBanks * L::kPatternsPerBank * L::kPatternBytes;
    readSongChain (version, buffer, position);
    mFilled = true;
}

void KRMPatternRecallInfoReader::readBank (int version, const uint8_t* buffer, int& position, int banksToSkip, int bank)
{
    position += (int) (banksToSkip * L::storedBankSize (version));
    for (int p = 0; p < L::kPatternsPerBank; ++p)
        readPatternBody (version, buffer, position, bank, p);
}

void KRMPatternRecallInfoReader::readPattern (int version, const uint8_t* buffer, int& position, int banksToSkip,
                                              int patternsToSkip, int bank, int pattern)
{
    position += (int) ((banksToSkip * L::kPatternsPerBank + patternsToSkip) * L::storedPatternSize (version));
    readPatternBody (version, buffer, position, bank, pattern);
}

} // namespace VELTRUM
