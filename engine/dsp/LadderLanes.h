#pragma once
// The plain ladder's per-sample recursion for one block, as a lane: the ladder
// state, the block's input and output and the values the recursion reads. A
// voice filter prepares its lane and takes the result back (Filter); the lanes
// of several voices run side by side, four to a vector on SSE2 and eight on
// AVX2, and give each voice the bytes its lane gives run alone.

#include "engine/dsp/LadderFilter.h"
#include "tables/DspTables.h"

namespace VELTRUM
{

struct LadderLaneJob
{
    LadderLane* lane = nullptr;  ///< the stages, taken and given back
    const float* in = nullptr;   ///< 32 samples
    float* out = nullptr;        ///< 32 samples: the mode's mix of input and stages, times the gain
    float inputGain = 0.0f;
    float noise = 0.0f;          ///< added to every input sample
    float compensation = 0.0f;   ///< resonance compensation C
    float resonance = 0.0f;      ///< at the start; the block's last value afterwards
    float resonanceTarget = 0.0f;
    float resonanceGlide = 0.0f; ///< share of the gap the resonance closes per sample
    float g = 0.0f;              ///< stage coefficient at the first sample
    float gStep = 0.0f;          ///< its change per sample
    LadderMix mix {};
    float gain = 0.0f;           ///< output gain at the start; its last value afterwards
    float gainTarget = 0.0f;     ///< the gain glides toward it by resonanceGlide per sample

    // Kept for the filter that prepared the lane; the recursion does not read it.
    float gTarget = 0.0f;
};

/** One lane on its own: the reference every vector path matches. A block whose
    stages come near zero runs again with the denormal flush, from the same start. */
void runLadderLane (LadderLaneJob& job) noexcept;

/** `count` lanes side by side on the chosen vector path (VectorPath.h). */
void runLadderLanes (LadderLaneJob* jobs, int count) noexcept;

namespace ladder_lanes
{
/** The vector paths, four or eight lanes at a time; `real` lanes of the group
    are jobs, the rest are padding the caller made. */
void runSse2 (LadderLaneJob* const* jobs, int real) noexcept;
void runAvx2 (LadderLaneJob* const* jobs, int real) noexcept;
} // namespace ladder_lanes

} // namespace VELTRUM
