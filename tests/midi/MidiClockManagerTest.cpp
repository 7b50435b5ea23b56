// The external MIDI clock: a table of clock streams (steady, jittered,
// started, stopped, continued, moved by a song position, paused, jumping in
// tempo, bursting) fed as the port's thread feeds them, with the audio
// thread popping after each message, against the tempo and the beats it
// hands on; the queue's bound; the port choice through the multiplexer.
#include "kernel/KernelTiming.h"
#include "midi/KRMInProcessMidiPorts.h"
#include "midi/KRMMidiClockManager.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace VELTRUM;

namespace
{
using E = KRMMidiClockEvent;

struct Values final : ParameterReaderInterface
{
    float getParameter (int id) override { return id == KRMMidiClockManager::kFollowStartStopParameter ? follow : 0.0f; }
    float follow = 1.0f;
};

// A clock stream: messages with their time stamps (seconds).
struct Stream
{
    std::vector<juce::MidiMessage> messages;
    double now = 1.0;
    std::mt19937 random { 7 };

    Stream& byte (int b)
    {
        messages.push_back (juce::MidiMessage (b, now));
        return *this;
    }
    Stream& start() { return byte (0xFA); }
    Stream& stop() { return byte (0xFC); }
    Stream& resume() { return byte (0xFB); }
    Stream& songPosition (int sixteenths)
    {
        messages.push_back (juce::MidiMessage (0xF2, sixteenths & 0x7F, sixteenths >> 7, now));
        return *this;
    }
    // n ticks at a tempo, each stamped up to `jitterMs` early or late.
    Stream& ticks (int n, double bpm, double jitterMs = 0.0)
    {
        std::uniform_real_distribution<double> jitter (-jitterMs, jitterMs);
        for (int i = 0; i < n; ++i)
        {
            messages.push_back (juce::MidiMessage (0xF8, now + (jitterMs > 0.0 ? jitter (random) * 0.001 : 0.0)));
            now += 60.0 / (bpm * 24.0);
        }
        return *this;
    }
    // n ticks that all carry the same time stamp.
    Stream& burst (int n)
    {
        for (int i = 0; i < n; ++i)
            messages.push_back (juce::MidiMessage (0xF8, now));
        return *this;
    }
    Stream& pause (double seconds)
    {
        now += seconds;
        return *this;
    }
};

struct Run
{
    std::vector<E> events;
    std::vector<double> beats; // positions of the beats handed on
    int restarts = 0;
    float lastTempo = 0.0f;
    bool tempoStayedInRange = true;
    float lowest = 1.0e9f, highest = 0.0f; // from the second beat on
};

Run play (KRMMidiClockManager& clock, const Stream& stream)
{
    Run run;
    for (const auto& m : stream.messages)
    {
        clock.handleClockMessage (m);
        E e;
        while (clock.popTransportEvent (e))
        {
            run.events.push_back (e);
            if (e.kind != E::kTick)
                continue;
            if (e.beat)
                run.beats.push_back (e.position);
            run.restarts += e.restart ? 1 : 0;
            run.lastTempo = e.tempo;
            if (run.beats.size() >= 2)
            {
                run.lowest = std::min (run.lowest, e.tempo);
                run.highest = std::max (run.highest, e.tempo);
            }
            if (! std::isfinite (e.tempo) || e.tempo < kerneltiming::kMinTempoBpm || e.tempo > kerneltiming::kMaxTempoBpm)
                run.tempoStayedInRange = false;
        }
    }
    return run;
}

std::vector<double> wholeBeats (int from, int to)
{
    std::vector<double> result;
    for (int b = from; b <= to; ++b)
        result.push_back (b);
    return result;
}
} // namespace

