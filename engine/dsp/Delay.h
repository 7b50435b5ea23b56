#pragma once
// The Delay effect (module type 28): a stereo feedback delay of up to 2.18 s
// (96000 reference samples) per channel on two long entries of the kernel's
// long-buffer table, whose length is that time at the running rate.
// The kernel moves the samples: each block the effect writes 32 new samples
// into an entry's input area and reads its output area, which the kernel has
// filled with the 64 samples that lie the published delay behind the write
// position (plus two). A change of delay time glides: the read position runs
// faster or slower instead of jumping. Tempo sync, left/right link, ping-pong
// cross-feed, a state-variable damping filter in the feedback path and soft
// saturation of what is written back. The output is the wet signal only.
// Times are kept in reference samples (1/44100 s) and mean the same at every
// rate; a synced time longer than the line takes the longest synced value
// that fits.

#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

namespace VELTRUM
{
/** Value ids of the Delay's converted record. */
enum DelayValueId : int
{
    kDelayTime1 = 4,      ///< left delay, reference samples (1/44100 s)
    kDelayTime2 = 5,      ///< right delay, reference samples
    kDelaySync1 = 6,      ///< left sync value (1/s beat)
    kDelaySync2 = 7,
    kDelayFeedback1 = 8,
    kDelayFeedback2 = 9,
    kDelayDamping = 13,   ///< 0..1
    kDelayLink = 15,      ///< int, on when non-zero
    kDelaySync = 16,      ///< float, on when non-zero
    kDelayPingPong = 17   ///< float, on when its integer part is non-zero
};

namespace delayfx
{
constexpr int kLineLength = LongBufferTable::kLongFloats; ///< reference samples per channel
constexpr float kMinDelay = 65.0f;          ///< reference samples
constexpr float kMaxTarget = 95968.0f;      ///< the line less one block, at 44.1 kHz
constexpr float kMaxSyncRate = 2000.0f;     ///< echoes per second at most
constexpr float kGlideSlowest = -0.492063493f, kGlideFastest = 0.96875f;
constexpr int kFaultOutput = 26, kFaultOutputSub = 14;
} // namespace delayfx

struct DelayModule
{
    ModuleHeader header;
    Signal* outputs[2];
    LongBufferHandle lines[2];   ///< left, right; entry -1 when none could be taken
    int32_t lineLength;          ///< the entries' ring length at this rate
    float rateScale;             ///< samples at this rate per reference sample
    float currentDelay[2];
    float readOffset[2];
    float feedback[2];           ///< last block's gains: the start of this block's ramp
    int32_t warmUp;              ///< samples of silence still to come; < 0 once the lines are full
    float tempoStage[2];
    float offset;                ///< anti-denormal offset, sign flipped each block
    float low[2], band[2];
    float previousPreRight;
};
static_assert (moduleRecordFits<DelayModule> (kModuleDelay), "a Delay fits its pool");

} // namespace VELTRUM
