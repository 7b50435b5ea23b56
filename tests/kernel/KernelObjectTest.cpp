// The kernel object: creation in one aligned block, its threads, wiring,
// sample-rate changes, the click sounds, the pattern copier and the event
// reserve.
#include "KernelFakes.h"

#include "engine/samples/SampleServer.h"
#include "kernel/KRMClickSounds.h"
#include "engine/runtime/KernelFault.h"
#include "engine/model/ProgramLayout.h"
#include "support/RealtimeChecks.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
juce::File freshResourcesFolder (const char* name)
{
    const juce::File folder = platform::processTempFolder().getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// A kernel made and initialised with its resources in a fresh folder; once
// the readers are attached it runs its block cycle.
struct InitialisedKernel
{
    explicit InitialisedKernel (const char* folder)
    {
        setKernelResourcesFolder (freshResourcesFolder (folder));
        kernel.reset (KRMSoftwareKernel::create());
        if (kernel != nullptr)
            kernel->init();
    }
    void attachReaders()
    {
        kernel->setParameterReader (&parameters);
        kernel->setPatternInfoReader (&store);
    }
    void render() { kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, out.data(), 32); }

    FakeParameters parameters;
    KRMPatternRecallInfoReader store;
    std::vector<float> out = std::vector<float> ((size_t) KRMSoftwareKernel::kOutputChannels * 32);
    // Last, so it goes first: its threads use the store and the readers.
    KernelPtr kernel;
};
} // namespace

TEST (KernelObject, CreatedInOneAlignedBlockWithItsThreadsAndQueues)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-object"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    EXPECT_EQ ((uintptr_t) kernel.get() % 16, 0u);
    kernel->init();

    EXPECT_TRUE (kernel->isPatternCopierRunning());
    ASSERT_NE (kernel->sampleServer(), nullptr);
    EXPECT_TRUE (kernel->sampleServer()->isLoaderRunning());

    ASSERT_NE (kernel->getProxy(), nullptr);
    EXPECT_EQ (kernel->getProxy()->realtimeQueue().capacity(), 512);
    EXPECT_EQ (kernel->getProxy()->guiQueue().capacity(), 1024);
    EXPECT_EQ (kernel->getProxy()->eventQueue().capacity(), 4096);

    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (kernel->program (d), static_cast<KernelProgramInterface*> (&kernel->drumProgram (d))) << d;
    EXPECT_EQ (kernel->globals().mKernel[0], kernel.get());
    EXPECT_EQ (kernel->globals().mSignalPools, &kernel->signalPools());
    EXPECT_EQ (kernel->globals().mLongBufferTable, &kernel->longBufferTable());
    EXPECT_TRUE (kernel->longBufferTable().isEnabled());
    EXPECT_EQ (kernel->globals().mLevelsRecord, kernel->masterStage().topRecord (70)) << "the converted levels";
    ASSERT_NE (kernel->globals().mScratch.data, nullptr);
    EXPECT_EQ (kernel->globals().mScratch.size, 262144);
    EXPECT_EQ ((uintptr_t) kernel->globals().mScratch.data % 16, 0u);
    EXPECT_EQ (kernel->poolUsageBaseline().audioSignalsFree, 320);
    EXPECT_EQ (kernel->poolUsageBaseline().controlSignalsFree, 160);
    EXPECT_DOUBLE_EQ (kernel->startPosition(), -1.0);
    EXPECT_FLOAT_EQ (kernel->getTempo(), 120.0f);
    int latency = -1;
    kernel->getLatency (latency);
    EXPECT_EQ (latency, 0);
}

