// The processor's host transport and host MIDI: a table of host position
// records and external clock events against the kernel calls and transport
// events they give, and where each kind of host MIDI message goes.
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMPatternActions.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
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
    bool sendSequencerMidiToKernel (int status, int data1, int data2) override
    {
        log ("pad midi " + std::to_string (status) + " " + std::to_string (data1) + " " + std::to_string (data2));
        return true;
    }
    bool sendControllerMidiToKernel (int status, int data1, int data2) override
    {
        log ("controller midi " + std::to_string (status) + " " + std::to_string (data1) + " " + std::to_string (data2));
        return true;
    }
    void recordPadNote (int status, int note, int velocity) override
    {
        log ("record " + std::to_string (status) + " " + std::to_string (note) + " " + std::to_string (velocity));
    }
    bool sendMidiToGui (int status, int, int) override { log ("gui midi " + std::to_string (status)); return true; }
    bool sendEventToGui (int header, int, const void*) override { log ("gui event " + std::to_string (header)); return true; }
    bool sendRealtimeCommand (int header) override { log ("realtime " + std::to_string (header)); return true; }
    bool sendShortEventToGui (int a, int b, int c) override
    {
        log ("gui short " + std::to_string (a) + " " + std::to_string (b) + " " + std::to_string (c));
        return guiQueueHasRoom;
    }
    bool sendDisplayText (const juce::String&) override { return true; }
    void setParameter (int, float, bool) override {}
    bool queueParameter (int, float, bool, bool) override { return true; }
    void recordMotionValue (int, float) override {}
    bool postEvent (uint32_t header, int bytes, const void* payload) override
    {
        // The product events that carry work to the message thread.
        const int sub = (int) ((header >> 8) & 0xFF);
        if ((header & 0xFF) == 83 && (sub == 38 || sub == 39 || sub == 43 || sub == 45))
        {
            std::vector<int32_t> words ((size_t) std::max (0, bytes) / 4);
            if (! words.empty())
                std::memcpy (words.data(), payload, words.size() * 4);
            productEvents.push_back ({ sub, words });
        }
        return true;
    }
    std::vector<std::pair<int, std::vector<int32_t>>> productEvents;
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

    midi ({ 0xB0, 7, 100 });  // no controller learned
    midi ({ 0x99, 36, 100 }); // no pad learned the note
    midi ({ 0xD9, 64 });
    midi ({ 0xA9, 36, 50 });
    midi ({ 0xE0, 0, 64 });
    midi ({ 0xFA });
    EXPECT_EQ (kernel.calls, (Calls { "midi 217 64 0", "midi 169 36 50", // pressure to the kernel, not the GUI
                                      "stop full", "play 0", "gui midi 250" }));

    // While a learn is pending the GUI hears of the first controller once and nothing is played.
    auto& manager = processor->getMidiManager();
    kernel.calls.clear();
    manager.assignController (7, 3);
    manager.startControllerLearn (3);
    set (3, 0.25f);
    midi ({ 0xB0, 7, 100 });
    midi ({ 0xB0, 7, 101 });
    EXPECT_EQ (kernel.calls, (Calls { "gui short 24 0 7" }));
    EXPECT_EQ (processor->getControlParameter (3), 0.25f);
    // A note learn: a full GUI queue tries again with the next note.
    kernel.calls.clear();
    manager.cancelControllerLearn();
    manager.startNoteLearn (2424 + 5);
    kernel.guiQueueHasRoom = false;
    midi ({ 0x90, 40, 100 });
    kernel.guiQueueHasRoom = true;
    midi ({ 0x90, 41, 100 });
    midi ({ 0x90, 42, 100 });
    EXPECT_EQ (kernel.calls, (Calls { "gui short 24 1 40", "gui short 24 1 41" }));
    // The learn over, the next note plays its pad again and a new learn reports once more.
    kernel.calls.clear();
    manager.cancelNoteLearn();
    midi ({ 0x90, 63, 100 });
    manager.startNoteLearn (2424 + 5);
    midi ({ 0x90, 44, 100 });
    EXPECT_EQ (kernel.calls, (Calls { "midi 144 63 100", "gui midi 144", "gui short 24 1 44" }));
}

