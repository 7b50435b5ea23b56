// The master stage: the chain with every effect slot on Bypass, sends and
// returns, routing to the auxiliary pairs, stored destinations out of range,
// the level-meter event, a refused effect, the slicer, and the real-time rules.
#include "ProgramCommands.h"

#include "engine/dsp/BeatRepeater.h"
#include "engine/dsp/EffectModule.h"
#include "engine/model/ConverterCurves.h"
#include "engine/model/DefaultRecords.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/KernelFault.h"
#include "kernel/KRMClickSounds.h"
#include "kernel/KRMLevelMeter.h"
#include "platform/Platform.h"
#include "support/RealtimeChecks.h"
#include "support/SignalMeasures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;
constexpr int kMainMixerSlot = 63, kSend1Slot = 64;
constexpr int kLevelsSlot = 70;
// A stored Mixer20 level word of about -4 dB. Its low 12 bits are clear: the
// executor's module-data step puts the previous block's bits 0-11 back into
// the low half of the block's 32-bit word 2 (word 4, the first input's level).
constexpr int16_t kLevelWord = 12288;

/** Drum 1 into the main mix at kLevelWord, the master volume at unity. */
void mixDrumOne (WiredKernel& wired)
{
    auto main = silentMixerBlock (kMainMixerSlot);
    main[4] = kLevelWord;
    EXPECT_TRUE (wired.pushTopBlock (main));
    EXPECT_TRUE (wired.pushTopBlock (masterLevelBlock()));
}

class MasterStage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (kernel, nullptr);
        for (auto& d : drumSignal)
            for (auto& side : d)
                for (float& v : side)
                    v = 0.0f;
    }

    // The slot is the one the block's header names.
    void pushTopBlock (int, const std::vector<int16_t>& block) { ASSERT_TRUE (wired.pushTopBlock (block)); }
    static std::vector<int16_t> mixerBlock (int slot) { return silentMixerBlock (slot); }
    void pushMasterLevel (int16_t word = unityMasterWord()) { pushTopBlock (kLevelsSlot, masterLevelBlock (word)); }
    static std::vector<int16_t> effectBlock (int slot, int type)
    {
        std::vector<int16_t> b (DefaultBlockLength::kEffect, 0);
        EXPECT_TRUE (initEffectBlock (b.data(), moduleInstanceOfSlot (slot), type, kSectionTop));
        return b;
    }

    // The main mixer's first input at about -4 dB, the master level at unity.
    void openMainMix() { mixDrumOne (wired); }
    static std::vector<int16_t> slicerBlock()
    {
        std::vector<int16_t> block (DefaultBlockLength::kBeatRepeater);
        initBeatRepeaterBlock (block.data(), moduleInstanceOfSlot (kSlotBeatRepeater), kSectionTop);
        return block;
    }
    // Drum 1 plays `drum` on both sides and the main left output is appended
    // to `out` up to `end`, the transport's nominal position moving as the
    // player reports it every block.
    void runTransportTo (const std::vector<float>& drum, std::vector<float>& out, size_t end)
    {
        KernelGlobals& globals = kernel->globals();
        const double beatsPerBlock = (double) globals.mBlockDuration * globals.mTempo / 60.0;
        while (out.size() < end)
        {
            for (int j = 0; j < 32; ++j)
                drumSignal[0][0][j] = drumSignal[0][1][j] = drum[out.size() + (size_t) j];
            stageBlock();
            for (int j = 0; j < 32; ++j)
                out.push_back (at (0, j));
            globals.mNominalPosition = (double) (out.size() / 32) * beatsPerBlock;
        }
    }

    void setDrum (int drum, float left, float right)
    {
        for (int j = 0; j < 32; ++j)
        {
            drumSignal[drum][0][j] = left;
            drumSignal[drum][1][j] = right;
        }
    }
    // One master-stage block with the drums' outputs injected, then the output stage.
    void stageBlock()
    {
        Mixer20Input drums[16];
        for (int d = 0; d < 16; ++d)
            drums[d] = { drumSignal[d][0], drumSignal[d][1] };
        KRMMasterStage& stage = kernel->masterStage();
        stage.refreshTopRecords();
        stage.render (drums);
        kernel->writeOutputs (kChannels, output.data(), 32);
        kernel->flushEvents();
    }
    float level (int slot, int input) { return ValueRecordRef (*kernel->masterStage().topRecord (slot)).getFloat (5 + 4 * input); }
    float at (int channel, int sample) const { return output[(size_t) channel * 32 + (size_t) sample]; }
    std::vector<KernelCommandSlot> takeEvents (uint32_t header)
    {
        std::vector<KernelCommandSlot> found;
        KernelCommandSlot slot;
        while (kernel->getProxy()->popEvent (slot))
            if (slot.header() == header)
                found.push_back (slot);
        return found;
    }

    WiredKernel wired { "master-stage" };
    KernelPtr& kernel = wired.kernel;
    FakeParameters& parameters = wired.parameters;
    std::vector<float>& output = wired.output;
    float drumSignal[16][2][32];
};
} // namespace

