// The UI event manager's loads: the loader starters, the reload handshake
// with the kernel and its retry, the sample loads with their refusals and
// the fit of a drum's macros to its samples.
#include "UIEventManagerFixture.h"

#include "kernel/KRMParameterIds.h"

#include <algorithm>
#include <functional>

using namespace VELTRUM;
using namespace VELTRUM::uievent_test;
namespace kc = VELTRUM::KernelCommand;

namespace
{
//==============================================================================
// Loads and the handshake

TEST_F (UIEventManagerTest, EachLoadActionSendsItsCommandStreamAndStartsItsLoader)
{
    // The mask has one bit per drum, bit 0 for drum 0, so 0xFFFF reports all sixteen as ready and
    // 0x7FFF still lacks drum 15.
    auto ready = [] (KRMUIEventManager& m) { m.setKernelReady (0xFFFF); };
    // An expected stream starts with its length in bytes, then the header word and its payload: 4
    // is a header alone, 8 a header and one word, 28 a header and six words. The program number is
    // the drum index plus one, and 0 stands for the whole kit, so a request for drum 3 is expected
    // as reload (4).
    auto reload = [] (int program) { return std::vector<uint32_t> { 4, hdr (33, program | 0x80) }; };
    auto started = [this] (std::vector<std::string> expected) { EXPECT_EQ (library.started, expected); };
    // A drum's six layers' window and level ids, each to its own value.
    auto forLayerSettings = [] (int drum, const std::function<void (int)>& each) {
        // Each entry is the id of drum 0, layer 0 for one setting, and the drums follow in blocks
        // of one id per layer. With six layers, drum 3 covers first + 18 to first + 23.
        for (int first : KRMParameterIds::kLayerSettingFirst)
            for (int layer = 0; layer < KRMParameterIds::kLayersPerDrum; ++layer)
                each (first + KRMParameterIds::kLayersPerDrum * drum + layer);
    };
    // A case gives its name, the action, the command streams it must send, a check of the fakes
    // and, where needed, a setup that prepares the manager or the store before the action. An
    // empty stream list is an expectation too: the action must send nothing.
    const std::vector<ActionCase> cases = {
        { "sample cleared: no stream, the kit forgets the name", [] (auto& m) { m.clearSample (2, 1); },
          { { 28, hdr (211, 14, 28, 0), 2 | 1 << 8, 0, 0, 0, 0, 0 } },
          [this] {
              // The kit's attribute keys are built as drum index, name, layer index, so this is
              // drum 2, layer 1. The command packs the same pair into its first payload word as 2
              // | 1 << 8.
              EXPECT_EQ (library.attributes["2SAMPLE_PATH_1"], "");
              EXPECT_EQ (library.attributes["2SAMPLE_PACKED_1"], "False");
          } },
        { "generator change: the default patch, open sample windows at unity and a reload of the drum",
          [] (auto& m) { m.setDrumGenerator (3, 2); }, { reload (4) },
          [=] {
              EXPECT_EQ (images.loadedDefault, 42);
              // The setup fills these ids with 0.25, so a default found here must have been
              // written by the generator change and can't be left over from an untouched store.
              forLayerSettings (3, [this] (int id) { EXPECT_FLOAT_EQ (store.values[id], KRMParameterIds::defaultValue (id)) << id; });
          },
          [=] (auto& m) {
              ready (m);
              // Values the drum kept from its old patch.
              forLayerSettings (3, [this] (int id) { store.values[id] = 0.25f; });
          } },
        { "generator change before the kernel is ready: deferred", [] (auto& m) { EXPECT_FALSE (m.setDrumGenerator (3, 2)); },
          {}, [this] { EXPECT_EQ (images.loadedDefault, -1); } },
        { "kit sync: all programs", [] (auto& m) { m.syncWithKernel(); }, { reload (0) }, {}, ready },
        { "instrument load: the loader, no command yet", [] (auto& m) { m.loadInstrument (5, 0, 3); }, {},
          [=] { started ({ "instrument 5 0 3 kind 1" }); } },
        { "the loader's refresh after an instrument load reloads the target",
          [] (auto& m) { m.presetFilterManagerChanged (13, 3, -1); }, { reload (4) },
          [this] { EXPECT_EQ (library.refreshed, (std::vector<int> { 3 })); },
          [ready] (auto& m) { ready (m); m.loadInstrument (5, 0, 3); } },
        { "drum preset of a filter manager's entry", [] (auto& m) { m.loadInstrumentIntoDrum (7, 2, nullptr); }, {},
          [=] { started ({ "entry 7 into 2" }); } },
        { "copy", [] (auto& m) { m.copyInstrument (2, 9); }, {}, [=] { started ({ "instrument -1 2 9 kind 2" }); }, ready },
        { "move: the refresh moves the drum and reloads both",
          [] (auto& m) { m.moveInstrument (1, 2); m.presetFilterManagerChanged (13, 1, 2); }, { reload (2), reload (3) },
          [=] {
              // The first number is -1 where a load names its source (5 in the instrument load
              // above), because a copy, move or swap works within the kit. The kinds seen in these
              // cases are 1 for a load, 2 for a copy, 3 for a move and 4 for a swap.
              started ({ "instrument -1 1 2 kind 3" });
              EXPECT_EQ (library.drumMoves, (std::vector<std::pair<int, int>> { { 1, 2 } }));
          },
          ready },
        { "swap: both reloaded, nothing moved", [] (auto& m) { m.swapInstruments (0, 1); m.presetFilterManagerChanged (13, 0, 1); },
          { reload (1), reload (2) },
          [=] {
              // A swap sends the same refresh message as a move, with two drums in it. What
              // differs is the kind of the job that was started, and that decides whether the
              // kit's drum is moved as well.
              started ({ "instrument -1 0 1 kind 4" });
              EXPECT_TRUE (library.drumMoves.empty());
          },
          ready },
        { "preset load: the refresh reloads the kit", [] (auto& m) { m.loadPreset (0, 3, false); m.presetFilterManagerChanged (13, 0, -1); },
          { reload (0) }, [=] { started ({ "preset 3" }); }, ready },
        { "kit undo", [] (auto& m) { m.restoreKitFromUndo(); }, { reload (0) },
          [=] {
              // An undo needs no refresh message from the loader: the action alone starts the job,
              // refreshes and sends the reload. The refresh value -1 means the whole kit.
              started ({ "undo" });
              EXPECT_EQ (library.refreshed, (std::vector<int> { -1 }));
          },
          ready },
        { "instrument undo", [] (auto& m) { m.restoreInstrumentFromUndo (6); }, { reload (7) },
          [=] {
              started ({ "undo" });
              // The refresh takes the drum index, 6, while the reload command carries the program
              // number, 7.
              EXPECT_EQ (library.refreshed, (std::vector<int> { 6 }));
          },
          ready },
        { "dropped files: sample patches and a kit reload",
          [] (auto& m) { m.loadSampleFilesIntoKit ({ juce::File ("/s/a.wav"), juce::File ("/s/b.wav") }); }, { reload (0) },
          [this] {
              // Two files fit into the six layers of drum 0, so a single sample patch is made, for
              // program 1, and the second file becomes that drum's layer 1.
              EXPECT_EQ (images.samplePatches, (std::vector<int> { 1 }));
              EXPECT_EQ (library.attributes["0SAMPLE_PATH_1"], "/s/b.wav");
          },
          ready },
        { "project save: the saver, no command",
          [] (auto& m) { EXPECT_TRUE (m.savePreset (FakeLibrary::project(), true, true)); }, {},
          [=] { started ({ "saver with samples made current" }); } },
        { "patterns into the playing pattern: the motion lanes are renewed",
          [] (auto& m) { EXPECT_TRUE (m.loadPatternPreset (5, nullptr, 0, 1, 2, 3)); }, { { 4, hdr (83, 44, 16, 39) } },
          [=] { started ({ "patterns 5 0 1 2 3" }); },
          [this] (auto&) {
              // Ids 2514 and 2515 hold the playing bank and pattern. The load's target is bank 1,
              // pattern 3, so both match and the notice is sent. The next case targets pattern 4
              // in the same bank and stays silent; a bank load compares the bank alone.
              store.values[2514] = 1.0f;
              store.values[2515] = 3.0f;
          } },
        { "patterns into another pattern of the playing bank: no notice",
          [] (auto& m) { m.loadPatternPreset (5, nullptr, 0, 1, 2, 4); }, {}, {},
          [this] (auto&) { store.values[2514] = 1.0f; } },
        { "bank into the playing bank", [] (auto& m) { EXPECT_TRUE (m.loadBankPreset (6, nullptr, 0, 2)); },
          { { 4, hdr (83, 44, 16, 39) } }, [=] { started ({ "bank 6 0 2" }); },
          [this] (auto&) { store.values[2514] = 2.0f; } },
        { "preset loaded: kit sync, the sent resets and the undo history cleared",
          [] (auto& m) { m.presetFilterManagerChanged (9, 0, 0); },
          { reload (0), { 8, hdr (140, 2524 & 0xFF, 2524 >> 8, 8 | 16), 0 }, { 8, hdr (140, 3160 & 0xFF, 3160 >> 8, 1 | 8 | 16), 0 } },
          [this] {
              // The check is for presence, since a reset writes its id into the store. 2524 and
              // 3160 are there already from the setup, so their resets are proved by the two
              // streams above, which carry the value 0.
              for (int id : { 105, 2527, 2524, 3160, 2505, 1490 })
                  EXPECT_EQ (store.values.count (id), 1u) << id;
              EXPECT_EQ (library.undoCleared, 1);
              EXPECT_EQ (library.refreshed, (std::vector<int> { -1 }));
          },
          [this, ready] (auto& m) {
              ready (m);
              store.values[2524] = 1.0f;
              store.values[3160] = 0.5f;
          } },
    };
    // Cases without a ready setup run against a kernel that has not reported in, which is how the
    // deferred generator change gets its empty stream list.
    runActions (cases);
}

// A request made too early returns false but is kept, and retryPendingRequest() runs it again from
// the start. The default patch is therefore loaded at the retry and not at the first call.
TEST_F (UIEventManagerTest, ARequestWaitsForTheKernelAndIsRetriedUntilItIsReady)
{
    EXPECT_FALSE (manager.setDrumGenerator (3, 2)) << "kernel not ready";
    EXPECT_TRUE (drain().empty());
    EXPECT_TRUE (manager.isRetryScheduled());

    // The request concerns drum 3, whose bit is set here, yet it still waits: the check is for the
    // full mask and not for the drum's own bit.
    manager.setKernelReady (0x7FFF); // one program still missing
    manager.retryPendingRequest();
    EXPECT_TRUE (drain().empty());

    manager.setKernelReady (0xFFFF);
    manager.retryPendingRequest();
    EXPECT_EQ (images.loadedDefault, 42);
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    // words[1] of a queue slot is the command header and the payload starts at words[2]. Drum 3 is
    // program 4.
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 4 | 0x80));
    // The pending reload is non-zero from the moment the command is sent until the kernel's answer
    // arrives; 0 means nothing is awaited.
    EXPECT_EQ (manager.getPendingReload(), 4);

    // The kernel answers: the program is pushed whole, then made ready.
    manager.programsReloaded (1 << 3);
    // The answer names drums by bit, so program 4 comes back as 1 << 3. Mixing up the bit and the
    // program number would finish the wrong drum.
    EXPECT_EQ (manager.getPendingReload(), 0);
    slots = drain();
    ASSERT_GE (slots.size(), 3u);
    EXPECT_EQ (kc::headerCode (slots[0].header()), 71);
    // The order matters in this comparison: the program's image goes first and its connections
    // after it.
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 4", "connections 4" }));
    bool ready = false;
    // The start command is searched for in the whole stream, because the number of slots the push
    // takes is not fixed here, only that there are at least three.
    for (auto& s : slots)
        ready = ready || s.header() == hdr (35, 4 | 0x80);
    EXPECT_TRUE (ready);
}