// What each incoming host message hands the kernel, with the default note
// mapping (the drum notes 60-75), controller 74 learned for drum 1's cutoff
// (191) and the channel filter as the row sets it.
TEST_F (HostTransport, IncomingHostMidiAgainstWhatReachesTheKernel)
{
    auto& kernel = *processor->kernel;
    auto& manager = processor->getMidiManager();
    manager.assignController (74, 191);
    struct Row
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int channel;
        Calls calls;
        float cutoff; // value of 191 afterwards, -1: unchanged
    } rows[] = {
        { "a drum note", { 0x90, 60, 100 }, 0, { "midi 144 60 100" }, -1 },
        { "note-on velocity 0 is its release", { 0x90, 60, 0 }, 0, { "midi 144 60 0" }, -1 },
        { "a note-off", { 0x80, 75, 64 }, 0, { "midi 128 75 64" }, -1 },
        { "a drum note on channel 5 plays on the drums' channel", { 0x94, 61, 90 }, 0, { "midi 144 61 90" }, -1 },
        { "a note no pad learned", { 0x90, 36, 100 }, 0, {}, -1 },
        { "a note on a filtered channel", { 0x91, 60, 100 }, 1, {}, -1 },
        { "a note on the filter's channel", { 0x99, 62, 100 }, 10, { "midi 144 62 100" }, -1 },
        { "the learned controller", { 0xB0, 74, 127 }, 0, {}, 1.0f },
        { "the learned controller at 0", { 0xB0, 74, 0 }, 0, {}, 0.0f },
        { "the learned controller on the filter's channel", { 0xB0, 74, 127 }, 1, {}, 1.0f },
        { "the learned controller on another channel", { 0xB1, 74, 0 }, 1, {}, -1 },
        { "a controller nobody learned", { 0xB0, 75, 3 }, 0, {}, -1 },
        { "all notes off", { 0xB0, 123, 0 }, 0, { "midi 176 123 0" }, -1 },
        { "program change", { 0xC0, 5 }, 0, {}, -1 },
        { "pitch bend", { 0xE0, 0, 64 }, 0, {}, -1 },
        { "system exclusive", { 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7 }, 0, {}, -1 },
        { "data bytes of a running status", { 62, 100 }, 0, {}, -1 },
        { "channel pressure", { 0xD0, 40 }, 0, { "midi 208 40 0" }, -1 },
        { "start", { 0xFA }, 0, { "stop full", "play 0" }, -1 },
        { "stop", { 0xFC }, 0, { "stop pause" }, -1 },
    };
    set (191, 0.5f);
    int position = 40;
    for (const auto& r : rows)
    {
        manager.setMidiChannel (r.channel);
        const float before = processor->getControlParameter (191);
        kernel.calls.clear();
        juce::MidiMessageMetadata m (r.bytes.data(), (int) r.bytes.size(), position);
        processor->handleMidiEvent (m, position, position / 32 * 32);
        position += 64;
        EXPECT_EQ (kernel.calls, r.calls) << r.what;
        EXPECT_FLOAT_EQ (processor->getControlParameter (191), r.cutoff < 0.0f ? before : r.cutoff) << r.what;
    }
}

