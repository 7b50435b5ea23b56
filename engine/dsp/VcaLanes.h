#pragma once
// The Vca's per-sample recursion for one block, as a lane: the gain glide with
// its flush to zero and the DC-removing one-pole. The Vca prepares its lane
// and takes the result back; the lanes of several voices' Vcas run side by
// side, each giving the bytes it gives run alone.

#include "tables/DspConstants.h"

namespace VELTRUM
{

struct VcaLaneJob
{
    const float* source = nullptr; ///< 32 samples
    float amount = 0.0f;           ///< the source connection's amount
    float target = 0.0f;           ///< the gain the applied gain glides toward
    float applied = 0.0f;          ///< at the start; the block's last value afterwards
    float dcState = 0.0f;          ///< the one-pole's state, likewise
    float coefficient = 0.0f;      ///< the one-pole's x
    float oneMinusCoefficient = 0.0f;
    bool legatoFade = false;       ///< fade across the block (run one lane at a time)
    alignas (16) float out[kBlockSamples] {}; ///< the gained, DC-free block before the pan

    // Kept for the Vca that prepared the lane; the recursion does not read them.
    float* left = nullptr;
    float* right = nullptr;
    float panModulation = 0.0f;
};

/** One lane on its own: the reference the vector paths match. */
void runVcaLane (VcaLaneJob& job) noexcept;

/** `count` lanes side by side on the chosen vector path (a legato fade runs alone). */
void runVcaLanes (VcaLaneJob* jobs, int count) noexcept;

namespace vca_lanes
{
void runSse2 (VcaLaneJob* const* jobs, int real) noexcept;
void runAvx2 (VcaLaneJob* const* jobs, int real) noexcept;
} // namespace vca_lanes

} // namespace VELTRUM
