// The processor's host transport and host MIDI: a table of host position
// records and external clock events against the kernel calls and transport
// events they give, and where each kind of host MIDI message goes.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// A kernel that writes down the transport and MIDI calls it is given.
struct RecordingKernel final : VeltrumKernelInterface
{
    void shutdown() override {}
    void init() override {}
    void setSampleRate (double) override {}
    void render (int numOutputs, float* outputs, int) override { std::fill (outputs, outputs + numOutputs * kBlockSize, 0.0f); }
    void handleHostPitchWheel (int, int, int) override { log ("pitch"); }
    void handleAllNotesOff() override {}
    void play (double q) override { log ("play " + number (q)); }
    void stop (bool full) override { log (full ? "stop full" : "stop pause"); }
    void setHostPosition (double q) override { log ("position " + number (q)); }
    void setTempo (float bpm) override { tempo = bpm; log ("tempo " + number (bpm)); }
    float getTempo() const override { return tempo; }
    void setEditorOpen (bool open) override { editorOpen = open; }
    bool isEditorOpen() const override { return editorOpen; }
    bool isSequencerPlaying() const override { return sequencerPlaying; }
    void setExternalClock (bool a, bool b, float bpm) override { log ("clock " + std::to_string (a) + std::to_string (b) + " " + number (bpm)); }
    bool sendHostMidiToKernel (int status, int data1, int data2) override
    {
        log ("midi " + std::to_string (status) + " " + std::to_string (data1) + " " + std::to_string (data2));
        return true;
    }
    bool sendMidiToGui (int status, int, int) override { log ("gui midi " + std::to_string (status)); return true; }
    bool sendEventToGui (int header, int, const void*) override { log ("gui event " + std::to_string (header)); return true; }
    bool sendShortEventToGui (int a, int b, int c) override
    {
        log ("gui short " + std::to_string (a) + " " + std::to_string (b) + " " + std::to_string (c));
        return guiQueueHasRoom;
    }
    bool sendDisplayText (const juce::String&) override { return true; }
    void setParameter (int, float, bool) override {}
    bool queueParameter (int, float, bool, bool) override { return true; }
    void recordMotionValue (int, float) override {}
    bool postEvent (uint32_t, int, const void*) override { return true; }
    uint32_t getBlockCounter() const override { return 0; }
    double getBlocksPerMillisecond() const override { return 44100.0 / 32.0 / 1000.0; }
    void setHostBlockCount (int) override {}

    static std::string number (double v) { return juce::String (v, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".").toStdString(); }
    void log (const std::string& s) { calls.push_back (s); }

    std::vector<std::string> calls;
    float tempo = 120.0f;
    bool editorOpen = false;
    bool sequencerPlaying = false;
    bool guiQueueHasRoom = true;
};

struct TestProcessor final : KRMAudioProcessor
{
    std::unique_ptr<Kernel> createKernel() override
    {
        auto k = std::make_unique<RecordingKernel>();
        kernel = k.get();
        return k;
    }
    RecordingKernel* kernel = nullptr;
};

struct HostPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        return info;
    }
    bool present = true;
    bool playing = false;
    double ppq = 0.0;
    double bpm = 120.0;
};

struct Clock final : KRMMidiClockManagerInterface
{
    bool popTransportEvent (KRMMidiClockEvent& e) override
    {
        if (events.empty())
            return false;
        e = events.front();
        events.pop_front();
        return true;
    }
    void flushEvents() override
    {
        ++flushes;
        events.clear();
    }
    std::deque<KRMMidiClockEvent> events;
    int flushes = 0;
};

class HostTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("host-transport");
        processor.reset (static_cast<TestProcessor*> (KRMAudioProcessor::finishCreation (new TestProcessor(), false)));
        ASSERT_NE (processor, nullptr);
        processor->setPlayHead (&head);
        processor->setMidiClockManager (&clock);
    }
    void TearDown() override
    {
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    void set (int id, float v) { processor->getParameterHandler()->setParameter (id, v); }

    // One host block's transport update: its event and the kernel's calls.
    std::pair<int, std::vector<std::string>> block()
    {
        processor->kernel->calls.clear();
        const int event = processor->updateTransport();
        return { event, processor->kernel->calls };
    }

    void midi (std::initializer_list<uint8_t> bytes, int position = 40, int windowStart = 32)
    {
        const std::vector<uint8_t> data (bytes);
        processor->handleMidiEvent (juce::MidiMessageMetadata (data.data(), (int) data.size(), position), position, windowStart);
    }

    juce::File home;
    HostPlayHead head;
    Clock clock;
    std::unique_ptr<TestProcessor> processor;
};

using Calls = std::vector<std::string>;
} // namespace

TEST_F (HostTransport, FollowingTheHostsTransportOnly)
{
    set (2409, 0.0f); // the host's play state and position, not its tempo
    struct Step
    {
        bool playing;
        double ppq;
        int event;
        Calls calls;
    };
    const Step steps[] = {
        { true, 8.0, 2, { "play 8", "position 8" } }, // starts where the host is
        { true, 8.0, 0, {} },                           // the same record: nothing
        { true, 9.0, 0, {} },                           // playing on: the player keeps its own time
        { false, 9.5, 4, { "stop pause", "position 9.5" } },
        { false, 4.0, 0, {} },                          // a stopped host moving elsewhere
        { false, 0.0, 4, { "stop pause" } },            // rewound to the start while stopped
        { true, 0.0, 2, { "play 0", "position 0" } },
    };
    for (const auto& s : steps)
    {
        head.playing = s.playing;
        head.ppq = s.ppq;
        const auto [event, calls] = block();
        EXPECT_EQ (event, s.event) << s.playing << " " << s.ppq;
        EXPECT_EQ (calls, s.calls) << s.playing << " " << s.ppq;
    }
}

TEST_F (HostTransport, APreRollStartsTheSequencerWhenThePositionReachesTheStart)
{
    head.bpm = 100.0;
    const struct
    {
        double ppq;
        int event;
        Calls calls;
    } steps[] = {
        { -2.0, 0, { "position -2", "tempo 100" } }, // playing before the start counts as stopped
        { -1.0, 0, { "position -1", "tempo 100" } },
        { -0.25, 0, { "position -0.25", "tempo 100" } },
        { 0.0, 2, { "play 0", "position 0", "tempo 100" } },
        { 0.5, 0, { "position 0.5", "tempo 100" } }, // following the tempo, the position follows too
    };
    head.playing = true;
    for (const auto& s : steps)
    {
        head.ppq = s.ppq;
        const auto [event, calls] = block();
        EXPECT_EQ (event, s.event) << s.ppq;
        EXPECT_EQ (calls, s.calls) << s.ppq;
    }
}

TEST_F (HostTransport, WithoutFollowingTheTransportOnlyTheTempoReachesTheKernel)
{
    set (2408, 0.0f);
    head.playing = true;
    head.ppq = 4.0;
    head.bpm = 140.0;
    auto [event, calls] = block();
    EXPECT_EQ (event, 0);
    EXPECT_EQ (calls, (Calls { "tempo 140" }));

    set (2409, 0.0f);
    head.ppq = 5.0;
    std::tie (event, calls) = block();
    EXPECT_TRUE (calls.empty());

    // No play head: the transport is left alone, the tempo set again from the last record.
    set (2409, 1.0f);
    head.present = false;
    std::tie (event, calls) = block();
    EXPECT_EQ (calls, (Calls { "tempo 140" }));
}

