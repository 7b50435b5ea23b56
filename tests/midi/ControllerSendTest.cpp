// One instance's LEDs and display on the controller: parameter changes on
// the audio thread become LED states and texts that its send thread hands
// to the simulator, only while the controller serves that instance; long
// lines scroll and every text is mirrored for the screen. The test turns
// the send thread's work itself and moves the clock by hand.
#include "support/ControllerSimulator.h"

#include "ControllerRig.h"
#include "midi/KRMHWMsgManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace VELTRUM;

namespace
{
struct SendRig : ::testing::Test
{
    KRMInProcessMidiPorts ports;
    krmtest::ManualClock clock;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMMidiInputs> inputs;
    std::unique_ptr<KRMHWMapper> mapper;
    krmtest::RecordingClient client, other;
    std::unique_ptr<KRMHWMsgManager> messages, otherMessages;

    void SetUp() override
    {
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        inputs = std::make_unique<KRMMidiInputs> (ports);
        mapper = std::make_unique<KRMHWMapper> (ports, *inputs, clock);
        messages = std::make_unique<KRMHWMsgManager> (client, *mapper, clock, false);
        otherMessages = std::make_unique<KRMHWMsgManager> (other, *mapper, clock, false);
        client.set (2515, 5.0f);
        attach (*messages);
    }
    void TearDown() override
    {
        otherMessages.reset();
        messages.reset();
        mapper.reset();
        inputs.reset();
    }
    void settle()
    {
        sim->pump();
        ASSERT_TRUE (ports.waitUntilDelivered (sim->inputPort().identifier));
    }
    void attach (KRMHWMsgManager& m)
    {
        m.requestAttach();
        m.serviceQueues();
        auto& manager = mapper->getManager();
        if (manager.isTimerRunning (KRMHWManager::kReconnectTimer))
        {
            manager.timerCallback (KRMHWManager::kReconnectTimer);
            settle();
            for (int t = 0; t < 1500 && manager.isScanRunning(); t += 100)
            {
                clock.now += 100;
                manager.timerCallback (KRMHWManager::kScanTimer);
                settle();
            }
        }
        m.serviceQueues();
        m.parameterChanged (3172, 1.0f); // the processor applies the connection
        block();
    }
    // One kernel block on the audio thread, then the send thread's turn.
    void block (int ms = 1)
    {
        clock.now += (uint32_t) ms;
        messages->tick();
        otherMessages->tick();
        messages->serviceQueues();
        otherMessages->serviceQueues();
        settle();
    }
    void change (int id, float value)
    {
        client.set (id, value);
        messages->parameterChanged (id, value);
    }
    std::string screenText (KRMHWMsgManager& m)
    {
        KRMHWScreenText text;
        std::string last;
        while (m.popScreenText (text))
            last = text.bytes;
        return last;
    }
};
} // namespace

TEST_F (SendRig, LedsFollowTheTransportThePadModeAndTheSequencersSteps)
{
    ASSERT_TRUE (mapper->isServing (&client));
    EXPECT_TRUE (sim->led (51)) << "a full refresh when the controller came";
    EXPECT_TRUE (sim->led (16 + 5)); // the current pattern

    change (2528, 1.0f);
    block();
    EXPECT_TRUE (sim->led (50));
    EXPECT_FALSE (sim->led (51));

    change (2505, 3.0f);
    change (23 + 2, 1.0f); // drum 3 soloed
    block();
    EXPECT_TRUE (sim->led (39));
    EXPECT_FALSE (sim->led (38));
    EXPECT_TRUE (sim->led (53 + 2));

    // The steps of the selected drum's track, with the transport running.
    client.litSteps = { { 0, true }, { 4, true }, { 9, true } };
    change (2515, 5.0f);
    block();
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (sim->led (step), step == 0 || step == 4 || step == 9) << step;

    // The beat LED is lit for 50 ms per beat.
    messages->pulseBeatLed();
    block();
    EXPECT_TRUE (sim->led (49));
    block (49);
    EXPECT_TRUE (sim->led (49));
    block (1);
    EXPECT_FALSE (sim->led (49));
}

