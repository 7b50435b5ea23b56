/*
 * Runs the Vca's gain glide and DC removal over prepared jobs, updating each in place. The batch
 * function sends fading jobs, jobs past its 64-pointer list and, on the scalar path, all jobs
 * straight through the one-lane loop; the rest go in groups to the vector kernels.
 */
#include "engine/dsp/VcaLanes.h"

#include "engine/dsp/LaneGroups.h"

#include <cmath>

namespace VELTRUM
{

void runVcaLane (VcaLaneJob& job) noexcept
{
    const float x = job.coefficient, oneMinusX = job.oneMinusCoefficient;
    float applied = job.applied, dc = job.dcState;
    for (int k = 0; k < kBlockSamples; ++k)
    {
        applied += 0.01f * (job.target - applied);
        if (applied <= 1e-10f && applied >= -1e-10f)
            applied = 0.0f;
        const float y = job.source[k] * job.amount;
        // Adding and then removing 1e-25 rounds a vanishing state to exactly zero, keeping the
        // one-pole's decay out of slow denormal numbers.
        dc = y * oneMinusX + x * dc + 1e-25f;
        dc -= 1e-25f;
        const float dcFree = y - dc;
        if (job.legatoFade)
            job.out[k] = (std::cos ((float) k * 3.1415927f / (float) kBlockSamples) + 1.0f) * 0.5f * dcFree * 0.5f * applied;
        else
            job.out[k] = dcFree * applied * 0.5f;
    }
    job.applied = applied;
    job.dcState = dc;
}

void runVcaLanes (VcaLaneJob* jobs, int count) noexcept
{
    constexpr int kMaxLanes = 64;
    VcaLaneJob* side[kMaxLanes];
    int n = 0;
    const bool vectors = vectorPath() != VectorPath::kScalar;
    for (int k = 0; k < count; ++k)
    {
        // The vector kernel does not look at legatoFade, so a fade must take the scalar loop.
        if (vectors && ! jobs[k].legatoFade && n < kMaxLanes)
            side[n++] = &jobs[k];
        else
            runVcaLane (jobs[k]);
    }
    if (n == 1)
    {
        runVcaLane (*side[0]);
        return;
    }
    // The padding lane is silent.
    alignas (16) static const float kSilence[kBlockSamples] = {};
    VcaLaneJob pad;
    pad.source = kSilence;
    runInLaneGroups<VcaLaneJob> (side, n, pad, vca_lanes::runSse2, vca_lanes::runAvx2);
}

} // namespace VELTRUM
