// The processor with its kernel event dispatcher: controller edits become one
// host gesture and one undo step, host automation comes back without a
// gesture, and undoing an edit makes no new one.
#include "kernel/KRMKernelEventDispatcher.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// Logs what a host hears: gestures, and the values it is told.
struct HostLog final : juce::AudioProcessorListener
{
    std::vector<std::string> gestures;
    std::vector<std::pair<int, float>> values;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { gestures.push_back ("begin " + std::to_string (index)); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { gestures.push_back ("end " + std::to_string (index)); }
};

class ProcessorEventsTest : public krmtest::ProcessorFixture
{
protected:
    ProcessorEventsTest() : ProcessorFixture ("processor-events") {}

    void SetUp() override
    {
        ProcessorFixture::SetUp();
        if (processor != nullptr)
            processor->addListener (&host);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->removeListener (&host);
        ProcessorFixture::TearDown();
    }

    static int32_t bitsOf (float v)
    {
        int32_t b = 0;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    HostLog host;
};

constexpr int kDrumVolume = 40;
constexpr int kNotifyGui = 1, kSendToKernel = 2, kNotifyHost = 8;

TEST_F (ProcessorEventsTest, AControllerEditIsOneHostGestureAndOneUndoStepThatUndoesWithoutANewEdit)
{
    const float before = processor->getParameter (kDrumVolume);
    for (float v : { 0.3f, 0.4f, 0.5f })
    {
        processor->queueControllerEvent (0, kDrumVolume, bitsOf (v), kNotifyGui | kSendToKernel | kNotifyHost);
        runFor (60);
    }
    ASSERT_TRUE (runUntil ([&] { return host.gestures.size() >= 2; }, 5000));
    EXPECT_EQ (host.gestures, (std::vector<std::string> { "begin 40", "end 40" }));
    EXPECT_EQ (processor->getParameter (kDrumVolume), 0.5f);
    ASSERT_FALSE (host.values.empty()) << "the host is told of the controller's value";
    EXPECT_EQ (host.values.back(), std::make_pair (kDrumVolume, 0.5f));

    auto& undo = processor->getUndoManager();
    ASSERT_TRUE (undo.canUndo());
    EXPECT_EQ (undo.getUndoDescription(), processor->getKernelParameterName (kDrumVolume));
    EXPECT_EQ (undo.getNumActionsInCurrentTransaction(), 1);

    processor->undo();
    ASSERT_TRUE (runUntil ([&] { return processor->getParameter (kDrumVolume) == before; }, 2000));
    runFor (1200);
    EXPECT_EQ (processor->getParameter (kDrumVolume), before);
    EXPECT_EQ (host.gestures.size(), 2u) << "undoing is no edit of its own";
    EXPECT_FALSE (undo.canUndo());
    EXPECT_TRUE (undo.canRedo());
    EXPECT_FALSE (processor->getKernelEventDispatcher()->isTracking (kDrumVolume));

    // The next edit of the parameter is reported again.
    processor->queueControllerEvent (0, kDrumVolume, bitsOf (0.8f), kNotifyGui | kSendToKernel | kNotifyHost);
    ASSERT_TRUE (runUntil ([&] { return host.gestures.size() >= 4; }, 5000));
    EXPECT_EQ (host.gestures[2], "begin 40");
}

// The master filter's and the slicer's values run no end-of-edit timer: a
// performance switches the effect on, moves its values and switches it off,
// and the switch's end closes the values' gestures with its own. Every such
// performance from the controller is heard by the host as its own gestures,
// in order.
TEST_F (ProcessorEventsTest, EachMasterFilterAndSlicerPerformanceIsItsOwnHostGestures)
{
    constexpr int kFilterBypass = 6, kFilterCutoff = 3, kFilterResonance = 4;
    constexpr int kSlicerBypass = 110, kSlicerSize = 109;
    struct Effect
    {
        const char* name;
        int bypass;
        std::vector<int> values;
    };
    const Effect effects[] = { { "master filter", kFilterBypass, { kFilterCutoff, kFilterResonance } },
                               { "slicer", kSlicerBypass, { kSlicerSize } } };
    // The controller's edits, as its encoders and pads send them.
    auto set = [&] (int id, float v) {
        processor->queueControllerEvent (0, id, bitsOf (v), kNotifyGui | kSendToKernel | kNotifyHost);
    };
    // The switch's edit has ended (its values' end with it).
    auto settled = [&] (const Effect& e) { return ! processor->getKernelEventDispatcher()->isTracking (e.bypass); };
    for (const Effect& e : effects)
    {
        SCOPED_TRACE (e.name);
        // The effect starts switched off, whatever it was.
        set (e.bypass, 1.0f);
        runFor (300);
        host.gestures.clear();

        std::vector<std::string> expected;
        for (int pass = 0; pass < 2; ++pass)
        {
            set (e.bypass, 0.0f);
            runFor (60);
            for (float v : { 0.2f, 0.6f })
                for (int id : e.values)
                {
                    set (id, v + 0.1f * (float) pass);
                    runFor (60);
                }
            set (e.bypass, 1.0f);
            expected.push_back ("begin " + std::to_string (e.bypass));
            for (int id : e.values)
                expected.push_back ("begin " + std::to_string (id));
            expected.push_back ("end " + std::to_string (e.bypass));
            for (int id : e.values)
                expected.push_back ("end " + std::to_string (id));
            ASSERT_TRUE (runUntil ([&] { return host.gestures.size() >= expected.size(); }, 3000))
                << "pass " << pass << ": " << ::testing::PrintToString (host.gestures);
            EXPECT_EQ (host.gestures, expected) << "pass " << pass;
        }
        EXPECT_TRUE (runUntil ([&] { return settled (e); }, 3000));
    }
}

// The host's own automation of the slicer's switch opens no gesture; the
// controller's next performance of the slicer is still heard as its own.
TEST_F (ProcessorEventsTest, AHostAutomatedSwitchLeavesTheNextPerformanceItsGestures)
{
    constexpr int kSlicerBypass = 110, kSlicerSize = 109;
    auto set = [&] (int id, float v) {
        processor->queueControllerEvent (0, id, bitsOf (v), kNotifyGui | kSendToKernel | kNotifyHost);
    };
    set (kSlicerBypass, 1.0f);
    runFor (300);
    for (float v : { 0.0f, 1.0f })
    {
        std::thread automation ([&] { processor->setParameter (kSlicerBypass, v); });
        automation.join();
        runFor (100);
    }
    EXPECT_TRUE (host.gestures.empty()) << ::testing::PrintToString (host.gestures);
    host.gestures.clear();

    set (kSlicerBypass, 0.0f);
    runFor (60);
    set (kSlicerSize, 0.3f);
    runFor (60);
    set (kSlicerBypass, 1.0f);
    const std::vector<std::string> expected { "begin 110", "begin 109", "end 110", "end 109" };
    ASSERT_TRUE (runUntil ([&] { return host.gestures.size() >= expected.size(); }, 3000))
        << ::testing::PrintToString (host.gestures);
    EXPECT_EQ (host.gestures, expected);
}

TEST_F (ProcessorEventsTest, HostAutomationIsTakenWithoutAGestureBackToTheHost)
{
    // From the host's audio thread and from the message thread.
    std::thread automation ([&] { processor->setParameter (kDrumVolume, 0.7f); });
    automation.join();
    runFor (20);
    EXPECT_EQ (processor->getParameter (kDrumVolume), 0.7f) << "the host's view follows";
    processor->setParameter (kDrumVolume + 1, 0.6f);
    ASSERT_TRUE (runUntil ([&] { return processor->getKernelEventDispatcher()->isTracking (kDrumVolume + 1); }, 2000));
    ASSERT_TRUE (runUntil ([&] {
        auto* d = processor->getKernelEventDispatcher();
        return ! d->isTracking (kDrumVolume) && ! d->isTracking (kDrumVolume + 1);
    }, 5000));
    runFor (600);
    EXPECT_EQ (processor->getParameter (kDrumVolume), 0.7f);
    EXPECT_EQ (processor->getParameter (kDrumVolume + 1), 0.6f);
    EXPECT_TRUE (host.gestures.empty());
    for (const auto& [index, value] : host.values)
        EXPECT_TRUE (index != kDrumVolume && index != kDrumVolume + 1) << "the host is not told its own value again";
}

TEST_F (ProcessorEventsTest, TheHostIsToldTheLastValueOfAFastEdit)
{
    // The kernel's hand-back of a value it set (loop retiming, the
    // sequencer), reported to the host: notices come at most every 20 ms per
    // parameter, and the last value of an edit always arrives.
    auto change = [&] (float v) {
        processor->setParameterFromControl (kDrumVolume, v, true, true, false, true, false, false, true, true, true);
    };
    struct Case
    {
        const char* what;
        std::vector<std::vector<float>> hostBlocks; // the changes before each host block
    };
    const Case cases[] = {
        { "two changes a host block apart", { { 0.3f }, { 0.7f } } },
        { "five changes in one host block", { { 0.21f, 0.32f, 0.43f, 0.54f, 0.65f } } },
        { "two changes, then the same value again", { { 0.1f }, { 0.9f }, { 0.9f } } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        host.values.clear();
        for (const auto& block : c.hostBlocks)
        {
            for (float v : block)
                change (v);
            runFor (1);
        }
        const float last = c.hostBlocks.back().back();
        ASSERT_TRUE (runUntil ([&] { return ! host.values.empty() && host.values.back().second == last; }, 2000));
        EXPECT_EQ (processor->getParameter (kDrumVolume), last);
        runFor (100);
        EXPECT_EQ (host.values.back(), std::make_pair (kDrumVolume, last)) << "nothing stale comes after it";
    }

    // The audio thread's part allocates and locks nothing: the held notice
    // and its sending once the window has ended.
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    krmtest::RealtimeScope scope;
    change (0.11f);
    change (0.12f);
    for (int i = 0; i < 4; ++i)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
    }
    EXPECT_REALTIME_SAFE (scope);
}

TEST_F (ProcessorEventsTest, ANoticeRefusedByAFullEventReserveIsSentLater)
{
    runFor (100); // any window of the parameter has ended
    host.values.clear();
    // The reserve takes no more events until the next block flushes it.
    auto* kernel = processor->getKernel();
    const uint32_t filler = KernelCommand::makeHeader (KernelCommand::kProductEvent, 99, 0, 0);
    while (kernel->postEvent (filler, 0, nullptr))
        ;
    processor->setParameterFromControl (kDrumVolume, 0.42f, true, true, false, true, false, false, true, true, true);
    ASSERT_TRUE (runUntil ([&] { return ! host.values.empty(); }, 2000));
    EXPECT_EQ (host.values.back(), std::make_pair (kDrumVolume, 0.42f));
}

} // namespace

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
