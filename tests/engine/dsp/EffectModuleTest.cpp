// The Effect module: hosting an effect from the pools, the frame around it,
// replacing and refusing effects; the Bypass and Mixer20 modules.

#include "engine/dsp/EffectModule.h"
#include "engine/dsp/Mixer20.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
struct EffectSlotFixture : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (createModulePools (pools));
        globals.mModulePools = &pools;
        globals.mSignalPools = signals.get();
        module = allocateModuleOfType (pools, kModuleEffect);
        ASSERT_NE (module, nullptr);
        slot().outputs[0] = &outLeft;
        slot().outputs[1] = &outRight;
        for (int i = 0; i < 32; ++i)
        {
            inLeft[i] = 0.5f * (float) std::sin (0.3 * i);
            inRight[i] = -0.25f + 0.01f * (float) i;
        }
        record.mHeader.mIdentityB = 5u << 24; // program 5
    }
    void TearDown() override { destroyModulePools (pools); }

    EffectModule& slot() { return reinterpret_cast<EffectModule&> (*module); }
    void name (int type, bool bypassed, float dryWet)
    {
        ValueRecordRef v (record);
        v.setBits (kEffectTypeAndSwitches, (uint32_t) (type & 0xFF) | (bypassed ? 1u << 8 : 0u));
        v.setFloat (kEffectDryWet, dryWet);
    }
    void host (int type, bool bypassed = false, float dryWet = 1.0f)
    {
        name (type, bypassed, dryWet);
        initModuleByType (*module, kModuleEffect, &record, 0, &globals);
    }
    void process() { processEffectModule (*module, { inLeft, inRight }, EffectInputGains {}, 0); }
    int freeIn (int poolClass) const { return pools.pool (poolClass).freeCount; }
    // A Bypass module on the test's outputs, fed by one connection into input 1.
    ModuleHeader* bypassWithRightInput (Signal* source, int amount)
    {
        ModuleHeader* m = allocateModuleOfType (pools, kModuleBypass);
        if (m == nullptr)
            return nullptr;
        initModuleByType (*m, kModuleBypass, &record, 0, &globals);
        getModuleOutputs (*m)[0] = &outLeft;
        getModuleOutputs (*m)[1] = &outRight;
        sources[0] = source;
        connections[0].setAmount (amount);
        inputs.connections = connections;
        inputs.sources = sources;
        inputs.inputCounts = rightOnly;
        return m;
    }

    ModulePools pools;
    std::unique_ptr<SignalPools> signals = std::make_unique<SignalPools>();
    KRMKernelGlobals globals;
    ModuleHeader* module = nullptr;
    ModuleValueRecord record {};
    AudioSignal outLeft, outRight;
    float inLeft[32], inRight[32];
    Signal* sources[1] = {};
    ModuleConnection connections[1] = {};
    const int32_t rightOnly[2] = { 0, 1 };
    ModuleInputs inputs;
};
} // namespace

TEST_F (EffectSlotFixture, AHostedEffectTakesItsPoolInstanceWritesTheSlotOutputsAndFadesInFromDry)
{
    host (kModuleBypass);
    ModuleHeader* hosted = hostedEffectModule (*module);
    ASSERT_NE (hosted, nullptr);
    EXPECT_EQ (getModuleType (*hosted), kModuleBypass);
    EXPECT_EQ (hosted->voiceIndex(), 5) << "the hosted effect gets the program number";
    EXPECT_EQ (slot().effectType, kModuleBypass);
    EXPECT_EQ (slot().wetLevel, 0.0f);
    EXPECT_EQ (freeIn (4), 35);
    EXPECT_EQ (getModuleOutput (*hosted, 0), &outLeft);

    process();
    const float x = 0.002f;
    const float gain = (2.0f * x - x * x) + (1.0f - x * x); // Bypass wrote the input: wet + dry
    for (int i = 0; i < 32; ++i)
    {
        ASSERT_FLOAT_EQ (outLeft.values[i], inLeft[i] * gain) << i;
        ASSERT_FLOAT_EQ (outRight.values[i], inRight[i] * gain) << i;
    }
    EXPECT_FLOAT_EQ (slot().wetLevel, x);
}

