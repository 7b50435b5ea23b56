// The stored instrument reaching the kernel: after start-up, after a host's
// state and while the kernel renders, the kernel's programs equal the chunk
// manager's images and the instrument sounds; a whole set waits for the
// audio thread in a one-place mailbox.
#include "engine/model/ParameterBlocks.h"
#include "kernel/KRMDrumNotes.h"
#include "platform/Platform.h"
#include "engine/model/ProgramLayout.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMInstrumentPush.h"
#include "plugin/KRMKernelAdapter.h"
#include "plugin/KRMUIEventServices.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;

KRMSoftwareKernel& kernelOf (KRMAudioProcessor& p) { return dynamic_cast<KRMKernelAdapter*> (p.getKernel())->kernel(); }

class InstrumentPush : public ::testing::Test
{
protected:
    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("instrument-push");
        processor = makeProcessor();
        ASSERT_NE (processor, nullptr);
    }

    void TearDown() override
    {
        processor.reset();
        other.reset();
        VeltrumFindFolder::deleteInstance();
    }

    static std::unique_ptr<KRMAudioProcessor> makeProcessor()
    {
        std::unique_ptr<KRMAudioProcessor> p (KRMAudioProcessor::createInstrumentProcessor (false));
        if (p != nullptr)
            p->prepareToPlay (44100.0, kHostBlock);
        return p;
    }

    // Host blocks and the message loop, as a running host drives them, until
    // the whole instrument is in the kernel.
    static bool runUntilInKernel (KRMAudioProcessor& p, int timeoutMs = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        auto done = [&] { return p.isInstrumentInKernel(); };
        while (! done() && std::chrono::steady_clock::now() < deadline)
        {
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            if (! done())
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return done();
    }

    // The same, one host block at a time with time for every event and retry
    // between blocks, so that two processors render the same blocks.
    static int runInLockstepUntilInKernel (KRMAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        int blocks = 0;
        while (! p.isInstrumentInKernel() && blocks < 400)
        {
            juce::MidiBuffer midi;
            p.processBlock (buffer, midi);
            ++blocks;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
        }
        return p.isInstrumentInKernel() ? blocks : -1;
    }

    // The main pair's left channel over `blocks` host blocks, a note at the first.
    static std::vector<float> renderNote (KRMAudioProcessor& p, int note, int blocks)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
            if (b == 8)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kHostBlock);
        }
        return out;
    }

    static double energy (const std::vector<float>& s)
    {
        double e = 0.0;
        for (float v : s)
            e += (double) v * v;
        return e;
    }

    // The kernel's copy of a drum program against the chunk manager's image:
    // every module the image holds (its header; all its words for the slots
    // in wholeSlots) and the connection list. The main values change some
    // module words through their targets once they are in, so only slots no
    // value drives are compared word for word.
    static void expectProgramInKernel (KRMAudioProcessor& p, int program, std::initializer_list<int> wholeSlots = {})
    {
        auto* image = p.getChunkManager()->getProgramPreset (program);
        ASSERT_NE (image, nullptr);
        auto& kernelProgram = kernelOf (p).drumProgram (program - 1);
        const auto& kernelImage = kernelProgram.parameterImage();
        int modules = 0;
        for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        {
            if (slot == kSlotConnections || slot == kSlotFloatingCoords || slot == kSlotKRMProgSpec)
                continue; // kept by the images only
            int length = 0;
            const int16_t* block = image->getModuleBlock (slot, length);
            if (block == nullptr || length <= 3 || (slot < kFirstProgramSectionSlot && block[3] < 0))
                continue;
            const int16_t* inKernel = kernelImage.mSlots[slot];
            ASSERT_NE (inKernel, nullptr) << "slot " << slot;
            const bool whole = std::find (wholeSlots.begin(), wholeSlots.end(), slot) != wholeSlots.end();
            const int words = whole ? std::min (length, (int) block[2]) : 4;
            int differing = 0;
            for (int w = 0; w < words; ++w)
            {
                const int expected = block[w];
                if (inKernel[w] != expected)
                    ++differing;
            }
            EXPECT_EQ (differing, 0) << "program " << program << " slot " << slot;
            ++modules;
        }
        EXPECT_GE (modules, 10) << "program " << program;

        const auto& manager = kernelProgram.manager();
        ASSERT_EQ (manager.getConnectionCount(), image->getNumConnections()) << "program " << program;
        for (int i = 0; i < image->getNumConnections(); ++i)
        {
            const auto& expected = image->getConnectionList()[i];
            const auto* got = manager.getConnection (i);
            ASSERT_NE (got, nullptr);
            EXPECT_EQ (got->getSortKey(), expected.getSortKey()) << "program " << program << " connection " << i;
            EXPECT_EQ (got->getAmountValue(), expected.getAmountValue()) << "program " << program << " connection " << i;
            EXPECT_EQ (got->getMode(), expected.getMode()) << "program " << program << " connection " << i;
        }
    }

    std::unique_ptr<KRMAudioProcessor> processor, other;
};
} // namespace