// The kernel's answer arrives while the queue can't take the push. The manager must neither stay
// busy nor forget the kit, so it ends the load, schedules a retry and later begins again with a
// fresh reload command.
TEST_F (UIEventManagerTest, AKitLoadIntoAFullQueueIsPushedAgainOnceTheQueueHasRoom)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.syncWithKernel());
    drain();
    // The drain above removes the reload command first, then the queue is filled, so it is the
    // push after the answer that finds no room and not the request itself.
    fillQueue();
    manager.programsReloaded (0xFFFF);
    EXPECT_EQ (manager.getPendingReload(), 0);
    EXPECT_FALSE (manager.isLoadBusy());
    EXPECT_TRUE (manager.isRetryScheduled());

    drain();
    // The first attempt may have recorded pushes before it ran out of room. Clearing them makes
    // the count below describe the second attempt alone.
    images.pushes.clear();
    manager.retryPendingRequest();
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 0x80)) << "the kit is reloaded";
    manager.programsReloaded (0xFFFF);
    // The top program and all sixteen drums, each with its connections.
    ASSERT_EQ (images.pushes.size(), 1u + 2u * 16u);
    EXPECT_EQ (images.pushes.front(), "program 0");
    EXPECT_EQ (images.pushes.back(), "connections 16");
    // Once everything went through, no further retry may be left, or the kit would be reloaded
    // again and again.
    EXPECT_FALSE (manager.isRetryScheduled());
}

