// The editor's GUI messages on a real instrument: a pad hit plays the drum,
// the copies, moves, swaps and track resets change the pattern store only
// after a "Yes" (and say what they will do), a "No" changes nothing, and a
// message whose payload is out of range or short is dropped whole.
#include "gui/main/KRMEditorHub.h"
#include "gui/main/KRMEditorMessages.h"
#include "engine/model/ModuleTypes.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPreset.h"
#include "presets/VeltrumFindFolder.h"
#include "support/RealtimeChecks.h"
#include "support/DrumPatch.h"
#include "support/SampleFiles.h"
#include "support/ScriptedDialogs.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VELTRUM;
using Layout = PatternStoreLayout;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// One block size for preparing and rendering. Forty blocks are 10240 samples, about 213 ms at
// 48000 Hz but only 53 ms at 192000 Hz, so the time a test listens shrinks as the rate rises.
constexpr int kHostBlock = 256;

// Records the GUI messages 0 the editor posts.
struct TrackListener : VJGuiMessageListener
{
    // The id is ignored because the fixture registers this listener for the track message alone;
    // the first int is the track.
    void handleGuiMessage (int, VJGuiMessage* m) override { tracks.push_back (m->ints[0]); }
    std::vector<int> tracks;
};

// Counts the notified changes of a set of parameter ids.
struct ParameterLog : VJParameterListener
{
    // Counts per id and ignores the value, so the size of the map is the number of different
    // parameters notified, not of notifications.
    void parameterChanged (int id, float) override { ++heard[id]; }
    std::map<int, int> heard;
};

// Builds a processor, a hub on it and the message handler on both, with callbacks in place of the
// editor's windows. The tests send messages through the hub and look at the pattern store, the
// parameters and the recorded calls.
struct EditorMessages : ::testing::Test
{
    std::unique_ptr<KRMAudioProcessor> processor;
    std::unique_ptr<KRMEditorHub> hub;
    std::unique_ptr<KRMEditorMessages> messages;
    std::vector<std::string> views; // what the editor was asked to do
    TrackListener trackListener;

