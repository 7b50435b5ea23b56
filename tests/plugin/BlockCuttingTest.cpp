// The processor base: host blocks of any size cut into 32-sample kernel
// blocks with the carry, MIDI handed over window by window, Active Sensing,
// transport messages.
#include "platform/Platform.h"
#include "plugin/VeltrumAudioFilter.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <vector>

using namespace VELTRUM;

namespace
{
// Renders a ramp: sample k of the kernel's output (counted over all blocks)
// is k on channel 0 and k + 1000 × c on channel c.
struct RampKernel : VeltrumKernelInterface
{
    void shutdown() override {}
    void init() override { initialised = true; }
    void setSampleRate (double) override {}
    // The output is planar: channel c starts at c * numSamples, so in a 32-sample block sample 5
    // of channel 2 lands at index 69. The values go on from the previous call, so a lost, repeated
    // or misplaced block shows up as a break in the ramp.
    void render (int numOutputs, float* outputs, int numSamples) override
    {
        for (int c = 0; c < numOutputs; ++c)
            for (int i = 0; i < numSamples; ++i)
                outputs[c * numSamples + i] = (float) (next + i) + 1000.0f * (float) c;
        // Counted once per call and not per channel, so it is also the number of samples rendered
        // so far on each channel. The carry check compares it with what the host has taken.
        next += numSamples;
        ++renders;
    }
    void handleHostPitchWheel (int, int, int) override { calls.push_back ("pitch"); }
    void handleAllNotesOff() override { calls.push_back ("allnotesoff"); }
    void play (double q) override { calls.push_back ("play " + std::to_string (q)); }
    void stop (bool full) override { calls.push_back (full ? "stop full" : "stop pause"); }
    void setHostPosition (double) override {}
    void setTempo (float bpm) override { tempo = bpm; }
    float getTempo() const override { return tempo; }
    void setEditorOpen (bool open) override { editorOpen = open; }
    bool isEditorOpen() const override { return editorOpen; }
    bool sendHostMidiToKernel (int status, int data1, int data2) override
    {
        calls.push_back ("midi " + std::to_string (status) + " " + std::to_string (data1) + " " + std::to_string (data2));
        return true;
    }
    bool sendMidiToGui (int, int, int) override { ++guiCopies; return true; }
    void setParameter (int, float, bool) override {}
    bool queueParameter (int, float, bool, bool) override { return true; }
    bool sendDisplayText (const juce::String&) override { return true; }
    void recordMotionValue (int, float) override {}
    bool postEvent (uint32_t, int, const void*) override { return false; }
    uint32_t getBlockCounter() const override { return (uint32_t) renders; }
    // Matches the 44100 Hz that SetUp prepares: about 1.378 blocks of 32 samples per millisecond.
    double getBlocksPerMillisecond() const override { return 44100.0 / 32.0 / 1000.0; }
    void setHostBlockCount (int) override {}

    bool initialised = false, editorOpen = false;
    float tempo = 120.0f;
    int64_t next = 0;
    int renders = 0, guiCopies = 0;
    // Kernel calls in the order they arrive. The transport tests compare the strings literally, so
    // changing their wording here breaks those tests.
    std::vector<std::string> calls;
};

// One MIDI event as the filter dispatched it. rendersBefore is the kernel's render count at that
// moment, which shows between which two kernel blocks the event was handed over.
struct DispatchedEvent
{
    int status, position, windowStart, rendersBefore;
};

constexpr int kChannels = 4;

// A minimal concrete filter: it supplies the ramp kernel and logs each MIDI event before passing
// it on, while the cutting, the carry and the transport handling come from the base class under
// test.
class TestFilter : public VeltrumAudioFilter
{
public:
    TestFilter() : VeltrumAudioFilter (makeBuses(), 10) {}

    // Static because the result is an argument for the base class constructor, which runs before
    // any member of TestFilter exists.
    static BusesProperties makeBuses()
    {
        BusesProperties buses;
        buses.addBus (false, "Out", juce::AudioChannelSet::discreteChannels (kChannels), true);
        return buses;
    }

