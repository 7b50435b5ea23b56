/*
 * Runs the spring-mass kernel in blocks of 32 samples and checks output and state for silence,
 * decay, gain ramping, finite values, bounded positions and realtime safety. Settings begin as
 * parameter words, pass through the module's converter and go into each block together with a
 * modulation set. The state has to be initialised before the first block and carried from one
 * block to the next, because the motion and the output gain live in it. Some tests go through a
 * shared render loop; others drive the kernel themselves.
 */
#include "engine/dsp/DspCommon.h"
#include "engine/dsp/SpringMassCore.h"

#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"

#include "DspMeasures.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr float kRate = 44100.0f;
constexpr int kFirstWord = 7;
// Spring j takes words 20 + 2j and 21 + 2j, so the range ends with the type word of spring 5: 21 +
// 10 = 31.
constexpr int kLastWord = 31;
constexpr int kDampingWord = 11;
constexpr int kStiffnessWord = 10;
constexpr int kMassWord = 9;

/** The settings of a SpringMass block from its default words with some words replaced,
    through the type's own converter. */
SpringMassSettings settingsWith (const std::vector<std::pair<int, int>>& words)
{
    std::vector<int16_t> block ((size_t) moduleParameterBlockCapacity (kModuleSpringMass) + 8, 0);
    initModuleBlockByType (block.data(), kModuleSpringMass, 0, 0);
    // Pairs are applied in order on top of the defaults, so the later one wins when a word is
    // listed twice. The index is not checked and must lie inside the block.
    for (const auto& w : words)
        block[(size_t) w.first] = (int16_t) w.second;
    ModuleValueRecord record;
    loadModuleParameters (kModuleSpringMass, block.data(), (int) block.size(), record, ConverterGlobals());
    return SpringMassSettings::fromRecord (ValueRecordRef (record));
}

// Each call starts from a fresh state and the same noise seed, so renders do not influence each
// other. The result holds blocks * 32 samples. With excite set, noise fills the first 4 blocks
// (128 samples) and zeros follow, which leaves the model to move on its own.
std::vector<float> render (const SpringMassSettings& settings, const SpringMassModulation& mod, int blocks,
                           bool excite, SpringMassState* stateOut = nullptr)
{
    SpringMassState state;
    initSpringMassState (state);
    std::vector<float> out;
    uint32_t noise = 7u;
    for (int b = 0; b < blocks; ++b)
    {
        float in[32] = {}, y[32];
        if (excite && b < 4)
            for (float& v : in)
                v = dsp::nextNoise (noise);
        processSpringMassBlock (state, settings, mod, kRate, in, y);
        out.insert (out.end(), y, y + 32);
    }
    if (stateOut != nullptr)
        *stateOut = state;
    return out;
}
} // namespace

TEST (SpringMassCore, AtRestItOutputsExactlyZero)
{
    SpringMassSettings settings = settingsWith ({ { 13, 16256 } }); // outgain 1
    // Exact silence needs a model that starts in balance. One-sided springs may pull it to an
    // offset, as the runaway test below allows, so every spring gets type 0 here.
    for (int j = 0; j < kSpringMassSprings; ++j)
        settings.mSpringTypes[j] = 0;
    for (int outputIndex = 0; outputIndex < kSpringMassMasses; ++outputIndex)
    {
        settings.mOutputIndex = outputIndex;
        const std::vector<float> out = render (settings, SpringMassModulation(), 100, false);
        for (float v : out)
            ASSERT_EQ (v, 0.0f) << "mass " << outputIndex;
    }
}

TEST (SpringMassCore, AStruckModelRingsAndDies)
{
    SpringMassSettings settings = settingsWith ({ { 13, 16256 }, { 12, 4000 } });
    SpringMassState state;
    const std::vector<float> out = render (settings, SpringMassModulation(), 3000, true, &state);
    ASSERT_TRUE (krmtest::allFinite (out));
    // The noise ends at sample 128, so this window (samples 256 to 4351) hears free ringing. The
    // late window is the last 4096 of 96000 samples, about two seconds on.
    const double early = krmtest::rms (out.data() + 256, 4096);
    const double late = krmtest::rms (out.data() + out.size() - 4096, 4096);
    EXPECT_GT (early, 1e-6);
    EXPECT_LT (late, 0.5 * early);
}

