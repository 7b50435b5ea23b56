// The MIDI input multiplexer on in-process ports: each port opens once for
// all its listeners and closes with the last, every message reaches each
// listener of its port on the port's thread, the product's own virtual port
// and missing ports are never listened to, and a listener whose registration
// has been released hears nothing more even while its port is busy.
#include "midi/KRMInProcessMidiPorts.h"
#include "midi/KRMMidiInputs.h"
#include "tables/KRMGlobalRegistries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

using namespace VELTRUM;

namespace
{
// One delivered message as its listener saw it. The thread is kept as well, so that a test can
// check afterwards where the callback ran.
struct Heard
{
    int deviceId;
    int noteNumber;
    std::thread::id thread;
};

// Keeps what it hears for the test to read. The callbacks run on the port's thread while the test
// reads on its own, so the vector is only touched under the mutex and the count is atomic.
struct RecordingListener final : KRMMidiInputListener
{
    void handleIncomingMidiMessage (int deviceId, KRMMidiPortInput*, const juce::MidiMessage& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        heard.push_back ({ deviceId, message.getNoteNumber(), std::this_thread::get_id() });
        // Raised after the entry is stored, so whoever sees a count of n finds at least n entries
        // in a snapshot.
        count.fetch_add (1);
    }
    void handlePartialSysexMessage (int, KRMMidiPortInput*, const juce::uint8*, int) override {}

    // Hands out a copy, so the caller can walk it without the lock while more messages arrive.
    std::vector<Heard> snapshot()
    {
        std::lock_guard<std::mutex> lock (mutex);
        return heard;
    }
    std::mutex mutex;
    std::vector<Heard> heard;
    std::atomic<int> count { 0 };
};

// The ports belong to the fixture and so outlive the KRMMidiInputs that each test builds on a
// reference to them.
class MidiInputs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ports.addInputDevice ({ "pads-id", "Pads" });
        ports.addInputDevice ({ "keys-id", "Keys" });
    }
    // Returns after delivery, so a test may read the listeners' counts right away. An ASSERT that
    // fails in here leaves only this helper; the calling test runs on.
    void send (const juce::String& id, int note)
    {
        ASSERT_TRUE (ports.sendFromDevice (id, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)));
        ASSERT_TRUE (ports.waitUntilDelivered (id));
    }

    KRMInProcessMidiPorts ports;
};
} // namespace

TEST_F (MidiInputs, APortOpensOnceForAllItsListenersAndClosesWithTheLast)
{
    KRMMidiInputs inputs (ports);
    RecordingListener a, b;
    const int id = inputs.addListener (&a, "Pads");
    ASSERT_GT (id, 1);
    EXPECT_EQ (inputs.addListener (&b, "Pads"), id);
    EXPECT_EQ (ports.getOpenCount ("pads-id"), 1);
    EXPECT_EQ (ports.getOpenedTotal ("pads-id"), 1);
    EXPECT_TRUE (inputs.isDeviceOpen ("Pads"));

    // The same listener again: the same id, and no second reference.
    EXPECT_EQ (inputs.addListener (&a, "Pads"), id);

    // One removal must undo both of a's calls to addListener. Only b may hear the next message: a
    // count of 0 for a shows that no second registration stayed behind.
    inputs.removeListener (&a, id);
    EXPECT_EQ (ports.getOpenCount ("pads-id"), 1) << "b still listens";
    send ("pads-id", 40);
    EXPECT_EQ (a.count.load(), 0);
    EXPECT_EQ (b.count.load(), 1);

    inputs.removeListener (&a, id); // no longer registered: ignored
    inputs.removeListener (&b, 0);  // id 0: ignored
    EXPECT_EQ (ports.getOpenCount ("pads-id"), 1);
    inputs.removeListener (&b, id);
    EXPECT_EQ (ports.getOpenCount ("pads-id"), 0);
    EXPECT_FALSE (inputs.isDeviceOpen ("Pads"));
    EXPECT_EQ (inputs.getNumOpenDevices(), 0);

    // Opened again later, the port gets a new id.
    const int again = inputs.addListener (&a, "Pads");
    EXPECT_GT (again, 1);
    EXPECT_NE (again, id);
    inputs.removeListener (&a, again);
}

