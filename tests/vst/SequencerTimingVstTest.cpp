// The step sequencer through the built plug-in and krm-host, as a musician
// hears it: where the hits of a short drum start in renders with the host's
// transport running. Every step is heard once, in order, at the kernel block
// start nearest its time plus the latency the plug-in reports: under shuffle,
// from any start, across host loops; a step's motion is in effect on its own
// hit; live notes and short host notes sound.
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "plugin/KRMAudioProcessor.h"
#include "support/VstHarness.h"
#include "tests/vst/SoundingKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
constexpr int kBlock = 32;         // the kernel's block
constexpr double kRate = 44100.0;  // the renders' rate unless a case says otherwise
constexpr int kShuffleParameter = 2;

struct Host
{
    test::VstHarness vst = test::makeVstHarness();
    int latency = -1;

    Host()
    {
        const auto info = vst.info();
        auto it = info.find ("Latency");
        if (it != info.end())
            latency = it->second.getIntValue();
    }
};

std::vector<int> everyStep()
{
    std::vector<int> steps;
    for (int s = 0; s < 16; ++s)
        steps.push_back (s);
    return steps;
}

// A state whose pattern A1 (16 steps) has a drum on each of the given
// steps: drum 1, or drums 1 and 2 in turn, with whatever else `more` sets.
// (A drum's voice struck again while it still sounds takes its new note a
// block later than a voice that starts afresh: the two drums in turn keep
// the hits that shuffle brings close from meeting on one voice.)
juce::File patternChunk (Host& host, const juce::String& name, const std::vector<int>& steps,
                         const std::function<void (KRMAudioProcessor&)>& more = {}, int drums = 1)
{
    return test::writeSoundingKitChunk (
        host.vst, name,
        [&] (KRMAudioProcessor& p) {
            for (int s : steps)
                p.getPatternStore().setStepOn (0, 0, (uint8_t) s, (uint8_t) (s % drums), 100);
            if (more)
                more (p);
        },
        drums);
}

// The hits of a render: the threshold a share of its loudest sample. A hit
// is a few cycles of a low tone that dies within about 6 ms; between its
// first and second half-cycle it stays below the threshold for about 1 ms,
// so a new hit needs 2 ms below it (shuffled steps stand at least a tenth of
// a step, 8.6 ms at 174 bpm, apart).
std::vector<int64_t> hitsOf (const test::RenderOutput& r, float share = 0.15f)
{
    return test::onsets (r.audio, r.sampleRate, share * test::peakOver (r.audio, 0, r.audio.getNumSamples()), 0.002);
}

std::string list (const std::vector<int64_t>& v)
{
    std::string s;
    for (auto x : v)
        s += std::to_string (x) + " ";
    return s;
}

// Where a note of host time `sample` is heard: at the kernel block start
// nearest to it (either of two equally near), but not before `earliest`,
// the first block that plays after a start or a jump; then the latency.
bool heardAt (int64_t onset, double sample, int64_t earliest, int latency)
{
    // A time computed half-way between two block starts (to rounding) may go to either.
    const double blocks = sample / kBlock;
    for (double b : { std::floor (blocks + 0.5 + 1e-6), std::ceil (blocks - 0.5 - 1e-6) })
    {
        const int64_t start = std::max ((int64_t) b * kBlock, earliest);
        if (std::llabs (onset - (start + latency)) <= 1)
            return true;
    }
    return false;
}

void expectHeardAt (const std::vector<int64_t>& onsets, const std::vector<double>& expected,
                    const std::vector<int64_t>& earliest, int latency)
{
    ASSERT_EQ (onsets.size(), expected.size()) << "onsets: " << list (onsets);
    for (size_t i = 0; i < onsets.size(); ++i)
        EXPECT_TRUE (heardAt (onsets[i], expected[i], earliest[i], latency))
            << "hit " << i << " at sample " << onsets[i] << ", its time is sample " << expected[i];
}
} // namespace