TEST_F (InstrumentPush, AfterStartUpTheKernelHoldsTheDefaultInstrumentWithItsLevels)
{
    ASSERT_TRUE (runUntilInKernel (*processor));
    for (int program = 1; program <= 16; ++program)
        expectProgramInKernel (*processor, program, { kSlotKeyboard, 1, 2, kSlotProgInputs });

    auto& kernel = kernelOf (*processor);
    auto& project = processor->getChunkManager()->getProjectPreset();
    for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount; ++slot)
        if (slot != kSlotTopFakeDestination && KRMProjectPreset::getModuleBlockLength (slot) > 0)
        {
            EXPECT_EQ (getModuleBlockType (kernel.getTopParameterBlock (slot)), getSlotModuleType (slot)) << "slot " << slot;
        }
    EXPECT_NE (kernel.getTopParameterBlock (kSlotGlobalKernelLevels)[5], 0) << "master volume";
    EXPECT_EQ (kernel.getTopParameterBlock (kSlotGlobalKernelLevels)[5], project.getModuleBlock (kSlotGlobalKernelLevels)[5]);
    for (int drum = 0; drum < 16; ++drum)
        EXPECT_NE (kernel.getTopParameterBlock (kSlotFirstMixer20)[4 + 4 * drum], 0) << "drum " << drum + 1 << "'s level";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
