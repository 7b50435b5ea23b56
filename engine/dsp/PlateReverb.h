#pragma once
// The Plate Reverb (module type 30): a per-sample stereo plate. A modulated
// pre-delay, a modulated all-pass, a low-pass and a high-pass stage, five
// pairs of randomly modulated damped feedback lines (the first of each pair
// feeds the left tank sum, the second the right), two chains of six
// all-passes, a width matrix and a dry blend. All of its memory lives inside
// the instance (pool class 5), laid out for the largest rate; it takes
// nothing from the kernel's memories. Hosted only.
//
// Its lines take their times in milliseconds at the running rate, and every
// position it reads is a share of its line's length, so a setting means the
// same at every rate. The rings are never cleared: a line reads as silence
// where it has not been written since init, so taking an instance clears no
// more than its fixed part (the pool's cleared head).

#include "engine/runtime/ModuleRoutines.h"

#include <cstddef>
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
/** Ring capacities, samples at the largest rate: the pre-delay's second, a
    tank line (the longest is 55.1 ms), an all-pass (the longest is 16.5 ms). */
constexpr int kPredelayCapacity = 192000;
constexpr int kLineCapacity = 10752;
constexpr int kAllpassCapacity = 3264;
constexpr int kPairs = 5;
constexpr int kChainLength = 6;
constexpr int kAllpasses = 1 + 2 * kChainLength;
constexpr int kDecayEntries = 11;
constexpr float kAllpassGain = 0.68f;
/** Floats of ring memory an instance holds. */
constexpr int kMemoryFloats = kPredelayCapacity + 2 * kPairs * kLineCapacity + kAllpasses * kAllpassCapacity;

/** Decay table entry k: the line time in ms and its feedback gain at 44.1 kHz. */
struct DecayEntry
{
    float milliseconds;
    float gain;
};
DecayEntry decayEntry (int k) noexcept;

/** The rings in the order init carves them from the instance's memory: the
    pre-delay, the tank lines A0, B0 .. A4, B4, the modulated all-pass, then
    the chains' all-passes left 0, right 0, left 1 ... */
constexpr int kPredelayRing = 0, kFirstTankRing = 1, kModulatedAllpassRing = kFirstTankRing + 2 * kPairs,
              kFirstChainRing = kModulatedAllpassRing + 1, kRings = kFirstChainRing + 2 * kChainLength;
struct RingPlan
{
    float milliseconds;
    int capacity;
};
RingPlan ringPlan (int ring) noexcept;

/** The bytes of an instance, from its start, that it uses at a rate: its
    fixed part and the rings carved for that rate. The rest of its memory is
    never read or written there. */
size_t bytesInUseAt (float sampleRate) noexcept;

/** The 15-bit random generator the plate's modulation and noise use: uniform
    integers 0..32767 from a linear congruential sequence. Its own, so that the
    range is the same on every platform. */
struct Random15
{
    static constexpr uint32_t kMultiplier = 214013u, kIncrement = 2531011u;
    uint32_t state = 1;
    /** The draw a state gives. */
    static int valueOf (uint32_t s) noexcept { return (int) ((s >> 16) & 0x7FFFu); }
    int next() noexcept
    {
        state = state * kMultiplier + kIncrement;
        return valueOf (state);
    }
};
} // namespace plate

/** A ring of the instance's memory. Positions 0..filled-1 have been written
    since init; the others read as silence. */
struct PlateRing
{
    float* ring;
    int32_t length;
    int32_t write;
    int32_t filled;
};

struct PlateLine
{
    PlateRing r;
    float feedbackGain;
    float interpolation; ///< all-pass interpolation state
    float damping;       ///< damping filter state
};

struct PlateAllpass
{
    PlateRing r;
    float gain;
    float interpolation;
};

struct PlateModulator
{
    int32_t counter;
    /** Samples until the counter next reaches a multiple of the period drawn
        last (-1: never); the period itself is needed only when it is drawn. */
    int32_t untilDraw;
    float target, state;
};

struct PlateFilterStage
{
    float lastCutoff;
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
    float rateScale;     ///< samples at this rate per sample at 44.1 kHz
    float modulatorCoefficient, modulatorNormaliser;
    float dampingPower;  ///< the damping poles are raised to it (44100 / rate)
    plate::Random15 random;
    PlateFilterStage lowPass, highPass;
    PlateModulator modulators[2 * plate::kPairs];
    PlateAllpass modulatedAllpass;
    PlateAllpass leftChain[plate::kChainLength], rightChain[plate::kChainLength];
    PlateLine predelay;
    PlateLine tank[2 * plate::kPairs]; ///< A0, B0, A1, B1, ...
    alignas (16) float memory[plate::kMemoryFloats]; ///< every ring, carved at init
};
static_assert (moduleRecordFits<PlateReverbModule> (kModulePlateReverb), "a Plate Reverb fits its pool");
static_assert (offsetof (PlateReverbModule, memory) <= (size_t) moduleClearedBytes (getModulePoolClass (kModulePlateReverb)),
               "taking an instance clears its whole fixed part");
static_assert (modulePayloadBytes (getModulePoolClass (kModulePlateReverb)) - sizeof (PlateReverbModule) < 4096,
               "the class-5 pool is sized for the Plate Reverb, which alone takes from it");

} // namespace VELTRUM
