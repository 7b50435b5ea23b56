// The controller simulator answers through the port seam as the device
// does: the identity probe, firmware frames, the setting question; it keeps
// the LEDs and display lines it is sent, and falls silent when unplugged.
#include "support/ControllerSimulator.h"

#include "midi/KRMMidiInputs.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace VELTRUM;
using namespace VELTRUM::controller;

namespace
{
struct Heard final : KRMMidiInputListener
{
    // Guards the list between the thread that delivers messages and the test that takes them.
    std::mutex lock;
    std::vector<juce::MidiMessage> messages;
    void handleIncomingMidiMessage (int, KRMMidiPortInput*, const juce::MidiMessage& m) override
    {
        std::lock_guard<std::mutex> g (lock);
        messages.push_back (m);
    }
    void handlePartialSysexMessage (int, KRMMidiPortInput*, const juce::uint8*, int) override {}
    std::vector<juce::MidiMessage> take()
    {
        std::lock_guard<std::mutex> g (lock);
        // Leaves an empty list behind, so each take gives only what arrived since the one before.
        return std::exchange (messages, {});
    }
};

struct SimulatorRig : ::testing::Test
{
    // The simulator and the inputs refer to the ports, which are declared first and so outlive
    // them.
    KRMInProcessMidiPorts ports;
    krmtest::ControllerSimulator sim { ports };
    KRMMidiInputs inputs { ports };
    Heard heard;
    int deviceId = 0;
    std::unique_ptr<KRMMidiPortOutput> out;

    void SetUp() override
    {
        deviceId = inputs.addListener (&heard, sim.inputPort().name);
        ASSERT_GT (deviceId, 1);
        out = ports.openOutput (sim.outputPort().identifier);
        ASSERT_NE (out, nullptr);
    }
    // heard is declared after inputs and is destroyed before it, so it must be unregistered here
    // or inputs would still hold a listener that is gone.
    void TearDown() override { inputs.removeListener (&heard, deviceId); }

    // Sends to the controller, lets it answer, and gives what it answered.
    std::vector<juce::MidiMessage> exchange (const juce::MidiMessage& m)
    {
        // The order matters: the message goes out, pump() lets the simulator handle it, the wait
        // lets its answers reach the listener, and only then are they taken. Taking sooner could
        // miss an answer and leave it for the next exchange.
        out->sendMessageNow (m);
        sim.pump();
        EXPECT_TRUE (ports.waitUntilDelivered (sim.inputPort().identifier));
        return heard.take();
    }
    juce::MidiMessage packed (int command, const std::vector<uint8_t>& payload)
    {
        KRMSysExFrame f;
        initSysExFrame (f, command, payload.data(), (int) payload.size(), 1, command > kFirmwareEnd);
        // The message copies the bytes, so the local frame may go out of scope.
        return juce::MidiMessage (f.data, f.size);
    }
};
} // namespace

TEST_F (SimulatorRig, AnswersTheIdentityProbeInEachOfItsModes)
{
    const struct
    {
        Identity identity;
    } modes[] = { { Identity::kNormal }, { Identity::kMidiController }, { Identity::kUpdateMode } };
    for (const auto& m : modes)
    {
        sim.setIdentity (m.identity);
        const auto answer = exchange (identityRequest());
        ASSERT_EQ (answer.size(), 1u);
        EXPECT_EQ (identityOf (answer[0]), m.identity);
        EXPECT_EQ (identityFirmwareVersion (answer[0]), 0x00070201);
    }
    // One request is counted for each of the three modes, whichever identity was answered.
    EXPECT_EQ (sim.identityRequests(), 3);
}

TEST_F (SimulatorRig, KeepsTheLedsAndDisplayLinesItIsSent)
{
    for (int item : { 0, 49, 53, 68 })
        EXPECT_TRUE (exchange (itemLedMessage (item, true)).empty());
    (void) exchange (itemLedMessage (49, false));
    EXPECT_TRUE (sim.led (0) && sim.led (53) && sim.led (68));
    EXPECT_FALSE (sim.led (49));
    // Four lights switched on and one switched off: every LED message counts, not just those that
    // light.
    EXPECT_EQ (sim.ledMessages(), 5);

    // Both lines are exactly 16 characters, padding included, and must come back unchanged.
    const std::string line1 = "   Kit Name     ", line2 = "0123456789abcdef";
    (void) exchange (packed (kDisplayLine1, std::vector<uint8_t> (line1.begin(), line1.end())));
    (void) exchange (packed (kDisplayLine2, std::vector<uint8_t> (line2.begin(), line2.end())));
    EXPECT_EQ (sim.displayLine (1), line1);
    EXPECT_EQ (sim.displayLine (2), line2);
    EXPECT_TRUE (sim.refusedFrames().empty());

    // A frame whose checksum is wrong is kept out of the display.
    auto bad = packed (kDisplayLine1, std::vector<uint8_t> (16, 'x'));
    std::vector<uint8_t> raw (bad.getRawData(), bad.getRawData() + bad.getRawDataSize());
    // Flipping the lowest bit leaves the top bit alone, so the byte stays legal inside a SysEx
    // message and the frame fails on its checksum rather than on its form.
    raw[FrameLayout::kPayloadByte] ^= 1;
    (void) exchange (juce::MidiMessage (raw.data(), (int) raw.size()));
    EXPECT_EQ (sim.displayLine (1), line1);
    ASSERT_EQ (sim.refusedFrames().size(), 1u);
    EXPECT_EQ (sim.refusedFrames()[0], FrameFault::kBadChecksum);
}