TEST_F (UIEventManagerTest, AFinishedKitLoadShowsTheHostEveryMainValue)
{
    store.values[2374] = 0.5f;
    store.values[40] = 0.25f;
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.syncWithKernel());
    manager.programsReloaded (0xFFFF);
    EXPECT_FALSE (manager.isLoadBusy());
    // count() is used because operator[] would add the very entry whose absence is checked. In the
    // lines below a missing entry would appear as { 0, 0 } and fail the comparison.
    EXPECT_EQ (hostMap.entries.count (2375), 0u);
    EXPECT_EQ (hostMap.entries[2374], (std::pair<float, int> { 0.5f, 13 })) << "no target: the plain display type";
    // The store holds a position from 0 to 1, while the host is shown the target's own unit: 0.25
    // * 16256 = 4064, with the target's display type 7 in place of the plain 13.
    EXPECT_EQ (hostMap.entries[40], (std::pair<float, int> { 4064.0f, 7 })) << "converted by its first target";
    EXPECT_EQ (hostMap.entries[2497].second, 13) << "the last value sent";
}

TEST_F (UIEventManagerTest, SwappingTwoProgramsFinishesBothOnOneAnswer)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.swapInstruments (0, 1));
    EXPECT_EQ (library.started, (std::vector<std::string> { "instrument -1 0 1 kind 4" }));
    // The loader's message names both drums, and one pending reload then covers them together.
    manager.presetFilterManagerChanged (13, 0, 1);
    EXPECT_EQ (manager.getPendingReload(), 3);
    drain();
    // Bits 0 and 1 answer for drums 0 and 1 at once. The loader must be told a single time that it
    // is finished, not once per program.
    manager.programsReloaded (0x0003);
    EXPECT_EQ (manager.getPendingReload(), 0);
    EXPECT_EQ (library.finished, 1);
    EXPECT_FALSE (manager.isLoadBusy());
}

TEST_F (UIEventManagerTest, ASecondLoadWhileTheFirstRunsIsRefused)
{
    // Starting a loader doesn't need a ready kernel, unlike a copy, which is deferred until then.
    // So these refusals come from the busy flag alone.
    EXPECT_TRUE (manager.loadInstrument (5, 0, 3));
    EXPECT_FALSE (manager.loadInstrument (6, 0, 4));
    // Saving shares the busy flag with loading: a save during a load is refused here, and a load
    // during a save further down.
    EXPECT_FALSE (manager.savePreset (FakeLibrary::project(), false, false));
    EXPECT_EQ (library.started.size(), 1u);

    // The saver clears the flag when it is done.
    manager.clearLoadBusy();
    // The refusal must also leave the flag clear. If it were taken before the null check and kept,
    // the valid save below would be refused.
    EXPECT_FALSE (manager.savePreset (nullptr, false, false)) << "no preset, no save";
    EXPECT_FALSE (manager.isLoadBusy());
    EXPECT_TRUE (manager.savePreset (FakeLibrary::project(), false, false));
    EXPECT_FALSE (manager.loadPreset (0, 2, false));
    manager.clearLoadBusy();
    EXPECT_TRUE (manager.loadPreset (0, 2, false));
}

// A load's job hands its busy state back when it ends, however it ended. The
// end frees the state that job took and no later one, and not while a reload
// the job asked for still runs; a load whose job never started leaves
// nothing busy.
TEST_F (UIEventManagerTest, AJobsEndFreesOnlyItsOwnBusyStateAndNotWhileItsReloadRuns)
{
    manager.setKernelReady (0xFFFF);
    ASSERT_TRUE (manager.loadInstrument (5, 0, 3));
    // The ticket identifies the busy state taken by this one job. A job passes its ticket back at
    // its end, which lets the manager tell a late end from the current one.
    const int first = manager.getBusyTicket();
    manager.endLoadBusy (first); // its change never came
    EXPECT_FALSE (manager.isLoadBusy());

    // The copy takes a new busy state, so the ticket kept in first is out of date from here on.
    ASSERT_TRUE (manager.copyInstrument (0, 4));
    manager.endLoadBusy (first); // the first job's late end
    EXPECT_TRUE (manager.isLoadBusy()) << "a later load's state is not the first job's";
    manager.presetFilterManagerChanged (13, 4, -1);
    ASSERT_NE (manager.getPendingReload(), 0);
    // The ticket is the right one this time, but the refresh above has sent a reload of drum 4.
    // The state is then freed by the kernel's answer and not by the end of the job.
    manager.endLoadBusy (manager.getBusyTicket());
    EXPECT_TRUE (manager.isLoadBusy()) << "the reload the copy asked for still runs";
    manager.programsReloaded (1 << 4);
    EXPECT_FALSE (manager.isLoadBusy());

    // From here the library starts no job, so no job's end could ever free the busy state; the
    // starter has to give it back itself.
    library.startNothing = true;
    // The unary plus turns each lambda into a plain function pointer. Without it the three have
    // different types and the braced list can't be deduced.
    for (auto start : { +[] (KRMUIEventManager& m) { return m.loadPreset (1, 2, false); },
                        +[] (KRMUIEventManager& m) { return m.loadInstrument (2, 0, 1); },
                        +[] (KRMUIEventManager& m) { return m.swapInstruments (0, 1); } })
    {
        EXPECT_FALSE (start (manager)) << "no job runs";
        // This check also keeps the loop honest: a flag left set would make the next start return
        // false for the wrong reason.
        EXPECT_FALSE (manager.isLoadBusy()) << "and none is left to end the state";
    }
}

