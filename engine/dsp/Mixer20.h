#pragma once
// The mixing core of the Mixer20 module (type 33): 20 stereo inputs into the
// main pair or into one of its stereo buses, with per-input gains that glide
// 5 % of the remaining distance per block (95 % after 59 blocks) and ramp
// linearly across the block, solo and mute, and optional peak meters.
//
// Solo and mute act on inputs 0-15 (the drums) only: inputs 16-19 (the
// returns) always pass. A muted input fades out and loses its peaks; on its
// way to silence (muted or at level 0) an input is silent within 20 ms, and a
// silent input takes its gain at once.

#include "engine/model/ModuleConverters.h"
#include "engine/runtime/ModuleRuntime.h"

#include <cstdint>

namespace VELTRUM
{
constexpr int kMixer20Inputs = 20;
constexpr int kMixer20Buses = 20;
/** Inputs 0 .. this - 1 follow solo and mute. */
constexpr int kMixer20SoloInputs = 16;

/** Value ids of the Mixer20's record: input i has its four at first + 4 i. */
enum Mixer20ValueId : int
{
    kMixer20Level = 5,        ///< float gain of input i
    kMixer20Solo = 6,         ///< int, non-zero = soloed
    kMixer20Mute = 7,         ///< int, non-zero = muted
    kMixer20Destination = 8,  ///< int: 0 the main pair, k (1-19) bus k
    kMixer20ValueStride = 4,
    kMixer20Metering = 85     ///< int, non-zero = peaks are measured
};

/** The Mixer20's state after its header and output ports, in this order. */
struct Mixer20State
{
    float gains[kMixer20Inputs];            ///< current smoothed gain per input
    float inputPeaks[kMixer20Inputs][2];    ///< left, right
    float outputPeaks[2];
    float buses[kMixer20Buses][2][32];      ///< bus k left and right; bus 0 is never written
    uint8_t peaksRead;                      ///< set by the level meter: the next block clears all peaks
    uint8_t primed;                         ///< 0 until the first block has set the gains to their settings
    uint8_t busesInUse;                     ///< buses 1 up to this one (excluded) may hold the last block's sums; the rest are silent
    float masterGain;                       ///< smoothed master level as the output peaks see it
};

/** One input: a left and a right 32-sample buffer. */
struct Mixer20Input
{
    const float* left = nullptr;
    const float* right = nullptr;
};

/** The Mixer20 module: its header, the main pair's two output ports, the state. */
struct Mixer20Module
{
    ModuleHeader header;
    Signal* outputs[2];
    Mixer20State state;
};
static_assert (moduleRecordFits<Mixer20Module> (kModuleMixer20), "a Mixer20 fits its pool");

/** Zeroes gains, peaks, buses, the peaks-read flag and the master gain; the
    next block starts the gains at their settings. */
void clearMixer20 (Mixer20State& state) noexcept;

/** The bus an input's destination value names: 1-19 as stored, anything else
    (0, negative, 20 and up, as stored data may hold) the main pair (0). */
int mixer20Bus (int32_t destination) noexcept;

/** One block: mixes the 20 inputs by the record's levels, solos, mutes and
    destinations into `mainLeft`/`mainRight` and the buses, and with metering on
    keeps the input and output peaks; `masterLevel` is the master volume target.
    The main outputs are not scaled by the master gain. `sampleRate` times the
    fade of an input going silent. */
void processMixer20Core (Mixer20State& state, ValueRecordRef values, const Mixer20Input inputs[kMixer20Inputs],
                         float* mainLeft, float* mainRight, float masterLevel, float sampleRate) noexcept;

// The module routines initMixer20 and processMixer20 are declared in
// engine/runtime/ModuleRoutines.h; processMixer20 reads the master level from value id
// 5 of the levels record the globals point at (the top program's GlobalKernelLevels).
constexpr int kMasterLevelValueId = 5;

} // namespace VELTRUM
