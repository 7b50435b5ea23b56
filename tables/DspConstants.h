#pragma once
// Numeric constants shared by the engine's signal code and the views: four-lane
// vectors for the SIMD paths, 2 pi, and the kernel block's period and rate for
// each supported sample rate. Every value is single precision and computed in
// single precision, so a float written here is the exact number the DSP uses.
// All of it is read-only and set before any processor exists.

#include <cstdint>

namespace VELTRUM
{

/** Samples in one kernel block; every rate-dependent table below is derived from it. */
constexpr int kBlockSamples = 32;

/** Four equal float lanes, aligned for 128-bit loads. */
struct alignas (16) FloatLanes
{
    float lanes[4];
};

constexpr FloatLanes splat (float v) noexcept { return { { v, v, v, v } }; }

constexpr FloatLanes kVecZero = splat (0.0f);
constexpr FloatLanes kVecTwo = splat (2.0f);
constexpr FloatLanes kVecHalf = splat (0.5f);
/** 1/32: a per-block ramp moves by this share of its span per sample. */
constexpr FloatLanes kVecInvBlockSize = splat (1.0f / (float) kBlockSamples);
/** The ladder's feedback factor on its fourth stage. */
constexpr FloatLanes kVecPointNine = splat (0.9f);
/** The ladder stage input blend: current input x 10/13 + previous input x 3/13. */
constexpr FloatLanes kVecLadderInputWeight = splat (0.7692308f);  // 1 / 1.3
constexpr FloatLanes kVecLadderStateWeight = splat (0.23076923f); // 0.3 / 1.3

constexpr float kTwoPi = 2.0f * 3.1415927f;

/** Period (seconds per block) and rate (blocks per second) of the kernel block. */
struct BlockTiming
{
    float period;
    float rate;
};

constexpr BlockTiming blockTimingAt (float sampleRate) noexcept
{
    return { (float) kBlockSamples / sampleRate, 1.0f / ((float) kBlockSamples / sampleRate) };
}

constexpr float kBlockPeriod44100 = blockTimingAt (44100.0f).period;
constexpr float kBlockRate44100 = blockTimingAt (44100.0f).rate;
constexpr float kBlockPeriod48000 = blockTimingAt (48000.0f).period;
constexpr float kBlockRate48000 = blockTimingAt (48000.0f).rate;
constexpr float kBlockPeriod96000 = blockTimingAt (96000.0f).period;
constexpr float kBlockRate96000 = blockTimingAt (96000.0f).rate;
constexpr float kBlockPeriod88200 = blockTimingAt (88200.0f).period;
constexpr float kBlockRate88200 = blockTimingAt (88200.0f).rate;

/** The block pair of a sample rate, computed from the rate itself (for 44100,
    48000, 88200 and 96000 Hz exactly the constants above), so that a block
    lasts what it lasts at every rate a host may choose. */
constexpr BlockTiming blockTimingForRate (double sampleRate) noexcept
{
    return blockTimingAt ((float) sampleRate);
}

/** The rates the instrument plays at, in Hz. The top one is the largest rate
    that delay lines, rings and capture buffers measured in samples have to hold
    their times at; below the bottom one the oscillators and filters would reach
    past Nyquist. */
constexpr double kMinSampleRate = 22050.0;
constexpr double kMaxSampleRate = 192000.0;

/** The rate the engine's tunings, per-sample and per-block constants were made
    for. A constant tuned there is scaled to the running rate from it. */
constexpr float kReferenceSampleRate = 44100.0f;

/** The compressor's detector floor, powf (10, -7): at or below it the level reads -140 dB. */
extern const float kCompressorLevelFloor;
/** The live pad places the roller's values on its axes as log2 (value) x this. */
constexpr float kLivePadLogScale = 1.0f / 4.0f;

} // namespace VELTRUM
