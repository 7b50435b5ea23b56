// The kernel event dispatcher against a fake processor, UI event manager and
// editor: host gestures and undo steps of controller edits, the special
// switches, delivery order, event routing, pattern erase/copy and the
// recording snapshot. The message loop is the test's own thread.
#include "KernelFakes.h"
#include "kernel/KRMKernelEventDispatcher.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/VJGuiInterface.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace VELTRUM
{
namespace
{
using namespace KernelCommand;
using Clock = std::chrono::steady_clock;

// Event payloads are 32-bit words, so a float crosses the queue as its bit pattern, not as a
// rounded integer: 0.5f goes as 0x3F000000. The memcpy reads the bits without breaking the
// aliasing rules.
int32_t bitsOf (float v)
{
    int32_t b = 0;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

// Timers and posted messages are served only while this loop runs, so between two pumps a test can
// change the fakes without a JUCE callback getting in the way.
void pumpFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// The condition is tested before the first pump, so one that already holds returns at once. It is
// tested again after the deadline, so a change made in the last 5 ms slice still counts.
template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 5000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done() && Clock::now() < deadline)
        pumpFor (5);
    return done();
}

// The size is given in bytes, four for each payload word. A payload that makeSlot refuses is never
// sent, and false means that either the slot or the queue turned it down.
bool sendEvent (AudioKernelProxy& proxy, uint32_t header, std::vector<int32_t> payload)
{
    KernelCommandSlot slot;
    return AudioKernelProxy::makeSlot (slot, header, (int) (4 * payload.size()), payload.data()) && proxy.sendEvent (slot);
}

// The last two header bytes are zero unless an event uses them. MIDI activity does: b2 tells a
// controller (0) from a note (1) and b3 carries its number, so 0 and 7 are logged as "cc 7".
uint32_t product (int subId, int b2 = 0, int b3 = 0) { return makeHeader (kProductEvent, subId, b2, b3); }

//==============================================================================
struct RecordedAction final : KRMUndoableAction
{
    bool perform() override { return true; }
    bool undo() override { return true; }
    juce::String getActionName() const override { return name; }
    void setActionName (const juce::String& n) override { name = n; }

    juce::String name;
    // Stays -1 for pattern snapshots, which have no parameter; createParameterAction sets it.
    int id = -1;
    float newValue = 0, oldValue = 0;
    // Only compared as an address, to show which buffer a snapshot was built from; its bytes are
    // not read here.
    const uint8_t* source = nullptr;
    // Taken while the snapshot is made, so it shows whether the store still held its data then. A
    // snapshot taken after an erase could not be undone to anything useful.
    bool storeWasEmpty = false;
};

// Answers the dispatcher from plain fields that the tests set, and logs what it is asked to do.
// Checks compare whole logs, so an extra or misplaced call fails a test as surely as a missing
// one.
struct ProcessorFake final : KernelEventProcessor
{
    // Indexed by parameter id. Reads go through at(), so an id outside 0 to 3212 throws instead of
    // returning a stray value.
    std::vector<float> values = std::vector<float> (3213, 0.0f);
    std::vector<std::string> gestures, hostNotes;
    std::vector<int> clearedMarks;
    // Each undoable action adds one entry here and one to stepNames, but undo, redo and program
    // changes add only a name. The two indexes therefore match only in tests that send none of
    // those three.
    std::vector<std::unique_ptr<juce::UndoableAction>> steps;
    std::vector<juce::String> stepNames;
    // This set does not decide gestures: the bypass test expects ids 3, 4 and 109 to open one
    // although they are missing here. Id 40, whose edit leaves an undo step, is in it.
    std::set<int> reported { 40, 143 };
    KRMPatternRecallInfoReader store;
    // Even while a copy is at rest and odd while one is being written, as with the real copier.
    // Ignored once copier is set.
    uint32_t copySequence = 0;
    bool copyComplete = true;
    uint8_t copyBuffer[16] = {};
    // Raises the copy's sequence while a snapshot reads it, as a new post would.
    bool copyRewrittenDuringRead = false;
    // A real kernel's copier answers the copy questions when set; duringRead
    // runs while a snapshot reads the copy.
    KRMSoftwareKernel* copier = nullptr;
    std::function<void()> duringRead;

    ProcessorFake() { store.initialisePatternStore(); }

    // Gives null if the step is not a RecordedAction and throws if there is no step i, so tests
    // assert the number of steps first.
    RecordedAction* step (size_t i) const { return dynamic_cast<RecordedAction*> (steps.at (i).get()); }

    float getParameter (int id) override { return values.at ((size_t) id); }
    juce::String getParameterName (int id) override { return "P" + juce::String (id); }
    // std::to_string writes six decimals, so 0.25 for id 41 is logged as "41=0.250000".
    void notifyHostParameter (int id, float v) override { hostNotes.push_back (std::to_string (id) + "=" + std::to_string (v)); }
    bool isReportedParameter (int id) override { return reported.count (id) != 0; }
    void beginParameterChangeGesture (int id) override { gestures.push_back ("begin " + std::to_string (id)); }
    void endParameterChangeGesture (int id) override { gestures.push_back ("end " + std::to_string (id)); }
    void clearGestureMark (int id) override { clearedMarks.push_back (id); }
    // Takes ownership of the action. Unlike juce::UndoManager it does not call perform(), so the
    // tests see only what the dispatcher changed itself.
    void performUndoableAction (juce::UndoableAction* a, const juce::String& name) override
    {
        steps.emplace_back (a);
        stepNames.push_back (name);
    }
    void undo() override { stepNames.push_back ("<undo>"); }
    void redo() override { stepNames.push_back ("<redo>"); }
    void setCurrentProgram (int p) override { stepNames.push_back ("<program " + juce::String (p) + ">"); }
    KRMPatternRecallInfoReader* getPatternStore() override { return &store; }
    // Number, completeness and buffer must all come from the same source, or a snapshot would
    // check one copy and read another. So all three switch to the real kernel together.
    uint32_t patternCopySequence() override { return copier != nullptr ? copier->patternCopySequence() : copySequence; }
    bool isPatternCopyComplete() override { return copier != nullptr ? copier->isPatternCopyComplete() : copyComplete; }
    const uint8_t* patternCopyBuffer() override { return copier != nullptr ? copier->patternCopyBuffer() : copyBuffer; }
    KRMUndoableAction* createParameterAction (int id, float nv, float ov) override
    {
        auto* a = new RecordedAction();
        a->name = getParameterName (id);
        a->id = id;
        a->newValue = nv;
        a->oldValue = ov;
        return a;
    }
    KRMUndoableAction* createPatternSnapshot (const juce::String& name, const uint8_t* source) override
    {
        auto* a = new RecordedAction();
        a->name = name;
        a->source = source;
        a->storeWasEmpty = store.isPatternStoreEmpty();
        // Adding 2 keeps the number even, 8 becoming 10 for instance, so parity alone cannot
        // reveal the new copy. Only comparing the numbers from before and after the read does.
        if (copyRewrittenDuringRead)
            copySequence += 2;
        if (duringRead)
            duringRead();
        return a;
    }
    KRMUndoableAction* createPatternEditAction (const int32_t*, int) override { return nullptr; }
    KRMUndoableAction* createSongEditAction (const int32_t*, int) override { return nullptr; }
};

// The UI manager and the editor each hold their own instance, so the log that an entry lands in
// shows which of them the dispatcher chose.
struct MidiFake final : KernelEventMidiManager
{
    std::vector<std::string> log;
    void parameterChangedByKernel (int id, float) override { log.push_back ("param " + std::to_string (id)); }
    // The first raw byte is the status with its channel, so a note-on on the first channel, 0x90,
    // is logged as "midi 144".
    void midiFromKernel (const juce::MidiMessage& m) override { log.push_back ("midi " + std::to_string (m.getRawData()[0])); }
    void controllerLearned (int c) override { log.push_back ("cc " + std::to_string (c)); }
    void noteLearned (int n) override { log.push_back ("note " + std::to_string (n)); }
};

// Answers an edit end the way the kernel does when its value agrees.
struct UIFake final : KernelEventUIManager
{
    // Must be set before any edit can end, because sendEditEnd dereferences it.
    AudioKernelProxy* proxy = nullptr;
    MidiFake midi;
    std::vector<std::pair<int, float>> editEnds;
    std::vector<std::pair<int, int>> lanes;
    std::vector<std::string> calls;

    KernelEventMidiManager* getMidiManager() override { return &midi; }
    // The answer goes back through the event queue rather than by a direct call, so the dispatcher
    // has left this call before it learns that the edit settled. It echoes the value it was given,
    // which means the kernel agrees.
    bool sendEditEnd (int id, float v) override
    {
        editEnds.emplace_back (id, v);
        return sendEvent (*proxy, product (kEventEditSettled), { id, bitsOf (v) });
    }
    bool sendMotionLaneChanged (int t, int l) override
    {
        lanes.emplace_back (t, l);
        return true;
    }
    void programsReloaded (int m) override { calls.push_back ("reloaded " + std::to_string (m)); }
    void setKernelReady (int m) override { calls.push_back ("ready " + std::to_string (m)); }
    void loadStopAcknowledged() override { calls.push_back ("stopped"); }
    bool syncWithKernel() override { calls.push_back ("sync"); return true; }
    void storeDrumInUserPreset() override { calls.push_back ("store"); }
};

struct EditorFake final : VJGuiInterface, VJKernelListener
{
    MidiFake midi;
    std::vector<std::pair<int, int>> received; // (sub-id, first payload word)
    KernelEventMidiManager* getMidiManager() override { return &midi; }
    // The words start at the header here, without the length word of a slot, so the first payload
    // word is words[1]: product (46) with { 99 } is recorded as { 46, 99 }.
    void handleKernelMessage (int id, const int* words) override { received.emplace_back (id, words[1]); }
};

struct DispatcherFixture : ::testing::Test
{
    AudioKernelProxy proxy;
    ProcessorFake processor;
    UIFake ui;
    UIToUICmdSender sender;
    // Built in SetUp, once ui.proxy is set, and destroyed in TearDown while the proxy, sender, UI
    // and processor it was given still exist.
    std::unique_ptr<KRMKernelEventDispatcher> dispatcher;

    void SetUp() override
    {
        ui.proxy = &proxy;
        dispatcher = std::make_unique<KRMKernelEventDispatcher> (proxy, &sender, ui, processor);
    }
    void TearDown() override { dispatcher.reset(); }

    bool post (uint32_t header, std::vector<int32_t> payload = {}) { return sendEvent (proxy, header, std::move (payload)); }
    // Returns once the dispatcher tracks the id, so later value changes fall inside the edit. A
    // failed ASSERT leaves only this helper, not the calling test.
    void editStart (int id, float before, bool openGesture)
    {
        ASSERT_TRUE (post (product (kEventEditStart), { id, bitsOf (before), openGesture ? 1 : 0 }));
        ASSERT_TRUE (pumpUntil ([&] { return dispatcher->isTracking (id); }));
    }
};

//==============================================================================
TEST_F (DispatcherFixture, AControllerEditOpensOneGestureThatClosesAfterTheValueRestsWithOneUndoStep)
{
    processor.values[40] = 0.2f;
    editStart (40, 0.2f, true);
    EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin 40" }));

    auto lastChange = Clock::now();
    // The changes come 100 ms apart, too close together for the value to count as resting, so all
    // three belong to one edit. The undo step then spans 0.2 to 0.5 and the values between leave
    // no trace.
    for (float v : { 0.3f, 0.4f, 0.5f })
    {
        processor.values[40] = v;
        lastChange = Clock::now();
        pumpFor (100);
    }
    ASSERT_TRUE (pumpUntil ([&] { return processor.gestures.size() == 2; }, 4000));
    const auto rested = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - lastChange).count();

    EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin 40", "end 40" }));
    EXPECT_GE (rested, 400) << "the edit ends only once the value has stayed for a period";
    EXPECT_EQ (ui.editEnds, (std::vector<std::pair<int, float>> { { 40, 0.5f } }));
    ASSERT_EQ (processor.steps.size(), 1u);
    EXPECT_EQ (processor.step (0)->oldValue, 0.2f);
    EXPECT_EQ (processor.step (0)->newValue, 0.5f);
    EXPECT_EQ (processor.stepNames[0], "P40");
    EXPECT_FALSE (dispatcher->isTracking (40));

    // Longer than one timer period, so a timer still running would have sent a second edit end by
    // now.
    pumpFor (700);
    EXPECT_EQ (ui.editEnds.size(), 1u) << "the timer stopped with the edit";
}

