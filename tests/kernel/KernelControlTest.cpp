// The kernel's control operations: product commands, the MIDI pre-filter
// (recording, roller, hi-hat choke), channel messages reaching every drum of
// their channel, the pitch wheel and the loop retiming.
#include "kernel/KRMDrumNotes.h"
#include "KernelControlFakes.h"

#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>


using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
using Strings = std::vector<std::string>;
constexpr int kChannels = KRMSoftwareKernel::kOutputChannels;

// A player that logs what the MIDI pre-filter hands it.
struct RoutingPlayer final : StepSequencerPlayerInterface
{
    Strings log;
    // Two separate switches: rollerOn is the state reported to the filter, while rollerTakes is
    // the answer of rollerInput and decides whether the message is dropped.
    bool rollerOn = false, rollerTakes = false;
    int step = 0;

    void advanceBlock (bool, bool, int32_t) override {}
    bool queryStepReport (int&, int&, int&) override { return false; }
    bool beatTick (int&) override { return false; }
    int playState() const override { return 0; }
    int currentBank() const override { return 0; }
    int currentPattern() const override { return 0; }
    void clearStepFlag() override {}
    void clearPatternChangeFlag() override {}
    void setPatternStore (KRMPatternRecallInfoReader*) override {}
    void attachParameterHandler (ParameterReaderInterface*) override {}
    void recordNote (int status, int note, int velocity) override
    {
        log.push_back ("record " + std::to_string (status) + " " + std::to_string (note) + " " + std::to_string (velocity));
    }
    bool rollerInput (int status, int note, int) override
    {
        log.push_back ("roller " + std::to_string (status) + " " + std::to_string (note));
        return rollerTakes;
    }
    bool isRollerOn() const override { return rollerOn; }
    int currentStep() const override { return step; }
};

class KernelControl : public LoopbackKernelTest
{
protected:
    void SetUp() override
    {
        LoopbackKernelTest::SetUp();
        // Room for one block of 32 frames on every output channel; render passes the same 32 to
        // the kernel, so the two must change together.
        output.assign ((size_t) kChannels * 32, 0.0f);
    }

    // Runs one product command (header, then its payload words) the way the
    // executor does; the words it leaves unread stay in `commands`.
    int product (std::vector<uint32_t> words)
    {
        // A new parser for each command keeps words left over from one call out of the next, and
        // lets a test count what this command did not read.
        commands = std::make_unique<KRMCommandParser>();
        // Starts at 1 because the header in words[0] goes to processCommand as an argument; only
        // the payload passes through the ring.
        for (size_t i = 1; i < words.size(); ++i)
            commands->pushCommandWord ((int32_t) words[i]);
        commands->commitCommandRing();
        return kernel->processCommand ((int32_t) words[0], *commands);
    }

    // Flushes the kernel's events and pops them until the queue is empty, turning each into a line
    // of decimal words. render calls it after its blocks and drops the result, so that events do
    // not pile up over long runs.
    Strings takeEvents()
    {
        kernel->flushEvents();
        Strings events;
        KernelCommandSlot slot;
        while (kernel->getProxy()->popEvent (slot))
        {
            std::string e;
            for (int w = 0; w < slot.words[0] / 4; ++w)
                e += (w > 0 ? " " : "") + std::to_string ((uint32_t) slot.words[w]);
            events.push_back (e);
        }
        return events;
    }

    void render (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            kernel->render (0, nullptr, kChannels, output.data(), 32);
        takeEvents();
    }

    // Stops the kit, patches the drums and starts the kit again, as a kit load does.
    void startKitWithPatchedDrums (std::initializer_list<int> drums)
    {
        // The stop is sent first and given 12 blocks to take effect, so the drums are patched
        // while the kit is stopped. Programs 1 to 16 are then started before program 0, and 6 more
        // blocks let the starts arrive.
        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
        render (12);
        for (int d : drums)
            krmtest::patchAnalogDrum (kernel->drumProgram (d));
        for (int p = 1; p <= 16; ++p)
            ASSERT_TRUE (kernel->getProxy()->sendProgramStart (p));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
        render (6);
        // Checked here so that a drum that did not come up is reported as such, and not later as a
        // missing note.
        for (int d : drums)
            ASSERT_EQ (kernel->commandParser().programLifeState (d), KRMCommandParser::kLifeRunning) << d;
    }

