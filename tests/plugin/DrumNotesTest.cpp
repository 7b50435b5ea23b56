// Which drum a note plays, through the processor: host MIDI note 60 + d on
// channel 1 plays drum d and no other, notes outside 60-75 or on another
// channel play nothing, and the step sequencer's track t plays drum t.
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMSoftwareKernel.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "support/DrumPatch.h"
#include "support/RealtimeChecks.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// A processor whose 16 drums all carry a sounding patch, played in host
// blocks of 32 samples (one kernel block each).
class DrumNotes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        krmtest::useFreshSettingsFolder ("drum-notes");
        p.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (p, nullptr);
        p->setPlayHead (&head);
        p->prepareToPlay (44100.0, 32);
        auto* adapter = dynamic_cast<KRMKernelAdapter*> (p->getKernel());
        ASSERT_NE (adapter, nullptr);
        kernel = &adapter->kernel();

        ASSERT_TRUE (kernel->getProxy()->sendProgramStop (0));
        process (12);
        for (int d = 0; d < 16; ++d)
            krmtest::patchAnalogDrum (kernel->drumProgram (d));
        for (int program = 1; program <= 16; ++program)
            ASSERT_TRUE (kernel->getProxy()->sendProgramStart (program));
        ASSERT_TRUE (kernel->getProxy()->sendProgramStart (0));
        process (6);
    }

    void TearDown() override
    {
        if (p != nullptr)
            p->setPlayHead (nullptr);
        p.reset();
        VeltrumFindFolder::deleteInstance();
    }

    void process (int blocks, juce::MidiBuffer midi = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            p->processBlock (buffer, midi);
            midi.clear();
            head.samples += 32;
            head.ppq = (double) head.samples / 44100.0 * 2.0;
        }
    }

    // The drums that took any note (a released one stays until its voice ends).
    std::vector<int> drumsWithNotes() const
    {
        std::vector<int> drums;
        for (int d = 0; d < 16; ++d)
            if (kernel->drumProgram (d).noteStack().activeCount() > 0)
                drums.push_back (d);
        return drums;
    }

    // The drums with a voice that holds the note with its gate open.
    std::vector<int> drumsHolding (int note) const
    {
        std::vector<int> drums;
        for (int d = 0; d < 16; ++d)
            if (kernel->drumProgram (d).getNoteVoiceOutput (note) == 1.0f)
                drums.push_back (d);
        return drums;
    }

    void play (int channel, int note, bool on)
    {
        juce::MidiBuffer midi;
        midi.addEvent (on ? juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100)
                          : juce::MidiMessage::noteOff (channel, note),
                       0);
        process (2, midi);
    }

    krmtest::HostPlayHead head;
    std::unique_ptr<KRMAudioProcessor> p;
    KRMSoftwareKernel* kernel = nullptr;
    juce::AudioBuffer<float> buffer { 34, 32 };
};
} // namespace

TEST_F (DrumNotes, HostNoteSixtyPlusDOnChannelOnePlaysDrumDAndNoOther)
{
    for (int d = 0; d < 16; ++d)
    {
        play (1, 60 + d, true);
        EXPECT_EQ (drumsHolding (60 + d), std::vector<int> { d }) << "note " << 60 + d;
        play (1, 60 + d, false);
        EXPECT_TRUE (drumsHolding (60 + d).empty()) << "the note-off releases drum " << d;
    }
}

TEST_F (DrumNotes, NotesOutsideTheDrumRangeOrOnAnotherChannelPlayNothing)
{
    // The pads learned the drum notes (the default mapping), whatever the
    // channel; the channel filter keeps the other channels out.
    struct Case
    {
        int filter, channel, note;
        std::vector<int> drums;
    };
    for (const Case& c : { Case { 0, 1, 59, {} }, Case { 0, 1, 76, {} }, Case { 0, 1, 0, {} }, Case { 0, 1, 15, {} },
                           Case { 1, 2, 60, {} }, Case { 1, 10, 63, {} } })
    {
        p->getMidiManager().setMidiChannel (c.filter);
        play (c.channel, c.note, true);
        EXPECT_TRUE (drumsWithNotes().empty()) << "filter " << c.filter << " channel " << c.channel << " note " << c.note;
        play (c.channel, c.note, false);
    }
    // A drum's note plays on the drums' channel whichever channel the host used.
    for (const Case& c : { Case { 0, 10, 63, { 3 } }, Case { 10, 10, 64, { 4 } }, Case { 10, 1, 65, {} } })
    {
        p->getMidiManager().setMidiChannel (c.filter);
        play (c.channel, c.note, true);
        EXPECT_EQ (drumsHolding (c.note), c.drums) << "filter " << c.filter << " channel " << c.channel << " note " << c.note;
        play (c.channel, c.note, false);
        EXPECT_TRUE (drumsHolding (c.note).empty()) << "released: channel " << c.channel << " note " << c.note;
    }
}

