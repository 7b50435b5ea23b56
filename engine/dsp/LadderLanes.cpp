#include "engine/dsp/LadderLanes.h"

#include "engine/dsp/LaneGroups.h"
#include "engine/dsp/VectorPath.h"

#include <type_traits>

namespace VELTRUM
{

void runLadderLane (LadderLaneJob& job) noexcept
{
    LadderLane& lane = *job.lane;
    const float r0 = job.resonance;
    float r = r0;
    auto run = [&] (auto flushed) noexcept -> bool {
        r = r0;
        float g = job.g;
        bool exact = true;
        for (int i = 0; i < kBlockSamples; ++i)
        {
            r += (job.resonanceTarget - r) * job.resonanceGlide;
            const float y0 = tanhTable (job.inputGain * job.in[i] + job.noise - r * job.compensation * lane.feedback);
            if constexpr (decltype (flushed)::value)
                lane.runStages (y0, g);
            else
                exact &= lane.runStagesUnflushed (y0, g);
            lane.feedback = lane.stage[3];
            job.out[i] = lane.mixOf (y0, job.mix);
            g += job.gStep;
        }
        return exact;
    };
    // The recursion is the voice's longest chain, and the flush adds two
    // dependent operations to each of its stages while changing nothing unless
    // a stage comes near zero. So the block runs without it, and only a block in
    // which a stage did come that near runs again, from the same start, with it:
    // the output is the flushed ladder's, bit for bit.
    const LadderLane start = lane;
    if (! run (std::false_type {}))
    {
        lane = start;
        run (std::true_type {});
    }
    job.resonance = r;

    float gain = job.gain;
    for (int i = 0; i < kBlockSamples; ++i)
    {
        gain += (job.gainTarget - gain) * job.resonanceGlide;
        job.out[i] *= gain;
    }
    job.gain = gain;
}

void runLadderLanes (LadderLaneJob* jobs, int count) noexcept
{
    constexpr int kMaxLanes = 32;
    const VectorPath path = vectorPath();
    if (count == 1 || path == VectorPath::kScalar)
    {
        for (int k = 0; k < count; ++k)
            runLadderLane (jobs[k]);
        return;
    }
    // The padding lane is silent and writes to a scratch block.
    alignas (16) static const float kSilence[kBlockSamples] = {};
    alignas (16) float scratch[kBlockSamples];
    LadderLane padLane;
    LadderLaneJob pad;
    pad.lane = &padLane;
    pad.in = kSilence;
    pad.out = scratch;
    LadderLaneJob* pointers[kMaxLanes];
    for (int done = 0; done < count; done += kMaxLanes)
    {
        const int n = count - done < kMaxLanes ? count - done : kMaxLanes;
        for (int k = 0; k < n; ++k)
            pointers[k] = &jobs[done + k];
        runInLaneGroups<LadderLaneJob> (pointers, n, pad, ladder_lanes::runSse2, ladder_lanes::runAvx2);
    }
}

} // namespace VELTRUM
