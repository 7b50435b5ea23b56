// Project packages (".kpk"): a project exported with its samples, grid cells
// and author image comes back as a new user project with the same files; the
// sections have the sizes their layout gives; and a package is outside data:
// hostile ones are refused or imported safely, never writing outside the
// library (a guard folder beside it is listed after each) and, when refused,
// leaving the library exactly as it was.
#include "platform/FileUtils.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"
#include "presets/KRMProjectPackage.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <unistd.h>

using namespace VELTRUM;
using namespace VELTRUM::test;

namespace
{
juce::MemoryBlock pngBytes (juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, 8, 8, true);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// The pattern starts at the seed and wraps within a byte, so blocks with the different seeds used
// here differ from their first byte on and swapped files are noticed.
juce::MemoryBlock someBytes (int size, int seed)
{
    juce::MemoryBlock b ((size_t) size);
    for (int i = 0; i < size; ++i)
        static_cast<char*> (b.getData())[i] = (char) (i * 7 + seed);
    return b;
}

// A file's bytes (empty when it cannot be read).
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock b;
    file.loadFileAsData (b);
    return b;
}

// Every path below a folder (links listed, never followed), relative to it.
juce::StringArray treeOf (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    // The order in which a folder is listed is not fixed. Sorting lets two listings be compared
    // directly.
    paths.sort (false);
    return paths;
}

// A package put together field by field.
struct PackageBuilder
{
    juce::MemoryOutputStream out;
    PackageBuilder& text (const juce::String& s)
    {
        // writeString ends the text with a zero byte, so a marker such as "QTM_end" takes eight
        // bytes.
        out.writeString (s);
        return *this;
    }
    PackageBuilder& number (int v)
    {
        out.writeInt (v);
        return *this;
    }
    PackageBuilder& bytes (const juce::MemoryBlock& b)
    {
        out.write (b.getData(), b.getSize());
        return *this;
    }
    // A file record: size, name or path, content.
    PackageBuilder& file (const juce::String& name, const juce::MemoryBlock& b)
    {
        return number ((int) b.getSize()).text (name).bytes (b);
    }
    // Start marker, kind 0, one entry holding a product project whose drums are drumsXml.
    PackageBuilder& head (const juce::String& drumsXml, int count = 1, int kind = 0, bool product = true)
    {
        // The id "pk" is the one the tests look the imported project up by.
        auto xml = productXml ("pk", "Original", drumsXml);
        if (! product)
            xml = xml.replace ("QtmPreset=\"True\"", "QtmPreset=\"False\"");
        const auto entry = presetFileBytes (xml, bytesOf ("data"));
        // Exactly one entry is written whatever count says, so a false count or kind can be tested
        // on an otherwise whole package.
        return text ("QTM_start").number (kind).number (count).text ("pk").number ((int) entry.getSize()).bytes (entry);
    }
    // Six slot records of drum 0, the first carrying one file.
    PackageBuilder& sampleSlots (const juce::String& path, const juce::MemoryBlock& b)
    {
        // A record is the drum, the slot and then the file. An empty slot ends with its size of 0
        // and has no name, which makes it three numbers or 12 bytes.
        number (0).number (0).file (path, b);
        for (int j = 1; j < 6; ++j)
            number (0).number (j).number (0);
        return *this;
    }
    // The grid block of drum 0: the given cells first, the rest empty.
    PackageBuilder& grid (const std::vector<std::pair<juce::String, juce::MemoryBlock>>& cells)
    {
        // The drum number comes once, then six layers with their own number and 36 cells each.
        // Cells are filled in order from layer 0, and a size of -1 with no name marks an empty
        // one.
        number (0);
        size_t next = 0;
        for (int v = 0; v < 6; ++v)
        {
            number (v);
            for (int c = 0; c < 36; ++c)
            {
                if (next < cells.size())
                {
                    file (cells[next].first, cells[next].second);
                    ++next;
                }
                else
                    number (-1);
            }
        }
        return *this;
    }
    // The end marker is a step of its own, so a test can leave it out or write something else in
    // its place.
    PackageBuilder& end() { return text ("QTM_end"); }
    juce::MemoryBlock block() { return out.getMemoryBlock(); }
};