TEST_F (EffectSlotFixture, TheBypassSwitchPassesTheInputBitExactlyWhateverTheLevel)
{
    host (kModuleBypass, true, 0.37f);
    for (int block = 0; block < 3; ++block)
        process();
    EXPECT_EQ (std::memcmp (outLeft.values, inLeft, sizeof (inLeft)), 0);
    EXPECT_EQ (std::memcmp (outRight.values, inRight, sizeof (inRight)), 0);
    EXPECT_EQ (slot().wetLevel, 0.0f) << "the level does not move while bypassed";
}

TEST_F (EffectSlotFixture, ReplacingTheEffectReturnsTheOldInstanceBeforeTakingTheNewOne)
{
    std::vector<ModuleHeader*> taken;
    while (freeIn (4) > 1)
        taken.push_back (allocateModuleOfType (pools, kModuleBypass));
    host (kModuleBypass);
    ASSERT_EQ (freeIn (4), 0);
    const uint32_t faults = KernelFault::raiseCount();

    host (kModuleBypass); // the one free element is the old instance
    EXPECT_NE (hostedEffectModule (*module), nullptr);
    EXPECT_EQ (freeIn (4), 0);
    EXPECT_EQ (KernelFault::raiseCount(), faults);

    destroyEffectModule (*module);
    EXPECT_EQ (freeIn (4), 1);
    EXPECT_EQ (hostedEffectModule (*module), nullptr);
    EXPECT_EQ (slot().effectType, -1);
    EXPECT_EQ (slot().outputs[0], &outLeft) << "the slot keeps its own signals";
    for (ModuleHeader* m : taken)
        releaseModule (pools, m);
}

TEST_F (EffectSlotFixture, AnEmptyPoolRefusesTheEffectWithAFaultAndTheSlotPassesItsInput)
{
    std::vector<ModuleHeader*> taken;
    while (freeIn (5) > 0)
        taken.push_back (allocateModuleOfType (pools, kModulePlateReverb));
    host (kModuleBypass);
    host (kModulePlateReverb);
    EXPECT_EQ (KernelFault::lastCode(), 30);
    EXPECT_EQ (KernelFault::lastSubCode(), 11);
    EXPECT_EQ (hostedEffectModule (*module), nullptr);
    EXPECT_EQ (slot().effectType, -1);
    EXPECT_EQ (freeIn (4), 36) << "the old Bypass went back first";
    process();
    EXPECT_EQ (std::memcmp (outLeft.values, inLeft, sizeof (inLeft)), 0);
    for (ModuleHeader* m : taken)
        releaseModule (pools, m);
}

TEST_F (EffectSlotFixture, ATypeWithoutAPoolClassIsAFault)
{
    host (kModuleProgramHeader);
    EXPECT_EQ (KernelFault::lastCode(), 30);
    EXPECT_EQ (KernelFault::lastSubCode(), 51);
    EXPECT_EQ (hostedEffectModule (*module), nullptr);
}

TEST_F (EffectSlotFixture, BypassAsAModuleCopiesItsConnectedAudioInputOnly)
{
    AudioSignal source;
    for (int i = 0; i < 32; ++i)
        source.values[i] = (float) i;
    ModuleHeader* bypass = bypassWithRightInput (&source, 16256);
    ASSERT_NE (bypass, nullptr);
    fillSignal (outLeft, 7.0f);
    processModuleByType (*bypass, inputs);
    EXPECT_EQ (outLeft.values[5], 7.0f) << "output 0 is left as it was";
    EXPECT_EQ (std::memcmp (outRight.values, source.values, sizeof (source.storage)), 0);

    // A control-rate source has no 32 samples to copy.
    ControlSignal control;
    sources[0] = &control;
    fillSignal (outRight, 3.0f);
    processModuleByType (*bypass, inputs);
    EXPECT_EQ (outRight.values[31], 3.0f);
}

