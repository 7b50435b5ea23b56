// MIDI recording output to the host: which pad and sequencer messages reach
// the host's MIDI output in which modes, at which sample, and the ring's
// bound, without allocating or locking on the audio thread.
#include "midi/KRMMidiRecordManager.h"
#include "tests/support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace VELTRUM;

namespace
{
struct Values final : ParameterReaderInterface
{
    float getParameter (int id) override
    {
        const auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
    std::map<int, float> values { { KRMMidiRecordManager::kHostModeParameter, 3.0f } };
};

struct Sent
{
    int sample, status, data1, data2;
    bool operator== (const Sent& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

std::vector<Sent> sentIn (const juce::MidiBuffer& buffer)
{
    std::vector<Sent> result;
    for (const auto m : buffer)
        result.push_back ({ m.samplePosition, m.data[0], m.data[1], m.data[2] });
    return result;
}

std::ostream& operator<< (std::ostream& os, const Sent& s)
{
    return os << "{" << s.sample << ": " << s.status << " " << s.data1 << " " << s.data2 << "}";
}

class MidiRecord : public ::testing::Test
{
protected:
    void SetUp() override
    {
        record.setParameterReader (&values);
        output.ensureSize (4096);
    }
    // One host block: prepared at startBlock, the sequencer's notes given
    // with their blocks, then drained.
    std::vector<Sent> hostBlock (int transport, int32_t startBlock, int firstSample, int numSamples,
                                 const std::vector<std::pair<int32_t, int>>& sequencerNotes = {},
                                 const std::vector<int>& padNotes = {})
    {
        record.prepareBlock (transport, startBlock, firstSample);
        for (int note : padNotes)
            record.recordPadMessage (0x90, note, 100);
        for (const auto& [block, note] : sequencerNotes)
            record.recordSequencerMessage (0x90, note, 90, block);
        output.clear();
        record.processRecordedEvents (startBlock, firstSample, numSamples, output);
        return sentIn (output);
    }

    Values values;
    KRMMidiRecordManager record;
    juce::MidiBuffer output;
};
} // namespace

TEST_F (MidiRecord, NotesGoOutAtTheStartOfTheirKernelBlock)
{
    values.values[KRMMidiRecordManager::kSendFromSequencerParameter] = 1.0f;
    values.values[KRMMidiRecordManager::kSendFromPadsParameter] = 1.0f;

    // A sequencer note of block 10 in a host block that started at block 8.
    EXPECT_EQ (hostBlock (2, 8, 0, 512, { { 10, 36 } }), (std::vector<Sent> { { 64, 0x90, 36, 90 } }));
    // After a carry of 20 samples the first kernel block starts at 20; a pad
    // note takes the host block's start.
    EXPECT_EQ (hostBlock (0, 24, 20, 100, { { 25, 38 } }, { 40 }),
               (std::vector<Sent> { { 20, 0x90, 40, 100 }, { 52, 0x90, 38, 90 } }));
    // A block that starts in this host block and ends in the next, and a
    // host block shorter than the carry: held inside the block.
    EXPECT_EQ (hostBlock (0, 30, 10, 40, { { 31, 42 } }), (std::vector<Sent> { { 39, 0x90, 42, 90 } }));
    EXPECT_EQ (hostBlock (0, 40, 30, 16, {}, { 44 }), (std::vector<Sent> { { 15, 0x90, 44, 100 } }));
    // A pad note from the host's MIDI at a sample of the host block goes with
    // the kernel block that takes it: the one whose window holds the sample.
    record.prepareBlock (0, 44, 20);
    for (int sample : { 5, 20, 51, 52, 100 })
        record.recordPadMessage (0x90, sample, 1, sample);
    output.clear();
    record.processRecordedEvents (44, 20, 128, output);
    EXPECT_EQ (sentIn (output), (std::vector<Sent> { { 20, 0x90, 5, 1 }, { 20, 0x90, 20, 1 }, { 20, 0x90, 51, 1 },
                                                     { 52, 0x90, 52, 1 }, { 84, 0x90, 100, 1 } }));

    // Pressure is queued but never sent; a note-off is.
    record.prepareBlock (0, 50);
    record.recordPadMessage (0xA0, 60, 10);
    record.recordPadMessage (0xD0, 20, 0);
    record.recordPadMessage (0x80, 60, 0);
    record.recordPadMessage (0xB0, 7, 100); // not a pad message: not even queued
    EXPECT_EQ (record.getPendingEventWords(), 6);
    output.clear();
    record.processRecordedEvents (50, 0, 64, output);
    EXPECT_EQ (sentIn (output), (std::vector<Sent> { { 0, 0x80, 60, 0 } }));
}

TEST_F (MidiRecord, EachSourceHasItsPreferenceAndOnlyTheRecordingHostModesSend)
{
    struct Case
    {
        const char* name;
        float sequencerOn, padsOn, hostMode;
        int transport; // 2 running, 4 stopped
        size_t expected; // of one sequencer and one pad note
    };
    const Case cases[] = {
        { "both on, running", 1, 1, 3, 2, 2 },    { "both on, stopped", 1, 1, 3, 4, 1 },
        { "sequencer only, running", 1, 0, 3, 2, 1 }, { "sequencer only, stopped", 1, 0, 3, 4, 0 },
        { "pads only, stopped", 0, 1, 3, 4, 1 }, { "mode 4", 1, 1, 4, 2, 2 },
        { "mode 1 (external clock)", 1, 1, 1, 2, 0 }, { "mode 2", 1, 1, 2, 2, 0 },
        { "both off", 0, 0, 3, 2, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KRMMidiRecordManager fresh;
        Values v;
        v.values = { { KRMMidiRecordManager::kSendFromSequencerParameter, c.sequencerOn },
                     { KRMMidiRecordManager::kSendFromPadsParameter, c.padsOn },
                     { KRMMidiRecordManager::kHostModeParameter, c.hostMode } };
        fresh.setParameterReader (&v);
        fresh.prepareBlock (c.transport, 0);
        fresh.recordSequencerMessage (0x90, 36, 100, 0);
        fresh.recordPadMessage (0x90, 37, 100);
        output.clear();
        fresh.processRecordedEvents (0, 0, 256, output);
        EXPECT_EQ ((size_t) output.getNumEvents(), c.expected);
    }
}

TEST_F (MidiRecord, TheRingHoldsWhatIsNotTakenAndDropsPast127Events)
{
    values.values[KRMMidiRecordManager::kSendFromPadsParameter] = 1.0f;
    record.prepareBlock (0, 0);
    for (int i = 0; i < 200; ++i)
        record.recordPadMessage (0x90, i % 128, 1 + i % 127);
    EXPECT_EQ (record.getPendingEventWords(), 254);

    // Outside the recording modes nothing is taken: the events wait.
    values.values[KRMMidiRecordManager::kHostModeParameter] = 2.0f;
    output.clear();
    record.processRecordedEvents (0, 0, 512, output);
    EXPECT_EQ (output.getNumEvents(), 0);
    EXPECT_EQ (record.getPendingEventWords(), 254);

    values.values[KRMMidiRecordManager::kHostModeParameter] = 3.0f;
    output.clear();
    krmtest::RealtimeScope scope;
    record.processRecordedEvents (0, 0, 512, output);
    EXPECT_REALTIME_SAFE (scope);
    const auto sent = sentIn (output);
    ASSERT_EQ (sent.size(), 127u);
    EXPECT_EQ (sent.front().data1, 0);
    EXPECT_EQ (sent.back().data1, 126) << "the first 127 in order; the rest were dropped";
    EXPECT_EQ (record.getPendingEventWords(), 0);
}