    // The caller owns the kernel; ramp is only a borrowed pointer for the tests to look through,
    // and must not be used once the filter has let the kernel go.
    std::unique_ptr<Kernel> createKernel() override
    {
        if (failKernel)
            return nullptr;
        auto k = std::make_unique<RampKernel>();
        ramp = k.get();
        return k;
    }
    // Reads ramp, so a kernel has to exist first. The kernel gets the position relative to the
    // window: an event at sample 33 in the window starting at 32 is sent with offset 1.
    void handleMidiEvent (const juce::MidiMessageMetadata& m, int position, int windowStart) override
    {
        events.push_back ({ m.data[0], position, windowStart, ramp->renders });
        sendMidiToKernel (m, position - windowStart);
    }
    void flushPendingNoteOffs (int) override {}
    const juce::String getName() const override { return "test"; }
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    bool failKernel = false;
    RampKernel* ramp = nullptr;
    std::vector<DispatchedEvent> events;
};

class BlockCuttingTest : public ::testing::Test
{
protected:
    // The settings path is set before the filter is built, and the counter gives each call its own
    // folder name, also when a test calls SetUp again by hand. 4096 is the largest block the tests
    // run, so the prepared size is not exceeded.
    void SetUp() override
    {
        static int counter = 0;
        const auto home = platform::processTempFolder().getChildFile ("blocks-" + juce::String (++counter));
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        filter = std::make_unique<TestFilter>();
        ASSERT_TRUE (filter->initialise());
        filter->prepareToPlay (44100.0, 4096);
    }

    // Runs one host block and appends its channel samples.
    void run (int n, juce::MidiBuffer& midi)
    {
        // The MIDI buffer is the caller's own, so after the call a test can see what processBlock
        // left in it as output. With n = 0 nothing is appended to the output.
        juce::AudioBuffer<float> buffer (kChannels, n);
        buffer.clear();
        filter->processBlock (buffer, midi);
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < n; ++i)
                output[c].push_back (buffer.getSample (c, i));
    }
    void run (int n)
    {
        juce::MidiBuffer midi;
        run (n, midi);
    }

    // Needs the output of one filter from its first sample on. Exact float comparison works
    // because the ramp holds whole numbers far below 2^24; the longest run is 70 * 4096 = 286720
    // samples. The channel offset reveals swapped channels.
    void expectContinuous()
    {
        for (int c = 0; c < kChannels; ++c)
            for (size_t i = 0; i < output[c].size(); ++i)
                ASSERT_EQ (output[c][i], (float) i + 1000.0f * (float) c) << "channel " << c << " sample " << i;
    }

    std::unique_ptr<TestFilter> filter;
    std::vector<float> output[kChannels];
};
} // namespace

TEST_F (BlockCuttingTest, AnyMixOfHostBlockSizesGivesOneContinuousOutput)
{
    const int sizes[] = { 1, 31, 32, 33, 40, 64, 100, 4096, 1, 1, 17, 15, 32, 7, 4096, 100, 33, 31 };
    int total = 0;
    for (int n : sizes)
    {
        run (n);
        total += n;
        EXPECT_LT (filter->getCarry(), 32u);
        // What the host took plus what is carried equals what was rendered. After the first block
        // of 1 sample, 32 are rendered and 31 carried; after the next block of 31 the total is 32
        // and the carry 0.
        EXPECT_EQ ((int64_t) total + (int64_t) filter->getCarry(), filter->ramp->next) << "only whole kernel blocks are rendered";
    }
    expectContinuous();
}

TEST_F (BlockCuttingTest, EachSingleSizeIsContinuous)
{
    for (int n : { 1, 31, 32, 33, 40, 64, 100, 4096 })
    {
        // A fresh filter restarts the ramp at 0, so the samples collected for the previous size
        // must be cleared as well, or expectContinuous would compare two runs as one.
        SetUp();
        for (auto& o : output)
            o.clear();
        // Seventy blocks take the odd sizes 1, 31 and 33 through all 32 possible carry values at
        // least twice. With 31, the carry after b blocks is b modulo 32.
        for (int b = 0; b < 70; ++b)
            run (n);
        expectContinuous();
        filter.reset();
    }
}

