// The Effect module: hosting an effect from the pools, the frame around it,
// replacing and refusing effects; the Bypass and Mixer20 modules.

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/EffectModule.h"
#include "engine/dsp/Mixer20.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "support/EffectRig.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
// Hosts effects in one Effect module taken from real pools. A test names a type, the bypass switch
// and the dry/wet level in the record, initialises the slot from it with host() and runs blocks
// with process(). It then compares the output signals with the inputs and reads the slot's state
// and the pools' free counts, which show whether instances were taken and given back. The slot's
// outputs must be set before host(), because the hosted effect takes them over as its own ports.
struct EffectSlotFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null module.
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

    // The cast holds because SetUp allocated the module as kModuleEffect; the other modules the
    // tests allocate must not go through it.
    EffectModule& slot() { return reinterpret_cast<EffectModule&> (*module); }
    // Changes the record alone and leaves the module as it is. The type sits in the low byte and
    // the bypass switch in bit 8, so type 3 bypassed gives 0x103. The whole word is overwritten,
    // which clears its other bits.
    void name (int type, bool bypassed, float dryWet)
    {
        ValueRecordRef v (record);
        v.setBits (kEffectTypeAndSwitches, (uint32_t) (type & 0xFF) | (bypassed ? 1u << 8 : 0u));
        v.setFloat (kEffectDryWet, dryWet);
    }
    // Initialises the same module again on each call, so a second call in a test replaces the
    // effect hosted by the first.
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
        // Taken from the same pool as hosted Bypass effects, so it lowers freeIn (4) too. The
        // tests don't release it; it goes with the pools in TearDown.
        ModuleHeader* m = allocateModuleOfType (pools, kModuleBypass);
        if (m == nullptr)
            return nullptr;
        initModuleByType (*m, kModuleBypass, &record, 0, &globals);
        getModuleOutputs (*m)[0] = &outLeft;
        getModuleOutputs (*m)[1] = &outRight;
        sources[0] = source;
        // Amounts are relative to 16256: that value is gain 1, and 8128 is 0.5.
        connections[0].setAmount (amount);
        inputs.connections = connections;
        // Points at the fixture's array, so a test can swap the source later by writing sources[0]
        // without building the inputs again.
        inputs.sources = sources;
        // Input 0 has no connections and input 1 has one, so the single entry in the arrays
        // belongs to the right side.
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
    // The pool holds 36 instances when none is taken, so 35 means that hosting took exactly one.
    EXPECT_EQ (freeIn (4), 35);
    EXPECT_EQ (getModuleOutput (*hosted, 0), &outLeft);

    process();
    const float x = 0.002f;
    // The first block moves the level from 0 to 0.002. Wet is 0.003996 and dry 0.999996; since
    // Bypass returns the input itself, the two add up to a gain of 1.003992.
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
    // A level of 0.37 would show as a gain other than 1 if the crossfade ran, so a bit-exact copy
    // proves that it was skipped.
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
    // Leaves one free instance, which the first host() takes. The second can then succeed only if
    // the old instance goes back to the pool first.
    while (freeIn (4) > 1)
        taken.push_back (allocateModuleOfType (pools, kModuleBypass));
    host (kModuleBypass);
    ASSERT_EQ (freeIn (4), 0);
    // Compared as a difference, so faults raised earlier in the test run do not count.
    const uint32_t faults = KernelFault::raiseCount();

    host (kModuleBypass); // the one free element is the old instance
    EXPECT_NE (hostedEffectModule (*module), nullptr);
    EXPECT_EQ (freeIn (4), 0);
    EXPECT_EQ (KernelFault::raiseCount(), faults);

    // Gives back the hosted instance and marks the slot empty with type -1; the Effect module
    // itself stays allocated.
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
    // Empties the pool the plate reverb comes from. Bypass lives in another one, so the slot can
    // still host it first and has an old effect to lose when the refusal comes.
    while (freeIn (5) > 0)
        taken.push_back (allocateModuleOfType (pools, kModulePlateReverb));
    host (kModuleBypass);
    host (kModulePlateReverb);
    EXPECT_EQ (KernelFault::lastCode(), 30);
    // The subcode tells the two refusals apart: 11 for an empty pool, 51 for a type that has no
    // pool class.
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
    // A type that exists but can't be hosted raises a fault, unlike type 0, which just empties the
    // slot.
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
    // The value 7 marks the block, so an output left alone can be told from one that was cleared
    // to 0.
    fillSignal (outLeft, 7.0f);
    processModuleByType (*bypass, inputs);
    EXPECT_EQ (outLeft.values[5], 7.0f) << "output 0 is left as it was";
    EXPECT_EQ (std::memcmp (outRight.values, source.values, sizeof (source.storage)), 0);

    // A control-rate source has no 32 samples to copy.
    ControlSignal control;
    // The inputs still point at this array, so the same connection now delivers a control signal.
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
    // Must be set before the mixer is initialised, because the mixer takes its starting master
    // gain from this record and does not glide up to it.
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
    // A mixer just made starts at its settings.
    EXPECT_FLOAT_EQ (state.masterGain, 0.8f);
    EXPECT_NEAR (outLeft.values[31], inLeft[31] * 1.0f, 1e-6);
    EXPECT_GT (state.outputPeaks[0], 0.0f);
}

