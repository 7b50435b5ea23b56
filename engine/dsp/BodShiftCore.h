#pragma once
// The body shifter: a frequency shifter that moves every partial of its input
// by the same number of hertz. Two chains of five first-order all-pass sections
// split the input into a pair 90 degrees apart; a quadrature oscillator turns
// the pair into the up-shifted and the down-shifted signals, and a third
// output mixes the two. The oscillator is a phase accumulator: its pair is
// always exactly 90 degrees apart at amplitude 0.5, however the shift moves.

#include "engine/model/ModuleConverters.h"

namespace VELTRUM
{

/** Value ids of the BodShift record. */
enum BodShiftValueId : int
{
    kBodShiftRange = 4,     ///< int 0 .. 4
    kBodShiftPosition = 5,  ///< "freq" position 0 .. 1
    kBodShiftFrequency = 6, ///< Hz, the converted shift
    kBodShiftMixture = 7    ///< 0 up-shifted .. 1 down-shifted
};

constexpr int kBodShiftSections = 5;
constexpr float kBodShiftMaxHz = 5000.0f;

struct AllpassSection
{
    float mInput1 = 0.0f;
    float mOutput1 = 0.0f;
};

struct BodShiftState
{
    double mPhase = 0.0; ///< of the quadrature oscillator, radians 0 .. 2 pi
    float mU = 0.5f;     ///< its last pair: 0.5 cos, 0.5 sin of the phase
    float mV = 0.0f;
    AllpassSection mChain1[kBodShiftSections];
    AllpassSection mChain2[kBodShiftSections];
};

/** Oscillator at (0.5, 0) and both all-pass chains cleared. */
void initBodShiftState (BodShiftState& state) noexcept;

/** The shift in Hz: unmodulated, the record's frequency; modulated by m, by range
    (0: 1024^m x base, 1-4: m x 5, 50, 500, 5000 + base, others 0), held to +-5000 Hz. */
float bodShiftFrequency (int range, float baseHz, bool modulated, float m) noexcept;

/** One block: x (32 samples, already scaled) into up (output 0), down (output 1) and
    their mix (output 2); any output may be null. False when the all-pass chains
    ended the block non-finite or run away (a NaN or a runaway came in): the state
    is then back at its start and the block's outputs are silent. */
bool processBodShiftBlock (BodShiftState& state, const float* x, float shiftHz, float mixture,
                           float sampleRate, float* up, float* down, float* mix) noexcept;

} // namespace VELTRUM
