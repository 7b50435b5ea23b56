#pragma once
// The pulse generator's block over V::kWidth lanes (the vector path files
// include it with their V): runOscillatorLane's operations lane by lane in the
// same order, no fused multiply-add, every chain of the reference (phase,
// width, amplitude, the triangle's two memories) carried in one register per
// chain for the whole group. A lane the reference would run down one of its
// rarer branches (a phase or a step out of the plain range, a second phase
// that needs the general wrap, a triangle near zero, where the reference runs
// its flushed block) is handed to the reference instead. Like the other lane
// kernels it calls no inline function of another header.

#include "engine/dsp/OscillatorLanes.h"

namespace VELTRUM
{
namespace oscillator_lanes
{
namespace
{

template <class V>
void runWide (OscillatorLaneJob* const* jobs, int real) noexcept
{
    using F = typename V::F;
    constexpr int W = V::kWidth;
    enum Param { kRate, kWidthFrom, kWidthStep, kAmplitudeFrom, kAmplitudeStep, kScale, kPhase, kPrevious0,
                 kPrevious1, kIntegrator, kHighPass, kTriangleStep, kTriangleCoefficient, kParams };
    alignas (32) float frequency[kBlockSamples][W];
    alignas (32) float lagged[kBlockSamples][W];
    alignas (32) float out[kBlockSamples][W];
    alignas (32) float pulse[kBlockSamples][W];
    alignas (32) float param[kParams][W];
    // The blocks go in and out lane-major by vector transposes, W samples at a time.
    const float* from[W];
    float* to[W];
    for (int at = 0; at < kBlockSamples; at += W)
    {
        for (int l = 0; l < W; ++l)
        {
            from[l] = jobs[l]->frequency + at;
            to[l] = frequency[at + l];
        }
        V::transpose (from, to);
        for (int l = 0; l < W; ++l)
        {
            from[l] = jobs[l]->lagged + at;
            to[l] = lagged[at + l];
        }
        V::transpose (from, to);
    }
    alignas (32) float triangleLanes[W];
    for (int l = 0; l < W; ++l)
    {
        const OscillatorLaneJob& j = *jobs[l];
        triangleLanes[l] = j.triangle ? 1.0f : 0.0f;
        const float p[kParams] = { j.sampleRate, j.widthFrom, j.widthStep, j.amplitudeFrom, j.amplitudeStep,
                                   j.outputScale, j.phase, j.previous[0], j.previous[1], j.integrator,
                                   j.highPass, j.triangleStep, j.triangleCoefficient };
        for (int k = 0; k < kParams; ++k)
            param[k][l] = p[k];
    }
    const F zero = V::set1 (0.0f), half = V::set1 (0.5f), one = V::set1 (1.0f), two = V::set1 (2.0f);
    const F rate = V::load (param[kRate]), outputScale = V::load (param[kScale]);
    const F widthStep = V::load (param[kWidthStep]), amplitudeStep = V::load (param[kAmplitudeStep]);
    // A step of zero holds its ramp (the reference fills it rather than adding).
    const F widthHolds = V::eq (widthStep, zero), amplitudeHolds = V::eq (amplitudeStep, zero);
    const F triangleStep = V::load (param[kTriangleStep]), k = V::load (param[kTriangleCoefficient]);
    const F oneMinusK = V::sub (one, k);
    const F exactFloor = V::set1 (0x1p-58f), low = V::set1 (-0.75f), high = V::set1 (0.75f);

    F phase = V::load (param[kPhase]);
    F width = V::load (param[kWidthFrom]);
    F amplitude = V::load (param[kAmplitudeFrom]);
    F before0 = V::load (param[kPrevious0]), before1 = V::load (param[kPrevious1]);
    F integrator = V::load (param[kIntegrator]), highPass = V::load (param[kHighPass]);
    F ahead = zero;
    // Lanes on the reference's plain branches; triangle lanes that stayed exact unflushed.
    F plain = V::bitAnd (V::ge (phase, zero), V::lt (phase, one));
    F exact = V::allSet();
    const F triangle = V::eq (V::load (triangleLanes), one);
    for (int i = 0; i < kBlockSamples; ++i)
    {
        const F f = V::load (frequency[i]);
        const F e = V::mul (V::div (f, rate), half);
        const F scale = V::mul (V::div (rate, V::mul (V::sub (one, e), f)), V::set1 (0.09375f));
        plain = V::bitAnd (plain, V::bitAnd (V::ge (e, zero), V::lt (e, half)));

        phase = V::add (phase, e);
        phase = V::blend (V::ge (phase, one), V::sub (phase, one), phase);
        phase = V::add (phase, e);
        phase = V::blend (V::ge (phase, one), V::sub (phase, one), phase);

        ahead = V::add (phase, width);
        plain = V::bitAnd (plain, V::bitAnd (V::ge (ahead, zero), V::lt (ahead, two)));
        ahead = V::sub (ahead, V::bitAnd (V::ge (ahead, one), one));
        width = V::blend (widthHolds, width, V::add (width, widthStep));

        const F t0 = V::sub (V::mul (two, phase), one), t1 = V::sub (V::mul (two, ahead), one);
        const F q0 = V::mul (t0, t0), q1 = V::mul (t1, t1);
        const F saw1 = V::mul (V::sub (q0, before0), scale);
        const F saw2 = V::mul (V::sub (q1, before1), scale);
        V::store (pulse[i], V::sub (saw1, saw2));
        before0 = q0;
        before1 = q1;

        const F o = V::mul (V::mul (V::load (lagged[i]), amplitude), outputScale);
        amplitude = V::blend (amplitudeHolds, amplitude, V::add (amplitude, amplitudeStep));

        integrator = V::add (integrator, V::mul (V::mul (f, triangleStep), o));
        exact = V::bitAnd (exact, V::ge (V::abs (integrator), exactFloor));
        highPass = V::add (V::mul (k, highPass), V::mul (oneMinusK, integrator));
        exact = V::bitAnd (exact, V::ge (V::abs (highPass), exactFloor));
        const F shaped = V::mul (V::sub (integrator, highPass), V::set1 (0.08333f));
        V::store (out[i], V::blend (triangle, V::min (V::max (shaped, low), high), o));
    }
    alignas (32) float end[7][W];
    V::store (end[0], phase);
    V::store (end[1], ahead);
    V::store (end[2], before0);
    V::store (end[3], before1);
    V::store (end[4], integrator);
    V::store (end[5], highPass);
    for (int at = 0; at < kBlockSamples; at += W)
    {
        for (int l = 0; l < W; ++l)
        {
            from[l] = out[at + l];
            to[l] = jobs[l]->out + at;
        }
        V::transpose (from, to);
        for (int l = 0; l < W; ++l)
        {
            from[l] = pulse[at + l];
            to[l] = jobs[l]->naive + at;
        }
        V::transpose (from, to);
    }
    const int plainMask = V::mask (plain), exactMask = V::mask (exact);
    for (int l = 0; l < real; ++l)
    {
        OscillatorLaneJob& j = *jobs[l];
        const bool done = ((plainMask >> l) & 1) != 0 && (! j.triangle || ((exactMask >> l) & 1) != 0);
        if (! done)
        {
            // Its output and pulse are written over from its own start.
            runOscillatorLane (j);
            continue;
        }
        j.phase = end[0][l];
        j.aheadPhase = end[1][l];
        j.previous[0] = end[2][l];
        j.previous[1] = end[3][l];
        if (j.triangle)
        {
            j.integrator = end[4][l];
            j.highPass = end[5][l];
        }
    }
}

} // namespace
} // namespace oscillator_lanes
} // namespace VELTRUM