TEST (KernelObject, DestructionStopsItsThreadsPromptly)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-teardown"));
    for (int round = 0; round < 2; ++round)
    {
        KernelPtr kernel (KRMSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        kernel->init();
        SampleServer* server = kernel->sampleServer();
        server->stopLoader();
        EXPECT_FALSE (server->isLoaderRunning());

        const auto start = std::chrono::steady_clock::now();
        kernel.reset();
        // The copier is woken rather than left to sleep out its 200 ms wait.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    }
}

// The processor commits the effect memory beside the start-up kit's read:
// once finished, the kernel holds what a plain init commits; a rate change or
// the end of the kernel while the helper still commits waits for it.
TEST (KernelObject, EffectMemoryCommittedBesideTheCallerEndsAsAPlainInitDoes)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-init-beside"));
    const auto committedAfter = [] (bool beside, double rate) {
        KernelPtr kernel (KRMSoftwareKernel::create());
        if (kernel == nullptr)
            return size_t (0);
        if (beside)
            kernel->beginInit();
        else
            kernel->init();
        if (rate > 0.0)
            kernel->setSampleRate (rate); // waits for the helper itself
        else
            kernel->finishInit();
        kernel->finishInit(); // a second wait returns at once
        return kernel->longBufferTable().committedBytes();
    };
    for (const double rate : { 0.0, 96000.0 })
    {
        const size_t plain = committedAfter (false, rate);
        EXPECT_GT (plain, size_t (10) << 20) << rate;
        EXPECT_EQ (committedAfter (true, rate), plain) << rate;
    }
    for (int round = 0; round < 3; ++round)
    {
        KernelPtr kernel (KRMSoftwareKernel::create());
        ASSERT_NE (kernel, nullptr);
        kernel->beginInit();
        kernel.reset(); // the helper may still be committing
    }
}

TEST (KernelObject, TopParameterBlocksTakeTheirRoomFromTheEnginesTable)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-top"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    // The blocks follow one another in the order GlobalKernelLevels,
    // GlobalKernelSettings, Mixer20 × 3, Effect × 4, StereoFilter,
    // BeatRepeater, KRMTopSpec, DualStereoFilter × 8, each as large as the
    // engine's capacity for its type.
    const int order[] = { 70, 72, 63, 64, 65, 66, 67, 68, 69, 73, 75, 74, 55, 56, 57, 58, 59, 60, 61, 62 };
    const int16_t* base = kernel->getTopParameterBlock (70);
    int expected = 0;
    for (int slot : order)
    {
        const int type = getSlotModuleType (slot);
        EXPECT_EQ (kernel->getTopParameterBlock (slot) - base, expected) << slot;
        EXPECT_GE (moduleParameterBlockCapacity (type), moduleBlockLength (type)) << "slot " << slot << " holds its whole block";
        expected += moduleParameterBlockCapacity (type);
    }
    EXPECT_EQ (kernel->getTopParameterBlock (71), nullptr) << "FakeDestination has no block";
    EXPECT_EQ (kernel->getTopParameterBlock (54), nullptr);
    EXPECT_EQ (kernel->getTopParameterBlock (76), nullptr);
    // Modules: the filters, mixers, effects and the master filter; the
    // levels, settings and top spec slots have blocks only.
    for (int slot : { 55, 62, 63, 65, 66, 69, 73 })
        EXPECT_NE (kernel->getTopModule (slot), nullptr) << slot;
    for (int slot : { 54, 70, 71, 72, 74, 76 })
        EXPECT_EQ (kernel->getTopModule (slot), nullptr) << slot;
}

