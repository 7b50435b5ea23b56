#pragma once
// The pulse generator's block (squares and triangles of the clean model), as a
// lane: the two parabolic saws' phase chain, the width and amplitude ramps, the
// output from the ring's lagged block and the triangle's integrator. The
// Oscillator prepares its lane and takes the result back; the lanes of several
// voices' oscillators run side by side, each giving the bytes it gives alone.

#include "tables/DspConstants.h"

namespace VELTRUM
{

struct OscillatorLaneJob
{
    alignas (16) float frequency[kBlockSamples] {}; ///< Hz, per sample
    alignas (16) float lagged[kBlockSamples] {};    ///< the ring's block the output lags by
    alignas (16) float naive[kBlockSamples] {};     ///< afterwards: the block for the ring
    float* out = nullptr;                           ///< 32 samples
    float sampleRate = 44100.0f;
    float widthFrom = 0.5f;     ///< the width ramp: its first value and step
    float widthStep = 0.0f;
    float amplitudeFrom = 1.0f; ///< the amplitude ramp likewise
    float amplitudeStep = 0.0f;
    float outputScale = 1.0f;
    float phase = 0.0f;         ///< the first saw's phase; the block's last afterwards
    float aheadPhase = 0.0f;    ///< afterwards: the second saw's last phase
    float previous[2] {};       ///< each saw's last parabola, likewise
    bool triangle = false;      ///< the output is integrated into a triangle
    float integrator = 0.0f;    ///< the triangle's two memories, likewise
    float highPass = 0.0f;
    float triangleStep = 0.0f;  ///< the integration step per Hz
    float triangleCoefficient = 0.0f;
};

/** One lane on its own: the reference the vector paths match. */
void runOscillatorLane (OscillatorLaneJob& job) noexcept;

/** `count` lanes side by side on the chosen vector path. */
void runOscillatorLanes (OscillatorLaneJob* jobs, int count) noexcept;

namespace oscillator_lanes
{
/** The vector paths, four or eight lanes at a time; `real` lanes of the group
    are jobs, the rest padding. A lane that needs one of the reference's rarer
    branches (a phase or step out of the plain range, a triangle near zero)
    runs as the reference, from the start it was given. */
void runSse2 (OscillatorLaneJob* const* jobs, int real) noexcept;
void runAvx2 (OscillatorLaneJob* const* jobs, int real) noexcept;
} // namespace oscillator_lanes

} // namespace VELTRUM
