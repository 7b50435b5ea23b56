// The MIDI manager: learn and its conflicts, what a mapped controller or note
// hands the processor, the channel filter and clock meter, the mapping file
// and its damaged forms, the menus, and edits racing the audio thread's reads.
#include "midi/VeltrumMidiManager.h"
#include "platform/Platform.h"

#include "support/LogCapture.h"
#include "support/RealtimeChecks.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace VELTRUM;

namespace
{
// Records what the manager hands the processor.
struct ProcessorFake final : AudioProcessorInterface
{
    // One call of setParameterFromControl, with the nine flags in the order of its arguments.
    struct Set
    {
        int id;
        float value;
        bool flags[9];
    };
    struct Control
    {
        int control, status, data1, data2, time, blockStart, source;
    };
    std::vector<Set> sets;
    std::vector<Control> controls;

    void setParameterFromControl (int id, float value, bool a, bool b, bool c, bool d, bool e, bool f, bool g, bool h,
                                  bool i) override
    {
        sets.push_back ({ id, value, { a, b, c, d, e, f, g, h, i } });
    }
    void handleControlEvent (int control, int status, int data1, int data2, int time, int blockStart, int source) override
    {
        controls.push_back ({ control, status, data1, data2, time, blockStart, source });
    }
    void signalControllerManager() override {}
    void processControllerInput() override {}
    void reloadState() override {}

    // Ids in the order of the calls, so a comparison checks the sequence as well as the members,
    // and a parameter set twice shows up twice.
    std::vector<int> idsSet() const
    {
        std::vector<int> ids;
        for (const auto& s : sets)
            ids.push_back (s.id);
        return ids;
    }
};

// Stands in for every kind of listener at once. It records only what it was registered for, so an
// empty list can mean that a test never added it for that kind.
struct ListenerFake final : VeltrumMidiManagerListener
{
    std::vector<std::pair<int, int>> controllerChanges, noteChanges, notes;
    std::vector<float> pitch;
    int activity = 0;
    void controllerAssignmentChanged (int id, int cc) override { controllerChanges.push_back ({ id, cc }); }
    void noteAssignmentChanged (int id, int note) override { noteChanges.push_back ({ id, note }); }
    void noteActivity (int note, bool on) override { notes.push_back ({ note, on ? 1 : 0 }); }
    void pitchWheelMoved (float v) override { pitch.push_back (v); }
    void midiActivity() override { ++activity; }
};

// Asks the mapping which parameters a controller drives by dispatching it to a fresh processor.
// The value 64 has no bearing on the answer, as only the ids come back.
std::vector<int> parametersMovedBy (const VeltrumMidiManager& m, int cc)
{
    ProcessorFake p;
    m.dispatchMappedController (p, cc, 64);
    return p.idsSet();
}

// A folder for one test, deleted with all its files when the object goes. It must not be copied,
// since the copy's destructor would delete the same folder.
class ScratchFolder
{
public:
    ScratchFolder()
        // Inside the process's own folder: a name picked as free in the shared
        // one can be picked by a test running beside this one too.
        : folder (VELTRUM::platform::processTempFolder().getNonexistentChildFile ("midi-manager-test", "", false))
    {
        // The name above was only picked as free; nothing exists on disk until here.
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively(); }
    juce::File file (const char* name) const { return folder.getChildFile (name); }
    juce::File folder;
};
} // namespace