TEST_F (MasterStage, WithEveryEffectSlotOnBypassTheMainMixPassesTheChainUnchanged)
{
    auto mixer = mixerBlock (kMainMixerSlot);
    mixer[4] = kLevelWord;       // drum 1
    mixer[8] = kLevelWord;       // drum 2
    pushTopBlock (kMainMixerSlot, mixer);
    for (int j = 0; j < 32; ++j)
    {
        drumSignal[0][0][j] = 0.3f * std::sin (0.2f * (float) j);
        drumSignal[0][1][j] = -0.2f;
        drumSignal[1][0][j] = 0.01f * (float) j;
    }

    auto expectUnchanged = [this] (const char* what) {
        SCOPED_TRACE (what);
        const float* mainLeft = kernel->masterStage().mixer (0).outputs[0]->values;
        const float* mainRight = kernel->masterStage().mixer (0).outputs[1]->values;
        // What the second master effect hands on (to the slicer and the master filter).
        const float* left = kernel->masterStage().effect (1).outputs[0]->values;
        const float* right = kernel->masterStage().effect (1).outputs[1]->values;
        EXPECT_NE (mainLeft[31], 0.0f) << "the mix sounds";
        EXPECT_EQ (std::memcmp (left, mainLeft, 32 * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (right, mainRight, 32 * sizeof (float)), 0);
    };

    // As set up: four Bypass instances with their switch on.
    for (int block = 0; block < 20; ++block)
        stageBlock();
    expectUnchanged ("as set up");
    EXPECT_EQ (kernel->modulePools().inUse (4), 4);

    // A project's default Bypass blocks rebuild all four; the old instances go back first.
    for (int slot = 66; slot <= 69; ++slot)
        pushTopBlock (slot, effectBlock (slot, kModuleBypass));
    EXPECT_EQ (kernel->modulePools().inUse (4), 4);
    for (int a = 0; a < 4; ++a)
        EXPECT_EQ (kernel->masterStage().effect (a).effectType, kModuleBypass);
    for (int block = 0; block < 20; ++block)
        stageBlock();
    expectUnchanged ("from the project's blocks");
}

TEST_F (MasterStage, ADrumSentToReturnOneReachesTheMasterPairThroughTheReturn)
{
    pushMasterLevel();
    auto send = mixerBlock (kSend1Slot);
    send[4] = kLevelWord; // drum 1 into send 1
    pushTopBlock (kSend1Slot, send);
    setDrum (0, 0.25f, 0.25f);

    // The main mix holds nothing but return 1 (its input 17), and that is at 0.
    for (int block = 0; block < 50; ++block)
        stageBlock();
    EXPECT_EQ (at (0, 31), 0.0f);

    auto main = mixerBlock (kMainMixerSlot);
    main[4 + 4 * 16] = kLevelWord;
    pushTopBlock (kMainMixerSlot, main);
    for (int block = 0; block < 800; ++block)
        stageBlock();
    const float expected = 0.25f * level (kSend1Slot, 0) * level (kMainMixerSlot, 16);
    EXPECT_GT (expected, 0.01f);
    EXPECT_NEAR (kernel->masterStage().mixer (0).outputs[0]->values[31], expected, 1e-5f) << "the main mix holds the return";
    EXPECT_NEAR (kernel->masterStage().mixer (0).outputs[1]->values[31], expected, 1e-5f);
    EXPECT_GT (at (0, 31), 0.1f * expected) << "and the master pair sounds with it, through the master filter";
}

TEST_F (MasterStage, DrumsRoutedToAnAuxPairAreHeardThereOnceAndNotOnTheMainPair)
{
    pushMasterLevel();
    auto main = mixerBlock (kMainMixerSlot);
    for (int i : { 0, 1, 2 })
        main[(size_t) (4 + 4 * i)] = kLevelWord;
    main[7] = 3;          // drum 1 -> bus 3
    main[7 + 4] = 3;      // drum 2 -> bus 3
    pushTopBlock (kMainMixerSlot, main);
    parameters.values[1735] = 3.0f; // output of drum 1: aux pair 3
    parameters.values[1736] = 3.0f;
    setDrum (0, 0.5f, -0.5f);
    setDrum (1, 0.25f, 0.25f);
    setDrum (2, 0.125f, 0.125f);
    for (int block = 0; block < 800; ++block)
        stageBlock();

    const float g = level (kMainMixerSlot, 0);
    const float master = kernel->masterStage().masterVolume();
    EXPECT_NEAR (at (6, 31), (0.5f + 0.25f) * g * master, 1e-5f) << "both drums, summed once";
    EXPECT_NEAR (at (7, 31), (-0.5f + 0.25f) * g * master, 1e-5f);
    EXPECT_NEAR (kernel->masterStage().mixer (0).outputs[0]->values[31], 0.125f * g, 1e-5f) << "only drum 3 in the main mix";
    EXPECT_GT (at (0, 31), 0.0f);
    for (int c = 2; c < kChannels; ++c)
        if (c != 6 && c != 7)
        {
            ASSERT_EQ (at (c, 31), 0.0f) << "channel " << c;
        }
}

TEST_F (MasterStage, StoredDestinationsOutsideTheBusesGoToTheMainPair)
{
    pushMasterLevel();
    for (int16_t bad : { (int16_t) 20, (int16_t) 25, (int16_t) -3, (int16_t) 32767 })
    {
        auto main = mixerBlock (kMainMixerSlot);
        main[4] = kLevelWord;
        main[7] = bad;
        pushTopBlock (kMainMixerSlot, main);
        parameters.values[1735] = (float) bad; // whatever the output parameter says
        setDrum (0, 0.5f, 0.5f);
        for (int block = 0; block < 200; ++block)
            stageBlock();
        EXPECT_GT (at (0, 31), 0.1f) << bad;
        for (int c = 2; c < kChannels; ++c)
            ASSERT_EQ (at (c, 31), 0.0f) << "channel " << c << " for " << bad;
    }
}

TEST_F (MasterStage, LevelMeterGoesOutEvery28BlocksAt44kHz)
{
    std::vector<int> blocks;
    for (int block = 1; block <= 90; ++block)
    {
        kernel->render (0, nullptr, kChannels, output.data(), 32);
        for (const auto& e : takeEvents (levelmeter::kEventHeader))
        {
            blocks.push_back (block);
            EXPECT_EQ (e.words[0], 52);
            for (int w = 2; w <= 11; ++w)
                EXPECT_EQ ((uint32_t) e.words[w], 0xA6A6A6A6u) << "silent channels are code 166";
            EXPECT_EQ ((uint32_t) e.words[12], 0xA6A6u);
        }
    }
    EXPECT_EQ (blocks, (std::vector<int> { 28, 56, 84 }));
}

TEST_F (MasterStage, MeterCarriesTheDrumAndOutputPeaksWhichThenStartAgain)
{
    pushMasterLevel();
    auto main = mixerBlock (kMainMixerSlot);
    main[4] = kLevelWord;
    main[84] = 1; // metering on
    pushTopBlock (kMainMixerSlot, main);
    setDrum (0, 0.5f, 0.25f);

    std::vector<KernelCommandSlot> events;
    for (int block = 0; block < 700; ++block)
    {
        stageBlock();
        for (const auto& e : takeEvents (levelmeter::kEventHeader))
            events.push_back (e);
    }
    ASSERT_FALSE (events.empty());
    const auto& e = events.back();
    const float g = level (kMainMixerSlot, 0);
    const uint32_t word2 = (uint32_t) e.words[2];
    EXPECT_EQ ((int) (int8_t) (word2 & 0xFF), (int) (20.0f * std::log10 (0.5f * g))) << "drum 1 left";
    EXPECT_EQ ((int) (int8_t) ((word2 >> 8) & 0xFF), (int) (20.0f * std::log10 (0.25f * g))) << "drum 1 right";
    EXPECT_EQ ((word2 >> 16) & 0xFFFF, 0xA6A6u) << "drum 2 is silent";
    const float out = 0.5f * g * kernel->masterStage().masterVolume();
    EXPECT_EQ ((int) (int8_t) (e.words[12] & 0xFF), (int) (20.0f * std::log10 (out))) << "the output after the master volume";

    // Run up to the next meter event, then silence: the peaks start again from 0.
    while (takeEvents (levelmeter::kEventHeader).empty())
        stageBlock();
    EXPECT_EQ (kernel->masterStage().mixer (0).state.peaksRead, 1);
    setDrum (0, 0.0f, 0.0f);
    stageBlock();
    EXPECT_EQ (kernel->masterStage().mixer (0).state.inputPeaks[0][0], 0.0f);
}

TEST_F (MasterStage, ARefusedEffectIsReportedAndItsSlotPassesItsInput)
{
    // The Plate pool (which the slicer shares) is taken up.
    std::vector<ModuleHeader*> taken;
    while (kernel->modulePools().pool (5).freeCount > 0)
        taken.push_back (allocateModuleOfType (kernel->modulePools(), kModulePlateReverb));

    const uint32_t faults = KernelFault::raiseCount();
    ASSERT_TRUE (kernel->getProxy()->sendModuleData (kModuleEffect, kSectionTop, 0, moduleInstanceOfSlot (68),
                                                     effectBlock (68, kModulePlateReverb).data(),
                                                     2 * DefaultBlockLength::kEffect, false));
    kernel->render (0, nullptr, kChannels, output.data(), 32);
    kernel->render (0, nullptr, kChannels, output.data(), 32);
    EXPECT_GT (KernelFault::raiseCount(), faults);
    EXPECT_EQ (KernelFault::lastCode(), 30);
    EXPECT_EQ (KernelFault::lastSubCode(), 11);

    const auto notices = takeEvents (KernelCommand::makeHeader (83, kEffectRefusedNotice, 0, 68));
    ASSERT_EQ (notices.size(), 1u) << "one notice, and no retry each block";
    EXPECT_EQ (notices[0].words[2], kModulePlateReverb);
    EXPECT_EQ (notices[0].words[3], 30);
    EXPECT_EQ (notices[0].words[4], 11);
    EXPECT_EQ (kernel->masterStage().effect (2).hostedEffect, nullptr);

    // Return 1 now passes the send through: a drum sent to it is heard.
    pushMasterLevel();
    auto send = mixerBlock (kSend1Slot);
    send[4] = kLevelWord;
    pushTopBlock (kSend1Slot, send);
    auto main = mixerBlock (kMainMixerSlot);
    main[4 + 4 * 16] = kLevelWord;
    pushTopBlock (kMainMixerSlot, main);
    setDrum (0, 0.25f, 0.25f);
    for (int block = 0; block < 100; ++block)
        stageBlock();
    EXPECT_GT (at (0, 31), 0.01f);

    for (ModuleHeader* m : taken)
        releaseModule (kernel->modulePools(), m);
}

TEST_F (MasterStage, TheMasterStageAndTheBlockAllocateAndLockNothing)
{
    pushMasterLevel();
    auto main = mixerBlock (kMainMixerSlot);
    for (int i = 0; i < 16; ++i)
        main[(size_t) (4 + 4 * i)] = kLevelWord;
    main[84] = 1;
    pushTopBlock (kMainMixerSlot, main);
    for (int d = 0; d < 16; ++d)
        setDrum (d, 0.01f * (float) d, -0.01f);
    stageBlock();

    krmtest::RealtimeScope scope;
    for (int block = 0; block < 100; ++block)
    {
        stageBlock();
        kernel->render (0, nullptr, kChannels, output.data(), 32);
    }
    EXPECT_REALTIME_SAFE (scope);
}

TEST_F (MasterStage, ARateChangeConvertsTheArrivedBlocksAgainAndKeepsTheStartingValues)
{
    auto main = mixerBlock (kMainMixerSlot);
    main[4 + 4 * 5] = kLevelWord;
    pushTopBlock (kMainMixerSlot, main);
    stageBlock();
    const float before = level (kMainMixerSlot, 5);
    ASSERT_GT (before, 0.0f);

    // A value written behind the converter's back shows whether a slot is converted again.
    ValueRecordRef (*kernel->masterStage().topRecord (kMainMixerSlot)).setFloat (5 + 4 * 5, 0.0f);
    kernel->setSampleRate (48000.0);
    stageBlock();
    EXPECT_FLOAT_EQ (level (kMainMixerSlot, 5), before) << "the mixer's block is converted again";
    EXPECT_FLOAT_EQ (ValueRecordRef (*kernel->masterStage().topRecord (55)).getFloat (8), 0.99f)
        << "a filter whose block never came keeps its starting cutoff";
    EXPECT_EQ (kernel->masterStage().effect (0).effectType, kModuleBypass);
}

TEST_F (MasterStage, AStoredTopSpecFitsItsBlockAndSwitchesSoftClipOn)
{
    std::vector<int16_t> spec (DefaultBlockLength::kKRMTopSpec);
    initKRMTopSpecBlock (spec.data(), 0, kSectionTop);
    spec[24] = 1;
    const uint32_t faults = KernelFault::raiseCount();
    pushTopBlock (kSlotKRMTopSpec, spec);
    stageBlock();
    EXPECT_EQ (KernelFault::raiseCount(), faults) << "the whole block fits";
    EXPECT_TRUE (kernel->masterStage().softClip());
}

// The slicer between master effect 2 and the master filter: the transport's
// nominal position moves as the player reports it every block.
TEST_F (MasterStage, TheSlicerRepeatsTheMainMixOnTheBeatWhileEngagedAndLetsItGoWhenBypassed)
{
    constexpr size_t kBar = 88200, kBeat = kBar / 4; // 120 bpm at 44.1 kHz
    ASSERT_NE (kernel->masterStage().topModule (kSlotBeatRepeater), nullptr);
    EXPECT_NE (ValueRecordRef (*kernel->masterStage().topRecord (kSlotBeatRepeater)).getInt (kBeatRepeaterBypassValue), 0)
        << "the slicer starts bypassed";
    openMainMix();
    // The project's slicer block arrives bypassed; then "Slicer Size",
    // "Slicer Effect" and "Slicer Bypass" reach its words 8, 9 and 11 through
    // the kernel's module-parameter update.
    std::vector<int16_t> block = slicerBlock();
    block[11] = 1;
    pushTopBlock (kSlotBeatRepeater, block);
    auto slicer = [this] (int size, int flags, int bypass) {
        kernel->applyModuleParameter (0, kSlotBeatRepeater, 8, size, nullptr, nullptr);
        kernel->applyModuleParameter (0, kSlotBeatRepeater, 9, flags, nullptr, nullptr);
        kernel->applyModuleParameter (0, kSlotBeatRepeater, 11, bypass, nullptr, nullptr);
    };

    // A block past the end: the last block rendered reaches beyond seven bars.
    const std::vector<float> drum = dsptest::noiseClicks (7 * kBar + 32, kBeat / 4.0, 5);
    std::vector<float> out;
    kernel->globals().mNominalPosition = 0.0;
    auto runTo = [&] (size_t end) { runTransportTo (drum, out, end); };
    out.reserve (7 * kBar);
    runTo (2 * kBar + 3000);
    slicer (0, 0, 0); // a beat, repeated
    krmtest::RealtimeScope scope;
    runTo (5 * kBar);
    EXPECT_REALTIME_SAFE (scope);
    const size_t engagedFrom = 4 * kBar + 1000;
    EXPECT_GT (dsptest::rms (std::vector<float> (out.begin() + (long) engagedFrom, out.begin() + (long) (engagedFrom + kBar))), 0.01);
    EXPECT_GT (dsptest::correlationAtLag (out, engagedFrom, kBar, kBeat), 0.9);
    EXPECT_LT (std::fabs (dsptest::correlationAtLag (drum, engagedFrom, kBar, kBeat)), 0.2);

    slicer (0, 0, 1);
    runTo (7 * kBar);
    // Bypassed again the output follows the mix: it no longer repeats, and it
    // matches the drum within the chain's few samples of delay (the master
    // filter at its starting cutoff shapes the noise a little).
    const size_t bypassedFrom = 6 * kBar;
    EXPECT_LT (std::fabs (dsptest::correlationAtLag (out, bypassedFrom, kBar - kBeat, kBeat)), 0.2);
    double best = 0.0;
    for (size_t lag = 0; lag < 8; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t n = bypassedFrom; n < 7 * kBar - 8; ++n)
        {
            xy += (double) drum[n] * out[n + lag];
            xx += (double) drum[n] * drum[n];
            yy += (double) out[n + lag] * out[n + lag];
        }
        best = std::max (best, xy / std::sqrt (xx * yy));
    }
    EXPECT_GT (best, 0.8);
}

