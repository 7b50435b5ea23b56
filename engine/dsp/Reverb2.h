#pragma once
// Reverb2 (module type 10): a figure-of-eight tank reverb after Dattorro
// (1997). Input band-limiting filter, a pre-delay all-pass, four parallel
// feedback combs, four input diffusers, and a tank of two halves (decay
// all-pass, delay, damping filter, second all-pass, delay) tapped at fixed
// points for the two outputs. Every line is a ring of delay blocks taken from
// the kernel's DelayBlockPool at init; the structure runs on vectors of four
// samples, so every length is a multiple of 4 and no loop is shorter than a
// vector. Hosted only.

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
constexpr int kMaxLine = 16384, kMaxComb = 32768;
/** The longest pre-delay, samples (at any sample rate). */
constexpr int kMaxPredelay = 131072;

struct LineSpec
{
    float coefficient;
    int requested; ///< samples, rounded down to a multiple of 4
};
/** Lines 0-11: four input diffusers, then each tank half (decay all-pass,
    delay, second all-pass, delay). Lengths in samples at every sample rate. */
constexpr LineSpec kLines[kLineCount] = {
    { 0.75f, 210 }, { 0.75f, 158 }, { 0.625f, 562 }, { 0.625f, 410 },
    { -0.7f, 996 }, { 0.0f, 6598 }, { 0.7f, 2667 }, { 0.0f, 5512 },
    { -0.5f, 1345 }, { 0.0f, 6249 }, { 0.5f, 3936 }, { 0.0f, 4687 },
};
constexpr LineSpec kCombs[kCombCount] = { { 0.175f, 4412 }, { 0.125f, 440 }, { 0.175f, 2200 }, { 0.05f, 8888 } };

/** The length a requested line gets: a multiple of 4; 0 or `longest` and more give `longest`. */
constexpr int lineLength (int requested, int longest) noexcept
{
    return requested <= 0 || requested >= longest ? longest : (requested / kVector) * kVector;
}
/** Pre-delay length for the converted time (setting²). */
int predelayLength (float time) noexcept;
} // namespace reverb2

/** One ring of floats in delay blocks; a write and a read of one vector per group. */
struct Reverb2Line
{
    float* ring;
    int32_t length;   ///< floats, a multiple of 4
    int32_t blocks;   ///< delay blocks taken
    int32_t position; ///< read and write pointer
    float coefficient;
};

struct Reverb2Module
{
    ModuleHeader header;
    Signal* outputs[2];
    Reverb2Line lines[reverb2::kLineCount];
    Reverb2Line combs[reverb2::kCombCount];
    Reverb2Line predelay;     ///< memory for kMaxPredelay floats; a ring as long as the current pre-delay (one vector at least)
    bool ready;               ///< every line has its memory
    float bandwidthState, dampingState[2];
    float gain;
    float line10Written[reverb2::kVector];
};
static_assert (moduleRecordFits<Reverb2Module> (kModuleReverb2), "a Reverb2 fits its pool");

} // namespace VELTRUM