TEST_F (DispatcherFixture, AnEditBackAtItsStartValueClosesItsGestureWithoutAnUndoStep)
{
    processor.values[40] = 0.2f;
    editStart (40, 0.2f, true);
    processor.values[40] = 0.6f;
    pumpFor (600); // one period sees the excursion
    EXPECT_TRUE (dispatcher->isGestureOpen (40));
    // The undo decision compares only the start and end values. Both are 0.2, so no step is made,
    // yet the host was told of a gesture and must still see it end.
    processor.values[40] = 0.2f;
    ASSERT_TRUE (pumpUntil ([&] { return processor.gestures.size() == 2; }, 4000));
    EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin 40", "end 40" }));
    EXPECT_TRUE (processor.steps.empty());
}

TEST_F (DispatcherFixture, AnEditTheKernelHasNotCaughtUpWithGoesOnFromTheKernelsValue)
{
    // The kernel answers the edit end with 83/34 (its value, no gesture flag):
    // the gesture stays open and the edit restarts from that value.
    processor.values[143] = 0.1f;
    editStart (143, 0.1f, true);
    ASSERT_TRUE (post (product (kEventEditStart), { 143, bitsOf (0.3f), 0 }));
    // Lets the restart arrive before the value moves. It carries no gesture flag, so no second
    // "begin 143" is expected.
    pumpFor (50);
    // The edit now rests at 0.3, which is also its new start value, so there is nothing to undo.
    // Had the first start value of 0.1 been kept, this would leave a step.
    processor.values[143] = 0.3f;
    ASSERT_TRUE (pumpUntil ([&] { return processor.gestures.size() == 2; }, 4000));
    EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin 143", "end 143" }));
    EXPECT_TRUE (processor.steps.empty()) << "the start value was overwritten by the kernel's";
}

