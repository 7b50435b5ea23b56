/*
 * Keeps all patterns and the song chain in one block of bytes laid out exactly like the version-7
 * stored form. Writing is therefore a plain copy, while reading converts older layouts step by
 * step into that form. The three read operations share readPatternBody, which moves the caller's
 * position past one stored pattern; only a full read goes on to the song chain. Nothing here
 * checks buffer sizes or indices, so callers must do that first.
 */
#include "presets/KRMPatternStoreStandIn.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// 4 + 16 * 64 * 588 = 602116 bytes, which makes a bank of 16 patterns 9633856 bytes.
constexpr int64_t kPatternBytes = KRMPatternStoreIO::storedPatternSize (7);
constexpr int64_t kBankBytes = KRMPatternStoreIO::storedBankSize (7);
constexpr int kTrackBytes = KRMPatternStoreIO::kSteps * KRMPatternStoreIO::kStepBytes;
constexpr float kNoPoint = -2.0f;

// Steps per quarter-note beat by timebase index.
constexpr float kStepsPerBeat[8] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f };

void writeFloat (uint8_t* p, float v) noexcept { std::memcpy (p, &v, 4); }

// These values agree with deriveTimeSignature: timebase 5 means 4 steps per beat, so length 16 is
// 4 beats and yields 4 and 4.
void setDefaultHeader (uint8_t* h) noexcept
{
    h[0] = 5;
    h[1] = 16;
    h[2] = 4;
    h[3] = 4;
}

// Each entry holds its own index; the last byte is what readSongChain takes as the number of
// entries in use.
void setDefaultChain (uint8_t* chain) noexcept
{
    for (int i = 0; i < 64; ++i)
        chain[i] = (uint8_t) i;
    chain[64] = 64;
}

// Time signature of a pattern stored with a two-byte header.
void deriveTimeSignature (uint8_t timebase, uint8_t length, uint8_t& numerator, uint8_t& denominator) noexcept
{
    // A timebase outside the table counts as index 5, which also keeps the lookup within its 8
    // values.
    const float spb = kStepsPerBeat[timebase < 8 ? timebase : 5];
    const int beats = (int) ((float) length / spb);
    int den = 64;
    if (beats != 0)
        for (int d : { 64, 32, 16, 8, 4, 2, 1 })
            if (beats % d == 0)
            {
                // Going downwards finds the largest power of two that divides the beats; 1 divides
                // everything, so the search always ends with a match.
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
    // With timebase 5 and length 8 there are 2 beats, so den is 2 and num first becomes 4;
    // dividing by den brings it to 2.
    if (num > den && num % den == 0)
        num /= den;
    numerator = (uint8_t) num;
    denominator = (uint8_t) den;
}
} // namespace

std::unique_ptr<KRMPatternStoreIO> makeDefaultPatternStore()
{
    return std::make_unique<KRMPatternStoreStandIn>();
}

KRMPatternStoreStandIn::KRMPatternStoreStandIn() : mData ((size_t) kDataBytes)
{
    initialise();
}

// The step is 4 single bytes, an 8-byte mask and 144 floats: 4 + 8 + 576 = 588 bytes, so every
// byte is set.
void KRMPatternStoreStandIn::clearStep (uint8_t* s) noexcept
{
    s[0] = 0;
    s[1] = 0;
    s[2] = 0x80; // -128: on the grid
    s[3] = 0;
    std::memset (s + 4, 0, 8);
    for (int i = 0; i < 36 * 4; ++i)
        writeFloat (s + 12 + 4 * i, kNoPoint);
}

// Works on any buffer of kDataBytes, which lets writeInitialised fill the caller's buffer without
// touching this store. One cleared step is built and then copied into all 65536 places.
void KRMPatternStoreStandIn::initialiseInto (uint8_t* data) noexcept
{
    uint8_t cleared[kStepBytes];
    clearStep (cleared);
    for (int b = 0; b < kNumBanks; ++b)
        for (int p = 0; p < kPatternsPerBank; ++p)
        {
            uint8_t* pat = data + b * kBankBytes + p * kPatternBytes;
            setDefaultHeader (pat);
            uint8_t* s = pat + kHeaderBytes;
            for (int i = 0; i < kTracks * kSteps; ++i, s += kStepBytes)
                std::memcpy (s, cleared, kStepBytes);
        }
    setDefaultChain (data + kNumBanks * kBankBytes);
}

void KRMPatternStoreStandIn::initialise() { initialiseInto (mData.data()); }

uint8_t* KRMPatternStoreStandIn::patternHeader (int bank, int pattern) noexcept
{
    return mData.data() + bank * kBankBytes + pattern * kPatternBytes;
}

