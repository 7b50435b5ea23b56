// The effect frame's dry/wet crossfade and level smoothing, and the Bypass effect.

#include "engine/dsp/Bypass.h"
#include "engine/dsp/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace VELTRUM;

namespace
{
struct Buffers
{
    float inLeft[32], inRight[32], outLeft[32], outRight[32];

    Buffers()
    {
        for (int i = 0; i < 32; ++i)
        {
            inLeft[i] = 0.01f * (float) (i + 1);
            inRight[i] = -0.02f * (float) (i + 3);
            outLeft[i] = 0.5f;   // what an effect wrote
            outRight[i] = -0.25f;
        }
    }
    EffectInputs inputs() const { return { inLeft, inRight }; }
};
} // namespace

TEST (EffectFrame, CrossfadeFollowsTheDryWetLawAtLevelZeroHalfAndOne)
{
    struct Case { float level, wet, dry; };
    // At level x the wet gain is 2x - x * x and the dry gain 1 - x * x. At x = 0.5 both are 0.75,
    // so the gains sum to 1.5 there, not 1. The first left sample becomes 0.5 * 0.75 + 0.01 * 0.75
    // = 0.3825.
    const Case cases[] = { { 0.0f, 0.0f, 1.0f }, { 0.5f, 0.75f, 0.75f }, { 1.0f, 1.0f, 0.0f } };
    for (const auto& c : cases)
    {
        Buffers b;
        effectframe::crossfade (c.level, b.inputs(), b.outLeft, b.outRight);
        for (int i = 0; i < 32; ++i)
        {
            EXPECT_FLOAT_EQ (b.outLeft[i], 0.5f * c.wet + b.inLeft[i] * c.dry) << "level " << c.level;
            EXPECT_FLOAT_EQ (b.outRight[i], -0.25f * c.wet + b.inRight[i] * c.dry) << "level " << c.level;
        }
    }
}

TEST (EffectFrame, LevelJumpFromZeroToOneIsSixtyThreePercentDoneAfterFiveHundredBlocks)
{
    float x = 0.0f;
    // One step covers 0.002 of the distance left to the target, so n steps from 0 to 1 reach 1 -
    // 0.998^n.
    x = effectframe::smoothLevel (x, 1.0f);
    EXPECT_FLOAT_EQ (x, 0.002f);
    // Starts at 1 because the step above was the first; 500 steps in all give 1 - 0.3675 = 0.6325.
    for (int block = 1; block < 500; ++block)
        x = effectframe::smoothLevel (x, 1.0f);
    EXPECT_NEAR (x, 1.0 - std::pow (0.998, 500), 1e-4);
    EXPECT_NEAR (x, 0.632, 0.002);
}

TEST (EffectFrame, PassThroughCopiesTheInputBitExactly)
{
    Buffers b;
    effectframe::passThrough (b.inputs(), b.outLeft, b.outRight);
    EXPECT_EQ (std::memcmp (b.outLeft, b.inLeft, sizeof (b.inLeft)), 0);
    EXPECT_EQ (std::memcmp (b.outRight, b.inRight, sizeof (b.inRight)), 0);
}

TEST (Bypass, HostedWithUnitGainsCopiesItsInputAndOtherwiseScalesEachSide)
{
    Buffers b;
    processBypassBlock (b.inputs(), { 1.0f, 1.0f }, b.outLeft, b.outRight);
    EXPECT_EQ (std::memcmp (b.outLeft, b.inLeft, sizeof (b.inLeft)), 0);
    EXPECT_EQ (std::memcmp (b.outRight, b.inRight, sizeof (b.inRight)), 0);

    // The outputs still hold the copy from the first call, so this also shows that the block is
    // written over and not added to.
    processBypassBlock (b.inputs(), { 0.5f, 2.0f }, b.outLeft, b.outRight);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_FLOAT_EQ (b.outLeft[i], 0.5f * b.inLeft[i]);
        EXPECT_FLOAT_EQ (b.outRight[i], 2.0f * b.inRight[i]);
    }
}

TEST (Bypass, AsAModuleCopiesOnlyConnectedInputsAndNothingWithoutFlags)
{
    Buffers b;
    const float* inputs[2] = { b.inLeft, b.inRight };
    float* outputs[2] = { b.outLeft, b.outRight };

    // Null flags mean that nothing is connected, so the outputs keep the values the constructor
    // gave them.
    runBypassBlock (inputs, nullptr, outputs);
    EXPECT_FLOAT_EQ (b.outLeft[3], 0.5f);
    EXPECT_FLOAT_EQ (b.outRight[3], -0.25f);

    const int onlyRight[2] = { 0, 1 };
    runBypassBlock (inputs, onlyRight, outputs);
    EXPECT_FLOAT_EQ (b.outLeft[3], 0.5f) << "an unconnected input leaves its output as it was";
    EXPECT_EQ (std::memcmp (b.outRight, b.inRight, sizeof (b.inRight)), 0);

    // The right output already equals its input from the call before, so the left side is the one
    // that tells.
    const int bothTwice[2] = { 2, 2 };
    runBypassBlock (inputs, bothTwice, outputs);
    EXPECT_EQ (std::memcmp (b.outLeft, b.inLeft, sizeof (b.inLeft)), 0) << "a flag above 1 counts as connected";
}