TEST (MidiManager, LearnKeepsOneControllerPerParameterAndLetsOneControllerDriveSeveral)
{
    VeltrumMidiManager m;
    ListenerFake listener;
    m.addControllerAssignmentListener (&listener);

    // The arguments are controller, then parameter. Parameter 0 starts out on controller 10 so
    // that the learn below has an older assignment to replace.
    m.assignController (10, 0);
    m.startControllerLearn (0);
    EXPECT_EQ (m.getControllerLearnTarget(), 0);
    // Ends the learn: the controller goes to the waiting parameter, the target returns to -1 and
    // the listener hears the pair as parameter, then controller.
    m.controllerLearned (7);
    EXPECT_EQ (m.getControllerLearnTarget(), -1);
    EXPECT_EQ (listener.controllerChanges, (std::vector<std::pair<int, int>> { { 0, 7 } }));
    EXPECT_TRUE (parametersMovedBy (m, 10).empty());
    EXPECT_EQ (parametersMovedBy (m, 7), std::vector<int> { 0 });

    // Parameter 1 learns the same controller: it moves both.
    m.startControllerLearn (1);
    m.controllerLearned (7);
    EXPECT_EQ (parametersMovedBy (m, 7), (std::vector<int> { 0, 1 }));
    EXPECT_EQ (m.getControllerOfParameter (1), 7);

    // A learn cancelled after the number was reported assigns nothing.
    m.startControllerLearn (2);
    m.cancelControllerLearn();
    m.controllerLearned (9);
    EXPECT_TRUE (parametersMovedBy (m, 9).empty());
    // Still the two changes from parameters 0 and 1; the cancelled learn reported nothing.
    EXPECT_EQ (listener.controllerChanges.size(), 2u);

    // Notes likewise: a pad keeps its newest note, a note may play several pads.
    m.startNoteLearn (2424 + 3);
    m.noteLearned (40);
    m.startNoteLearn (2424 + 5);
    m.noteLearned (40);
    m.startNoteLearn (2424 + 3);
    m.noteLearned (41);
    EXPECT_EQ (m.getNoteOfControl (2424 + 3), 41);
    EXPECT_EQ (m.getNoteOfControl (2424 + 5), 40);
    // Learns for numbers that are no parameter or pad are refused.
    m.startNoteLearn (2424 + 16);
    // Parameters run from 0 to 3212 and pads from 2424 to 2439, so 3213 and the 2440 above are
    // each the first number beyond the end.
    m.startControllerLearn (3213);
    EXPECT_EQ (m.getNoteLearnTarget(), -1);
    EXPECT_EQ (m.getControllerLearnTarget(), -1);
}

TEST (MidiManager, MappedControllersAndNotesReachTheProcessorAsTheyShould)
{
    VeltrumMidiManager m;
    m.assignController (74, 191);
    struct Case
    {
        int value;
        float expected;
    } cases[] = { { 0, 0.0f }, { 127, 1.0f }, { 64, 64.0f / 127.0f }, { 200, 1.0f } };
    // A controller value is divided by 127 and held at 1, so 64 gives about 0.504 and the
    // out-of-range 200 gives 1.0. Each case has its own processor, so exactly one call is
    // expected.
    for (const auto& c : cases)
    {
        ProcessorFake p;
        m.dispatchMappedController (p, 74, c.value);
        ASSERT_EQ (p.sets.size(), 1u) << c.value;
        EXPECT_EQ (p.sets[0].id, 191);
        EXPECT_FLOAT_EQ (p.sets[0].value, c.expected) << c.value;
        // Only the sixth flag is false. The flags are positional, so a change in the argument
        // order of setParameterFromControl has to be followed here.
        const bool flags[9] = { true, true, true, true, true, false, true, true, true };
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ (p.sets[0].flags[i], flags[i]) << i;
    }

    // One note on two pads, 2424 and 2433: each message for it becomes two control events.
    m.assignNote (36, 2424 + 0);
    m.assignNote (36, 2424 + 9);
    ProcessorFake p;
    m.dispatchMappedNote (p, 0x90, 36, 100, 1000, 992);
    m.dispatchMappedNote (p, 0x80, 36, 0, 1010, 992);
    m.dispatchMappedNote (p, 0x90, 37, 100, 0, 0); // no pad learned it
    // Two pads times note on and note off makes four, and the unmapped note 37 adds none. Events
    // come message by message with the pads ascending, so entries 0 and 1 are the note on and 2
    // and 3 the note off.
    ASSERT_EQ (p.controls.size(), 4u);
    EXPECT_EQ (p.controls[0].control, 2424);
    EXPECT_EQ (p.controls[1].control, 2433);
    EXPECT_EQ (p.controls[2].status, 0x80);
    for (const auto& c : p.controls)
    {
        EXPECT_EQ (c.data1, 36);
        EXPECT_EQ (c.blockStart, 992);
        EXPECT_EQ (c.source, 2);
    }
    EXPECT_EQ (p.controls[3].time, 1010);
}