TEST_F (DispatcherFixture, TheBypassSwitchesEndAtOnceAndCloseOnlyTheGesturesTheyGovern)
{
    struct Case
    {
        int governed, switchId;
    };
    // Switch 6 governs both 3 and 4, so each is run as its own case. The logs are cleared at the
    // top of the loop to keep one case out of the next.
    for (const Case c : { Case { 3, 6 }, Case { 4, 6 }, Case { 109, 110 } })
    {
        processor.gestures.clear();
        ui.editEnds.clear();
        processor.values[(size_t) c.governed] = 0.9f;
        editStart (c.governed, 0.4f, true);
        EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin " + std::to_string (c.governed) }));
        EXPECT_FALSE (dispatcher->isTimerRunning (c.governed)) << "no timer for the master filter and slicer ids";
        // Well over one timer period, so an edit end driven by a timer would have shown up by now.
        pumpFor (1100);
        EXPECT_TRUE (dispatcher->isGestureOpen (c.governed)) << c.governed << " closes only with its switch";
        EXPECT_TRUE (ui.editEnds.empty());

        // The switch turned on from off: the edit end goes at once.
        editStart (c.switchId, 0.0f, true);
        ASSERT_TRUE (pumpUntil ([&] { return ! ui.editEnds.empty(); }));
        // The test never sets values[switchId], which stays 0. The 1.0 therefore follows from the
        // start value of 0.0, as the opposite state of the switch.
        EXPECT_EQ (ui.editEnds, (std::vector<std::pair<int, float>> { { c.switchId, 1.0f } }));
        EXPECT_FALSE (dispatcher->isTimerRunning (c.switchId));
        ASSERT_TRUE (pumpUntil ([&] { return ! dispatcher->isGestureOpen (c.governed); }));
        // The switch's own edit start also carried the gesture flag, yet no "begin" for it is
        // expected; only the governed id has a gesture.
        EXPECT_EQ (processor.gestures, (std::vector<std::string> { "begin " + std::to_string (c.governed),
                                                                   "end " + std::to_string (c.governed) }));
    }
    EXPECT_TRUE (processor.steps.empty());
}