TEST_F (UIEventManagerTest, TheEditorHearsBrowseMessagesAndARunningExportFollowsIt)
{
    struct Listener : VJGuiMessageListener
    {
        std::vector<std::pair<juce::String, int>> heard;
        void handleGuiMessage (int, VJGuiMessage* m) override
        {
            // The listener gets a base pointer, so the cast checks that a browse message really
            // carries strings and ints before the first of each is read.
            auto* text = dynamic_cast<VJGuiMessageWithMultipleString*> (m);
            ASSERT_NE (text, nullptr);
            heard.push_back ({ text->strings[0], text->ints[0] });
        }
    } listener;
    FakeEditor editor;
    editor.addGuiMessageListener (KRMUIEventManager::kBrowseMessage, &listener);
    // The listener is reached through JUCE's message loop, which doesn't run by itself in a test,
    // so it is run for 20 ms before each check.
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); };

    // A message posted without an editor is dropped and not kept for later: only "Kits" is heard
    // after the editor is set.
    manager.postBrowseMessage ("no editor yet", 1);
    std::vector<std::string> events;
    // The exporter is told the editor's state as soon as it is handed over, which gives the first
    // "no editor" in the list below. It writes into events by reference, so that vector has to
    // outlive it.
    manager.setAudioExporter (std::make_unique<FakeExport> (events));
    manager.setEditor (&editor);
    manager.postBrowseMessage ("Kits", 4);
    pump();
    EXPECT_EQ (listener.heard, (std::vector<std::pair<juce::String, int>> { { "Kits", 4 } }));

    manager.setEditor (nullptr);
    manager.postBrowseMessage ("closed", 2);
    pump();
    EXPECT_EQ (listener.heard.size(), 1u);

    manager.stopAudioExport();
    // The order is part of the check: the two editor changes are passed on, then the export is
    // stopped with 1000, and it is deleted only after that.
    EXPECT_EQ (events, (std::vector<std::string> { "no editor", "editor", "no editor", "stop 1000", "deleted" }));
    manager.stopAudioExport(); // none left: nothing
    EXPECT_EQ (events.size(), 5u);

    manager.storeDrumInUserPreset();
    EXPECT_EQ (library.storedDrums, 1);
    // The editor was given a raw pointer to a local object, so the listener is taken out before
    // either of them goes out of scope.
    editor.removeGuiMessageListener (KRMUIEventManager::kBrowseMessage, &listener);
}

// Drum 2 (program 3): Envelope 1 (slot 14) drives Vca 2 (slot 21, instance 1).
class UIEventManagerFitTest : public UIEventManagerTest
{
protected:
    static constexpr int kDrum = 2, kProgram = 3;
    // A program's block starts with 4 words, then come 56 per macro, which is four targets of 14
    // words. Macro 3, target 2 begins at word 4 + 168 + 28 = 200.
    int16_t* target (int macro, int t) { return images.specBlocks[kProgram] + 4 + 56 * macro + 14 * t; }
    void setTarget (int macro, int t, int active, int type, int instance, int parameter)
    {
        // Word 0 marks the target as active, words 3 to 5 name the module type, instance and
        // parameter, and words 7 and 8 are the two ends of the macro's range.
        int16_t* w = target (macro, t);
        w[0] = (int16_t) active;
        w[1] = 7;
        w[2] = 0;
        w[3] = (int16_t) type;
        w[4] = (int16_t) instance;
        w[5] = (int16_t) parameter;
        // 1000 and 2000 serve as marks: a target that still shows them after a fit was left alone.
        w[7] = 1000;
        w[8] = 2000;
    }
    std::vector<int> range (int macro, int t) { return { target (macro, t)[0], target (macro, t)[5], target (macro, t)[7], target (macro, t)[8] }; }
    // Positions from 0 to 1 map to 0 to 16256. The cast cuts off the fraction, and the expected
    // values depend on that.
    static int scaled (float position) { return (int) (position * 16256.0f); }

    void SetUp() override
    {
        UIEventManagerTest::SetUp();
        // The instance that gets fitted goes with the driven slot: slot 21 belongs to targets of
        // instance 1 here, and slot 20 to instance 0 in the sample drum's fit test below. Changing
        // the slot alone would leave every target below unfitted.
        images.addConnection (kProgram, 14, 0, 21, 0, 16256);
        setTarget (0, 0, 1, 6, 1, 8);  // the first time: its companion goes to the first free target
        setTarget (1, 0, 1, 6, 1, 9);  // the second time, with its companion on target 1
        setTarget (1, 1, 1, 6, 1, 10);
        setTarget (2, 0, 1, 6, 0, 8);  // an envelope that drives no Vca
        setTarget (3, 0, 1, 6, 1, 9);  // target 1 elsewhere, target 2 already the placed parameter
        setTarget (3, 1, 1, 4, 0, 10);
        setTarget (3, 2, 1, 6, 1, 16);
    }
};

TEST_F (UIEventManagerFitTest, AHalfLengthSampleFitsTheEnvelopeTimesOfTheDrivingEnvelope)
{
    // 6900 ms is half of the longest envelope time.
    EXPECT_FALSE (manager.fitParameterRangesToSample (kDrum, 6900, -1, false));
    // The conversion takes a fraction of the longest time, 13800 ms, so 6900 ms is passed as 0.5.
    const float p = envelopeTimeToPosition (0.5f);
    EXPECT_EQ (range (0, 0), (std::vector<int> { 1, 8, 0, scaled (p) }));
    // The low end is above the high end on purpose: parameter 12 runs from full to nothing while
    // the macro goes up.
    EXPECT_EQ (range (0, 1), (std::vector<int> { 1, 12, 16256, 0 })) << "placed beside the first time";
    // 7 appears nowhere else in the new target's values, so finding it here shows that the word
    // came from the target next to it.
    EXPECT_EQ (target (0, 1)[1], 7) << "word 1 copied";
    EXPECT_EQ (target (0, 1)[4], 1) << "same instance";
    EXPECT_EQ (range (0, 2), (std::vector<int> { 0, 0, 0, 0 })) << "only one is placed";

    EXPECT_EQ (range (1, 0), (std::vector<int> { 1, 9, 0, scaled (p) }));
    // The companion may reach one and a half times the fitted position, capped at 1 so that the
    // scaled value never passes 16256.
    EXPECT_EQ (range (1, 1), (std::vector<int> { 1, 10, 162, scaled (std::min (p * 1.5f, 1.0f)) }));
    EXPECT_EQ (range (1, 2), (std::vector<int> { 1, 16, 0, 16256 }));
    EXPECT_EQ (range (1, 3), (std::vector<int> { 0, 0, 0, 0 }));

    EXPECT_EQ (range (2, 0), (std::vector<int> { 1, 8, 1000, 2000 })) << "not the driving envelope";
    EXPECT_EQ (range (3, 1), (std::vector<int> { 1, 10, 1000, 2000 })) << "another module";
    // Parameter 16 was already on target 2 with 1000 to 2000. It gets its full range in place, and
    // target 3 stays free, so a repeated fit doesn't fill the macro with copies.
    EXPECT_EQ (range (3, 2), (std::vector<int> { 1, 16, 0, 16256 })) << "the placed parameter is reused";
    EXPECT_EQ (range (3, 3), (std::vector<int> { 0, 0, 0, 0 }));
    EXPECT_TRUE (drain().empty());
}