TEST (KernelObject, ABlockSentWholeArrivesWordForWord)
{
    InitialisedKernel k ("kernel-blocks");
    ASSERT_NE (k.kernel, nullptr);
    k.attachReaders();
    auto& kernel = k.kernel;
    const uint32_t faults = KernelFault::raiseCount();

    // Every top block (KRMTopSpec's SoftClip in word 24 among them) and some
    // drum blocks as their defaults, with word 4
    // (tempo, shuffle, process order) set to small values that would lose to
    // an identity-word rule.
    struct Case { int program, slot; };
    std::vector<Case> cases;
    for (int slot = 55; slot <= 75; ++slot)
        if (slot != 71)
            cases.push_back ({ 0, slot });
    for (int slot : { 0, 1, 14, 20, 46, 47, 54 })
        cases.push_back ({ 3, slot });

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("program " + std::to_string (c.program) + " slot " + std::to_string (c.slot));
        const int type = getSlotModuleType (c.slot);
        const int section = moduleSectionOfSlot (c.slot), instance = moduleInstanceOfSlot (c.slot);
        std::vector<int16_t> block ((size_t) moduleParameterBlockCapacity (type), 0);
        ASSERT_TRUE (initModuleBlockByType (block.data(), type, instance, section));
        const int length = getModuleBlockLength (block.data());
        ASSERT_GT (length, 4);
        block[4] = 617;
        for (int w = 5; w < length; ++w)
            block[(size_t) w] = (int16_t) (block[(size_t) w] ^ (w * 37));
        ASSERT_TRUE (kernel->getProxy()->sendModuleData (type, section, c.program, instance, block.data(), 2 * length, false));
        k.render();

        const int16_t* held = c.program == 0 ? kernel->getTopParameterBlock (c.slot)
                                             : kernel->drumProgram (c.program - 1).parameterImage().mSlots[c.slot];
        ASSERT_NE (held, nullptr);
        for (int w = 0; w < length; ++w)
            ASSERT_EQ (held[w], block[(size_t) w]) << "word " << w;
    }
    EXPECT_EQ (KernelFault::raiseCount(), faults) << "nothing was refused";

    // GlobalKernelSettings' word 4 is the tempo, stored as (BPM - 10) / 290 × 16256.
    int16_t settings[20] = {};
    ASSERT_TRUE (initModuleBlockByType (settings, 64, 0, 2));
    settings[4] = 6166; // 120 BPM
    ASSERT_TRUE (kernel->getProxy()->sendModuleData (64, 2, 0, 0, settings, 2 * settings[2], false));
    k.render();
    EXPECT_NEAR (kernel->getTempo(), 120.0f, 0.01f);
}

TEST (KernelObject, TheGlobalsKnowEveryProgramImageAfterTheFirstInit)
{
    InitialisedKernel k ("kernel-images");
    auto& kernel = k.kernel;
    ASSERT_NE (kernel, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (kernel->globals().mProgramImages[i], &kernel->drumProgram (i).parameterImage()) << i;
    EXPECT_EQ (kernel->globals().mLevelsRecord, kernel->masterStage().topRecord (70)) << "the converted levels";
}

TEST (KernelObject, SampleRateChangeReloadsTheProcessorFirst)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-rate"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    FakeProcessor processor;
    processor.globals = &kernel->globals();
    kernel->setProcessorInterface (&processor);

    kernel->setSampleRate (44100.0);
    EXPECT_EQ (processor.reloads, 0) << "the same rate does not reload";

    kernel->setSampleRate (48000.0);
    EXPECT_EQ (processor.reloads, 1);
    EXPECT_FLOAT_EQ (processor.rateAtReload, 44100.0f) << "reload comes before the globals change";
    EXPECT_FLOAT_EQ (kernel->getSampleRate(), 48000.0f);
    EXPECT_FLOAT_EQ (kernel->globals().mDoubledRate, 96000.0f);
    EXPECT_FLOAT_EQ (kernel->globals().mBlockDuration, 32.0f / 48000.0f);

    // Any rate the instrument accepts plays at that rate; asking for it
    // again changes nothing and reloads nothing.
    for (double rate : { 22050.0, 44100.5, 192000.0 })
    {
        const int before = processor.reloads;
        kernel->setSampleRate (rate);
        kernel->setSampleRate (rate);
        kernel->setSampleRate (rate);
        EXPECT_EQ (processor.reloads, before + 1) << rate;
        EXPECT_FLOAT_EQ (kernel->getSampleRate(), (float) rate) << rate;
    }
}