TEST (MidiManager, ChannelFilterAndClockMeter)
{
    VeltrumMidiManager m;
    struct Case
    {
        int channel, status;
        bool accepted;
    } cases[] = { { 0, 0x90, true }, { 0, 0xB5, true }, { 1, 0x90, true }, { 1, 0x91, false },
                  { 10, 0x99, true }, { 10, 0xB0, false }, { 16, 0x8F, true }, { 10, 0xF8, false } };
    // Channel 0 takes everything. Otherwise the low four bits of the status plus one must equal
    // the channel: 0x99 gives 9 + 1 = 10 and passes on channel 10, while 0xB0 gives 1 and is
    // refused. By the same sum the clock's 0xF8 gives 9, so channel 10 drops it.
    for (const auto& c : cases)
    {
        m.setMidiChannel (c.channel);
        EXPECT_EQ (m.acceptsChannel (c.status), c.accepted) << c.channel << " " << c.status;
    }
    m.setMidiChannel (17); // no channel: ignored
    // The last case above left the channel at 10, and the refused 17 must not disturb it.
    EXPECT_EQ (m.getMidiChannel(), 10);

    // With a channel set, clock ticks are dropped: no tempo is measured.
    ListenerFake listener;
    m.addActivityListener (&listener);
    // Five quarters of ticks 21 ms apart, 504 ms a quarter: enough for a tempo near 119 if the
    // ticks were let through.
    for (int i = 0; i < 24 * 5; ++i)
        m.handleMidiMessage (juce::MidiMessage::midiClock(), 1000u + (uint32_t) i * 21u);
    EXPECT_EQ (m.getClockTempo(), 0.0);
    // The filter comes before the activity notice, so a dropped message does not count as activity
    // either.
    EXPECT_EQ (listener.activity, 0);

    // With all channels: 120 bpm is 500 ms a quarter; the first tempo comes
    // with the quarter that ends three quarters after the first one ended.
    m.setMidiChannel (0);
    // Each stamp is worked out from the tick's number and not added up, so the rounding to whole
    // milliseconds never piles up.
    auto tick = [&m] (int i) { m.handleMidiMessage (juce::MidiMessage::midiClock(), 5000u + (uint32_t) (500 * i / 24)); };
    for (int i = 1; i <= 24 * 3; ++i)
        tick (i);
    EXPECT_EQ (m.getClockTempo(), 0.0); // three quarters: no time before the first
    for (int i = 24 * 3 + 1; i <= 24 * 4; ++i)
        tick (i);
    // Tick 24 falls at 5500 ms and tick 96 at 7000 ms: 1500 ms for three quarters is 500 ms each,
    // and 60000 / 500 is 120.
    EXPECT_NEAR (m.getClockTempo(), 120.0, 0.5);
    // A burst of ticks on one time stamp gives no infinite tempo.
    VeltrumMidiManager burst;
    for (int i = 0; i < 24 * 6; ++i)
        burst.handleMidiMessage (juce::MidiMessage::midiClock(), 7000u);
    EXPECT_EQ (burst.getClockTempo(), 0.0);

    // Notes and the wheel reach their listeners; velocity 0 is an off.
    m.addNoteListener (&listener, 60);
    m.addNoteListener (&listener, 60); // once only
    m.addPitchWheelListener (&listener);
    m.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    m.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0));
    m.handleMidiMessage (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100));
    m.handleMidiMessage (juce::MidiMessage::pitchWheel (1, 8192));
    // Each message appears once although the listener was added twice, and note 61 is absent
    // because the registration is for 60 alone.
    EXPECT_EQ (listener.notes, (std::vector<std::pair<int, int>> { { 60, 1 }, { 60, 0 } }));
    ASSERT_EQ (listener.pitch.size(), 1u);
    // The wheel is scaled by 16384, which makes 8192 exactly one half. Dividing by 16383 would
    // give about 0.50003 and fail this comparison.
    EXPECT_FLOAT_EQ (listener.pitch[0], 0.5f);
    // A single removal is enough after the double add, as the unchanged size below shows.
    m.removeNoteListener (&listener, 60);
    m.handleMidiMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    EXPECT_EQ (listener.notes.size(), 2u);
}