TEST (SpringMassCore, TheOutputGainRampsFromTheLastBlock)
{
    SpringMassSettings settings = settingsWith ({ { 13, 16256 } });
    SpringMassState state;
    initSpringMassState (state);
    state.mPositions[0] = 1.5; // displaced mass 0, read before it moves much
    settings.mOutputIndex = 0;
    float y[32];
    // There is no input buffer, so whatever comes out stems from the state and the settings alone.
    processSpringMassBlock (state, settings, SpringMassModulation(), kRate, nullptr, y);
    EXPECT_EQ (y[0], 0.0f);     // the gain starts at the previous block's 0
    EXPECT_NE (y[31], 0.0f);
    // The state keeps the gain the ramp arrived at, which is where the next block's ramp begins.
    EXPECT_FLOAT_EQ (state.mOutputGain, 1.0f);
}

TEST (SpringMassCore, EveryWordAtItsExtremesStaysFinite)
{
    const SpringMassModulation mods[] = {
        {}, { -1.0f, -1.0f, -1.0f, -1.0f }, { 1.0f, 1.0f, 1.0f, 1.0f }, { 0.0f, 0.0f, 0.0f, -0.9999999f },
    };
    // 25 words, 2 values and 4 modulation sets make 200 renders of 3200 samples, each from a fresh
    // state.
    for (int word = kFirstWord; word <= kLastWord; ++word)
        for (int value : { 0, 16256 })
            for (const SpringMassModulation& mod : mods)
            {
                const std::vector<float> out = render (settingsWith ({ { word, value }, { 13, 16256 } }), mod, 100, true);
                ASSERT_TRUE (krmtest::allFinite (out)) << "word " << word << " = " << value << ", damping mod " << mod.mDamping;
            }
}

TEST (SpringMassCore, DampingStiffnessAndMassAtTheirExtremesTogetherStayFinite)
{
    const SpringMassModulation mods[] = { {}, { 1.0f, -1.0f, 1.0f, -0.9999999f }, { 1.0f, 1.0f, 1.0f, 1.0f } };
    // Moving one word at a time cannot show a limit that fails only in combination, such as a
    // light mass on stiff springs. The loops give 2 * 2 * 2 * 2 * 3 * 3 = 144 renders of 6400
    // samples.
    for (int damping : { 0, 16256 })
        for (int stiffness : { 0, 16256 })
            for (int mass : { 0, 16256 })
                for (int springs : { 0, 16256 })
                    for (int type : { 0, 1, 2 })
                        for (const SpringMassModulation& mod : mods)
                        {
                            std::vector<std::pair<int, int>> words = { { kDampingWord, damping }, { kStiffnessWord, stiffness },
                                                                       { kMassWord, mass }, { 12, 16256 }, { 13, 16256 } };
                            for (int j = 0; j < kSpringMassSprings; ++j)
                            {
                                words.push_back ({ 20 + 2 * j, springs });
                                words.push_back ({ 21 + 2 * j, type });
                            }
                            const std::vector<float> out = render (settingsWith (words), mod, 200, true);
                            ASSERT_TRUE (krmtest::allFinite (out))
                                << damping << " " << stiffness << " " << mass << " " << springs << " type " << type;
                        }
}

TEST (SpringMassCore, DampingModulationNearMinusOneStopsTheMassesInsteadOfDiverging)
{
    SpringMassSettings settings = settingsWith ({ { 13, 16256 }, { 12, 8000 } });
    SpringMassModulation mod;
    // This is the float next to -1 (1 - 2^-24 in size), as close as the modulation can get without
    // reaching it.
    mod.mDamping = -0.99999994f;
    SpringMassState state;
    const std::vector<float> out = render (settings, mod, 200, true, &state);
    ASSERT_TRUE (krmtest::allFinite (out));
    // Finite output would also pass for a model that still swings. After 196 blocks without input
    // the masses must have practically stopped.
    for (double v : state.mVelocities)
        EXPECT_LT (std::fabs (v), 1e-6);
}