TEST_F (UIEventManagerFitTest, ALayerCountsWithItsPlayedFractionAndLongSamplesStopAtTheEnd)
{
    // Layer 2 plays from 0.25 to 0.75: 27600 ms count as 13800, the end.
    store.values[1394 + 6 * kDrum + 2] = 0.75f;
    // The end and start of a layer's window sit at first id + 6 * drum + layer, here 1394 + 14 and
    // 1106 + 14. The played part is the difference, 0.5.
    store.values[1106 + 6 * kDrum + 2] = 0.25f;
    manager.fitParameterRangesToSample (kDrum, 27600, 2, false);
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (1.0f)));

    manager.fitParameterRangesToSample (kDrum, 6900, 2, false);
    // 6900 ms * 0.5 = 3450 ms, a quarter of 13800. The range is worked out anew from the sample on
    // each call and not from the earlier fit, which had set it to the maximum.
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (0.25f)));

    // Layer -1 means the length counts as given, without a window. 60000 ms is more than the
    // longest envelope time and is held at 1.
    manager.fitParameterRangesToSample (kDrum, 60000, -1, false);
    EXPECT_EQ (target (0, 0)[8], scaled (envelopeTimeToPosition (1.0f)));
}

TEST_F (UIEventManagerFitTest, AFitThatResendsTheMixSendsTheFittedMacroTableFirst)
{
    EXPECT_TRUE (manager.fitParameterRangesToSample (kDrum, 6900, -1, true));
    // Only the slot with the macro table is pushed, not the whole program. It takes one command
    // ahead of the mix, hence 14 here against 13 for the mix alone in the next test.
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "slot " + std::to_string (kSlotKRMProgSpec) }));
    const auto sent = drain();
    ASSERT_EQ (sent.size(), 14u) << "the table, then the drum's mix";
}

TEST_F (UIEventManagerFitTest, WithoutAnEnvelopeDrivenVcaNothingIsFitAndTheResendAnswers)
{
    images.connections[kProgram].clear();
    EXPECT_TRUE (manager.fitParameterRangesToSample (kDrum, 6900, -1, true)) << "the mix re-send's result";
    EXPECT_EQ (range (0, 0), (std::vector<int> { 1, 8, 1000, 2000 }));
    EXPECT_EQ (drain().size(), 13u) << "the drum's mix";
    // Drums run from 0 to 15, so 16 is refused before anything is sent, even though a re-send was
    // asked for.
    EXPECT_FALSE (manager.fitParameterRangesToSample (16, 6900, -1, true));
}

TEST_F (UIEventManagerTest, UndoRestoresOfKitAndInstrumentAreNotRefusedByTheirOwnBusyFlag)
{
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.restoreKitFromUndo());
    EXPECT_EQ (library.started, (std::vector<std::string> { "undo" }));
    auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 0x80));

    // Here the kernel answers for the kit one drum at a time. The manager has to gather the
    // sixteen reports before the reload counts as done.
    for (int i = 0; i < 16; ++i)
        manager.programsReloaded (1 << i);
    EXPECT_FALSE (manager.isLoadBusy());
    // No thread runs behind the library's loader, so its end is set by hand. A loader still
    // running would add a stop command to the queue and break the count of one slot below.
    library.lastLoader->running = false;
    drain();
    EXPECT_TRUE (manager.restoreInstrumentFromUndo (6));
    slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 7 | 0x80));
}

TEST_F (UIEventManagerTest, ADeferredCopyStartsItsLoaderOnceTheKernelIsReady)
{
    // A copy works on the kernel's programs and so waits for them. False means deferred here: no
    // loader has started yet, but the request is kept for the retry.
    EXPECT_FALSE (manager.copyInstrument (2, 9));
    EXPECT_TRUE (library.started.empty());
    manager.setKernelReady (0xFFFF);
    manager.retryPendingRequest();
    EXPECT_EQ (library.started, (std::vector<std::string> { "instrument -1 2 9 kind 2" }));
    EXPECT_TRUE (drain().empty()) << "the target is reloaded once it is copied";
    EXPECT_FALSE (manager.isRetryScheduled());

    // The loader's refresh: now the copied drum is reloaded and pushed.
    manager.presetFilterManagerChanged (13, 9, -1);
    // Nothing was sent when the loader started, because the target still held its old content. The
    // reload belongs after the refresh, with drum 9 as program 10.
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (33, 10 | 0x80));
    images.pushes.clear();
    manager.programsReloaded (1 << 9);
    EXPECT_EQ (images.pushes, (std::vector<std::string> { "program 10", "connections 10" }));
    // Finishing the reload must not run the kept request a second time and copy the drum again.
    EXPECT_EQ (library.started.size(), 1u) << "one copy";
}

TEST_F (UIEventManagerTest, ARunningLoaderIsStoppedBeforeTheNextLoadStarts)
{
    EXPECT_TRUE (manager.loadPreset (0, 3, false));
    auto* first = library.lastLoader;
    // The first loader still runs, but its busy flag is cleared by hand. Otherwise the second load
    // would be refused and would never get as far as stopping the loader.
    manager.clearLoadBusy();
    drain();
    EXPECT_TRUE (manager.loadPreset (0, 4, false));
    // The stop command went out and the waiting loader was nudged once.
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (83, 13));
    (void) first; // deleted by the manager
    EXPECT_EQ (library.started.size(), 2u);
}

//==============================================================================
// Samples

class UIEventManagerSampleTest : public UIEventManagerTest
{
protected:
    // Both files end in .wav, so the second can be told from a real one only by its content. JUCE
    // deletes them when the fixture is destroyed.
    juce::TemporaryFile wavFile { ".wav" };
    juce::TemporaryFile textFile { ".wav" };