TEST_F (EffectSlotFixture, ARecordNamingNoEffectLeavesTheSlotEmptyWithoutAFault)
{
    host (kModuleBypass);
    const uint32_t faults = KernelFault::raiseCount();
    // The Bypass hosted before goes back to its pool, which is full again at 36, and the slot then
    // passes its input.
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
    // The plain buffers are locals of this test. If the slot or the hosted effect kept a port on
    // them, a later block would write to memory that is gone, so both ports are checked after the
    // call.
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
    // Half of the full amount 16256, so source sample 10, which is 1.0, has to come out as 0.5.
    ModuleHeader* effect = bypassWithRightInput (&source, 8128); // 0.5
    ASSERT_NE (effect, nullptr);
    fillSignal (outLeft, 7.0f);
    // Run this way, an effect clears the output of an unconnected input, whereas
    // processModuleByType leaves a Bypass output as it was.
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

namespace
{
// An Effect slot on a time effect's kernel memories, hosting a type with the
// default words of its block, fully wet.
struct BypassSlot
{
    // Returns early when the rig isn't ready or the pool is empty, which leaves module null; a
    // test has to check it before calling run().
    explicit BypassSlot (float rate, int type) : rig (rate)
    {
        if (! rig.ready)
            return;
        std::vector<int16_t> block (DefaultBlockLength::kEffect, 0);
        initEffectBlock (block.data(), 0, type, kSectionTop);
        // Has to come after initEffectBlock, which fills in the defaults, and before the block is
        // loaded into the record.
        block[9] = (int16_t) kModuleFullScale; // "dry wet": all wet
        initModuleInstanceRecord (record.mHeader, 0, kSlotFirstTopEffect, &rig.globals);
        loadModuleParameters (kModuleEffect, block.data(), (int) block.size(), record,
                              ConverterGlobals::forSampleRate (rig.globals.mSampleRate));
        module = allocateModuleOfType (rig.pools, kModuleEffect);
        if (module == nullptr)
            return;
        auto& slot = reinterpret_cast<EffectModule&> (*module);
        // Set before the slot is initialised, so that the hosted effect finds its output signals.
        slot.outputs[0] = &out[0];
        slot.outputs[1] = &out[1];
        initModuleByType (*module, kModuleEffect, &record, 0, &rig.globals);
    }
    ~BypassSlot()
    {
        if (module != nullptr)
        {
            // The hosted effect goes back first, then the slot that held it. The rig's pools are
            // still there, since members are destroyed after this body has run.
            destroyEffectModule (*module);
            releaseModule (rig.pools, module);
        }
    }

    void setBypass (bool on)
    {
        ValueRecordRef v (record);
        // Clears the whole second byte and sets bit 8 again if asked, keeping the type in the low
        // byte. The module isn't initialised again: the slot takes up the switch from the record
        // while it runs, which is what these tests are about.
        v.setBits (kEffectTypeAndSwitches, (v.bits (kEffectTypeAndSwitches) & ~0xFF00u) | (on ? 1u << 8 : 0u));
    }
    /** Blocks of noise at `level` (0 for silence); the loudest output sample. */
    float run (int blocks, float level)
    {
        float peak = 0.0f, in[2][32];
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 32; ++i)
            {
                in[0][i] = level * dsp::nextNoise (seed);
                in[1][i] = level * dsp::nextNoise (seed);
            }
            processEffectModule (*module, { in[0], in[1] }, EffectInputGains {}, 0);
            rig.table->transferBlock();
            for (int i = 0; i < 32; ++i)
                peak = std::fmax (peak, std::fmax (std::fabs (out[0].values[i]), std::fabs (out[1].values[i])));
        }
        return peak;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    fxtest::EffectRig rig;
    ModuleValueRecord record {};
    ModuleHeader* module = nullptr;
    AudioSignal out[2];
    uint32_t seed = 12345;
};
} // namespace

