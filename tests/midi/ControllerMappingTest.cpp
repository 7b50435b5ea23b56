// The controller's vocabulary and its binding: encoders, pads, buttons and
// the jog dial become the bound instance's parameter ids and values; the
// mapper serves one instance at a time, through the simulator on the
// in-process ports.
#include "support/ControllerSimulator.h"

#include "ControllerRig.h"

#include "kernel/KRMEffectSlotTables.h"
#include "midi/KRMHWMapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

using namespace VELTRUM;

namespace
{
using RigClock = krmtest::ManualClock;
using Client = krmtest::RecordingClient;

//==============================================================================
struct MappingRig
{
    // Clock and client are declared before the mapping, which refers to both: members are built in
    // this order and destroyed in reverse. Tests move time by changing clock.now.
    RigClock clock;
    Client client;
    KRMHWItemMapping mapping { clock };
    MappingRig() { mapping.setClient (&client); }
};
} // namespace

TEST (ControllerMapping, EncodersChangeTheirTargetsByTheirRules)
{
    struct Case
    {
        const char* what;
        // The parameter values the bound instance is taken to have, by id. The mapping reads its
        // modes, knob assignments and current values from them.
        std::map<int, float> params;
        int controller, value;
        // The parameter to change, or -1 when the movement has no target.
        int id;
        float newValue;
    };
    // Encoders send movement and not position: 64 is rest, 74 ten counts up and 54 ten down, each
    // count being 1/127 of the range.
    const float step = 10.0f / 127.0f;
    // Controllers 0 to 23 count three macro knobs per drum. Controller 5 is drum 1, knob 2, both
    // from zero, and its assignment is at 768 + 16 × 2 + 1; the 337 found there moves on by 12 for
    // drum 1, to 349. With 2504 set, eight is added to the drum, so controller 0 reads 776 and its
    // target 39 becomes 47. The send takes its step on a straightened scale: 0.5 becomes about
    // 0.099, plus 0.079 is 0.178, and back on the curve about 0.596. The jog dial's 61 is three
    // whole steps down, from 4 to 1.
    const Case cases[] = {
        { "current drum's volume", { { 2498, 0.5f } }, 24, 74, 2498, 0.5f + step },
        { "clamped at the top", { { 2499, 0.99f } }, 25, 127, 2499, 1.0f },
        { "cutoff down", { { 2500, 0.5f } }, 29, 54, 2500, 0.5f - step },
        { "send on its curve", { { 2503, 0.5f } }, 26, 74,
          2503, std::pow (std::pow (0.5f, 1.0f / 0.3f) + step, 0.3f) },
        { "jog dial in whole steps, not clamped", { { 3169, 4.0f } }, 30, 61, 3169, 1.0f },
        { "shuffle up to a half", { { 2, 0.45f } }, 32, 127, 2, 0.5f },
        { "main volume", { { 0, 0.2f } }, 31, 64, 0, 0.2f },
        { "tempo", { { 1, 0.5f } }, 35, 94, 1, 0.51f },
        { "tempo nudge in select mode", { { 2505, 1.0f }, { 3203, 2.0f } }, 35, 34, 3203, 1.99f },
        { "tempo while following the host's", { { 2409, 1.0f }, { 3159, 3.0f } }, 35, 94, -1, 0.0f },
        { "host tempo followed, but mode 1 keeps the encoder", { { 2409, 1.0f }, { 3159, 1.0f }, { 1, 0.5f } }, 35, 94,
          1, 0.51f },
        // Macro knob 1 of drum 2 (controller 3) bound to drum cutoff (191 + drum).
        { "macro knob to a drum parameter", { { 768 + 1, 191.0f }, { 192, 0.3f } }, 3, 74, 192, 0.3f + step },
        // Knob 2 of drum 1 bound to insert 1's control 2 (337 + 12 × drum).
        { "macro knob to an effect control", { { 768 + 16 * 2 + 1, 337.0f }, { 349, 0.7f } }, 5, 54, 349, 0.7f - step },
        { "macro knob of the second half", { { 2504, 1.0f }, { 768 + 8, 39.0f }, { 47, 0.1f } }, 0, 74, 47, 0.1f + step },
        { "unassigned macro knob does nothing", { { 768 + 2, -1.0f } }, 6, 74, -1, 0.0f },
        { "loop divide without a divisor", { { 2521, 0.0f } }, 34, 74, -1, 0.0f },
        { "loop divide", { { 2521, 4.0f }, { 106, 0.25f } }, 34, 65, 106, 0.5f },
        { "loop position in an empty pattern", { { 2523, 0.0f } }, 33, 74, -1, 0.0f },
        { "touch axis while not touched", {}, 64, 100, -1, 0.0f },
        { "touch axis, master filter", { { 3179, 1.0f } }, 65, 127, 4, 1.0f },
        { "touch axis, roller", { { 3179, 1.0f }, { 1490, 2.0f } }, 64, 127, 2529, 8.0f },
        { "unknown controller", {}, 40, 74, -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new rig for each case, so that neither parameters nor remembered times pass from one
        // to the next.
        MappingRig rig;
        rig.client.params = c.params;
        float value = -1.0f;
        EXPECT_EQ (rig.mapping.handleController (c.controller, c.value, value), c.id) << c.what;
        // With -1 there is no new value to compare, so the output is looked at only when a
        // parameter was found.
        if (c.id >= 0)
        {
            EXPECT_NEAR (value, c.newValue, 1e-5f) << c.what;
        }
    }
}

TEST (ControllerMapping, TheSelectionKnobStepsThroughTheDrumsTargetsOncePer300Ms)
{
    // An effect type with controls, and "no effect" (22), which has none.
    const int without = 22;
    // Looks up the first type above 22 that has controls instead of naming one, so the test does
    // not depend on a particular entry of the effect tables.
    int withControls = -1;
    for (int type = 23; type < 128 && withControls < 0; ++type)
        if (fxControlCount (type) > 0)
            withControls = type;
    ASSERT_EQ (fxControlCount (without), 0);
    ASSERT_GE (withControls, 0);
    const struct
    {
        const char* what;
        // The assignment expected one step after 39. It depends on the inserts because targets of
        // an insert without controls are passed over.
        int insert1, insert2, next;
    } cases[] = {
        { "insert 1 has controls", withControls, without, 346 },
        { "only insert 2 has", without, withControls, 538 },
        { "neither has", without, without, 143 },
    };
    for (const auto& c : cases)
    {
        MappingRig rig;
        // 2505 at 1 is select mode, where the knob changes its own assignment (768) and not the
        // parameter assigned. The insert types are stored less 22, so "no effect" is 0.
        rig.client.params = { { 2505, 1.0f }, { 768, 39.0f }, { 836, (float) (c.insert1 - 22) },
                              { 852, (float) (c.insert2 - 22) } };
        float value = 0.0f;
        EXPECT_EQ (rig.mapping.handleController (0, 65, value), 768) << c.what;
        EXPECT_EQ ((int) value, c.next) << c.what;
        // A second step within 300 ms is not taken; one after it is.
        rig.clock.now += 299;
        // 299 ms after the step taken this one is refused, and the next, at exactly 300, is
        // accepted. The refused attempt must therefore not restart the wait.
        EXPECT_EQ (rig.mapping.handleController (0, 65, value), -1) << c.what;
        rig.clock.now += 1;
        // handleController only returns the new assignment, so the test stores one itself before
        // it steps again.
        rig.client.params[768] = 143.0f;
        EXPECT_EQ (rig.mapping.handleController (0, 63, value), 768) << c.what;
        EXPECT_NE ((int) value, 143) << c.what; // back from the first entry: the last
        // The last entry differs with the inserts, so it is not named: one step up from it must
        // come round to 143.
        EXPECT_EQ (rig.mapping.stepTargetRing (0, (int) value, true), 143) << c.what;
    }
    MappingRig rig;
    // An assignment outside the ring has no neighbour to step to, so stepping starts over at 143.
    EXPECT_EQ (rig.mapping.stepTargetRing (3, 12345, true), 143); // not in the ring
}

TEST (ControllerMapping, PadsAndButtonsGiveTheirIds)
{
    struct Case
    {
        const char* what;
        std::map<int, float> params;
        int note, velocity;
        bool on;
        int id;
        int velocityOut;
    };
    // Note 17 stands for the buttons, with the button's number in the velocity place; the low
    // notes are pads. In mute mode pad 3 of the second half is drum 11 and gives 18, the first
    // mute id being 7. The fixed velocity 0.5 × 127 = 63.5 is cut to 63 and replaces the 20 that
    // was played.
    const Case cases[] = {
        { "pad plays", {}, 3, 100, true, 2424 + 3, 100 },
        { "pad of the second half in mute mode", { { 2504, 1.0f }, { 2505, 2.0f } }, 3, 100, true, 18, 100 },
        { "pad in solo mode", { { 2505, 3.0f } }, 0, 90, true, 23, 90 },
        { "pad in select mode", { { 2505, 1.0f } }, 5, 90, true, 2497, 90 },
        { "fixed pad velocity", { { 2417, 1.0f }, { 2418, 0.5f } }, 1, 20, true, 2425, 63 },
        { "step button", {}, 17, 7, true, 3143, 7 },
        { "pattern button", {}, 17, 20, true, 2448, 20 },
        { "bank button", {}, 17, 33, false, 2441, 33 },
        { "pad mode button", {}, 17, 39, true, 2505, 39 },
        { "effect mode button", {}, 17, 42, true, 1490, 42 },
        { "edit button", {}, 17, 48, true, 3160, 48 },
        { "tap", {}, 17, 49, true, 3171, 49 },
        { "tap released", {}, 17, 49, false, -1, 49 },
        { "metronome in select mode", { { 2505, 1.0f } }, 17, 49, true, -1, 49 },
        { "play", {}, 17, 50, true, 2528, 50 },
        { "record", {}, 17, 52, true, 2527, 52 },
        { "loop move", {}, 17, 54, true, 107, 54 },
        { "unknown button", {}, 17, 60, true, -1, 60 },
        { "touch note", {}, 64, 60, true, -1, 60 },
    };
    for (const auto& c : cases)
    {
        MappingRig rig;
        rig.client.params = c.params;
        // handleNote may rewrite the velocity through its reference, so it gets a copy that can be
        // compared afterwards.
        int velocity = c.velocity;
        EXPECT_EQ (rig.mapping.handleNote (c.note, velocity, c.on), c.id) << c.what;
        EXPECT_EQ (velocity, c.velocityOut) << c.what;
    }
    MappingRig rig;
    rig.client.params[2505] = 1.0f;
    int v = 49;
    rig.mapping.handleNote (17, v, true);
    // The table above expects -1 for this button in select mode. That does not mean nothing
    // happened: the mapping sends the change to the client itself.
    EXPECT_EQ (Client::lastValue (rig.client.take(), 2532), 1); // the metronome toggled on
}

TEST (ControllerMapping, HeldButtonsGiveTheirLongAndShortMeanings)
{
    // The jog dial's button.
    for (const auto& [heldMs, id] : { std::pair<int, int> { 1200, 3180 }, { 300, 3170 } })
    {
        MappingRig rig;
        int v = 53;
        EXPECT_EQ (rig.mapping.handleNote (17, v, true), -1);
        // The press leaves the clock's time in 3181 and the release sets it back to 0, so a value
        // other than 0 there marks a button being held.
        EXPECT_EQ (Client::lastValue (rig.client.take(), 3181), (int) rig.clock.now.load());
        rig.clock.now += (uint32_t) heldMs;
        EXPECT_EQ (rig.mapping.handleNote (17, v, false), id) << heldMs;
        EXPECT_EQ (Client::lastValue (rig.client.take(), 3181), 0);
    }
    // Buttons 36 and 37 together: follow mode when let go within a second,
    // the loop state when held longer.
    for (const auto& [heldMs, toggled, id] :
         { std::tuple<int, int, int> { 400, 2378, 2378 }, { 1500, 2524, -1 } })
    {
        MappingRig rig;
        int a = 37, b = 36;
        // The first button still gives its own id, because the second is not down yet. Once both
        // are held, the second gives -1 and the pair counts as one gesture.
        EXPECT_EQ (rig.mapping.handleNote (17, a, true), 3182);
        EXPECT_EQ (rig.mapping.handleNote (17, b, true), -1);
        rig.clock.now += (uint32_t) heldMs;
        // The first release decides the gesture. After 400 ms it returns 2378 and also sends it as
        // 1; after 1500 ms it returns -1 and only sends 2524. The second release must add nothing,
        // or the pair would act twice.
        EXPECT_EQ (rig.mapping.handleNote (17, a, false), id) << heldMs;
        EXPECT_EQ (rig.mapping.handleNote (17, b, false), -1) << heldMs;
        const auto events = rig.client.take();
        EXPECT_EQ (Client::lastValue (events, toggled), 1) << heldMs;
        // Exactly one event for the whole gesture, so neither the presses nor the second release
        // may send anything to the client.
        EXPECT_EQ (events.size(), 1u) << heldMs;
    }
    // One of them alone: its own id, then the step page on release.
    MappingRig rig;
    int b = 36;
    // Alone, the button gives 3183 when pressed, and its release both returns 2520 and sets 3183
    // back to 0.
    EXPECT_EQ (rig.mapping.handleNote (17, b, true), 3183);
    EXPECT_EQ (rig.mapping.handleNote (17, b, false), 2520);
    EXPECT_EQ (Client::lastValue (rig.client.take(), 3183), 0);
}

//==============================================================================
namespace
{
// Drives the whole path from simulated controller to client without real timers: the tests call
// the timer callbacks and move the clock themselves.
struct MapperRig : ::testing::Test
{
    KRMInProcessMidiPorts ports;
    RigClock clock;
    std::unique_ptr<krmtest::ControllerSimulator> sim;
    std::unique_ptr<KRMMidiInputs> inputs;
    std::unique_ptr<KRMHWMapper> mapper;
    Client first, second;

    void SetUp() override
    {
        sim = std::make_unique<krmtest::ControllerSimulator> (ports);
        inputs = std::make_unique<KRMMidiInputs> (ports);
        mapper = std::make_unique<KRMHWMapper> (ports, *inputs, clock);
        first.params[2498] = 0.5f;
    }
    void TearDown() override
    {
        // Must run before the members are destroyed. The clients are declared after the mapper and
        // would go first, leaving it with pointers to dead ones. The mapper goes before the inputs
        // because it was built on them.
        mapper.reset();
        inputs.reset();
    }
    // Lets the simulator handle what was sent to it, then waits until its answers have reached the
    // input's listeners. Without the wait a test could read the client's events too early. A
    // failed ASSERT here leaves only this function, not the test that called it.
    void settle()
    {
        sim->pump();
        ASSERT_TRUE (ports.waitUntilDelivered (sim->inputPort().identifier));
    }
    // The reconnect timer fires, and the scan runs to its end.
    void scan()
    {
        auto& m = mapper->getManager();
        // The timer must already have been started by a bind; firing it by hand would otherwise
        // hide that no reconnect was asked for.
        ASSERT_TRUE (m.isTimerRunning (KRMHWManager::kReconnectTimer));
        m.timerCallback (KRMHWManager::kReconnectTimer);
        settle();
        // At most 15 rounds of 100 ms, so a scan that never ends cannot hang the test. The clock
        // moves before each callback, as the scan measures its waiting by it.
        for (int t = 0; t < 1500 && m.isScanRunning(); t += 100)
        {
            clock.now += 100;
            m.timerCallback (KRMHWManager::kScanTimer);
            settle();
        }
    }
};
} // namespace

TEST_F (MapperRig, TheControllerServesTheInstanceThatAskedAndItsEncodersAndPadsReachIt)
{
    mapper->bind (&first);
    // Binding only asks for the controller; the instance is served once the scan has found one.
    EXPECT_FALSE (mapper->isServing (&first));
    scan();
    ASSERT_TRUE (mapper->isServing (&first));
    // 3172 tells the instance whether it has the controller, and the three ids after it are filled
    // at the same moment.
    auto events = first.take();
    EXPECT_EQ (Client::lastValue (events, 3172), 1);
    EXPECT_EQ (Client::lastValue (events, 3173), 0x01);
    EXPECT_EQ (Client::lastValue (events, 3174), 0x02);
    EXPECT_EQ (Client::lastValue (events, 3175), 0x07);

    sim->turnEncoder (24, 10);
    sim->hitPad (2, 100);
    sim->releasePad (2);
    sim->padPressure (2, 40);
    // One settle for all four actions, so the events below also prove that they arrive in the
    // order they were made.
    settle();
    events = first.take();
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].kind, 0);
    EXPECT_EQ (events[0].id, 2498);
    EXPECT_NEAR (events[0].asFloat(), 0.5f + 10.0f / 127.0f, 1e-6f);
    EXPECT_EQ (events[0].flags, KRMHWMapper::kEncoderFlags);
    EXPECT_EQ (events[1].kind, 2);
    EXPECT_EQ (events[1].id, 2426);
    // Status in the lowest byte, then pad and velocity, eight bits each: pad 2 at velocity 100 is
    // 0x640290.
    EXPECT_EQ (events[1].value, 0x90 | (2 << 8) | (100 << 16));
    EXPECT_EQ (events[2].id, 2426);
    // The mask drops the channel and compares only the kind of message, here a note-off.
    EXPECT_EQ (events[2].value & 0xF0, 0x80);
    EXPECT_EQ (events[3].kind, 3);
    // Pressure events carry the pad's number as their id, not the parameter id 2426 that the hit
    // and release have.
    EXPECT_EQ (events[3].id, 2);
    EXPECT_EQ (events[3].value, 40);
    EXPECT_TRUE (second.take().empty());
}