    void SetUp() override
    {
        UIEventManagerTest::SetUp();
        // 4800 frames at 48 kHz: 100 ms.
        juce::AudioBuffer<float> buffer (1, 4800);
        for (int i = 0; i < 4800; ++i)
            buffer.setSample (0, i, std::sin ((float) i * 0.1f) * 0.5f);
        std::unique_ptr<juce::OutputStream> out (wavFile.getFile().createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created. If creation failed, the assertion
        // above returns while out still owns it, so the stream is deleted once in either case.
        out.release();
        writer->writeFromAudioSampleBuffer (buffer, 0, 4800);
        // Deleting the writer completes the header and closes the file; the tests read its size
        // and content after that.
        writer.reset();
        textFile.getFile().replaceWithText ("not audio at all");
    }

    static void closeStream (const KernelCommandSlot& s)
    {
        // The load command carries a raw stream pointer split over words 4 and 5. Nothing receives
        // it in these tests, so whoever drains the queue has to delete it.
        delete static_cast<juce::InputStream*> (kc::pointerFromWords (s.words[4], s.words[5]));
    }

    // One byte each, from the lowest: drum 7, layer, axis-1 index, axis-2 index. cell (4, 1, 2) is
    // 0x02010407.
    static int32_t cell (int layer, int j, int k) { return 7 | layer << 8 | j << 16 | k << 24; }

    // The cells of the sample loads in the queue (their streams closed).
    std::set<int32_t> sentCells()
    {
        // A set makes the comparison independent of the order in which the cells are sent. Other
        // commands in the queue are drained and ignored.
        std::set<int32_t> cells;
        for (auto& s : drain())
            if (s.header() == hdr (211, 14, 28, 0))
            {
                cells.insert (s.words[2]);
                closeStream (s);
            }
        return cells;
    }

    // Drum 7 as a "Physical" drum: two values on axis 1 (10, 20), three on
    // axis 2 (1, 2, 3), six layers: 36 cells, of which (20, 3) layer 5 has
    // no file. Files are "<value1>_<value2>_<layer>.wav" in its folder.
    juce::File makeGrid()
    {
        const auto folder = wavFile.getFile().getParentDirectory().getChildFile ("grid-" + juce::String (juce::Random().nextInt()));
        EXPECT_TRUE (folder.createDirectory());
        const int values1[] = { 10, 20 };
        const int values2[] = { 1, 2, 3 };
        for (int v1 : values1)
            for (int v2 : values2)
                for (int layer = 0; layer < 6; ++layer)
                    if (! (v1 == 20 && v2 == 3 && layer == 5))
                        wavFile.getFile().copyFileTo (folder.getChildFile (juce::String (v1) + "_" + juce::String (v2) + "_" + juce::String (layer) + ".wav"));
        // Id 2480 + drum holds the kind of drum: 2 for this one, while the sample drums in the
        // other tests use 3. The next two ids give the number of values on each axis.
        store.values[2480 + 7] = 2.0f;
        store.values[1602 + 7] = 2.0f;
        store.values[1618 + 7] = 3.0f;
        for (int j = 0; j < 2; ++j)
            library.attributes["7PARAM1_SAMPLE_VAL_" + std::to_string (j)] = juce::String (values1[j]);
        for (int k = 0; k < 3; ++k)
            library.attributes["7PARAM2_SAMPLE_VAL_" + std::to_string (k)] = juce::String (values2[k]);
        // A drum's layers start at 10 * drum, as the 40 and 41 of drum 4 show in another test. The
        // folder is kept one entry before them, at 69 for drum 7.
        library.samplePaths[7 * 10 - 1] = folder.getFullPathName();
        return folder;
    }
};

TEST_F (UIEventManagerSampleTest, AGoodSampleIsSentWithItsStreamAndLength)
{
    unsigned int length = 0;
    EXPECT_TRUE (manager.loadSample (2, 1, 0, 0, 3, wavFile.getFile(), false, true, length));
    EXPECT_EQ (length, 100u);
    EXPECT_EQ (library.attributes["2SAMPLE_PATH_1"], wavFile.getFile().getFullPathName());
    EXPECT_EQ (library.attributes["2SAMPLE_PACKED_1"], "False");
    const auto slots = drain();
    ASSERT_EQ (slots.size(), 1u);
    EXPECT_EQ (slots[0].length(), 28);
    EXPECT_EQ ((uint32_t) slots[0].words[1], hdr (211, 14, 28, 0));
    // Drum 2 in the low byte and layer 1 in the next; both grid indices are 0, so the upper half
    // stays empty. The value is 258.
    EXPECT_EQ (slots[0].words[2], 2 | 1 << 8);
    // The length sent is that of the whole file in bytes, header included, not the number of
    // samples.
    EXPECT_EQ (slots[0].words[3], (int32_t) wavFile.getFile().getSize());
    EXPECT_NE (kc::pointerFromWords (slots[0].words[4], slots[0].words[5]), nullptr);
    closeStream (slots[0]);
    EXPECT_TRUE (alerts.empty());
}

TEST_F (UIEventManagerSampleTest, BadSampleFilesAreRefusedWithAClearMessageAndNoLoad)
{
    const juce::File missing = wavFile.getFile().getSiblingFile ("nowhere.wav");
    // The 16-bit file with its format tag made 3 (float): 16-bit "float" data.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (wavFile.getFile().loadFileAsData (bytes));
    // A WAV file has 12 bytes of RIFF header, then chunks of a 4-byte id, a 4-byte little-endian
    // size and the data. The loop steps from chunk to chunk, since "fmt " need not come first.
    int fmt = 12;
    while (fmt + 8 < (int) bytes.getSize() && std::memcmp ((const char*) bytes.getData() + fmt, "fmt ", 4) != 0)
        fmt += 8 + (int) juce::ByteOrder::littleEndianInt ((const char*) bytes.getData() + fmt + 4);
    ASSERT_LT (fmt + 8, (int) bytes.getSize());
    // The format tag is the first field of the chunk's data, stored low byte first, so changing
    // one byte is enough. The bit depth stays at 16, which gives the unsupported pair.
    bytes[(size_t) fmt + 8] = 3;
    const juce::File halfFloat = wavFile.getFile().getSiblingFile ("half-float.wav");
    ASSERT_TRUE (halfFloat.replaceWithData (bytes.getData(), bytes.getSize()));
    const std::vector<std::pair<juce::File, juce::String>> cases = {
        { missing, "file does not exists" },
        { wavFile.getFile().getParentDirectory(), "not a regular file" },
        { textFile.getFile(), "not a WAV or AIFF audio file" },
        { halfFloat, "floating-point data of 16 bits" },
    };
    for (const auto& [file, reason] : cases)
    {
        alerts.clear();
        unsigned int length = 0;
        EXPECT_FALSE (manager.loadSample (0, 0, 0, 0, 3, file, false, true, length)) << reason;
        ASSERT_EQ (alerts.size(), 1u);
        EXPECT_EQ (alerts[0], "Error: Can not load file " + file.getFullPathName() + "\nReason: " + reason);
        EXPECT_TRUE (drain().empty());
        // The refusal has to come before the path is written to the kit; otherwise the kit would
        // name a file that was never loaded.
        EXPECT_TRUE (library.attributes.empty()) << "the kit keeps its names";
    }
}

TEST_F (UIEventManagerSampleTest, WithoutADisplayTheProductsAlertIsLoggedAndNothingWaitsForIt)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        GTEST_SKIP() << "a display would show the alert";
    struct Log : juce::Logger
    {
        juce::StringArray lines;
        void logMessage (const juce::String& m) override { lines.add (m); }
    } log;
    juce::Logger::setCurrentLogger (&log);
    // The last argument, the alert handler, is empty, so this manager uses its own way to show the
    // alert in place of the fixture's list.
    KRMUIEventManager product (proxy, store, &hostMap, images, library, {});
    unsigned int length = 0;
    EXPECT_FALSE (product.loadSample (0, 0, 0, 0, 3, textFile.getFile(), false, false, length));
    EXPECT_TRUE (log.lines.isEmpty()) << "shown later, on the message thread";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The logger is a local object that JUCE knows only by pointer. It is taken out before the
    // assertions, so an early return can't leave that pointer dangling.
    juce::Logger::setCurrentLogger (nullptr);
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_TRUE (log.lines[0].startsWith ("Error: Can not load file "));
    EXPECT_TRUE (log.lines[0].endsWith ("\nReason: not a WAV or AIFF audio file"));
}