    void setMidiChannel (int drum, int channel)
    {
        KRMProgram& p = kernel->drumProgram (drum);
        // The channel sits in bits 8 to 11 of the flag word. Clearing 0xF00 first keeps the old
        // channel from mixing with the new one: channel 5 is stored as 0x500. The channel must be
        // 0 to 15, or it would spill into the higher flags.
        p.setFlagWord ((p.flagWord() & ~0xF00) | channel << 8);
    }

    std::unique_ptr<KRMCommandParser> commands;
    std::vector<float> output;
};

uint32_t header (int sub, int a = 0, int b = 0, bool isLong = false)
{
    return KernelCommand::makeHeader (KernelCommand::kProductCommand | (isLong ? KernelCommand::kLongFlag : 0), sub, a, b);
}
} // namespace

//==============================================================================
TEST_F (KernelControl, ProductCommandsReachTheProcessorAndThePlayer)
{
    KernelCommandSlot text;
    ASSERT_TRUE (AudioKernelProxy::makeDisplayText (text, "Kit Loaded", 10, true, false, 2, 3));
    std::vector<uint32_t> textWords;
    // Word 0 of the slot is a byte count and not part of the command, so copying starts at word 1,
    // the header. The bound is inclusive for the same reason.
    for (int w = 1; w <= text.words[0] / 4; ++w) // word 0 counts the bytes after it
        textWords.push_back ((uint32_t) text.words[w]);

    // The three lists are the full expected effect of a command; an empty one means that nothing
    // of that kind may happen.
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        Strings log;
        std::vector<std::vector<int>> controls;
        Strings changes;
    };
    // For sub-code 2 the first header argument sets the flush flag: 0 gives 1, 1 gives 0, and 2
    // sends nothing. For 11 the arguments are pattern 5 and bank 1, and the bank, 2514, is written
    // before the pattern, 2515. Sub-codes 31 and 32 become note-on 0x90 and note-off 0x80 on
    // control 2426.
    const std::vector<Case> cases = {
        { "2: a controller value, a = 0", { header (2, 0, 7) }, { "controller 7 1 0 1" }, {}, {} },
        { "2: a controller value, a = 1", { header (2, 1, 9) }, { "controller 9 0 0 1" }, {}, {} },
        { "2: a = 2 sends nothing", { header (2, 2, 9) }, {}, {}, {} },
        { "3: controller text with its flags and bytes", textWords, { "display 'Kit Loaded' 1 0 0 2 3" }, {}, {} },
        { "10, 12 and 30 do nothing", { header (10) }, {}, {}, {} },
        { "11: the player selects the pattern and bank", { header (11, 5, 1) }, {}, {},
          { "2514=1", "2516=-1", "2515=5" } },
        { "17: the loaded message of its kind", { header (17, 3) }, { "loaded 3" }, {}, {} },
        { "31: a pad touched", { header (31, 62, 100) }, {}, { { 2426, 0x90, 62, 100, 0, 0, 1 } }, {} },
        { "32: a pad released", { header (32, 62, 0) }, {}, { { 2426, 0x80, 62, 0, 0, 0, 1 } }, {} },
        { "33: the controller connection toggles", { header (33) }, { "toggle controller" }, {}, {} },
        { "44: one lane of one track", { header (44, 2, 5) }, { "reapply 2 5" }, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (product (c.words), 0);
        // Taking a list also empties it, so each case sees only the calls of its own command.
        EXPECT_EQ (processor.takeLog(), c.log);
        EXPECT_EQ (std::exchange (processor.controls, {}), c.controls);
        EXPECT_EQ (processor.takeChanges(), c.changes);
    }
    EXPECT_EQ (product ({ header (12) }), 0);
    EXPECT_EQ (product ({ header (30) }), 0);
    EXPECT_EQ (product ({ header (99) }), -1) << "an unknown sub-code is refused";

    // 44 with track 16 and lane 39: every lane of every drum.
    product ({ header (44, 16, 39) });
    const auto all = processor.takeLog();
    // Track 16 and lane 39 lie one past the last valid indices and mean "all": drums 0 to 15 times
    // lanes 0 to 38 make 624 calls.
    ASSERT_EQ (all.size(), 16u * 39u);
    EXPECT_EQ (all.front(), "reapply 0 0");
    EXPECT_EQ (all.back(), "reapply 15 38");
}

