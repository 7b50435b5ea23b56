// The connection to the controller, driven against the simulator on the
// in-process ports: the probe scan finds it behind ports that do not
// answer, pairs its two ports, hands on what it sends, paces and centres
// what it is sent, lets go after its goodbye, and pairs again after an
// unplugging without keeping a port open. The rig's clock stands in for
// the wall clock and its sleeps are counted, not slept; the timers are
// fired by the test.
#include "support/ControllerSimulator.h"

#include "ControllerRig.h"

#include "midi/KRMHWManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace VELTRUM;
using namespace VELTRUM::controller;

namespace
{
using RigClock = krmtest::ManualClock;

struct EventLog final : KRMHWManagerListener
{
    struct Event
    {
        int type, a, b;
        bool hasMessage;
    };
    std::mutex lock;
    std::vector<Event> events;
    void hardwareEvent (int type, int a, int b, const juce::MidiMessage* m) override
    {
        std::lock_guard<std::mutex> g (lock);
        events.push_back ({ type, a, b, m != nullptr });
    }
    std::vector<Event> take()
    {
        std::lock_guard<std::mutex> g (lock);
        return std::exchange (events, {});
    }
};

struct ConnectionRig : ::testing::Test
{
    KRMInProcessMidiPorts ports;
    RigClock clock;
    EventLog log;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMMidiInputs> inputs;
    std::unique_ptr<KRMHWManager> manager;

    void SetUp() override
    {
        // A synthesizer that never answers comes first among the ports.
        ports.addOutputDevice ({ "synth-out", "Synth" });
        ports.addInputDevice ({ "synth-in", "Synth" });
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        inputs = std::make_unique<KRMMidiInputs> (ports);
        manager = std::make_unique<KRMHWManager> (ports, *inputs, clock);
        manager->addListener (&log);
    }
    void TearDown() override
    {
        manager.reset();
        inputs.reset();
    }

    // Lets the controller answer what it was sent and its answers arrive.
    void settle()
    {
        sim->pump();
        ASSERT_TRUE (ports.waitUntilDelivered (sim->inputPort().identifier));
        ASSERT_TRUE (ports.waitUntilDelivered ("synth-in"));
    }
    // Runs the scan timer for that long, 100 ms a tick.
    void runScan (int ms)
    {
        for (int t = 0; t < ms; t += KRMHWManager::kScanPeriodMs)
        {
            clock.now += (uint32_t) KRMHWManager::kScanPeriodMs;
            if (manager->isScanRunning())
                manager->timerCallback (KRMHWManager::kScanTimer);
            settle();
        }
    }
    void connectToSimulator()
    {
        ASSERT_FALSE (manager->startScan());
        settle();
        runScan (1000);
        ASSERT_TRUE (manager->isIdentified());
        manager->timerCallback (KRMHWManager::kReleaseTimer);
        log.take();
    }
};
} // namespace

TEST_F (ConnectionRig, TheScanProbesEachOutputInTurnAndPairsTheOneThatAnswers)
{
    EXPECT_FALSE (manager->startScan());
    EXPECT_TRUE (manager->startScan()); // a second start changes nothing
    settle();
    EXPECT_EQ (ports.getSentTo ("synth-out").size(), 1u);
    EXPECT_EQ (sim->identityRequests(), 0);

    // The first step comes 201 ms after the first 500 (at the 800 ms tick
    // of a 100 ms timer), the later ones at least 201 ms apart.
    runScan (700);
    EXPECT_EQ (sim->identityRequests(), 0);
    runScan (100);
    EXPECT_EQ (sim->identityRequests(), 1);
    EXPECT_EQ (ports.getSentTo ("synth-out").size(), 1u);

    const auto events = log.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].type, KRMHWManager::kIdentified);
    EXPECT_EQ (events[0].b, 0x00070201);
    EXPECT_TRUE (manager->isIdentified());
    EXPECT_FALSE (manager->isScanRunning());
    EXPECT_EQ (manager->getInputName(), sim->inputPort().name);
    EXPECT_EQ (manager->getOutputName(), sim->outputPort().name);

    // Every input but the controller's is let go.
    EXPECT_EQ (manager->getNumRegisteredInputs(), 2);
    manager->timerCallback (KRMHWManager::kReleaseTimer);
    EXPECT_EQ (manager->getNumRegisteredInputs(), 1);
    EXPECT_EQ (ports.getOpenCount ("synth-in"), 0);
    EXPECT_EQ (ports.getOpenCount (sim->inputPort().identifier), 1);

    // The synthesizer's input is not heard once paired.
    ports.sendFromDevice ("synth-in", juce::MidiMessage::controllerEvent (1, 7, 1));
    settle();
    EXPECT_TRUE (log.take().empty());
}