TEST_F (SendRig, ThePlayCursorShowsTheOtherStateOfTheStepItPlays)
{
    client.litSteps = { { 0, true }, { 4, true }, { 20, true } };
    change (2515, 5.0f);
    change (2528, 1.0f);
    block();
    // The step played, by the page shown: (play position, page, lights
    // expected on among 0-15).
    const struct
    {
        int position, page;
        std::vector<int> on;
    } cases[] = {
        { 2, 0, { 0, 2, 4 } },  // a dark step lights
        { 4, 0, { 0 } },        // a lit one goes out, the one before is back
        { 20, 0, { 0, 4 } },    // a step of another page leaves these alone
        { 21, 1, { 4, 5 } },    // on the second page: step 20 lit, 21 the cursor
    };
    for (const auto& c : cases)
    {
        if ((int) client.getControlParameter (2520) != c.page)
        {
            change (2520, (float) c.page);
            block();
        }
        change (2518, (float) c.position);
        block();
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ (sim->led (step), std::find (c.on.begin(), c.on.end(), step) != c.on.end())
                << "position " << c.position << ", light " << step;
    }
}

TEST_F (SendRig, InSongModeTheStepsShowThePositionPlayedAndTheNextOneBlinks)
{
    change (2525, 1.0f);
    block();
    // Stopped: the position chosen is shown at once.
    change (2526, 5.0f);
    block();
    for (int step = 0; step < 16; ++step)
        EXPECT_EQ (sim->led (step), step == 5) << step;

    // Playing: the song names the position that comes next, which blinks
    // while the one before it plays on.
    change (2528, 1.0f);
    change (2526, 6.0f);
    std::vector<bool> blink;
    for (int i = 0; i < 4; ++i)
    {
        block (500);
        blink.push_back (sim->led (6));
        EXPECT_TRUE (sim->led (5)) << i;
    }
    EXPECT_EQ (blink, (std::vector<bool> { blink[0], ! blink[0], blink[0], ! blink[0] }));

    // The next pattern starts: position 6 plays, the song's end wraps to the
    // first position, which then plays in turn.
    for (const int next : { 7, 0, 1 })
    {
        const int playing = next == 7 ? 6 : next == 0 ? 7 : 0;
        change (2526, (float) next);
        change (2515, 5.0f); // the pattern change that comes with it
        block();
        EXPECT_TRUE (sim->led (playing)) << next;
        for (int step = 0; step < 16; ++step)
            if (step != playing && step != next)
                EXPECT_FALSE (sim->led (step)) << next << " " << step;
    }
}

TEST_F (SendRig, AQueuedPatternBlinksAndItsLedGoesDarkWhenTheChoiceMoves)
{
    for (const int first : { 0, 2 }) // pattern 1 (number 0) was left lit before
    {
        change (2517, (float) first);
        std::vector<bool> states;
        for (int i = 0; i < 4; ++i)
        {
            block (500);
            states.push_back (sim->led (16 + first));
        }
        EXPECT_EQ (states, (std::vector<bool> { states[0], ! states[0], states[0], ! states[0] })) << first;
        if (! sim->led (16 + first))
            block (500);
        ASSERT_TRUE (sim->led (16 + first)) << first;
        change (2517, 9.0f);
        block();
        EXPECT_FALSE (sim->led (16 + first)) << first;
        change (2515, 9.0f); // the queued pattern became current
        block();
        EXPECT_TRUE (sim->led (16 + 9));
        change (2515, 5.0f);
        block();
    }
}

