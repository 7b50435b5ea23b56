// The loop importer on a decoder of the tests' own, which serves a loop's
// slices out of a WAV file: the slices' files, their drums, layers,
// velocities and steps, the pattern's timebase and length, the result codes;
// and the library's load through the production decoder, which is never found.
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMParameterIds.h"
#include "midi/KRMPatternBlock.h"
#include "midi/KRMPatternImportExport.h"
#include "midi/KRMRexImporter.h"
#include "platform/Platform.h"
#include "support/SampleFiles.h"
#include "support/ScriptedDialogs.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
// Slice positions, loop lengths and expected steps below are all multiples of this, so the tests
// hold for whatever resolution the decoder interface sets.
constexpr int kTicks = KRMRexDecoder::kTicksPerQuarter;

// A decoder that opens a WAV file as the loop and cuts its slices out of it.
class WavSliceDecoder final : public KRMRexDecoder
{
public:
    // One row of the scripted loop: `ppq` is the slice's start in ticks from the loop's beginning,
    // `frames` its length in samples.
    struct Slice
    {
        int ppq = 0;
        int frames = 0;
    };

    // Answers for successive loadLibrary() calls. The last one stays in place and is repeated, so
    // { 103, 1 } fails once and then succeeds for good, while { 103 } fails however often it is
    // retried. The queue must hold at least one entry, because front() is read without a check.
    std::deque<int> loadResults { kOk };
    int installs = 0, unloads = 0, creates = 0, releases = 0;
    int ppqLength = 0;
    int sliceCount = -1; // -1: as many as the table holds
    std::vector<Slice> slices;
    // Anything but kOk makes create() refuse the file before it looks at the bytes.
    int createResult = kOk;
    int failRenderFrom = -1; // the slices from here on cannot be rendered

    int loadLibrary() override
    {
        const int r = loadResults.front();
        if (loadResults.size() > 1)
            loadResults.pop_front();
        return r;
    }
    void unloadLibrary() override { ++unloads; }
    // Counts the call and returns 0 whatever happens; whether an installation helped is told by
    // the next entry of loadResults.
    int installLibrary() override { return ++installs, 0; }

    int create (const void* bytes, int64_t size) override
    {
        ++creates;
        if (createResult != kOk)
            return createResult;
        juce::WavAudioFormat wav;
        // The memory stream is told not to copy, so the reader depends on the caller's bytes. Both
        // are finished with before create() returns, as the samples are moved into `audio` below.
        // The `true` lets JUCE delete the stream itself if the bytes are not a WAV file, in which
        // case the reader is null and 0 reports the refusal.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (bytes, (size_t) size, false), true));
        if (reader == nullptr)
            return 0;
        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return kOk;
    }
    void release() override { ++releases; }
    // Accepts a single rate, the one getInfo() reports and wavLength() later demands of the slice
    // files.
    int setOutputSampleRate (int rate) override { return rate == 44100 ? kOk : 0; }
    int getInfo (KRMRexInfo& info) override
    {
        // The channel count comes from the loaded samples, so it means something only after
        // create() has succeeded.
        info.channels = audio.getNumChannels();
        info.sampleRate = 44100;
        // A count set by the test may exceed the table; getSliceInfo() then answers 0 for the
        // surplus slices, which is how a loop that promises more than it serves is played out.
        info.sliceCount = sliceCount >= 0 ? sliceCount : (int) slices.size();
        info.tempo = info.originalTempo = 120000;
        info.ppqLength = ppqLength;
        info.timeSignNumerator = info.timeSignDenominator = 4;
        info.bitDepth = 16;
        return kOk;
    }
    int getCreatorInfo (char*, int) override { return kNoCreatorInfo; }
    int getSliceInfo (int slice, KRMRexSliceInfo& info) override
    {
        if (slice < 0 || slice >= (int) slices.size())
            return 0;
        info.ppqPosition = slices[(size_t) slice].ppq;
        info.sampleLength = slices[(size_t) slice].frames;
        return kOk;
    }
    // Slice m is the loop's samples from m * 100 on, as long as it is asked for.
    int renderSlice (int slice, int frames, float* const* channels) override
    {
        if (failRenderFrom >= 0 && slice >= failRenderFrom)
            return 0;
        // The start offset makes neighbouring slices differ, and the modulo wraps a read that runs
        // past the loop's end. The wrap needs at least one loaded sample, as it divides by the
        // sample count.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < frames; ++i)
                channels[c][i] = audio.getSample (c, (slice * 100 + i) % audio.getNumSamples());
        return kOk;
    }

private:
    juce::AudioBuffer<float> audio;
};

