// The instrument processor: creation and its failure, the host's questions,
// host parameter writes, the process-wide objects of the first and last
// instance, the "filterState" selection and the preference files.
#include "platform/Platform.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMKernelEventDispatcher.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/KRMPresetFilterManager.h"
#include "tools/factory/FactoryLibrary.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <atomic>
#include <thread>

using namespace VELTRUM;

// Makes real instrument processors and drives them as a host would, reading the outcome back
// through the parameter handler, the kernel adapter and the preference files. The fixture gives a
// test its own configuration home and insists on a process without live instances, because the
// folder finder and the dialog look-and-feel are shared by all processors. Preference tests plant
// files first, make a processor, then let it go before parsing what it left on disk. The later
// tests put load on the rendering path, first from one thread and then from several at once.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is static because the framework builds a new fixture object for each test; a
        // plain member would restart and hand a second test the first one's folder and preference
        // files.
        static int counter = 0;
        mHome = platform::processTempFolder().getChildFile ("processor-" + juce::String (++counter));
        mHome.createDirectory();
        // Must come before the test makes a processor, since that reads its preferences beneath
        // this folder. The final 1 overwrites the value an earlier test left.
        setenv ("XDG_CONFIG_HOME", mHome.getFullPathName().toRawUTF8(), 1);
        // An instance leaked by an earlier test would shift the instance numbers and keep the
        // shared objects alive, so the test stops here.
        ASSERT_EQ (VeltrumAudioFilter::getInstanceCount(), 0);
        ASSERT_FALSE (VeltrumFindFolder::hasInstance());
    }

    void TearDown() override
    {
        // Locals of the test body are already destroyed at this point, so a count above 0 means a
        // processor was leaked.
        EXPECT_EQ (VeltrumAudioFilter::getInstanceCount(), 0);
        // SetUp of the next test asserts that there is no finder, so one that a test brought back
        // must not outlive it.
        VeltrumFindFolder::deleteInstance();
    }

    static std::unique_ptr<KRMAudioProcessor> make()
    {
        // The factory returns an owning raw pointer, which is null when initialising fails;
        // callers check it before use.
        return std::unique_ptr<KRMAudioProcessor> (KRMAudioProcessor::createInstrumentProcessor (false));
    }

    // Only names the folder. Tests that plant files call createDirectory() on it before make().
    juce::File settings() const { return mHome.getChildFile ("Veltrum").getChildFile ("Kelvo Ostrovan"); }

    juce::File mHome;
};

struct NoKernelProcessor : KRMAudioProcessor
{
    // A null kernel is what makes initialising fail in the creation test.
    std::unique_ptr<Kernel> createKernel() override { return nullptr; }
};

juce::String encodedId (const char* id)
{
    // The block includes the terminating zero, so "Factory-Kit-7" is 13 characters but 14 bytes.
    // JUCE writes the byte count, a dot and then the encoded characters, so the text starts with
    // "14.".
    juce::MemoryBlock block (id, std::strlen (id) + 1);
    return block.toBase64Encoding();
}
} // namespace

TEST_F (ProcessorTest, AnswersTheHostsQuestions)
{
    auto p = make();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Kelvo Ostrovan");
    EXPECT_EQ (p->getNumParameters(), 767);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 34);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    for (int i = 0; i < 34; ++i)
    {
        // Names count from one: index 0 is "1" and index 33 is "34", for the channel and the bus
        // alike.
        EXPECT_EQ (p->getOutputChannelName (i), juce::String (i + 1));
        EXPECT_EQ (p->getBus (false, i)->getName(), juce::String (i + 1));
        EXPECT_TRUE (p->isOutputChannelStereoPair (i));
    }
    EXPECT_EQ (p->getInputChannelName (1), "2");
    // Two neighbouring ids with opposite answers pin the edge of the learnable range.
    EXPECT_FALSE (p->isParameterLearnable (2505));
    EXPECT_TRUE (p->isParameterLearnable (2504));
    EXPECT_EQ (p->getNumPrograms(), 0);
}