TEST_F (InstrumentPush, AProgramPushedWholeWhileTheKernelRendersArrivesComplete)
{
    ASSERT_TRUE (runUntilInKernel (*processor));
    auto* image = processor->getChunkManager()->getProgramPreset (3);
    krmtest::patchAnalogDrumImage (*image);
    image->setModuleWord (1, 5, 1234); // an oscillator word no value drives

    // The host renders on its own thread meanwhile; nothing it does while the
    // push arrives allocates or locks.
    std::atomic<bool> rendering { true };
    std::string report;
    bool realtimeSafe = false;
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        juce::MidiBuffer midi; // a host's buffer, with room for the MIDI the instrument sends
        midi.ensureSize (8192);
        processor->processBlock (buffer, midi); // this thread's first block sets up its own state
        krmtest::RealtimeScope scope;
        while (rendering.load())
        {
            midi.clear();
            processor->processBlock (buffer, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        const auto counts = scope.counts();
        realtimeSafe = ! krmtest::RealtimeScope::counting() || (counts.allocations == 0 && counts.locks == 0);
        report = scope.describe();
    });
    while (blocks < 10)
        std::this_thread::yield();
    processor->pushInstrumentToKernel();
    const int blocksBefore = blocks;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (! (processor->isInstrumentInKernel() && blocks > blocksBefore + 10) && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    rendering = false;
    audio.join();

    ASSERT_TRUE (processor->isInstrumentInKernel());
    EXPECT_GT (blocks, blocksBefore + 10) << "blocks rendered before, while and after it arrived";
    EXPECT_TRUE (realtimeSafe) << report;
    expectProgramInKernel (*processor, 3, { kSlotKeyboard, 1, 10, kSlotProgInputs });
    EXPECT_EQ (kernelOf (*processor).drumProgram (2).parameterImage().mSlots[1][5], 1234);
}

TEST_F (InstrumentPush, AStateFromASoundingProcessorRendersSampleIdenticalInAFreshOne)
{
    // Every random start takes one fixed seed in both processors, both render
    // the same blocks, and each render is the first note its kernel plays.
    constexpr int kDrumOneNote = drumnotes::noteOfDrum (0);
    platform::setFixedSeed (7u);
    struct SeedReset
    {
        ~SeedReset() { platform::clearFixedSeed(); }
    } seedReset;
    const int startBlocks = runInLockstepUntilInKernel (*processor);
    ASSERT_GE (startBlocks, 0);
    krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
    processor->pushInstrumentToKernel();
    const int pushBlocks = runInLockstepUntilInKernel (*processor);
    ASSERT_GE (pushBlocks, 0);
    const auto original = renderNote (*processor, kDrumOneNote, 40);
    ASSERT_GT (energy (original), 0.01) << "drum 1 sounds";

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    other = makeProcessor();
    ASSERT_NE (other, nullptr);
    ASSERT_EQ (runInLockstepUntilInKernel (*other), startBlocks);
    other->setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (runInLockstepUntilInKernel (*other), pushBlocks);
    const auto restored = renderNote (*other, kDrumOneNote, 40);

    ASSERT_EQ (original.size(), restored.size());
    size_t differing = 0;
    for (size_t i = 0; i < original.size(); ++i)
        if (original[i] != restored[i])
            ++differing;
    EXPECT_EQ (differing, 0u) << "of " << original.size() << " samples";
}

// The mailbox between the threads that build sets and the audio thread: the
// audio thread gets the newest set, once; a set it never took is dropped, and
// a set it took stays until it is marked done.
TEST (InstrumentPushMailbox, TheAudioThreadTakesTheNewestSetOnceAndNoSetGoesWhileItIsInUse)
{
    KRMPresetChunkManager chunk (nullptr);
    chunk.loadDefaults();
    KRMInstrumentPush push (chunk, {}, {});
    auto first = push.build();
    auto second = push.build();
    ASSERT_GT (first->slots.size(), 16u * 10u) << "every program's modules and connections";
    ASSERT_EQ (first->values.size(), (size_t) KRMPresetChunkManager::kNumMainParameters);
    const auto* secondSet = second.get();

    push.post (std::move (first));
    push.post (std::move (second)); // the first was never taken: it goes
    EXPECT_TRUE (push.isSetWaiting());
    auto* taken = push.take();
    EXPECT_EQ (taken, secondSet) << "the newest set";
    EXPECT_EQ (push.take(), nullptr) << "taken once";
    EXPECT_FALSE (push.isSetWaiting());

    // A set in the audio thread's hands is not freed by a later post, and a
    // set that a load at once overtakes never reaches the audio thread.
    push.post (push.build());
    EXPECT_EQ (taken->slots.size(), secondSet->slots.size());
    taken->done.store (true);
    push.dropWaitingSet();
    EXPECT_EQ (push.take(), nullptr);
}

TEST (InstrumentPushQueue, PresetDataThatChangesTheInstrumentAsksForAPushAndPatternsDoNot)
{
    KRMPresetChunkManager chunk (nullptr);
    chunk.loadDefaults();
    int asked = 0;
    KRMInstrumentDataTarget target (chunk, [&asked] { ++asked; });

    juce::MemoryOutputStream written;
    target.writePresetData (written);
    EXPECT_EQ (asked, 0) << "writing changes nothing";

    struct Read
    {
        const char* what;
        std::function<void (juce::InputStream&)> read;
        bool pushes;
    };
    const Read reads[] = {
        { "preset", [&] (juce::InputStream& in) { target.readPresetData (in); }, true },
        { "kit", [&] (juce::InputStream& in) { target.readKitData (in); }, true },
        { "drum", [&] (juce::InputStream& in) { target.readDrumData (in, 0, 3); }, true },
        { "patterns", [&] (juce::InputStream& in) { target.readPatternsData (in); }, false },
        { "bank", [&] (juce::InputStream& in) { target.readPatternData (in, 0, 1); }, false },
        { "pattern", [&] (juce::InputStream& in) { target.readPatternDataInto (in, 0, 1, 2, 3); }, false },
    };
    for (const auto& r : reads)
    {
        asked = 0;
        juce::MemoryInputStream in (written.getData(), written.getDataSize(), false);
        r.read (in);
        EXPECT_EQ (asked, r.pushes ? 1 : 0) << r.what;
    }

    asked = 0;
    target.loadDefaultDrumPatch (KRMProgramPreset::kGeneratorAnalog, 2);
    EXPECT_EQ (asked, 1) << "a default drum patch";
    juce::String error;
    juce::MemoryInputStream in (written.getData(), written.getDataSize(), false);
    ASSERT_TRUE (target.stagePresetData (in, error)) << error;
    EXPECT_EQ (asked, 1) << "staged data changes nothing yet";
    target.applyStagedData();
    EXPECT_EQ (asked, 2) << "applied, it pushes";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
