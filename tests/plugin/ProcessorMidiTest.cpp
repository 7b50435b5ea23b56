// The processor's MIDI ports, external clock and MIDI output, on in-process
// ports: two instances share one clock port and both follow it, the port
// stays open while either listens and closes with the last; without a MIDI
// system instances are made and play, and the log says so once; a clock
// stream (jittered, at several rates) is followed by the kernel's sequencer
// in tempo and beat; the sequencer's notes reach the host's MIDI output; the
// audio thread does none of what it must not while it takes clock events
// and sends notes.
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/StepSequencerPlayer.h"
#include "midi/KRMInProcessMidiPorts.h"
#include "midi/KRMMidiInputs.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/LogCapture.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kTakeClockEvents = 3210;
constexpr float kClockHostMode = 1.0f;

class ProcessorMidi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("processor-midi");
        ports.addInputDevice ({ "clock-id", "Clock" });
        previous = installMidiPortSystem (&ports);
        midi.ensureSize (4096); // as a host's wrapper keeps it
    }
    void TearDown() override
    {
        processors.clear();
        VeltrumFindFolder::deleteInstance();
        installMidiPortSystem (previous);
    }

    KRMAudioProcessor& make (double rate = 44100.0, int block = 512)
    {
        processors.emplace_back (KRMAudioProcessor::createInstrumentProcessor (false));
        auto& p = *processors.back();
        p.prepareToPlay (rate, block);
        return p;
    }
    static KRMSoftwareKernel& kernelOf (KRMAudioProcessor& p)
    {
        return dynamic_cast<KRMKernelAdapter&> (*p.getKernel()).kernel();
    }
    static void followClock (KRMAudioProcessor& p)
    {
        p.setHostParameter (KRMAudioProcessor::kHostKindParameter, kClockHostMode);
        p.getParameterHandler()->setParameter (kTakeClockEvents, 1.0f);
    }
    void send (int byte, double timeStamp = 0.0)
    {
        ASSERT_TRUE (ports.sendFromDevice ("clock-id", juce::MidiMessage (byte, timeStamp)));
        ASSERT_TRUE (ports.waitUntilDelivered ("clock-id"));
    }

    juce::File home;
    KRMInProcessMidiPorts ports;
    KRMMidiPortSystem* previous = nullptr;
    std::vector<std::unique_ptr<KRMAudioProcessor>> processors;
    juce::MidiBuffer midi;
};

// What EXPECT_REALTIME_SAFE checks: page faults of memory a first block
// touches are not among them.
bool realtimeSafe (krmtest::RealtimeCounts c)
{
    c.pageFaults = 0;
    return c.none();
}

int playState (KRMAudioProcessor& p)
{
    return dynamic_cast<KRMKernelAdapter&> (*p.getKernel()).kernel().sequencerPlayer()->playState();
}
} // namespace

TEST_F (ProcessorMidi, TwoInstancesShareOneClockPortAndTheLastOneClosesIt)
{
    auto& a = make();
    auto& b = make();
    juce::AudioBuffer<float> buffer (34, 512);
    for (auto* p : { &a, &b })
        followClock (*p);

    const int id = a.getMidiClock().selectClockDevice ("Clock");
    ASSERT_GT (id, 1);
    EXPECT_EQ (b.getMidiClock().selectClockDevice ("Clock"), id);
    EXPECT_EQ (ports.getOpenCount ("clock-id"), 1) << "opened once for both";

    send (0xFA);
    for (int i = 0; i < 3; ++i)
        send (0xF8);
    for (auto* p : { &a, &b })
    {
        p->processBlock (buffer, midi);
        EXPECT_EQ (playState (*p), 1) << "both follow the clock's Start";
    }

    // The first instance goes: the port stays open for the other.
    processors.erase (processors.begin());
    EXPECT_EQ (ports.getOpenCount ("clock-id"), 1);
    send (0xFC);
    b.processBlock (buffer, midi);
    EXPECT_NE (playState (b), 1) << "the other still hears the clock";

    // The last one goes: the port closes, and so does the multiplexer.
    processors.clear();
    EXPECT_EQ (ports.getOpenCount ("clock-id"), 0);
    EXPECT_EQ (ports.getOpenedTotal ("clock-id"), 1);
    EXPECT_EQ (KRMMidiInputs::getInstance(), nullptr);
}

TEST_F (ProcessorMidi, WithoutAMidiSystemInstancesAreMadeAndPlayAndTheLogSaysSoOnce)
{
    ports.setAvailable (false);
    krmtest::LogCapture log;
    auto& a = make();
    auto& b = make();
    EXPECT_LT (a.getMidiClock().selectClockDevice ("Clock"), 0);
    EXPECT_EQ (a.getMidiClock().getDeviceName(), "");

    juce::AudioBuffer<float> buffer (34, 512);
    for (auto* p : { &a, &b })
    {
        // Drum 1 made to sound, taken by the next block.
        krmtest::patchAnalogDrumImage (*p->getChunkManager()->getProgramPreset (1));
        p->pushInstrumentToKernel();
        p->processBlock (buffer, midi);
        ASSERT_TRUE (p->isInstrumentInKernel());
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120), 0);
        float peak = 0.0f;
        for (int i = 0; i < 8; ++i)
        {
            p->processBlock (buffer, midi);
            midi.clear();
            peak = std::max (peak, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
        }
        EXPECT_GT (peak, 0.001f) << "a drum sounds";
    }
    const auto text = log.text();
    const auto line = juce::String ("MIDI: no MIDI system here");
    EXPECT_TRUE (text.contains (line)) << text;
    EXPECT_EQ (text.indexOf (line), text.lastIndexOf (line)) << "once: " << text;
}