TEST_F (KernelControl, HiHatPairsKeepAtMostEightAndReadEveryWord)
{
    // The first header argument is the number of pairs, and one word follows for each. A word
    // packs two drums in its low bytes: 0x0302 pairs drum 2 with drum 3.
    EXPECT_EQ (product ({ header (16, 2), 0x0302, 0x0504 }), 0);
    EXPECT_EQ (kernel->hiHatPairCount(), 2);
    EXPECT_EQ (product ({ header (16, 10), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), 0);
    EXPECT_EQ (kernel->hiHatPairCount(), 8);
    // Ten pairs arrive and eight are kept. If the last two words stayed in the ring, the executor
    // would take them for the next command.
    EXPECT_EQ (commands->committedCommandWords(), 0) << "the dropped pairs are read too";
    // A count of 0 empties the list, so a command replaces the earlier pairs and does not add to
    // them.
    EXPECT_EQ (product ({ header (16, 0) }), 0);
    EXPECT_EQ (kernel->hiHatPairCount(), 0);
}

//==============================================================================
TEST_F (KernelControl, TheMidiPreFilterRoutesToRecordingAndTheRoller)
{
    auto owned = std::make_unique<RoutingPlayer>();
    // The kernel takes ownership below, so this reference is the test's only way to the player; it
    // is valid as long as the kernel keeps that player.
    RoutingPlayer& player = *owned;
    kernel->setSequencerPlayer (std::move (owned));

    struct Case
    {
        const char* what;
        int code, status;
        bool record, rollerOn, rollerTakes;
        Strings log;
        bool dropped;
    };
    // The code tells where a message came from: 18 is the host, 91 a pad and 92 a controller pad.
    // Being recorded does not drop a note, as the first case shows; it is dropped only where the
    // roller takes it.
    const std::vector<Case> cases = {
        { "a host note while recording is recorded", 18, 0x90, true, false, false, { "record 144 5 100" }, false },
        { "a host note while the roller runs is not recorded", 18, 0x90, true, true, false, {}, false },
        { "nothing is recorded while recording is off", 18, 0x90, false, false, false, {}, false },
        { "a pad note is recorded and offered to the roller", 91, 0x90, true, false, true,
          { "record 144 5 100", "roller 144 5" }, true },
        { "a pad note the roller leaves goes on", 91, 0x80, false, false, false, { "roller 128 5" }, false },
        { "a controller pad note is neither recorded nor rolled", 92, 0x90, true, false, false, {}, false },
        { "host pressure goes to the roller only", 18, 0xA0, true, false, true, { "roller 160 5" }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Parameter 2527 is the recording switch, which the filter reads through the parameter
        // reader.
        parameters.values[2527] = c.record ? 1.0f : 0.0f;
        player.rollerOn = c.rollerOn;
        player.rollerTakes = c.rollerTakes;
        EXPECT_EQ (kernel->handleMidiCommand (c.status, 5, 100, c.code), c.dropped);
        EXPECT_EQ (std::exchange (player.log, {}), c.log);
    }
}

TEST_F (KernelControl, AHostAllNotesOffReleasesEveryDrumOnItsChannel)
{
    startKitWithPatchedDrums ({ 0, 3, 7, 12, 15 });
    // Drums 0 to 7 stay on channel 0 and drums 8 to 15 move to channel 5, so each half can be
    // released on its own.
    for (int d = 8; d < 16; ++d)
        setMidiChannel (d, 5);
    auto* proxy = kernel->getProxy();
    for (int d = 0; d < 16; ++d)
        ASSERT_TRUE (proxy->sendHostMidiToKernel ((d < 8 ? 0x90 : 0x95), drumnotes::noteOfDrum (d), 100));
    render (4);
    // Every drum must hold exactly one note first, otherwise the zero counts below would prove
    // nothing.
    for (int d = 0; d < 16; ++d)
        ASSERT_EQ (kernel->drumProgram (d).noteStack().activeCount(), 1) << d;
    EXPECT_EQ (kernel->drumProgram (12).getNoteVoiceOutput (drumnotes::noteOfDrum (12)), 1.0f) << "drum 12 sounds";

    // Controller 123 is All Notes Off. Sent on channel 0, it must leave the notes of drums 8 to 15
    // held.
    ASSERT_TRUE (proxy->sendHostMidiToKernel (0xB0, 123, 0));
    render (2);
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (kernel->drumProgram (d).noteStack().activeCount(), d < 8 ? 0 : 1) << d;

    // Controller 120, All Sound Off, has to empty the note stacks on its channel just as 123 does.
    ASSERT_TRUE (proxy->sendHostMidiToKernel (0xB5, 120, 0));
    render (2);
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (kernel->drumProgram (d).noteStack().activeCount(), 0) << d;
    EXPECT_NE (kernel->drumProgram (12).getNoteVoiceOutput (drumnotes::noteOfDrum (12)), 1.0f) << "no voice of drum 12 holds its key";
}

TEST_F (KernelControl, AHiHatNoteChokesTheOtherHatWhileItsKeyIsHeld)
{
    constexpr int closedHat = 2, openHat = 3;
    startKitWithPatchedDrums ({ closedHat, openHat });
    auto* proxy = kernel->getProxy();

    // Without pairs the open hat rings on.
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (openHat), 100));
    render (2);
    ASSERT_EQ (kernel->drumProgram (openHat).getNoteVoiceOutput (drumnotes::noteOfDrum (openHat)), 1.0f);
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (closedHat), 100));
    render (1);
    EXPECT_FALSE (kernel->drumProgram (openHat).choked());

    // Paired, the closed hat's note-on silences it; its own next note frees it.
    EXPECT_EQ (product ({ header (16, 1), (uint32_t) (closedHat | openHat << 8) }), 0);
    // The closed hat's key is still down from its first hit. This second note-on is what applies
    // the choke, as the pair did not exist at the first one.
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (closedHat), 100));
    render (1);
    EXPECT_TRUE (kernel->drumProgram (openHat).choked());
    EXPECT_FALSE (kernel->drumProgram (closedHat).choked()) << "the closed hat's key is held, but it was the one hit";
    // One note does two things: it frees the open hat and chokes the closed one, whose key is
    // still held.
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (openHat), 100));
    render (1);
    EXPECT_FALSE (kernel->drumProgram (openHat).choked());
    EXPECT_TRUE (kernel->drumProgram (closedHat).choked()) << "the pair works both ways";

    // A note-on of velocity 0 is a release and chokes nothing.
    kernel->drumProgram (openHat).setChoked (false);
    ASSERT_TRUE (proxy->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (closedHat), 0));
    render (1);
    EXPECT_FALSE (kernel->drumProgram (openHat).choked());
}

