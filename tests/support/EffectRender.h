#pragma once
// Renders test signals through an effect core block by block, for the effect
// tests and their measurements: a stereo input (sine, constant or silence)
// goes in, the whole output comes back.

#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace dsptest
{
constexpr int kEffectBlock = 32;

struct StereoSignal
{
    std::vector<float> left, right;
};

inline StereoSignal sineSignal (double hz, double amplitude, int blocks, double sampleRate = 44100.0)
{
    StereoSignal s;
    const size_t n = (size_t) blocks * kEffectBlock;
    s.left.resize (n);
    s.right.resize (n);
    for (size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = (float) (amplitude * std::sin (2.0 * M_PI * hz * (double) i / sampleRate));
    return s;
}

inline StereoSignal constantSignal (float left, float right, int blocks)
{
    StereoSignal s;
    s.left.assign ((size_t) blocks * kEffectBlock, left);
    s.right.assign ((size_t) blocks * kEffectBlock, right);
    return s;
}

/** One block: (in left, in right, out left, out right). */
using BlockFn = std::function<void (const float*, const float*, float*, float*)>;

inline StereoSignal renderBlocks (const StereoSignal& in, const BlockFn& block)
{
    StereoSignal out;
    out.left.resize (in.left.size());
    out.right.resize (in.right.size());
    for (size_t i = 0; i + kEffectBlock <= in.left.size(); i += kEffectBlock)
        block (&in.left[i], &in.right[i], &out.left[i], &out.right[i]);
    return out;
}

/** The samples from `first` on. */
inline std::vector<float> tail (const std::vector<float>& x, size_t first)
{
    return first < x.size() ? std::vector<float> (x.begin() + (long) first, x.end()) : std::vector<float>();
}

inline float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::fmax (p, std::fabs (v));
    return p;
}
/** Runs `block` (input, output left, output right; 32 samples each) on a sine
    for 16 blocks and expects it to allocate and lock nothing. */
template <typename Block>
void expectRealtimeSafeBlocks (Block&& block)
{
    float in[kEffectBlock], left[kEffectBlock], right[kEffectBlock];
    for (int i = 0; i < kEffectBlock; ++i)
        in[i] = 0.8f * std::sin (0.2f * (float) i);
    krmtest::RealtimeScope scope;
    for (int b = 0; b < 16; ++b)
        block (in, left, right);
    EXPECT_REALTIME_SAFE (scope);
}
} // namespace dsptest