// A slicer block with its type's default words, as a stored project or an
// upgraded one hands it over, leaves the slicer bypassed: the main output
// follows the mix while the transport runs, it does not loop one beat.
TEST_F (MasterStage, TheSlicerTypeDefaultBlockLeavesTheMainMixAsItIs)
{
    constexpr size_t kBar = 88200, kBeat = kBar / 4; // 120 bpm at 44.1 kHz
    openMainMix();
    const std::vector<float> drum = dsptest::noiseClicks (4 * kBar + 32, kBeat / 4.0, 3);
    std::vector<float> out;
    kernel->globals().mNominalPosition = 0.0;
    runTransportTo (drum, out, kBar);
    pushTopBlock (kSlotBeatRepeater, slicerBlock()); // a bar into the play, as a project arrives
    runTransportTo (drum, out, 4 * kBar);
    EXPECT_NE (ValueRecordRef (*kernel->masterStage().topRecord (kSlotBeatRepeater)).getInt (kBeatRepeaterBypassValue), 0);
    const size_t from = 2 * kBar;
    EXPECT_GT (dsptest::rms (std::vector<float> (out.begin() + (long) from, out.end())), 0.01) << "the mix sounds";
    EXPECT_LT (std::fabs (dsptest::correlationAtLag (out, from, kBar, kBeat)), 0.2) << "no beat is repeated";
}

