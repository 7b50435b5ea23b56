#pragma once
// Reverb2 (module type 10): a figure-of-eight tank reverb after Dattorro
// (1997). Input band-limiting filter, a pre-delay all-pass, four parallel
// feedback combs, four input diffusers, and a tank of two halves (decay
// all-pass, delay, damping filter, second all-pass, delay) tapped at fixed
// points for the two outputs. Every line is a ring of delay blocks taken from
// the kernel's DelayBlockPool at init; the structure runs on vectors of four
// samples, so every length is a multiple of 4 and no loop is shorter than a
// vector. Hosted only.
//
// The tables give lengths and taps in reference samples (1/44100 s); at any
// other rate they are scaled, and the two one-pole filters keep their
// corners, so the reverb decays alike at every rate. The lines are never
// cleared: each reads as silence where it has not been written since init.

#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

#include <cstdint>

namespace VELTRUM
{
/** Value ids of the Reverb2's converted record. */
enum Reverb2ValueId : int
{
    kReverb2Gain = 4,
    kReverb2Damping = 5,
    kReverb2Bandwidth = 6,
    kReverb2Decay = 7,            ///< 0.65 x the setting: the tank feedback factor
    kReverb2PredelayFeedback = 9, ///< (0.9 x the setting)²
    kReverb2PredelayForward = 10, ///< setting²
    kReverb2PredelayTime = 11     ///< setting²: share of the longest pre-delay
};

namespace reverb2
{
constexpr int kVector = 4;
constexpr int kLineCount = 12;
constexpr int kCombCount = 4;
/** Longest lines and the longest pre-delay, reference samples. */
constexpr int kMaxLine = 16384, kMaxComb = 32768;
constexpr int kMaxPredelay = 131072;

struct LineSpec
{
    float coefficient;
    int requested; ///< reference samples, rounded down to a multiple of 4
};
/** Lines 0-11: four input diffusers, then each tank half (decay all-pass,
    delay, second all-pass, delay). */
constexpr LineSpec kLines[kLineCount] = {
    { 0.75f, 210 }, { 0.75f, 158 }, { 0.625f, 562 }, { 0.625f, 410 },
    { -0.7f, 996 }, { 0.0f, 6598 }, { 0.7f, 2667 }, { 0.0f, 5512 },
    { -0.5f, 1345 }, { 0.0f, 6249 }, { 0.5f, 3936 }, { 0.0f, 4687 },
};
constexpr LineSpec kCombs[kCombCount] = { { 0.175f, 4412 }, { 0.125f, 440 }, { 0.175f, 2200 }, { 0.05f, 8888 } };

/** The output taps: line, distance behind its write (reference samples), sign. */
struct Tap
{
    int line;
    int distance;
    float sign;
};
constexpr int kTapsPerSide = 7;
constexpr Tap kLeftTaps[kTapsPerSide] = { { 9, 394, 1 }, { 9, 4407, 1 }, { 10, 2835, -1 }, { 11, 2958, 1 },
                                          { 5, 2949, -1 }, { 6, 277, -1 }, { 7, 1580, -1 } };
constexpr Tap kRightTaps[kTapsPerSide] = { { 5, 523, 1 }, { 5, 5374, 1 }, { 6, 1820, -1 }, { 7, 3961, 1 },
                                           { 9, 3128, -1 }, { 10, 496, -1 }, { 11, 179, -1 } };

/** The length a requested line gets: a multiple of 4; 0 or `longest` and more give `longest`. */
constexpr int lineLength (int requested, int longest) noexcept
{
    return requested <= 0 || requested >= longest ? longest : (requested / kVector) * kVector;
}
/** A reference length at `rate`: scaled, rounded down to a multiple of 4, at least one vector. */
constexpr int lengthAt (int referenceLength, double rate) noexcept
{
    const int n = (int) ((double) referenceLength * rate / (double) kReferenceSampleRate) / kVector * kVector;
    return n < kVector ? kVector : n;
}
/** Pre-delay length for the converted time (setting²), reference samples. */
int predelayLength (float time) noexcept;

/** Delay blocks one instance takes at `rate`: each line, each comb and the longest pre-delay. */
constexpr int blocksAt (double rate) noexcept
{
    auto blocks = [] (int floats) { return (floats + 1023) / 1024 < 1 ? 1 : (floats + 1023) / 1024; };
    int n = blocks (lengthAt (kMaxPredelay, rate));
    for (const LineSpec& l : kLines)
        n += blocks (lengthAt (lineLength (l.requested, kMaxLine), rate));
    for (const LineSpec& c : kCombs)
        n += blocks (lengthAt (lineLength (c.requested, kMaxComb), rate));
    return n;
}
} // namespace reverb2

/** One ring of floats in delay blocks; a write and a read of one vector per
    group. Positions 0..filled-1 have been written since init; the others read
    as silence. */
struct Reverb2Line
{
    float* ring;
    int32_t length;   ///< floats, a multiple of 4
    int32_t blocks;   ///< delay blocks taken
    int32_t position; ///< read and write pointer
    int32_t filled;
    float coefficient;
};

struct Reverb2Module
{
    ModuleHeader header;
    Signal* outputs[2];
    Reverb2Line lines[reverb2::kLineCount];
    Reverb2Line combs[reverb2::kCombCount];
    Reverb2Line predelay;     ///< memory for the longest pre-delay; a ring as long as the current one (one vector at least)
    bool ready;               ///< every line has its memory
    float rateScale;          ///< samples at this rate per reference sample
    float polePower;          ///< the one-pole filters' poles are raised to it (44100 / rate)
    int32_t leftTaps[reverb2::kTapsPerSide], rightTaps[reverb2::kTapsPerSide]; ///< tap distances at this rate
    float bandwidthState, dampingState[2];
    float gain;
    float offset;             ///< the anti-denormal trace, its sign turned every block
    float line10Written[reverb2::kVector];
};
static_assert (moduleRecordFits<Reverb2Module> (kModuleReverb2), "a Reverb2 fits its pool");
static_assert (4 * reverb2::blocksAt (kLargestSampleRate) <= DelayBlockPool::kBlockCount - 1,
               "the delay blocks hold a Reverb2 in each of the four slots that offer one, at every rate");

} // namespace VELTRUM