const juce::String kSampleDrum = "<Instrument0Attributes Generator=\"Sample\"/>";
const juce::String kGridDrum = "<Instrument0Attributes Generator=\"Physical Model\"/>";

class ProjectPackage : public LibraryFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the guard folder is made below its mHome.
        LibraryFixture::SetUp();
        mGuard = mHome.getChildFile ("guard");
        ASSERT_TRUE (mGuard.createDirectory().wasOk());
        ASSERT_TRUE (mGuard.getChildFile ("keep.txt").replaceWithText ("guard"));
        KRMPresetManager::createInstance();
        mFilter.initialiseWithPreset (&mChunk, manager(), 0, nullptr);
    }
    void TearDown() override
    {
        // This runs after every test of the fixture, including those that expect the import to
        // succeed. It has to come before the base TearDown, while the folder can still be listed.
        EXPECT_EQ (treeOf (mGuard), juce::StringArray ("keep.txt")) << "something was written beside the library";
        // The filter lets go of the chunk and the manager before the base fixture is taken down.
        mFilter.initialiseWithPreset (nullptr, nullptr, 0, nullptr);
        LibraryFixture::TearDown();
    }

    KRMPresetManager* manager() { return KRMPresetManager::getInstance(); }

    // Gives importProject's answer, with the reason for a refusal in why. The stream reads the
    // package in place, which is enough because the import ends before this returns.
    bool import (const juce::MemoryBlock& package, juce::String& why, Fractions* progress = nullptr,
                 const juce::String& name = "P")
    {
        juce::MemoryInputStream in (package, false);
        return mFilter.importProject (in, name, progress, why);
    }

    // The guard folder lies beside the library and holds only keep.txt, so another path in its
    // listing means that something was written outside.
    juce::File mGuard;
    FakeChunk mChunk;
    KRMPresetFilterManager mFilter;
};
} // namespace

