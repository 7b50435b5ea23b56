// The kernel's parameter setter: engine targets from the host-parameter map,
// the special actions of the kernel's ids, transport, tap tempo, effect
// bypass, controller pad modes and pattern length by bars.
#include "KernelControlFakes.h"

#include "engine/model/ModuleConverters.h"
#include "kernel/KRMParameterIds.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
using Strings = std::vector<std::string>;

// Fake clock read by the kernel through a plain function pointer, which can't carry state, so the
// count lives at namespace scope and SetUp has to zero it.
int64_t gTicks = 0;
int64_t testTicks() { return gTicks; }

// Fixture for driving the setter directly. A test prepares state by writing parameters.values,
// which runs no kernel action, then calls set() and compares what the processor fake collected.
// The take calls matter for order: what an earlier step left behind has to be taken before the
// step under test.
class SetParameter : public LoopbackKernelTest
{
protected:
    void SetUp() override
    {
        // Has to come first: the calls below go through the base fixture's kernel.
        LoopbackKernelTest::SetUp();
        kernel->setHostParameterMap (&map);
        kernel->setModeManager (&modes);
        kernel->setTickSource (&testTicks);
        gTicks = 0;
        // The preferences' defaults: follow mode on, the tempo follows the host.
        parameters.values[2378] = 1.0f;
        // Of these defaults, this is the one that holds taps back from setting the tempo; the tap
        // test further down clears it to let one through.
        parameters.values[2409] = 1.0f;
        // -1 stands for nothing queued, since 0 is itself a valid bank and pattern number.
        parameters.values[2516] = parameters.values[2517] = -1.0f;
    }

    void set (int id, float value) { kernel->setParameter (id, value, false); }
    void tapAfter (double seconds)
    {
        // The clock moves before the tap, so the argument is the gap since the previous tap. The
        // cast drops a fraction of a tick, which is why averages are compared with a tolerance.
        gTicks += (int64_t) (seconds * (double) platform::highResolutionTicksPerSecond());
        set (3171, 1.0f);
    }

    // Returns the headers of the events sent since the last call and leaves the queue empty. Tests
    // also call it for that second effect alone, to drop events of the preparation.
    std::vector<uint32_t> takeEventHeaders()
    {
        kernel->flushEvents();
        std::vector<uint32_t> headers;
        KernelCommandSlot slot;
        while (kernel->getProxy()->popEvent (slot))
            headers.push_back (slot.header());
        return headers;
    }

    ScriptedHostMap map;
    LoggingModeManager modes;
};
} // namespace

