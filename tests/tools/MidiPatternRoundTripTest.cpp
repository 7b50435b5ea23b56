// Patterns through MIDI files and back: every factory groove exported and
// imported into an empty pattern keeps its steps, velocities, positions,
// timebase and length (on the same drums with the instrument's own map, on
// one drum each with the others), and a General MIDI drum file imported
// through the pattern service plays on the matching drums of the start-up
// kit, each note on its step's grid point.
#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiPatternFiles.h"
#include "midi/KRMPatternImportExport.h"
#include "kernel/KRMSoftwareKernel.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/Platform.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMKernelAdapter.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "support/MidiFiles.h"
#include "support/RealtimeChecks.h"
#include "tools/factory/FactoryLibrary.h"
#include "tools/factory/FactoryPatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace VELTRUM;
using L = PatternStoreLayout;

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
// A folder left by an earlier run is deleted before the new one is made, so each test starts from
// an empty one; the caller removes it when done.
juce::File scratch (const juce::String& name)
{
    auto f = platform::processTempFolder().getChildFile (name);
    f.deleteRecursively();
    f.createDirectory();
    return f;
}
} // namespace

TEST (MidiPatternRoundTrip, EveryFactoryGrooveComesBackFromItsMidiFile)
{
    auto store = std::make_unique<KRMPatternRecallInfoReader>();
    factory::writeFactoryPatterns (*store);
    const auto folder = scratch ("midi-round-trip");

    struct Model
    {
        int model;
        bool sameDrums; // the instrument's own map puts note 60 + d back on drum d
    };
    // Where sameDrums is false, the checks below still demand a one-to-one match between source
    // and imported drums, but not the same drum numbers.
    const Model models[] = { { drummaps::kKelvo, true }, { drummaps::kGeneralMidi, false }, { drummaps::kAddictive, false } };
    for (const auto& m : models)
        for (int p = 0; p < factory::factoryGrooveCount(); ++p)
        {
            // The grooves are read from bank 0, while each import goes to bank 3, pattern 15 of
            // the same store, so clearing the target leaves the source intact for the comparison.
            KRMPatternBlock source (*store, 0, p);
            juce::String reason;
            // An empty path means the export failed. The import reads the path returned here, not
            // the name that was passed in.
            const auto path = patternfiles::writePatternToMidiFile (source, folder.getChildFile ("groove" + juce::String (p)).getFullPathName(), reason);
            ASSERT_TRUE (path.isNotEmpty()) << reason;

            KRMPatternBlock target (*store, 3, 15);
            // The same slot receives every groove in turn. Notes remaining from the previous
            // import would spoil the track comparison and the final drum count.
            target.reset();
            MidiImportInfo info;
            ASSERT_TRUE (patternfiles::readMidiFileIntoPattern (target, juce::File (path), m.model, info, reason)) << reason;
            const auto where = "model " + std::to_string (m.model) + ", groove " + std::to_string (p);
            EXPECT_EQ (target.timebase(), source.timebase()) << where;
            EXPECT_EQ (target.length(), source.length()) << where;
            EXPECT_EQ (info.numerator, 4) << where;
            EXPECT_EQ (info.denominator, 4) << where;

            // Each source drum with notes has one drum of its own in the import
            // that holds exactly its steps.
            int soundingDrums = 0;
            std::set<int> used;
            for (int d = 0; d < L::kTracks; ++d)
            {
                // Lists a drum's steps as (velocity, position). The position of a silent step is
                // forced to 0, so a stored position that no note uses can't make two equal tracks
                // differ.
                auto trackOf = [] (const KRMPatternBlock& b, int drum) {
                    std::vector<std::pair<int, int>> steps;
                    for (int s = 0; s < L::kSteps; ++s)
                        steps.push_back ({ b.velocity (drum, s), b.velocity (drum, s) != 0 ? b.position (drum, s) : 0 });
                    return steps;
                };
                const auto wanted = trackOf (source, d);
                bool sounds = false;
                for (const auto& s : wanted)
                    sounds = sounds || s.first != 0;
                // A silent drum is skipped because it would match any empty track of the import
                // and prove nothing.
                if (! sounds)
                    continue;
                ++soundingDrums;
                // Takes the first unclaimed track with equal steps. If drums 2 and 5 play the same
                // steps, `used` stops both from matching one track. Taking the first match is
                // enough, since tracks that compare equal are interchangeable.
                int found = -1;
                for (int t = 0; t < L::kTracks && found < 0; ++t)
                    if (used.count (t) == 0 && trackOf (target, t) == wanted)
                        found = t;
                ASSERT_GE (found, 0) << where << ": drum " << d << "'s steps are in the import";
                used.insert (found);
                if (m.sameDrums)
                {
                    // This holds even for drums with identical steps: both loops run upwards, so
                    // the lower source drum claims the lower track first.
                    EXPECT_EQ (found, d) << where;
                }
            }
            // Without this check a groove that was written empty would skip every drum above and
            // pass.
            EXPECT_GT (soundingDrums, 3) << where << ": the groove has notes";
            // Every sounding source drum has claimed its own track by now, so equal counts mean
            // that the import added no further drum.
            int importedDrums = 0;
            for (int t = 0; t < L::kTracks; ++t)
                for (int s = 0; s < L::kSteps; ++s)
                    if (target.velocity (t, s) != 0)
                    {
                        ++importedDrums;
                        break;
                    }
            EXPECT_EQ (importedDrums, soundingDrums) << where << ": nothing more";
        }
    folder.deleteRecursively();
}