TEST (MidiManager, MappingFileRoundTripsAndTakesWhatThePartsWrite)
{
    ScratchFolder scratch;
    const auto file = scratch.file ("midi.prefs");
    {
        VeltrumMidiManager m;
        m.setMidiChannel (3);
        // Controllers and notes are assigned out of order here, 74 before 7 and 36 before 35, so
        // the ascending order checked below has to come from the writing.
        m.assignController (74, 191);
        m.assignController (7, 39);
        m.assignController (7, 40);
        m.assignNote (36, 2424 + 1);
        m.assignNote (35, 2424 + 15);
        ASSERT_TRUE (m.saveMapping (file));
    }
    const auto text = file.loadFileAsString();
    // Ascending controllers, then ascending notes, pads by index.
    const int cc7 = text.indexOf ("cc_number=\"7\""), cc74 = text.indexOf ("cc_number=\"74\"");
    const int n35 = text.indexOf ("note_number=\"35\""), n36 = text.indexOf ("note_number=\"36\"");
    // The closing quote in each search text keeps 7 from matching 74. A missing entry gives -1,
    // and the test on cc7 together with the rising chain rules that out for all four.
    EXPECT_TRUE (cc7 > 0 && cc7 < cc74 && cc74 < n35 && n35 < n36) << text;
    // The file holds a pad's index from 0 to 15 and not its control number: 2439 is written as 15.
    EXPECT_TRUE (text.contains ("prog_number=\"15\"")) << text;

    VeltrumMidiManager back;
    ASSERT_TRUE (back.loadMapping (scratch.file ("midi.prefs")));
    EXPECT_EQ (back.getMidiChannel(), 3);
    EXPECT_EQ (parametersMovedBy (back, 7), (std::vector<int> { 39, 40 }));
    EXPECT_EQ (back.getNoteOfControl (2424 + 15), 35);
    // The reloaded manager must produce the very same text, so anything lost or reordered on the
    // way in shows up here.
    EXPECT_EQ (back.mappingDocument(), text);

    // Incomplete entries are skipped; a root alone is an empty mapping with its channel.
    struct Case
    {
        const char* document;
        // The expected state after loading, where -1 means nothing is assigned. In the second
        // document only note 51 has both its numbers, the unknown element is passed over, and the
        // absent channel reads as 0.
        int channel, controllerOf39, noteOfPad2;
    } cases[] = {
        { "<VeltrumMidiMapping channel=\"5\"/>", 5, -1, -1 },
        { "<VeltrumMidiMapping><CC cc_number=\"1\"/><Note note_number=\"50\"/><CC param_number=\"39\"/>"
          "<Note note_number=\"51\" prog_number=\"2\"/><Other/></VeltrumMidiMapping>",
          0, -1, 51 },
        { "<VeltrumMidiMapping channel=\"16\"><CC cc_number=\"127\" param_number=\"39\"/></VeltrumMidiMapping>", 16, 127, -1 },
    };
    for (const auto& c : cases)
    {
        file.replaceWithText (c.document);
        // A new manager for each document, so no assignment carries over from the case before.
        VeltrumMidiManager m;
        ASSERT_TRUE (m.loadMapping (file)) << c.document;
        EXPECT_EQ (m.getMidiChannel(), c.channel) << c.document;
        EXPECT_EQ (m.getControllerOfParameter (39), c.controllerOf39) << c.document;
        EXPECT_EQ (m.getNoteOfControl (2424 + 2), c.noteOfPad2) << c.document;
    }
    VeltrumMidiManager none;
    // A file that does not exist makes the load fail, unlike a document with only a root.
    EXPECT_FALSE (none.loadMapping (scratch.file ("missing.prefs")));
}

