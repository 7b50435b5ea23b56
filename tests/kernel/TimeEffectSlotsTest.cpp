// The time-based effects in every slot type that offers them, built and run by
// a real kernel: the drum inserts (Chorus, Delay), the returns (Delay, Plate
// Reverb, Reverb2) and the master effects (Plate Reverb, Reverb2). Each slot
// must host the effect and sound through it: a tail goes on after the input
// stops.
#include "ProgramCommands.h"

#include "engine/model/ConverterCurves.h"
#include "engine/model/ModuleConverters.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/model/ConverterFrame.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/EffectModule.h"
#include "kernel/KRMEffectSlotTables.h"
#include "engine/model/DefaultRecords.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// A first impulse a few blocks after the Delay is built: its echo must sound
// without waiting for the 96000-sample lines to fill. A second one once the
// slot's fade from dry to wet has settled (some 3000 blocks), for the decay.
constexpr int kEarlyImpulseBlock = 4, kLateImpulseBlock = 3200;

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
    // An Effect block hosting `type`, fully wet, with some of the hosted effect's words set.
    static std::vector<int16_t> effectBlock (int instance, int type, int section,
                                             std::initializer_list<std::pair<int, int>> hostedWords = {})
    {
        std::vector<int16_t> b (DefaultBlockLength::kEffect, 0);
        EXPECT_TRUE (initEffectBlock (b.data(), instance, type, section));
        b[(size_t) (fx::kControlWordOffset + fx::kDryWetWord)] = kFullyWet;
        for (const auto& w : hostedWords)
            b[(size_t) (fx::kControlWordOffset + w.first)] = (int16_t) w.second;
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

    // Master-stage blocks with drum 1 silent but for one sample of `level` at the
    // starts of the early and the late impulse's blocks; the left main output goes on the end of `left`
    // (reserved by the caller, so that no allocation falls inside a real-time check).
    void stageImpulse (int blocks, float level, std::vector<float>& left)
    {
        float drum[16][2][32] = {};
        Mixer20Input drums[16];
        for (int d = 0; d < 16; ++d)
            drums[d] = { drum[d][0], drum[d][1] };
        KRMMasterStage& stage = kernel->masterStage();
        for (int b = 0; b < blocks; ++b)
        {
            drum[0][0][0] = drum[0][1][0] = b == kEarlyImpulseBlock || b == kLateImpulseBlock ? level : 0.0f;
            stage.refreshTopRecords();
            stage.render (drums);
            kernel->longBufferTable().transferBlock();
            kernel->writeOutputs (kChannels, output.data(), 32);
            left.insert (left.end(), output.begin(), output.begin() + 32);
        }
    }

    KRMProgram& program() { return kernel->drumProgram (kDrum); }

    // Loads the drum (no patch of its own) and gives its two insert slots Effect
    // records naming the types, then builds the slots on them as the program
    // does when it starts. (This kernel takes no Effect data for a drum on the
    // module-data road: it hands drums their inserts through their image.)
    void loadInserts (int type0, int type1, std::initializer_list<std::pair<int, int>> hostedWords = {})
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
            const auto b = effectBlock (k, types[k], kSectionProgram, hostedWords);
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

    // Insert-chain blocks of the drum, silent but for one sample of `level` at the
    // starts of the early and the late impulse's blocks; the chain's left output goes on the end of `left`.
    void insertImpulse (int blocks, float level, std::vector<float>& left)
    {
        alignas (16) float input[64] = {};
        for (int b = 0; b < blocks; ++b)
        {
            input[0] = input[32] = b == kEarlyImpulseBlock || b == kLateImpulseBlock ? level : 0.0f;
            program().render (1, input, nullptr);
            kernel->longBufferTable().transferBlock();
            const float* out = program().effectSignal (2).values;
            left.insert (left.end(), out, out + 32);
        }
    }

    WiredKernel wired { "time-effect-slots" };
    KernelPtr& kernel = wired.kernel;
    std::vector<float>& output = wired.output;
    AudioKernelProxy* proxy = nullptr;
};

// The left delay, in samples, that the hosted Delay's record holds.
float hostedTime (ModuleHeader* effectModule)
{
    ModuleHeader* hosted = effectModule != nullptr ? hostedEffectModule (*effectModule) : nullptr;
    return hosted != nullptr && hosted->valueRecord != nullptr ? ValueRecordRef (*hosted->valueRecord).getFloat (kDelayTime1)
                                                               : 0.0f;
}