//==============================================================================
TEST (KernelClicks, MissingOrUnreadableFilesLeaveTheClickSilentAndAreReported)
{
    const juce::File folder = freshResourcesFolder ("kernel-clicks-bad");
    ASSERT_TRUE (folder.getChildFile ("Audio").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Audio/ClickLow.aif").replaceWithText ("this is not a sound"));
    setKernelResourcesFolder (folder);

    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    EXPECT_FALSE (kernel->isClickLoaded (0));
    EXPECT_FALSE (kernel->isClickLoaded (1));
    EXPECT_EQ (kernel->clickLoadReport (0), "missing");
    EXPECT_EQ (kernel->clickLoadReport (1), "not an AIFF file");

    kernel->mixClick(); // a silent click ends at once
    EXPECT_FALSE (kernel->isClickActive());
}

TEST (KernelClicks, TheProductsOwnClicksAreWrittenAndReadBack)
{
    const juce::File folder = freshResourcesFolder ("kernel-clicks-good");
    juce::String error;
    ASSERT_TRUE (ClickSounds::ensureClickSoundFiles (folder, error)) << error;
    ASSERT_TRUE (folder.getChildFile ("Audio/ClickHigh.aif").existsAsFile());
    ASSERT_TRUE (folder.getChildFile ("Audio/ClickLow.aif").existsAsFile());

    for (int click : { 0, 1 })
    {
        std::vector<std::vector<float>> channels;
        int length = 0;
        juce::String problem;
        ASSERT_TRUE (readClickSoundFile (folder.getChildFile (ClickSounds::relativePath (click)), channels, length, problem))
            << problem;
        const auto expected = ClickSounds::synthesise (click);
        ASSERT_EQ (length, (int) expected.size());
        ASSERT_EQ (channels.size(), 1u);
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            ASSERT_NEAR (channels[0][(size_t) i], expected[(size_t) i], 1.0e-6f) << i;
            peak = std::max (peak, std::fabs (expected[(size_t) i]));
        }
        EXPECT_GT (peak, 0.2f);
        EXPECT_LE (peak, 1.0f);
    }
    EXPECT_NE (ClickSounds::synthesise (0), ClickSounds::synthesise (1)) << "high and low differ";

    setKernelResourcesFolder (folder);
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    EXPECT_TRUE (kernel->isClickLoaded (0));
    EXPECT_TRUE (kernel->isClickLoaded (1));
    EXPECT_EQ (kernel->clickLoadReport (0), "loaded");
}

//==============================================================================
TEST (KernelPatternCopier, PostedStoreIsCopiedWholeUnderAnEvenSequenceNumber)
{
    InitialisedKernel k ("kernel-copier");
    ASSERT_NE (k.kernel, nullptr);
    k.attachReaders();
    auto& kernel = k.kernel;
    auto& store = k.store;

    EXPECT_TRUE (kernel->isPatternCopyComplete());
    EXPECT_EQ (kernel->patternCopySequence() % 2, 0u);
    int roundsSeenCopying = 0;
    for (int round = 1; round <= 5; ++round)
    {
        // The copy holds the stored form of what is written here.
        const uint8_t first = (uint8_t) round, middle = (uint8_t) (round * 3), last = (uint8_t) (round * 7);
        store.putPlain (0, &first, 1);
        store.putPlain (kPatternStoreBytes / 2, &middle, 1);
        store.putPlain (kPatternStoreBytes - 1, &last, 1);
        const uint32_t before = kernel->patternCopySequence();
        {
            // The audio thread posts: no lock, no allocation.
            krmtest::RealtimeScope scope;
            kernel->postPatternCopy();
            EXPECT_REALTIME_SAFE (scope);
        }

        bool sawOdd = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (kernel->patternCopySequence() != before + 2 && std::chrono::steady_clock::now() < deadline)
            sawOdd = sawOdd || (kernel->patternCopySequence() % 2) == 1;
        roundsSeenCopying += sawOdd ? 1 : 0;
        ASSERT_EQ (kernel->patternCopySequence(), before + 2) << "round " << round;
        EXPECT_TRUE (kernel->isPatternCopyComplete());
        const uint8_t* copy = kernel->patternCopyBuffer();
        EXPECT_EQ (copy[0], (uint8_t) round);
        EXPECT_EQ (copy[kPatternStoreBytes / 2], (uint8_t) (round * 3));
        EXPECT_EQ (copy[kPatternStoreBytes - 1], (uint8_t) (round * 7));
    }
    // A copy takes milliseconds, so a reader looking meanwhile usually finds an
    // odd number; a busy machine may keep this thread from looking at all, so
    // that is reported, not required.
    if (roundsSeenCopying == 0)
        std::cout << "NOTE: no copy was seen in progress (this thread did not run meanwhile)\n";
}