namespace
{
// A transport that is always playing and moves only when the test advances `samples`. The quarter
// position follows from it: 22050 samples at 44100 Hz and 120 BPM are 0.5 s, so 1.0 quarter.
struct PlayingHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        info.setPpqPosition ((double) samples / rate * bpm / 60.0);
        info.setTimeInSamples (samples);
        return info;
    }
    double bpm = 120.0, rate = 44100.0;
    int64_t samples = 0;
};

// Collects the note-ons the kernel reports, each with its block number. The storage is a fixed
// array because the notes arrive during the render that is checked for allocations; notes beyond
// kMax are dropped. A note-on with velocity 0 is a note-off in MIDI and is not counted.
struct SequencerNotes final : KRMMidiRecordManagerInterface
{
    void recordKernelMessage (int status, int note, int velocity, int32_t block) override
    {
        if (status == 0x90 && velocity > 0 && count < kMax)
            notes[count++] = { note, block };
    }
    static constexpr int kMax = 256;
    struct Note
    {
        int note;
        int32_t block;
    };
    Note notes[kMax] {};
    int count = 0;
};

// One 4/4 bar of a General MIDI groove: (quarter, note).
const std::vector<std::pair<double, int>> kGmGroove = {
    { 0.0, 49 }, { 0.0, 36 }, { 2.0, 36 }, { 1.0, 38 }, { 3.0, 38 }, { 0.0, 42 }, { 0.5, 42 }, { 1.0, 42 },
    { 1.5, 42 }, { 2.0, 42 }, { 2.5, 42 }, { 3.0, 42 }, { 3.5, 46 }, { 1.5, 51 }, { 2.5, 50 }, { 2.75, 48 },
    { 3.25, 45 },
};

// At 96 ticks per quarter a step is 6 ticks, and the hit on quarter 3.5 starts at tick 336. The
// groove list is not in time order; addEvent sorts the events in by timestamp. The last note-off
// falls at tick 348, so the end-of-track event at 384 is what marks the full bar.
juce::File writeGmGroove (const juce::File& folder)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0);
    for (const auto& [quarter, note] : kGmGroove)
    {
        track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 110), quarter * 96);
        track.addEvent (juce::MidiMessage::noteOff (10, note), quarter * 96 + 12);
    }
    track.addEvent (juce::MidiMessage::endOfTrack(), 4 * 96);
    return krmtest::writeMidiFile (folder.getChildFile ("gm-groove.mid"), krmtest::oneTrackFile (track, 96));
}

// The parameter is the sample rate. Both singletons are deleted once the config home points at the
// scratch folder, so the library is installed with fresh instances, and again before that folder
// is removed, so none outlives it.
class GeneralMidiGroove : public ::testing::TestWithParam<double>
{
protected:
    void SetUp() override
    {
        home = scratch ("gm-groove-home");
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        juce::String error;
        ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
    }
    void TearDown() override
    {
        KRMPresetManager::deleteInstance();
        VeltrumFindFolder::deleteInstance();
        platform::removeTreeNoFollow (home);
    }
    juce::File home;
};
} // namespace