TEST_F (DispatcherFixture, OnlyEditsOfHostParametersWithTheFlagOpenAGesture)
{
    processor.values[2514] = 1.0f;
    editStart (2514, 1.0f, true); // beyond the host parameters
    processor.values[40] = 0.5f;
    editStart (40, 0.5f, false);  // host automation: no gesture back to the host
    ASSERT_TRUE (pumpUntil ([&] { return ui.editEnds.size() == 2; }, 4000));
    // Time for the settled answers to come back, since that is when a gesture would be closed.
    // Neither a begin nor an end may appear.
    pumpFor (50);
    EXPECT_TRUE (processor.gestures.empty());
}

//==============================================================================
TEST (KernelEventDispatcher, EventsFromAFullQueueArriveOnTheMessageThreadInOrderOnce)
{
    test::KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    // The queue (4096) and the reserve (1024) full before anyone reads.
    int posted = 0;
    // Each round fills the reserve and flushes it. Four rounds fill the queue with 4096 events and
    // the fifth finds no room and stays in the reserve, which makes 5120. The payload is the
    // running count, so order can be checked later.
    for (int round = 0; round < 5; ++round)
    {
        for (int i = 0; i < KernelMessenger::kEventSlots; ++i, ++posted)
            ASSERT_TRUE (kernel->postEvent (product (2), 4, &posted));
        kernel->flushEvents();
    }
    EXPECT_FALSE (kernel->postEvent (product (2), 4, &posted)) << "the reserve is full";

    // The dispatcher is created only after the queue is full, so it must also pick up events that
    // were waiting before it existed.
    ProcessorFake processor;
    UIFake ui;
    ui.proxy = kernel->getProxy();
    EditorFake editor;
    editor.addKernelListener (2, &editor);
    KRMKernelEventDispatcher dispatcher (*kernel->getProxy(), nullptr, ui, processor);
    dispatcher.setGuiInterface (&editor);

    const auto deadline = Clock::now() + std::chrono::seconds (60);
    while (editor.received.size() < (size_t) posted && Clock::now() < deadline)
    {
        // Events left in the reserve move on only when a flush finds room, so flushing has to
        // alternate with pumping, which lets the dispatcher empty the queue.
        kernel->flushEvents();
        pumpFor (5);
    }
    ASSERT_EQ (editor.received.size(), (size_t) posted);
    for (int n = 0; n < posted; ++n)
        ASSERT_EQ (editor.received[(size_t) n], std::make_pair (2, n)) << n;
    EXPECT_EQ (kernel->droppedEventCount(), 0u);
    EXPECT_TRUE (pumpUntil ([&] { return dispatcher.pendingMessages() == 0; }));
}