// The Delay's words: "time ch1"/"time ch2" at a quarter of their travel,
// "feedback ch1"/"feedback ch2" at half, no damping.
constexpr int kDelayTimeWord = kModuleFullScale / 4, kDelayFeedbackWord = kModuleFullScale / 2;
const std::initializer_list<std::pair<int, int>> kDelayWords = {
    { 9, kDelayTimeWord }, { 10, kDelayTimeWord }, { 11, kDelayFeedbackWord }, { 12, kDelayFeedbackWord }, { 16, 0 }
};
struct Peak
{
    long at = -1;
    float size = 0.0f;
};

// The largest magnitude in [from, to).
Peak peakBetween (const std::vector<float>& x, long from, long to)
{
    Peak p;
    for (long i = std::max (0L, from); i < std::min ((long) x.size(), to); ++i)
        if (std::fabs (x[(size_t) i]) > p.size)
            p = { i, std::fabs (x[(size_t) i]) };
    return p;
}

// The Delay's impulses through a slot: each first echo lands the delay plus the
// kernel's two-sample read lag behind its impulse, every later one the same
// distance behind the one before, each 0.6 x 1.6 x the feedback of the last.
// The early impulse's echo is heard at once, faded in only by the slot's move
// from dry to wet.
void expectEchoes (const std::vector<float>& out, float delay, float feedback)
{
    const long lag = (long) delay + 2;
    const long early = 32L * kEarlyImpulseBlock, at = 32L * kLateImpulseBlock;
    const Peak earlyEcho = peakBetween (out, early + lag - 4, early + lag + 4);
    const Peak before = peakBetween (out, at - 32, at + lag - 4);
    const Peak first = peakBetween (out, at + lag - 4, at + lag + 4);
    const Peak second = peakBetween (out, at + 2 * lag - 4, at + 2 * lag + 4);
    const Peak third = peakBetween (out, at + 3 * lag - 4, at + 3 * lag + 4);
    ASSERT_GT (first.size, 1e-5f) << "the echo sounds";
    EXPECT_EQ (earlyEcho.at, early + lag);
    EXPECT_GT (earlyEcho.size, 0.02f * first.size) << "the first echo after the Delay is built sounds";
    EXPECT_LT (before.size, 0.01f * first.size) << "nothing before the first echo but a trace of the dry input";
    EXPECT_EQ (first.at, at + lag);
    EXPECT_EQ (second.at - first.at, lag);
    EXPECT_EQ (third.at - second.at, lag);
    const float ratio = 0.6f * 1.6f * feedback;
    EXPECT_NEAR (second.size / first.size, ratio, 0.02f);
    EXPECT_NEAR (third.size / second.size, ratio, 0.02f);
}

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

TEST_F (TimeEffectSlots, aPlateReverbInEveryTopSlotAtOnceFillsThePoolThatOnlyPlatesTakeFrom)
{
    // The slicer is the master stage's own: no pool element is held for it.
    EXPECT_EQ (allocateModuleOfType (kernel->modulePools(), kModuleBeatRepeater), nullptr);
    for (int slot = 66; slot <= 69; ++slot)
        pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModulePlateReverb, kSectionTop));
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ (hostedType (&kernel->masterStage().effect (index).header), kModulePlateReverb) << "effect " << index;
    EXPECT_EQ (kernel->modulePools().pool (getModulePoolClass (kModulePlateReverb)).freeCount, 0);
}

// Runs the impulses through the Delay that `effectModule` hosts with `render`
// (the master stage or a drum's insert chain) and checks its echoes.
template <typename Render>
void expectDelayEchoesThrough (ModuleHeader* effectModule, Render&& render)
{
    ASSERT_EQ (hostedType (effectModule), kModuleDelay);
    const float delay = hostedTime (effectModule);
    ASSERT_GT (delay, 1000.0f);
    ASSERT_LT (delay, 20000.0f);

    const int blocks = kLateImpulseBlock + 4 + (int) (4 * delay / 32);
    std::vector<float> out;
    out.reserve ((size_t) blocks * 32);
    krmtest::RealtimeScope scope;
    render (blocks, out);
    EXPECT_REALTIME_SAFE (scope);
    expectEchoes (out, delay, converters::position (kDelayFeedbackWord));
}

