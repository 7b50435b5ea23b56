// The step sequencer through the processor: with the host's play head
// playing, a pattern of the processor's store plays on its steps, and it
// stops with the transport without leaving a note hanging.
#include "kernel/KRMSoftwareKernel.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/plugin/PluginTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace VELTRUM;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
using krmtest::HostPlayHead;

// The kernel's sequencer notes as the MIDI record manager receives them.
struct NoteRecorder final : KRMMidiRecordManagerInterface
{
    struct Note
    {
        int status, note, velocity;
        int32_t block;
    };
    void recordKernelMessage (int status, int note, int velocity, int32_t block) override
    {
        notes.push_back ({ status, note, velocity, block });
    }
    std::vector<Note> notes;
};

class ProcessorSequencer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = krmtest::useFreshSettingsFolder ("processor-sequencer");
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
    }
    void TearDown() override
    {
        if (adapter != nullptr)
            adapter->kernel().setMidiRecordManager (nullptr);
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
        processor.reset();
        VeltrumFindFolder::deleteInstance();
    }

    // The host's play head and the note recorder on the processor's kernel,
    // prepared for 512-sample blocks at 44.1 kHz.
    void attachHostAndRecorder()
    {
        processor->setPlayHead (&head);
        processor->prepareToPlay (44100.0, 512);
        adapter = dynamic_cast<KRMKernelAdapter*> (processor->getKernel());
        if (adapter != nullptr)
            adapter->kernel().setMidiRecordManager (&recorder);
    }

    juce::File home;
    std::unique_ptr<KRMAudioProcessor> processor;
    HostPlayHead head;
    NoteRecorder recorder;
    KRMKernelAdapter* adapter = nullptr;
    juce::AudioBuffer<float> buffer { 34, 512 };
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (ProcessorSequencer, AStoredPatternPlaysWithTheHostTransportAndStopsWithIt)
{
    auto& store = processor->getPatternStore();
    store.setStepOn (0, 0, 0, 0, 100);  // step 0, drum 0
    store.setStepOn (0, 0, 2, 3, 80);   // step 2, drum 3
    store.setStepByte1 (0, 0, 5, 9, 1); // step 5, drum 9: accent only, no note

    attachHostAndRecorder();
    ASSERT_NE (adapter, nullptr);
    auto hostBlock = [&] {
        midi.clear();
        processor->processBlock (buffer, midi);
        head.samples += 512;
        head.ppq = head.samples / 44100.0 * 2.0;
    };

    // Two host blocks stopped, then 1.1 s playing: steps 0-8 at 8 steps a second.
    for (int i = 0; i < 2; ++i)
        hostBlock();
    EXPECT_TRUE (recorder.notes.empty()) << "nothing plays before the transport starts";
    head.playing = true;
    head.samples = 0;
    head.ppq = 0.0;
    const int32_t start = adapter->kernel().globals().mBlockCounter;
    for (int i = 0; i < 95; ++i)
        hostBlock();

    std::vector<NoteRecorder::Note> on;
    for (const auto& n : recorder.notes)
        if (n.status == 0x90)
            on.push_back (n);
    // Two passes of the 16-step pattern would need 2 s: one hit of each drum.
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[0].note, 60);
    EXPECT_EQ (on[0].velocity, 100);
    EXPECT_EQ (on[0].block - start, 0) << "step 0 plays as the transport starts";
    EXPECT_EQ (on[1].note, 63);
    EXPECT_EQ (on[1].velocity, 80);
    // Step 2 lies half a beat in, 11025 samples or 344.53 blocks: it goes out
    // in the block whose start is nearest.
    EXPECT_EQ (on[1].block - start, 345);
    EXPECT_GT (processor->getControlParameter (2518), 4.0f) << "the play position follows the steps";

    // The transport stops right after a hit: the note is released at once and
    // nothing plays afterwards.
    recorder.notes.clear();
    store.setStepOn (0, 0, 9, 5, 70);
    while (recorder.notes.empty())
        hostBlock();
    head.playing = false;
    const size_t before = recorder.notes.size();
    for (int i = 0; i < 40; ++i)
        hostBlock();
    int ons = 0, offs = 0;
    for (size_t i = 0; i < recorder.notes.size(); ++i)
    {
        ons += recorder.notes[i].status == 0x90 ? 1 : 0;
        offs += recorder.notes[i].status == 0x80 ? 1 : 0;
        if (i >= before)
        {
            EXPECT_NE (recorder.notes[i].status, 0x90) << "a note after the stop";
        }
    }
    EXPECT_EQ (ons, 1);
    EXPECT_EQ (offs, 1) << "no hanging note";
    EXPECT_EQ (adapter->kernel().sequencerPlayer()->playState(), 2) << "the host's stop pauses the sequencer";

}

TEST_F (ProcessorSequencer, TheSequencerKeepsInStepWithAHostThatPreRollsJumpsLoopsAndStops)
{
    // Drums 0-3 on steps 0, 4, 8 and 12: one hit a beat, each beat its own note.
    auto& store = processor->getPatternStore();
    for (int beat = 0; beat < 4; ++beat)
        store.setStepOn (0, 0, 4 * beat, beat, 100);

    attachHostAndRecorder();
    ASSERT_NE (adapter, nullptr);
    // Host blocks at 120 bpm (a beat is 22050 samples); the notes each plays,
    // and the kernel blocks they went out in.
    std::vector<int32_t> blocks;
    auto play = [&] (int hostBlocks) {
        std::vector<int> notes;
        for (int i = 0; i < hostBlocks; ++i)
        {
            recorder.notes.clear();
            midi.clear();
            processor->processBlock (buffer, midi);
            if (head.playing)
            {
                head.samples += 512;
                head.ppq += 512.0 / 22050.0;
            }
            for (const auto& n : recorder.notes)
                if (n.status == 0x90)
                {
                    notes.push_back (n.note);
                    blocks.push_back (n.block);
                }
        }
        return notes;
    };
    constexpr int kBlocksPerBeat = 22050 / 512; // 43 blocks, a little under a beat

    // A pre-roll of one beat: nothing plays before the start, then beat 1 in
    // the kernel block nearest to the start's sample, 22050 samples in.
    head.playing = true;
    head.ppq = -1.0;
    const int32_t preRollStart = adapter->kernel().globals().mBlockCounter;
    EXPECT_TRUE (play (kBlocksPerBeat - 1).empty()) << "the pre-roll plays nothing";
    EXPECT_EQ (play (3), (std::vector<int> { 60 })) << "the first step plays as the position reaches 0";
    ASSERT_EQ (blocks.size(), 1u);
    EXPECT_EQ (blocks[0] - preRollStart, 689) << "22050 / 32 = 689.06 blocks";
    EXPECT_EQ (play (kBlocksPerBeat), (std::vector<int> { 61 }));

    // A jump ahead to beat 4 plays beat 4's drum next, not beat 3's.
    head.ppq = 3.0 - 0.01;
    const auto afterJump = play (kBlocksPerBeat / 2);
    EXPECT_EQ (afterJump, (std::vector<int> { 63 }));

    // A loop back to the start plays beat 1 again.
    head.ppq = 4.0 - 0.01; // the bar's end …
    play (1);
    head.ppq = 0.0; // … and back
    const auto afterLoop = play (kBlocksPerBeat / 2);
    ASSERT_FALSE (afterLoop.empty());
    EXPECT_EQ (afterLoop.front(), 60);

    // Stopped, nothing plays however long the host waits.
    head.playing = false;
    EXPECT_TRUE (play (4 * kBlocksPerBeat).empty());

}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
