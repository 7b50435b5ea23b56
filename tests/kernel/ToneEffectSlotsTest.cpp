// The tone effects in every effect slot that offers them, through a real
// kernel: a drum's first insert, the two master effects and the two returns.
// Each slot hosts the effect named in its block, renders finite audio that
// differs from its input, and allocates and locks nothing while it does.
#include "kernel/KRMDrumNotes.h"
#include "ProgramCommands.h"

#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "engine/dsp/EffectModule.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMEffectSlotTables.h"
#include "engine/model/DefaultRecords.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kToneEffects[] = { kModuleBitCrusher, kModuleDistortion, kModuleParamEQ, kModuleAnalogDualPhaser,
                                 kModuleCompressor, kModuleMDADegrade, kModuleMDAFlanger, kModuleMDARoundPanner,
                                 kModuleMDASubBass, kModuleMDALimiter };
constexpr int kFirstHostedWord = 10; // an Effect block carries its effect's block from here
constexpr int kMainMixerSlot = 63, kSend1Slot = 64, kSend2Slot = 65;
constexpr int16_t kLevelWord = 12288; // a Mixer20 input level of about -4 dB

std::vector<int> offeredToneEffects (int effectSlot)
{
    const int* types = nullptr;
    const int n = fxOfferedTypes (effectSlot, types);
    std::vector<int> mine;
    for (int i = 0; i < n; ++i)
        for (int t : kToneEffects)
            if (types[i] == t)
                mine.push_back (t);
    return mine;
}

// An Effect block hosting `type`, switched on, fully wet, with every word of
// the effect at its highest stored value so that each effect audibly acts.
std::vector<int16_t> toneEffectBlock (int slot, int type, int section)
{
    std::vector<int16_t> b (DefaultBlockLength::kEffect, 0);
    EXPECT_TRUE (initEffectBlock (b.data(), moduleInstanceOfSlot (slot), type, section));
    b[7] = 0;     // not bypassed
    b[9] = 16256; // fully wet
    for (size_t w = kFirstHostedWord + 7; w < b.size(); ++w)
        b[w] = 16256;
    if (type == kModuleMDASubBass)
        b[kFirstHostedWord + 9] = 0; // the lowest threshold, so that a quiet drum sets the sub going
    return b;
}

class ToneEffectSlots : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (kernel, nullptr); }
    void render (int blocks) { wired.render (blocks); }

    // Drum 0 patched and playing a note, its first insert hosting `type`; the
    // insert's output of `blocks` blocks after the note.
    std::vector<float> playDrumThroughInsert (int type, int blocks)
    {
        EXPECT_TRUE (kernel->getProxy()->sendProgramStop (0));
        render (12);
        KRMProgram& drum = kernel->drumProgram (0);
        krmtest::patchAnalogDrum (drum);
        const int slot = kSlotFirstDrumEffect;
        const std::vector<int16_t> block = toneEffectBlock (slot, type, moduleSectionOfSlot (slot));
        int16_t* image = drum.parameterImage().mSlots[slot];
        EXPECT_NE (image, nullptr);
        if (image != nullptr)
            std::copy (block.begin(), block.end(), image);
        EXPECT_TRUE (kernel->getProxy()->sendProgramStart (1));
        EXPECT_TRUE (kernel->getProxy()->sendProgramStart (0));
        render (6);
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
        std::vector<float> out;
        out.reserve ((size_t) blocks * 64);
        krmtest::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b)
        {
            render (1);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 32; ++i)
                    out.push_back (drum.effectSignal (k).values[i]);
        }
        EXPECT_REALTIME_SAFE (scope);
        EXPECT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x80, drumnotes::noteOfDrum (0), 0));
        render (4);
        return out;
    }

    void pushTopBlock (const std::vector<int16_t>& block) { ASSERT_TRUE (wired.pushTopBlock (block)); }
    void mixerWithDrumOne (int slot, int input)
    {
        std::vector<int16_t> b (DefaultBlockLength::kMixer20);
        initMixer20Block (b.data(), moduleInstanceOfSlot (slot), kSectionTop);
        for (int i = 0; i < 20; ++i)
            b[(size_t) (4 + 4 * i)] = 0;
        b[(size_t) (4 + 4 * input)] = kLevelWord;
        pushTopBlock (b);
    }
    // Blocks of the master stage with drum 1 playing a sine; the left and right
    // output of top effect `index` over them.
    std::vector<float> stageBlocks (int index, int blocks)
    {
        float drum[2][32];
        Mixer20Input drums[16];
        for (int d = 0; d < 16; ++d)
            drums[d] = { zero, zero };
        drums[0] = { drum[0], drum[1] };
        std::vector<float> out;
        out.reserve ((size_t) blocks * 64);
        KRMMasterStage& stage = kernel->masterStage();
        krmtest::RealtimeScope scope;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 32; ++i)
            {
                drum[0][i] = 0.8f * std::sin (0.031f * (float) (32 * b + i));
                drum[1][i] = 0.6f * std::sin (0.017f * (float) (32 * b + i));
            }
            stage.refreshTopRecords();
            stage.render (drums);
            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < 32; ++i)
                    out.push_back (stage.effect (index).outputs[k]->values[i]);
        }
        EXPECT_REALTIME_SAFE (scope);
        return out;
    }

    static bool allFinite (const std::vector<float>& x)
    {
        for (float v : x)
            if (! std::isfinite (v))
                return false;
        return true;
    }
    static double difference (const std::vector<float>& a, const std::vector<float>& b)
    {
        double d = 0.0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            d += std::fabs ((double) a[i] - b[i]);
        return d;
    }

    WiredKernel wired { "tone-effect-slots" };
    KernelPtr& kernel = wired.kernel;
    float zero[32] = {};
};
} // namespace