// A stored master filter closed down (cutoff 0) silences the mix once its
// bypass switch, which only the parameter path converts, puts it in the path,
// and lets the mix through again when the switch is back on.
TEST_F (MasterStage, TheMasterFilterBypassSetAsAParameterLetsAClosedFilterPassTheMix)
{
    mixDrumOne (wired);
    std::vector<int16_t> filter (DefaultBlockLength::kStereoFilter);
    initStereoFilterBlock (filter.data(), moduleInstanceOfSlot (kSlotMasterFilter), kSectionTop);
    filter[7] = 0;
    pushTopBlock (kSlotMasterFilter, filter);
    const std::vector<float> drum = dsptest::noiseClicks (32 * 400, 500.0, 7);
    auto outputLevel = [&] {
        std::vector<float> out;
        for (size_t at0 = 0; at0 + 32 <= drum.size(); at0 += 32)
        {
            std::memcpy (drumSignal[0][0], drum.data() + at0, sizeof (float) * 32);
            std::memcpy (drumSignal[0][1], drum.data() + at0, sizeof (float) * 32);
            stageBlock();
            for (int j = 0; j < 32; ++j)
                out.push_back (at (0, j));
        }
        return dsptest::rms (std::vector<float> (out.begin() + 32 * 100, out.end()));
    };
    const double input = dsptest::rms (drum);
    ASSERT_GT (input, 0.01);
    EXPECT_GT (outputLevel(), 0.3 * input) << "the master filter starts bypassed";
    kernel->applyModuleParameter (0, kSlotMasterFilter, 11, 0, nullptr, nullptr);
    EXPECT_LT (outputLevel(), 0.05 * input) << "the closed filter";
    kernel->applyModuleParameter (0, kSlotMasterFilter, 11, 1, nullptr, nullptr);
    EXPECT_GT (outputLevel(), 0.3 * input) << "bypassed";
}