TEST_F (SendRig, TextsReachTheDisplayCentredAndTheScreenAsTheyStand)
{
    ASSERT_TRUE (messages->queueDisplayText ("Night Run\nKit: Dusty", 0, 0));
    EXPECT_FALSE (messages->queueDisplayText ("second", 0, 0)); // one waits at a time
    block (50);
    EXPECT_EQ (sim->displayLine (1), "    Night Run   ");
    EXPECT_EQ (sim->displayLine (2), "   Kit: Dusty   ");
    EXPECT_EQ (screenText (*messages), "Night Run\nKit: Dusty");

    // A long line scrolls one step each 500 ms and comes back to its start.
    ASSERT_TRUE (messages->queueDisplayText ("ABCDEFGHIJKLMNOPQRST\nx", 0, 0));
    block (50);
    EXPECT_EQ (screenText (*messages), "ABCDEFGHIJKLMNOP\nx");
    std::vector<std::string> windows;
    for (int i = 0; i < 5; ++i)
    {
        block (500);
        windows.push_back (screenText (*messages));
    }
    EXPECT_EQ (windows, (std::vector<std::string> { "BCDEFGHIJKLMNOPQ\nx", "CDEFGHIJKLMNOPQR\nx", "DEFGHIJKLMNOPQRS\nx",
                                                    "EFGHIJKLMNOPQRST\nx", "ABCDEFGHIJKLMNOP\nx" }));
    EXPECT_EQ (sim->displayLine (1), "ABCDEFGHIJKLMNOP");

    // A fixed prefix stays while the rest scrolls.
    ASSERT_TRUE (messages->queueDisplayText ("Kit: 0123456789abcdefg", 5, 0));
    block (50);
    (void) screenText (*messages);
    block (500);
    EXPECT_EQ (screenText (*messages), "Kit: 123456789ab\n");
}

TEST_F (SendRig, HoldingTheJogButtonBlinksItsModeAndHoldsTheScroll)
{
    ASSERT_TRUE (messages->queueDisplayText ("ABCDEFGHIJKLMNOPQRST", 0, 0));
    block (50);
    (void) screenText (*messages);
    client.set (3181, (float) (clock.now.load() - 1200));
    std::vector<std::string> shown;
    for (int i = 0; i < 4; ++i)
    {
        block (500);
        block (50);
        shown.push_back (screenText (*messages));
    }
    EXPECT_EQ (shown[0] == "Jog Mode\n" ? shown[1] : shown[0], "\n");
    EXPECT_NE (shown[0], shown[1]);
    EXPECT_EQ (shown[0], shown[2]);
    EXPECT_EQ (shown[1], shown[3]);
}

TEST_F (SendRig, AnInstanceTheControllerDoesNotServeSendsNothingNowOrLater)
{
    const int before = sim->ledMessages();
    otherMessages->queueItemValue (7, 1);
    otherMessages->parameterChanged (2527, 1.0f);
    ASSERT_TRUE (otherMessages->queueDisplayText ("Other", 0, 0));
    block (50);
    EXPECT_EQ (sim->ledMessages(), before);
    EXPECT_FALSE (sim->led (7));
    EXPECT_EQ (screenText (*otherMessages), "Other\n"); // its own screen still shows it
    EXPECT_NE (sim->displayLine (1), "     Other      ");

    // It asks for the controller: served now, refreshed, the old LED not replayed.
    other.set (2527, 1.0f);
    attach (*otherMessages);
    EXPECT_TRUE (mapper->isServing (&other));
    EXPECT_FALSE (mapper->isServing (&client));
    EXPECT_TRUE (sim->led (52));
    EXPECT_FALSE (sim->led (7));
}

TEST_F (SendRig, CopyAndEraseModesLightEveryPatternAndBank)
{
    change (3160, 2.0f);
    block();
    for (int item = 16; item < 36; ++item)
        EXPECT_TRUE (sim->led (item)) << item;
    EXPECT_TRUE (sim->led (48));
    for (int pad = 53; pad < 61; ++pad)
        EXPECT_FALSE (sim->led (pad)) << pad;
}

TEST_F (SendRig, TheAudioThreadsSideNeitherAllocatesNorLocksNorWaits)
{
    client.litSteps = { { 3, true } };
    block();
    krmtest::RealtimeScope scope;
    for (int i = 0; i < 200; ++i)
    {
        clock.now += 1;
        messages->parameterChanged (2528, (float) (i % 3));
        messages->parameterChanged (2505, (float) (i % 4));
        messages->parameterChanged (2517, (float) (i % 16));
        messages->parameterChanged (2515, (float) (i % 16));
        messages->parameterChanged (7 + i % 16, (float) (i % 2));
        messages->queueDisplayText ("Tempo\n120.00", 0, 0);
        messages->queueDisplayValue (1);
        if (i % 10 == 0)
            messages->pulseBeatLed();
        messages->tick();
        KRMHWScreenText text;
        (void) messages->popScreenText (text);
    }
    EXPECT_REALTIME_SAFE (scope);
}
