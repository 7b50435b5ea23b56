#pragma once
// The ladder recursion over V::kWidth lanes, written once for the vector paths
// (VoiceLanesSse2.cpp, VoiceLanesAvx2.cpp include it, each with its own V).
// Every operation is the lane form of runLadderLane's, in the same order, with
// no fused multiply-add, so each lane gives the reference's bytes. It calls no
// inline function of another header: a file built for AVX2 must not hand the
// linker an AVX2 copy of something the rest of the tree also uses.

#include "engine/dsp/LadderLanes.h"

#include <type_traits>

namespace VELTRUM
{
namespace ladder_lanes
{
namespace
{

template <class V>
inline __attribute__ ((always_inline)) typename V::F saturate (typename V::F x) noexcept
{
    // tanhTable, lane-wise: 10 |x| into the 50-entry table, NaN gives +0.
    using F = typename V::F;
    const F negative = V::lt (x, V::set1 (0.0f));
    const F a0 = V::mul (V::set1 (10.0f), V::blend (negative, V::neg (x), x));
    const F nan = V::unordered (a0, a0);
    const F a1 = V::blend (nan, V::set1 (0.0f), a0);
    const F top = V::set1 (48.99999f);
    const F a = V::blend (V::gt (a1, top), top, a1);
    const typename V::I i = V::truncate (a);
    const F w = V::sub (a, V::toFloat (i));
    const F y0 = V::add (V::mul (V::sub (V::set1 (1.0f), w), V::gather (kSaturationTable, i)),
                         V::mul (w, V::gather (kSaturationTable + 1, i)));
    const F y = V::andNot (nan, y0);
    return V::blend (negative, V::neg (y), y);
}

template <class V>
void runWide (LadderLaneJob* const* jobs, int real) noexcept
{
    using F = typename V::F;
    constexpr int W = V::kWidth;
    enum Param { kGain, kNoise, kComp, kRes, kResTarget, kGlide, kG, kGStep, kC0, kC1, kC2, kC3, kC4, kOutGain, kOutGainTarget, kParams };
    constexpr int kState = 9; // LadderLane: four stages, four previous inputs, the feedback
    alignas (32) float in[kBlockSamples][W];
    alignas (32) float out[kBlockSamples][W];
    alignas (32) float param[kParams][W];
    alignas (32) float state[kState][W];
    for (int l = 0; l < W; ++l)
    {
        const LadderLaneJob& j = *jobs[l];
        for (int i = 0; i < kBlockSamples; ++i)
            in[i][l] = j.in[i];
        const float p[kParams] = { j.inputGain, j.noise, j.compensation, j.resonance, j.resonanceTarget,
                                   j.resonanceGlide, j.g, j.gStep, j.mix.c[0], j.mix.c[1], j.mix.c[2],
                                   j.mix.c[3], j.mix.c[4], j.gain, j.gainTarget };
        for (int k = 0; k < kParams; ++k)
            param[k][l] = p[k];
        for (int k = 0; k < 4; ++k)
        {
            state[k][l] = j.lane->stage[k];
            state[4 + k][l] = j.lane->previousInput[k];
        }
        state[8][l] = j.lane->feedback;
    }
    const F gain = V::load (param[kGain]), noise = V::load (param[kNoise]), comp = V::load (param[kComp]);
    const F resTarget = V::load (param[kResTarget]), glide = V::load (param[kGlide]);
    const F gStep = V::load (param[kGStep]);
    const F c[5] = { V::load (param[kC0]), V::load (param[kC1]), V::load (param[kC2]), V::load (param[kC3]),
                     V::load (param[kC4]) };
    const F inputWeight = V::set1 (kVecLadderInputWeight.lanes[0]);
    const F stateWeight = V::set1 (kVecLadderStateWeight.lanes[0]);
    const F bias = V::set1 (dsp::kDenormalBias);
    const F exactLevel = V::set1 (dsp::kFlushExact);

    F st[4], pv[4], fb, r;
    auto run = [&] (auto flushed) noexcept -> bool {
        for (int k = 0; k < 4; ++k)
        {
            st[k] = V::load (state[k]);
            pv[k] = V::load (state[4 + k]);
        }
        fb = V::load (state[8]);
        r = V::load (param[kRes]);
        F g = V::load (param[kG]);
        F exact = V::allSet();
        for (int i = 0; i < kBlockSamples; ++i)
        {
            r = V::add (r, V::mul (V::sub (resTarget, r), glide));
            const F x = V::sub (V::add (V::mul (gain, V::load (in[i])), noise), V::mul (V::mul (r, comp), fb));
            const F y0 = saturate<V> (x);
            F u = y0;
            for (int k = 0; k < 4; ++k)
            {
                const F a = V::add (V::mul (inputWeight, u), V::mul (stateWeight, pv[k]));
                F s = V::add (st[k], V::mul (g, V::sub (a, st[k])));
                if constexpr (decltype (flushed)::value)
                    s = V::sub (V::add (s, bias), bias);
                else
                    exact = V::bitAnd (exact, V::ge (V::abs (s), exactLevel));
                pv[k] = u;
                st[k] = s;
                u = s;
            }
            fb = st[3];
            F m = V::mul (c[0], y0);
            for (int k = 0; k < 4; ++k)
                m = V::add (m, V::mul (c[k + 1], st[k]));
            V::store (out[i], m);
            g = V::add (g, gStep);
        }
        // Padding lanes count as exact: only the jobs decide whether to run again.
        const int wanted = (1 << real) - 1;
        return (V::mask (exact) & wanted) == wanted;
    };
    if (! run (std::false_type {}))
        run (std::true_type {});

    // The output gain glides per sample, as the one-lane code applies it.
    F outGain = V::load (param[kOutGain]);
    const F outGainTarget = V::load (param[kOutGainTarget]);
    for (int i = 0; i < kBlockSamples; ++i)
    {
        outGain = V::add (outGain, V::mul (V::sub (outGainTarget, outGain), glide));
        V::store (out[i], V::mul (V::load (out[i]), outGain));
    }

    alignas (32) float end[kState + 2][W];
    for (int k = 0; k < 4; ++k)
    {
        V::store (end[k], st[k]);
        V::store (end[4 + k], pv[k]);
    }
    V::store (end[8], fb);
    V::store (end[9], r);
    V::store (end[10], outGain);
    for (int l = 0; l < real; ++l)
    {
        LadderLaneJob& j = *jobs[l];
        for (int i = 0; i < kBlockSamples; ++i)
            j.out[i] = out[i][l];
        for (int k = 0; k < 4; ++k)
        {
            j.lane->stage[k] = end[k][l];
            j.lane->previousInput[k] = end[4 + k][l];
        }
        j.lane->feedback = end[8][l];
        j.resonance = end[9][l];
        j.gain = end[10][l];
    }
}

} // namespace
} // namespace ladder_lanes
} // namespace VELTRUM