uint8_t* KRMPatternStoreStandIn::step (int bank, int pattern, int track, int stepIndex) noexcept
{
    // Bank 0, pattern 1, track 2, step 3 lies at 602116 + 4 + 2 * 37632 + 3 * 588 = 679148.
    return patternHeader (bank, pattern) + kHeaderBytes + track * kTrackBytes + stepIndex * kStepBytes;
}

uint8_t* KRMPatternStoreStandIn::songChain() noexcept { return mData.data() + kNumBanks * kBankBytes; }

void KRMPatternStoreStandIn::write (uint8_t* buffer, int& position) const
{
    std::memcpy (buffer + position, mData.data(), (size_t) kDataBytes);
    position += (int) kDataBytes;
}

void KRMPatternStoreStandIn::writeInitialised (uint8_t* buffer, int& position) const
{
    initialiseInto (buffer + position);
    position += (int) kDataBytes;
}

void KRMPatternStoreStandIn::skip (int version, const uint8_t*, int& position) const
{
    position += (int) storedStoreSize (version);
}

void KRMPatternStoreStandIn::readPatternBody (int version, const uint8_t* buffer, int& position, int bank, int pattern)
{
    uint8_t* header = patternHeader (bank, pattern);
    const uint8_t* in = buffer + position;
    if (storedHeaderBytes (version) == 4)
    {
        std::memcpy (header, in, 4);
    }
    else
    {
        header[0] = in[0];
        header[1] = in[1];
        deriveTimeSignature (in[0], in[1], header[2], header[3]);
    }
    in += storedHeaderBytes (version);

    const int stepBytes = storedStepBytes (version);
    // The lanes account for the stored step sizes: 8 + 9 * 16 = 152 bytes and 8 + 12 * 16 = 200
    // bytes.
    const int storedLanes = version <= 3 ? 9 : 12;
    for (int t = 0; t < kTracks; ++t)
        for (int s = 0; s < kSteps; ++s, in += stepBytes)
        {
            uint8_t* out = step (bank, pattern, t, s);
            if (stepBytes == kStepBytes)
            {
                std::memcpy (out, in, kStepBytes);
                continue;
            }
            // An older step fills only part of the current one. Clearing first leaves the upper
            // half of the mask at 0 and the floats beyond the stored lanes at kNoPoint, rather
            // than what the store held before.
            clearStep (out);
            std::memcpy (out, in, 4);
            std::memcpy (out + 4, in + 4, 4); // 32-bit mask into the low half
            // The lanes start at 8 in the old form but at 12 here, because the mask has grown from
            // 4 to 8 bytes.
            std::memcpy (out + 12, in + 8, (size_t) storedLanes * 16);
        }
    position += (int) storedPatternSize (version);
}

void KRMPatternStoreStandIn::readSongChain (int version, const uint8_t* buffer, int& position)
{
    uint8_t* chain = songChain();
    const uint8_t* in = buffer + position;
    if (version >= 6)
    {
        std::memcpy (chain, in, kSongChainBytes);
    }
    else
    {
        setDefaultChain (chain);
        // The cap at 64 keeps the copy off the last byte, which stays at its default. With a
        // stored count of 3, entries 0 to 2 come from the buffer and the others keep their own
        // index.
        const int n = in[64] < 64 ? in[64] : 64;
        std::memcpy (chain, in, (size_t) n);
    }
    position += kSongChainBytes;
}

void KRMPatternStoreStandIn::read (int version, const uint8_t* buffer, int& position)
{
    for (int b = 0; b < kNumBanks; ++b)
        for (int p = 0; p < kPatternsPerBank; ++p)
            readPatternBody (version, buffer, position, b, p);
    readSongChain (version, buffer, position);
}

void KRMPatternStoreStandIn::readBank (int version, const uint8_t* buffer, int& position, int banksToSkip, int bank)
{
    // Afterwards the position stands just behind the bank that was read, not at the end of the
    // stored store.
    position += (int) (banksToSkip * storedBankSize (version));
    for (int p = 0; p < kPatternsPerBank; ++p)
        readPatternBody (version, buffer, position, bank, p);
}

void KRMPatternStoreStandIn::readPattern (int version, const uint8_t* buffer, int& position,
                                          int banksToSkip, int patternsToSkip, int bank, int pattern)
{
    // Skipping 1 bank and 2 patterns passes over 1 * 16 + 2 = 18 stored patterns, sized by the
    // stored version and not by the current one.
    position += (int) ((banksToSkip * kPatternsPerBank + patternsToSkip) * storedPatternSize (version));
    readPatternBody (version, buffer, position, bank, pattern);
}

} // namespace VELTRUM