TEST_F (ProcessorTest, FailedInitialiseReportsNoProcessorAndCleansUp)
{
    // finishCreation() takes over the raw pointer and has to delete the processor on failure; the
    // instance count of 0 below shows that it did.
    EXPECT_EQ (KRMAudioProcessor::finishCreation (new NoKernelProcessor(), false), nullptr);
    EXPECT_EQ (VeltrumAudioFilter::getInstanceCount(), 0);
    EXPECT_FALSE (VeltrumFindFolder::hasInstance());
    EXPECT_EQ (KRMAudioProcessor::getDialogLookAndFeel(), nullptr);
}

// The kernel's effect memory is committed on a helper thread while the
// start-up kit is read; once the processor is made, before any rate is set,
// that is done, and the audio thread finds the effect memory and every page
// of the pattern store in memory: with the defaults (no library) and with
// the factory's start-up kit.
TEST_F (ProcessorTest, OnceMadeItsEffectMemoryAndEveryPageOfItsPatternStoreAreInMemory)
{
    // Without counting, the check for zero faults would pass without having measured anything.
    if (! krmtest::RealtimeScope::counting())
        GTEST_SKIP() << "page faults are not counted in this build";
    // The run without a library has to come first, because the installed factory files stay in
    // place afterwards.
    for (const bool library : { false, true })
    {
        juce::String error;
        if (library)
            ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
        auto p = make();
        ASSERT_NE (p, nullptr);
        auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
        ASSERT_NE (adapter, nullptr);
        EXPECT_FALSE (adapter->kernel().isInitPending()) << library;
        // 10 << 20 is 10,485,760 bytes, a lower bound for the committed effect memory.
        EXPECT_GT (adapter->kernel().longBufferTable().committedBytes(), size_t (10) << 20) << library;
        auto* kit = p->getFilterManager (0)->getCurrentPreset();
        ASSERT_NE (kit, nullptr);
        // Comparing the two truth values checks both directions: the factory kit is current with
        // the library and must not be current without it.
        EXPECT_EQ (kit->getName() == "Analog Foundry", library) << kit->getName();

        // volatile obliges the compiler to perform each read, so the loop really touches the
        // memory.
        const volatile uint8_t* store = p->getPatternStore().getPatternStoreData();
        // Opened after the processor is made, so page faults of the creation itself are not
        // counted.
        const krmtest::RealtimeScope scope;
        unsigned sum = 0;
        // One byte per 4096 is enough, as a single read brings in a whole page that is not yet
        // resident.
        for (size_t i = 0; i < (size_t) KRMPatternRecallInfoReader::Layout::kStoreBytes; i += 4096)
            sum += store[i];
        EXPECT_EQ (scope.counts().pageFaults, 0)
            << "of " << KRMPatternRecallInfoReader::Layout::kStoreBytes / 4096 << " pages (" << sum << "), library " << library;
    }
}

TEST_F (ProcessorTest, ProcessWideObjectsComeWithTheFirstAndGoWithTheLast)
{
    auto a = make();
    auto* finder = VeltrumFindFolder::getInstance();
    auto* lookAndFeel = KRMAudioProcessor::getDialogLookAndFeel();
    ASSERT_NE (lookAndFeel, nullptr);
    EXPECT_EQ (finder->getDialogLookAndFeel(), lookAndFeel);

    auto b = make();
    EXPECT_EQ (a->getInstanceNumber(), 1);
    EXPECT_EQ (b->getInstanceNumber(), 2);
    // Parameter 3212 carries the instance number, here 2 for the second processor.
    EXPECT_FLOAT_EQ (b->getParameterHandler()->getParameter (3212), 2.0f);
    EXPECT_EQ (VeltrumFindFolder::getInstance(), finder);
    EXPECT_EQ (KRMAudioProcessor::getDialogLookAndFeel(), lookAndFeel);

    // The first-made instance goes first, which shows that the shared objects follow the number of
    // live instances and not the one that created them.
    a.reset();
    EXPECT_TRUE (VeltrumFindFolder::hasInstance()) << "the second instance still uses it";
    EXPECT_EQ (KRMAudioProcessor::getDialogLookAndFeel(), lookAndFeel);
    b.reset();
    EXPECT_FALSE (VeltrumFindFolder::hasInstance());
    EXPECT_EQ (KRMAudioProcessor::getDialogLookAndFeel(), nullptr);

    auto c = make(); // a later first instance makes them again
    EXPECT_TRUE (VeltrumFindFolder::hasInstance());
    EXPECT_NE (KRMAudioProcessor::getDialogLookAndFeel(), nullptr);
    // Numbering starts at 1 again once all earlier instances are gone.
    EXPECT_EQ (c->getInstanceNumber(), 1);
}

