#pragma once
// The level-meter event: the main mixer's 42 peak values (left and right of
// its 20 inputs, then of its output after the master volume) packed as dB
// codes into one kernel event, 83/23, sent about every 20 ms.

#include <cstdint>

namespace VELTRUM
{
namespace levelmeter
{
constexpr int kEventBytes = 52;
constexpr uint32_t kEventHeader = 0x1753; ///< code 83, sub-id 23
constexpr int kChannels = 21;             ///< 20 mixer inputs and the output
constexpr int kPeakValues = 2 * kChannels;
/** Milliseconds between two meter events. */
constexpr float kPeriodMs = 20.0f;
/** The code of a peak at or below -90 dB (10^-4.5). */
constexpr int kSilentCode = 166;

/** trunc(20 log10 peak) as a signed byte (limited to -128..127), or 166 for a
    peak not above 10^-4.5 (NaN included). */
uint8_t peakCode (float peak) noexcept;

/** Fills an event slot (33 words, cleared): word 0 the length 52, word 1 the
    header, words 2-12 the channels two to a word (channel 2m in bits 0-15,
    2m + 1 in bits 16-31; each as left code, right code). A word that would equal
    the queue's free marker is sent as 0. */
void fillEvent (int32_t* slot, const float peaks[kPeakValues]) noexcept;
} // namespace levelmeter
} // namespace VELTRUM