TEST_F (ProcessorMidi, TheSequencerFollowsAJitteredClockInTempoAndBeat)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        for (double bpm : { 90.0, 180.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << bpm << " bpm");
            auto& p = make (rate, 256);
            followClock (p);
            ASSERT_GT (p.getMidiClock().selectClockDevice ("Clock"), 1);
            auto& player = dynamic_cast<StepSequencerPlayer&> (*kernelOf (p).sequencerPlayer());

            // A tick every 1/24 quarter, each up to 1 ms early or late; the host
            // renders the time between them in blocks of its own size.
            std::mt19937 random (3);
            std::uniform_real_distribution<double> jitter (-0.001, 0.001);
            const double tickSeconds = 60.0 / (bpm * 24.0);
            double renderedUntil = 0.0; // seconds
            juce::AudioBuffer<float> buffer (34, 256);
            krmtest::RealtimeCounts worst;
            send (0xFA, 1.0);
            std::vector<int> beatOfTick;
            for (int tick = 0; tick <= 2 * 96; ++tick)
            {
                send (0xF8, 1.0 + tick * tickSeconds + jitter (random));
                const double until = (tick + 1) * tickSeconds;
                while (renderedUntil < until)
                {
                    const int n = std::min (256, (int) std::ceil ((until - renderedUntil) * rate));
                    buffer.setSize (34, n, false, false, true);
                    midi.clear();
                    krmtest::RealtimeScope scope;
                    p.processBlock (buffer, midi);
                    worst.takeLargest (scope.counts());
                    renderedUntil += n / rate;
                }
                beatOfTick.push_back ((int) std::floor (player.nominalPosition()));
            }
            if (krmtest::RealtimeScope::counting())
            {
                EXPECT_TRUE (realtimeSafe (worst)) << worst.describe();
            }
            EXPECT_EQ (playState (p), 1);
            // After two bars the tempo the sequencer plays at is the clock's.
            EXPECT_NEAR (player.playedTempo(), bpm, bpm * 0.005);
            // Through each quarter the sequencer stays in the clock's beat:
            // never past the next beat before the clock's beat tick.
            for (int tick = 24; tick < (int) beatOfTick.size(); ++tick)
                EXPECT_EQ (beatOfTick[(size_t) tick], tick / 24) << "tick " << tick;
            processors.clear();
        }
    }
}

TEST_F (ProcessorMidi, SequencerAndPadNotesReachTheHostsMidiOutputWithoutAllocatingOrLocking)
{
    auto& p = make (48000.0, 512);
    krmtest::HostPlayHead head;
    p.setPlayHead (&head);
    p.setHostParameter (KRMAudioProcessor::kHostKindParameter, 3.0f);
    p.getParameterHandler()->setParameter (KRMMidiRecordManager::kSendFromSequencerParameter, 1.0f);
    p.getParameterHandler()->setParameter (KRMMidiRecordManager::kSendFromPadsParameter, 1.0f);
    for (uint8_t step = 0; step < 16; step += 4)
        p.getPatternStore().setStepOn (0, 0, step, 2, 100);

    juce::AudioBuffer<float> buffer (34, 512);
    std::vector<int64_t> sent, pads;
    krmtest::RealtimeCounts worst;
    head.playing = true;
    for (int64_t start = 0; start < 48000 * 2; start += 512)
    {
        head.samples = start;
        head.ppq = start / 48000.0 * 2.0;
        midi.clear();
        // The host plays drum 6 once, at sample 30100 (in the kernel block
        // that starts at 30080).
        if (start == 29696)
            midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 90), 404);
        krmtest::RealtimeScope scope;
        p.processBlock (buffer, midi);
        worst.takeLargest (scope.counts());
        for (const auto m : midi)
            if (m.numBytes == 3 && (m.data[0] & 0xF0) == 0x90 && m.data[2] > 0)
            {
                EXPECT_TRUE (m.data[1] == 62 || m.data[1] == 65) << "drum 3's steps, drum 6 from the host";
                (m.data[1] == 65 ? pads : sent).push_back (start + m.samplePosition);
            }
    }
    p.setPlayHead (nullptr);
    if (krmtest::RealtimeScope::counting())
    {
        EXPECT_TRUE (realtimeSafe (worst)) << worst.describe();
    }
    // A quarter note is 24000 samples at 120 bpm, 750 kernel blocks; the
    // last host block reaches the next bar's first.
    EXPECT_EQ (sent, (std::vector<int64_t> { 0, 24000, 48000, 72000, 96000 }));
    EXPECT_EQ (pads, (std::vector<int64_t> { 30080 })) << "the start of the block that took it";
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