// The effect type ids hold the type as the menus count it (type - 22): a
// value handed to an Effect's type word must not rename its hosted effect.
TEST_F (MasterStage, AnEffectTypeValueLeavesTheEffectBlockAndItsEffect)
{
    constexpr int kMasterOne = kSlotFirstTopEffect;
    pushTopBlock (kMasterOne, effectBlock (kMasterOne, kModuleCompressor));
    stageBlock();
    ASSERT_EQ (kernel->masterStage().effect (0).effectType, kModuleCompressor);
    const int16_t word = kernel->getTopParameterBlock (kMasterOne)[11];
    EXPECT_FALSE (kernel->applyModuleParameter (0, kMasterOne, 11, kModuleCompressor - 22, nullptr, nullptr));
    stageBlock();
    EXPECT_EQ (kernel->getTopParameterBlock (kMasterOne)[11], word);
    EXPECT_EQ (kernel->masterStage().effect (0).effectType, kModuleCompressor);
}

//==============================================================================
// Every drum passes its drum filter and then the master filter. At their open
// settings (the top of the cut-off range, as the kernel sets them up and as a
// project starts them) they used to dull the top octave twice: -6.8 dB at
// 10 kHz and -21.8 dB at 20 kHz through both, while showing 30 kHz.
namespace
{
/** The level at the main pair of a sine fed into drum 1's filter input, through
    the drum filters, the mixers, the master effects and the master filter. */
double chainLevel (WiredKernel& wired, float hz, float rate)
{
    KernelPtr& kernel = wired.kernel;
    KRMMasterStage& stage = kernel->masterStage();
    float filterInputs[8][4 * 32] = {};
    const int blocks = (int) (0.25f * rate) / 32;
    double sum = 0.0;
    int counted = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int j = 0; j < 32; ++j)
        {
            const float x = 0.1f * std::sin (2.0f * (float) M_PI * hz * (float) (b * 32 + j) / rate);
            filterInputs[0][4 * j] = filterInputs[0][4 * j + 1] = x;
        }
        stage.refreshTopRecords();
        stage.runDualStereoFilters (filterInputs);
        Mixer20Input drums[16];
        for (int d = 0; d < 16; ++d)
            drums[d] = { stage.filteredDrum (d, 0), stage.filteredDrum (d, 1) };
        stage.render (drums);
        kernel->writeOutputs (KRMSoftwareKernel::kOutputChannels, wired.output.data(), 32);
        kernel->flushEvents();
        if (b < blocks / 2)
            continue; // past the start of every glide
        for (int j = 0; j < 32; ++j)
        {
            const double v = wired.output[(size_t) j];
            sum += v * v;
            ++counted;
        }
    }
    return std::sqrt (sum / counted);
}
} // namespace

