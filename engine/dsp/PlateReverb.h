#pragma once
// The Plate Reverb (module type 30): a per-sample stereo plate. A modulated
// pre-delay, a modulated all-pass, a low-pass and a high-pass stage, five
// pairs of randomly modulated damped feedback lines (the first of each pair
// feeds the left tank sum, the second the right), two chains of six
// all-passes, a width matrix and a dry blend. All of its memory lives inside
// the instance (about 4.4 MB, pool class 5); it takes nothing from the
// kernel's memories. Hosted only.

#include "engine/runtime/ModuleRoutines.h"

#include <cstdint>

namespace VELTRUM
{
/** Value ids of the Plate Reverb's converted record. */
enum PlateReverbValueId : int
{
    kPlateRoomSize = 4,
    kPlatePreDelay = 5, ///< p: the pre-delay is p² of one second
    kPlateDamp = 6,
    kPlateLowCut = 7,
    kPlateHighCut = 8,
    kPlateStereo = 9,   ///< width w
    kPlateDry = 10,     ///< r: the dry input is added times 1.5 r²
    kPlateWet = 11      ///< v: the tank output is scaled by v²
};

namespace plate
{
constexpr int kLineCapacity = 96000;   ///< samples of a delay line (one second at 96 kHz)
constexpr int kAllpassCapacity = 4096;
constexpr int kPairs = 5;
constexpr int kChainLength = 6;
constexpr int kDecayEntries = 11;
constexpr float kAllpassGain = 0.68f;

/** Decay table entry k: the line time in ms and its feedback gain at 44.1 kHz. */
struct DecayEntry
{
    float milliseconds;
    float gain;
};
DecayEntry decayEntry (int k) noexcept;

/** The 15-bit random generator the plate's modulation and noise use: uniform
    integers 0..32767 from a linear congruential sequence. Its own, so that the
    range is the same on every platform. */
struct Random15
{
    uint32_t state = 1;
    int next() noexcept
    {
        state = state * 214013u + 2531011u;
        return (int) ((state >> 16) & 0x7FFFu);
    }
};
} // namespace plate

struct PlateLine
{
    float feedbackGain;
    int32_t length;
    int32_t write;
    float interpolation; ///< all-pass interpolation state
    float damping;       ///< damping filter state
    float ring[plate::kLineCapacity];
};

struct PlateAllpass
{
    float gain;
    int32_t length;
    int32_t write;
    float interpolation;
    float ring[plate::kAllpassCapacity];
};

struct PlateModulator
{
    int32_t counter, period;
    float target, state;
};

struct PlateFilterStage
{
    float lastCutoff;
    float rateFactor;
    float q, g;
    float previousIn, e1, previousE1, e2;
};

struct PlateReverbModule
{
    ModuleHeader header;
    Signal* outputs[2];  ///< the Effect module sets both; the graph sees one port
    float sampleRate;
    float smoothing;     ///< c = sample rate / 147
    float size, level;   ///< smoothed s and v
    plate::Random15 random;
    PlateFilterStage lowPass, highPass;
    PlateModulator modulators[2 * plate::kPairs];
    PlateAllpass modulatedAllpass;
    PlateAllpass leftChain[plate::kChainLength], rightChain[plate::kChainLength];
    PlateLine predelay;
    PlateLine tank[2 * plate::kPairs]; ///< A0, B0, A1, B1, ...
};
static_assert (moduleRecordFits<PlateReverbModule> (kModulePlateReverb), "a Plate Reverb fits its pool");

} // namespace VELTRUM