TEST_F (ProjectPackage, AProjectComesBackWithItsSamplesGridCellsAndAuthorImageAndTheLibraryIsNotChangedByTheExport)
{
    // A user project with a packed sample, a sample by full path outside the
    // library (an ".aif"), a multi-sampled drum whose folder lies outside the
    // library and an author image.
    const auto kick = someBytes (3000, 1), snare = someBytes (2000, 2), cell = someBytes (1500, 3);
    const auto image = pngBytes (juce::Colours::orange);
    const auto outside = mHome.getChildFile ("outside");
    writeBytes (outside.getChildFile ("snare.aif"), snare);
    writeBytes (outside.getChildFile ("grid").getChildFile ("tom_001_x_002_velo_001.wav"), cell);
    // The three drums cover the three ways samples are stored: single files, a folder of grid
    // cells, and none. The grid values count from 0 while the file name counts from 1, so values 0
    // and 1 belong to tom_001_x_002.
    const auto drums = "<PresetAttributes Fact_User=\"User\"/><PresetAttributes PresetAuthorImage=\"cover.png\"/>"
                       "<Instrument0Attributes Generator=\"Sample\" SAMPLE_PACKED_0=\"True\" "
                       "SAMPLE_PATH_0=\"Audio\\Drum1\\Layer1\\kick.wav\" SAMPLE_PACKED_1=\"False\" SAMPLE_PATH_1=\""
                       + outside.getChildFile ("snare.aif").getFullPathName() + "\"/>"
                       "<Instrument1Attributes Generator=\"Physical Model\" SAMPLE_PACKED=\"False\" ROOT_PATH=\""
                       + outside.getChildFile ("grid").getFullPathName()
                       + "\" PARAM1_SAMPLE_VAL_0=\"0\" PARAM2_SAMPLE_VAL_0=\"1\"/>"
                         "<Instrument2Attributes Generator=\"Analog\"/>";
    const auto project = addLibraryPreset ("User", "drums", "Drums", drums);
    // The packed path in the attributes uses backslashes and is relative to the project's folder.
    // These are the same folders built step by step.
    writeBytes (project.getSiblingFile ("Audio").getChildFile ("Drum1").getChildFile ("Layer1").getChildFile ("kick.wav"), kick);
    writeBytes (project.getSiblingFile ("cover.png"), image);
    // The project and its files were put on disk directly, so the manager has to look again before
    // it can find "drums".
    manager()->rescanLibrary();
    ASSERT_TRUE (mFilter.setCurrentPreset (manager()->getIndexedPreset ("drums")));
    mChunk.image = bytesOf ("the instrument's data");

    // Taken after the setup and just before the capture, so that only what capturing and exporting
    // do could make a difference.
    const auto libraryBefore = treeOf (mLibrary);
    const auto projectFileBefore = project.loadFileAsString();
    package::ProjectSnapshot snapshot;
    juce::String why;
    ASSERT_TRUE (mFilter.captureProject (snapshot, why)) << why;
    juce::MemoryOutputStream out;
    ASSERT_TRUE (mFilter.exportProject (snapshot, out, nullptr, why)) << why;
    EXPECT_EQ (treeOf (mLibrary), libraryBefore) << "an export only reads the library";
    EXPECT_EQ (project.loadFileAsString(), projectFileBefore);
    EXPECT_TRUE (outside.getChildFile ("snare.aif").existsAsFile()) << "the source keeps its name";

    Fractions progress;
    ASSERT_TRUE (import (out.getMemoryBlock(), why, &progress, "Moved")) << why;
    // The original is still in the library and keeps the id "drums", so the imported project gets
    // "drums_2".
    auto* imported = dynamic_cast<KRMPreset*> (manager()->getIndexedPreset ("drums_2"));
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (imported->getName(), "Moved");
    EXPECT_TRUE (imported->isUserPreset());
    const auto folder = mLibrary.getChildFile ("User").getChildFile ("Moved");
    EXPECT_EQ (imported->getFile(), folder.getChildFile ("Moved.dat"));

    struct Expected
    {
        int drum, slot;
        const juce::MemoryBlock& bytes;
        const char* where;
    };
    // Both samples end up in the project's own folder, in a layer numbered one above the slot. The
    // second came by full path from outside, and its ".aif" becomes ".aiff" on the way.
    for (const auto& e : { Expected { 0, 0, kick, "Audio/Drum1/Layer1/kick.wav" },
                           Expected { 0, 1, snare, "Audio/Drum1/Layer2/snare.aiff" } })
    {
        const auto path = manager()->getSampleFilePath (*imported, e.drum, e.slot);
        EXPECT_EQ (path, folder.getChildFile (e.where).getFullPathName());
        EXPECT_EQ (contentOf (juce::File (path)), e.bytes) << e.where;
    }
    // Slot -1 asks for the sample folder of a grid drum instead of a single file.
    EXPECT_EQ (manager()->getSampleFilePath (*imported, 1, -1), folder.getChildFile ("Audio/Drum2").getFullPathName());
    EXPECT_EQ (contentOf (folder.getChildFile ("Audio/Drum2/tom_001_x_002_velo_001.wav")), cell);
    EXPECT_EQ (contentOf (folder.getChildFile ("cover.png")), image);
    EXPECT_TRUE (manager()->getAuthorImage (imported, true).isValid());
    EXPECT_EQ (imported->getDrumAttribute (2, "Generator"), "Analog");

    // The imported file carries the instrument's data and the packed attributes.
    FakeChunk reread;
    // A new preset object reads the saved file, so these checks do not depend on what the import
    // left in memory.
    KRMPreset fromDisk (manager(), imported->getFile(), KRMPresetManager::kPresetType);
    fromDisk.loadFromOwnFile (&reread);
    EXPECT_EQ (reread.lastRead, mChunk.image);
    EXPECT_EQ (fromDisk.getDrumAttribute (0, "SAMPLE_PATH_1"), "Audio\\Drum1\\Layer2\\snare.aiff");
    EXPECT_EQ (fromDisk.getDrumAttribute (1, "ROOT_PATH"), "Audio\\Drum2");

    // Three values at the start and two at the end are looked at, so there must be at least five
    // for the indexes to be valid and not overlap.
    ASSERT_GE (progress.values.size(), 5u);
    EXPECT_EQ (std::vector<double> (progress.values.begin(), progress.values.begin() + 3),
               (std::vector<double> { 0.1, 0.2, 0.5 }));
    // The value before the last is lower than the 0.5 reported earlier, so progress is not
    // expected to rise steadily; only the closing 1.0 marks the end.
    EXPECT_NEAR (progress.values[progress.values.size() - 2], 0.18, 1e-9);
    EXPECT_EQ (progress.values.back(), 1.0);

    // The same package again: a second project under a name of its own.
    ASSERT_TRUE (import (out.getMemoryBlock(), why, nullptr, "Moved")) << why;
    EXPECT_TRUE (mLibrary.getChildFile ("User/Moved_2/Moved_2.dat").existsAsFile());
}