TEST_F (EffectSlotFixture, Mixer20ModuleMixesIntoItsPortsAtTheLevelsRecordsMasterValue)
{
    ModuleHeader* mixer = allocateModuleOfType (pools, kModuleMixer20);
    ASSERT_NE (mixer, nullptr);
    ModuleValueRecord mixerValues {}, levels {};
    ValueRecordRef (levels).setFloat (kMasterLevelValueId, 0.8f);
    globals.mLevelsRecord = &levels;
    ValueRecordRef m (mixerValues);
    m.setFloat (kMixer20Level, 1.0f);
    m.setInt (kMixer20Metering, 1);
    initModuleByType (*mixer, kModuleMixer20, &mixerValues, 0, &globals);
    getModuleOutputs (*mixer)[0] = &outLeft;
    getModuleOutputs (*mixer)[1] = &outRight;

    Mixer20Input inputs[kMixer20Inputs];
    for (auto& in : inputs)
        in = { inLeft, inRight };
    processMixer20 (*mixer, inputs);
    auto& state = reinterpret_cast<Mixer20Module&> (*mixer).state;
    EXPECT_FLOAT_EQ (state.masterGain, 0.008f);
    EXPECT_NEAR (outLeft.values[31], inLeft[31] * 0.05f * 31.0f / 32.0f, 1e-7);
    EXPECT_GT (state.outputPeaks[0], 0.0f);
}

TEST_F (EffectSlotFixture, ARecordNamingNoEffectLeavesTheSlotEmptyWithoutAFault)
{
    host (kModuleBypass);
    const uint32_t faults = KernelFault::raiseCount();
    host (0); // a cleared record, before the slot's data has arrived
    EXPECT_EQ (KernelFault::raiseCount(), faults);
    EXPECT_EQ (hostedEffectModule (*module), nullptr);
    EXPECT_EQ (slot().effectType, -1);
    EXPECT_EQ (freeIn (4), 36);
    process();
    EXPECT_EQ (std::memcmp (outRight.values, inRight, sizeof (inRight)), 0);
}

TEST_F (EffectSlotFixture, OnPlainBuffersTheFrameWritesThemAndLeavesNoPortOnThem)
{
    host (kModuleBypass, true);
    float left[32] = {}, right[32] = {};
    const float* const in[2] = { inLeft, inRight };
    float* const out[2] = { left, right };
    processEffectModule (*module, in, out);
    EXPECT_EQ (std::memcmp (left, inLeft, sizeof (left)), 0);
    EXPECT_EQ (std::memcmp (right, inRight, sizeof (right)), 0);
    EXPECT_EQ (slot().outputs[0], &outLeft);
    EXPECT_EQ (getModuleOutput (*hostedEffectModule (*module), 1), &outRight);
}

TEST_F (EffectSlotFixture, AnEffectRunAsAModuleTakesItsConnectionAmountsAndSilenceForTheRest)
{
    AudioSignal source;
    for (int i = 0; i < 32; ++i)
        source.values[i] = 0.1f * (float) i;
    ModuleHeader* effect = bypassWithRightInput (&source, 8128); // 0.5
    ASSERT_NE (effect, nullptr);
    fillSignal (outLeft, 7.0f);
    runEffectAsModule (*effect, ModuleInputs {});
    EXPECT_EQ (outLeft.values[3], 0.0f) << "no connections: both outputs cleared";

    fillSignal (outLeft, 7.0f);
    runEffectAsModule (*effect, inputs);
    for (int i = 0; i < 32; ++i)
    {
        ASSERT_EQ (outLeft.values[i], 0.0f) << "an unconnected input is silence at gain 0";
        ASSERT_FLOAT_EQ (outRight.values[i], 0.5f * source.values[i]);
    }
}
