#pragma once
// The Vca recursion over V::kWidth lanes (the vector path files include it
// with their V): runVcaLane's operations lane by lane in the same order, no
// fused multiply-add. Like LadderLanesKernel.h it calls no inline function of
// another header.

#include "engine/dsp/VcaLanes.h"

namespace VELTRUM
{
namespace vca_lanes
{
namespace
{

template <class V>
void runWide (VcaLaneJob* const* jobs, int real) noexcept
{
    using F = typename V::F;
    constexpr int W = V::kWidth;
    enum Param { kAmount, kTarget, kApplied, kDc, kX, kOneMinusX, kParams };
    alignas (32) float in[kBlockSamples][W];
    alignas (32) float out[kBlockSamples][W];
    alignas (32) float param[kParams][W];
    for (int l = 0; l < W; ++l)
    {
        const VcaLaneJob& j = *jobs[l];
        for (int i = 0; i < kBlockSamples; ++i)
            in[i][l] = j.source[i];
        const float p[kParams] = { j.amount, j.target, j.applied, j.dcState, j.coefficient, j.oneMinusCoefficient };
        for (int k = 0; k < kParams; ++k)
            param[k][l] = p[k];
    }
    const F amount = V::load (param[kAmount]), target = V::load (param[kTarget]);
    const F x = V::load (param[kX]), oneMinusX = V::load (param[kOneMinusX]);
    const F glide = V::set1 (0.01f), half = V::set1 (0.5f);
    const F rest = V::set1 (1e-10f), negativeRest = V::set1 (-1e-10f), bias = V::set1 (1e-25f);
    F applied = V::load (param[kApplied]);
    F dc = V::load (param[kDc]);
    for (int k = 0; k < kBlockSamples; ++k)
    {
        applied = V::add (applied, V::mul (glide, V::sub (target, applied)));
        applied = V::andNot (V::bitAnd (V::le (applied, rest), V::ge (applied, negativeRest)), applied);
        const F y = V::mul (V::load (in[k]), amount);
        dc = V::add (V::add (V::mul (y, oneMinusX), V::mul (x, dc)), bias);
        dc = V::sub (dc, bias);
        V::store (out[k], V::mul (V::mul (V::sub (y, dc), applied), half));
    }
    alignas (32) float end[2][W];
    V::store (end[0], applied);
    V::store (end[1], dc);
    for (int l = 0; l < real; ++l)
    {
        VcaLaneJob& j = *jobs[l];
        for (int i = 0; i < kBlockSamples; ++i)
            j.out[i] = out[i][l];
        j.applied = end[0][l];
        j.dcState = end[1][l];
    }
}

} // namespace
} // namespace vca_lanes
} // namespace VELTRUM