TEST_F (DispatcherFixture, EventsReachTheirReceiversWithAndWithoutAnEditor)
{
    EditorFake editor;
    editor.addKernelListener (46, &editor);
    // The id is split over two header bytes: 3169 is 0x0C61, so 0x61 goes first and 0x0C second.
    // Flag 1 is used for changes meant for the UI and flag 2 for those the host must hear of.
    auto parameterEvent = [] (int id, int flags) { return makeHeader (kParameterEvent, id & 0xFF, id >> 8, flags); };

    // No editor: only the always-broadcast ids reach the MIDI manager; the
    // host hears of every change flagged for it; nothing is relayed.
    post (parameterEvent (40, 1), { bitsOf (0.5f) });
    post (parameterEvent (3169, 1), { bitsOf (1.0f) });
    post (parameterEvent (41, 2), { bitsOf (0.25f) });
    post (makeHeader (kMidiEvent, 0x90, 60, 100));
    post (product (46));
    // The low byte comes first: 0x34 and 0x12 make 0x1234, reported as 4660. In the next event two
    // 0xFF bytes make 65535.
    post (makeHeader (kProgramsReloadedEvent, 0x34, 0x12, 0));
    post (makeHeader (kProgramsRunningEvent, 0xFF, 0xFF, 0));
    post (product (kEventLoadStopped));
    post (product (kEventSyncWithKernel));
    post (product (kEventStoreDrum));
    post (product (kEventUndoRedo), { 1 });
    post (product (kEventUndoRedo), { 0 });
    post (product (kEventSelectProgram), { 7 });
    // The program change was posted last and events are handled in order, so three names mean that
    // everything before it has been dealt with. Only then do the checks for absent calls prove
    // anything.
    ASSERT_TRUE (pumpUntil ([&] { return processor.stepNames.size() == 3; }));
    EXPECT_EQ (ui.midi.log, (std::vector<std::string> { "param 3169" }));
    EXPECT_EQ (processor.hostNotes, (std::vector<std::string> { "41=0.250000" }));
    EXPECT_EQ (ui.calls, (std::vector<std::string> { "reloaded 4660", "ready 65535", "stopped", "sync", "store" }));
    EXPECT_EQ (processor.stepNames, (std::vector<juce::String> { "<undo>", "<redo>", "<program 7>" }));
    EXPECT_TRUE (editor.received.empty());

    // With the editor: its MIDI manager gets the MIDI and learn events, and
    // every other 83 event goes to its kernel listeners.
    dispatcher->setGuiInterface (&editor);
    post (parameterEvent (40, 1), { bitsOf (0.5f) });
    post (makeHeader (kMidiEvent, 0x90, 60, 100));
    post (product (kEventMidiActivity, 0, 7));
    post (product (kEventMidiActivity, 1, 38));
    post (product (46), { 99 });
    // Event 46 was posted last, so its arrival shows that the MIDI and learn events before it have
    // been handled too.
    ASSERT_TRUE (pumpUntil ([&] { return ! editor.received.empty(); }));
    EXPECT_EQ (ui.midi.log, (std::vector<std::string> { "param 3169", "param 40" }));
    EXPECT_EQ (editor.midi.log, (std::vector<std::string> { "midi 144", "cc 7", "note 38" }));
    EXPECT_EQ (editor.received, (std::vector<std::pair<int, int>> { { 46, 99 } }));
    // The editor is local to this test while the dispatcher lives until TearDown, so the pointer
    // has to be taken back before the editor goes.
    dispatcher->setGuiInterface (nullptr);
}