TEST_F (ConnectionRig, EachIdentityGivesItsEvent)
{
    const struct
    {
        Identity identity;
        int event;
    } cases[] = { { Identity::kNormal, KRMHWManager::kIdentified },
                  { Identity::kMidiController, KRMHWManager::kIdentifiedMidiMode },
                  { Identity::kUpdateMode, KRMHWManager::kIdentifiedUpdateMode } };
    for (const auto& c : cases)
    {
        sim->setIdentity (c.identity);
        manager->disconnect (false, true);
        settle();
        runScan (1000);
        const auto events = log.take();
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].type, c.event);
    }
    // In update mode nothing but the updater's frames go out.
    EXPECT_FALSE (manager->setItemLed (3, true));
    EXPECT_FALSE (manager->showText ("x", false));
}

TEST_F (ConnectionRig, WithoutAControllerOneScanEndsInNotFound)
{
    sim->unplug();
    manager->startScan();
    settle();
    runScan (700);
    EXPECT_TRUE (log.take().empty());
    runScan (100); // the first step finds the only output probed
    const auto events = log.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].type, KRMHWManager::kNotFound);
    EXPECT_FALSE (manager->isScanRunning());
    EXPECT_EQ (manager->getNumRegisteredInputs(), 0);
    EXPECT_FALSE (manager->setItemLed (1, true));

    // With no output port at all, nothing is sent and the first step ends it.
    KRMInProcessMidiPorts empty;
    KRMMidiInputs noInputs { empty };
    KRMHWManager alone { empty, noInputs, clock };
    alone.addListener (&log);
    alone.startScan();
    clock.now += 800;
    alone.timerCallback (KRMHWManager::kScanTimer);
    const auto none = log.take();
    ASSERT_EQ (none.size(), 1u);
    EXPECT_EQ (none[0].type, KRMHWManager::kNotFound);
}

TEST_F (ConnectionRig, WhatTheControllerSendsIsHandedOnAndMalformedFramesAreKeptOut)
{
    connectToSimulator();
    sim->turnEncoder (24, 5);
    sim->hitPad (2, 90);
    sim->releasePad (2);
    sim->padPressure (2, 33);
    const uint8_t one = 1;
    sim->sendFrame (kControllerEvent, &one, 1);
    sim->sendFrame (kEventGroupC, nullptr, 0);
    sim->sendFrame (kAskSetting, &one, 1);
    sim->sendFrame (kIgnored, nullptr, 0);
    // A frame with a broken checksum.
    KRMSysExFrame bad;
    writeSysExFrame (bad, kControllerEvent, &one, 1, 1, true, 8);
    bad.data[FrameLayout::kPayloadByte] ^= 1;
    sim->send (juce::MidiMessage (bad.data, bad.size));
    settle();

    const auto events = log.take();
    const std::vector<std::array<int, 3>> expected = {
        { KRMHWManager::kControlChange, 24, 69 }, { KRMHWManager::kNote, 2, 90 }, { KRMHWManager::kNote, 2, 0 },
        { KRMHWManager::kPressure, 2, 33 },       { KRMHWManager::kEventFrame, 0, 0 },
        { KRMHWManager::kEventGroupFrame, 0, 0 }, { KRMHWManager::kSettingFrame, 0, 0 },
    };
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (events[i].type, expected[i][0]) << i;
        EXPECT_EQ (events[i].a, expected[i][1]) << i;
        EXPECT_EQ (events[i].b, expected[i][2]) << i;
        EXPECT_TRUE (events[i].hasMessage) << i;
    }
    EXPECT_EQ (manager->refusedFrames(), 1);
}