    void SetUp() override { start (48000.0); }
    // Separate from SetUp so that a test can start again at another rate; it must call TearDown
    // first.
    void start (double rate)
    {
        // Comes before the processor is made, so that the processor does not begin with settings
        // left by another test.
        krmtest::useFreshSettingsFolder ("editor-messages");
        processor = krmtest::makePreparedProcessor (kHostBlock);
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (rate, kHostBlock);
        hub = std::make_unique<KRMEditorHub> (*processor);
        // Each callback appends a word and its arguments, so showUpperScreen (true, 2) becomes
        // "upper 1 2". A test can then compare all requests and their order at once.
        KRMEditorMessages::EditorViews v;
        v.showUpperScreen = [this] (bool open, int page) { views.push_back ("upper " + std::to_string (open) + " " + std::to_string (page)); };
        v.showLowerScreen = [this] (bool open, int page) { views.push_back ("lower " + std::to_string (open) + " " + std::to_string (page)); };
        v.scrollToMainPanel = [this] { views.push_back ("main"); };
        v.refreshContent = [this] { views.push_back ("refresh"); };
        v.setRenderHoldText = [this] (bool on) { views.push_back ("hold " + std::to_string (on)); };
        v.showGraphEditor = [this] (int i) { views.push_back ("graph " + std::to_string (i)); };
        v.showParameterAssignWindow = [this] (int d, int p) { views.push_back ("assign " + std::to_string (d) + " " + std::to_string (p)); };
        messages = std::make_unique<KRMEditorMessages> (*hub, *processor, std::move (v));
        hub->addGuiMessageListener (KRMEditorMessages::kTrackChanged, &trackListener);
    }
    void TearDown() override
    {
        // The hub can be null if start() stopped at its assertion. The listener is removed while
        // the hub still exists.
        if (hub != nullptr)
            hub->removeGuiMessageListener (KRMEditorMessages::kTrackChanged, &trackListener);
        // Taken down against the order of building: the handler refers to the hub and the
        // processor, and the hub refers to the processor.
        messages.reset();
        hub.reset();
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    KRMPatternRecallInfoReader& store() { return processor->getPatternStore(); }

    // Builds a plain payload with exactly as many ints as given, so a short list makes a short
    // message. A test that needs files passes its own message object, which is then only filled
    // in.
    void send (int id, std::vector<int> ints, VJGuiMessage* m = nullptr)
    {
        if (m == nullptr)
            m = new VJGuiMessage ((int) ints.size(), 0);
        // Bounded by both sizes, so a passed message with fewer ints than the list is not written
        // past its end.
        for (size_t i = 0; i < ints.size() && (int) i < m->intCount; ++i)
            m->ints[i] = ints[i];
        // The raw pointer is handed to the hub and not deleted here. The handler runs within this
        // call: the tests check dialogs and the store straight after it without pumping.
        hub->sendGuiMessage (id, m, true);
    }
    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    // The whole store as plain bytes, to see that nothing changed.
    std::vector<uint8_t> storeBytes()
    {
        std::vector<uint8_t> plain (kPatternStoreBytes);
        store().getPlain (0, plain.data(), plain.size());
        return plain;
    }

    // The main pair's energy over n host blocks (checked for real-time
    // safety once the instrument has settled).
    double render (int blocks, bool checked = true)
    {
        // The buffer and the MIDI storage are allocated before the loop, so that their allocations
        // do not fall inside the real-time scope. Only the first two of the 34 channels are
        // measured.
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        double energy = 0.0;
        juce::MidiBuffer midi; // room for what the instrument sends out
        midi.ensureSize (4096);
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            buffer.clear();
            {
                // The scope covers processBlock and its check alone; the test's own work on the
                // samples stays outside.
                krmtest::RealtimeScope scope;
                processor->processBlock (buffer, midi);
                if (checked)
                    EXPECT_REALTIME_SAFE (scope);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kHostBlock; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    // A NaN would spoil the energy sum without showing where it came from, so each
                    // sample is checked before it is added.
                    EXPECT_TRUE (std::isfinite (v));
                    energy += (double) v * v;
                }
        }
        return energy;
    }
};

// A mark in one unit of each kind of message 17, read back and written by
// index: patterns and banks carry it in their first step (and a pattern in
// its length too), parts and tracks in a step of their own with a motion point.
struct Marks
{
    KRMPatternRecallInfoReader& s;
    int kind;

    // For parts the mark sits on the sixth step of each part: index 2 gives step 16 * 2 + 5 = 37,
    // inside steps 33-48. Parts and tracks also get a motion point of a hundredth of the value, so
    // a mark of 12 is stored as 0.12.
    void write (int index, uint8_t value)
    {
        switch (kind)
        {
            case 1: s.setStepOn (0, (uint8_t) index, 0, 0, value); break;
            case 2: s.setStepOn ((uint8_t) index, 0, 0, 0, value); break;
            // The two setters order their arguments differently: setStepOn takes the step before
            // the track, setLanePoint the track before the step.
            case 4: s.setStepOn (0, 0, (uint8_t) (16 * index + 5), 3, value); s.setLanePoint (0, 0, 3, (uint8_t) (16 * index + 5), 2, 1, value / 100.0f); break;
            case 6: s.setStepOn (0, 0, 7, (uint8_t) index, value); s.setLanePoint (0, 0, (uint8_t) index, 7, 2, 1, value / 100.0f); break;
            default: break;
        }
    }
    // Returns the mark only when step and motion agree. A step of 12 with a point of 0.12 reads
    // 12; a step of 12 with another unit's point reads -1, which no case expects. A fresh unit has
    // no point and reads its step value, 0.
    int read (int index) const
    {
        switch (kind)
        {
            case 1: return s.getStepOn (0, (uint8_t) index, 0, 0);
            case 2: return s.getStepOn ((uint8_t) index, 0, 0, 0);
            case 4:
            {
                const int trig = s.getStepOn (0, 0, (uint8_t) (16 * index + 5), 3);
                const float point = s.getLanePoint (0, 0, 3, (uint8_t) (16 * index + 5), 2, 1);
                // Rounded before the comparison, because a hundredth such as 0.13 has no exact
                // float and may not come back as exactly 13.
                return point == Layout::kNoPoint ? trig : (std::lround (point * 100.0f) == trig ? trig : -1);
            }
            case 6:
            {
                const int trig = s.getStepOn (0, 0, 7, (uint8_t) index);
                const float point = s.getLanePoint (0, 0, (uint8_t) index, 7, 2, 1);
                return point == Layout::kNoPoint ? trig : (std::lround (point * 100.0f) == trig ? trig : -1);
            }
            default: return -1;
        }
    }
};
} // namespace

