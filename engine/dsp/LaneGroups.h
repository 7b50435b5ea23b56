#pragma once
// Runs lane jobs side by side in groups of a vector's width: eight to an AVX2
// group while more than four are left, then four to an SSE2 group; a short
// group is filled with a padding job whose results nobody reads. Each vector
// path takes the group and how many of its lanes are real jobs.

#include "engine/dsp/VectorPath.h"

namespace VELTRUM
{

template <class Job>
void runInLaneGroups (Job* const* jobs, int count, Job& pad, void (*sse2) (Job* const*, int),
                      void (*avx2) (Job* const*, int)) noexcept
{
    auto runGroup = [&] (int first, int width, void (*path) (Job* const*, int)) noexcept {
        Job* group[8];
        const int real = count - first < width ? count - first : width;
        for (int l = 0; l < width; ++l)
            group[l] = l < real ? jobs[first + l] : &pad;
        path (group, real);
        return real;
    };
    int done = 0;
    if (vectorPath() == VectorPath::kAvx2)
        while (count - done > 4)
            done += runGroup (done, 8, avx2);
    while (done < count)
        done += runGroup (done, 4, sse2);
}

} // namespace VELTRUM