// The kernel only counts what its output stage silenced; the line in the log is
// written here, on the message thread.
TEST_F (DispatcherFixture, TheOutputStagesSilencedCountGoesToTheLog)
{
    struct Lines final : juce::Logger
    {
        std::vector<juce::String> lines;
        void logMessage (const juce::String& message) override { lines.push_back (message); }
    } log;
    juce::Logger::setCurrentLogger (&log);
    // The payload holds the samples replaced in this report, the total since the start and the
    // number of blocks: 27, 90 and 1 in the expected line.
    post (product (kEventOutputSilenced), { 27, 90, 1 });
    // The result is kept rather than asserted here, because a failing ASSERT would return with the
    // global logger still pointing at a local object.
    const bool logged = pumpUntil ([&] { return ! log.lines.empty(); });
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_TRUE (logged);
    EXPECT_EQ (log.lines[0], "The output stage replaced 27 non-finite sample(s) by silence in 1 block(s); 90 since the instrument started");
}

//==============================================================================
TEST_F (DispatcherFixture, CopyEventsCopyPatternsAndBanksUnderTheirNames)
{
    auto& store = processor.store;
    store.setStepOn (0, 3, 5, 2, 100);
    // Parameter 2514 holds the current bank. The payload is made of pairs, a kind (2 for a
    // pattern, 3 for a bank) and an index, so { 2, 3, 2, 5 } names no bank and copies A4 to A6 in
    // bank 0.
    processor.values[2514] = 0.0f;
    post (product (kEventCopy), { 2, 3, 2, 5, 0, 0, 0, 0 });
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 1; }));
    EXPECT_EQ (processor.stepNames[0], "Copy Pattern A4 to A6");
    EXPECT_EQ (processor.step (0)->name, "Copy Pattern A4 to A6");
    EXPECT_EQ (store.getStepOn (0, 5, 5, 2), 100);
    EXPECT_TRUE (processor.step (0)->storeWasEmpty == false);

    // The current bank is now B, but the next copies name their banks themselves, so they must
    // still read from A.
    processor.values[2514] = 1.0f;
    post (product (kEventCopy), { 3, 0, 2, 3, 3, 2, 2, 9 });  // A4 to C10
    post (product (kEventCopy), { 3, 0, 3, 1, 0, 0, 0, 0 });  // bank A to B
    post (product (kEventCopy), { 2, 0, 3, 2, 0, 0, 0, 0 });  // no destination pattern: nothing
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 3; }));
    pumpFor (50);
    EXPECT_EQ (processor.stepNames, (std::vector<juce::String> { "Copy Pattern A4 to A6", "Copy Pattern A4 to C10", "Copy Bank A to B" }));
    EXPECT_EQ (store.getStepOn (2, 9, 5, 2), 100);
    EXPECT_EQ (store.getStepOn (1, 3, 5, 2), 100);
    // A6 was filled by the first copy, so finding it in bank B shows that the bank copy took the
    // whole bank, including earlier results.
    EXPECT_EQ (store.getStepOn (1, 5, 5, 2), 100);
}