// The control dispatcher's pads by source: the pads on screen and the
// controller's as pad MIDI (recorded while MIDI from the pads is on), the
// player's notes as controller MIDI and to the recorder as the sequencer's
// output, learned host notes as host MIDI at their time; a release within
// the kernel block of its press waits for the next block.
TEST_F (HostTransport, PadsReachTheKernelByTheirSource)
{
    auto& kernel = *processor->kernel;
    struct Row
    {
        int source;
        bool record;
        Calls calls;
    } rows[] = {
        { 1, false, { "pad midi 144 63 100" } },
        { 3, false, { "pad midi 144 63 100" } },
        { 3, true, { "record 144 63 100", "pad midi 144 63 100" } },
        { 1, true, { "record 144 63 100", "pad midi 144 63 100" } },
        { 0, false, { "record 144 63 100", "controller midi 144 63 100" } },
        { 2, false, { "midi 144 63 100" } },
    };
    for (const auto& r : rows)
    {
        set (2386, r.record ? 1.0f : 0.0f);
        kernel.calls.clear();
        processor->handleControlEvent (2424 + 3, 0x91, 63, 100, 0, 0, r.source);
        EXPECT_EQ (kernel.calls, r.calls) << r.source;
    }
    set (2386, 0.0f);
    // Press at 1000, release at 1010: the release waits for the next flush;
    // one at 1040 goes at once.
    kernel.calls.clear();
    processor->handleControlEvent (2424, 0x90, 60, 100, 1000, 992, 2);
    processor->handleControlEvent (2424, 0x80, 60, 0, 1010, 992, 2);
    EXPECT_EQ (kernel.calls, (Calls { "midi 144 60 100" }));
    processor->flushPendingNoteOffs (1024);
    EXPECT_EQ (kernel.calls, (Calls { "midi 144 60 100", "midi 128 60 0" }));
    kernel.calls.clear();
    processor->handleControlEvent (2424, 0x90, 60, 100, 1000, 992, 2);
    processor->handleControlEvent (2424, 0x80, 60, 0, 1040, 1024, 2);
    processor->flushPendingNoteOffs (1056);
    EXPECT_EQ (kernel.calls, (Calls { "midi 144 60 100", "midi 128 60 0" }));
}

// Buttons: mute and solo toggle on the press only; numbers a learned note's
// bytes could carry beyond the drums or the three performance effects change
// nothing.
TEST_F (HostTransport, ControlButtonsToggleAndRefuseNumbersBeyondTheirRange)
{
    for (int press = 0; press < 2; ++press)
    {
        processor->handleControlEvent (10, 0x90, 0, 127, 0, 0, 3);
        EXPECT_EQ (processor->getControlParameter (10), press == 0 ? 1.0f : 0.0f);
        processor->handleControlEvent (10, 0x80, 0, 0, 0, 0, 3);
        EXPECT_EQ (processor->getControlParameter (10), press == 0 ? 1.0f : 0.0f);
    }
    set (2497, 2.0f / 15.0f);
    processor->handleControlEvent (2497, 0x90, 20, 100, 0, 0, 2);
    EXPECT_FLOAT_EQ (processor->getControlParameter (2497), 2.0f / 15.0f);
    processor->handleControlEvent (2497, 0x90, 5, 100, 0, 0, 3);
    EXPECT_FLOAT_EQ (processor->getControlParameter (2497), 5.0f / 15.0f);

    std::vector<float> prefsBefore;
    for (int id = 2376; id <= 2421; ++id)
        prefsBefore.push_back (processor->getControlParameter (id));
    for (int velocity : { 1, 40, 44, 127 })
        processor->handleControlEvent (1490, 0x90, 0, velocity, 0, 0, 2);
    for (int id = 2376; id <= 2421; ++id)
        EXPECT_EQ (processor->getControlParameter (id), prefsBefore[(size_t) (id - 2376)]) << id;
    EXPECT_EQ (processor->getControlParameter (1490), 0.0f);
    // The play button: stop -> play -> pause -> play, 51 stops.
    std::vector<float> states;
    for (int code : { 50, 50, 50, 51 })
    {
        processor->handleControlEvent (2528, 0x90, 0, code, 0, 0, 3);
        states.push_back (processor->getControlParameter (2528));
    }
    EXPECT_EQ (states, (std::vector<float> { 1.0f, 2.0f, 1.0f, 0.0f }));
}

// The controller display's texts reach the editor's screen as event 83/3
// with their length, unless the controller's own text holds the display.
TEST_F (HostTransport, DisplayTextsAndLoadedMessagesReachTheScreenUnlessHeld)
{
    auto& kernel = *processor->kernel;
    auto event = [] (int length) { return "gui event " + std::to_string (0x353 | (length << 16)); };
    processor->showLoadedMessage (2); // "Kit Loaded"
    processor->showLoadedMessage (7);
    processor->showLoadedMessage (0);
    EXPECT_EQ (kernel.calls, (Calls { event (10) }));
    kernel.calls.clear();
    set (3184, 1.0f);
    processor->displayControllerText ("Held", 4, true, false, false, 0, 0);
    processor->showLoadedMessage (1);
    EXPECT_TRUE (kernel.calls.empty());
    processor->displayControllerText ("Forced", 6, true, false, true, 0, 0);
    processor->displayControllerText ("", 0, true, false, true, 0, 0);
    EXPECT_EQ (kernel.calls, (Calls { event (6) }));
}