// n slices evenly over `quarters`, each `frames` long.
std::vector<WavSliceDecoder::Slice> evenSlices (int n, int quarters, int frames)
{
    std::vector<WavSliceDecoder::Slice> s;
    // Each position is computed from m itself and divided last, in 64 bits, so rounding down never
    // adds up from slice to slice. 16 slices over 8 quarters lie half a quarter apart; with 0
    // quarters every slice starts at 0.
    for (int m = 0; m < n; ++m)
        s.push_back ({ (int) ((int64_t) m * quarters * kTicks / n), frames });
    return s;
}

// Returns the length in frames, or a negative number that can match no expected length: -1 if the
// file cannot be read, -2 if it is not 16 bits at 44100. One comparison therefore checks format
// and length together. `channels` is left alone on -1.
int64_t wavLength (const juce::File& f, int& channels)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
    if (reader == nullptr)
        return -1;
    channels = (int) reader->numChannels;
    return reader->sampleRate == 44100.0 && reader->bitsPerSample == 16 ? reader->lengthInSamples : -2;
}

// Each test gets an empty folder, a fresh store and a block for bank 1, pattern 2. The store is
// declared before the block that is built on it, so it is also destroyed after it.
class RexImporter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = platform::processTempFolder().getChildFile ("rex-import");
        // Clears what an interrupted run may have left, since several tests check that files or
        // folders do not exist.
        platform::removeTreeNoFollow (folder);
        ASSERT_TRUE (folder.createDirectory());
        store = std::make_unique<KRMPatternRecallInfoReader>();
        store->initialisePatternStore();
        block = std::make_unique<KRMPatternBlock> (*store, 1, 2);
    }
    void TearDown() override { platform::removeTreeNoFollow (folder); }

    juce::File loop (int channels)
    {
        // The name ends in .rx2 but the content is a WAV file, which is what
        // WavSliceDecoder::create() can open. Each channel gets its own frequency, and the stem
        // "Groove 1" comes back in the slice file names.
        krmtest::SampleFileContent content;
        for (int c = 0; c < channels; ++c)
            content.samples.push_back (krmtest::tone (20000, 220.0 * (c + 1), 44100.0, 0.5f));
        return krmtest::writeSampleFile (folder, "Groove 1.rx2", krmtest::wavBytes (content));
    }

    // The triggers of (bank 1, pattern 2): (step, drum) -> velocity.
    std::map<std::pair<int, int>, int> triggers() const
    {
        // Visits every step and drum and keeps the non-zero velocities, 0 meaning no trigger.
        // Comparing the whole map finds stray or left-over triggers as well as missing ones.
        std::map<std::pair<int, int>, int> t;
        for (int s = 0; s < 64; ++s)
            for (int d = 0; d < 16; ++d)
                if (const int v = store->getStepOn (1, 2, (uint8_t) s, (uint8_t) d))
                    t[{ s, d }] = v;
        return t;
    }

    juce::File folder;
    std::unique_ptr<KRMPatternRecallInfoReader> store;
    std::unique_ptr<KRMPatternBlock> block;
    krmtest::ScriptedDialogs dialogs;
};
} // namespace