// A bypassed slot must not keep the tail of what it heard before: switched
// back after the sound has stopped, with nothing coming in, it is silent. Its
// effect runs on through a short fade when the bypass comes and starts afresh
// when it goes.
TEST (EffectSlotBypass, AfterABypassOverSilenceNoStaleTailReturns)
{
    const int types[] = { kModuleReverb2, kModulePlateReverb, kModuleReverb, kModuleChorus, kModuleDelay,
                          kModuleBitCrusher, kModuleDistortion, kModuleParamEQ, kModuleAnalogDualPhaser,
                          kModuleCompressor, kModuleMDADegrade, kModuleMDAFlanger, kModuleMDARoundPanner,
                          kModuleMDASubBass, kModuleMDALimiter };
    // For these types the test insists that a tail is sounding when the bypass comes; otherwise
    // the silence at the end would prove nothing. The other types may already be quiet by then.
    const int tailed[] = { kModuleReverb2, kModulePlateReverb, kModuleReverb, kModuleChorus, kModuleDelay };
    for (float rate : { 44100.0f, 96000.0f })
        for (int type : types)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, type " << type);
            BypassSlot s (rate, type);
            ASSERT_NE (s.module, nullptr);
            ASSERT_NE (hostedEffectModule (*s.module), nullptr);
            // Run lengths are given in time, not blocks: a second is 1378 blocks at 44.1 kHz and
            // 3000 at 96 kHz.
            const int blocksPerSecond = (int) (rate / 32.0f);
            // At 0.002 of the remaining way per block, 4134 blocks bring the level to about 0.9997
            // of fully wet.
            s.run (3 * blocksPerSecond, 0.0f);            // the slot fades from dry to wet
            EXPECT_GT (s.run (blocksPerSecond / 5, 0.5f), 1e-3f) << "a burst goes through";
            const float tail = s.run (8, 0.0f);
            if (std::find (std::begin (tailed), std::end (tailed), type) != std::end (tailed))
                EXPECT_GT (tail, 1e-4f) << "it holds a tail when the bypass comes";
            s.setBypass (true);
            s.run (3 * blocksPerSecond, 0.0f);
            s.setBypass (false);
            // The effect starts afresh on the audio thread: with memory that is ready.
            krmtest::RealtimeScope scope;
            // Listens for a fifth of a second, not one block, so a leftover that comes out of a
            // delay line late is caught as well.
            EXPECT_LT (s.run (blocksPerSecond / 5, 0.0f), 3.2e-5f) << "below -90 dBFS";
            EXPECT_REALTIME_STRICT (scope);
        }
}

// The bypass fades the effect out over a few milliseconds instead of cutting
// its tail, and coming back it fades in from the dry input.
TEST (EffectSlotBypass, SwitchingTheBypassNeitherCutsNorJumps)
{
    for (int type : { kModuleReverb2, kModulePlateReverb, kModuleDelay })
        for (float rate : { 48000.0f, 192000.0f })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, type " << type);
            BypassSlot s (rate, type);
            ASSERT_NE (s.module, nullptr);
            const int blocksPerSecond = (int) (rate / 32.0f);
            s.run (3 * blocksPerSecond, 0.0f);
            s.run (blocksPerSecond / 5, 0.5f);
            // Largest sample step of the left output over `blocks` blocks of silence in.
            auto largestStep = [&s] (int blocks) {
                // Starts from the last sample of the block before, so a jump at the seam between
                // two blocks counts as a step too.
                float step = 0.0f, last = s.out[0].values[31];
                for (int b = 0; b < blocks; ++b)
                {
                    s.run (1, 0.0f);
                    for (int i = 0; i < 32; ++i)
                    {
                        step = std::fmax (step, std::fabs (s.out[0].values[i] - last));
                        last = s.out[0].values[i];
                    }
                }
                return step;
            };
            // Measured on the tail just before the switch, as the yardstick for the fade; a bare
            // cut would make a step as large as the sample it cuts off.
            const float before = largestStep (4);
            // With a silent tail the limit below would be close to zero and the comparison would
            // say nothing.
            ASSERT_GT (before, 1e-4f) << "the tail sounds";
            s.setBypass (true);
            // Covers 10 ms: 15 blocks at 48 kHz and 60 at 192 kHz. The fade has to be over by
            // then, because the last sample is expected to be exactly 0.
            const float across = largestStep (std::max (8, blocksPerSecond / 100));
            EXPECT_LT (across, 2.0f * before) << "the tail fades out";
            EXPECT_EQ (s.out[0].values[31], 0.0f) << "then the silent input passes";
            s.setBypass (false);
            EXPECT_LT (s.run (1, 0.0f), 1e-20f) << "back from dry, with an empty tail (the Delay keeps a 1e-25 offset)";
        }
}