// One-sided springs at the stiffness bound once gained energy with every swing
// (their knee is 1.5 times as steep as the spring) and left the walls for
// positions near 10^5. Every pattern of spring types, at high stiffness and with
// light and heavy masses, at rest and struck: the masses stay between the walls,
// and the swing of the tenth second has died down to 1 % of the first's (the
// one-sided springs may hold the model away from its start positions, so the
// output may settle on an offset).
TEST (SpringMassCore, NoPatternOfSpringTypesRunsAway)
{
    const int patterns[][kSpringMassSprings] = {
        { 0, 0, 0, 0, 0, 0 }, { 1, 1, 1, 1, 1, 1 }, { 2, 2, 2, 2, 2, 2 }, { 0, 1, 2, 0, 1, 2 }, { 2, 1, 0, 2, 1, 0 },
    };
    for (float rate : { 44100.0f, 96000.0f })
        for (const auto& types : patterns)
            for (int stiffness : { 8128, 16256 })
                for (int mass : { 0, 16256 })
                    for (bool struck : { false, true })
                    {
                        std::vector<std::pair<int, int>> words = { { kStiffnessWord, stiffness }, { kMassWord, mass }, { 13, 16256 } };
                        for (int j = 0; j < kSpringMassSprings; ++j)
                        {
                            words.push_back ({ 20 + 2 * j, stiffness });
                            words.push_back ({ 21 + 2 * j, types[j] });
                        }
                        // Mass i is word 15 + i, so i has to stay below 5; these pairs come last
                        // and would otherwise replace the spring words from 20 on.
                        for (int i = 0; i < kSpringMassMasses; ++i)
                            words.push_back ({ 15 + i, (i % 2) == 0 ? 0 : mass }); // light and heavy masses side by side
                        const SpringMassSettings settings = settingsWith (words);
                        SpringMassState state;
                        initSpringMassState (state);
                        // Whole blocks per second, rounded down: 1378 at 44100 Hz, 3000 at 96000
                        // Hz.
                        const int second = (int) (rate / 32.0f);
                        // The limits start inverted so that the first sample of each window
                        // replaces both.
                        float first[2] = { 1e30f, -1e30f }, last[2] = { 1e30f, -1e30f }; // lowest, highest
                        for (int b = 0; b < 10 * second; ++b)
                        {
                            float in[32] = {}, y[32];
                            if (struck && b == 0)
                                in[0] = 1.0f;
                            ASSERT_TRUE (processSpringMassBlock (state, settings, SpringMassModulation(), rate, in, y));
                            for (float v : y)
                            {
                                ASSERT_TRUE (std::isfinite (v));
                                // At 44100 Hz blocks 0 to 1377 feed the first range and 12402 to
                                // 13779 the last; those between are checked only for finite output
                                // and positions.
                                float* range = b < second ? first : (b >= 9 * second ? last : nullptr);
                                if (range != nullptr)
                                {
                                    range[0] = std::min (range[0], v);
                                    range[1] = std::max (range[1], v);
                                }
                            }
                            for (double x : state.mPositions)
                                ASSERT_TRUE (x >= 0.0 && x <= 6.0) << x;
                        }
                        // Comparing highest minus lowest cancels a constant offset: a first second
                        // spanning 0.2 to 1.2 allows a swing of 0.01 in the last. A model that
                        // never moves passes with 0 against 0.
                        EXPECT_LE (last[1] - last[0], 0.01f * (first[1] - first[0]))
                            << "types " << types[0] << types[1] << types[2] << types[3] << types[4] << types[5]
                            << ", stiffness " << stiffness << ", mass " << mass << (struck ? ", struck" : ", at rest") << ", " << rate;
                    }
}

TEST (SpringMassCore, ABlockIsRealtimeSafe)
{
    const SpringMassSettings settings = settingsWith ({ { 13, 16256 } });
    SpringMassState state;
    initSpringMassState (state);
    float in[32] = { 1.0f }, out[32];
    // The scope opens after the setup because settingsWith allocates vectors, which must not count
    // against the block calls.
    krmtest::RealtimeScope scope;
    for (int i = 0; i < 50; ++i)
        processSpringMassBlock (state, settings, SpringMassModulation(), kRate, in, out);
    EXPECT_REALTIME_SAFE (scope);
}