// The step buttons: a step edit of the current drum on the current page as
// an undoable record, the function keys in function mode, the song positions
// in song mode (none beyond the chain or on an empty entry), and the page
// buttons wrapping over the pattern's pages.
TEST_F (HostTransport, StepAndPageButtons)
{
    auto& kernel = *processor->kernel;
    auto step = [&] (int n) { processor->handleControlEvent (3143, 0x90, 0, n, 0, 0, 3); };
    set (2520, 2.0f);         // page 3
    set (2497, 4.0f / 15.0f); // drum 5
    step (5);
    set (2520, 0.0f);
    step (0); // step 0 arrives with data2 0
    ASSERT_EQ (kernel.productEvents.size(), 2u);
    struct Edit
    {
        int step, kind;
        uint32_t newValue, oldValue;
    } edits[] = { { 37, 2, 64, 0 }, { 0, 2, 64, 0 } };
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (kernel.productEvents[i].first, 39);
        KRMPatternEditRecord r;
        ASSERT_TRUE (KRMPatternEditRecord::fromWords (kernel.productEvents[i].second.data(),
                                                      (int) kernel.productEvents[i].second.size(), r));
        EXPECT_EQ (r.step, edits[i].step);
        EXPECT_EQ (r.track, 4);
        EXPECT_EQ (r.kind, edits[i].kind);
        EXPECT_EQ (r.newValue, edits[i].newValue);
        EXPECT_EQ (r.oldValue, edits[i].oldValue);
    }
    // A step already on is cleared; with accent mode on, the accent byte.
    processor->getPatternStore().setStepOn (0, 0, 3, 4, 90);
    kernel.productEvents.clear();
    step (3);
    set (2519, 1.0f);
    set (2417, 1.0f);
    set (2418, 1.0f);
    step (6);
    ASSERT_EQ (kernel.productEvents.size(), 2u);
    KRMPatternEditRecord cleared, accent;
    ASSERT_TRUE (KRMPatternEditRecord::fromWords (kernel.productEvents[0].second.data(), 8, cleared));
    ASSERT_TRUE (KRMPatternEditRecord::fromWords (kernel.productEvents[1].second.data(), 8, accent));
    EXPECT_EQ (cleared.newValue, 0u);
    EXPECT_EQ (cleared.oldValue, 90u);
    EXPECT_EQ (accent.kind, 3);
    EXPECT_EQ (accent.newValue, 127u);
    set (2519, 0.0f);

    // Function mode: 9 redo, 10 undo, 8 the save with its text, 11 nothing.
    kernel.productEvents.clear();
    kernel.calls.clear();
    set (2505, 1.0f);
    for (int n : { 9, 10, 8, 11, 15 })
        step (n);
    set (2505, 0.0f);
    ASSERT_EQ (kernel.productEvents.size(), 3u);
    EXPECT_EQ (kernel.productEvents[0], (std::pair<int, std::vector<int32_t>> { 38, { 0 } }));
    EXPECT_EQ (kernel.productEvents[1], (std::pair<int, std::vector<int32_t>> { 38, { 1 } }));
    EXPECT_EQ (kernel.productEvents[2].first, 43);
    EXPECT_EQ (kernel.calls, (Calls { "gui event " + std::to_string (0x353 | (17 << 16)) }));

    // Song mode: position 20 holds bank C pattern 2; position 70 and an empty entry select nothing.
    auto& store = processor->getPatternStore();
    store.setSongEntry (20, 2 * 16 + 1);
    store.setSongEntry (21, 255);
    set (2525, 1.0f);
    set (2520, 1.0f);
    set (2516, -1.0f);
    step (4);
    EXPECT_EQ (processor->getControlParameter (2526), 20.0f);
    EXPECT_EQ (processor->getControlParameter (2516), 2.0f);
    EXPECT_EQ (processor->getControlParameter (2517), 1.0f);
    step (5);
    EXPECT_EQ (processor->getControlParameter (2516), 2.0f) << "an empty entry selects nothing";
    set (2520, 3.0f);
    step (127);
    EXPECT_EQ (processor->getControlParameter (2526), 21.0f) << "no position beyond the chain";
    set (2525, 0.0f);

    // Pages of a 40-step pattern: 3 pages, wrapping both ways; of 64 steps the fourth is the last.
    store.setPatternLength (0, 0, 40);
    auto page = [&] (int from, int code) {
        set (2520, (float) from);
        processor->handleControlEvent (2520, 0x80, 0, code, 0, 0, 3);
        return processor->getControlParameter (2520);
    };
    EXPECT_EQ (page (2, 36), 0.0f);
    EXPECT_EQ (page (0, 37), 2.0f);
    EXPECT_EQ (page (1, 36), 2.0f);
    store.setPatternLength (0, 0, 64);
    EXPECT_EQ (page (3, 36), 0.0f);
    EXPECT_EQ (page (2, 36), 3.0f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

TEST_F (HostTransport, PatternAndBankButtonsQueueRecallAndRecordIntoTheSong)
{
    auto& kernel = *processor->kernel;
    auto press = [&] (int control, int source = 1, int status = 0x90) {
        kernel.calls.clear();
        kernel.productEvents.clear();
        processor->handleControlEvent (control, status, 0, status == 0x90 ? 100 : 0, 0, 0, source);
    };
    auto header = [] (int sub, int b2, int b3) { return std::to_string (KernelCommand::makeHeader (KernelCommand::kProductEvent, sub, b2, b3)); };
    constexpr int pattern = KRMParameterIds::kPatternButtonFirst, bank = KRMParameterIds::kBankButtonFirst;
    set (2516, 1.0f);

    // A pattern button queues its pattern and tells the screen (with the queued bank).
    press (pattern + 3);
    EXPECT_EQ (kernel.calls, (Calls { "gui event " + header (11, 3, 1) }));
    EXPECT_EQ (processor->getControlParameter (2517), 3.0f);

    // Song recording while stopped: the pattern of the current bank (or, by the
    // preference, the queued one) goes into the song at its position, as an edit.
    auto& store = processor->getPatternStore();
    store.setSongEntry (5, 7);
    set (2525, 1.0f);
    set (2527, 1.0f);
    set (2526, 5.0f);
    set (2514, 2.0f);
    struct Case
    {
        int switchMode, expectedEntry;
    } cases[] = { { 0, 2 * 16 + 2 }, { 1, 1 * 16 + 2 } };
    for (auto c : cases)
    {
        set (2412, (float) c.switchMode);
        press (pattern + 2);
        ASSERT_EQ (kernel.productEvents.size(), 1u) << c.switchMode;
        EXPECT_EQ (kernel.productEvents[0].first, 45);
        KRMSongEntryRecord record;
        ASSERT_TRUE (KRMSongEntryRecord::fromWords (kernel.productEvents[0].second.data(),
                                                    (int) kernel.productEvents[0].second.size(), record));
        EXPECT_EQ (record.position, 5);
        EXPECT_EQ (record.newEntry, c.expectedEntry);
        EXPECT_EQ (record.oldEntry, 7);
        EXPECT_TRUE (kernel.calls.empty()) << "a pattern recorded into the song is not queued";
    }
    set (2412, 0.0f);
    set (2527, 0.0f);
    set (2525, 0.0f);

    // A bank button recalls the queued (else the current) pattern in its bank
    // at once; with the other preference it only queues the bank.
    set (2517, -1.0f);
    set (2515, 6.0f);
    press (bank + 2);
    EXPECT_EQ (kernel.calls, (Calls { "realtime " + header (11, 6, 2), "gui event " + header (11, 6, 2) }));
    EXPECT_EQ (processor->getControlParameter (2517), 6.0f);
    EXPECT_EQ (processor->getControlParameter (2516), 2.0f);
    set (2412, 1.0f);
    press (bank + 3);
    EXPECT_EQ (kernel.calls, (Calls { "gui event " + header (12, 3, 0) }));
    EXPECT_EQ (processor->getControlParameter (2516), 3.0f);
    set (2412, 0.0f);

    // A release queues and recalls nothing.
    press (pattern + 1, 1, 0x80);
    press (bank + 1, 1, 0x80);
    EXPECT_TRUE (kernel.calls.empty());
    EXPECT_EQ (processor->getControlParameter (2516), 3.0f);
}