TEST (MidiClock, FollowsTheTempoAndBeatsOfEveryKindOfStream)
{
    struct Case
    {
        const char* name;
        Stream stream;
        double tempo;              // the tempo handed on at the end
        std::vector<double> beats; // the positions of the beats handed on
        bool steady = true;        // the tempo stays near it from the second beat on
    };
    auto bar = [] (double bpm, double jitterMs = 0.0) { return Stream().start().ticks (97, bpm, jitterMs); };
    std::vector<Case> cases;
    for (double bpm : { 60.0, 120.0, 240.0 })
    {
        cases.push_back ({ "steady", bar (bpm), bpm, wholeBeats (0, 4) });
        cases.push_back ({ "jitter of 1 ms", bar (bpm, 1.0), bpm, wholeBeats (0, 4) });
    }
    // Stopped after 30 ticks: the ticks that follow a Stop are not counted,
    // and a Continue goes on from tick 30.
    cases.push_back ({ "stop and continue", Stream().start().ticks (30, 120).stop().ticks (10, 120).resume().ticks (43, 120),
                       120.0, wholeBeats (0, 3) });
    // A song position of 16 sixteenths while stopped: the Continue plays from quarter 4.
    cases.push_back ({ "song position", Stream().start().ticks (10, 120).stop().songPosition (16).resume().ticks (25, 120),
                       120.0, { 0.0, 4.0, 5.0 } });
    // A clock that pauses without a Stop: the gap is no tempo.
    cases.push_back ({ "pause mid-bar", Stream().start().ticks (40, 120).pause (2.0).ticks (57, 120), 120.0,
                       wholeBeats (0, 4) });
    // Time stamps that jump back (the sender's clock set again): measured afresh from there.
    cases.push_back ({ "time jumps back", Stream().start().ticks (40, 120).pause (-10.0).ticks (57, 150), 150.0,
                       wholeBeats (0, 4), false });
    // A jump in tempo is followed within a quarter note.
    cases.push_back ({ "jump 120 to 240", Stream().start().ticks (48, 120).ticks (49, 240), 240.0, wholeBeats (0, 4), false });
    cases.push_back ({ "jump 240 to 90", Stream().start().ticks (48, 240).ticks (49, 90), 90.0, wholeBeats (0, 4), false });
    // Ticks that share a time stamp, and a clock far beyond the range.
    cases.push_back ({ "burst", Stream().start().ticks (30, 120).burst (30).ticks (37, 120), 120.0, wholeBeats (0, 4) });
    cases.push_back ({ "far too fast", Stream().start().ticks (49, 2000.0), kerneltiming::kMaxTempoBpm, wholeBeats (0, 2) });
    cases.push_back ({ "far too slow", Stream().start().ticks (25, 5.0), kerneltiming::kMinTempoBpm, wholeBeats (0, 1) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name + juce::String (" at ") + juce::String (c.tempo));
        KRMMidiClockManager clock;
        Values values;
        clock.setParameterReader (&values);
        const auto run = play (clock, c.stream);
        EXPECT_NEAR (run.lastTempo, c.tempo, c.tempo * 0.005);
        EXPECT_TRUE (run.tempoStayedInRange);
        if (c.steady)
        {
            EXPECT_GT (run.lowest, c.tempo * 0.98);
            EXPECT_LT (run.highest, c.tempo * 1.02);
        }
        EXPECT_EQ (run.beats, c.beats);
        EXPECT_EQ (run.restarts, 1) << "one Start, one restart beat";
    }
}

TEST (MidiClock, StartStopAndContinueBecomeTransportEvents)
{
    KRMMidiClockManager clock;
    Values values;
    clock.setParameterReader (&values);

    // Before a Start, with Start and Stop followed, ticks are not handed on.
    auto run = play (clock, Stream().ticks (5, 120).start().ticks (25, 120).stop().ticks (3, 120).resume().ticks (1, 120));
    ASSERT_EQ (run.events.size(), 1u + 25u + 1u + 1u + 1u);
    EXPECT_EQ (run.events[0].kind, E::kStart);
    EXPECT_TRUE (run.events[1].beat && run.events[1].restart);
    EXPECT_EQ (run.events[1].position, 0.0);
    EXPECT_NEAR (run.events[2].position, 1.0 / 24.0, 1e-12);
    EXPECT_TRUE (run.events[25].beat) << "tick 24 is the next quarter";
    EXPECT_EQ (run.events[25].position, 1.0);
    EXPECT_FALSE (run.events[25].restart);
    EXPECT_EQ (run.events[26].kind, E::kStop);
    EXPECT_EQ (run.events[27].kind, E::kContinue);
    EXPECT_NEAR (run.events[27].position, 25.0 / 24.0, 1e-12);
    EXPECT_EQ (run.events[28].kind, E::kTick);
    EXPECT_NEAR (run.events[28].position, 25.0 / 24.0, 1e-12) << "the count goes on after a Continue";

    // Without following Start and Stop the stream's first tick starts the
    // transport, and Stop does not hold the ticks back.
    KRMMidiClockManager free;
    values.follow = 0.0f;
    free.setParameterReader (&values);
    run = play (free, Stream().ticks (2, 120).stop().ticks (1, 120));
    ASSERT_EQ (run.events.size(), 5u);
    EXPECT_EQ (run.events[0].kind, E::kStart);
    EXPECT_TRUE (run.events[1].restart);
    EXPECT_EQ (run.events[1].position, 0.0);
    EXPECT_EQ (run.events[3].kind, E::kStop);
    EXPECT_EQ (run.events[4].kind, E::kTick);
}

