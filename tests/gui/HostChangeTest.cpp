// Widgets on a real instrument: a knob's drag reaches the kernel through the
// UI event manager, and the host's automation, set on the audio thread while
// it renders, moves the knob on the message thread only; the audio thread
// stays real-time safe with the editor open.
#include "MouseEvents.h"
#include "gui/main/KRMEditorHub.h"
#include "gui/widgets/KRMKnobs.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kHostBlock = 256;
constexpr int kVolume = 39; // drum 1's volume, a host parameter

// A mixer knob that notes on which thread each value reached it.
class ProbeKnob : public KRMMixerKnob
{
public:
    // The cast fits the int id to the constructor's 16-bit parameter; 39 is far inside that range.
    ProbeKnob (VJGuiInterface* hub) : KRMMixerKnob (hub, (int16_t) kVolume, art::picture (art::kMixerKnobStrip), -1, false) {}
    void parameterChanged (int id, float value) override
    {
        // Counts first, then hands the value to the base class, because the tests wait on the
        // knob's own position as well as on these counters.
        ++heard;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offThread;
        KRMMixerKnob::parameterChanged (id, value);
    }
    // Plain ints, so the tests read them only once the audio thread has been joined.
    int heard = 0, offThread = 0;
};

struct Instrument : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    void SetUp() override
    {
        // Comes before the processor is made, so that whatever the processor reads from its
        // settings while being built comes from the fresh folder.
        krmtest::useFreshSettingsFolder ("widgets-host");
        processor = krmtest::makePreparedProcessor (kHostBlock);
        // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences a null
        // processor; TearDown still runs.
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (48000.0, kHostBlock);
    }
    void TearDown() override
    {
        // The processor goes first, so its destructor never runs after the folder instance is
        // deleted.
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }
};
} // namespace

TEST_F (Instrument, AKnobsDragReachesTheKernelThroughTheUIEventManager)
{
    KRMEditorHub hub (*processor);
    // Declared after the hub it points to, and therefore destroyed before it.
    ProbeKnob knob (&hub);
    const float before = processor->getParameter (kVolume);
    krmtest::Mouse mouse (knob);
    mouse.press();
    mouse.dragBy (0, -60);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    mouse.release();
    const float sent = (float) knob.getValue();
    // Guards the check below: had the knob hardly moved, the old value would already match. With a
    // move above 0.1, the old value misses the 1/127 (about 0.008) tolerance.
    ASSERT_GT (std::abs (sent - before), 0.1f);
    EXPECT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] {
        return std::abs (processor->getParameter (kVolume) - sent) < 1.0f / 127.0f;
    }, 5000)) << "the host sees " << processor->getParameter (kVolume) << ", the knob sent " << sent;
}

TEST_F (Instrument, HostAutomationOnTheAudioThreadMovesTheKnobOnTheMessageThreadOnly)
{
    KRMEditorHub hub (*processor);
    ProbeKnob knob (&hub);
    constexpr float kFinal = 0.8125f;
    constexpr int kWarmUpBlocks = 20;
    std::atomic<bool> done { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        juce::MidiBuffer midi;
        // Reserves the MIDI storage before the first real-time scope opens.
        midi.ensureSize (1024);
        for (int block = 0; block < 400 && ! done; ++block)
        {
            // Six ramps from 0 to 0.98 in steps of 0.02, then the final value from block 300 on.
            // 0.8125 lies between the ramp's 0.80 and 0.82, further than 0.002 from both, so the
            // wait below cannot end on a ramp value.
            const float value = block < 300 ? (float) (block % 50) / 50.0f : kFinal;
            {
                // The scope closes before the sleep, so the pause between blocks is not measured
                // as audio work.
                krmtest::RealtimeScope scope;
                processor->setParameter (kVolume, value);
                processor->processBlock (buffer, midi);
                midi.clear();
                if (block >= kWarmUpBlocks)
                    EXPECT_REALTIME_SAFE (scope);
            }
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < deadline && std::abs (knob.getValue() - kFinal) > 0.002)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // The order matters: stop the thread, join it, then dispatch once more, so that a late message
    // is counted before the knob is read.
    done = true;
    audio.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_NEAR (knob.getValue(), kFinal, 0.002);
    EXPECT_GT (knob.heard, 0);
    EXPECT_EQ (knob.offThread, 0);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
