#pragma once
// The 2x oversampling filters: a 32-sample block up to 64 samples and back, by
// one second-order low-pass coefficient set shared by every user. Each channel
// keeps a small state; a cleared state is all zero.

namespace VELTRUM
{

/** State of one channel: the last two (scaled) inputs and the last two outputs. */
struct OversamplingFilterState
{
    float mInput1 = 0.0f;
    float mInput2 = 0.0f;
    float mOutput1 = 0.0f;
    float mOutput2 = 0.0f;

    void clear() noexcept { *this = OversamplingFilterState(); }
};

/** 32 inputs to 64 outputs (each input held for two samples, then filtered); gain 1. */
void upsample2xMono (const float* input, float* output, OversamplingFilterState& state) noexcept;
/** Both channels of a pair; `states` holds the left then the right channel; DC gain g. */
void upsample2xStereo (const float* left, const float* right, float* leftOut, float* rightOut,
                       OversamplingFilterState* states, float gain) noexcept;
/** 64 inputs to 32 outputs; gain 1. */
void downsample2xMono (const float* input, float* output, OversamplingFilterState& state) noexcept;
/** Both channels of a pair; `states` holds the left then the right channel; DC gain g. */
void downsample2xStereo (const float* left, const float* right, float* leftOut, float* rightOut,
                         OversamplingFilterState* states, float gain) noexcept;

} // namespace VELTRUM
