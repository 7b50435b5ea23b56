// MIDI output to the host through the built plug-in and krm-host: with
// "Send Midi from Sequencer" and "Send Midi from Pads" on, the sequencer
// running with the host's transport sends each step's note at the start of
// the kernel block that plays it (on the step grid where the grid falls on
// block starts), a host-played pad note goes out too, and every note sent
// sounds exactly the reported latency later.
#include "kernel/KRMDrumNotes.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "midi/KRMMidiRecordManager.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr int kBlock = 32;

struct NoteOn
{
    int64_t sample;
    int note;
};

std::vector<NoteOn> noteOns (const std::vector<test::MidiOutEvent>& events)
{
    std::vector<NoteOn> result;
    for (const auto& e : events)
        if (e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0)
            result.push_back ({ e.sample, e.bytes[1] });
    return result;
}
} // namespace

TEST (MidiOutputHost, SequencerAndPadNotesGoToTheHostAtTheSamplesTheyPlay)
{
    auto vst = test::makeVstHarness();
    const auto info = vst.info();
    ASSERT_TRUE (info.count ("Latency"));
    const int latency = info.at ("Latency").getIntValue();

    // Drum 1 on every step of pattern A1; both preferences on (kept in the
    // settings folder the renders share).
    const auto chunk = test::writeSoundingKitChunk (
        vst, "midi-out.chunk",
        [] (KRMAudioProcessor& p) {
            for (uint8_t step = 0; step < 16; ++step)
                p.getPatternStore().setStepOn (0, 0, step, 0, 100);
            p.getParameterHandler()->setParameter (KRMMidiRecordManager::kSendFromSequencerParameter, 1.0f);
            p.getParameterHandler()->setParameter (KRMMidiRecordManager::kSendFromPadsParameter, 1.0f);
        },
        2);
    ASSERT_TRUE (chunk.existsAsFile());

    const int padNote = drumnotes::noteOfDrum (1);
    const double padBeat = 1.625; // between steps 6 and 7
    struct Case
    {
        double rate, bpm;
        bool gridOnBlocks; // a sixteenth is a whole number of kernel blocks
    };
    for (const Case& c : { Case { 48000.0, 125.0, true }, Case { 96000.0, 125.0, true }, Case { 44100.0, 120.0, false } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.bpm << " bpm");
        const auto r = vst.render ({ "--load-chunk", chunk.getFullPathName(), "--rate", juce::String (c.rate), "--tempo",
                                     juce::String (c.bpm), "--bars", "2", "--notes",
                                     juce::String (padBeat) + ":" + juce::String (padNote) + ":100:0.1:1" });
        ASSERT_TRUE (r.ok()) << r.run.describe();

        // It sounds: one hit per step and the pad's.
        const auto hits = test::onsets (r.audio, r.sampleRate, 0.15f * test::peakOver (r.audio, 0, r.audio.getNumSamples()),
                                        0.002);
        ASSERT_EQ (hits.size(), 33u);

        const double samplesPerStep = c.rate * 60.0 / c.bpm / 4.0;
        const auto sent = noteOns (r.midiOut);
        std::vector<int64_t> steps;
        std::vector<int64_t> pads;
        for (const auto& n : sent)
            (n.note == padNote ? pads : steps).push_back (n.sample);
        ASSERT_EQ (steps.size(), 32u) << "two bars of sixteenths";
        for (size_t k = 0; k < steps.size(); ++k)
        {
            const double grid = (double) k * samplesPerStep;
            // Each step at the start of the block that plays it: the block
            // start nearest its time (on the grid itself where the grid is
            // made of whole blocks).
            const double nearestStart = std::round (grid / kBlock) * kBlock;
            EXPECT_LE (std::abs ((double) steps[k] - nearestStart), 1.0) << "step " << k;
            if (c.gridOnBlocks)
            {
                EXPECT_LE (std::abs ((double) steps[k] - grid), 1.0) << "step " << k;
            }
        }
        // The pad note at the start of the block that took it.
        ASSERT_EQ (pads.size(), 1u);
        const double padSample = padBeat * c.rate * 60.0 / c.bpm;
        EXPECT_LE ((double) pads[0], padSample);
        EXPECT_GT ((double) pads[0], padSample - kBlock);

        // Every note sent is heard the latency later.
        for (const auto& n : sent)
        {
            bool heard = false;
            for (auto h : hits)
                heard = heard || std::llabs (h - (n.sample + latency)) <= 1;
            EXPECT_TRUE (heard) << "note " << n.note << " sent at " << n.sample;
        }
    }
}