TEST (KernelPatternCopier, CommitsThePagesOfThePatternThePlayerPlays)
{
    // The player writes recorded notes and motion into its pattern; the
    // store leaves unwritten pages uncommitted, so the copier thread commits
    // the played pattern before the audio thread could fault on it.
    InitialisedKernel k ("kernel-copier-commit");
    ASSERT_NE (k.kernel, nullptr);
    k.attachReaders();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! k.store.isPatternCommitted (0, 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (k.store.isPatternCommitted (0, 0)) << "pattern A1, which the player follows";
    EXPECT_FALSE (k.store.isPatternCommitted (3, 15)) << "a pattern nobody plays stays as it is";
    // Taken away, the store is no longer the thread's to touch.
    k.kernel->setPatternInfoReader (nullptr);
}

//==============================================================================
TEST (KernelEvents, ReserveLimitsAndFlushDeliversEachEventOnce)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-events"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();

    const int32_t big[31] = { 1 };
    EXPECT_FALSE (kernel->postEvent (93, 125, big)) << "more than 132 bytes";
    ASSERT_TRUE (kernel->postEvent (93 | (0xFFFF << 8), 124, big));
    for (int i = 1; i < 1024; ++i)
        ASSERT_TRUE (kernel->postEvent ((uint32_t) (90 | (i << 8)), 0, nullptr)) << i;
    EXPECT_FALSE (kernel->postEvent (90, 0, nullptr)) << "the 1025th";
    EXPECT_EQ (kernel->allocateEvent (8), nullptr) << "only the render thread fills slots in place";

    kernel->flushEvents();
    EXPECT_EQ (kernel->reservedEventCount(), 0);
    KernelCommandSlot slot;
    ASSERT_TRUE (kernel->getProxy()->popEvent (slot));
    EXPECT_EQ ((uint32_t) slot.words[1], 93u | (0xFFFFu << 8));
    EXPECT_EQ (slot.words[0], 132);
    int delivered = 1;
    while (kernel->getProxy()->popEvent (slot))
        ++delivered;
    EXPECT_EQ (delivered, 1024);

    // A full event queue keeps what does not fit for the next flush: every
    // event comes once, in order, and none is lost.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 1024; ++i)
            ASSERT_TRUE (kernel->postEvent ((uint32_t) (12 | ((round * 1024 + i) << 8)), 0, nullptr));
        krmtest::RealtimeScope scope;
        kernel->flushEvents();
        EXPECT_REALTIME_SAFE (scope);
    }
    EXPECT_EQ (kernel->droppedEventCount(), 0u);
    EXPECT_EQ (kernel->reservedEventCount(), 1024) << "the fifth round waits in the reserve";
    int count = 0;
    int previous = -1;
    bool ordered = true;
    auto drain = [&] {
        while (kernel->getProxy()->popEvent (slot))
        {
            const int n = (int) ((uint32_t) slot.words[1] >> 8);
            ordered = ordered && n == previous + 1;
            previous = n;
            ++count;
        }
    };
    drain();
    EXPECT_EQ (count, 4096);
    kernel->flushEvents();
    drain();
    EXPECT_EQ (count, 5 * 1024);
    EXPECT_TRUE (ordered);
    EXPECT_EQ (kernel->reservedEventCount(), 0);

    // An event holding the free word can never enter the queue: it alone is
    // dropped, and the flush goes on past it.
    const uint32_t freeWord = KernelCommand::kFreeWord;
    ASSERT_TRUE (kernel->postEvent ((uint32_t) (12 | (5120 << 8)), 4, &freeWord));
    ASSERT_TRUE (kernel->postEvent ((uint32_t) (12 | (5121 << 8)), 0, nullptr));
    kernel->flushEvents();
    EXPECT_EQ (kernel->droppedEventCount(), 1u);
    ASSERT_TRUE (kernel->getProxy()->popEvent (slot));
    EXPECT_EQ ((uint32_t) slot.words[1] >> 8, 5121u);
}

namespace
{
// A processor whose controller-input step (inside the kernel's block)
// reserves one event in place, as the processor's parameter path does.
struct EventReservingProcessor final : AudioProcessorInterface
{
    KRMSoftwareKernel* kernel = nullptr;
    int reserved = 0;
    void setParameterFromControl (int, float, bool, bool, bool, bool, bool, bool, bool, bool, bool) override {}
    void handleControlEvent (int, int, int, int, int, int, int) override {}
    void signalControllerManager() override {}
    void processControllerInput() override
    {
        if (int32_t* e = kernel->allocateEvent (16))
        {
            e[0] = 16;
            e[1] = 12 | (2 << 8);
            e[2] = reserved;
            e[3] = ~reserved;
            ++reserved;
        }
    }
    void reloadState() override {}
};
} // namespace

