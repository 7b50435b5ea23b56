// The kit an instance starts with: the library's preferred start-up preset
// read into the chunk manager, or the defaults with one log line saying why
// when there is no library, no listed or indexed kit, or a damaged kit file.
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMParameterHandler.h"
#include "plugin/KRMPresetChunkManager.h"
#include "plugin/KRMStartupPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
// Drum 1's volume: a main value that a kit's data image carries.
constexpr int kDrumOneVolume = 39;
// Has to differ from the default volume, because the checks for defaults only ask that the value
// is not this one.
constexpr float kKitVolume = 0.25f;

// Collects what is logged while a test runs, so the reason for falling back to the defaults can be
// checked as text.
struct CapturingLogger final : juce::Logger
{
    void logMessage (const juce::String& message) override { lines.add (message); }
    // Joins the matching lines with line breaks. No match gives an empty string, and the result
    // can be split into lines again to count them.
    juce::String linesContaining (const juce::String& text) const
    {
        juce::StringArray found;
        for (const auto& line : lines)
            if (line.contains (text))
                found.add (line);
        return found.joinIntoString ("\n");
    }
    juce::StringArray lines;
};

// Creates whole processors over a library on disk. A test lays out kits and the preferred list,
// calls create(), then compares the drum volume, the pattern store, the selected preset and the
// log.
class StartupPreset : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Installed before a processor exists, since the start-up kit is read and logged during
        // creation.
        juce::Logger::setCurrentLogger (&log);
    }
    void TearDown() override
    {
        // The processor goes while the logger is still in place, and the logger is unhooked before
        // the log member is destroyed, because JUCE keeps only a plain pointer to it.
        processor.reset();
        juce::Logger::setCurrentLogger (nullptr);
        LibraryFixture::TearDown();
    }

    // A data image of the default instrument with drum 1's volume changed
    // and its patterns marked.
    static juce::MemoryBlock kitImage (void (*mark) (KRMPatternRecallInfoReader&) = markKitStore)
    {
        KRMParameterHandler handler (0);
        KRMPresetChunkManager writer (&handler);
        writer.loadDefaults();
        // Set after loadDefaults, which would otherwise put the default volume back; the image is
        // written out only when both marks are in place.
        handler.setParameter (kDrumOneVolume, kKitVolume);
        mark (writer.getPatternStore());
        juce::MemoryOutputStream out;
        writer.writePresetData (out);
        return out.getMemoryBlock();
    }

    // The kit's patterns differ from the empty ones by one step.
    static void markKitStore (KRMPatternRecallInfoReader& store) { store.setStepOn (1, 2, 3, 4, 1); }
    // A step on every fifth sixteenth of every track of every pattern.
    static void markBusyStore (KRMPatternRecallInfoReader& store)
    {
        // The first step shifts with bank, pattern and track: bank 1, pattern 2, track 3 starts at
        // 6 % 5 = 1 and sets 1, 6, 11 up to 61. The values run from 1 to at most 1 + (63 + 15) =
        // 79, so none is 0 and neighbouring tracks differ, which makes misplaced bytes visible.
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 16; ++p)
                for (int t = 0; t < 16; ++t)
                    for (int s = (b + p + t) % 5; s < 64; s += 5)
                        store.setStepOn ((uint8_t) b, (uint8_t) p, (uint8_t) s, (uint8_t) t, (uint8_t) (1 + (s + t) % 127));
    }

    // The processor's pattern store, byte for byte, is the empty store (the
    // defaults) or the kit's.
    void expectPatternStore (bool kits) const
    {
        // A newly made store is the empty one; marking it as kitImage does gives the kit's, so
        // both cases use the same comparison.
        KRMPatternRecallInfoReader expected;
        if (kits)
            markKitStore (expected);
        const auto& store = processor->getChunkManager()->getPatternStore();
        // Checked first, as comparing the bytes means something only for a filled store.
        ASSERT_TRUE (store.isFilled());
        EXPECT_EQ (std::memcmp (store.getPatternStoreData(), expected.getPatternStoreData(), kPatternStoreBytes), 0)
            << (kits ? "the kit's patterns" : "empty patterns");
    }

    // Writes Factory/<id>/<id>.dat with a proper header around whatever data is given. The data is
    // not checked, so tests can also plant damaged kits.
    juce::File addKit (const juce::String& id, const juce::MemoryBlock& data)
    {
        auto file = mLibrary.getChildFile ("Factory").getChildFile (id).getChildFile (id + ".dat");
        writeBytes (file, presetFileBytes (productXml (id, id), data));
        return file;
    }


    void create()
    {
        // The new processor is created before reset() destroys the old one. Tests that create
        // several in turn therefore reset it themselves first.
        processor.reset (KRMAudioProcessor::createInstrumentProcessor (false));
        ASSERT_NE (processor, nullptr);
    }

    float drumOneVolume() const { return processor->getParameterHandler()->getParameter (kDrumOneVolume); }

    // The full fallback: default volume, the New Project preset selected, empty patterns, and one
    // log line that contains the reason.
    void expectDefaultsAndOneLine (const juce::String& reason)
    {
        EXPECT_NE (drumOneVolume(), kKitVolume) << "the instrument keeps its defaults";
        ASSERT_TRUE (processor->getFilterManager (0)->hasCurrentPreset()) << "the host state still names a preset";
        EXPECT_EQ (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId(), VeltrumPresetManager::kNewProjectId);
        expectPatternStore (false);
        const auto lines = log.linesContaining ("the instrument starts with its default kit");
        EXPECT_TRUE (lines.contains (reason)) << lines;
        // The matches are split again to count them, so a reason reported twice fails as well.
        EXPECT_EQ (juce::StringArray::fromLines (lines).size(), 1) << lines;
    }

    // Declared before the processor, so it is destroyed after it.
    CapturingLogger log;
    std::unique_ptr<KRMAudioProcessor> processor;
};
} // namespace