TEST (SequencerTimingHost, EveryStepIsHeardInOrderWithTheDelayTheShuffleAsks)
{
    Host host;
    ASSERT_GE (host.latency, 0);
    // One bar at each amount: 0, 0.25, 0.5, 0.75 and 1, the host's automation
    // moving it on just after each bar's downbeat.
    const double amounts[5] = { 0.0, 0.25, 0.5, 0.75, 1.0 };
    for (int swing : { 1, 0 }) // sixteenths, eighths
    {
        const auto chunk = patternChunk (
            host, "shuffle-" + juce::String (swing) + ".chunk", everyStep(),
            [swing] (KRMAudioProcessor& p) {
                p.setParameterFromControl (1635, (float) swing, false, true, false, false, false, false, true, true, false);
            },
            2);
        ASSERT_TRUE (chunk.existsAsFile());
        for (double bpm : { 60.0, 120.0, 174.0 })
        {
            SCOPED_TRACE (testing::Message() << (swing == 1 ? "sixteenth" : "eighth") << " swing at " << bpm << " bpm");
            juce::StringArray args { "--load-chunk", chunk.getFullPathName(), "--tempo", juce::String (bpm), "--bars", "5.1",
                                     "--param", "2=0" };
            for (int bar = 1; bar < 5; ++bar)
                args.addArray ({ "--param-at", juce::String (4.0 * bar + 0.05) + ":2=" + juce::String (amounts[bar]) });
            const auto r = host.vst.render (args);
            ASSERT_TRUE (r.ok()) << r.run.describe();

            // The shuffle stretches the first subdivision of a pair by
            // 1 + 0.9 × amount and shortens the second as much: in steps of
            // its pair, 16th swing puts them at 0 and 1 + k, 8th swing at 0,
            // 1 + k, 2 + 2k and 3 + k.
            const double samplesPerStep = kRate * 60.0 / bpm / 4.0;
            std::vector<double> expected;
            for (int m = 0; m <= 80; ++m)
            {
                const double k = 0.9 * amounts[std::min (m / 16, 4)];
                const int j = m % (swing == 1 ? 2 : 4);
                const double within[4] = { 0.0, 1.0 + k, 2.0 + 2.0 * k, 3.0 + k };
                expected.push_back ((m - j + within[j]) * samplesPerStep);
            }
            expectHeardAt (hitsOf (r), expected, std::vector<int64_t> (expected.size(), 0), host.latency);
        }
    }
}

namespace
{
struct LoopCase
{
    const char* what;
    double start;                  // beats
    std::vector<int> blocks;       // host block sizes in turn (their largest a multiple of 32)
    double loopFrom, loopTo;       // beats; no loop when from is 0
    const char* jump;              // split, overshoot or land
    double rate;
};

// The host's timeline as krm-host plays it: each host block's first render
// sample and beat; a block that starts a landing (the start or a jump) says so.
struct HostBlock
{
    int64_t sample;
    double beat;
    int samples;
    bool landing;
};

std::vector<HostBlock> hostTimeline (const LoopCase& c, double bpm, int64_t length)
{
    std::vector<HostBlock> out;
    const double beatsPerSample = bpm / 60.0 / c.rate;
    double x = c.start;
    bool landing = true;
    const std::string jump = c.jump;
    for (int64_t s = 0, i = 0; s < length; ++i)
    {
        int n = (int) std::min<int64_t> (c.blocks[(size_t) i % c.blocks.size()], length - s);
        const double end = x + n * beatsPerSample;
        const bool loops = c.loopFrom > 0.0 && end > c.loopFrom && x < c.loopFrom;
        if (loops && jump == "split")
            n = std::max (1, (int) std::llround ((c.loopFrom - x) / beatsPerSample));
        out.push_back ({ s, x, n, landing });
        landing = false;
        s += n;
        x += n * beatsPerSample;
        if (loops)
        {
            x = c.loopTo + (jump == "overshoot" ? x - c.loopFrom : 0.0);
            landing = true;
        }
    }
    return out;
}
} // namespace

