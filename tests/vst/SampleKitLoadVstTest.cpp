// The factory sample kit reaching a processor that a host drives in this
// process: loaded through the library just before an offline render, and
// restored from a host's state while the transport plays. Its drums play
// files from disk, which the sample loader reads before the kit goes in.
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kBlock = 256;
constexpr int kKick = drumnotes::noteOfDrum (0);

class SampleKitLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        krmtest::useFreshSettingsFolder ("sample-kit-load-" + juce::String (++counter));
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
        platform::setFixedSeed (7u);
    }
    void TearDown() override
    {
        platform::clearFixedSeed();
        VeltrumFindFolder::deleteInstance();
    }

    std::unique_ptr<KRMAudioProcessor> make (bool offline, double r, const juce::MemoryBlock* state = nullptr)
    {
        rate = r;
        return krmtest::makeHostProcessor (offline, r, kBlock, &head, state);
    }

    void renderBlock (KRMAudioProcessor& p, std::vector<float>& out, const juce::MidiBuffer& notes = {})
    {
        krmtest::renderHostBlock (p, head, out, notes, kBlock, rate);
    }

    static bool runUntil (const std::function<bool()>& done) { return krmtest::runMessagesUntil (done, 20000); }
    static bool libraryIdle (KRMAudioProcessor& p) { return krmtest::libraryIdle (p); }

    static int indexOfSampleKit (KRMAudioProcessor& p)
    {
        return p.getFilterManager (0)->indexOfFilteredPreset (KRMPresetManager::getInstance()->getIndexedPreset (factory::kSampleKit.id));
    }

    krmtest::HostPlayHead head;
    double rate = 44100.0;
};

float peak (const std::vector<float>& s, size_t from, size_t to)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, s.size()); ++i)
        p = std::max (p, std::fabs (s[i]));
    return p;
}
} // namespace

// An offline host renders on a thread of its own right after a kit load
// from the library has started: the render waits for the kit and its files,
// plays the kick's sample from the first block, and gives the same samples
// as a render started once the load had finished.
TEST_F (SampleKitLoad, AnOfflineRenderRightAfterAKitLoadThroughTheLibraryPlaysItsSamplesFromTheFirstBlock)
{
    constexpr int kBlocks = 40;
    for (const double r : { 48000.0, 96000.0 })
    {
        auto renderAfterLoad = [&] (bool waitForLoad) {
            std::vector<float> out;
            out.reserve ((size_t) kBlocks * kBlock);
            head = krmtest::HostPlayHead();
            auto p = make (true, r);
            EXPECT_NE (p, nullptr);
            if (p == nullptr)
                return out;
            EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p); }));
            EXPECT_TRUE (p->getUIEventManager()->loadPreset (2, indexOfSampleKit (*p), false));
            if (waitForLoad)
            {
                EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p) && ! p->getInstrumentPush()->isLoadUnderWay(); }));
            }
            std::atomic<bool> rendered { false };
            std::thread host ([&] {
                for (int b = 0; b < kBlocks; ++b)
                {
                    juce::MidiBuffer midi;
                    if (b == 0)
                        midi.addEvent (juce::MidiMessage::noteOn (1, kKick, (juce::uint8) 100), 0);
                    if (b == 8)
                        midi.addEvent (juce::MidiMessage::noteOff (1, kKick), 0);
                    renderBlock (*p, out, midi);
                }
                rendered = true;
            });
            EXPECT_TRUE (runUntil ([&] { return rendered.load(); }));
            host.join();
            EXPECT_TRUE (runUntil ([&] { return libraryIdle (*p); })) << "the load ends";
            EXPECT_FALSE (p->getInstrumentPush()->isLoadBeingMade()) << "the loader ended with its samples read";
            return out;
        };
        const auto reference = renderAfterLoad (true);
        ASSERT_EQ (reference.size(), (size_t) kBlocks * kBlock);
        EXPECT_GT (peak (reference, 0, kBlock), 0.01f) << r << " Hz: the kick's sample in the first block";
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (renderAfterLoad (false), reference) << r << " Hz, render " << i << " right after the load started";
    }
}

// The host's audio thread plays the transport in real time while its message
// thread restores a state holding the sample kit: the audio thread neither
// allocates, locks nor waits for it (the files are read elsewhere), and once
// it has taken the kit the kick played every 100 blocks is the kit's sample.
TEST_F (SampleKitLoad, AStateWithTheSampleKitRestoredWhileTheTransportPlaysIsTakenWithoutWorkOnTheAudioThread)
{
    constexpr int kMaxBlocks = 6000;
    juce::MemoryBlock sampleKitState;
    {
        auto maker = make (true, 48000.0);
        ASSERT_NE (maker, nullptr);
        ASSERT_TRUE (runUntil ([&] { return libraryIdle (*maker); }));
        ASSERT_TRUE (maker->getUIEventManager()->loadPreset (2, indexOfSampleKit (*maker), false));
        ASSERT_TRUE (runUntil ([&] { return libraryIdle (*maker) && ! maker->getInstrumentPush()->isLoadUnderWay(); }));
        maker->getStateInformation (sampleKitState);
    }

    head = krmtest::HostPlayHead();
    head.playing = true;
    auto p = make (false, 48000.0);
    ASSERT_NE (p, nullptr);
    std::vector<float> played;
    played.reserve ((size_t) kMaxBlocks * kBlock);
    juce::MidiBuffer kick, none;
    kick.addEvent (juce::MidiMessage::noteOn (1, kKick, (juce::uint8) 100), 0);
    krmtest::RealtimeHostThread audio ([&] (int b) { renderBlock (*p, played, b % 100 == 0 ? kick : none); },
                                       kMaxBlocks, 200);
    audio.waitForBlocks (40, kMaxBlocks);
    p->setStateInformation (sampleKitState.getData(), (int) sampleKitState.getSize());
    EXPECT_TRUE (runUntil ([&] { return p->isInstrumentInKernel() || audio.blocks() >= kMaxBlocks; }));
    const int takenBy = audio.blocks();
    audio.waitForBlocks (takenBy + 400, kMaxBlocks);
    audio.stop();
    EXPECT_FALSE (audio.allocatedLockedOrWaited()) << audio.report();
    EXPECT_TRUE (p->isInstrumentInKernel());
    EXPECT_GT (peak (played, (size_t) takenBy * kBlock, played.size()), 0.01f) << "the kit's kick sounds";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