TEST_F (StartupPreset, TheLibrarysPreferredKitIsTheInstrumentAtCreation)
{
    // A second kit that could not be read as an instrument; it must play no part, because the list
    // names only "Analog".
    addKit ("Other", bytesOf ("not read"));
    addKit ("Analog", kitImage());
    listPreferred ("Analog");
    create();
    EXPECT_FLOAT_EQ (drumOneVolume(), kKitVolume);
    expectPatternStore (true);
    ASSERT_TRUE (processor->getFilterManager (0)->hasCurrentPreset());
    EXPECT_EQ (processor->getFilterManager (0)->getCurrentPreset()->getUniqueId(), "Analog");
    EXPECT_TRUE (log.linesContaining ("Start-up kit: Analog").isNotEmpty());
    EXPECT_TRUE (log.linesContaining ("default kit").isEmpty());
}

// A kit as the product writes it: its pattern store is read straight from
// the file's pieces into the store, steps cut by the pieces' ends included.
// A changed byte in the store's pieces, or in the stream's check alone, is
// found by the check: the file is read again whole, refused, and the
// instrument keeps its defaults.
TEST_F (StartupPreset, AKitWrittenInPiecesIsReadStoreAndAllAndOneThatFailsItsCheckIsRefused)
{
    // Built once and copied for each row, so every row starts from the undamaged file. The busy
    // store puts steps throughout the pattern data, where cuts between pieces fall.
    const auto file = piecedPresetFileBytes (productXml ("Analog", "Analog"), kitImage (markBusyStore));

    struct Case
    {
        const char* what;
        size_t changedByte; // from the file's end; 0: none
    };
    // Offsets count back from the end: half the size lands in the middle of the file, inside the
    // store's pieces, and 1 is the last byte, which belongs to the check.
    const Case cases[] = {
        { "as written", 0 },
        { "a byte of the store's pieces changed", file.getSize() / 2 },
        { "the stream's check changed", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Processor first, then the shared manager, so the next creation indexes the file written
        // for this row.
        processor.reset();
        KRMPresetManager::deleteInstance();
        log.lines.clear();
        auto bytes = file;
        // Flips a single bit at size minus changedByte; for a changedByte of 1 that is the last
        // byte of the file.
        if (c.changedByte > 0)
            static_cast<uint8_t*> (bytes.getData())[bytes.getSize() - c.changedByte] ^= 0x04;
        writeBytes (mLibrary.getChildFile ("Factory/Analog/Analog.dat"), bytes);
        listPreferred ("Analog");
        create();
        if (c.changedByte > 0)
        {
            EXPECT_TRUE (log.linesContaining ("read again whole").isNotEmpty()) << log.lines.joinIntoString ("\n");
            expectDefaultsAndOneLine ("its instrument data is damaged");
            continue;
        }
        EXPECT_FLOAT_EQ (drumOneVolume(), kKitVolume);
        // No second reading was logged, so the store was filled on the direct path and not by the
        // fallback that reads the file whole.
        EXPECT_TRUE (log.linesContaining ("read again").isEmpty()) << log.lines.joinIntoString ("\n");
        KRMPatternRecallInfoReader expected;
        markBusyStore (expected);
        const auto& store = processor->getChunkManager()->getPatternStore();
        ASSERT_TRUE (store.isFilled());
        EXPECT_EQ (std::memcmp (store.getPatternStoreData(), expected.getPatternStoreData(), kPatternStoreBytes), 0);
    }
}

// Each row prepares one way of lacking a kit and names a piece of the reason that has to appear in
// the log.
TEST_F (StartupPreset, WithoutAUsableKitTheInstrumentStartsWithItsDefaultsAndSaysWhy)
{
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        const char* reason;
    };
    const std::vector<Case> cases = {
        { "no list file", [this] { addKit ("Analog", kitImage()); }, "prefered_preset_0.prefs" },
        { "a listed id the library lacks",
          [this] {
              addKit ("Analog", kitImage());
              listPreferred ("Missing");
          },
          "\"Missing\" is not in the preset library" },
        { "a kit whose data image is cut short",
          [this] {
              // Only the image is cut; the preset file around it is well formed. The kit is
              // therefore indexed and listed, and the failure comes when its data is read.
              auto image = kitImage();
              image.setSize (image.getSize() / 2);
              addKit ("Analog", image);
              listPreferred ("Analog");
          },
          "cannot be read" },
        { "a kit whose data is not an image",
          [this] {
              addKit ("Analog", bytesOf ("garbage bytes of no instrument"));
              listPreferred ("Analog");
          },
          "cannot be read" },
        { "a kit file of garbage",
          [this] {
              // Here the file itself is no preset, so it does not get into the index, and the
              // reason is that of a missing kit and not of an unreadable one.
              writeBytes (mLibrary.getChildFile ("Factory/Analog/Analog.dat"), bytesOf ("\x01\x02garbage"));
              listPreferred ("Analog");
          },
          "is not in the preset library" },
        { "no library folder",
          [this] { platform::removeTreeNoFollow (mLibrary); },
          "does not exist" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Nothing may carry over between rows: the processor and the shared manager go first, then
        // the library is rebuilt with an empty Factory folder.
        processor.reset();
        KRMPresetManager::deleteInstance();
        platform::removeTreeNoFollow (mLibrary);
        mLibrary.getChildFile ("Factory").createDirectory();
        log.lines.clear();
        // Runs after the rebuild, because the last row removes the library folder again.
        c.prepare();
        create();
        expectDefaultsAndOneLine (c.reason);

        // The instance still renders.
        processor->prepareToPlay (44100.0, 64);
        // As long as the 64 samples announced to prepareToPlay.
        juce::AudioBuffer<float> buffer (34, 64);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }
}

// Opening a pipe for reading waits until someone opens it for writing, and nobody does here. If
// the library opened it like a regular file, create() would not return and the test would hang.
TEST_F (StartupPreset, APipeNamedAsTheKitDoesNotHoldUpCreation)
{
    const auto pipe = mLibrary.getChildFile ("Factory/Analog/Analog.dat");
    pipe.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    listPreferred ("Analog");
    create();
    expectDefaultsAndOneLine ("is not in the preset library");
}

TEST_F (StartupPreset, WithNoPresetManagerTheChunkManagerReturnsToItsDefaults)
{
    KRMParameterHandler handler (0);
    KRMPresetChunkManager chunk (&handler);
    // Moves the volume away from its default first; otherwise the check below would pass even if
    // nothing had been reset.
    handler.setParameter (kDrumOneVolume, kKitVolume);
    KRMPresetFilterManager selection;
    const auto result = loadStartupPreset (selection, nullptr, chunk, {});
    EXPECT_FALSE (result.loaded);
    EXPECT_NE (handler.getParameter (kDrumOneVolume), kKitVolume);
    EXPECT_TRUE (result.message.contains ("No preset library")) << result.message;
}

TEST_F (StartupPreset, TheLastInstancesKitComesFirstAndADamagedOneGivesWayToThePreferredKit)
{
    addKit ("Analog", kitImage());
    listPreferred ("Analog");
    auto other = kitImage();
    addKit ("Other", other);
    auto broken = kitImage();
    // Cut to a third, so the kit is in the library but its data cannot be read.
    broken.setSize (broken.getSize() / 3);
    addKit ("Broken", broken);

    // A manager of the test's own, handed to loadStartupPreset directly, so no processor is
    // needed.
    KRMPresetManager library (finder());
    KRMParameterHandler handler (0);
    KRMPresetChunkManager chunk (&handler);
    KRMPresetFilterManager selection;
    selection.initialiseWithPreset (&chunk, &library, 0, nullptr);

    // The last argument is the id of the kit to try first. "Other" wins although the list prefers
    // "Analog".
    auto result = loadStartupPreset (selection, &library, chunk, "Other");
    EXPECT_TRUE (result.loaded);
    EXPECT_EQ (result.presetId, "Other");

    log.lines.clear();
    // "Broken" fails and "Analog" from the list takes its place. The result still counts as loaded
    // and reports the kit really in use, not the one asked for.
    result = loadStartupPreset (selection, &library, chunk, "Broken");
    EXPECT_TRUE (result.loaded);
    EXPECT_EQ (result.presetId, "Analog");
    EXPECT_EQ (selection.getCurrentPreset()->getUniqueId(), "Analog");
    // The kit that was passed over is named in the log together with the reason, even though the
    // start succeeded.
    EXPECT_TRUE (log.linesContaining ("Broken").contains ("cannot be read")) << log.lines.joinIntoString ("\n");
}