//==============================================================================
TEST_F (KernelControl, ThePitchWheelIsSilentAndAllocatesNothing)
{
    // The scope opens before the first call and is checked before the change list is read, so it
    // covers nothing but the pitch wheel calls. The value 7 tries an input far outside -1 to 1.
    krmtest::RealtimeScope scope;
    for (float x : { -1.0f, 0.0f, 0.5f, 1.0f, 7.0f })
        kernel->pitchWheel (x);
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_TRUE (processor.takeChanges().empty());
}

TEST_F (KernelControl, LoopDivideFollowsThePatternLength)
{
    kernel->updateLoopDivide (0, 0, false); // 16 steps
    EXPECT_EQ (processor.takeChanges(), (Strings { "2521=3", "106=1", "108=0" }));

    store.setPatternLength (0, 1, 1);
    // The first call left 1 here through the loopback processor. Putting it back to 0 gives the
    // quiet call a divide to change, so its absence from the list below means something.
    parameters.values[106] = 0.0f;
    kernel->updateLoopDivide (0, 1, true);
    EXPECT_EQ (processor.takeChanges(), (Strings { "2521=0", "108=0" })) << "quiet: the divide stays";

    // Bank -1 lies below the store and pattern 16 just past its last index, 15. Both calls must
    // return without changing a parameter.
    kernel->updateLoopDivide (-1, 0, false);
    kernel->updateLoopDivide (0, 16, false);
    EXPECT_TRUE (processor.takeChanges().empty()) << "no bank or pattern outside the store";
}