TEST_F (ProjectPackage, TheDrumSampleSectionHasTheSizeItsLayoutGives)
{
    struct Case
    {
        const char* what;
        juce::String generator;
        // The expected size for a single drum. An empty slot is drum, slot and size, 6 * 12 = 72
        // bytes; an empty grid is 4 + 6 * 148 = 892.
        size_t bytes;
    };
    // Analog: nothing; Sample without files: six 12-byte records; Physical
    // Model without grid values: the drum, six layer numbers and 216 empty cells.
    for (const auto& c : { Case { "analog", "Analog", 0 }, Case { "sample", "Sample", 72 },
                           Case { "grid", "Physical Model", 4 + 6 * (4 + 36 * 4) } })
    {
        KRMPreset kit (manager(), KRMPresetManager::kPresetType, ".dat", mLibrary);
        // Only drum 5 gets a generator. The analog case expects 0 bytes in total, which shows that
        // the other drums add nothing to the sizes.
        kit.setDrumAttribute (5, "Generator", c.generator, false);
        KRMPreset entry (kit);
        juce::MemoryOutputStream out;
        manager()->writeDrumSamples (kit, entry, out, nullptr);
        EXPECT_EQ (out.getDataSize(), c.bytes) << c.what;
    }
}

TEST_F (ProjectPackage, HostilePackagesAreRefusedOrImportedSafelyAndNothingLandsOutsideTheLibrary)
{
    const auto sample = someBytes (100, 9);
    const auto png = pngBytes (juce::Colours::blue);
    const auto guardFile = mGuard.getChildFile ("evil.wav").getFullPathName();
    struct Case
    {
        const char* what;
        // The package is built only when its case runs. The functions hold sample, png and
        // guardFile by reference, so those must stay alive as long as the list.
        std::function<juce::MemoryBlock()> build;
        bool imports;
        // For packages that import: what the new project holds.
        std::function<void (const juce::File& folder)> check;
    };
    const std::vector<Case> cases = {
        { "a sample path that climbs out with \"..\\\"",
          [&] { return PackageBuilder().head (kSampleDrum).sampleSlots ("..\\..\\..\\guard\\evil.wav", sample).end().block(); },
          false, {} },
        { "a sample path that climbs out with \"../\"",
          [&] { return PackageBuilder().head (kSampleDrum).sampleSlots ("Audio/Drum1/Layer1/../../../../../guard/evil.wav", sample).end().block(); },
          false, {} },
        { "an absolute sample path",
          [&] { return PackageBuilder().head (kSampleDrum).sampleSlots (guardFile, sample).end().block(); }, false, {} },
        { "a drive path", [&] { return PackageBuilder().head (kSampleDrum).sampleSlots ("C:\\evil.wav", sample).end().block(); },
          false, {} },
        { "a sample path onto the project's own file",
          [&] { return PackageBuilder().head (kSampleDrum).sampleSlots ("P.dat", sample).end().block(); }, false, {} },
        { "a grid cell name with a backslash",
          [&] { return PackageBuilder().head (kGridDrum).grid ({ { "..\\..\\evil.wav", sample } }).end().block(); }, false, {} },
        { "a grid cell named by an absolute path",
          [&] { return PackageBuilder().head (kGridDrum).grid ({ { guardFile, sample } }).end().block(); }, false, {} },
        { "a grid drum whose sample folder is a folder outside",
          [&] {
              // ROOT_PATH names the guard folder, but it does not decide where cells are written.
              // The import succeeds and the cell lands in the project's own Audio/Drum1.
              return PackageBuilder().head ("<Instrument0Attributes Generator=\"Physical Model\" SAMPLE_PACKED=\"False\" ROOT_PATH=\""
                                            + mGuard.getFullPathName() + "\"/>")
                  .grid ({ { "cell.wav", sample } }).end().block();
          },
          true,
          [&] (const juce::File& folder) { EXPECT_EQ (contentOf (folder.getChildFile ("Audio/Drum1/cell.wav")), sample); } },
        { "a sample whose length runs past the end",
          [&] {
              // The record claims 1 << 30 bytes, a full gigabyte, while only 100 follow.
              return PackageBuilder().head (kSampleDrum).number (0).number (0).number (1 << 30).text ("Audio\\Drum1\\Layer1\\a.wav")
                  .bytes (sample).block();
          },
          false, {} },
        { "a negative sample size",
          [&] { return PackageBuilder().head (kSampleDrum).number (0).number (0).number (-5).text ("x").end().block(); }, false, {} },
        { "a huge entry count", [&] { return PackageBuilder().head (kSampleDrum, 0x7fffffff).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample).end().block(); },
          false, {} },
        { "a package of another kind",
          [&] { return PackageBuilder().head (kSampleDrum, 1, 1).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample).end().block(); },
          false, {} },
        { "an entry that is no project",
          [&] { return PackageBuilder().head (kSampleDrum, 1, 0, false).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample).end().block(); },
          false, {} },
        { "no end marker",
          [&] { return PackageBuilder().head (kSampleDrum).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample).text ("QTM_nope").block(); },
          false, {} },
        { "an author image that is no image",
          [&] {
              // A bad author image does not fail the import. The project arrives with its sample
              // and the image is left out, which both checks below look at.
              return PackageBuilder().head (kSampleDrum).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample)
                  .text ("AUTHOR_IMAGE_TAG").file ("cover.png", bytesOf ("not a picture at all")).end().block();
          },
          true,
          [&] (const juce::File& folder) {
              EXPECT_FALSE (folder.getChildFile ("cover.png").exists());
              EXPECT_TRUE (folder.getChildFile ("Audio/Drum1/Layer1/a.wav").existsAsFile());
          } },
        { "an author image cut short",
          [&] {
              // The image loses its last 20 bytes, but the record gives the shortened size. The
              // package itself is well formed and only the picture is incomplete.
              return PackageBuilder().head (kSampleDrum).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample)
                  .text ("AUTHOR_IMAGE_TAG").file ("cover.png", juce::MemoryBlock (png.getData(), png.getSize() - 20)).end().block();
          },
          true, [&] (const juce::File& folder) { EXPECT_FALSE (folder.getChildFile ("cover.png").exists()); } },
        { "an author image named outside the project",
          [&] {
              // A sample path that climbs out makes the whole package refused; the same in an
              // author image's name costs only the image.
              return PackageBuilder().head (kSampleDrum).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", sample)
                  .text ("AUTHOR_IMAGE_TAG").file ("../../../guard/cover.png", png).end().block();
          },
          true, [&] (const juce::File& folder) { EXPECT_FALSE (folder.getChildFile ("cover.png").exists()); } },
        { "the same grid cell twice",
          [&] {
              // Length and seed both differ, so the check can tell which of the two was kept: the
              // later one, with its 60 bytes.
              return PackageBuilder().head (kGridDrum).grid ({ { "cell.wav", someBytes (50, 1) }, { "cell.wav", someBytes (60, 2) } })
                  .end().block();
          },
          true,
          [&] (const juce::File& folder) {
              EXPECT_EQ (contentOf (folder.getChildFile ("Audio/Drum1/cell.wav")), someBytes (60, 2));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Taken anew for each case, since an accepted package before it may have changed the
        // library.
        const auto before = treeOf (mLibrary);
        juce::String why;
        const bool imported = import (c.build(), why);
        EXPECT_EQ (imported, c.imports) << why;
        EXPECT_EQ (treeOf (mGuard), juce::StringArray ("keep.txt"));
        if (! imported)
        {
            // A refusal has to give a reason as well.
            EXPECT_FALSE (why.isEmpty());
            EXPECT_EQ (treeOf (mLibrary), before) << "a refused package leaves the library as it was";
            continue;
        }
        auto* preset = dynamic_cast<KRMPreset*> (manager()->getIndexedPreset ("pk"));
        ASSERT_NE (preset, nullptr);
        // The folder is found through the name the project really got, which does not have to be
        // the one asked for.
        const auto folder = mLibrary.getChildFile ("User").getChildFile (preset->getName());
        if (c.check)
            c.check (folder);
        // The import's working files carry ".krm-import" in their path, and none may remain once
        // the project is in place.
        for (const auto& path : treeOf (mLibrary.getChildFile ("User")))
            EXPECT_FALSE (path.contains (".krm-import")) << path;
        // The next case starts from an empty user half again.
        manager()->deletePreset (preset, false);
        // The folder goes without links being followed, and the rescan lets the manager see that.
        // Otherwise the next project could not count on getting the id "pk" again.
        platform::removeTreeNoFollow (folder);
        manager()->rescanLibrary();
    }
}