TEST_F (BlockCuttingTest, CarryCountsOfTheDocumentedSequence)
{
    run (32);
    EXPECT_EQ (filter->ramp->renders, 1);
    EXPECT_EQ (filter->getCarry(), 0u);
    // With no carry, 40 samples need two more kernel blocks: 64 rendered, 40 used, 24 kept. The
    // next blocks of 16 and 8 use these up without a render.
    run (40);
    EXPECT_EQ (filter->ramp->renders, 3);
    EXPECT_EQ (filter->getCarry(), 24u);
    run (16);
    EXPECT_EQ (filter->ramp->renders, 3) << "served from the carry";
    EXPECT_EQ (filter->getCarry(), 8u);
    run (8);
    EXPECT_EQ (filter->ramp->renders, 3);
    EXPECT_EQ (filter->getCarry(), 0u);
    expectContinuous();
}

TEST_F (BlockCuttingTest, ZeroSampleBlockRendersNothingButConsumesMidi)
{
    // Leaves a carry of 24, so the empty block could go wrong in two ways: by rendering, or by
    // touching samples that are already waiting.
    run (40);
    const int renders = filter->ramp->renders;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    run (0, midi);
    EXPECT_EQ (filter->ramp->renders, renders);
    EXPECT_EQ (filter->getCarry(), 24u);
    EXPECT_TRUE (midi.isEmpty());
}

TEST_F (BlockCuttingTest, MidiReachesTheKernelBeforeItsWindowIsRendered)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 33);
    // Sample 63 is the last one of the second window [32, 64), so this checks the upper edge.
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 63);
    run (64, midi);
    ASSERT_EQ (filter->events.size(), 3u);
    EXPECT_EQ (filter->events[0].windowStart, 0);
    EXPECT_EQ (filter->events[0].rendersBefore, 0);
    EXPECT_EQ (filter->events[1].position, 33);
    EXPECT_EQ (filter->events[1].windowStart, 32);
    EXPECT_EQ (filter->events[1].rendersBefore, 1) << "after the first kernel block, before the second";
    EXPECT_EQ (filter->events[2].windowStart, 32);
    // 144 is the status byte of a note-on on channel 1. Index 1 is the second note, since the
    // first one was logged before it.
    EXPECT_EQ (filter->ramp->calls[1], "midi 144 62 100");
}

TEST_F (BlockCuttingTest, MidiInsideTheCarriedPartGoesBeforeTheFirstNewBlock)
{
    run (40); // carry 24
    filter->events.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10);  // in the carried part
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100), 30);  // first new block [24, 56)
    const int renders = filter->ramp->renders;
    run (50, midi);
    ASSERT_EQ (filter->events.size(), 2u);
    EXPECT_EQ (filter->events[0].windowStart, 0);
    // Both events are due before a new render: the one at 10 falls in the 24 carried samples, and
    // the one at 30 in the block that has to be rendered next.
    EXPECT_EQ (filter->events[0].rendersBefore, renders);
    EXPECT_EQ (filter->events[1].windowStart, 24);
    EXPECT_EQ (filter->events[1].rendersBefore, renders);

    // A block served wholly from the carry hands over all of its events at once.
    filter->events.clear();
    // The 50 samples took 24 from the carry and 26 from a new block, which leaves 6. A block of 4
    // fits into that, so no render happens and both events get window start 0.
    juce::MidiBuffer small;
    small.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), 0);
    small.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 2), 3);
    run (4, small); // carry was 6
    ASSERT_EQ (filter->events.size(), 2u);
    EXPECT_EQ (filter->events[1].windowStart, 0);
    expectContinuous();
}

TEST_F (BlockCuttingTest, OneActiveSensingEveryFiftyBlocksAndNoPassThrough)
{
    for (int block = 1; block <= 150; ++block)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 20), 3);
        // Mixed sizes show that the count goes by host blocks and not by samples. Block 150 is
        // divisible by 3, so one of the Active Sensing bytes has to fit into a one-sample block.
        run (block % 3 == 0 ? 1 : 45, midi);
        if (block % 50 == 0)
        {
            ASSERT_EQ (midi.getNumEvents(), 1) << block;
            const auto m = *midi.begin();
            EXPECT_EQ (m.numBytes, 1);
            EXPECT_EQ (m.data[0], 0xFE);
            EXPECT_EQ (m.samplePosition, 0);
        }
        else
        {
            // The filter produces MIDI, so whatever stays in the buffer goes out to the host. The
            // incoming note and controller must therefore be gone.
            EXPECT_TRUE (midi.isEmpty()) << block;
        }
    }
}