TEST_F (ProcessorTest, HostParameterWrites)
{
    auto p = make();
    auto& h = *p->getParameterHandler();

    p->setParameter (800, 0.3f); // beyond the host's parameters
    EXPECT_FLOAT_EQ (h.getParameter (800), 175.0f);
    // Host indices run from 0 to 766, so 767 is the first one outside and catches an off-by-one
    // that 800 would miss.
    p->setParameter (767, 0.3f);
    EXPECT_FLOAT_EQ (h.getParameter (767), 0.0f);
    // This id also lies beyond 766, yet the write is accepted and 3.0 is stored as given, without
    // being limited to 1.
    p->setParameter (3159, 3.0f); // the host kind is the one taken
    EXPECT_FLOAT_EQ (h.getParameter (3159), 3.0f);

    // Message thread, no editor open: applied.
    p->setParameter (10, 1.0f);
    EXPECT_FLOAT_EQ (h.getParameter (10), 1.0f);
    EXPECT_FLOAT_EQ (p->getParameter (10), 1.0f);

    // Another thread (the audio thread in a host): applied.
    std::thread other ([&] { p->setParameter (0, 0.25f); });
    // Joining first makes the other thread's write visible and finished before it is read back.
    other.join();
    EXPECT_FLOAT_EQ (p->getParameter (0), 0.25f);

    // A negative index and a NaN value are both ignored; parameter 5 keeps its 0.
    p->setParameter (-1, 1.0f);
    p->setParameter (5, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (h.getParameter (5), 0.0f);
}

TEST_F (ProcessorTest, SampleRateChangeReloadsTheStateAndResumes)
{
    auto p = make();
    p->prepareToPlay (44100.0, 512);
    p->getParameterHandler()->setParameter (0, 0.5f);
    p->prepareToPlay (48000.0, 512); // the kernel asks for the reload
    // The reload has to be complete, with processing released again, by the time prepareToPlay()
    // returns.
    EXPECT_FALSE (p->isSuspended());
    EXPECT_DOUBLE_EQ (p->getSampleRate(), 48000.0);
    juce::AudioBuffer<float> buffer (34, 64);
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_FALSE (p->isProcessing());
}

TEST_F (ProcessorTest, TellingTheHostDoesNotApplyTheValueAgain)
{
    auto p = make();
    p->notifyHostParameter (0, 0.3f);
    // 0.88 is the value parameter 0 already had; notifyHostParameter() passes 0.3 on to the host
    // without writing it to the store.
    EXPECT_FLOAT_EQ (p->getParameterHandler()->getParameter (0), 0.88f);
    p->notifyHostParameter (900, 0.3f); // not a host parameter: nothing
    p->undo();                           // empty history: only a display text
    p->redo();
}

TEST_F (ProcessorTest, ControllerEventsReachTheParameterPathOnTheNextBlock)
{
    auto p = make();
    auto& h = *p->getParameterHandler();
    // Raised by hand so that the check further down can see the controller input clear it.
    h.setParameter (3184, 1.0f);
    float v = 0.4f;
    int32_t bits = 0;
    // The queue carries a 32-bit integer, so the float travels as its bit pattern; memcpy copies
    // it without breaking the aliasing rules.
    std::memcpy (&bits, &v, sizeof (bits));
    // The first argument selects how the value is read: 0 takes the bits as a float (0.4), 1 takes
    // the integer itself, so 3 becomes 3.0.
    p->queueControllerEvent (0, 0, bits, 2);
    p->queueControllerEvent (1, 2529, 3, 2);
    // Queueing only stores the events; this call applies them.
    p->processControllerInput();
    EXPECT_FLOAT_EQ (h.getParameter (0), 0.4f);
    EXPECT_FLOAT_EQ (h.getParameter (2529), 3.0f);
    EXPECT_FLOAT_EQ (h.getParameter (3184), 0.0f) << "the display hold is released";

    p->setOfflineRender (true);
    p->queueControllerEvent (1, 2529, 5, 2);
    p->processControllerInput();
    EXPECT_FLOAT_EQ (h.getParameter (2529), 3.0f) << "dropped while rendering offline";
    p->setOfflineRender (false);

    // All 20 events carry the same value, so the result is 7 whichever of them are dropped.
    for (int i = 0; i < 20; ++i) // a full queue drops, never blocks
        p->queueControllerEvent (1, 2529, 7, 2);
    p->processControllerInput();
    EXPECT_FLOAT_EQ (h.getParameter (2529), 7.0f);
}

TEST_F (ProcessorTest, SelectionIdRoundTripsThroughLastPresetPrefs)
{
    settings().createDirectory();
    settings().getChildFile ("last_preset.prefs")
        .replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"" + encodedId ("Factory-Kit-7") + "\"/></PROPERTIES>");
    {
        // The inner scope destroys the processor before the file is parsed, so anything it saves
        // up to its end is on disk.
        auto p = make();
        EXPECT_EQ (p->getRestoredPresetId(), "Factory-Kit-7");
    }
    auto xml = juce::parseXML (settings().getChildFile ("last_preset.prefs"));
    ASSERT_NE (xml, nullptr);
    // The text must match exactly, including the size prefix, so the terminating zero has to
    // survive the round trip.
    EXPECT_EQ (xml->getChildByAttribute ("name", "filterState")->getStringAttribute ("val"), encodedId ("Factory-Kit-7"));
}