TEST_F (DispatcherFixture, EraseEventsSnapshotFirstAnnounceTheLanesAndEraseUnderTheirNames)
{
    auto& store = processor.store;
    // Parameters 2514 and 2515 select bank 0 and pattern 1, that is A2, which is where pad and
    // motion erases act.
    processor.values[2514] = 0.0f;
    processor.values[2515] = 1.0f;
    // Puts a step and a motion point on pad index 2 of A2, and a step in bank C for the bank
    // erase. The mask bit must match the lane of the point, so lane 3 needs 1 << 3.
    auto fill = [&] {
        store.setStepOn (0, 1, 0, 2, 90);
        store.setLanePoint (0, 1, 2, 0, 3, 0, 0.5f);
        store.updateMotionMask (0, 1, 2, 0, 1ull << 3, 0.5f);
        store.setStepOn (2, 0, 0, 4, 90);
    };
    fill();
    // The first word picks what to erase: 1 a pad, 2 a pattern, 3 a bank, 4 a motion lane. The
    // second is an index from 0, so pad 2 is named "Pad 3".
    post (product (kEventErase), { 1, 2 });
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 1; }));
    EXPECT_EQ (processor.stepNames[0], "Erase Pad 3");
    EXPECT_FALSE (processor.step (0)->storeWasEmpty) << "the snapshot comes before the erase";
    EXPECT_EQ (ui.lanes, (std::vector<std::pair<int, int>> { { 2, 3 } }));
    EXPECT_EQ (store.getStepOn (0, 1, 0, 2), 0);

    // The pad erase emptied part of the data, so it is written again to give the next erases
    // something to remove.
    fill();
    const int laneId = KRMParameterIds::motionLaneEnableId (2, 3);
    post (product (kEventErase), { 4, laneId });
    post (product (kEventErase), { 2, 1 });
    post (product (kEventErase), { 3, 2 });
    post (product (kEventErase), { 2, 16 }); // no such pattern: nothing
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 4; }));
    pumpFor (50);
    EXPECT_EQ (processor.stepNames, (std::vector<juce::String> { "Erase Pad 3", "Erase Motion P" + juce::String (laneId),
                                                                 "Erase Pattern A2", "Erase Bank C" }));
    EXPECT_FALSE (store.trackHasLaneData (0, 1, 2, 3));
    EXPECT_EQ (store.getStepOn (0, 1, 0, 2), 0);
    EXPECT_EQ (store.getStepOn (2, 0, 0, 4), 0);
}

TEST_F (DispatcherFixture, ResendingMotionLanesNamesOnlyLanesWithData)
{
    auto& store = processor.store;
    store.setLanePoint (1, 2, 4, 0, 7, 0, 0.25f);
    store.updateMotionMask (1, 2, 4, 0, 1ull << 7, 0.25f);
    store.setLanePoint (1, 2, 9, 3, 30, 1, 0.75f);
    store.updateMotionMask (1, 2, 9, 3, 1ull << 30, 0.75f);
    dispatcher->resendMotionLanes (false, 0, 16, 1, 2);
    EXPECT_TRUE (ui.lanes.empty());
    dispatcher->resendMotionLanes (true, 0, 16, 1, 2);
    EXPECT_EQ (ui.lanes, (std::vector<std::pair<int, int>> { { 4, 7 }, { 9, 30 } }));
    ui.lanes.clear();
    // The end of the track range is exclusive: 5 to 9 covers tracks 5 to 8, so neither track 4 nor
    // track 9, which both have data, is named.
    dispatcher->resendMotionLanes (true, 5, 9, 1, 2);
    EXPECT_TRUE (ui.lanes.empty());
}

//==============================================================================
TEST_F (DispatcherFixture, TheRecordingUndoStepIsBuiltOnlyFromACompleteCopy)
{
    // Complete at once.
    processor.copySequence = 4;
    post (product (kEventRecordingStarted));
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 1; }));
    EXPECT_EQ (processor.stepNames[0], "Record Session");
    // The step must be built from the finished copy, not from the live store, which recording goes
    // on changing.
    EXPECT_EQ (processor.step (0)->source, processor.copyBuffer);

    // Still copying: the message thread goes on, and the step follows once the copy is done.
    processor.copySequence = 5;
    processor.copyComplete = false;
    post (product (kEventRecordingStarted));
    pumpFor (250);
    EXPECT_EQ (processor.steps.size(), 1u);
    processor.copySequence = 6;
    processor.copyComplete = true;
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 2; }));

    // Never complete within the ten checks: no step.
    processor.copySequence = 7;
    processor.copyComplete = false;
    post (product (kEventRecordingStarted));
    // Long enough for all ten checks to run out. The copy finishing afterwards must not bring the
    // abandoned step back, which the next 300 ms would show.
    pumpFor (1400);
    processor.copySequence = 8;
    processor.copyComplete = true;
    pumpFor (300);
    EXPECT_EQ (processor.steps.size(), 2u);

    // Rewritten while the snapshot read it: no step.
    processor.copyRewrittenDuringRead = true;
    post (product (kEventRecordingStarted));
    pumpFor (300);
    EXPECT_EQ (processor.steps.size(), 2u);
}

