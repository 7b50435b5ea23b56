#include "engine/dsp/StateGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace VELTRUM;

// A block is sound only when every one of its values is: one NaN, infinity or
// runaway anywhere (in any lane of a group of four, or in the tail past the
// last whole group) makes it unsound; the runaway level itself is still sound.
TEST (StateGuard, OneUnsoundValueAnywhereMakesTheBlockUnsound)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const int count : { 1, 3, 4, 7, 32 })
    {
        std::vector<float> block ((size_t) count, 0.5f);
        block.back() = -guard::kRunawayLevel;
        EXPECT_TRUE (guard::allSound (block.data(), count)) << count;
        for (int at = 0; at < count; ++at)
            for (const float bad : { nan, inf, -inf, 1.0000001e6f, -2.0e6f })
            {
                std::vector<float> b = block;
                b[(size_t) at] = bad;
                EXPECT_FALSE (guard::allSound (b.data(), count)) << count << " at " << at << " value " << bad;
            }
    }
}