TEST_F (ConnectionRig, DisplayLinesAreCentredInSixteenCharacters)
{
    const struct
    {
        const char* text;
        const char* line;
    } cases[] = {
        { "abc", "       abc      " },   { "abcd", "      abcd      " }, { "abcde", "      abcde     " },
        { "", "                " },      { "0123456789abcdefXYZ", "0123456789abcdef" },
        { "0123456789abcde", " 0123456789abcde" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KRMHWManager::centreDisplayLine (c.text), juce::String (c.line)) << c.text;

    EXPECT_FALSE (manager->showTwoLines ("x", "y")); // nothing connected
    connectToSimulator();
    EXPECT_TRUE (manager->showTwoLines ("Night Run", "Kit: Dusty"));
    settle();
    EXPECT_EQ (sim->displayLine (1), "    Night Run   ");
    EXPECT_EQ (sim->displayLine (2), "   Kit: Dusty   ");
    EXPECT_EQ (sim->displayHistory().front(), "1:    Night Run   "); // line 1 first
    EXPECT_TRUE (sim->refusedFrames().empty());
}

TEST_F (ConnectionRig, EverySixteenthMessageAndEveryFrameWaitsBeforeItGoes)
{
    connectToSimulator();
    const int before = clock.sleeps.load();
    std::vector<int> sleptAt;
    for (int i = 0; i < 48; ++i)
    {
        const int s = clock.sleeps.load();
        ASSERT_TRUE (manager->setItemLed (i % 69, true));
        if (clock.sleeps.load() != s)
            sleptAt.push_back (i);
    }
    ASSERT_EQ (sleptAt.size(), 3u);
    EXPECT_EQ (sleptAt[1] - sleptAt[0], 16);
    EXPECT_EQ (sleptAt[2] - sleptAt[1], 16);
    EXPECT_EQ (clock.sleeps.load() - before, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (manager->sendFrame (kSetSetting, (const uint8_t*) "\x02", 1));
    EXPECT_EQ (clock.sleeps.load() - before, 6);
    settle();
    EXPECT_EQ (sim->ledMessages(), 48);
    EXPECT_EQ (sim->setting(), 2);
}

TEST_F (ConnectionRig, AfterTheControllersGoodbyeNothingIsSentAndItIsReleasedASecondLater)
{
    connectToSimulator();
    sim->sendGoodbye();
    settle();
    EXPECT_FALSE (manager->setItemLed (5, true));
    EXPECT_FALSE (manager->showText ("gone", false));
    EXPECT_FALSE (manager->sendFrame (kAskSetting, nullptr, 0));
    EXPECT_TRUE (manager->isTimerRunning (KRMHWManager::kGoodbyeTimer));
    EXPECT_TRUE (log.take().empty());

    manager->timerCallback (KRMHWManager::kGoodbyeTimer);
    const auto events = log.take();
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].type, KRMHWManager::kReleased);
    EXPECT_FALSE (manager->isIdentified());
    EXPECT_EQ (ports.getOpenCount (sim->inputPort().identifier), 0);
    settle();
    EXPECT_FALSE (sim->saidGoodbye()); // it left: no goodbye back

    // The next identification sends again.
    connectToSimulator();
    EXPECT_TRUE (manager->setItemLed (5, true));
    settle();
    EXPECT_TRUE (sim->led (5));
}

TEST_F (ConnectionRig, UnpluggedAndPluggedInAgainItPairsAgainWithoutKeepingAPortOpen)
{
    connectToSimulator();
    for (int round = 0; round < 3; ++round)
    {
        sim->unplug();
        manager->timerCallback (KRMHWManager::kReconnectTimer); // an instance asks again
        settle();
        runScan (1200);
        auto events = log.take();
        ASSERT_EQ (events.size(), 1u) << round;
        EXPECT_EQ (events[0].type, KRMHWManager::kNotFound) << round;
        EXPECT_EQ (inputs->getNumOpenDevices(), 0) << round;

        sim->plugIn();
        manager->timerCallback (KRMHWManager::kReconnectTimer);
        settle();
        runScan (1200);
        events = log.take();
        ASSERT_EQ (events.size(), 1u) << round;
        EXPECT_EQ (events[0].type, KRMHWManager::kIdentified) << round;
        manager->timerCallback (KRMHWManager::kReleaseTimer);
        EXPECT_EQ (inputs->getNumOpenDevices(), 1) << round;
        EXPECT_EQ (ports.getOpenCount (sim->inputPort().identifier), 1) << round;
        EXPECT_EQ (ports.getOpenCount ("synth-in"), 0) << round;
    }
    EXPECT_TRUE (manager->showText ("back", false));
    settle();
    EXPECT_EQ (sim->displayLine (1), "      back      ");

    // Closing the connection says goodbye to the controller.
    manager->disconnect (true, false);
    settle();
    EXPECT_TRUE (sim->saidGoodbye());
    EXPECT_EQ (inputs->getNumOpenDevices(), 0);
}

// The send thread keeps sending while the message thread lets the
// controller go and finds it again: the port it sends on is never closed
// under it (run under the sanitizers to see the difference).
TEST_F (ConnectionRig, ASendThreadAndADisconnectNeverMeetOnAClosedPort)
{
    connectToSimulator();
    std::atomic<bool> stop { false };
    std::atomic<int> sent { 0 };
    std::thread sender ([&] {
        while (! stop.load())
        {
            if (manager->setItemLed (sent.load() % 69, true))
                ++sent;
            manager->showText ("busy", true);
        }
    });
    for (int round = 0; round < 20; ++round)
    {
        manager->disconnect (round % 2 == 0, false);
        connectToSimulator();
        // Let the sender find the new port before it is closed again.
        const int before = sent.load();
        for (int spin = 0; spin < 10000000 && sent.load() == before; ++spin)
            std::this_thread::yield();
    }
    stop = true;
    sender.join();
    EXPECT_GT (sent.load(), 0);
}