TEST_F (ProjectPackage, APackageCutShortAnywhereIsRefusedAndLeavesNothingBehind)
{
    const auto package = PackageBuilder().head (kGridDrum).grid ({ { "a.wav", someBytes (300, 1) }, { "b.wav", someBytes (300, 2) } })
                             .text ("AUTHOR_IMAGE_TAG").file ("cover.png", pngBytes (juce::Colours::red)).end().block();
    juce::String why;
    const auto before = treeOf (mLibrary);
    // The cuts reach from an empty package to one that lacks a single byte. Cut at 5 the start
    // marker is incomplete; at 20 the id has lost its closing zero, since 10 + 4 + 4 bytes come
    // before it; 40 bytes from the end the author image breaks off.
    for (size_t cut : { (size_t) 0, (size_t) 5, (size_t) 20, (size_t) 60, package.getSize() / 3, package.getSize() / 2,
                        package.getSize() - 40, package.getSize() - 1 })
    {
        SCOPED_TRACE ("cut at " + juce::String ((int) cut));
        EXPECT_FALSE (import (juce::MemoryBlock (package.getData(), cut), why));
        EXPECT_EQ (treeOf (mLibrary), before);
    }
    // The whole package is accepted, so the refusals above come from the cuts and not from
    // something else in it.
    EXPECT_TRUE (import (package, why)) << why;
}