TEST_F (DrumNotes, TheSequencersTrackPlaysTheDrumOfTheSameNumber)
{
    constexpr int track = 11;
    p->getPatternStore().setStepOn (0, 0, 0, track, 100);
    head.playing = true;
    head.samples = 0;
    head.ppq = 0.0;

    std::vector<int> heard;
    for (int b = 0; b < 40 && heard.empty(); ++b)
    {
        process (1);
        heard = drumsWithNotes();
    }
    EXPECT_EQ (heard, std::vector<int> { track });
    EXPECT_EQ (drumsHolding (drumnotes::noteOfDrum (track)), std::vector<int> { track });
}

// Live playing over a running pattern: with the host's transport running and
// drum 1 playing on the beats, a host note to any drum (here on the drum
// channel 10 a drum track sends on) plays that drum in the block it falls
// in; with recording on, each is also written into the pattern.
TEST_F (DrumNotes, LiveNotesOverARunningPatternPlayEveryDrumAndAreRecordedWhenRecording)
{
    auto& store = p->getPatternStore();
    for (int step : { 0, 4, 8, 12 })
        store.setStepOn (0, 0, (uint8_t) step, 0, 100);
    head.playing = true;
    process (8);
    for (bool recording : { false, true })
    {
        p->setParameterFromControl (2527, recording ? 1.0f : 0.0f, true, true, false, false, false, false, true, true, true);
        p->setParameterFromControl (2528, 1.0f, true, true, false, false, false, false, true, true, true);
        process (2);
        for (int d = 1; d < 16; ++d)
        {
            const int note = 60 + d;
            play (10, note, true);
            EXPECT_EQ (drumsHolding (note), std::vector<int> { d }) << "drum " << d << (recording ? " recording" : "");
            play (10, note, false);
            process (40); // on through the pattern
        }
        int recorded = 0;
        for (int d = 1; d < 16; ++d)
            for (int step = 0; step < 64; ++step)
                recorded += store.getStepOn (0, 0, (uint8_t) step, (uint8_t) d) != 0 ? 1 : 0;
        EXPECT_EQ (recorded, recording ? 15 : 0) << (recording ? "every live note recorded" : "nothing recorded");
    }
}

// A pad touched on screen reaches the kernel through the UI event manager and
// the control dispatcher: it plays its drum, and its release ends the note.
TEST_F (DrumNotes, APadTouchedThroughTheUIEventManagerPlaysItsDrum)
{
    auto* ui = p->getUIEventManager();
    ASSERT_NE (ui, nullptr);
    for (int d : { 0, 7, 15 })
    {
        ASSERT_TRUE (ui->sendPadTouch (d, 100));
        process (3);
        EXPECT_EQ (drumsHolding (60 + d), std::vector<int> { d }) << "pad " << d;
        ASSERT_TRUE (ui->pressPadButton (d));
        process (3);
        EXPECT_TRUE (drumsHolding (60 + d).empty()) << "pad " << d << " released";
    }
}

// The audio thread's road of host MIDI through the mapping and the control
// dispatcher (a mapped note, a learned controller, an unmapped note) takes no
// lock and allocates nothing.
TEST_F (DrumNotes, MappedHostMidiTakesNoLockAndNoAllocation)
{
    p->getMidiManager().assignController (74, 39);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    process (4);
    krmtest::RealtimeScope scope;
    for (int round = 0; round < 8; ++round)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1 + round % 2 * 9, 60 + round, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 74, 10 * round), 5);
        midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 7);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + round), 20);
        p->processBlock (buffer, midi);
        // The release waits for the next kernel block (a note never ends in
        // the block it started in), then goes.
        midi.clear();
        p->processBlock (buffer, midi);
        const krmtest::RealtimeScope::Paused check;
        EXPECT_TRUE (drumsHolding (60 + round).empty()) << "the held-back release ends note " << 60 + round;
    }
    EXPECT_REALTIME_SAFE (scope);
    EXPECT_FLOAT_EQ (p->getControlParameter (39), 70.0f / 127.0f);
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