TEST_F (EditorMessages, APadHitPlaysTheDrumAtEveryRate)
{
    for (double rate : { 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        // SetUp has already started an instrument at 48000 Hz, so it is taken down before each
        // rate, the first included.
        TearDown();
        start (rate);
        // Drum 1 gets a patch that sounds.
        krmtest::patchAnalogDrumImage (*processor->getChunkManager()->getProgramPreset (1));
        processor->pushInstrumentToKernel();
        // The patch reaches the kernel while the host is running, so blocks are rendered until it
        // has arrived. A hit sent earlier could play the old instrument.
        ASSERT_TRUE (krmtest::runHostUntil (*processor, kHostBlock, [&] { return processor->isInstrumentInKernel(); }, 10000));
        // Lets the instrument settle without the real-time check; the blocks after this one are
        // checked.
        render (20, false);
        const double before = render (10);
        send (KRMEditorMessages::kPadTouch, { 0, 120 });
        const double hit = render (40);
        // The release is followed by a few checked blocks, so letting go of the pad has to be
        // real-time safe as well.
        send (KRMEditorMessages::kPadRelease, { 0 });
        render (4);
        // Ten blocks of two channels are 5120 samples, so the limit allows an average level of
        // about 0.000014, which is silence in practice.
        EXPECT_LT (before, 1e-6) << "nothing plays before the hit";
        EXPECT_GT (hit, 1e-3) << "the pad's drum sounds";
    }
}

TEST_F (EditorMessages, CopiesMovesAndSwapsChangeTheStoreOnlyAfterYes)
{
    struct Case
    {
        int operation, kind, from, to;
        const char* title;
        const char* text;
    };
    // Operation 1 moves, 2 copies and 3 swaps; kind 1 is patterns, 2 banks, 4 parts and 6 tracks.
    // The indices count from 0 but the dialog counts from 1: pattern 0 is A1, and part 2 is steps
    // 33-48.
    const Case cases[] = {
        { 2, 1, 0, 2, "Copy patterns ", "Are you sure you want to\ncopy patterns A1 to A3 ?\n" },
        { 1, 1, 1, 3, "Move patterns ", "Are you sure you want to\nmove patterns A2 to A4 ?\n" },
        { 3, 1, 4, 5, "Swap patterns ", "Are you sure you want to\nswap patterns A5 and A6 ?\n" },
        { 2, 2, 0, 2, "Copy banks ", "Are you sure you want to\ncopy banks A to C ?\n" },
        { 1, 2, 3, 1, "Move banks ", "Are you sure you want to\nmove banks D to B ?\n" },
        { 3, 4, 0, 2, "Swap sequencer parts ", "Are you sure you want to\nswap sequencer parts 1-16 and 33-48 ?\n" },
        { 1, 4, 0, 2, "Move sequencer parts ", "Are you sure you want to\nmove sequencer parts 1-16 to 33-48 ?\n" },
        { 3, 6, 2, 4, "Swap sequencer tracks ", "Are you sure you want to\nswap sequencer tracks 3 and 5 ?\n" },
        { 2, 6, 7, 0, "Copy sequencer tracks ", "Are you sure you want to\ncopy sequencer tracks 8 to 1 ?\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        store().initialisePatternStore();
        Marks marks { store(), c.kind };
        // A store has four banks and a pattern four parts, while there are 16 patterns in a bank
        // and 16 tracks in a pattern.
        const int units = c.kind == 2 || c.kind == 4 ? 4 : 16;
        // Marks start at 10, so every unit differs from the others and from the 0 of a fresh one.
        for (int i = 0; i < units; ++i)
            marks.write (i, (uint8_t) (10 + i));
        const auto before = storeBytes();

        {
            krmtest::ScriptedDialogs answers;
            // Answers are button indices, so 1 is the second button and 0 is "Yes".
            answers.then (1); // "No"
            send (KRMEditorMessages::kCopyMoveSwap, { c.operation, c.kind, c.from, c.to });
            ASSERT_EQ (answers.seen().size(), 1u);
            EXPECT_EQ (answers.seen()[0].title, c.title);
            EXPECT_EQ (answers.seen()[0].text, c.text);
            EXPECT_EQ (answers.seen()[0].buttons, juce::StringArray ({ "Yes", "No" }));
            // Compares the whole store, so a change far from the marked units would show too.
            EXPECT_EQ (storeBytes(), before) << "no changes nothing";
            EXPECT_TRUE (views.empty());
        }
        {
            krmtest::ScriptedDialogs answers;
            answers.then (0);
            send (KRMEditorMessages::kCopyMoveSwap, { c.operation, c.kind, c.from, c.to });
        }
        for (int i = 0; i < units; ++i)
        {
            // The target holds the source's unit; the source keeps it (copy),
            // is fresh (move) or holds the target's (swap).
            int expected = 10 + i;
            if (i == c.to)
                expected = 10 + c.from;
            // Traced for three cases: moving 1 to 3 leaves 0 in unit 1 and 11 in unit 3; copying 0
            // to 2 leaves 10 in both; swapping 4 and 5 gives 15 and 14. Units outside the pair
            // keep 10 + i.
            if (i == c.from)
                expected = c.operation == 1 ? 0 : c.operation == 3 ? 10 + c.to : 10 + c.from;
            EXPECT_EQ (marks.read (i), expected) << "unit " << i;
        }
        // Exactly one refresh for each accepted operation. The list is then cleared because the
        // next case expects it to be empty after its "No".
        EXPECT_EQ (views, std::vector<std::string> { "refresh" });
        views.clear();
    }
}

// The marks above cover only steps and motion points. This test follows a pattern's length and
// timebase as well, which must travel with the steps and return to their defaults in the source.
TEST_F (EditorMessages, AMovedPatternLeavesAFreshPatternBehind)
{
    store().initialisePatternStore();
    store().setStepOn (0, 1, 9, 4, 100);
    store().setPatternLength (0, 1, 40);
    store().setPatternTimebase (0, 1, 2);
    krmtest::ScriptedDialogs answers;
    answers.then (0);
    send (KRMEditorMessages::kCopyMoveSwap, { 1, 1, 1, 2 });
    EXPECT_EQ (store().getStepOn (0, 2, 9, 4), 100);
    EXPECT_EQ (store().getPatternLength (0, 2), 40);
    EXPECT_EQ (store().getPatternTimebase (0, 2), 2);
    EXPECT_EQ (store().getStepOn (0, 1, 9, 4), 0);
    EXPECT_EQ (store().getPatternLength (0, 1), Layout::kDefaultLength);
    EXPECT_EQ (store().getPatternTimebase (0, 1), Layout::kDefaultTimebase);
    EXPECT_TRUE (store().isPatternEmpty (0, 1));
}

TEST_F (EditorMessages, TrackResetsClearWhatTheyNameAfterOkAndTellTheTrack)
{
    struct Case
    {
        int action, lane;
        const char* title;
        bool stepsKept, motionKept, repeatKept;
    };
    // Action 2 clears the whole track, 3 its automations but not its steps, and 4 a single lane.
    // Lane 2 holds the motion point that fill() writes; lane 36 is the step's repeat byte, so
    // clearing one must leave the other.
    const Case cases[] = {
        { 2, 0, "Reset track ?\n", false, false, false },
        { 3, 0, "Reset track automations ?\n", true, false, false },
        { 4, 2, "Reset current automation ?\n", true, false, true },
        { 4, 36, "Reset current automation ?\n", true, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        store().initialisePatternStore();
        auto fill = [this] {
            // Bank 1, pattern 3, step 6, track 5, with a different value for each thing that can
            // be cleared. The 77 on track 6 shows a reset that spills into the neighbour.
            store().setStepOn (1, 3, 6, 5, 90);
            store().setLanePoint (1, 3, 5, 6, 2, 0, 0.25f);
            // The mask has one bit for each lane, so lane 2 is 1 << 2.
            store().updateMotionMask (1, 3, 5, 6, 1u << 2, 0.25f);
            store().setStepByte3 (1, 3, 6, 5, 4);
            store().setStepOn (1, 3, 6, 6, 77); // another track stays
        };
        fill();
        const auto before = storeBytes();
        ParameterLog log;
        // The table holds the ids for drum 0 and the drum index is added, so the volume at 39
        // becomes 44 for drum 5.
        for (int id : KRMEditorMessages::kDrumBaseParameters)
            hub->addParameterListener (id + 5, &log);
        {
            krmtest::ScriptedDialogs answers;
            answers.then (1);
            // The ints are the action, the track, the bank, the pattern and the lane.
            send (KRMEditorMessages::kResetTrack, { c.action, 5, 1, 3, c.lane });
            ASSERT_EQ (answers.seen().size(), 1u);
            EXPECT_EQ (answers.seen()[0].title, c.title);
            EXPECT_EQ (answers.seen()[0].text, juce::String ("Are you sure you want to ") + c.title);
            EXPECT_EQ (answers.seen()[0].buttons, juce::StringArray ({ "Ok", "Cancel" }));
            // Anything posted would arrive only through the loop, so it is run before checking
            // that "Cancel" did nothing.
            pump();
            EXPECT_EQ (storeBytes(), before);
            EXPECT_TRUE (trackListener.tracks.empty());
            EXPECT_TRUE (log.heard.empty());
        }
        {
            krmtest::ScriptedDialogs answers;
            answers.then (0);
            send (KRMEditorMessages::kResetTrack, { c.action, 5, 1, 3, c.lane });
        }
        pump();
        EXPECT_EQ (store().getStepOn (1, 3, 6, 5) == 90, c.stepsKept);
        // 0.25 has an exact float value, so the direct comparison is reliable.
        EXPECT_EQ (store().getLanePoint (1, 3, 5, 6, 2, 0) == 0.25f, c.motionKept);
        EXPECT_EQ (store().getStepByte3 (1, 3, 6, 5) == 4, c.repeatKept);
        EXPECT_EQ (store().getStepOn (1, 3, 6, 6), 77);
        // The track is told exactly once for each reset, whatever the action.
        EXPECT_EQ (trackListener.tracks, std::vector<int> { 5 });
        // A whole-track reset puts every base value back; a lane reset only
        // the lane's own parameter (lane 2: the volume, 39 + drum), and a
        // step-byte lane none.
        if (c.action == 4)
            for (const auto& [id, count] : log.heard)
                EXPECT_EQ (id, c.lane == 2 ? 39 + 5 : -1) << count;
        else
            EXPECT_EQ (log.heard.size(), 12u);
        // The track listener belongs to the fixture and would carry its entry into the next case.
        trackListener.tracks.clear();
        // The log is local to this pass, so the hub must forget it before it goes out of scope.
        for (int id : KRMEditorMessages::kDrumBaseParameters)
            hub->removeParameterListener (id + 5, &log);
    }
}

// Sends each bad payload to a running instrument and checks every place where a wrong message
// could leave a trace: dialogs, the store, the queued pattern, the editor's views, the track
// listener and the undo list.
TEST_F (EditorMessages, HostilePayloadsChangeNothingAndAskNothing)
{
    struct Case
    {
        const char* what;
        int id;
        std::vector<int> ints;
    };
    // Most out-of-range values are the first one past the end, such as pattern 16 of 0 to 15 or
    // bank 4 of 0 to 3, where an off-by-one check would fail. The "plain" cases have enough ints
    // but are ordinary messages without the file part that the load and export tests pass in a
    // derived type.
    const Case cases[] = {
        { "pattern past the bank", 17, { 1, 1, 16, 3 } },
        { "negative pattern", 17, { 2, 1, -1, 3 } },
        { "bank past the store", 17, { 3, 2, 0, 4 } },
        { "part past the pattern", 17, { 1, 4, 0, 4 } },
        { "track past the pattern", 17, { 2, 6, 0, 16 } },
        { "unknown operation", 17, { 4, 1, 0, 1 } },
        { "unknown kind", 17, { 1, 7, 0, 1 } },
        { "a move onto itself", 17, { 1, 1, 2, 2 } },
        { "missing ints", 17, { 1, 1 } },
        { "reset of track 16", 30, { 2, 16, 0, 0 } },
        { "reset in bank 4", 30, { 2, 0, 4, 0 } },
        { "reset in pattern 16", 30, { 3, 0, 0, 16 } },
        { "lane past the lanes", 30, { 4, 0, 0, 0, 39 } },
        { "lane missing", 30, { 4, 0, 0, 0 } },
        { "unknown reset", 30, { 5, 0, 0, 0 } },
        { "no ints", 30, {} },
        { "queued pattern 16", 2, { 16, 0 } },
        { "queued bank 4", 2, { 3, 4 } },
        { "queue without ints", 2, {} },
        { "pad 16", 6, { 16, 127 } },
        { "pad without ints", 6, {} },
        { "release of pad 200", 21, { 200 } },
        { "effect slot 2", 7, { 0, 2, 24 } },
        { "unknown effect type", 7, { 0, 0, 9999 } },
        { "plain preset load", 15, { 1, 0 } },
        { "plain export", 41, { 0, 0, 0 } },
        { "plain sample load", 4, { 0, 0, 0, 0 } },
        { "plain sample folder", 5, { 0 } },
        { "plain slices", 26, { 0 } },
        { "reload of drum 300", 44, { 300 } },
        { "grid of drum 16", 29, { 16, 0, 0, 0 } },
        { "motion of no drum parameter", 31, { 1, 99999, 0 } },
        { "screen without ints", 10, {} },
        { "graph editor outside sound-designer mode", 13, { 0 } },
    };
    store().initialisePatternStore();
    // Gives the store something to lose: on an empty pattern, a reset that wrongly went through
    // would leave the bytes unchanged.
    store().setStepOn (0, 0, 0, 0, 99);
    const auto before = storeBytes();
    const float queuedBank = hub->getParameter (2516), queuedPattern = hub->getParameter (2517);
    krmtest::ScriptedDialogs answers;
    // Any dialog is accepted on purpose, so a bad payload that got as far as a question would go
    // on to do its damage and be seen in the store as well.
    answers.otherwise (0); // a question asked would be answered "Yes"
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        send (c.id, c.ints);
        // Run for each case, so that a late effect is blamed on the message that caused it.
        pump();
        EXPECT_TRUE (answers.seen().empty());
        EXPECT_EQ (storeBytes(), before);
        EXPECT_EQ (hub->getParameter (2516), queuedBank);
        EXPECT_EQ (hub->getParameter (2517), queuedPattern);
        EXPECT_TRUE (views.empty());
        EXPECT_TRUE (trackListener.tracks.empty());
        EXPECT_FALSE (processor->getUndoManager().canUndo());
    }
    // A sum of squares cannot be negative; the value of this call lies in render() itself, which
    // checks that the samples are finite and the blocks real-time safe after all the bad messages.
    EXPECT_GE (render (4), 0.0) << "the instrument still renders";
}

// The ints are the pattern and then the bank. A bank of -1 is valid and is stored as it is, which
// the hostile cases' bank 4 is not.
TEST_F (EditorMessages, AQueuedPatternTakesItsBankUnlessTheControllerEdits)
{
    send (KRMEditorMessages::kQueuePattern, { 5, -1 });
    EXPECT_EQ (hub->getParameter (2516), -1.0f);
    EXPECT_EQ (hub->getParameter (2517), 5.0f);
    send (KRMEditorMessages::kQueuePattern, { 7, 2 });
    EXPECT_EQ (hub->getParameter (2516), 2.0f);
    EXPECT_EQ (hub->getParameter (2517), 7.0f);
    // Switches on the mode in which the controller edits. From here the bank of a queued pattern
    // is ignored: { 9, 1 } changes the pattern to 9 but leaves the bank at 2.
    processor->getUIEventManager()->setParameter (3160, 1.0f, false, false, true, false, true, false, true);
    send (KRMEditorMessages::kQueuePattern, { 9, 1 });
    EXPECT_EQ (hub->getParameter (2516), 2.0f) << "the bank stays while the controller edits";
    EXPECT_EQ (hub->getParameter (2517), 9.0f);
}

// The first int of a screen message picks main (0), upper (1) or lower (2). For the upper screen
// the second is 0 to close, 1 for page 0 and 2 for page 2; page 1 is reached by the motion message
// instead.
TEST_F (EditorMessages, ScreenMessagesAskTheEditorForTheirScreen)
{
    send (KRMEditorMessages::kShowScreen, { 0, 0 });
    send (KRMEditorMessages::kShowScreen, { 1, 1 });
    send (KRMEditorMessages::kShowScreen, { 1, 2 });
    send (KRMEditorMessages::kShowScreen, { 1, 0 });
    send (KRMEditorMessages::kShowScreen, { 2, 1 });
    send (KRMEditorMessages::kShowStudio, {});
    send (KRMEditorMessages::kShowMixer, {});
    send (KRMEditorMessages::kShowLibrary, {});
    send (KRMEditorMessages::kMotion, { 0 });
    // Nine messages give nine requests. Studio, mixer and library are pages 0, 1 and 2 of the
    // lower screen, so the lower screen message and the studio message ask for the same page.
    EXPECT_EQ (views, (std::vector<std::string> { "main", "upper 1 0", "upper 1 2", "upper 0 0", "lower 1 0", "lower 1 0",
                                                  "lower 1 1", "lower 1 2", "upper 1 1" }));
}

TEST_F (EditorMessages, ASampleLoadIsOneUndoStep)
{
    auto folder = VELTRUM::platform::processTempFolder().getChildFile ("editor-messages-samples");
    folder.createDirectory();
    krmtest::SampleFileContent content;
    // A tenth of a second of tone: 4410 samples at 44100 Hz.
    content.samples = { krmtest::tone (4410, 440.0, 44100.0, 0.5f) };
    const auto file = krmtest::writeSampleFile (folder, "hit.wav", krmtest::wavBytes (content));
    // The file travels in a derived message with room for the four ints, which send() fills in.
    send (KRMEditorMessages::kLoadSample, { 2, 0, 0, 1 }, new VJGuiMessageWithFile (4, 0, file));
    auto& undo = processor->getUndoManager();
    // Checked right after the send, so the undo step must exist as soon as the message has been
    // handled.
    ASSERT_TRUE (undo.canUndo());
    EXPECT_EQ (undo.getUndoDescription(), "Load sample");
    folder.deleteRecursively();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST_F (EditorMessages, EffectTypesSlicesAndWindowsReachTheirTargets)
{
    // An insert effect's type: kept as the type less 22 (drum 1's first
    // insert at 836, drum 4's second at 852 + 3).
    send (KRMEditorMessages::kEffectType, { 0, 0, kModuleChorus });
    send (KRMEditorMessages::kEffectType, { 3, 1, kModuleCompressor });
    // The second insert's parameters begin 16 after the first's, at 852, and the drum index is
    // added: drum 4 is index 3, so 855. This shows that both the slot and the drum are counted in.
    EXPECT_EQ (hub->getParameter (836), (float) (kModuleChorus - 22));
    EXPECT_EQ (hub->getParameter (852 + 3), (float) (kModuleCompressor - 22));

    // Slices of a loop: 20 files make drums 1-16 "Sample" drums with their
    // macros' start values and names; nothing past drum 16 exists to change.
    juce::Array<juce::File> slices;
    // The files need not exist, since the checks below look only at parameters, macro names and
    // the refresh. Twenty is more than the 16 drums, so the last four must be left out.
    for (int i = 0; i < 20; ++i)
        slices.add (juce::File ("/nonexistent/slice" + juce::String (i) + ".wav"));
    send (KRMEditorMessages::kSlicesIntoKit, {}, new VJGuiMessageWithMultipleFilename (0, 0, slices));
    auto* project = dynamic_cast<KRMPreset*> (processor->getFilterManager (0)->getCurrentPreset());
    ASSERT_NE (project, nullptr);
    // The two macro parameters take one id per drum, so for the last drum, index 15, they are 158
    // and 190.
    for (int d = 0; d < 16; ++d)
    {
        EXPECT_EQ (hub->getParameter (143 + d), 0.5f) << d;
        EXPECT_EQ (hub->getParameter (175 + d), 1.0f) << d;
        EXPECT_EQ (project->getDrumAttribute (d, "AssignParameter_0"), "Pitch") << d;
        EXPECT_EQ (project->getDrumAttribute (d, "AssignParameter_5"), "Shift Range") << d;
    }
    // One refresh for the whole kit, not one per slice.
    EXPECT_EQ (views, std::vector<std::string> { "refresh" });
    views.clear();

    // The drum editors' windows: the graph editor only in sound-designer mode.
    send (KRMEditorMessages::kShowGraphEditor, { 3 });
    // Turns sound-designer mode on between two equal requests. Only the second may open the graph
    // editor, so "graph 3" appears once in the list below.
    processor->getUIEventManager()->setParameter (3207, 1.0f, false, false, true, false, true, false, true);
    send (KRMEditorMessages::kShowGraphEditor, { 3 });
    send (KRMEditorMessages::kShowParameterAssign, { 2, 4 });
    EXPECT_EQ (views, (std::vector<std::string> { "graph 3", "assign 2 4" }));
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

TEST_F (EditorMessages, AnExportMessageRendersThePatternIntoItsFile)
{
    store().initialisePatternStore();
    // A single step is enough to make the exported pattern sound at its start.
    store().setStepOn (0, 0, 0, 0, 120);
    const auto file = VELTRUM::platform::processTempFolder().getChildFile ("editor-messages-export.wav");
    // A file left by an earlier run would otherwise pass the size check below without any export.
    file.deleteFile();
    send (KRMEditorMessages::kExportAudio, { 0, 0, 1 }, new VJGuiMessageWithMultipleFilename (3, 0, { file }));
    // Read straight after the send, so the hold text must be asked for when the export starts and
    // not when it ends.
    EXPECT_EQ (views, std::vector<std::string> { "hold 1" });
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    // The loop has to keep running while the export works, so it is pumped in slices of 5 ms until
    // the progress in parameter 3202 reaches 1. The deadline of 20 seconds makes a stuck export
    // fail the test instead of hanging it.
    while (processor->getControlParameter (3202) < 1.0f && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (processor->getControlParameter (3202), 1.0f) << "the export ran to its end";
    // The header of a plain PCM WAV file is 44 bytes, so a larger file has something after it.
    EXPECT_GT (file.getSize(), 44) << "the file holds audio";
    file.deleteFile();
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