TEST (MidiManager, DamagedMappingFilesAreKeptBesideAndTakeNothing)
{
    ScratchFolder scratch;
    const juce::String good = "<VeltrumMidiMapping channel=\"2\"><CC cc_number=\"74\" param_number=\"191\"/></VeltrumMidiMapping>";
    juce::String many = "<VeltrumMidiMapping>";
    // The remainder keeps each parameter number valid, 87 of them coming twice, so the number of
    // entries is the only thing wrong with this document.
    for (int i = 0; i < 3300; ++i)
        many << "<CC cc_number=\"1\" param_number=\"" << (i % 3213) << "\"/>";
    many << "</VeltrumMidiMapping>";
    struct Case
    {
        const char* what;
        juce::String text;
        const char* reason;
    } cases[] = {
        { "empty", "", "is empty" },
        { "truncated", good.substring (0, 40), "" },
        { "a controller beyond 127", "<VeltrumMidiMapping><CC cc_number=\"128\" param_number=\"1\"/></VeltrumMidiMapping>",
          "controller entry" },
        { "a parameter beyond 3212", "<VeltrumMidiMapping><CC cc_number=\"1\" param_number=\"3213\"/></VeltrumMidiMapping>",
          "controller entry" },
        { "a pad beyond 15", "<VeltrumMidiMapping><Note note_number=\"1\" prog_number=\"16\"/></VeltrumMidiMapping>",
          "note entry" },
        { "a negative note", "<VeltrumMidiMapping><Note note_number=\"-4\" prog_number=\"1\"/></VeltrumMidiMapping>",
          "note entry" },
        { "a huge number", "<VeltrumMidiMapping><CC cc_number=\"99999999999\" param_number=\"1\"/></VeltrumMidiMapping>",
          "controller entry" },
        { "no number", "<VeltrumMidiMapping><CC cc_number=\"x\" param_number=\"1\"/></VeltrumMidiMapping>", "controller entry" },
        { "a channel beyond 16", "<VeltrumMidiMapping channel=\"17\"/>", "channel" },
        { "huge counts", many, "more entries" },
        { "an unknown entity", "<VeltrumMidiMapping channel=\"&amp;&foo;\"/>", "" },
        { "a foreign document", "<PROPERTIES/>", "not a MIDI mapping" },
        { "not text", juce::String::fromUTF8 ("\xff\xfe<x>"), "" },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.file ("midi.prefs");
        // Clears away the copy kept by the previous case, so the one found below can only come
        // from this load.
        scratch.file ("midi.prefs.damaged").deleteFile();
        // These bytes are not valid UTF-8 and would not survive the way through a juce::String, so
        // this case is written as five raw bytes.
        if (c.text == juce::String::fromUTF8 ("\xff\xfe<x>"))
            file.replaceWithData ("\xff\xfe<x>", 5);
        else
            file.replaceWithText (c.text);
        VeltrumMidiManager m;
        m.assignController (10, 0); // what the manager had before stays
        juce::String logged;
        {
            // The capture covers the load alone, so the single line expected below is the load's
            // own.
            krmtest::LogCapture log;
            EXPECT_FALSE (m.loadMapping (file)) << c.what;
            logged = log.text();
        }
        // The damaged file is moved aside, not copied, which leaves its name free for the next
        // save.
        EXPECT_FALSE (file.exists()) << c.what;
        EXPECT_TRUE (scratch.file ("midi.prefs.damaged").existsAsFile()) << c.what;
        // The trailing line break is trimmed first, as it would otherwise count as a second, empty
        // line.
        EXPECT_EQ (juce::StringArray::fromLines (logged.trimEnd()).size(), 1) << c.what << ": " << logged;
        EXPECT_TRUE (logged.contains (c.reason)) << c.what << ": " << logged;
        EXPECT_EQ (m.getMidiChannel(), 0) << c.what;
        // The truncated document names 191 in its part that is cut off or incomplete; nothing may
        // be taken from a file that fails.
        EXPECT_EQ (m.getControllerOfParameter (191), -1) << c.what;
        EXPECT_EQ (m.getControllerOfParameter (0), 10) << c.what;
        // The next save writes a clean mapping.
        ASSERT_TRUE (m.saveMapping (file));
        VeltrumMidiManager again;
        EXPECT_TRUE (again.loadMapping (file)) << c.what;
    }
}

TEST (MidiManager, MenusAssignClearOrLeaveTheMapping)
{
    VeltrumMidiManager m;
    ListenerFake listener;
    m.addControllerAssignmentListener (&listener);
    m.addNoteAssignmentListener (&listener);
    {
        krmtest::ScriptedDialogs answers;
        // Item 1 is "none" and controller n is item n + 2, because 0 is kept for a dismissed menu.
        // Answers are used up in the order they are queued, one per menu shown.
        answers.then (2 + 74); // "74"
        answers.then (0);      // dismissed
        answers.then (1);      // "none"
        m.showControllerMenu (191);
        EXPECT_EQ (m.getControllerOfParameter (191), 74);
        m.showControllerMenu (191);
        EXPECT_EQ (m.getControllerOfParameter (191), 74);
        m.showControllerMenu (191);
        EXPECT_EQ (m.getControllerOfParameter (191), -1);
        const auto seen = answers.seen();
        ASSERT_EQ (seen.size(), 3u);
        // "none" and the 128 controllers from 0 to 127.
        ASSERT_EQ (seen[0].menuItems.size(), 129);
        EXPECT_EQ (seen[0].menuItems[0], "none");
        EXPECT_EQ (seen[0].menuItems[128], "127");
        m.showControllerMenu (-1); // no menu for no parameter
        EXPECT_EQ (answers.seen().size(), 3u);
    }
    // Two changes for three menus: dismissing tells the listener nothing, and clearing is reported
    // with -1 as the controller.
    EXPECT_EQ (listener.controllerChanges, (std::vector<std::pair<int, int>> { { 191, 74 }, { 191, -1 } }));
    {
        krmtest::ScriptedDialogs answers;
        answers.then (2 + 36);
        // "All" is item 1 here, so channel n is item n + 1 and the menu has 17 entries.
        answers.then (11); // channel 10
        m.showNoteMenu (2424 + 4);
        EXPECT_EQ (m.getNoteOfControl (2424 + 4), 36);
        EXPECT_EQ (m.showChannelMenu(), 10);
        const auto seen = answers.seen();
        ASSERT_EQ (seen.size(), 2u);
        ASSERT_EQ (seen[1].menuItems.size(), 17);
        EXPECT_EQ (seen[1].menuItems[0], "All");
    }
    EXPECT_EQ (listener.noteChanges, (std::vector<std::pair<int, int>> { { 2428, 36 } }));
}