TEST_P (GeneralMidiGroove, PlaysOnTheMatchingDrumsOnTheGrid)
{
    const double rate = GetParam();
    std::unique_ptr<KRMAudioProcessor> processor (KRMAudioProcessor::createInstrumentProcessor (false));
    ASSERT_NE (processor, nullptr);
    PlayingHead head;
    head.rate = rate;
    // 16 steps per quarter; a step of a whole number of 32-sample kernel
    // blocks puts every grid point on a block's first sample.
    const int blocksPerStep = (int) std::lround (rate / 1025.0);
    // The tempo is fitted to the whole number of blocks and lands near 120 BPM: 43 blocks per step
    // at 44100 Hz give about 120.19, 47 at 48000 Hz about 119.68.
    head.bpm = 60.0 * rate / (16.0 * 32.0 * blocksPerStep);
    processor->setPlayHead (&head);
    processor->setNonRealtime (true);
    processor->prepareToPlay (rate, 512);
    // The start-up kit reaches the kernel before the transport matters.
    for (int i = 0; i < 400 && ! processor->isInstrumentInKernel(); ++i)
    {
        juce::AudioBuffer<float> b (34, 512);
        juce::MidiBuffer none;
        processor->processBlock (b, none);
        // Rendered blocks alternate with turns of the message loop on this one thread, as nothing
        // else in the test runs either of them. The head's sample count stays at 0 throughout.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    ASSERT_TRUE (processor->isInstrumentInKernel());

    auto* events = processor->getUIEventManager();
    ASSERT_NE (events, nullptr);
    KRMPatternImportExport service ({ events, &processor->getPatternStore(), nullptr, events, &processor->getMidiManager() });
    const auto folder = scratch ("gm-groove-file");
    juce::String reason;
    ASSERT_TRUE (service.importMidiFileInto (writeGmGroove (folder).getFullPathName(), -1, -1, drummaps::kGeneralMidi, &reason)) << reason;
    // The import was given -1 for bank and pattern, so the test looks for the result in the
    // currently selected pattern.
    const int bank = (int) events->getParameter (KRMParameterIds::kBank), pattern = (int) events->getParameter (KRMParameterIds::kPattern);
    KRMPatternBlock imported (processor->getPatternStore(), bank, pattern);
    ASSERT_EQ (imported.timebase(), 9);
    // 64 steps are one 4/4 bar at 16 steps per quarter; the step numbers and the pass length below
    // rely on that.
    ASSERT_EQ (imported.length(), 64);

    const std::map<int, int> roleOfNote = {
        { 36, factory::kRoleKick }, { 38, factory::kRoleSnare }, { 42, factory::kRoleClosedHat }, { 46, factory::kRoleOpenHat },
        { 50, factory::kRoleHighTom }, { 48, factory::kRoleMidTom }, { 45, factory::kRoleLowTom }, { 49, factory::kRoleCrash },
        { 51, factory::kRoleRide },
    };
    // The quarters are multiples of 0.25, so the cast loses nothing: 2.75 becomes step 44. A note
    // added to the groove also needs an entry in roleOfNote, or at() throws.
    for (const auto& [quarter, note] : kGmGroove)
        EXPECT_EQ (imported.velocity (roleOfNote.at (note), (int) (quarter * 16)), 110) << "note " << note << " at " << quarter;

    auto* adapter = dynamic_cast<KRMKernelAdapter*> (processor->getKernel());
    ASSERT_NE (adapter, nullptr);
    SequencerNotes played;
    adapter->kernel().setMidiRecordManager (&played);
    head.samples = 0;
    const int64_t passSamples = (int64_t) 64 * blocksPerStep * 32;
    juce::AudioBuffer<float> buffer (34, 512);
    float peak = 0.0f;
    bool finite = true;
    juce::MidiBuffer midi;
    // The buffers get their memory before the realtime scope opens, since an allocation inside it
    // would count against the render.
    midi.ensureSize (4096);
    krmtest::RealtimeScope scope;
    // Plays one pass and an eighth, at 44100 Hz 88064 + 11008 samples, so that late notes delayed
    // by the kernel's latency are still recorded.
    while (head.samples < passSamples + passSamples / 8)
    {
        midi.clear();
        processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Finiteness is tracked separately because std::max keeps the old peak when the
                // new sample is NaN.
                finite = finite && std::isfinite (buffer.getSample (ch, i));
                peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
            }
        head.samples += buffer.getNumSamples();
    }
    // The imported pattern plays without the audio thread allocating, locking or waiting.
    EXPECT_REALTIME_SAFE (scope);
    // The recorder and the play head are locals declared after the processor and so destroyed
    // before it; both are detached here while they still exist.
    adapter->kernel().setMidiRecordManager (nullptr);
    processor->setPlayHead (nullptr);
    EXPECT_TRUE (finite);
    EXPECT_GT (peak, 0.05f) << "the groove sounds";

    // Each note of the groove on its drum, on its step's grid point relative
    // to the first step (the kernel's latency is the same for every note).
    ASSERT_GT (played.count, 0);
    // The earliest block stands for step 0. That works only because the groove has notes on
    // quarter 0.
    int32_t first = played.notes[0].block;
    for (int i = 0; i < played.count; ++i)
        first = std::min (first, played.notes[i].block);
    // Multisets make a note that is played twice at one point fail the comparison.
    std::multiset<std::pair<int, int64_t>> heard, wanted;
    for (int i = 0; i < played.count; ++i)
    {
        const int64_t onset = (int64_t) (played.notes[i].block - first) * 32;
        // Onsets from the next time round the pattern are left out.
        if (onset < passSamples)
            heard.insert ({ played.notes[i].note, onset });
    }
    // The open hat on quarter 3.5, for example, is step 56, so at 44100 Hz it is due at 56 * 43 *
    // 32 = 77056 samples.
    for (const auto& [quarter, note] : kGmGroove)
        wanted.insert ({ 60 + roleOfNote.at (note), (int64_t) std::llround (quarter * 16) * blocksPerStep * 32 });
    EXPECT_EQ (heard, wanted);
    processor.reset();
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Rates, GeneralMidiGroove, ::testing::Values (44100.0, 48000.0, 96000.0));

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