TEST_F (ProcessorTest, DamagedPreferenceFilesStartWithDefaultsAndAreRewritten)
{
    settings().createDirectory();
    // In order: an empty file, a tag cut off midway, bytes that are not XML, and well-formed XML
    // whose value does not decode. None contains a zero byte, so strlen() gives the full length.
    const char* damaged[] = { "", "<PROPERTIES><VALUE name=", "\xff\xfe\x01", "<PROPERTIES><VALUE name=\"filterState\" val=\"!!!\"/></PROPERTIES>" };
    for (const char* content : damaged)
    {
        // Every round damages all three files again, overwriting what the previous processor
        // repaired.
        for (const char* name : { "last_preset.prefs", "plugin.prefs", "midi.prefs" })
            settings().getChildFile (name).replaceWithData (content, std::strlen (content));
        {
            auto p = make();
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getRestoredPresetId(), "");
            EXPECT_FLOAT_EQ (p->getParameterHandler()->getParameter (2401), 15.0f);
        }
        auto last = juce::parseXML (settings().getChildFile ("last_preset.prefs"));
        ASSERT_NE (last, nullptr) << content;
        // The entry is written even when there is no selection to store.
        EXPECT_NE (last->getChildByAttribute ("name", "filterState"), nullptr);
        auto plugin = juce::parseXML (settings().getChildFile ("plugin.prefs"));
        ASSERT_NE (plugin, nullptr);
        // The rewritten file holds an entry for each name from "0" to "45".
        for (int i = 0; i < 46; ++i)
            EXPECT_NE (plugin->getChildByAttribute ("name", juce::String (i)), nullptr) << i;
        auto midi = juce::parseXML (settings().getChildFile ("midi.prefs"));
        ASSERT_NE (midi, nullptr);
        EXPECT_TRUE (midi->hasTagName ("VeltrumMidiMapping"));
    }
}

// A damaged memory-block text in "filterState" (a negative or huge size, a size
// the characters cannot hold, no digits) falls back to no restored selection.
TEST_F (ProcessorTest, DamagedFilterStateFallsBackToThePreferredPreset)
{
    settings().createDirectory();
    // The number before the dot is the byte count. 4294967297 is 2^32 + 1 and would shrink to 1 in
    // 32 bits, 4000000000 exceeds the signed 32-bit maximum of 2147483647, and the two characters
    // of "100.AB" carry 12 bits, far short of 100 bytes.
    const char* damaged[] = { "-1.A", "-5.", "99999999999999999999.AAAA", "4294967297.A", "4000000000.A",
                              "100.AB", "12x.AAAA", ".AAAA", "+3.AAAA", " 3.AAAA" };
    for (const char* text : damaged)
    {
        settings().getChildFile ("last_preset.prefs")
            .replaceWithText (juce::String ("<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"filterState\" val=\"")
                              + text + "\"/></PROPERTIES>");
        // Declared outside the macro, which wraps its statement in a block of its own, so the
        // processor is still there for the checks after it.
        std::unique_ptr<KRMAudioProcessor> p;
        EXPECT_NO_THROW (p = make()) << text;
        ASSERT_NE (p, nullptr) << text;
        EXPECT_EQ (p->getRestoredPresetId(), "") << text;
    }
}