TEST_F (BlockCuttingTest, TransportAndControllerMessages)
{
    juce::MidiBuffer midi;
    const uint8_t start = 0xFA, cont = 0xFB, stop = 0xFC;
    midi.addEvent (&start, 1, 0);
    midi.addEvent (&stop, 1, 1);
    midi.addEvent (&cont, 1, 2);
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 4);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 5);
    midi.addEvent (juce::MidiMessage::noteOff (2, 40), 6);
    run (32, midi);
    // Seven events give eight calls. Start makes two, a full stop and a play from 0; all-notes-off
    // makes two, the raw message and its own handler; controller 7 makes none. Continue plays from
    // -1 instead of a position.
    const std::vector<std::string> expected = { "stop full", "play 0.000000", "stop pause", "play -1.000000",
                                                "midi 176 123 0", "allnotesoff", "pitch", "midi 129 40 0" };
    EXPECT_EQ (filter->ramp->calls, expected);
}

TEST_F (BlockCuttingTest, MidiCopiesGoToTheGuiOnlyWhileAnEditorIsOpen)
{
    const auto note = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);
    // The metadata only points at the bytes of note, so note has to outlive it.
    const juce::MidiMessageMetadata m (note.getRawData(), note.getRawDataSize(), 0);
    filter->sendMidiToLearn (m);
    EXPECT_EQ (filter->ramp->guiCopies, 0);
    filter->ramp->editorOpen = true;
    filter->sendMidiToLearn (m);
    EXPECT_EQ (filter->ramp->guiCopies, 1);
    filter->onEditorDeleted();
    EXPECT_FALSE (filter->ramp->editorOpen);
}

TEST_F (BlockCuttingTest, WithoutAPlayHeadThePositionIsFourFourAtTheKernelTempo)
{
    // A tempo other than the ramp kernel's default of 120 would reveal a default being written
    // over it.
    filter->ramp->tempo = 97.0f;
    EXPECT_EQ (filter->updateTransport(), 0);
    EXPECT_FLOAT_EQ (filter->ramp->tempo, 97.0f);
    EXPECT_TRUE (filter->ramp->calls.empty());
}

TEST_F (BlockCuttingTest, HostTransportStartsAndPausesTheKernelOnChangesOnly)
{
    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } head;
    head.info.setBpm (133.0);
    head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    head.info.setPpqPosition (8.0);
    head.info.setIsPlaying (true);
    filter->setPlayHead (&head);

    EXPECT_EQ (filter->updateTransport(), 0);
    // Starting hands the host's position in quarter notes to the kernel, here 8.
    EXPECT_EQ (filter->ramp->calls, std::vector<std::string> { "play 8.000000" });
    EXPECT_FLOAT_EQ (filter->ramp->tempo, 133.0f);

    filter->updateTransport(); // the same record: nothing new
    EXPECT_EQ (filter->ramp->calls.size(), 1u);

    head.info.setPpqPosition (9.0); // moving on while playing: no new start
    filter->updateTransport();
    EXPECT_EQ (filter->ramp->calls.size(), 1u);

    head.info.setIsPlaying (false);
    filter->updateTransport();
    ASSERT_EQ (filter->ramp->calls.size(), 2u);
    // A host that stops leads to a pause, not to the full stop that a MIDI Start message triggers
    // first.
    EXPECT_EQ (filter->ramp->calls[1], "stop pause");
    // The filter keeps a plain pointer to head, a local of this test, so it is detached before
    // head goes out of scope.
    filter->setPlayHead (nullptr);
}

TEST_F (BlockCuttingTest, InitialiseFailsWithoutAKernel)
{
    TestFilter failing;
    // Setting this after construction is early enough because the kernel is created in
    // initialise(), not in the constructor.
    failing.failKernel = true;
    EXPECT_FALSE (failing.initialise());
    EXPECT_EQ (failing.getKernel(), nullptr);
}