TEST (KernelEvents, AnotherThreadPostsWhileTheKernelRendersAndFlushes)
{
    InitialisedKernel k ("kernel-events-threads");
    ASSERT_NE (k.kernel, nullptr);
    auto& kernel = k.kernel;
    EventReservingProcessor processor;
    processor.kernel = kernel.get();
    kernel->setProcessorInterface (&processor);
    k.attachReaders();

    // The render thread reserves in place during its block; a second thread
    // (host automation) posts whole events at the same time. Every event
    // arrives at most once, whole and in its producer's order.
    constexpr int kPosts = 20000;
    std::atomic<bool> done { false };
    std::atomic<int> delivered[3] {}, torn { 0 }, outOfOrder { 0 }, meters { 0 };
    std::thread consumer ([&] {
        KernelCommandSlot slot;
        int last[3] = { -1, -1, -1 };
        while (! done.load())
            while (kernel->getProxy()->popEvent (slot))
            {
                if ((slot.words[1] & 0xFFFF) == 0x1753)
                {
                    ++meters; // the kernel's own level meter
                    continue;
                }
                const int producer = (slot.words[1] >> 8) & 3;
                const int n = slot.words[2];
                if ((slot.words[1] & 0xFF) != 12 || producer == 0 || slot.words[3] != ~n)
                {
                    ++torn;
                    continue;
                }
                outOfOrder += n <= last[producer] ? 1 : 0;
                last[producer] = n;
                ++delivered[producer];
            }
    });
    std::thread automation ([&] {
        for (int n = 0; n < kPosts; ++n)
        {
            const int32_t payload[2] = { n, ~n };
            while (! kernel->postEvent (12 | (1 << 8), 8, payload))
                std::this_thread::yield();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while ((delivered[1].load() + (int) kernel->droppedEventCount() < kPosts || processor.reserved < 1000)
           && std::chrono::steady_clock::now() < deadline)
        k.render();
    automation.join();
    k.render();
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    done = true;
    consumer.join();

    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (outOfOrder.load(), 0);
    // A consumer that falls behind may see the full event queue drop some;
    // none is lost anywhere else.
    // The kernel also sends a level meter every 28 blocks at 44.1 kHz, unless
    // that block found every event cell taken (then the meter is skipped).
    const int meterPeriods = kernel->globals().mBlockCounter / 28;
    const int accounted = delivered[1].load() + delivered[2].load() + meters.load() + (int) kernel->droppedEventCount();
    EXPECT_GE (accounted, kPosts + processor.reserved);
    EXPECT_LE (accounted, kPosts + processor.reserved + meterPeriods);
}

// Several threads claim cells of the reserve at the same moment (host
// automation, the controller, the processor's senders): each claim must get
// a cell of its own, or two events share one and one of them is lost.
TEST (KernelEvents, ManyThreadsPostingAtOnceEachGetACellOfTheirOwn)
{
    InitialisedKernel k ("kernel-events-claims");
    ASSERT_NE (k.kernel, nullptr);
    auto& kernel = k.kernel;
    constexpr int kProducers = 4, kPosts = 30000;
    std::vector<std::vector<uint8_t>> seen (kProducers + 1, std::vector<uint8_t> (kPosts, 0));
    int last[kProducers + 1], torn = 0, outOfOrder = 0, twice = 0, drained = 0;
    std::fill (std::begin (last), std::end (last), -1);
    auto drain = [&] {
        KernelCommandSlot slot;
        while (kernel->getProxy()->popEvent (slot))
        {
            ++drained;
            const int producer = (slot.words[1] >> 8) & 0xFF;
            const int n = slot.words[2];
            if ((slot.words[1] & 0xFF) != 12 || producer < 1 || producer > kProducers || n < 0 || n >= kPosts
                || slot.words[3] != ~n)
            {
                ++torn;
                continue;
            }
            outOfOrder += n <= last[producer] ? 1 : 0;
            last[producer] = n;
            twice += seen[(size_t) producer][(size_t) n]++ != 0 ? 1 : 0;
        }
    };

    // A reserve whose count went wrong refuses every claim: the producers
    // give up rather than wait for good.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    std::atomic<int> running { kProducers }, gaveUp { 0 };
    std::atomic<bool> go { false };
    std::vector<std::thread> producers;
    for (int p = 1; p <= kProducers; ++p)
        producers.emplace_back ([&, p] {
            while (! go.load())
                std::this_thread::yield();
            for (int n = 0; n < kPosts; ++n)
            {
                const int32_t payload[2] = { n, ~n };
                while (! kernel->postEvent ((uint32_t) (12 | (p << 8)), 8, payload))
                {
                    if (std::chrono::steady_clock::now() > deadline)
                    {
                        ++gaveUp;
                        --running;
                        return;
                    }
                    std::this_thread::yield();
                }
            }
            --running;
        });
    // The flush and the queue's reader keep up, so no event is dropped.
    // Two claims of one cell can leave the posters spinning in the reserve for
    // good; they cannot be joined then, so the test stops the process.
    go = true;
    auto lastProgress = std::chrono::steady_clock::now();
    for (int before = 0; running.load() > 0; before = drained)
    {
        kernel->flushEvents();
        drain();
        if (drained != before)
            lastProgress = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds (10))
        {
            ADD_FAILURE() << "the posters are stuck in the reserve after " << drained << " events";
            std::cout << std::flush;
            std::_Exit (1);
        }
    }
    for (auto& t : producers)
        t.join();
    for (int i = 0; i < 4 && kernel->reservedEventCount() > 0; ++i)
    {
        kernel->flushEvents();
        drain();
    }

    EXPECT_EQ (gaveUp.load(), 0) << "the reserve stopped taking events";
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (outOfOrder, 0);
    EXPECT_EQ (twice, 0);
    EXPECT_EQ (kernel->droppedEventCount(), 0u);
    int lost = 0;
    for (int p = 1; p <= kProducers; ++p)
        lost += (int) std::count (seen[(size_t) p].begin(), seen[(size_t) p].end(), (uint8_t) 0);
    EXPECT_EQ (lost, 0) << "events that shared a cell with another";
}

namespace
{
struct EditEndProcessor final : AudioProcessorInterface
{
    std::vector<int> cleared;
    void setParameterFromControl (int, float, bool, bool, bool, bool, bool, bool, bool, bool, bool) override {}
    void handleControlEvent (int, int, int, int, int, int, int) override {}
    void signalControllerManager() override {}
    void processControllerInput() override {}
    void reloadState() override {}
    void clearReported (int id) noexcept override { cleared.push_back (id); }
};
} // namespace

TEST (KernelEvents, TheKernelAnswersAnEditEndBySettlingOrGoingOnFromItsOwnValue)
{
    InitialisedKernel k ("kernel-edit-end");
    ASSERT_NE (k.kernel, nullptr);
    EditEndProcessor processor;
    k.kernel->setProcessorInterface (&processor);
    k.attachReaders();
    k.parameters.values[40] = 0.5f;
    auto* proxy = k.kernel->getProxy();

    struct Case
    {
        float settled;
        int length, subId;
        std::vector<int> cleared;
    };
    for (const Case& c : { Case { 0.5f, 16, KernelCommand::kEventEditSettled, { 40 } },
                           Case { 0.25f, 20, KernelCommand::kEventEditStart, {} } })
    {
        processor.cleared.clear();
        KernelCommandSlot slot;
        AudioKernelProxy::makeEditEnd (slot, 40, c.settled);
        ASSERT_TRUE (proxy->sendGuiCommand (slot));
        k.render();
        KernelCommandSlot event;
        ASSERT_TRUE (proxy->popEvent (event));
        EXPECT_EQ (event.words[0], c.length);
        EXPECT_EQ ((uint32_t) event.words[1], KernelCommand::makeHeader (KernelCommand::kProductEvent, c.subId, 0, 0));
        EXPECT_EQ (event.words[2], 40);
        float value = 0.0f;
        std::memcpy (&value, &event.words[3], sizeof (value));
        EXPECT_EQ (value, 0.5f) << "the kernel's own value";
        if (c.length == 20)
        {
            EXPECT_EQ (event.words[4], 0) << "no new gesture";
        }
        EXPECT_EQ (processor.cleared, c.cleared);
        EXPECT_FALSE (proxy->popEvent (event));
    }
}