TEST (MidiClock, TheQueueHoldsSixteenEventsAndTheAudioSideTakesThemWithoutAllocatingOrLocking)
{
    KRMMidiClockManager clock;
    Stream stream;
    stream.start().ticks (16, 120);
    for (const auto& m : stream.messages)
        clock.handleClockMessage (m);

    krmtest::RealtimeScope scope;
    int popped = 0;
    E e;
    while (clock.popTransportEvent (e))
        ++popped;
    clock.flushEvents();
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_EQ (popped, KRMMidiClockManager::kQueueSlots) << "the seventeenth was dropped";
    EXPECT_FALSE (clock.popTransportEvent (e));
    EXPECT_EQ (e.kind, E::kNone);

    // A dropped run of ticks: the next beat still lands on its own quarter.
    Stream more;
    more.ticks (30, 120);
    for (const auto& m : more.messages)
        clock.handleClockMessage (m); // ticks 16-45; 16-31 fit
    clock.flushEvents();
    const auto run = play (clock, Stream().ticks (30, 120)); // ticks 46-75
    EXPECT_EQ (run.beats, (std::vector<double> { 2.0, 3.0 }));
}

TEST (MidiClock, ListensToTheChosenPortOnlyAndReleasesItWhenItGoes)
{
    KRMInProcessMidiPorts ports;
    ports.addInputDevice ({ "clock-id", "Clock" });
    auto* before = installMidiPortSystem (&ports);
    KRMMidiInputs::createInstance();
    {
        KRMMidiClockManager clock;
        EXPECT_LT (clock.selectClockDevice ("Missing"), 0);
        EXPECT_EQ (clock.getDeviceName(), "");
        const int id = clock.selectClockDevice ("Clock");
        ASSERT_GT (id, 1);
        EXPECT_EQ (clock.selectClockDevice ("Clock"), 1) << "the same port again changes nothing";
        EXPECT_TRUE (clock.isClockDeviceActive ("Clock"));
        EXPECT_EQ (ports.getOpenCount ("clock-id"), 1);

        for (int b : { 0xFA, 0xF8, 0xF8 })
            ports.sendFromDevice ("clock-id", juce::MidiMessage (b, 0.0));
        ASSERT_TRUE (ports.waitUntilDelivered ("clock-id"));
        E e;
        int kinds[3] {};
        for (int i = 0; i < 3 && clock.popTransportEvent (e); ++i)
            kinds[i] = e.kind;
        EXPECT_EQ (kinds[0], E::kStart);
        EXPECT_EQ (kinds[2], E::kTick);

        EXPECT_EQ (clock.selectClockDevice (KRMMidiClockManager::kNoClockName), 0);
        EXPECT_EQ (ports.getOpenCount ("clock-id"), 0);
        EXPECT_FALSE (clock.isClockDeviceActive ("Clock"));
        ASSERT_GT (clock.selectClockDevice ("Clock"), 1);
    }
    // The manager went with its registration: the port closed with it.
    EXPECT_EQ (ports.getOpenCount ("clock-id"), 0);
    EXPECT_FALSE (ports.sendFromDevice ("clock-id", juce::MidiMessage (0xF8, 0.0)));
    KRMMidiInputs::deleteInstance();
    installMidiPortSystem (before);
}