TEST_F (UIEventManagerSampleTest, ARefusedSampleLoadTellsTheLoaderAndClosesTheStream)
{
    EXPECT_TRUE (manager.loadPreset (0, 1, false));
    auto* loader = library.lastLoader;
    // The file itself is good. The full queue is what makes the load fail, after the stream has
    // been opened.
    fillQueue();
    unsigned int length = 0;
    EXPECT_FALSE (manager.loadSample (1, 0, 0, 0, 3, wavFile.getFile(), false, false, length));
    // The loader counts on an answer for its samples, so it must hear of a load that never reached
    // the kernel, and exactly once.
    EXPECT_EQ (loader->failed, 1);
}

TEST_F (UIEventManagerSampleTest, AReloadedSampleDrumLoadsItsLayersAndForgetsMissingOnes)
{
    store.values[2480 + 4] = 3.0f;
    // The paths are indexed by 10 * drum + layer: layer 0 of drum 4 exists and layer 1 doesn't.
    library.samplePaths[40] = wavFile.getFile().getFullPathName();
    library.samplePaths[41] = wavFile.getFile().getSiblingFile ("gone.wav").getFullPathName();
    library.attributes["4SAMPLE_PATH_1"] = library.samplePaths[41];
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (2, 0, 4));
    manager.presetFilterManagerChanged (13, 4, -1);
    drain();
    // The samples are loaded as part of finishing the reload, so the commands counted below can't
    // appear before this answer.
    manager.programsReloaded (1 << 4);

    int sampleLoads = 0;
    for (auto& s : drain())
        if (s.header() == hdr (211, 14, 28, 0))
        {
            ++sampleLoads;
            closeStream (s);
        }
    EXPECT_EQ (sampleLoads, 1);
    // A missing file never gets an answer from the kernel. If it were counted, the loader would
    // wait for it without end.
    EXPECT_EQ (library.lastLoader->added, 1) << "only the existing file is awaited";
    ASSERT_EQ (alerts.size(), 1u);
    EXPECT_TRUE (alerts[0].endsWith ("gone.wav\nReason: file does not exists"));
    EXPECT_EQ (library.attributes["4SAMPLE_PATH_1"], "");
}

TEST_F (UIEventManagerSampleTest, APhysicalDrumLoadsEveryCellOfItsGridFromItsFolder)
{
    const auto folder = makeGrid();
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (1, 0, 7));
    manager.presetFilterManagerChanged (13, 7, -1);
    drain();
    manager.programsReloaded (1 << 7);

    const auto cells = sentCells();
    // 2 * 3 * 6 = 36 cells less the one without a file. The set would merge a cell sent twice, so
    // the loader's count on the next line is compared as well.
    EXPECT_EQ (cells.size(), 35u);
    EXPECT_EQ (library.lastLoader->added, 35) << "the loader waits for every file found";
    EXPECT_EQ (library.attributes["7SAMPLE_NUM"], "35");
    EXPECT_EQ (cells.count (cell (4, 1, 2)), 1u) << "layer 4 of cell (1, 2)";
    EXPECT_EQ (cells.count (cell (5, 1, 2)), 0u) << "the missing file";
    folder.deleteRecursively();
}

TEST_F (UIEventManagerSampleTest, OneLineOfTheGridIsReloadedAlone)
{
    const auto folder = makeGrid();
    // Axis 1: the cells of axis-2 index 1 (value 2), every axis-1 value.
    manager.loadSampleGrid (7, true, 1, 2);
    std::set<int32_t> expected;
    for (int layer = 0; layer < 6; ++layer)
        for (int j = 0; j < 2; ++j)
            expected.insert (cell (layer, j, 1));
    EXPECT_EQ (sentCells(), expected);

    // Axis 2: the cells of axis-1 index 1 (value 20); its (20, 3) layer 5 has no file.
    manager.loadSampleGrid (7, false, 1, 20);
    expected.clear();
    for (int layer = 0; layer < 6; ++layer)
        for (int k = 0; k < 3; ++k)
            if (! (k == 2 && layer == 5))
                expected.insert (cell (layer, 1, k));
    EXPECT_EQ (sentCells(), expected);

    library.samplePaths.clear();
    // The axis counts and values are still set, but without a folder no file name can be built, so
    // the call returns without sending anything.
    manager.loadSampleGrid (7, true, 1, 2);
    EXPECT_TRUE (drain().empty()) << "no folder";
    folder.deleteRecursively();
}