TEST_F (MidiInputs, EveryMessageReachesEachListenerOfItsPortOnThePortsThread)
{
    KRMMidiInputs inputs (ports);
    RecordingListener first, second, other;
    const int pads = inputs.addListener (&first, "Pads");
    ASSERT_EQ (inputs.addListener (&second, "Pads"), pads);
    const int keys = inputs.addListener (&other, "Keys");
    ASSERT_GT (keys, 1);
    ASSERT_NE (keys, pads);

    for (int note : { 36, 38, 42 })
        send ("pads-id", note);
    send ("keys-id", 60);

    const int sent[] = { 36, 38, 42 };
    for (auto* l : { &first, &second })
    {
        const auto heard = l->snapshot();
        // An ASSERT and not an EXPECT, because the loop below indexes sent[], which has just three
        // entries.
        ASSERT_EQ (heard.size(), 3u);
        for (size_t i = 0; i < heard.size(); ++i)
        {
            EXPECT_EQ (heard[i].deviceId, pads);
            EXPECT_EQ (heard[i].noteNumber, sent[i]) << "in order";
            // The callback must come from a thread other than the one that sent the message.
            EXPECT_NE (heard[i].thread, std::this_thread::get_id());
        }
    }
    const auto heard = other.snapshot();
    // Exactly one message here, and three at the Pads listeners, shows that nothing crosses from
    // one port to the other.
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].deviceId, keys);
    EXPECT_EQ (heard[0].noteNumber, 60);

    inputs.removeListener (&first, pads);
    inputs.removeListener (&second, pads);
    inputs.removeListener (&other, keys);
}

TEST_F (MidiInputs, TheOwnVirtualPortAndMissingPortsAreNeverListenedTo)
{
    KRMMidiInputs inputs (ports);
    // The product's own port is listed as an input, as other programs see it.
    auto own = ports.createVirtualOutput (ownVirtualPortName (1));
    ASSERT_NE (own, nullptr);
    // Being listed and being open to listeners are separate: the own port counts as available, yet
    // addListener refuses it below.
    EXPECT_TRUE (inputs.isMidiInputDeviceAvailable (ownVirtualPortName (1)));
    EXPECT_TRUE (gMidiInputDeviceNames.contains ("Pads"));

    RecordingListener l;
    struct Case
    {
        const char* name;
        int expected;
    };
    for (const Case& c : { Case { "IAC Driver Kelvo1 Midi OUT", KRMMidiInputs::kOwnPort },
                           Case { "No Such Port", KRMMidiInputs::kNotOpened }, Case { "", KRMMidiInputs::kNotOpened } })
    {
        EXPECT_EQ (inputs.addListener (&l, c.name), c.expected) << c.name;
        EXPECT_FALSE (inputs.isDeviceOpen (c.name)) << c.name;
    }
    // Refused calls must leave no port open behind them.
    EXPECT_EQ (inputs.getNumOpenDevices(), 0);
    EXPECT_FALSE (inputs.isMidiInputDeviceAvailable ("No Such Port"));

    // A second own port (another instance's) is an ordinary port to listen to.
    auto second = ports.createVirtualOutput (ownVirtualPortName (2));
    const int id = inputs.addListener (&l, ownVirtualPortName (2));
    ASSERT_GT (id, 1);
    second->sendMessageNow (juce::MidiMessage::noteOn (10, 37, (juce::uint8) 90));
    // The identifier is asked of the port itself, since the test did not choose it as it did for
    // the fixture's devices.
    ASSERT_TRUE (ports.waitUntilDelivered (second->getInfo().identifier));
    EXPECT_EQ (l.count.load(), 1);
    inputs.removeListener (&l, id);
}

TEST_F (MidiInputs, NoMidiSystemOpensNothing)
{
    // Switched off before the multiplexer is built. The fixture has already added Pads, so the
    // refusal comes from the absent system and not from an unknown name.
    ports.setAvailable (false);
    KRMMidiInputs inputs (ports);
    RecordingListener l;
    EXPECT_EQ (inputs.addListener (&l, "Pads"), KRMMidiInputs::kNotOpened);
    EXPECT_FALSE (inputs.isMidiInputDeviceAvailable ("Pads"));
    EXPECT_EQ (ports.getOpenedTotal ("pads-id"), 0);
}

