/*
 * Turns linear peaks into one-byte dB codes and packs them four to a word into an event slot that
 * the caller supplies. peakCode converts one value, channelBits joins a channel's two sides, and
 * fillEvent pairs the channels.
 */
#include "kernel/KRMLevelMeter.h"

#include "engine/runtime/KRMCommandMessages.h"

#include <cmath>

namespace VELTRUM
{
namespace levelmeter
{
namespace
{
constexpr float kSilentPeak = 3.16227766e-5f; // 10^-4.5

inline uint32_t channelBits (const float* peaks, int channel) noexcept
{
    return (uint32_t) peakCode (peaks[2 * channel]) | ((uint32_t) peakCode (peaks[2 * channel + 1]) << 8);
}
} // namespace

uint8_t peakCode (float peak) noexcept
{
    if (! (peak > kSilentPeak))
        return (uint8_t) kSilentCode;
    // A peak beyond +127 dB cannot come from audio; keep it from wrapping into a quiet code.
    const float db = std::fmin (20.0f * std::log10 (peak), 127.0f);
    // The int cast drops the fraction toward zero: a peak of 0.5 is -6.02 dB, becomes -6 and is
    // sent as 250.
    return (uint8_t) (int8_t) (int) db;
}

void fillEvent (int32_t* slot, const float peaks[kPeakValues]) noexcept
{
    slot[KernelCommand::kLengthWord] = kEventBytes;
    slot[KernelCommand::kHeaderWord] = (int32_t) kEventHeader;
    for (int m = 0; m <= 10; ++m)
    {
        uint32_t word = channelBits (peaks, 2 * m);
        // The last word carries channel 20 alone; a channel 21 would read past the array.
        if (2 * m + 1 < kChannels)
            word |= channelBits (peaks, 2 * m + 1) << 16;
        slot[KernelCommand::kFirstPayloadWord + m] = word == KernelCommand::kFreeWord ? 0 : (int32_t) word;
    }
}
} // namespace levelmeter
} // namespace VELTRUM