TEST_F (HostTransport, AnExternalClockDrivesTheSequencerWithItsEvents)
{
    set (KRMAudioProcessor::kHostKindParameter, 1.0f);
    set (3210, 1.0f);
    head.playing = true;
    head.ppq = 12.0;
    processor->kernel->tempo = 95.0f;

    using E = KRMMidiClockEvent;
    clock.events = { { E::kStart }, { E::kTick, 0.25, 96.0f, true, false }, { E::kTick, 0.5, 96.5f, false, true }, { 7 } };
    auto [event, calls] = block();
    EXPECT_EQ (event, 2);
    // A beat's tick moves the sequencer by itself: no position with it.
    EXPECT_EQ (calls, (Calls { "stop full", "play -0.000001", "clock 10 96", "gui event 11859",
                               "clock 01 96.5", "position 0.5" }));

    clock.events = { { E::kStop } };
    std::tie (event, calls) = block();
    EXPECT_EQ (event, 4);
    EXPECT_EQ (calls, (Calls { "stop pause" }));

    clock.events = { { E::kContinue, 3.0 } };
    std::tie (event, calls) = block();
    EXPECT_EQ (event, 2);
    EXPECT_EQ (calls, (Calls { "play 3" }));

    // Offline rendering drops the queued events.
    processor->setOfflineRender (true);
    clock.events = { { E::kStart } };
    std::tie (event, calls) = block();
    EXPECT_TRUE (calls.empty());
    EXPECT_EQ (clock.flushes, 1);
    EXPECT_TRUE (clock.events.empty());
    processor->setOfflineRender (false);

    // Without taking clock events the event reports the sequencer's own state.
    set (3210, 0.0f);
    clock.events = { { E::kStart } };
    processor->kernel->sequencerPlaying = true;
    std::tie (event, calls) = block();
    EXPECT_EQ (event, 2);
    EXPECT_TRUE (calls.empty());
    processor->kernel->sequencerPlaying = false;
    EXPECT_EQ (block().first, 4);
    EXPECT_EQ (clock.events.size(), 1u) << "the queue is left alone";

    // Back in host mode the first record differs from the stored start record and is taken.
    set (KRMAudioProcessor::kHostKindParameter, 3.0f);
    std::tie (event, calls) = block();
    EXPECT_EQ (event, 2);
    EXPECT_EQ (calls.front(), "play 12");
}

TEST_F (HostTransport, HostNotesAndControllersGoThroughTheLearnMappingAndTransportGoesStraightOn)
{
    auto& kernel = *processor->kernel;
    kernel.editorOpen = true;

    midi ({ 0xB0, 7, 100 });
    midi ({ 0x99, 36, 100 });
    midi ({ 0xD9, 64 });
    midi ({ 0xA9, 36, 50 });
    midi ({ 0xE0, 0, 64 });
    midi ({ 0xFA });
    EXPECT_EQ (kernel.calls, (Calls { "midi 153 36 100", // the note (until the note mapping is built)
                                      "midi 217 64 0", "midi 169 36 50", // pressure to the kernel, not the GUI
                                      "stop full", "play 0", "gui midi 250" }));

    // While a learn is pending the GUI hears of the first controller once and nothing is played.
    kernel.calls.clear();
    processor->getMidiManager().setPendingLearn (3, -1);
    midi ({ 0xB0, 7, 100 });
    midi ({ 0xB0, 7, 101 });
    EXPECT_EQ (kernel.calls, (Calls { "gui short 24 0 7" }));
    // A note learn: a full GUI queue tries again with the next note.
    kernel.calls.clear();
    processor->getMidiManager().setPendingLearn (-1, 5);
    kernel.guiQueueHasRoom = false;
    midi ({ 0x90, 40, 100 });
    kernel.guiQueueHasRoom = true;
    midi ({ 0x90, 41, 100 });
    midi ({ 0x90, 42, 100 });
    EXPECT_EQ (kernel.calls, (Calls { "gui short 24 1 40", "gui short 24 1 41" }));
    // The learn over, the next note plays again and a new learn reports once more.
    kernel.calls.clear();
    processor->getMidiManager().setPendingLearn (-1, -1);
    midi ({ 0x90, 43, 100 });
    processor->getMidiManager().setPendingLearn (-1, 5);
    midi ({ 0x90, 44, 100 });
    EXPECT_EQ (kernel.calls, (Calls { "midi 144 43 100", "gui short 24 1 44" }));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
