// The kernel object: creation in one aligned block, its threads, wiring,
// sample-rate changes, the click sounds, the pattern copier and the event
// reserve.
#include "KernelFakes.h"

#include "kernel/KRMClickSounds.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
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
        SampleServerInterface* server = kernel->sampleServer();
        server->stopLoader();
        EXPECT_FALSE (server->isLoaderRunning());

        const auto start = std::chrono::steady_clock::now();
        kernel.reset();
        // The copier is woken rather than left to sleep out its 200 ms wait.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (2));
    }
}

TEST (KernelObject, TopParameterBlocks)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-top"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    // Capacities in words, slot by slot; the blocks follow one another in the
    // order GKL, GKS, Mixer20 × 3, Effect × 4, StereoFilter, BeatRepeater,
    // KRMTopSpec, DualStereoFilter × 8.
    struct Case { int slot; int offset; };
    const Case cases[] = { { 70, 0 }, { 72, 16 }, { 63, 36 }, { 65, 36 + 344 }, { 66, 552 }, { 69, 552 + 216 },
                           { 73, 840 }, { 75, 860 }, { 74, 880 }, { 55, 905 }, { 62, 905 + 7 * 48 } };
    const int16_t* base = kernel->getTopParameterBlock (70);
    for (const auto& c : cases)
        EXPECT_EQ (kernel->getTopParameterBlock (c.slot) - base, c.offset) << c.slot;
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
TEST (KernelPatternCopier, PostedStoreIsCopiedWholeAndCompletionIsCounted)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-copier"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();
    FakePatternStore store;
    FakeParameters parameters;
    kernel->setPatternInfoReader (&store);
    kernel->setParameterReader (&parameters);

    EXPECT_TRUE (kernel->isPatternCopyComplete());
    for (int round = 1; round <= 3; ++round)
    {
        store.data.front() = (uint8_t) round;
        store.data[kPatternStoreBytes / 2] = (uint8_t) (round * 3);
        store.data.back() = (uint8_t) (round * 7);
        const uint32_t before = kernel->completedPatternCopies();
        kernel->postPatternCopy();

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (kernel->completedPatternCopies() == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        ASSERT_GT (kernel->completedPatternCopies(), before) << "round " << round;
        EXPECT_TRUE (kernel->isPatternCopyComplete());
        const uint8_t* copy = kernel->patternCopyBuffer();
        EXPECT_EQ (copy[0], (uint8_t) round);
        EXPECT_EQ (copy[kPatternStoreBytes / 2], (uint8_t) (round * 3));
        EXPECT_EQ (copy[kPatternStoreBytes - 1], (uint8_t) (round * 7));
    }
}

//==============================================================================
TEST (KernelEvents, ReserveLimitsAndFlushDeliversEachEventOnce)
{
    setKernelResourcesFolder (freshResourcesFolder ("kernel-events"));
    KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->init();

    EXPECT_EQ (kernel->allocateEvent (133), nullptr);
    int32_t* first = kernel->allocateEvent (132);
    ASSERT_NE (first, nullptr);
    first[0] = 8;
    first[1] = 93 | (0xFFFF << 8);
    for (int i = 1; i < 1024; ++i)
    {
        int32_t* e = kernel->allocateEvent (8);
        ASSERT_NE (e, nullptr) << i;
        e[0] = 8;
        e[1] = 90 | (i << 8);
    }
    EXPECT_EQ (kernel->allocateEvent (8), nullptr) << "the 1025th";

    kernel->flushEvents();
    EXPECT_EQ (kernel->reservedEventCount(), 0);
    KernelCommandSlot slot;
    ASSERT_TRUE (kernel->getProxy()->popEvent (slot));
    EXPECT_EQ ((uint32_t) slot.words[1], 93u | (0xFFFFu << 8));
    int delivered = 1;
    while (kernel->getProxy()->popEvent (slot))
        ++delivered;
    EXPECT_EQ (delivered, 1024);

    // A full event queue drops what does not fit; nothing comes twice.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < 1024; ++i)
        {
            int32_t* e = kernel->allocateEvent (8);
            e[0] = 8;
            e[1] = 12 | ((round * 1024 + i) << 8);
        }
        kernel->flushEvents();
    }
    EXPECT_EQ (kernel->droppedEventCount(), 5u * 1024u - 4096u);
    int count = 0;
    int previous = -1;
    bool ordered = true;
    while (kernel->getProxy()->popEvent (slot))
    {
        const int n = (int) ((uint32_t) slot.words[1] >> 8);
        ordered = ordered && n > previous;
        previous = n;
        ++count;
    }
    EXPECT_EQ (count, 4096);
    EXPECT_TRUE (ordered);
}