// The kernel's copier held half way: its sequence number is odd, and a
// recording snapshot neither takes the copy while it is written nor keeps one
// that a new copy began to overwrite while the snapshot read it.
TEST_F (DispatcherFixture, ARecordingSnapshotNeverKeepsACopyTheCopierIsWriting)
{
    test::KernelPtr kernel (KRMSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    ASSERT_TRUE (kernel->isPatternCopierRunning());
    kernel->setPatternInfoReader (&processor.store);
    processor.copier = kernel.get();

    // The hook runs on the copier's thread while the test changes this flag on its own, hence the
    // atomic.
    std::atomic<bool> hold { true };
    // The copier signals entered once it is inside a copy, and the test signals release to let it
    // go on. Waits on both sides are limited to 10 seconds, so a failure cannot hang the run.
    juce::WaitableEvent entered, release;
    kernel->setPatternCopyHook ([&] {
        if (! hold.load())
            return;
        entered.signal();
        release.wait (10000);
    });
    // An old signal is cleared before posting, so a true result means that this copy has reached
    // the hook and is now held there.
    auto postAndHold = [&] {
        entered.reset();
        kernel->postPatternCopy();
        return entered.wait (10000);
    };

    // Held while it writes: the reader sees an odd number and no complete copy.
    ASSERT_TRUE (postAndHold());
    EXPECT_EQ (kernel->patternCopySequence() % 2, 1u);
    EXPECT_FALSE (kernel->isPatternCopyComplete());
    post (product (kEventRecordingStarted));
    pumpFor (300);
    EXPECT_TRUE (processor.steps.empty()) << "no step from a copy being written";
    // Cleared before the release, so that if the copier enters the hook again it passes straight
    // through instead of stopping once more.
    hold = false;
    release.signal();
    // A slow copy (a sanitizer build) may outlast the snapshot's checks:
    // then the next recording pass takes it.
    ASSERT_TRUE (pumpUntil ([&] { return kernel->isPatternCopyComplete(); }, 30000));
    // The pass that saw the copy being written may still take it on a later
    // round (on a loaded machine that can be well after the copy ends): wait
    // for it before starting a second pass, or both passes make a step.
    pumpUntil ([&] { return ! processor.steps.empty(); }, 1000);
    if (processor.steps.empty())
        post (product (kEventRecordingStarted));
    ASSERT_TRUE (pumpUntil ([&] { return processor.steps.size() == 1; }))
        << "the step follows the finished copy; steps " << processor.steps.size();
    EXPECT_EQ (kernel->patternCopySequence() % 2, 0u);

    // A new copy starts while the snapshot reads the last one.
    hold = true;
    // A release left over from the first part would let the copier run straight through the second
    // hold.
    release.reset();
    bool held = false;
    // Runs on the message thread in the middle of the snapshot and returns only once the copier is
    // held in a new copy. The number has therefore certainly changed before the dispatcher looks
    // at it again.
    processor.duringRead = [&] { held = postAndHold(); };
    post (product (kEventRecordingStarted));
    pumpFor (300);
    // Without this check, the missing step below could just as well mean that no snapshot was ever
    // attempted.
    EXPECT_TRUE (held);
    EXPECT_EQ (processor.steps.size(), 1u) << "the copy changed under the read: no step";
    processor.duringRead = nullptr;
    hold = false;
    release.signal();
    // The copier has to leave the hook before it is removed, because the hook refers to the flag
    // and events of this test, which are destroyed before the kernel.
    ASSERT_TRUE (pumpUntil ([&] { return kernel->isPatternCopyComplete(); }, 30000));
    kernel->setPatternCopyHook (nullptr);
}

} // namespace
} // namespace VELTRUM
