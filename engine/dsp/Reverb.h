#pragma once
// The Reverb effect (module type 29): a small stereo reverb. Each channel's
// input, with a tenth of the other channel mixed in, runs through a one-pole
// low-pass and a chain of four all-pass stages; the output is the average of
// the four stage outputs. Each stage's delay line is an entry of its own in
// the kernel's long-buffer table (the kernel moves the samples each block).
// The first 16384 reference samples after init are silent while the lines
// fill. Delays are in reference samples (1/44100 s), scaled to the running
// rate; a change of size glides each stage's delay to its new length, reading
// between samples of the 64 the kernel fetches, so it does not click.

#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Reverb's converted record that the block reads. */
enum ReverbValueId : int
{
    kReverbSize = 4,   ///< 0..1
    kReverbCutoff = 6  ///< low-pass cutoff, Hz
};

namespace reverbfx
{
constexpr int kStages = 8; ///< 0-3 left, 4-7 right
constexpr int kWarmUpSamples = 16384; ///< reference samples
/** A delay moves by at most this many samples a block while it glides (a read
    speed of 1 ± 1/4), and by 1/20 of the way to its target when that is less. */
constexpr float kGlideStep = 8.0f;
constexpr float kGlideShare = 0.05f;
/** Per stage: the delay at init and its scale per unit of g = size + 0.2 (reference samples). */
struct StageSpec
{
    int initialDelay;
    int delayPerUnit;
};
constexpr StageSpec kStageTable[kStages] = {
    { 5720, 600 }, { 2468, 2800 }, { 1431, 4200 }, { 425, 6900 },
    { 5842, 720 }, { 2541, 2890 }, { 1445, 4120 }, { 460, 6720 },
};
/** The delay of stage k at size s (0..1), reference samples. */
int stageDelay (int stage, float size) noexcept;
} // namespace reverbfx

struct ReverbModule
{
    ModuleHeader header;
    Signal* outputs[2];
    LongBufferHandle stages[reverbfx::kStages];
    int32_t writePosition;
    int32_t lineLength;  ///< the entries' ring length
    int32_t warmUpLength; ///< samples of silence at this rate
    float rateScale;     ///< samples at this rate per reference sample
    float delayStart[reverbfx::kStages], delayEnd[reverbfx::kStages]; ///< this block's glide, samples
    float allpassGain;   ///< a = 0.2 size + 0.4, gliding as the delays do
    bool warmUp;
    bool ready;          ///< every stage has an entry
    float fadeGain;
    float offset;        ///< the anti-denormal trace, its sign turned every block
    float lowPass[2];
};
static_assert (moduleRecordFits<ReverbModule> (kModuleReverb), "a Reverb fits its pool");

} // namespace VELTRUM
