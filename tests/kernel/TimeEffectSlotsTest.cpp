// The time-based effects in every slot type that offers them, built and run by
// a real kernel: the drum inserts (Chorus, Delay), the returns (Delay, Plate
// Reverb, Reverb2) and the master effects (Plate Reverb, Reverb2). Each slot
// must host the effect and sound through it: a tail goes on after the input
// stops.
#include "ProgramCommands.h"

#include "engine/ConverterCurves.h"
#include "engine/ModuleConverters.h"
#include "engine/ParameterBlocks.h"
#include "engine/ProgramLayout.h"
#include "engine/dsp/EffectModule.h"
#include "kernel/KRMEffectSlotTables.h"
#include "presets/defaults/DefaultRecords.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;
constexpr int kMainMixerSlot = 63, kSend1Slot = 64, kSend2Slot = 65;
constexpr int kLevelsSlot = 70;
constexpr int kLevelWord = 12288;
constexpr int kFullyWet = 16256;
constexpr int kDrum = 2;

class TimeEffectSlots : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (wired.kernel, nullptr);
        proxy = kernel->getProxy();
    }

    // Blocks of the whole kernel; the events are dropped.
    void render (int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i)
        {
            wired.render();
            KernelCommandSlot slot;
            while (proxy->popEvent (slot))
            {
            }
        }
    }

    // An Effect block hosting `type`, fully wet.
    static std::vector<int16_t> effectBlock (int instance, int type, int section)
    {
        std::vector<int16_t> b (DefaultBlockLength::kEffect, 0);
        EXPECT_TRUE (initEffectBlock (b.data(), instance, type, section));
        b[(size_t) (fx::kControlWordOffset + fx::kDryWetWord)] = kFullyWet;
        return b;
    }

    void pushTopBlock (int slot, const std::vector<int16_t>& block)
    {
        ASSERT_TRUE (proxy->sendModuleData (getSlotModuleType (slot), kSectionTop, 0, moduleInstanceOfSlot (slot),
                                            block.data(), (int) (2 * block.size()), false));
        render();
    }

    static std::vector<int16_t> mixerBlock (int slot) { return silentMixerBlock (slot); }
    void pushMasterLevel() { pushTopBlock (kLevelsSlot, masterLevelBlock()); }

    // Drum 1 into the slot's chain: the main mix for the master effects, a send for a return.
    void routeDrumTo (int effectSlot)
    {
        auto main = mixerBlock (kMainMixerSlot);
        if (effectSlot == 66 || effectSlot == 67)
            main[4] = kLevelWord;
        else
        {
            auto send = mixerBlock (effectSlot == 68 ? kSend1Slot : kSend2Slot);
            send[4] = kLevelWord;
            pushTopBlock (effectSlot == 68 ? kSend1Slot : kSend2Slot, send);
            main[(size_t) (4 + 4 * (effectSlot == 68 ? 16 : 17))] = kLevelWord;
        }
        pushTopBlock (kMainMixerSlot, main);
    }

    // Master-stage blocks with drum 1 playing `level`; the largest output magnitude.
    float stageBlocks (int blocks, float level)
    {
        float drum[16][2][32] = {};
        for (int j = 0; j < 32; ++j)
            drum[0][0][j] = drum[0][1][j] = level * std::sin (0.3f * (float) j);
        Mixer20Input drums[16];
        for (int d = 0; d < 16; ++d)
            drums[d] = { drum[d][0], drum[d][1] };
        float peak = 0.0f;
        KRMMasterStage& stage = kernel->masterStage();
        for (int b = 0; b < blocks; ++b)
        {
            stage.refreshTopRecords();
            stage.render (drums);
            kernel->longBufferTable().transferBlock();
            kernel->writeOutputs (kChannels, output.data(), 32);
            for (int j = 0; j < 32; ++j)
            {
                if (! std::isfinite (output[(size_t) j]))
                    return INFINITY;
                peak = std::max (peak, std::fabs (output[(size_t) j]));
            }
        }
        return peak;
    }

    KRMProgram& program() { return kernel->drumProgram (kDrum); }

    // Loads the drum (no patch of its own) and gives its two insert slots Effect
    // records naming the types, then builds the slots on them as the program
    // does when it starts. (This kernel takes no Effect data for a drum on the
    // module-data road: it hands drums their inserts through their image.)
    void loadInserts (int type0, int type1)
    {
        const int programNumber = kDrum + 1;
        if (kernel->commandParser().programLifeState (kDrum) != KRMCommandParser::kLifeRunning)
        {
            ASSERT_TRUE (proxy->sendProgramStop (programNumber));
            for (int i = 0; i < 20 && kernel->commandParser().programLifeState (kDrum) != KRMCommandParser::kLifeWaitLoaded; ++i)
                render();
            ASSERT_TRUE (proxy->sendProgramStart (programNumber));
            for (int i = 0; i < 20 && kernel->commandParser().programLifeState (kDrum) != KRMCommandParser::kLifeRunning; ++i)
                render();
        }
        ASSERT_EQ (kernel->commandParser().programLifeState (kDrum), KRMCommandParser::kLifeRunning);
        const int types[2] = { type0, type1 };
        for (int k = 0; k < 2; ++k)
        {
            const auto b = effectBlock (k, types[k], kSectionProgram);
            ModuleValueRecord& record = program().record (kSlotFirstDrumEffect + k);
            loadModuleParameters (kModuleEffect, b.data(), (int) b.size(), record,
                                  ConverterGlobals::forSampleRate (kernel->globals().mSampleRate));
            ModuleHeader* slot = program().effectModule (k);
            ASSERT_NE (slot, nullptr);
            initModuleByType (*slot, kModuleEffect, &record, 0, &kernel->globals());
        }
    }

    // Insert-chain blocks of the drum on `level`; the largest magnitude of the chain's output.
    float insertBlocks (int blocks, float level)
    {
        alignas (16) float input[64];
        for (int j = 0; j < 32; ++j)
            input[j] = input[32 + j] = level * std::sin (0.3f * (float) j);
        float peak = 0.0f;
        for (int b = 0; b < blocks; ++b)
        {
            program().render (1, input, nullptr);
            kernel->longBufferTable().transferBlock();
            for (int c = 2; c < 4; ++c)
                for (int j = 0; j < 32; ++j)
                {
                    const float v = program().effectSignal (c).values[j];
                    if (! std::isfinite (v))
                        return INFINITY;
                    peak = std::max (peak, std::fabs (v));
                }
        }
        return peak;
    }

    WiredKernel wired { "time-effect-slots" };
    KernelPtr& kernel = wired.kernel;
    std::vector<float>& output = wired.output;
    AudioKernelProxy* proxy = nullptr;
};