TEST_F (KernelControl, WithLoopMoveModeTheLoopPositionFollowsThePlayersStep)
{
    auto owned = std::make_unique<RoutingPlayer>();
    owned->step = 6;
    kernel->setSequencerPlayer (std::move (owned));
    // Parameter 107 turns the loop move mode on, which makes the position depend on the player's
    // step.
    parameters.values[107] = 1.0f;
    kernel->updateLoopPosition (0, 0, false); // size 8 of 16 steps: one move of 8
    // Step 6 within a move of 8 steps is 6 / 8 = 0.75. The quiet call below ignores the step and
    // gives 0.
    EXPECT_EQ (processor.takeChanges(), Strings { "108=0.75" });
    kernel->updateLoopPosition (0, 0, true);
    EXPECT_EQ (processor.takeChanges(), Strings { "108=0" }) << "quiet: from the reported play position";
}

//==============================================================================
TEST_F (KernelControl, AModuleTargetChangesTheGainOfASoundingDrum)
{
    // A target on the gain word (9) of the drum's first Vca, the one the
    // patch plays through: 0 is -48 dB, 8128 (the default) 0 dB.
    ScriptedHostMap map;
    kernel->setHostParameterMap (&map);
    startKitWithPatchedDrums ({ 0 });
    // Renders block by block because the filter input is read anew after each one. Each frame has
    // four lanes, of which the first two are squared and summed over the 32 frames.
    auto energy = [this] (int blocks) {
        double e = 0.0;
        for (int b = 0; b < blocks; ++b)
        {
            render (1);
            const float* lanes = kernel->drumFilterInput (0);
            for (int i = 0; i < 32; ++i)
                e += (double) lanes[4 * i] * lanes[4 * i] + (double) lanes[4 * i + 1] * lanes[4 * i + 1];
        }
        return e;
    };
    ASSERT_TRUE (kernel->getProxy()->sendPadMidiToKernel (0x90, drumnotes::noteOfDrum (0), 100));
    // The result is dropped: these 100 blocks only let the start of the note pass. The
    // measurements that are compared all span 50 blocks, so their sums can be set against each
    // other directly.
    energy (100);
    const double full = energy (50);
    ASSERT_GT (full, 0.01) << "the drum sounds";

    // Drum 0 is program 1 in a target. The scripted map ignores the host value given to
    // setParameter, so the target's own 0 sets the gain here, and its 8128 does so further down.
    map.targets[57] = { moduleTarget (1, 0, kSlotFirstVca, 9) };
    kernel->setParameter (57, 0.0f, false);
    energy (60); // the gain glides to its new target (about 15 ms)
    // A gain of -48 dB scales energy by 10^-4.8, about 0.000016, which leaves a margin below the
    // limit of 0.0001.
    EXPECT_LT (energy (50), full * 1e-4) << "-48 dB";
    ASSERT_EQ (map.stored.size(), 1u);
    // Searching from position 0 only tests how the text begins, so the kind number after it is
    // left open.
    EXPECT_EQ (map.stored[0].rfind ("57=-48 kind", 0), 0u) << "the main target's value in decibels: " << map.stored[0];

    map.targets[57] = { moduleTarget (1, 8128, kSlotFirstVca, 9) };
    kernel->setParameter (57, 0.5f, false);
    energy (60);
    // Half the first energy is enough, since the note has been sounding for longer and need not be
    // as loud as at the first measurement.
    EXPECT_GT (energy (50), full * 0.5) << "0 dB brings it back";
}