TEST_F (SimulatorRig, AcknowledgesFirmwareFramesAndAnswersItsSetting)
{
    // 0xFF and 0xFE are above 0x7F and cannot stand as plain data bytes in SysEx, so these cases
    // also show that the framing carries full eight-bit values.
    for (uint8_t status : { 0x00, 0xFF, 0xFE })
    {
        sim.setAcknowledgeStatus (status);
        const auto block = packed (kFirmwareBlock, { 1, 2, 3 });
        // Read from the frame as sent, because the acknowledgement must repeat the sequence number
        // of the block it answers.
        const int sequence = block.getRawData()[FrameLayout::kSequenceByte];
        const auto answer = exchange (block);
        ASSERT_EQ (answer.size(), 1u);
        const auto ack = checkFrame (answer[0].getRawData(), answer[0].getRawDataSize());
        ASSERT_TRUE (ack.ok()) << describeFrameFault (ack.fault);
        EXPECT_EQ (ack.command, kAcknowledge);
        EXPECT_EQ (ack.sequence, sequence);
        EXPECT_EQ (ack.payload[0], status);
    }

    (void) exchange (packed (kSetSetting, { 5 }));
    // The question has no payload, and its answer comes back under the same command with the
    // stored value, 5, as its first byte.
    const auto answer = exchange (packed (kAskSetting, {}));
    ASSERT_EQ (answer.size(), 1u);
    FrameReader reader;
    const auto setting = reader.read (answer[0]);
    ASSERT_TRUE (setting.ok());
    EXPECT_EQ (setting.command, kAskSetting);
    EXPECT_EQ (setting.payload[0], 5);
}

TEST_F (SimulatorRig, PlaysTheUserThroughEncodersButtonsPadsAndTouch)
{
    EXPECT_TRUE (sim.turnEncoder (24, -3));
    EXPECT_TRUE (sim.pressButton (48));
    EXPECT_TRUE (sim.releaseButton (48));
    EXPECT_TRUE (sim.hitPad (3, 100));
    EXPECT_TRUE (sim.padPressure (3, 40));
    EXPECT_TRUE (sim.touch (64, 20));
    EXPECT_TRUE (sim.moveTouch (65, 90));
    EXPECT_TRUE (sim.sendGoodbye());
    // No pump() is needed, since these messages start at the simulator, but delivery must still
    // finish before they are taken.
    ASSERT_TRUE (ports.waitUntilDelivered (sim.inputPort().identifier));
    const auto m = heard.take();
    ASSERT_EQ (m.size(), 8u);
    // Encoder turns are sent relative to 64, so three steps back give 64 - 3 = 61.
    EXPECT_TRUE (m[0].isController() && m[0].getControllerNumber() == 24 && m[0].getControllerValue() == 61);
    // All buttons share one note and the velocity carries the button number, 48 here, on release
    // as well as on press. Pads and touch strips use the note number instead.
    EXPECT_TRUE (m[1].isNoteOn() && m[1].getNoteNumber() == kButtonNote && m[1].getVelocity() == 48);
    EXPECT_TRUE (m[2].isNoteOff() && m[2].getNoteNumber() == kButtonNote && m[2].getRawData()[2] == 48);
    EXPECT_TRUE (m[3].isNoteOn() && m[3].getNoteNumber() == 3 && m[3].getVelocity() == 100);
    EXPECT_TRUE (m[4].isAftertouch() && m[4].getAfterTouchValue() == 40);
    EXPECT_TRUE (m[5].isNoteOn() && m[5].getNoteNumber() == 64);
    EXPECT_TRUE (m[6].isController() && m[6].getControllerNumber() == 65 && m[6].getControllerValue() == 90);
    EXPECT_TRUE (isGoodbyeFrame (m[7]) && checkFrame (m[7].getRawData(), m[7].getRawDataSize()).ok());
}

TEST_F (SimulatorRig, UnpluggedItHearsAndAnswersNothingAndComesBackWhenPluggedIn)
{
    sim.unplug();
    EXPECT_FALSE (sim.hitPad (0, 100));
    // The output opened in SetUp is still held, yet the request sent through it reaches nothing,
    // as the count of 0 below confirms.
    EXPECT_TRUE (exchange (identityRequest()).empty());
    EXPECT_FALSE (ports.getInputs().contains (sim.inputPort()));
    EXPECT_EQ (sim.identityRequests(), 0);

    sim.plugIn();
    // The port opened before the unplugging is gone for good, as a device's is.
    inputs.removeListener (&heard, deviceId);
    // Stored in the same member so that TearDown removes this new registration. The output is not
    // reopened, and the probe below goes through the one from SetUp.
    deviceId = inputs.addListener (&heard, sim.inputPort().name);
    ASSERT_GT (deviceId, 1);
    const auto answer = exchange (identityRequest());
    ASSERT_EQ (answer.size(), 1u);
    EXPECT_EQ (identityOf (answer[0]), Identity::kNormal);
    EXPECT_EQ (sim.identityRequests(), 1);
}