// Two instances going at once: the last of them still releases the process-wide objects.
TEST_F (ProcessorTest, DestroyingTwoInstancesAtOnceReleasesTheProcessWideObjects)
{
    // The outcome depends on thread timing, so one round alone would prove little.
    for (int round = 0; round < 10; ++round)
    {
        auto a = make();
        auto b = make();
        ASSERT_NE (KRMAudioProcessor::getDialogLookAndFeel(), nullptr);
        std::atomic<int> ready { 0 };
        auto destroy = [&ready] (std::unique_ptr<KRMAudioProcessor>& p) {
            ++ready;
            // Each thread counts itself in and spins until both have arrived, so the two resets
            // start as close together as possible.
            while (ready.load() < 2)
                std::this_thread::yield();
            p.reset();
        };
        // std::ref is needed because a unique_ptr cannot be copied, and the thread must reset the
        // test's own pointer.
        std::thread first (destroy, std::ref (a));
        std::thread second (destroy, std::ref (b));
        first.join();
        second.join();
        ASSERT_EQ (VeltrumAudioFilter::getInstanceCount(), 0);
        EXPECT_EQ (KRMAudioProcessor::getDialogLookAndFeel(), nullptr) << "round " << round;
        EXPECT_FALSE (VeltrumFindFolder::hasInstance()) << "round " << round;
        // Objects left behind would spoil the following rounds too, so the first failing round is
        // the last.
        if (KRMAudioProcessor::getDialogLookAndFeel() != nullptr)
            break;
    }
}