TEST_F (MapperRig, ASecondInstanceTakesTheControllerOverAndClosingTheServedOneLetsItGo)
{
    mapper->bind (&first);
    scan();
    // Empties the client of what the connection sent, so that the check after the takeover sees
    // only new events.
    first.take();
    mapper->bind (&second); // connected: no scan
    EXPECT_TRUE (mapper->isServing (&second));
    EXPECT_FALSE (mapper->isServing (&first));
    // Both sides are told: the instance losing the controller gets 0 and the new one 1, so no two
    // show it as theirs.
    EXPECT_EQ (Client::lastValue (first.take(), 3172), 0);
    EXPECT_EQ (Client::lastValue (second.take(), 3172), 1);

    sim->hitPad (0, 90);
    settle();
    EXPECT_TRUE (first.take().empty());
    EXPECT_EQ (second.take().size(), 1u);

    // The served instance closes: the controller is told goodbye and the
    // other instance gets it when it asks again.
    mapper->forget (&second);
    // The goodbye has to be pumped to the simulator before it can be asked whether it heard one.
    settle();
    EXPECT_TRUE (sim->saidGoodbye());
    EXPECT_FALSE (mapper->isServing (&second));
    mapper->bind (&first);
    // Forgetting the served instance ended the connection, so unlike the takeover above this bind
    // needs a full scan.
    scan();
    EXPECT_TRUE (mapper->isServing (&first));
    EXPECT_EQ (Client::lastValue (first.take(), 3172), 1);
}

TEST_F (MapperRig, AnInstanceClosedWhileItsScanRunsIsNeverReachedAfterwards)
{
    mapper->bind (&first);
    mapper->forget (&first); // closed before the controller answered
    scan();
    // Forgetting the instance does not stop the scan: the controller is connected, but serves no
    // one, and the pad hit below must go nowhere.
    EXPECT_TRUE (mapper->isConnected());
    EXPECT_FALSE (mapper->isServing (&first));
    sim->hitPad (1, 90);
    settle();
    EXPECT_TRUE (first.take().empty());

    // Nor by a scan that finds nothing.
    Client lone;
    sim->unplug();
    mapper->bind (nullptr);
    mapper->bind (&lone);
    mapper->forget (&lone);
    scan();
    EXPECT_TRUE (lone.take().empty());
}