TEST_F (TimeEffectSlots, anImpulseThroughADelayOnAReturnComesBackAtTheSetTimeWithTheSetFeedback)
{
    pushMasterLevel();
    for (int slot : { 68, 69 })
    {
        SCOPED_TRACE (testing::Message() << "slot " << slot);
        pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModuleDelay, kSectionTop, kDelayWords));
        routeDrumTo (slot);
        expectDelayEchoesThrough (&kernel->masterStage().effect (slot - 66).header,
                                  [this] (int blocks, std::vector<float>& out) { stageImpulse (blocks, 0.05f, out); });
        pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModuleBypass, kSectionTop));
    }
}

TEST_F (TimeEffectSlots, anImpulseThroughADelayOnADrumInsertComesBackAtTheSetTimeWithTheSetFeedback)
{
    loadInserts (kModuleDelay, kModuleBypass, kDelayWords);
    expectDelayEchoesThrough (program().effectModule (0),
                              [this] (int blocks, std::vector<float>& out) { insertImpulse (blocks, 0.05f, out); });
}

// A switch to a time effect, as the audio thread meets it: the block arrives
// between blocks, and the next blocks take the new effect in and run it. They
// may not allocate, lock, clear or copy a large block, or fault a page in: the
// effect's memory was made ready before (the pool element, the committed long
// buffers and delay blocks), and nothing of it is cleared when it is taken.
TEST_F (TimeEffectSlots, switchingAnySlotToATimeEffectLeavesTheAudioThreadNoMemoryWork)
{
    const int timeTypes[] = { kModuleDelay, kModulePlateReverb, kModuleReverb2, kModuleChorus, kModuleReverb };
    // At 96 kHz each effect takes twice as much memory, which the rate change commits.
    for (double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        kernel->setSampleRate (rate);
        pushMasterLevel();
        render (8);
        for (int slot = 66; slot <= 69; ++slot)
        {
            const int fxSlot = slot >= 68 ? fx::kFirstReturnSlot + (slot - 68) : fx::kMasterSlot;
            for (int type : timeTypes)
            {
                // The Reverb is offered by no slot but hosted wherever a block names it.
                if (isFxTypeUnavailable (type, fxSlot) && type != kModuleReverb)
                    continue;
                SCOPED_TRACE (testing::Message() << "slot " << slot << ", type " << type);
                const auto block = effectBlock (moduleInstanceOfSlot (slot), type, kSectionTop);
                ASSERT_TRUE (proxy->sendModuleData (getSlotModuleType (slot), kSectionTop, 0,
                                                    moduleInstanceOfSlot (slot), block.data(), (int) (2 * block.size()),
                                                    false));
                {
                    krmtest::RealtimeScope scope;
                    render (16);
                    EXPECT_REALTIME_STRICT (scope);
                }
                ASSERT_EQ (hostedType (&kernel->masterStage().effect (slot - 66).header), type);
                pushTopBlock (slot, effectBlock (moduleInstanceOfSlot (slot), kModuleBypass, kSectionTop));
            }
        }

        for (int type : { kModuleChorus, kModuleDelay, kModuleReverb })
            for (int insert = 0; insert < 2; ++insert)
            {
                SCOPED_TRACE (testing::Message() << "drum insert " << insert << ", type " << type);
                loadInserts (kModuleBypass, kModuleBypass);
                insertBlocks (4, 0.5f);
                const auto b = effectBlock (insert, type, kSectionProgram);
                ModuleValueRecord& record = program().record (kSlotFirstDrumEffect + insert);
                loadModuleParameters (kModuleEffect, b.data(), (int) b.size(), record,
                                      ConverterGlobals::forSampleRate (kernel->globals().mSampleRate));
                {
                    // The program takes the new effect in its block, as its build does.
                    krmtest::RealtimeScope scope;
                    initModuleByType (*program().effectModule (insert), kModuleEffect, &record, 0, &kernel->globals());
                    insertBlocks (16, 0.5f);
                    EXPECT_REALTIME_STRICT (scope);
                }
                ASSERT_EQ (hostedType (program().effectModule (insert)), type);
            }
    }
}