TEST_F (ProjectPackage, LinksInTheLibraryNeverLeadAnImportOutside)
{
    const auto package = PackageBuilder().head (kSampleDrum).sampleSlots ("Audio\\Drum1\\Layer1\\a.wav", someBytes (80, 4)).end().block();
    const auto user = mLibrary.getChildFile ("User");
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        bool imports;
        // Null for a case that must be refused; the checks and the clean-up of the folder are then
        // skipped.
        const char* folder; // where the project lands
    };
    // In the first two cases the name P is taken by a link, so the project has to land in P_2. The
    // second link has no target: a plain test for existence follows it and would find the name
    // free.
    const std::vector<Case> cases = {
        { "the project's name is a link to a folder outside",
          [&] { ASSERT_EQ (::symlink (mGuard.getFullPathName().toRawUTF8(), user.getChildFile ("P").getFullPathName().toRawUTF8()), 0); },
          true, "P_2" },
        { "the project's name is a link that leads nowhere",
          [&] { ASSERT_EQ (::symlink (mGuard.getChildFile ("nothing").getFullPathName().toRawUTF8(), user.getChildFile ("P").getFullPathName().toRawUTF8()), 0); },
          true, "P_2" },
        { "the user half is a link to a folder outside",
          [&] {
              // The real user folder has to go first, because symlink fails when the name is
              // already in use. Here there is no other name to turn to, so the import must be
              // refused.
              platform::removeTreeNoFollow (user);
              ASSERT_EQ (::symlink (mGuard.getFullPathName().toRawUTF8(), user.getFullPathName().toRawUTF8()), 0);
          },
          false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        juce::String why;
        EXPECT_EQ (import (package, why), c.imports) << why;
        // Checked inside the loop as well as in TearDown, so that a failure names the case that
        // caused it.
        EXPECT_EQ (treeOf (mGuard), juce::StringArray ("keep.txt"));
        if (c.folder != nullptr)
        {
            EXPECT_TRUE (user.getChildFile (c.folder).getChildFile ("Audio/Drum1/Layer1/a.wav").existsAsFile());
        }
        // Undo the arrangement for the next case.
        ::unlink (user.getChildFile ("P").getFullPathName().toRawUTF8());
        if (c.folder != nullptr)
            platform::removeTreeNoFollow (user.getChildFile (c.folder));
        manager()->rescanLibrary();
    }
}