TEST (SequencerTimingHost, StartsAndHostLoopsTakeTheStepsFromTheHostPositionAlone)
{
    Host host;
    ASSERT_GE (host.latency, 0);
    const auto chunk = patternChunk (host, "loops.chunk", everyStep());
    ASSERT_TRUE (chunk.existsAsFile());

    const double odd = 7.0 / 22050.0, odder = 3.0 / 22050.0; // samples at 120 bpm
    const LoopCase cases[] = {
        { "a start at bar 2 plays its downbeat", 4.0, { 512 }, 0.0, 0.0, "split", 44100.0 },
        { "a start on the grid point of step 2 plays it", 4.5, { 500, 37, 1024, 3 }, 0.0, 0.0, "split", 48000.0 },
        { "a start inside step 9's window after its grid point plays from step 10", 2.3, { 512 }, 0.0, 0.0, "split", 96000.0 },
        { "a loop from bar 4 back to bar 2, the block split at the loop point", 0.0, { 512 }, 12.0, 4.0, "split", 44100.0 },
        { "a loop at odd samples, the host keeping its overshoot", 0.0, { 500, 37, 1024, 3 }, 11.6 + odd, 4.1 + odder,
          "overshoot", 44100.0 },
        { "the same, the host landing on the loop's start", 0.0, { 1024, 333 }, 11.6 + odd, 4.1 + odder, "land", 44100.0 },
    };
    for (const LoopCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        const double bpm = 120.0, seconds = 7.0;
        juce::StringArray blocks;
        for (int b : c.blocks)
            blocks.add (juce::String (b));
        juce::StringArray args { "--load-chunk", chunk.getFullPathName(), "--tempo", "120", "--seconds", juce::String (seconds),
                                 "--rate", juce::String (c.rate), "--position", juce::String (c.start, 9),
                                 "--blocks", blocks.joinIntoString (",") };
        if (c.loopFrom > 0.0)
            args.addArray ({ "--loop", juce::String (c.loopFrom, 9) + ":" + juce::String (c.loopTo, 9) + ":" + c.jump });
        const auto r = host.vst.render (args);
        ASSERT_TRUE (r.ok()) << r.run.describe();

        // Every step whose grid point the host's timeline passes, heard at
        // its time; after a start or a jump from the landing on, no earlier
        // than the first kernel block of the new position; a step whose
        // block would come after the host left the position is not heard.
        const double samplesPerBeat = c.rate * 60.0 / bpm;
        std::vector<double> expected;
        std::vector<int64_t> earliest;
        const auto timeline = hostTimeline (c, bpm, (int64_t) (seconds * c.rate));
        int64_t firstBlock = 0, segmentEnd = 0;
        for (size_t i = 0; i < timeline.size(); ++i)
        {
            const auto& b = timeline[i];
            if (b.landing)
                firstBlock = (b.sample + kBlock - 1) / kBlock * kBlock;
            segmentEnd = b.sample + b.samples;
            for (size_t j = i + 1; j < timeline.size() && ! timeline[j].landing; ++j)
                segmentEnd = timeline[j].sample + timeline[j].samples;
            const double endBeat = b.beat + b.samples / samplesPerBeat;
            for (int m = (int) std::ceil (b.beat * 4.0); m / 4.0 < endBeat; ++m)
            {
                const double at = b.sample + (m / 4.0 - b.beat) * samplesPerBeat;
                const int64_t block = std::max ((int64_t) std::floor (at / kBlock + 0.5) * kBlock, firstBlock);
                if (block < segmentEnd || segmentEnd >= (int64_t) (seconds * c.rate))
                {
                    expected.push_back (at);
                    earliest.push_back (firstBlock);
                }
            }
        }
        // The last kernel block's notes are heard after the render's end.
        while (! expected.empty() && expected.back() + host.latency + kBlock >= r.audio.getNumSamples())
        {
            expected.pop_back();
            earliest.pop_back();
        }
        expectHeardAt (hitsOf (r), expected, earliest, host.latency);
    }
}



