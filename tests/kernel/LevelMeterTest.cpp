// Level-meter codes and the layout of the meter event.

#include "kernel/KRMLevelMeter.h"

#include "engine/runtime/KRMCommandMessages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VELTRUM;

TEST (LevelMeter, PeaksBecomeTruncatedDecibelCodes)
{
    struct Case { float peak; int code; };
    const Case cases[] = {
        { (float) std::pow (10.0, -4.5), 166 }, // exactly -90 dB is not above it
        { 0.0f, 166 },
        { 0.5f, 250 },   // -6.02 dB -> -6
        { 1.2f, 1 },     // +1.58 dB
        { 1.0f, 0 },
        { 0.1f, 236 },   // -20 dB
        { 4.0e-5f, 169 },// -87.96 dB -> -87
        { std::numeric_limits<float>::quiet_NaN(), 166 },
    };
    for (const auto& c : cases)
        EXPECT_EQ ((int) levelmeter::peakCode (c.peak), c.code) << c.peak;
}

TEST (LevelMeter, EventCarriesTwentyOneChannelsTwoToAWord)
{
    float peaks[levelmeter::kPeakValues] = {};
    peaks[0] = 1.0f;   // channel 0 left: 0 dB
    peaks[1] = 0.1f;   // channel 0 right: -20 dB
    peaks[3] = 1.2f;   // channel 1 right: +1 dB
    peaks[40] = 0.5f;  // channel 20 (the output) left
    peaks[41] = 1.0f;

    int32_t slot[KernelCommand::kSlotWords] = {};
    levelmeter::fillEvent (slot, peaks);
    EXPECT_EQ (slot[0], 52);
    EXPECT_EQ (slot[1], 0x1753);
    EXPECT_EQ ((uint32_t) slot[2], 0x00u | (236u << 8) | (166u << 16) | (1u << 24));
    EXPECT_EQ ((uint32_t) slot[3], 0xA6A6A6A6u) << "silent channels 2 and 3";
    EXPECT_EQ ((uint32_t) slot[12], 250u | (0u << 8)) << "word 12 holds channel 20 only";
    EXPECT_EQ (slot[13], 0);
}

TEST (LevelMeter, AWordEqualToTheFreeMarkerIsSentAsZero)
{
    float peaks[levelmeter::kPeakValues];
    for (auto& p : peaks)
        p = 0.5f; // every code 0xFA
    int32_t slot[KernelCommand::kSlotWords] = {};
    levelmeter::fillEvent (slot, peaks);
    for (int w = 2; w <= 11; ++w)
        EXPECT_EQ (slot[w], 0) << w;
    EXPECT_EQ ((uint32_t) slot[12], 0xFAFAu);
}