TEST_F (ProcessorTest, RendersWithTheKernelInAnyBlockSize)
{
    auto p = make();
    p->prepareToPlay (44100.0, 4096);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 34) << "preparing keeps every output";
    int activeSensing = 0;
    int blocks = 0;
    // The sizes lie below, at and just above 32, the bound checked for getCarry(), and include
    // lengths that leave a remainder, such as 100 = 3 * 32 + 4.
    for (int n : { 1, 31, 32, 33, 40, 64, 100, 4096 })
        for (int b = 0; b < 20; ++b)
        {
            juce::AudioBuffer<float> buffer (34, n);
            // A sample that processBlock() leaves unwritten stays NaN and fails the isfinite()
            // check.
            for (int c = 0; c < 34; ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(), n);
            juce::MidiBuffer midi;
            // n / 2 is inside the block for every size: 0 for n = 1 and 2048 for n = 4096.
            midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 100), n / 2);
            p->processBlock (buffer, midi);
            ++blocks;
            // The buffer now holds the processor's output, so the note-on must be gone; only the
            // one-byte MIDI Active Sensing message 0xFE may appear.
            for (const auto m : midi)
            {
                EXPECT_EQ (m.numBytes, 1);
                EXPECT_EQ (m.data[0], 0xFE);
                ++activeSensing;
            }
            for (int c = 0; c < 34; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "every output sample is written: " << n << " " << c << " " << i;
            EXPECT_LT (p->getCarry(), 32u);
        }
    // One message per 50 host blocks, whatever their size: 8 sizes * 20 make 160 blocks, and 160 /
    // 50 gives 3 in integer division.
    EXPECT_EQ (activeSensing, blocks / 50);
    EXPECT_FALSE (p->isProcessing());
    EXPECT_GE (p->getCpuLoad(), 0);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST_F (ProcessorTest, ThePreparedKernelDrainsHostNotesAndAutomationAndFlushesItsEvents)
{
    auto p = make();
    p->prepareToPlay (44100.0, 512);
    auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
    ASSERT_NE (adapter, nullptr);
    KRMSoftwareKernel& kernel = adapter->kernel();

    // Far more than either queue holds at once: 4000 host notes in 250
    // blocks, 5000 automation writes on the message thread (through the
    // kernel's GUI queue) and 700 first changes reported as events.
    juce::AudioBuffer<float> buffer (34, 512);
    for (int block = 0; block < 250; ++block)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < 8; ++i)
        {
            // The last note-off falls at 7 * 60 + 30 = 450, still inside the 512 samples.
            midi.addEvent (juce::MidiMessage::noteOn (10, 36 + i, (juce::uint8) 100), i * 60);
            midi.addEvent (juce::MidiMessage::noteOff (10, 36 + i), i * 60 + 30);
        }
        // Writes walk through the host indices in order and wrap after 766: block 38 with i = 7
        // gives 767, which becomes 0.
        for (int i = 0; i < 20; ++i)
            p->setParameter ((block * 20 + i) % 767, 0.5f);
        p->processBlock (buffer, midi);
    }
    // 0.25 differs from the 0.5 written above, so these calls bring a new value.
    for (int id = 0; id < 700; ++id)
        p->setParameterFromControl (id, 0.25f, false, false, false, false, false, false, true, false, true);
    // One more block without notes lets the kernel flush the events reported since the last one.
    juce::MidiBuffer none;
    p->processBlock (buffer, none);

    EXPECT_EQ (adapter->lostTrafficReport(), juce::String());
    // A host block of 512 samples is 16 kernel blocks of 32, so 250 make 4000; the extra block
    // above takes the count past that.
    EXPECT_GT (kernel.globals().mBlockCounter, 250 * 16) << "the kernel runs its block cycle";
    EXPECT_EQ (kernel.reservedEventCount(), 0) << "the block's events are flushed";
    // The processor's event dispatcher reads the queue: the first changes
    // reach it as edits it tracks.
    auto* dispatcher = p->getKernelEventDispatcher();
    ASSERT_NE (dispatcher, nullptr);
    int reported = 0;
    // Not every id has to be reported, so the expected number is counted instead of assumed to be
    // 700.
    for (int id = 0; id < 700; ++id)
        reported += KRMAudioProcessor::isReportedParameter (id) ? 1 : 0;
    auto tracked = [&] {
        int n = 0;
        for (int id = 0; id < 700; ++id)
            n += dispatcher->isTracking (id) ? 1 : 0;
        return n;
    };
    // The dispatcher needs the message loop to run, so it is pumped in 10 ms slices until all
    // edits are tracked; the deadline turns a stall into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (tracked() < reported && std::chrono::steady_clock::now() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Keeps the comparison below from passing with both counts at or near 0.
    EXPECT_GT (reported, 600);
    EXPECT_EQ (tracked(), reported);
}

TEST_F (ProcessorTest, AutomationControllerInputAndRenderingRunTogether)
{
    auto p = make();
    p->prepareToPlay (44100.0, 256);
    std::atomic<bool> running { true };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, 100);
        juce::MidiBuffer midi;
        while (running.load())
        {
            // processBlock() leaves its own output in the buffer, which must not go back in as
            // input.
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 90), 10);
            p->processBlock (buffer, midi);
            // The audio thread empties the controller queue that the midiInput thread fills.
            p->processControllerInput();
            p->setParameter (57, 0.2f); // automation on the audio thread
        }
    });
    std::thread midiInput ([&] {
        for (int i = 0; i < 2000 && running.load(); ++i)
            p->queueControllerEvent (1, 2529, i % 4, 2);
    });
    // A host that automates from a thread of its own while the audio thread
    // is inside processBlock: its first-change reports meet the kernel's.
    std::thread hostAutomation ([&] {
        for (int i = 0; i < 4000 && running.load(); ++i)
            p->setParameter ((i * 13) % 767, (float) (i % 100) / 100.0f);
    });
    for (int i = 0; i < 2000; ++i)
    {
        p->setParameter (i % 767, 0.5f); // automation on the message thread
        (void) p->getParameter ((i * 7) % 767);
        (void) p->getParameterName (i % 767);
    }
    // The two finite loops are joined while running is still true, so they complete their full
    // counts against a live audio thread; clearing the flag first would cut them short.
    midiInput.join();
    hostAutomation.join();
    running = false;
    audio.join();
    // Only the message thread writes parameter 100, so 0.5 is certain in any interleaving. Since
    // 767 = 13 * 59, the host thread reaches only multiples of 13 (91, then 104), and the audio
    // thread writes 57.
    EXPECT_FLOAT_EQ (p->getParameter (100), 0.5f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