TEST_F (MidiInputs, TheNinthRegistrationGrowsTheSlotsByEight)
{
    KRMMidiInputs inputs (ports);
    EXPECT_EQ (inputs.getNumSlots(), KRMMidiInputs::kSlotGrowth);
    // Sized once and never grown: the multiplexer is given the elements' addresses, which must
    // stay put while they are registered.
    std::vector<RecordingListener> listeners (9);
    std::vector<int> ids;
    for (auto& l : listeners)
        ids.push_back (inputs.addListener (&l, &l == &listeners.back() ? "Keys" : "Pads"));
    // Slots are taken per registration, not per port: eight listeners on the single Pads port fill
    // the first eight, and the ninth, on Keys, needs the growth.
    EXPECT_EQ (inputs.getNumSlots(), 2 * KRMMidiInputs::kSlotGrowth);
    EXPECT_EQ (ports.getOpenCount ("pads-id"), 1);

    send ("keys-id", 50);
    EXPECT_EQ (listeners.back().count.load(), 1) << "the listener in a grown slot hears its port";
    for (size_t i = 0; i < listeners.size(); ++i)
        inputs.removeListener (&listeners[i], ids[i]);
    EXPECT_EQ (inputs.getNumOpenDevices(), 0);
}

TEST (MidiInputDeviceIds, RunFromTwoAndNeverGiveZeroMinusOneOrOne)
{
    struct Case
    {
        int last, next;
    };
    // Counting up is plain, 41 to 42. At INT_MAX the next id starts again from 2 instead of
    // overflowing, and a last id of 0 or below also leads to 2.
    for (const Case& c : { Case { 1, 2 }, Case { 2, 3 }, Case { 41, 42 }, Case { INT_MAX - 1, INT_MAX },
                           Case { INT_MAX, 2 }, Case { 0, 2 }, Case { -1, 2 }, Case { INT_MIN, 2 } })
        EXPECT_EQ (KRMMidiInputs::nextDeviceId (c.last), c.next) << c.last;
}

// A listener that leaves while its port floods it hears nothing after
// removeListener returns, and may be deleted right then.
TEST_F (MidiInputs, AListenerReleasedWhileItsPortIsBusyHearsNothingMore)
{
    KRMMidiInputs inputs (ports);
    // Stays registered through all rounds, so each short-lived listener joins a port that is
    // already open and gets the same id.
    RecordingListener steady;
    const int id = inputs.addListener (&steady, "Pads");
    ASSERT_GT (id, 1);

    std::atomic<bool> flooding { true };
    std::thread device ([&] {
        int note = 0;
        while (flooding.load())
        {
            // Note numbers run from 1 to 100 and start again, so they stay valid however long the
            // flood lasts.
            ports.sendFromDevice ("pads-id", juce::MidiMessage::noteOn (1, (note++ % 100) + 1, (juce::uint8) 64));
            if (note % 32 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });

    for (int round = 0; round < 200; ++round)
    {
        auto leaving = std::make_unique<RecordingListener>();
        ASSERT_EQ (inputs.addListener (leaving.get(), "Pads"), id);
        // Gives the port's thread a chance to be inside the leaving listener's callback when the
        // removal comes.
        std::this_thread::yield();
        inputs.removeListener (leaving.get(), id);
        // Read once removeListener has returned. A callback still on its way would raise the count
        // during the short sleep below and fail the comparison.
        const int heardAtRelease = leaving->count.load();
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        EXPECT_EQ (leaving->count.load(), heardAtRelease) << "round " << round;
        leaving.reset(); // a late callback would reach freed memory
    }
    // The order matters: the sender is stopped and joined first, because a wait for delivery means
    // little while new messages are still being added.
    flooding.store (false);
    device.join();
    ASSERT_TRUE (ports.waitUntilDelivered ("pads-id"));
    EXPECT_GT (steady.count.load(), 0);
    EXPECT_EQ (ports.getOpenedTotal ("pads-id"), 1) << "the steady listener kept the port open throughout";
    inputs.removeListener (&steady, id);
}