// Runs each row through a complete import and then recomputes, slice by slice, the step, drum,
// layer, velocity, fine position and file that should have come out of it.
TEST_F (RexImporter, SlicesAreLaidOverDrumsAndLayersWithTheirFilesTimebaseAndLength)
{
    const struct
    {
        const char* what;
        int channels, slices, quarters, frames;
        // The expected result. Lengths are whole quarters times steps per beat, kept within 1 and
        // 64: timebase 5 has 4 steps per beat, so 12 quarters give 48. 17 quarters would need 68,
        // so the row expects timebase 4 with 3 steps and 17 * 3 = 51; 40 quarters come down to 1.5
        // steps, which is 60. 100 quarters end at 64 with code 4, and a loop of no whole quarter
        // still gets length 1.
        int code, timebase, length;
        int failRenderFrom = -1;
        int declaredSlices = -1;
    } cases[] = {
        { "one slice", 1, 1, 4, 300, 0, 5, 16 },
        { "2 bars of 16 slices", 2, 16, 8, 441, 0, 5, 32 },
        { "20 slices, two layers", 1, 20, 12, 200, 0, 5, 48 },
        { "17 quarters", 2, 16, 17, 100, 0, 4, 51 },
        { "40 quarters", 1, 16, 40, 100, 0, 2, 60 },
        { "96 slices", 2, 96, 16, 120, 0, 5, 64 },
        { "97 slices", 1, 97, 16, 50, 2, 5, 64, -1, -1 },
        { "100 quarters", 1, 100, 100, 50, 4, 1, 64 },
        { "a short loop", 1, 2, 0, 50, 0, 5, 1 },
        { "fails half way", 2, 16, 8, 100, 5, 5, 32, 5 },
        { "more slices declared than served", 1, 16, 8, 100, 1, 5, 32, -1, 200 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Without this, slice files of the previous row would still be there and the check that
        // unwritten slices have no file would fail.
        platform::removeTreeNoFollow (folder.getChildFile ("KRM_Temp"));
        WavSliceDecoder decoder;
        decoder.slices = evenSlices (c.slices, c.quarters, c.frames);
        decoder.ppqLength = c.quarters * kTicks + kTicks / 3; // a part quarter is not counted
        decoder.failRenderFrom = c.failRenderFrom;
        decoder.sliceCount = c.declaredSlices;
        const auto file = loop (c.channels);
        // Something of an earlier pattern that the import replaces.
        store->setStepOn (1, 2, 63, 15, 99);

        juce::StringArray paths;
        {
            // The inner scope destroys the importer before the counters are read, because the
            // library is to be unloaded by the end of its life.
            KRMRexImporter importer (decoder);
            ASSERT_EQ (importer.getLoadError(), 0);
            EXPECT_EQ (importer.importRexFile (file, paths, *block), c.code);
        }
        // One unload and one release are expected in every row, including those where rendering
        // fails or slice data runs out.
        EXPECT_EQ (decoder.unloads, 1);
        EXPECT_EQ (decoder.releases, 1);
        // 16 drums of 6 layers each, filled or not. The size is asserted because the entries are
        // indexed below.
        ASSERT_EQ (paths.size(), 96);
        // With code 1 only the clean-up and the size of the path list are checked, not the
        // pattern.
        if (c.code == 1)
            continue;
        EXPECT_EQ (store->getPatternTimebase (1, 2), c.timebase);
        EXPECT_EQ (store->getPatternLength (1, 2), c.length);

        // Which slices take a drum: those written, on a step within the pattern.
        const double spq = PatternStoreLayout::stepsPerBeat (c.timebase);
        // Slices beyond the 96 slots are dropped but the rest are still imported, so 97 slices
        // give code 2 together with a filled pattern.
        const int imported = std::min (c.slices, 96);
        // Rounds up to full rows of 16 drums: 16 slices need 1 layer, 17 need 2, 96 need 6. It
        // counts the slices imported, not those that later find a step, and so sets the velocity
        // spacing even if the upper layers stay empty.
        const int layers = std::min ((imported + 15) / 16, 6);
        auto expectedTriggers = std::map<std::pair<int, int>, int>();
        int placed = 0;
        for (int m = 0; m < imported; ++m)
        {
            // The slice's position in fractional steps, rounded to the nearest step. In the "17
            // quarters" row slice 1 lies 1.0625 beats in, so x is 3.1875 and the step is 3.
            const double x = decoder.slices[(size_t) m].ppq / (double) kTicks * spq;
            const int step = (int) (x + 0.5);
            const bool written = c.failRenderFrom < 0 || m < c.failRenderFrom;
            const auto sliceFile = folder.getChildFile ("KRM_Temp").getChildFile ("Groove 1_Slice_" + juce::String (m) + ".wav");
            // A slice that rounds to step 64 or later must leave no file, just like one that could
            // not be rendered.
            EXPECT_EQ (sliceFile.existsAsFile(), written && step < 64) << m;
            if (! written || step >= 64)
                continue;
            // Drum and layer follow the number of slices placed so far, not the slice's own
            // number, so a skipped slice uses up no slot.
            const int drum = placed % 16, layer = placed / 16;
            ++placed;
            // A single layer plays at full velocity. Otherwise the first layer gets 1 and the
            // others multiples of a whole-number share: with 6 layers the share is 127 / 5 = 25,
            // giving 25, 50, 75, 100 and 125.
            const int velocity = layers <= 1 ? 127 : layer == 0 ? 1 : 127 / (layers - 1) * layer;
            // Slices of one step land on one drum each; later layers of the
            // same step and drum take the last velocity written.
            expectedTriggers[{ step, drum }] = velocity;
            // Layers of one drum are adjacent in the list: the 18th slice placed is drum 1, layer
            // 1, at index 1 * 6 + 1 = 7.
            EXPECT_EQ (paths[drum * 6 + layer], sliceFile.getFullPathName()) << m;
            int channels = 0;
            EXPECT_EQ (wavLength (sliceFile, channels), c.frames) << m;
            EXPECT_EQ (channels, c.channels);
            // The distance from the step, between -0.5 and 0.5, is stored around 128 and so stays
            // within a byte. For x = 3.1875 it is 0.1875 * 255 + 128, cut to 175.
            EXPECT_EQ (store->getStepByte2 (1, 2, (uint8_t) step, (uint8_t) drum),
                       (uint8_t) (int) ((x - step) * 255.0 + 128.0));
        }
        EXPECT_EQ (triggers(), expectedTriggers);
        int named = 0;
        for (const auto& p : paths)
            named += p.isNotEmpty() ? 1 : 0;
        EXPECT_EQ (named, placed) << "a path for every written slice and no other";
    }
}

TEST_F (RexImporter, TwentySlicesTakeTwoLayersAndASliceOnAStepIsOnItsGrid)
{
    // The layout spelled out once: slices 0-15 on drums 0-15 (layer 0,
    // velocity 1), 16-19 on drums 0-3 (layer 1, velocity 127).
    WavSliceDecoder decoder;
    // A quarter of a beat apart, at 4 steps per beat, slice m falls exactly on step m and its fine
    // position must be the centre value 128.
    for (int m = 0; m < 20; ++m)
        decoder.slices.push_back ({ m * kTicks / 4, 64 });
    decoder.ppqLength = 8 * kTicks;
    juce::StringArray paths;
    KRMRexImporter importer (decoder);
    ASSERT_EQ (importer.importRexFile (loop (1), paths, *block), 0);
    for (int m = 0; m < 20; ++m)
    {
        EXPECT_EQ (store->getStepOn (1, 2, (uint8_t) m, (uint8_t) (m % 16)), m < 16 ? 1 : 127) << m;
        EXPECT_EQ (store->getStepByte2 (1, 2, (uint8_t) m, (uint8_t) (m % 16)), 128) << m;
        EXPECT_TRUE (paths[(m % 16) * 6 + m / 16].endsWith ("Groove 1_Slice_" + juce::String (m) + ".wav")) << m;
    }
}

TEST_F (RexImporter, AFileTheLibraryRefusesOrThatIsEmptyChangesNoPattern)
{
    store->setStepOn (1, 2, 3, 4, 99);
    const struct
    {
        const char* what;
        bool emptyFile;
        // The empty row leaves this at kOk, so that its refusal is due to the missing content and
        // not to the scripted answer.
        int createResult;
    } cases[] = { { "refused", false, 0 }, { "empty", true, KRMRexDecoder::kOk } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        WavSliceDecoder decoder;
        decoder.createResult = c.createResult;
        decoder.slices = evenSlices (4, 4, 10);
        const auto file = c.emptyFile ? krmtest::writeSampleFile (folder, "empty.rex", {}) : loop (1);
        juce::StringArray paths;
        KRMRexImporter importer (decoder);
        EXPECT_EQ (importer.importRexFile (file, paths, *block), 1);
        EXPECT_EQ (store->getStepOn (1, 2, 3, 4), 99);
        // Neither row may get as far as creating the slice folder; the trigger set before the loop
        // must survive for the same reason.
        EXPECT_FALSE (folder.getChildFile ("KRM_Temp").exists());
        EXPECT_EQ (paths.size(), 96);
    }
}

// Loading takes place in the importer's constructor. Codes 101 and 103 lead straight to an
// installation and a second try; 102, 104 and 109 ask the user first; 55 does neither and ends as
// error 1. A second try that still fails gives 7 for a missing or damaged library and 8 for an
// incompatible one.
TEST_F (RexImporter, TheLibrarysLoadDecidesWhetherAnythingIsImported)
{
    const struct
    {
        const char* what;
        std::deque<int> loads;
        int answer; // to the question about an incompatible library: 0 yes, 1 no, -1 none asked
        int loadError, installs;
        // A closing notice is expected only where the user agreed and the library then loaded; the
        // silent installation of the second row shows none.
        bool installedNotice;
    } cases[] = {
        { "loads", { 1 }, -1, 0, 0, false },
        { "found after installing", { 103, 1 }, -1, 0, 1, false },
        { "missing", { 103 }, -1, 7, 1, false },
        { "damaged", { 101 }, -1, 7, 1, false },
        { "too old, not installed", { 102 }, 1, 8, 0, false },
        { "too new, installed", { 104, 1 }, 0, 0, 1, true },
        { "needs a newer system, install fails", { 109 }, 0, 8, 1, false },
        { "other", { 55 }, -1, 1, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Made anew for each row and given its answer before the importer exists, because the
        // question is asked during construction.
        krmtest::ScriptedDialogs answers;
        if (c.answer >= 0)
            answers.then (c.answer);
        WavSliceDecoder decoder;
        decoder.loadResults = c.loads;
        {
            KRMRexImporter importer (decoder);
            EXPECT_EQ (importer.getLoadError(), c.loadError);
            EXPECT_EQ (decoder.installs, c.installs);
            // After a failed load the import must hand back the same error without opening the
            // file in the decoder or touching the pattern.
            if (c.loadError != 0)
            {
                store->setStepOn (1, 2, 3, 4, 99);
                juce::StringArray paths;
                EXPECT_EQ (importer.importRexFile (loop (1), paths, *block), c.loadError);
                EXPECT_EQ (decoder.creates, 0);
                EXPECT_EQ (store->getStepOn (1, 2, 3, 4), 99);
            }
        }
        // Unloading is paired with a successful load; a library that never loaded is not unloaded.
        EXPECT_EQ (decoder.unloads, c.loadError == 0 ? 1 : 0);
        const auto seen = answers.seen();
        // The question comes first and the notice last, so a row with both finds them at seen[0]
        // and seen.back().
        ASSERT_EQ (seen.size(), (size_t) (c.answer >= 0 ? 1 : 0) + (c.installedNotice ? 1 : 0));
        if (c.answer >= 0)
        {
            EXPECT_EQ (seen[0].title, "Error while loading Rex Library");
        }
        if (c.installedNotice)
        {
            EXPECT_EQ (seen.back().title, "Rex Library Installation");
        }
    }
}

TEST_F (RexImporter, WithoutTheLibraryNothingIsDecodedAndTheScreenSaysSo)
{
    KRMUnavailableRexDecoder decoder;
    KRMRexImporter importer (decoder);
    EXPECT_EQ (importer.getLoadError(), KRMRexImporter::kLibraryMissing);
    store->setStepOn (1, 2, 3, 4, 99);
    juce::StringArray paths;
    EXPECT_EQ (importer.importRexFile (loop (2), paths, *block), 7);
    EXPECT_EQ (store->getStepOn (1, 2, 3, 4), 99);
    EXPECT_FALSE (folder.getChildFile ("KRM_Temp").exists());

    // Codes 7 and 8 differ for the caller but read the same on screen, and 4 is a warning because
    // part of the loop was kept.
    const struct
    {
        int code;
        const char *title, *text;
    } texts[] = {
        { 0, "Import Rex OK", "" },
        { 1, "Import Rex Error", "File not Supported..." },
        { 2, "Import Rex Error", "File not Supported..." },
        { 4, "Import Rex Warning", "Loop is partially loaded" },
        { 5, "Import Rex Error", "File not Supported..." },
        { 7, "Import Rex Error", "Rex Lib not loaded" },
        { 8, "Import Rex Error", "Rex Lib not loaded" },
    };
    for (const auto& t : texts)
    {
        const auto m = KRMRexImporter::describe (t.code);
        EXPECT_EQ (m.title, t.title) << t.code;
        EXPECT_EQ (m.text, t.text) << t.code;
    }
}

namespace
{
// The editor's hub as the import service reports to it.
struct ImportHub final : VJGuiInterface, VJGuiMessageListener
{
    ImportHub()
    {
        for (int id : { KRMPatternImportExport::kPatternChangedMessage, KRMPatternImportExport::kRexImportedMessage,
                        KRMPatternImportExport::kRexSlicesMessage })
            addGuiMessageListener (id, this);
    }
    KernelEventMidiManager* getMidiManager() override { return nullptr; }
    // Copies the numbers, and the file list if the message carries one, so that a record does not
    // depend on the message after the handler returns.
    void handleGuiMessage (int id, VJGuiMessage* m) override
    {
        Seen seen { id, std::vector<int> (m->ints, m->ints + m->intCount), {} };
        if (auto* files = dynamic_cast<VJGuiMessageWithMultipleFilename*> (m))
            seen.files = files->files;
        received.push_back (seen);
    }
    struct Seen
    {
        int id;
        std::vector<int> ints;
        juce::Array<juce::File> files;
    };
    // Messages arrive through JUCE's message loop, so it is run for 30 ms before the records are
    // handed over. The exchange empties the list, and the next call returns only what came after
    // this one.
    std::vector<Seen> takeAll()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        return std::exchange (received, {});
    }
    std::vector<Seen> received;
};

// Points the service at bank 1, pattern 2, the pattern the fixture's checks read; every other
// parameter is 0.
struct CurrentPattern final : ParameterReaderInterface
{
    float getParameter (int id) override { return id == KRMParameterIds::kBank ? 1.0f : id == KRMParameterIds::kPattern ? 2.0f : 0.0f; }
};
} // namespace

TEST_F (RexImporter, TheImportServiceReportsTheSlicesTheCodeAndTheChangedPattern)
{
    ImportHub hub;
    CurrentPattern current;
    // Built after the hub, reader and store it is given, and therefore destroyed before them.
    KRMPatternImportExport service ({ &current, store.get(), &hub, nullptr, nullptr });
    store->setStepOn (1, 2, 63, 15, 99);

    // This system's decoder: only the code that says the library is missing.
    service.importRexFile (loop (1).getFullPathName());
    auto seen = hub.takeAll();
    // A failed load sends the code alone: no slice list and no changed-pattern message.
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].id, KRMPatternImportExport::kRexImportedMessage);
    EXPECT_EQ (seen[0].ints, std::vector<int> { 7 });
    EXPECT_EQ (store->getStepOn (1, 2, 63, 15), 99);

    // A decoder that reads the loop: the slices' files, the code, the change.
    WavSliceDecoder decoder;
    // Two slices more than there are drums, so drums 0 and 1 get a second layer and the other
    // drums do not.
    decoder.slices = evenSlices (18, 8, 64);
    decoder.ppqLength = 8 * kTicks;
    EXPECT_EQ (service.importRexFile (loop (2).getFullPathName(), decoder), 0);
    seen = hub.takeAll();
    ASSERT_EQ (seen.size(), 3u);
    // The order is fixed: the slice files first, then the result code, then the change of the
    // pattern.
    EXPECT_EQ (seen[0].id, KRMPatternImportExport::kRexSlicesMessage);
    ASSERT_EQ (seen[0].files.size(), 96);
    for (int m = 0; m < 18; ++m)
        EXPECT_EQ (seen[0].files[(m % 16) * 6 + m / 16].getFileName(), "Groove 1_Slice_" + juce::String (m) + ".wav") << m;
    EXPECT_EQ (seen[0].files[2 * 6 + 1], juce::File()) << "no slice for drum 2's second layer";
    EXPECT_EQ (seen[1].id, KRMPatternImportExport::kRexImportedMessage);
    EXPECT_EQ (seen[1].ints, std::vector<int> { 0 });
    EXPECT_EQ (seen[2].id, KRMPatternImportExport::kPatternChangedMessage);
    EXPECT_EQ (seen[2].ints, std::vector<int> { 16 });
    EXPECT_EQ (store->getStepOn (1, 2, 63, 15), 0) << "the pattern was replaced";
    EXPECT_EQ (store->getStepOn (1, 2, 0, 0), 1);
    // Slice 16 starts at 16 * 8 / 18 = 7.11 quarters, which is 28.4 steps and rounds to 28. As the
    // second of two layers it has velocity 127.
    EXPECT_EQ (store->getStepOn (1, 2, 28, 0), 127) << "slice 16: drum 0, layer 1";
}