TEST_F (ToneEffectSlots, EachToneEffectRunsAsADrumInsert)
{
    const std::vector<int> types = offeredToneEffects (0);
    EXPECT_EQ (types.size(), 10u) << "the inserts offer every tone effect";
    const std::vector<float> bypassed = playDrumThroughInsert (kModuleBypass, 300);
    ASSERT_GT (difference (bypassed, std::vector<float> (bypassed.size(), 0.0f)), 1.0) << "the drum sounds";
    for (int type : types)
    {
        SCOPED_TRACE (moduleTypeName (type));
        const std::vector<float> out = playDrumThroughInsert (type, 300);
        ModuleHeader* hosted = hostedEffectModule (*kernel->drumProgram (0).effectModule (0));
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (getModuleType (*hosted), type);
        EXPECT_TRUE (allFinite (out));
        EXPECT_GT (difference (out, bypassed), 0.1) << "the effect changes the drum";
    }
}

TEST_F (ToneEffectSlots, EachToneEffectRunsAsAMasterEffectAndAsAReturn)
{
    mixerWithDrumOne (kMainMixerSlot, 0);
    mixerWithDrumOne (kSend1Slot, 0);
    mixerWithDrumOne (kSend2Slot, 0);
    struct Role { int effectSlot; int topSlot; };
    const Role roles[] = { { fx::kMasterSlot, kSlotFirstTopEffect }, { fx::kMasterSlot, kSlotFirstTopEffect + 1 },
                           { fx::kFirstReturnSlot, kSlotFirstTopEffect + 2 },
                           { fx::kFirstReturnSlot + 1, kSlotFirstTopEffect + 3 } };
    for (const Role& role : roles)
    {
        const int index = role.topSlot - kSlotFirstTopEffect;
        pushTopBlock (toneEffectBlock (role.topSlot, kModuleBypass, kSectionTop));
        const std::vector<float> bypassed = stageBlocks (index, 200);
        ASSERT_GT (difference (bypassed, std::vector<float> (bypassed.size(), 0.0f)), 1.0) << role.topSlot;
        for (int type : offeredToneEffects (role.effectSlot))
        {
            SCOPED_TRACE (std::string (moduleTypeName (type)) + " in top slot " + std::to_string (role.topSlot));
            pushTopBlock (toneEffectBlock (role.topSlot, type, kSectionTop));
            EffectModule& slot = kernel->masterStage().effect (index);
            ASSERT_NE (slot.hostedEffect, nullptr);
            EXPECT_EQ (slot.effectType, type);
            const std::vector<float> out = stageBlocks (index, 200);
            EXPECT_TRUE (allFinite (out));
            EXPECT_GT (difference (out, bypassed), 0.1);
        }
    }
}

TEST_F (ToneEffectSlots, BypassingAllEffectsPassesTheInsertsAndTheMasterSlotsThrough)
{
    const std::vector<float> dry = playDrumThroughInsert (kModuleBypass, 200);
    const std::vector<float> wet = playDrumThroughInsert (kModuleDistortion, 200);
    ASSERT_GT (difference (wet, dry), 0.1) << "the distortion changes the drum";

    kernel->setParameter (KRMParameterIds::kAllEffectsBypass, 1.0f, false);
    EXPECT_TRUE (kernel->isEffectBypassed (0, 0));
    // Passed on unchanged, the drum sounds as through the Bypass effect but
    // for that effect's own fade-in of its first blocks.
    const std::vector<float> passed = playDrumThroughInsert (kModuleDistortion, 200);
    EXPECT_LT (difference (passed, dry), 0.05 * difference (wet, dry)) << "the insert passes the drum on";

    // A master slot hosting the distortion passes the mix on unchanged too.
    mixerWithDrumOne (kMainMixerSlot, 0);
    pushTopBlock (toneEffectBlock (kSlotFirstTopEffect, kModuleDistortion, kSectionTop));
    const std::vector<float> master = stageBlocks (0, 50);
    kernel->setParameter (KRMParameterIds::kAllEffectsBypass, 0.0f, false);
    EXPECT_FALSE (kernel->isEffectBypassed (16, 0));
    const std::vector<float> masterOn = stageBlocks (0, 50);
    EXPECT_GT (difference (masterOn, master), 0.1) << "bypassed, then the distortion again";
    EXPECT_GT (difference (playDrumThroughInsert (kModuleDistortion, 200), dry), 0.1) << "the insert is back";
}