// Edits on the message thread while the audio thread dispatches: every
// dispatch sees a whole table (the controller drives parameter 39 alone, or
// 39 and 40 together, never anything else), and the audio thread neither
// allocates, locks nor waits. Run under TSan for the race check.
TEST (MidiManager, EditsRaceFreeWithTheAudioThreadsReads)
{
    VeltrumMidiManager m;
    m.assignController (74, 39);
    m.assignNote (60, 2424);
    std::atomic<bool> done { false };
    // The audio thread counts bad dispatches instead of asserting, since reporting a failure there
    // would allocate inside the measured scope.
    std::atomic<int> torn { 0 };
    std::atomic<int> dispatches { 0 };
    // A plain object shared by two threads: the audio thread writes it before it ends, and the
    // test reads it only after the join.
    krmtest::RealtimeCounts counts;

    std::thread audio ([&] {
        ProcessorFake p;
        // Room is set aside before the measuring starts. Clearing a vector keeps its capacity, so
        // the recording itself never allocates in the loop.
        p.sets.reserve (4096);
        p.controls.reserve (4096);
        // The thread's first pass brings its stack and the tables' pages in:
        // those faults are the test's own, not the reads'.
        m.dispatchMappedController (p, 74, 100);
        m.dispatchMappedNote (p, 0x90, 60, 100, 0, 0);
        // Measuring starts after the warm-up calls and covers the whole loop, including the fake's
        // own recording.
        krmtest::RealtimeScope scope;
        while (! done.load())
        {
            p.sets.clear();
            p.controls.clear();
            m.dispatchMappedController (p, 74, 100);
            m.dispatchMappedNote (p, 0x90, 60, 100, 0, 0);
            // The two whole states: 39 alone, or 39 followed by 40. Anything else is a table seen
            // halfway through an edit.
            const bool whole = (p.sets.size() == 1 && p.sets[0].id == 39)
                               || (p.sets.size() == 2 && p.sets[0].id == 39 && p.sets[1].id == 40);
            if (! whole || p.controls.size() != 1 || m.getControllerLearnTarget() < -1)
                torn.fetch_add (1);
            dispatches.fetch_add (1);
        }
        counts = scope.counts();
    });
    for (int i = 0; i < 400; ++i)
    {
        // Even rounds add parameter 40 to controller 74 and odd rounds take it away, so the table
        // changes in each of the 400 rounds.
        if (i % 2 == 0)
            m.assignController (74, 40);
        else
            m.clearControllerOfParameter (40);
        // A learn begun and cancelled at once moves the learn target, which the audio thread also
        // reads, without ever changing the mapping.
        m.startControllerLearn (i % 100);
        m.cancelControllerLearn();
    }
    // The edits may finish before the audio thread has done much, so the test holds on until at
    // least 1000 dispatches have been checked.
    while (dispatches.load() < 1000)
        std::this_thread::yield();
    done.store (true);
    audio.join();
    EXPECT_EQ (torn.load(), 0);
    // Where the build does not count such calls, this check passes without saying anything about
    // them.
    EXPECT_TRUE (! krmtest::RealtimeScope::counting() || counts.none()) << counts.describe();
}