TEST_F (UIEventManagerSampleTest, AReloadedSampleDrumFitsItsMacrosToItsLongestLayer)
{
    // Drum 4 plays its 100 ms layer 0 whole; Envelope 1 drives Vca 1.
    store.values[2480 + 4] = 3.0f;
    // This is the end of layer 0's window for drum 4. Its start isn't set and reads as 0, so the
    // whole 100 ms count.
    store.values[1394 + 6 * 4] = 1.0f;
    library.samplePaths[40] = wavFile.getFile().getFullPathName();
    images.addConnection (5, 14, 0, 20, 0, 16256);
    int16_t* first = images.specBlocks[5] + 4;
    first[0] = 1;
    first[3] = 6;
    first[5] = 8;
    manager.setKernelReady (0xFFFF);
    EXPECT_TRUE (manager.loadInstrument (2, 0, 4));
    manager.presetFilterManagerChanged (13, 4, -1);
    drain();
    manager.programsReloaded (1 << 4);
    // Called for its side effect: it closes the streams of the sample loads and empties the queue,
    // so that the check after the refit sees only what the refit sent.
    sentCells();
    const int fitted = (int) (envelopeTimeToPosition (100.0f / 13800.0f) * 16256.0f);
    // Without this guard an expected value of 0 would match the zeroed block and the test would
    // pass without any fit.
    ASSERT_GT (fitted, 0);
    EXPECT_EQ (first[8], fitted);

    // A refit measures the files again and loads nothing; the mix is re-sent.
    first[8] = 0;
    EXPECT_TRUE (manager.refitDrumToSamples (4));
    EXPECT_EQ (first[8], fitted);
    EXPECT_TRUE (sentCells().empty());
}

TEST_F (UIEventManagerSampleTest, DroppedFilesFillTheKitSixLayersPerDrum)
{
    juce::Array<juce::File> files;
    for (int i = 0; i < 8; ++i)
        files.add (juce::File ("/samples/" + juce::String (i) + ".wav"));
    // Two drums without samples, their windows closed as an analog kit leaves them.
    const int fadeOut = KRMParameterIds::kLayerSettingFirst[3], level = KRMParameterIds::kLayerSettingFirst[5] + 6 + 2;
    store.values[fadeOut] = store.values[level] = 0.000122f;
    EXPECT_TRUE (manager.loadSampleFilesIntoKit (files));
    // Six files go to drum 0 and the last two to drum 1, so file 7 lands on drum 1, layer 1. The
    // patches are listed by program number, 1 and 2.
    EXPECT_EQ (images.samplePatches, (std::vector<int> { 1, 2 }));
    EXPECT_FLOAT_EQ (store.values[fadeOut], 1.0f) << "drum 0, layer 0 fades out at its end";
    EXPECT_FLOAT_EQ (store.values[level], 0.5f) << "drum 1, layer 2 at unity";
    EXPECT_FLOAT_EQ (store.values[2481], 3.0f);
    EXPECT_EQ (library.attributes["0SAMPLE_PATH_5"], "/samples/5.wav");
    EXPECT_EQ (library.attributes["1SAMPLE_PATH_1"], "/samples/7.wav");
    EXPECT_EQ (library.attributes["1SAMPLE_PACKED_1"], "False");
    EXPECT_FALSE (manager.loadSampleFilesIntoKit (files)) << "the reload is under way";
}

} // namespace

namespace
{
// A move onto itself is nothing: no job starts and nothing stays busy, so the
// next move starts at once.
TEST_F (UIEventManagerTest, AMoveOntoItselfStartsNoJob)
{
    manager.setKernelReady (0xFFFF);
    // The kernel is ready, so false means here that there is nothing to do and not that the move
    // was deferred.
    EXPECT_FALSE (manager.moveInstrument (4, 4));
    EXPECT_TRUE (library.started.empty());
    EXPECT_FALSE (manager.isLoadBusy());
    EXPECT_TRUE (manager.moveInstrument (4, 5));
    EXPECT_EQ (library.started, (std::vector<std::string> { "instrument -1 4 5 kind 3" }));
}
} // namespace

namespace
{
// The kernel's reload report may name more programs than were reloaded (a
// copy's reload can come back naming all 16). Only the drum that was asked
// for is pushed and started, and an undo's reload of that drum afterwards
// starts that drum again, not one named by an earlier report, so the kernel
// ends with every program running and the next copy starts.
TEST_F (UIEventManagerTest, AReloadReportFinishesOnlyTheDrumThatWasAskedFor)
{
    // Draining the queue and clearing the pushes means each call judges what happened since the
    // one before it.
    auto pushedAndStarted = [&] (int program) {
        const auto slots = drain();
        const bool started = std::any_of (slots.begin(), slots.end(), [&] (const auto& s) { return s.header() == hdr (35, program | 0x80); });
        // The lists must be equal, so a push of any further program, as the wide report could
        // cause, fails the check.
        const bool pushed = images.pushes == std::vector<std::string> { "program " + std::to_string (program), "connections " + std::to_string (program) };
        images.pushes.clear();
        return started && pushed;
    };
    // The first report names just drum 5, the second all sixteen. The outcome has to be the same
    // for both.
    for (const int report : { 1 << 5, 0xFFFF })
    {
        SCOPED_TRACE (report);
        manager.setKernelReady (0xFFFF);
        ASSERT_TRUE (manager.copyInstrument (2, 5));
        manager.presetFilterManagerChanged (13, 5, -1);
        drain();
        images.pushes.clear();
        manager.programsReloaded (report);
        EXPECT_TRUE (pushedAndStarted (6)) << "the copy's target";
        EXPECT_FALSE (manager.isLoadBusy());

        library.lastLoader->running = false;
        ASSERT_TRUE (manager.restoreInstrumentFromUndo (5));
        drain();
        // The undo's answer is the narrow one in both rounds. If bits from an earlier wide report
        // were still kept, another drum could be started in place of program 6.
        manager.programsReloaded (1 << 5);
        EXPECT_TRUE (pushedAndStarted (6)) << "the undo's drum";
        library.lastLoader->running = false;
        // The loader and the busy flag are reset so that the second round's copy starts from the
        // same state as the first.
        manager.clearLoadBusy();
    }
}
} // namespace