TEST (SequencerTimingHost, AStepsMotionPointIsInEffectOnItsOwnHit)
{
    // Drum 1 on every beat; its volume lane holds a quarter on the steps of
    // beats 2 and 4 and full volume on those of beats 1 and 3.
    Host host;
    const auto chunk = patternChunk (host, "motion.chunk", { 0, 4, 8, 12 }, [] (KRMAudioProcessor& p) {
        constexpr int kVolumeLane = 2;
        p.setParameterFromControl (KRMParameterIds::kMotionEnableFirst + kVolumeLane, 1.0f, false, true, false, false, false,
                                   false, true, true, false);
        auto& store = p.getPatternStore();
        for (int s = 0; s < 16; ++s)
            for (int k = 0; k < 4; ++k)
            {
                const float v = (s / 4) % 2 == 1 ? 0.25f : 1.0f;
                store.setVolumeMotion (0, 0, 0, (uint8_t) s, (uint8_t) k, v);
                store.updateMotionMask (0, 0, 0, (uint8_t) s, uint64_t (1) << kVolumeLane, v);
            }
    });
    ASSERT_TRUE (chunk.existsAsFile());
    const auto r = host.vst.render ({ "--load-chunk", chunk.getFullPathName(), "--tempo", "120", "--bars", "2.1", "--rate", "48000" });
    ASSERT_TRUE (r.ok()) << r.run.describe();
    // The first 3 ms of each beat's hit (heard the latency after the beat, on
    // a block start at 48 kHz and 120 bpm): a beat sounds at its own step's
    // value from its start, the first quarter-value beat as loud as the later ones.
    std::vector<float> peaks;
    for (int beat = 0; beat < 9; ++beat)
    {
        const int64_t at = beat * 24000 + host.latency;
        EXPECT_LT (test::peakOver (r.audio, at - kBlock, kBlock), 1e-4f) << "beat " << beat << " starts on its block";
        peaks.push_back (test::peakOver (r.audio, at, (int64_t) (0.003 * r.sampleRate)));
    }
    EXPECT_TRUE (peaks[1] > 2.0f * peaks[2] || peaks[1] < 0.5f * peaks[2]) << peaks[1] << " against " << peaks[2];
    for (size_t i = 3; i < peaks.size(); ++i)
        EXPECT_NEAR (peaks[i], peaks[i % 2 == 1 ? 1 : 2], 0.05f * peaks[i % 2 == 1 ? 1 : 2]) << "beat " << i;
}

TEST (SequencerTimingHost, HostNotesOfOneSixteenAndThirtyOneSamplesSound)
{
    // Notes of drum 1 inside one kernel block each, the transport running
    // with an empty pattern; a host note is heard from the start of the
    // second kernel block after the one it falls in.
    Host host;
    const auto chunk = test::writeSoundingKitChunk (host.vst, "short-notes.chunk");
    ASSERT_TRUE (chunk.existsAsFile());
    const struct
    {
        int64_t sample;
        int length;
    } notes[] = { { 22016 + 3, 1 }, { 44032 + 8, 16 }, { 66048, 31 } };
    juce::StringArray list;
    for (const auto& n : notes)
        list.add (juce::String (n.sample / 22050.0, 9) + ":" + juce::String (test::kDrumOneNote) + ":100:"
                  + juce::String (n.length / 22050.0, 9));
    const auto r = host.vst.render ({ "--load-chunk", chunk.getFullPathName(), "--notes", list.joinIntoString (","),
                                      "--tempo", "120", "--seconds", "2" });
    ASSERT_TRUE (r.ok()) << r.run.describe();
    const auto hits = hitsOf (r);
    ASSERT_EQ (hits.size(), 3u) << ::list (hits);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ (hits[i], notes[i].sample / kBlock * kBlock + host.latency) << "the note of " << notes[i].length << " samples";
}

TEST (SequencerTimingHost, LiveNotesOverARunningPatternAreHeard)
{
    // The pattern plays drum 1 on the beats; the host plays it between them.
    Host host;
    const auto chunk = patternChunk (host, "live-notes.chunk", { 0, 4, 8, 12 });
    ASSERT_TRUE (chunk.existsAsFile());
    const auto r = host.vst.render ({ "--load-chunk", chunk.getFullPathName(), "--tempo", "120", "--seconds", "2",
                                      "--notes", "0.5:60:100:0.2,1.5:60:100:0.2,2.5:60:100:0.2,3.5:60:100:0.2" });
    ASSERT_TRUE (r.ok()) << r.run.describe();
    const auto hits = hitsOf (r);
    ASSERT_EQ (hits.size(), 8u) << list (hits);
    for (size_t i = 0; i < hits.size(); ++i)
        EXPECT_NEAR ((double) hits[i], i * 11025.0 + host.latency, kBlock) << "half-beat " << i;
}