TEST_F (MasterStage, TheOpenDrumAndMasterFiltersPassTheWholeBandAlikeAtEveryRate)
{
    struct State { const char* name; int16_t cutoff, resonance; bool masterBypassed; };
    const State states[] = {
        { "as the kernel sets them up", -1, -1, true },
        { "a project's defaults", 16256, 0, true },
        { "a project's defaults, the master filter in the path", 16256, 0, false },
        { "open with resonance, the master filter in the path", 16256, 8128, false },
    };
    for (float rate : { 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        for (const auto& state : states)
        {
            SCOPED_TRACE (testing::Message() << state.name << " at " << rate << " Hz");
            WiredKernel fresh ("master-stage-open");
            ASSERT_NE (fresh.kernel, nullptr);
            fresh.kernel->setSampleRate (rate);
            mixDrumOne (fresh);
            if (state.cutoff >= 0)
            {
                for (int k = 0; k < 8; ++k)
                {
                    std::vector<int16_t> dual (DefaultBlockLength::kDualStereoFilter);
                    initDualStereoFilterBlock (dual.data(), moduleInstanceOfSlot (kSlotFirstDualStereoFilter + k),
                                               kSectionTop);
                    dual[7] = dual[14] = state.cutoff;
                    dual[8] = dual[15] = state.resonance;
                    ASSERT_TRUE (fresh.pushTopBlock (dual));
                }
                std::vector<int16_t> master (DefaultBlockLength::kStereoFilter);
                initStereoFilterBlock (master.data(), moduleInstanceOfSlot (kSlotMasterFilter), kSectionTop);
                master[7] = state.cutoff;
                master[8] = state.resonance;
                ASSERT_TRUE (fresh.pushTopBlock (master));
            }
            fresh.kernel->applyModuleParameter (0, kSlotMasterFilter, 11, state.masterBypassed ? 1 : 0, nullptr, nullptr);

            const double reference = chainLevel (fresh, 1000.0f, rate);
            ASSERT_GT (reference, 0.01) << "the sine reaches the main pair";
            for (float hz : { 5000.0f, 10000.0f, 15000.0f, 20000.0f })
                EXPECT_NEAR (dsptest::decibels (chainLevel (fresh, hz, rate) / reference), 0.0, 0.5) << hz << " Hz";
        }
}

// Below the ladder's reach the filters keep what they did: a drum filter set
// to 4 kHz still takes the top octave away.
TEST_F (MasterStage, ADrumFilterSetBelowTheTopStillCutsTheTopOctave)
{
    mixDrumOne (wired);
    std::vector<int16_t> dual (DefaultBlockLength::kDualStereoFilter);
    initDualStereoFilterBlock (dual.data(), moduleInstanceOfSlot (kSlotFirstDualStereoFilter), kSectionTop);
    dual[7] = dual[14] = (int16_t) std::lround (0.7f * 16256.0f); // 4 kHz on the cut-off curve
    dual[8] = dual[15] = 0;
    pushTopBlock (kSlotFirstDualStereoFilter, dual);
    const double reference = chainLevel (wired, 500.0f, 44100.0f);
    ASSERT_GT (reference, 0.01);
    EXPECT_LT (dsptest::decibels (chainLevel (wired, 16000.0f, 44100.0f) / reference), -20.0);
}

//==============================================================================
// The output stage's glides are per sample: made for 44.1 kHz, they ran 4.35
// times faster at 192 kHz (a master volume ramp, the clip detector's fall and
// the soft clip's attack) unless rescaled to the rate.
namespace
{
/** Drives drum 1 through the master stage and the output stage: `input (block)`
    gives the block's constant-amplitude sine level; returns `probe` after every block. */
template <typename Input, typename Probe>
std::vector<double> outputStageRun (WiredKernel& wired, float rate, double seconds, Input&& input, Probe&& probe)
{
    KernelPtr& kernel = wired.kernel;
    KRMMasterStage& stage = kernel->masterStage();
    float left[32], right[32];
    std::vector<double> values;
    const int blocks = (int) (seconds * rate / 32.0);
    for (int b = 0; b < blocks; ++b)
    {
        const float a = input (b);
        for (int j = 0; j < 32; ++j)
            left[j] = right[j] = a * std::sin (2.0f * (float) M_PI * 500.0f * (float) (b * 32 + j) / rate);
        Mixer20Input drums[16];
        drums[0] = { left, right };
        for (int d = 1; d < 16; ++d)
            drums[d] = { kernel->silentBuffer(), kernel->silentBuffer() };
        stage.refreshTopRecords();
        stage.render (drums);
        kernel->writeOutputs (KRMSoftwareKernel::kOutputChannels, wired.output.data(), 32);
        kernel->flushEvents();
        values.push_back (probe());
    }
    return values;
}

/** The first time (ms) a per-block series reaches `level` going the way `rising`
    says, read between blocks; NaN when it never does. */
double reachedAt (const std::vector<double>& x, double level, bool rising, float rate)
{
    for (size_t i = 1; i < x.size(); ++i)
        if (rising ? (x[i - 1] < level && x[i] >= level) : (x[i - 1] > level && x[i] <= level))
            return ((double) (i - 1) + (level - x[i - 1]) / (x[i] - x[i - 1]) + 1.0) * 32000.0 / rate;
    return NAN;
}
} // namespace

TEST_F (MasterStage, TheOutputStagesGlidesTakeTheSameTimeAtEveryRate)
{
    struct Row
    {
        const char* what;
        std::function<double (WiredKernel&, float)> measure;
    };
    const Row rows[] = {
        { "master volume ramp to 90 % of a step down", [] (WiredKernel& w, float rate) {
              // the gain first settles at unity (0.5), then the volume halves
              outputStageRun (w, rate, 0.1, [] (int) { return 0.1f; }, [] { return 0.0; });
              const int16_t half = (int16_t) std::lround (envelopeTimeToPosition (0.25f) * 16256.0f);
              EXPECT_TRUE (w.pushTopBlock (masterLevelBlock (half)));
              const auto gain = outputStageRun (w, rate, 0.05, [] (int) { return 0.1f; },
                                                [&] { return (double) w.kernel->masterGain(); });
              return reachedAt (gain, 0.5 - 0.9 * 0.25, false, rate);
          } },
        { "clip detector fall to -40 dB after a tone stops", [] (WiredKernel& w, float rate) {
              const int loud = (int) (0.05f * rate / 32.0f);
              const auto level = outputStageRun (w, rate, 0.2, [loud] (int b) { return b < loud ? 0.5f : 0.0f; },
                                                 [&] { return (double) w.kernel->levelEnvelope(); });
              const std::vector<double> after (level.begin() + loud, level.end());
              return reachedAt (after, -40.0, false, rate);
          } },
        { "soft clip to 90 % of its reduction on a hot tone", [] (WiredKernel& w, float rate) {
              // The mix and the detector settle on the tone first, then the soft clip comes on.
              const auto hot = [] (int) { return 4.0f; };
              outputStageRun (w, rate, 0.4, hot, [] { return 0.0; });
              std::vector<int16_t> spec (DefaultBlockLength::kKRMTopSpec);
              initKRMTopSpecBlock (spec.data(), 0, kSectionTop);
              spec[24] = 1;
              EXPECT_TRUE (w.pushTopBlock (spec));
              const auto reduction = outputStageRun (w, rate, 0.3, hot, [&] { return (double) w.kernel->gainReduction(); });
              return reachedAt (reduction, 0.9 * reduction.back(), false, rate);
          } },
    };
    for (const auto& row : rows)
    {
        auto measureAt = [&] (float rate) {
            WiredKernel fresh ("master-stage-glides");
            EXPECT_NE (fresh.kernel, nullptr);
            if (fresh.kernel == nullptr)
                return (double) NAN;
            fresh.kernel->setSampleRate (rate);
            mixDrumOne (fresh);
            return row.measure (fresh, rate);
        };
        const double reference = measureAt (44100.0f);
        ASSERT_TRUE (reference > 0.5 && reference < 200.0) << row.what << ": " << reference << " ms at 44.1 kHz";
        for (float rate : { 48000.0f, 96000.0f, 192000.0f })
            EXPECT_NEAR (measureAt (rate), reference, 0.1 * reference + 0.2) << row.what << " at " << rate << " Hz, 44.1 kHz " << reference;
    }
}