int hostedType (ModuleHeader* effectModule)
{
    ModuleHeader* hosted = effectModule != nullptr ? hostedEffectModule (*effectModule) : nullptr;
    return hosted != nullptr ? getModuleType (*hosted) : -1;
}
} // namespace

TEST_F (TimeEffectSlots, everyTopSlotThatOffersATimeEffectHostsItAndSoundsThroughIt)
{
    const int timeTypes[] = { kModuleDelay, kModulePlateReverb, kModuleReverb2, kModuleChorus };
    pushMasterLevel();
    for (int slot = 66; slot <= 69; ++slot)
    {
        const int fxSlot = slot >= 68 ? fx::kFirstReturnSlot + (slot - 68) : fx::kMasterSlot;
        for (int type : timeTypes)
        {
            if (isFxTypeUnavailable (type, fxSlot))
                continue;
            SCOPED_TRACE (testing::Message() << "slot " << slot << ", type " << type);
            pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), type, kSectionTop));
            routeDrumTo (slot);
            const int index = slot - 66;
            ASSERT_EQ (kernel->masterStage().effect (index).effectType, type);
            ASSERT_EQ (hostedType (&kernel->masterStage().effect (index).header), type);

            // Sound long enough for the Delay's lines to fill, then silence: the tail is heard.
            EXPECT_TRUE (std::isfinite (stageBlocks (3200, 0.5f)));
            krmtest::RealtimeScope scope;
            const float tail = stageBlocks (200, 0.0f);
            EXPECT_REALTIME_SAFE (scope);
            EXPECT_GT (tail, 1e-4f) << "a tail after the input stops";

            // Back to Bypass, which gives the effect's memory back.
            pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModuleBypass, kSectionTop));
        }
    }
}

TEST_F (TimeEffectSlots, drumInsertsHostTheChorusAndTheDelayAndSoundThroughThem)
{
    for (int type : { kModuleChorus, kModuleDelay })
        for (int insert = 0; insert < 2; ++insert)
        {
            SCOPED_TRACE (testing::Message() << "type " << type << ", insert " << insert);
            ASSERT_FALSE (isFxTypeUnavailable (type, kDrum));
            loadInserts (insert == 0 ? type : kModuleBypass, insert == 1 ? type : kModuleBypass);
            ASSERT_EQ (hostedType (program().effectModule (insert)), type);
            EXPECT_TRUE (std::isfinite (insertBlocks (3200, 0.5f)));
            krmtest::RealtimeScope scope;
            const float tail = insertBlocks (200, 0.0f);
            EXPECT_REALTIME_SAFE (scope);
            EXPECT_GT (tail, 1e-4f) << "a tail after the input stops";
        }
}

TEST_F (TimeEffectSlots, aPlateReverbInEveryTopSlotAtOnceLeavesRoomForTheSlicer)
{
    // The slicer's element of the shared pool is taken first.
    ModuleHeader* slicer = allocateModuleOfType (kernel->modulePools(), kModuleBeatRepeater);
    ASSERT_NE (slicer, nullptr);
    for (int slot = 66; slot <= 69; ++slot)
        pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModulePlateReverb, kSectionTop));
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ (hostedType (&kernel->masterStage().effect (index).header), kModulePlateReverb) << "effect " << index;
    releaseModule (kernel->modulePools(), slicer);
}