//==============================================================================
TEST_F (SetParameter, EachKernelIdTakesTheActionItsRoleNames)
{
    struct Case
    {
        const char* what;
        // Written straight into the value store after the defaults, so none of these ids triggers
        // its own action before the one under test.
        std::map<int, float> before;
        int id;
        float value;
        // Compared as a whole list, so the order of the changes counts and an empty list asserts
        // that nothing changed.
        Strings changes;
        std::vector<std::vector<int>> controls;
        Strings log;
    };
    // Some rows rest on arithmetic. Play position 20 lies on page 20 / 16 = 1, as does 31, so the
    // latter changes nothing when page 1 is shown. Lane switches take 39 ids per drum from 1751,
    // so 1751 + 39 * 2 + 3 is drum 2, lane 3, and logs "reapply 2 3".
    const std::vector<Case> cases = {
        { "Loop Mode off does nothing", {}, 105, 0.0f, {}, {}, {} },
        { "Loop Mode on retimes the loop quietly and ends accent and edit modes", {}, 105, 1.0f,
          { "108=0", "2519=0", "3160=0" }, {}, {} },
        { "a new current bank forgets the queued bank", {}, 2514, 1.0f, { "2516=-1" }, {}, {} },
        { "a queued bank in edit mode presses its bank button", { { 3160, 1.0f } }, 2516, 2.0f, {},
          { { 2442, 0x90, 2, 127, 0, 0, 0 } }, {} },
        { "a queued bank of 'none' presses no button", { { 3160, 1.0f } }, 2516, -1.0f, {}, {}, {} },
        { "a queued pattern in edit mode presses its pattern button", { { 3160, 1.0f } }, 2517, 3.0f, {},
          { { 2447, 0x90, 3, 127, 0, 0, 0 } }, {} },
        { "a queued pattern of 'none' presses no button", { { 3160, 1.0f } }, 2517, -1.0f, {}, {}, {} },
        { "a queued pattern outside edit mode switches the stopped player at once", { { 2516, 1.0f } }, 2517, 4.0f,
          { "2514=1", "2516=-1", "2515=4" }, {}, {} },
        { "the play position turns the steps page when follow mode is on", {}, 2518, 20.0f, { "2520=1" }, {}, {} },
        { "the play position on the page already shown changes nothing", { { 2520, 1.0f } }, 2518, 31.0f, {}, {}, {} },
        { "play position 64 is out of range", {}, 2518, 64.0f, {}, {}, {} },
        { "in song mode the page does not follow", { { 2525, 1.0f } }, 2518, 20.0f, {}, {}, {} },
        { "accent mode ends edit mode and loop mode", {}, 2519, 1.0f, { "3160=0", "105=0" }, {}, {} },
        { "song mode takes the entry at the song position as the queued bank and pattern",
          { { 2526, 2.0f } }, 2525, 1.0f, { "2516=1", "2517=5", "2514=1", "2516=-1", "2515=5" }, {}, {} },
        { "a song position outside song mode does nothing", {}, 2526, 2.0f, {}, {}, {} },
        { "3169 blocks the controller display text once", {}, 3169, 1.0f, { "3184=1" }, {}, {} },
        { "3169 with the text already blocked does nothing", { { 3184, 1.0f } }, 3169, 1.0f, {}, {}, {} },
        { "3170 has no action", {}, 3170, 1.0f, {}, {}, {} },
        { "the controller step key outside the length edit is handed to the dispatcher", {}, 3143, 5.0f, {},
          { { 3143, 0x90, 5, 5, 0, 0, 0 } }, {} },
        { "a motion lane switched off re-applies its base value", {}, 1751 + 39 * 2 + 3, 0.0f, {}, {},
          { "reapply 2 3" } },
        { "a motion lane switched on does nothing", {}, 1751 + 39 * 2 + 3, 1.0f, {}, {}, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Runs the setup again for each row, so a row's expectations count from the defaults and
        // not from what the row before it changed.
        SetUp();
        // A song entry packs the bank above the pattern: 1 * 16 + 5 = 21 is bank 1, pattern 5. The
        // song mode row first queues these two, and the stopped player then takes them over at
        // once, which clears the queued bank again.
        store.setSongEntry (2, 1 * 16 + 5);
        for (auto& [id, v] : c.before)
            parameters.values[id] = v;
        set (c.id, c.value);
        EXPECT_EQ (processor.takeChanges(), c.changes);
        // Reading and emptying in one step keeps a later check from seeing the same control
        // messages twice.
        EXPECT_EQ (std::exchange (processor.controls, {}), c.controls);
        EXPECT_EQ (processor.takeLog(), c.log);
    }
}

TEST_F (SetParameter, TargetsFromTheMapReachTheModuleBlocksAndStopAtTheFirstIncompleteOne)
{
    // Main Volume: top slot 70 word 5; a second target on the master filter
    // (slot 73 word 7); then a cleared target, after which nothing applies.
    map.targets[0] = { moduleTarget (0, 8128, 70, 5),
                       moduleTarget (0, 1000, 73, 7), ParameterTarget(),
                       moduleTarget (0, 77, 73, 8) };
    // Index 1 picks the master filter target, so the text stored below must come from word 1000
    // and not from the volume's 8128.
    map.mainTarget[0] = 1;
    set (0, 0.5f);
    EXPECT_EQ (kernel->getTopParameterBlock (70)[5], 8128);
    EXPECT_EQ (kernel->getTopParameterBlock (73)[7], 1000);
    EXPECT_EQ (kernel->getTopParameterBlock (73)[8], 0) << "the target after the cleared one";
    ASSERT_EQ (map.stored.size(), 1u) << "only the main target's value is kept";
    // Its text comes from the master filter's own converter over the record
    // this kernel plays (word 1000 of the cutoff: 38.45 Hz), not from the map.
    EXPECT_EQ (map.stored[0].rfind ("0=38.45", 0), 0u) << map.stored[0];
    EXPECT_NE (map.stored[0].find ("kind " + std::to_string (kDisplayHertzAlt)), std::string::npos) << map.stored[0];

    // BPM Speed's block word is the kernel's tempo: 10 + 290 × word / 16256.
    map.targets[1] = { moduleTarget (0, 16256, 72, 4) };
    // 16256 is the full scale of a block word, so the formula gives 10 + 290 = 300.
    set (1, 1.0f);
    EXPECT_FLOAT_EQ (kernel->getTempo(), 300.0f);
    ASSERT_EQ (map.stored.size(), 2u);

    // A drum program that is not loaded keeps the word for its coming build,
    // and the value text comes from the Vca's converter (word 8: 100 / 16256).
    map.targets[39] = { moduleTarget (4, 100, 20, 8) };
    // The stored value follows the target's word, 100 / 16256 or about 0.006, and not the 0.3
    // passed in here.
    set (39, 0.3f);
    // Program 0 in a target means the top program, so drums count from 1 there and target program
    // 4 is drumProgram (3).
    EXPECT_EQ (kernel->drumProgram (3).parameterImage().mSlots[20][8], 100);
    ASSERT_EQ (map.stored.size(), 3u);
    EXPECT_EQ (map.stored[2], change (39, 100.0f / 16256.0f) + " kind " + std::to_string (kDisplayNumber));
}

TEST_F (SetParameter, TheSequencerPlaysTheShuffleOfTheTopProgramsRecord)
{
    // Shuffle Amount is word 4 of the top KRMTopSpec block; what the value
    // store holds for id 2 (here something else) is not what plays.
    struct FirstNote final : KRMMidiRecordManagerInterface
    {
        // -1 means no note yet; only the first note-on replaces it, so later notes can't move the
        // measured block.
        int32_t block = -1;
        void recordKernelMessage (int status, int, int, int32_t b) override
        {
            if (status == 0x90 && block < 0)
                block = b;
        }
    };
    for (float amount : { 0.0f, 0.5f })
    {
        SCOPED_TRACE (amount);
        FirstNote first;
        kernel->setMidiRecordManager (&first);
        // A decoy: if this value played, step 1 would land after 1.81 steps, near block 312,
        // instead of 172 for amount 0 or 250 for amount 0.5.
        parameters.values[2] = 0.9f;
        parameters.values[1635] = 1.0f; // sixteenths swing
        parameters.values[3203] = 1.0f;
        store.setStepOn (0, 0, 1, 0, 100);
        map.targets[2] = { moduleTarget (0, (int) (amount * 16256.0f), kSlotKRMTopSpec, 4) };
        set (2, amount);
        kernel->play (0.0);
        // The counter isn't assumed to start at zero, so the note's block is measured from here.
        const int32_t start = kernel->globals().mBlockCounter;
        std::vector<float> out ((size_t) KRMSoftwareKernel::kOutputChannels * 32);
        // The latest expected note is near block 250, so 400 blocks are enough. Without a note the
        // loop still ends, and the -1 left in block fails the check below.
        for (int b = 0; b < 400 && first.block < 0; ++b)
            kernel->render (0, nullptr, KRMSoftwareKernel::kOutputChannels, out.data(), 32);
        // The recorder is local to this pass, so the kernel must let go of it before it goes out
        // of scope.
        kernel->setMidiRecordManager (nullptr);
        // Step 1, the shuffled sixteenth, lands 0.9 × amount of a step late:
        // a step is 172.27 blocks at 120 bpm.
        const double steps = 1.0 + 0.9 * amount;
        EXPECT_NEAR (first.block - start, steps * 172.27, 1.0);
        kernel->stop (true);
    }
}

TEST_F (SetParameter, TheCurrentDrumIsRoundedFromItsValue)
{
    set (2497, 2.0f / 15.0f);
    EXPECT_EQ (map.currentDrum, 2);
    set (2497, 1.0f);
    EXPECT_EQ (map.currentDrum, 15);
    // Converting a float this large to an integer is undefined in C++, so the limit has to be
    // applied while the value is still a float.
    set (2497, 1.0e30f);
    EXPECT_EQ (map.currentDrum, 15) << "bounded before it becomes a number";
}

//==============================================================================
TEST_F (SetParameter, TransportSetsThePlayStateAndThePlayerFollowsIt)
{
    // The play state is 1 for playing, 2 for paused and 0 for stopped, and each transport call has
    // to leave parameter 2528 and the player with the same one.
    auto* player = kernel->sequencerPlayer();
    kernel->play (2.0);
    EXPECT_EQ (processor.takeChanges(), Strings { "2528=1" });
    EXPECT_EQ (player->playState(), 1);
    EXPECT_EQ (kernel->startPosition(), -1.0) << "the start position is used once";
    EXPECT_TRUE (kernel->isSequencerPlaying());

    kernel->stop (false);
    EXPECT_EQ (processor.takeChanges(), Strings { "2528=2" });
    EXPECT_EQ (player->playState(), 2) << "stop(false) pauses";
    kernel->stop (true);
    EXPECT_EQ (processor.takeChanges(), Strings { "2528=0" });
    EXPECT_EQ (player->playState(), 0);
}

TEST_F (SetParameter, RecordingWhilePlayingTakesASnapshotAndStoppingEndsTheRecording)
{
    kernel->play (0.0);
    // Drops the events that starting sent, so that the comparison below sees only what switching
    // on the recording adds.
    takeEventHeaders();
    const uint32_t copiesBefore = kernel->completedPatternCopies();
    parameters.values[2527] = 1.0f;
    set (2527, 1.0f);
    EXPECT_EQ (takeEventHeaders(), std::vector<uint32_t> { KernelCommand::makeHeader (83, 42, 0, 0) });
    // The copy of the whole store takes a while under a sanitizer.
    for (int i = 0; i < 3000 && kernel->completedPatternCopies() == copiesBefore; ++i)
        juce::Thread::sleep (10);
    EXPECT_GT (kernel->completedPatternCopies(), copiesBefore) << "the copier was woken";

    processor.takeChanges();
    // A pause is enough to end the recording; the play state changes first, then 2527 goes back to
    // 0.
    kernel->stop (false);
    EXPECT_EQ (processor.takeChanges(), (Strings { "2528=2", "2527=0" }));

    // Recording switched on while stopped takes no snapshot.
    kernel->stop (true);
    takeEventHeaders();
    parameters.values[2527] = 1.0f;
    set (2527, 1.0f);
    EXPECT_TRUE (takeEventHeaders().empty());
}

TEST_F (SetParameter, InSongModePlayAdvancesTheSongPositionAndStopRewindsIt)
{
    store.setSongLength (3);
    // 2 * 16 + 7 is bank 2, pattern 7. Starting from position 0 moves the position on to 1 and
    // queues this entry.
    store.setSongEntry (1, 2 * 16 + 7);
    parameters.values[2525] = 1.0f;
    kernel->play (0.0);
    EXPECT_EQ (processor.takeChanges(), (Strings { "2528=1", "2526=1", "2516=2", "2517=7" }));
    kernel->stop (true);
    processor.takeChanges();
    // Position 2 is the last of three entries, so the next start has to wrap to 0 instead of
    // reaching 3.
    parameters.values[2526] = 2.0f;
    kernel->play (0.0);
    const auto changes = processor.takeChanges();
    // Guards the index below: the first change is the play state, the second the song position.
    ASSERT_GE (changes.size(), 2u);
    EXPECT_EQ (changes[1], "2526=0") << "past the song's end it starts again";
}

TEST_F (SetParameter, StoppingReappliesTheLanesThePatternDrove)
{
    store.setVolumeMotion (0, 0, 4, 2, 0, 0.7f);
    // Bit 2 of the mask marks lane 2, the volume, as driven on this step; the expected "reapply 4
    // 2" names drum 4 and that lane.
    store.updateMotionMask (0, 0, 4, 2, 1ull << 2, 0.7f);
    kernel->play (0.0);
    processor.takeLog();
    kernel->stop (true);
    EXPECT_EQ (processor.takeLog(), Strings { "reapply 4 2" });

    // Switching to a pattern without that lane re-applies it too; switching
    // to one that has it, or away from one without it, does not.
    set (2515, 1.0f);
    EXPECT_EQ (processor.takeLog(), Strings { "reapply 4 2" });
    // Going from pattern 1 back to 0 arrives at a pattern that drives the lane, and the repeated
    // call stays on it, so neither may re-apply the base value.
    set (2515, 0.0f);
    set (2515, 0.0f);
    EXPECT_TRUE (processor.takeLog().empty());
}

//==============================================================================
TEST_F (SetParameter, TapTempoAveragesTapsHalfASecondApartTo120Bpm)
{
    parameters.values[3159] = 1.0f; // tap mode
    // Taps send their result as a change of parameter 1 and leave the kernel's own tempo alone
    // here, so 97 is reported again after the long pause. An odd value keeps it apart from the 120
    // that the taps give.
    kernel->setTempo (97.0f);
    tapAfter (0.0);
    EXPECT_EQ (processor.takeChanges(), Strings { "3206=97" }) << "the first tap gives no tempo";
    tapAfter (0.5);
    EXPECT_EQ (processor.takeChanges(), Strings { change (1, (120.0f - 10.0f) / 290.0f) });
    tapAfter (0.5);
    EXPECT_EQ (processor.takeChanges(), Strings { change (1, (120.0f - 10.0f) / 290.0f) }) << "the third keeps 120";
    EXPECT_NEAR (kernel->tapTempoAverage(), 120.0f, 1e-3f);

    // A tap 7 s later starts again and reports the current tempo.
    tapAfter (7.0);
    EXPECT_EQ (processor.takeChanges(), Strings { "3206=97" });
    EXPECT_EQ (kernel->tapTempoAverage(), -1.0f);

    // Taps 0.1 s apart are held at 300 BPM; the average moves a third of the way.
    tapAfter (0.5);
    // 0.1 s would be 600 BPM and is held at 300; with the 120 from the tap before, the average
    // becomes 80 + 100 = 180.
    tapAfter (0.1);
    EXPECT_NEAR (kernel->tapTempoAverage(), 120.0f * 2.0f / 3.0f + 300.0f / 3.0f, 1e-3f);
}

TEST_F (SetParameter, TapsDoNotSetTheTempoWhileItFollowsTheHost)
{
    kernel->setTempo (120.0f);
    tapAfter (0.0);
    tapAfter (0.5);
    EXPECT_EQ (processor.takeChanges(), (Strings { "3206=120", "3206=120" }));
    parameters.values[2409] = 0.0f;
    // The taps made while the host led still count for timing: this one is measured from the
    // second tap, 0.5 s before it, and sets 120 BPM at once.
    tapAfter (0.5);
    EXPECT_EQ (processor.takeChanges(), Strings { change (1, (120.0f - 10.0f) / 290.0f) });
}

//==============================================================================
TEST_F (SetParameter, AllEffectsBypassKeepsAnEffectBypassedByItsOwnControl)
{
    set (3177, 1.0f);
    for (int d = 0; d < 16; ++d)
        EXPECT_TRUE (kernel->isEffectBypassed (d, 0) && kernel->isEffectBypassed (d, 1)) << d;
    // Index 16, after the sixteen drums, addresses the master effects, of which there are four
    // instead of two.
    for (int e = 0; e < 4; ++e)
        EXPECT_TRUE (kernel->isEffectBypassed (16, e)) << e;

    // Each drum has 12 ids from 335 on, so drum 5 starts at 335 + 60. Writing the store runs no
    // setter action, so releasing the common bypass has to look the effect's own state up there.
    parameters.values[335 + 60 + 10] = 1.0f; // drum 5's insert effect 1 is bypassed itself
    parameters.values[765] = 1.0f;           // and master effect 2
    set (3177, 0.0f);
    for (int d = 0; d < 16; ++d)
    {
        EXPECT_EQ (kernel->isEffectBypassed (d, 0), d == 5) << d;
        EXPECT_FALSE (kernel->isEffectBypassed (d, 1)) << d;
    }
    EXPECT_FALSE (kernel->isEffectBypassed (16, 0));
    EXPECT_TRUE (kernel->isEffectBypassed (16, 1));
    EXPECT_FALSE (kernel->isEffectBypassed (16, 2));
    EXPECT_FALSE (kernel->isEffectBypassed (16, 3));
}

//==============================================================================
TEST_F (SetParameter, MuteAndSoloPadModesSetTheOtherListAside)
{
    // Mutes take ids 7 to 22 and solos 23 to 38, one per drum.
    auto mute = [this] (int d) { return parameters.getParameter (7 + d); };
    auto solo = [this] (int d) { return parameters.getParameter (23 + d); };

    set (2505, 2.0f); // mute mode
    parameters.values[7 + 3] = 1.0f;
    set (2505, 0.0f); // normal: the mutes go aside
    EXPECT_EQ (mute (3), 0.0f);
    // Coming from normal mode, the mutes set aside must stay aside; they return only with mute
    // mode.
    set (2505, 3.0f); // solo mode
    EXPECT_EQ (mute (3), 0.0f);
    parameters.values[23 + 4] = 1.0f;
    set (2505, 2.0f); // mute mode: solos aside, mutes back
    EXPECT_EQ (solo (4), 0.0f);
    EXPECT_EQ (mute (3), 1.0f);
    set (2505, 3.0f); // solo mode: mutes aside, solos back
    EXPECT_EQ (mute (3), 0.0f);
    EXPECT_EQ (solo (4), 1.0f);
    EXPECT_EQ (kernel->padMode(), 3);
}

TEST_F (SetParameter, EditModeSavesThePadModeAndRestoresIt)
{
    parameters.values[2505] = 2.0f;
    set (3160, 1.0f);
    // Edit mode puts the pads into normal mode, 0, and the mode it replaced, 2, has to survive
    // until edit mode ends.
    EXPECT_EQ (parameters.getParameter (2505), 0.0f);
    set (3160, 0.0f);
    EXPECT_EQ (parameters.getParameter (2505), 2.0f);
    EXPECT_EQ (modes.log, (Strings { "copy/erase 1", "copy/erase 0" }));
}

//==============================================================================
TEST_F (SetParameter, OneBarMoreCopiesTheFirstBarIntoTheNewOne)
{
    // A 16-step 4/4 pattern at 4 steps per beat (the defaults): one bar.
    for (int s = 0; s < 16; ++s)
    {
        store.setStepOn (0, 0, (uint8_t) s, 2, 1);
        // Every step carries a different number, 1 to 16, so a copy from the wrong offset shows:
        // step 16 must hold 1 and step 31 must hold 16.
        store.setStepByte1 (0, 0, (uint8_t) s, 2, (uint8_t) (s + 1));
    }
    set (2505, 1.0f);
    parameters.values[2505] = 1.0f;
    processor.takeChanges();
    set (3183, 1.0f);
    EXPECT_EQ (store.getPatternLength (0, 0), 32);
    for (int s = 16; s < 32; ++s)
    {
        EXPECT_EQ (store.getStepOn (0, 0, (uint8_t) s, 2), 1) << s;
        EXPECT_EQ (store.getStepByte1 (0, 0, (uint8_t) s, 2), s - 16 + 1) << s;
    }
    const auto changes = processor.takeChanges();
    ASSERT_FALSE (changes.empty());
    EXPECT_EQ (changes[0], "2523=32");

    // 3182 takes a bar off, 32 - 16 = 16, and leaves the last remaining bar alone.
    set (3182, 1.0f);
    EXPECT_EQ (store.getPatternLength (0, 0), 16);
    set (3182, 1.0f);
    EXPECT_EQ (store.getPatternLength (0, 0), 16) << "no pattern of zero bars";
}

TEST_F (SetParameter, APatternShorterThanABarGrowsToOneBarWithoutDividingByZero)
{
    store.setPatternLength (0, 0, 8);
    set (2505, 1.0f); // the pattern has no whole bar
    parameters.values[2505] = 1.0f;
    // 8 steps hold no whole bar of 16, so one bar more gives 16 and not 24.
    set (3183, 1.0f);
    EXPECT_EQ (store.getPatternLength (0, 0), 16);
    set (3183, 1.0f);
    EXPECT_EQ (store.getPatternLength (0, 0), 32);
}

TEST_F (SetParameter, TheControllerLengthEditMovesBySixteenAndTakesAStepKey)
{
    store.setPatternLength (0, 0, 20);
    parameters.values[2524] = 1.0f;
    // The edit starts from the pattern's own length, 20, and keeps its value apart as the edited
    // length.
    set (2524, 1.0f);
    EXPECT_EQ (kernel->editedPatternLength(), 20);
    set (3183, 1.0f);
    EXPECT_EQ (kernel->editedPatternLength(), 36);
    set (3183, 1.0f);
    // 52 + 16 = 68 would pass 64, so this press is refused; it still reports the unchanged length,
    // which is why the log below repeats 52.
    set (3183, 1.0f);
    EXPECT_EQ (kernel->editedPatternLength(), 52);
    set (3183, 1.0f);
    EXPECT_EQ (kernel->editedPatternLength(), 52) << "not past 64";
    // The key counts from 0, so value 2 is the third key. A length of 52 lies in the group from 49
    // to 64, which makes the result 48 + 3 = 51. The key also ends the edit, while outside of it
    // the same id goes to the dispatcher.
    set (3143, 2.0f); // step key 3 within the fourth group of 16
    EXPECT_EQ (kernel->editedPatternLength(), 48 + 3);
    EXPECT_EQ (parameters.getParameter (2524), 0.0f);
    EXPECT_EQ (modes.log, (Strings { "show length", "edited length 36", "edited length 52", "edited length 52",
                                     "edited length 52", "edited length 51", "hide length" }));
}
