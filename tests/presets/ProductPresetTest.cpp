// The product preset: drum elements, its place on disk, what deleting takes,
// sample references rewritten on copies and imports, and moves between the
// halves of the library.
#include "PresetTestSupport.h"

using namespace VELTRUM;
using namespace VELTRUM::test;
using namespace VELTRUM::krmattr;

namespace
{
// Builds product presets in memory, saves them into a temp library and checks the files, folders
// and attributes that saving, deleting, importing, duplicating and moving leave behind. A kit gets
// its real place on disk with its first save, so the tests save before they put samples or images
// into its folder. The attributes then say which samples belong to the preset, and that decides
// what a delete may take and how references are rewritten on copies. The fixture's chunk supplies
// the saved data image, while separate reader chunks record what an import asks for.
class ProductPreset : public LibraryFixture
{
protected:
    // Gives an unsaved kit bound to the library root; nothing is on disk until the caller saves
    // it.
    std::unique_ptr<KRMPreset> newKit (const juce::String& name)
    {
        auto p = std::make_unique<KRMPreset> (&mOwner, "KRMProject", ".dat", mLibrary);
        p->rename (name);
        p->setProductPreset (true);
        return p;
    }
    // Presets are given this object's address, so it lives in the fixture and outlasts the presets
    // made inside a test.
    RecordingOwner mOwner;
    FakeChunk mChunk;
};
} // namespace

TEST_F (ProductPreset, DrumAttributesRoundTripInTheirOwnElements)
{
    auto kit = newKit ("Kit");
    EXPECT_EQ (kit->getFile(), mLibrary.getChildFile ("User/Untitled/Untitled.dat")) << "until it is saved under its name";
    kit->setDrumAttribute (3, kGenerator, kSample, false);
    kit->setDrumAttribute (3, samplePath (0), "C:\\Samples\\kick.wav", false);
    // The owner calls "Multi" multi-valued, but a drum element holds one value per name, so the
    // second call replaces the first.
    kit->setDrumAttribute (7, "Multi", "first", false);
    kit->setDrumAttribute (7, "Multi", "last", false);
    // The owner's isSavedAttribute refuses "Hidden", so it must be absent from the drum 7 element
    // compared below.
    kit->setDrumAttribute (7, "Hidden", "x", false);
    ASSERT_TRUE (kit->save (&mChunk, false)) << kit->getLastProblem();
    EXPECT_EQ (kit->getFile(), mLibrary.getChildFile ("User/Kit/Kit.dat"));

    juce::MemoryBlock bytes;
    kit->getFile().loadFileAsData (bytes);
    // Skips the 4 bytes of "XML" with its NUL and the 4-byte length; the string then ends at the
    // NUL that closes the XML text.
    const juce::String text (static_cast<const char*> (bytes.getData()) + 8);
    // All 16 elements are written, even for drums without a single attribute.
    for (int d = 0; d < 16; ++d)
        EXPECT_TRUE (text.contains ("<Instrument" + juce::String (d) + "Attributes")) << d;
    EXPECT_TRUE (text.contains ("<Instrument7Attributes Multi=\"last\"/>")) << "one value per name: the last";
    EXPECT_TRUE (text.contains ("<Instrument3Attributes Generator=\"Sample\" SAMPLE_PATH_0=\"C:\\Samples\\kick.wav\"/>")) << text;

    // A second object bound to the same file shows what was really stored, not what the first one
    // still holds in memory.
    KRMPreset back (&mOwner, kit->getFile(), "KRMProject");
    back.readXmlFromFile();
    EXPECT_EQ (back.getDrumAttribute (3, samplePath (0)), "C:\\Samples\\kick.wav");
    EXPECT_EQ (back.getDrumAttribute (7, "Multi"), "last");
    for (int d : { 0, 1, 2, 4, 15 })
        EXPECT_TRUE (back.getDrumAttributes (d).empty()) << d;
    EXPECT_TRUE (back.isUserPreset());
    EXPECT_TRUE (back.isProductPreset());
    EXPECT_EQ (back.getMaxDataSize(), KRMPreset::kMaxDataSize) << "room for a whole data image";
}

TEST_F (ProductPreset, ProductMarkIsExactAndOnlyChangesRewriteTheFile)
{
    auto kit = newKit ("Kit");
    ASSERT_TRUE (kit->save (&mChunk, false));
    const auto stamp = kit->getFile().getLastModificationTime();
    juce::MemoryBlock before;
    kit->getFile().loadFileAsData (before);
    // The mark is already set, so this call must leave the file alone.
    kit->setProductPreset (true);
    juce::MemoryBlock after;
    kit->getFile().loadFileAsData (after);
    EXPECT_EQ (before, after);
    // Equal bytes could also come from a rewrite with the same contents; the time stamp tells the
    // two apart.
    EXPECT_EQ (kit->getFile().getLastModificationTime(), stamp);

    // There is no save after this: the setter itself must bring the change into the file, as the
    // fresh read shows.
    kit->setProductPreset (false);
    KRMPreset back (&mOwner, kit->getFile(), "KRMProject");
    back.readXmlFromFile();
    EXPECT_FALSE (back.isProductPreset());
    back.setAttribute (kProductPreset, "true", false);
    EXPECT_FALSE (back.isProductPreset()) << "letter case counts";
}

TEST_F (ProductPreset, SavePlaceFollowsNameAndHalf)
{
    auto kit = newKit ("Groove");
    ASSERT_TRUE (kit->save (&mChunk, false));
    EXPECT_TRUE (mLibrary.getChildFile ("User/Groove/Groove.dat").existsAsFile());
    // The attribute picks the half and the name picks folder and file, but neither moves what is
    // on disk. The next save writes Factory/Groove Two/Groove Two.dat as a new file.
    kit->setAttribute (kFactUser, kFactory, false);
    kit->rename ("Groove Two");
    ASSERT_TRUE (kit->save (&mChunk, false));
    EXPECT_TRUE (mLibrary.getChildFile ("Factory/Groove Two/Groove Two.dat").existsAsFile());
    EXPECT_TRUE (mLibrary.getChildFile ("User/Groove/Groove.dat").existsAsFile()) << "the old file stays";
}

TEST_F (ProductPreset, DeleteTakesTheFolderUnlessSamplesAreStoredThere)
{
    // One drum setup with the expected fate of the folder; an empty packedName means that no
    // packing attribute is set.
    struct Case
    {
        const char* generator;
        const char* packedName;
        const char* packedValue;
        bool deleteSamples;
        bool folderGoes;
    };
    // The folder stays if a drum's own generator uses a sample packed in the preset or in the
    // library. A full path does not hold it, and deleteSamples overrides the rule. In the last row
    // the packing mark is ignored because an Analog drum plays no sample.
    const Case cases[] = {
        { kAnalog, "", "", false, true },
        { kSample, "SAMPLE_PACKED_2", kPackedInPreset, false, false },
        { kSample, "SAMPLE_PACKED_2", kPackedInLibrary, false, false },
        { kSample, "SAMPLE_PACKED_2", kFullPath, false, true },
        { kSample, "SAMPLE_PACKED_2", kPackedInPreset, true, true },
        { kPhysicalModel, kRootPacked, kPackedInPreset, false, false },
        { kAnalog, "SAMPLE_PACKED_2", kPackedInPreset, false, true }, // not a Sample drum
    };
    for (const auto& c : cases)
    {
        auto kit = newKit ("Del");
        kit->setDrumAttribute (5, kGenerator, c.generator, false);
        if (*c.packedName != 0)
            kit->setDrumAttribute (5, c.packedName, c.packedValue, false);
        ASSERT_TRUE (kit->save (&mChunk, false));
        // Folder numbers count from 1, attribute indices from 0: drum 5 with slot 2 is
        // Drum6/Layer3. The file exists in every case, so the outcome depends on the attributes
        // and not on what lies in the folder.
        const auto sample = kit->getFolder().getChildFile ("Audio/Drum6/Layer3/s.wav");
        writeBytes (sample, bytesOf ("RIFF"));
        kit->setDeleteSamples (c.deleteSamples);
        EXPECT_TRUE (kit->deleteFile());
        // The preset file itself goes in every case, even when its folder is kept for the samples.
        EXPECT_FALSE (kit->getFile().exists()) << c.generator << c.packedValue;
        EXPECT_EQ (kit->getFolder().exists(), ! c.folderGoes) << c.generator << " " << c.packedValue;
        // Every case reuses the name "Del", so a folder that was kept must be cleared before the
        // next one.
        platform::removeTreeNoFollow (kit->getFolder());
        EXPECT_TRUE (mLibrary.getChildFile ("User").isDirectory());
    }
}

TEST_F (ProductPreset, ImportingADrumRewritesItsSampleReferences)
{
    auto source = newKit ("Src");
    // Puts the source into the Factory half, which is why the rewritten paths below begin with
    // "Factory\Src".
    source->setAttribute (kFactUser, kFactory, false);
    source->setDrumAttribute (5, kGenerator, kSample, false);
    source->setDrumAttribute (5, samplePacked (0), kPackedInPreset, false);
    source->setDrumAttribute (5, samplePath (0), "Audio\\Drum6\\Layer1\\a.wav", false);
    source->setDrumAttribute (5, samplePacked (1), kPackedInLibrary, false);
    source->setDrumAttribute (5, samplePath (1), "Shared\\b.wav", false);
    source->setDrumAttribute (5, samplePacked (2), kFullPath, false);
    source->setDrumAttribute (5, samplePath (2), "/home/me/c.wav", false);
    source->setDrumAttribute (5, "Drum_name", "Snare", false);
    source->setDrumAttribute (6, kGenerator, kPhysicalModel, false);
    source->setDrumAttribute (6, kRootPacked, kPackedInPreset, false);
    source->setDrumAttribute (6, kRootPath, "Audio\\Drum7", false);
    // Must be set before the save, since the import reads the image from the source's file.
    mChunk.image = bytesOf ("source image");
    ASSERT_TRUE (source->save (&mChunk, false));

    auto target = newKit ("Dst");
    target->setDrumAttribute (5, "Drum_name", "Mine", false);
    // Cleared so that the modified flag checked after the import can only come from the import.
    target->setModified (false);
    FakeChunk reader;
    target->importDrumFrom (&reader, *source, 5, 9);
    EXPECT_EQ (reader.reads, juce::StringArray ({ "drum 5>9" }));
    EXPECT_EQ (reader.lastRead, bytesOf ("source image"));
    EXPECT_TRUE (target->isModified());
    EXPECT_EQ (target->getDrumAttribute (9, "Drum_name"), "Snare");
    EXPECT_EQ (target->getDrumAttribute (9, samplePacked (0)), kPackedInLibrary);
    // A path relative to the preset's folder would be lost in another preset, so it gets the half
    // and preset name in front and counts as packed in the library. The other two kinds do not
    // depend on the source's folder and stay as they are.
    EXPECT_EQ (target->getDrumAttribute (9, samplePath (0)), "Factory\\Src\\Audio\\Drum6\\Layer1\\a.wav");
    EXPECT_EQ (target->getDrumAttribute (9, samplePacked (1)), kPackedInLibrary);
    EXPECT_EQ (target->getDrumAttribute (9, samplePath (1)), "Shared\\b.wav");
    EXPECT_EQ (target->getDrumAttribute (9, samplePacked (2)), kFullPath);
    EXPECT_EQ (target->getDrumAttribute (9, samplePath (2)), "/home/me/c.wav");
    EXPECT_EQ (target->getDrumAttribute (9, samplePacked (3)), kFullPath) << "an empty slot";
    EXPECT_EQ (target->getDrumAttribute (5, "Drum_name"), "Mine") << "drum 5 of the target is untouched";

    // Without a chunk the attributes are still copied but no data is read, so the list of reads
    // below has no "drum 6>1".
    target->importDrumFrom (nullptr, *source, 6, 1);
    EXPECT_EQ (target->getDrumAttribute (1, kRootPacked), kFullPath);
    // A root folder packed in the preset becomes a full path on a drum import, joined with a
    // backslash even after a path with slashes.
    EXPECT_EQ (target->getDrumAttribute (1, kRootPath), source->getFolder().getFullPathName() + "\\Audio\\Drum7");

    // A kit import takes all 16 drums, the pattern imports only the data.
    target->importKitFrom (&reader, *source);
    EXPECT_EQ (target->getDrumAttribute (5, "Drum_name"), "Snare");
    // Drum 9 was filled by the first import; the source has nothing there, so a kit import must
    // empty it instead of merging.
    EXPECT_TRUE (target->getDrumAttributes (9).empty());
    target->importPatternInto (&reader, *source, 1, 2, 3, 4);
    target->importPatternFrom (&reader, *source, 2, 7);
    target->importPatternsFrom (&reader, *source);
    EXPECT_EQ (reader.reads, juce::StringArray ({ "drum 5>9", "kit", "into 1234", "pattern 2,7", "patterns" }));
    EXPECT_EQ (reader.lastRead, bytesOf ("source image"));

    // A source without a file changes nothing and says so: the drums keep
    // what they had, and the project is not marked changed.
    KRMPreset missing (&mOwner, mLibrary.getChildFile ("User/None/None.dat"), "KRMProject");
    target->setModified (false);
    EXPECT_FALSE (target->importDrumFrom (&reader, missing, 5, 5));
    EXPECT_FALSE (target->importKitFrom (&reader, missing));
    EXPECT_EQ (target->getDrumAttribute (5, "Drum_name"), "Snare");
    EXPECT_FALSE (target->isModified());
    // Still the five reads from before: a failed import must not reach the chunk at all.
    EXPECT_EQ (reader.reads.size(), 5);
}

TEST_F (ProductPreset, DuplicateCopiesTheAuthorImageButNeverTheSamples)
{
    auto kit = newKit ("Orig");
    // Names a file that does not exist; the copy has to end up with the image that really lies in
    // the folder, Orig.png.
    kit->setAttribute (kAuthorImage, "gone.png", false);
    kit->setDrumAttribute (0, kGenerator, kSample, false);
    kit->setDrumAttribute (0, samplePacked (0), kPackedInPreset, false);
    kit->setDrumAttribute (0, samplePath (0), "Audio\\Drum1\\Layer1\\k.wav", false);
    kit->setDrumAttribute (1, kGenerator, kPhysicalModel, false);
    kit->setDrumAttribute (1, kRootPacked, kPackedInPreset, false);
    kit->setDrumAttribute (1, kRootPath, "Audio\\Drum2", false);
    ASSERT_TRUE (kit->save (&mChunk, false));
    // Written after the save, because until then the kit's file is still the one under Untitled.
    writeBytes (kit->getFolder().getChildFile ("Orig.png"), bytesOf ("png bytes"));
    writeBytes (kit->getFolder().getChildFile ("Audio/Drum1/Layer1/k.wav"), bytesOf ("RIFF"));

    auto base = kit->duplicateAsUserPreset (mLibrary.getChildFile ("User"), "Copy");
    // The cast only borrows the object; base keeps the ownership and must stay alive as long as
    // copy is used.
    auto* copy = dynamic_cast<KRMPreset*> (base.get());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getFile(), mLibrary.getChildFile ("User/Copy/Copy.dat"));
    EXPECT_EQ (copy->getAttribute (kAuthorImage), "Orig.png");
    EXPECT_TRUE (mLibrary.getChildFile ("User/Copy/Orig.png").existsAsFile());
    EXPECT_FALSE (mLibrary.getChildFile ("User/Copy/Audio").exists());
    EXPECT_FALSE (copy->getFile().exists()) << "the caller saves the copy";
    EXPECT_EQ (copy->getDrumAttribute (0, samplePacked (0)), kPackedInLibrary);
    // The samples are not copied, so the reference leads back to the original's folder, and the
    // copy needs that folder to stay.
    EXPECT_EQ (copy->getDrumAttribute (0, samplePath (0)), "User\\Orig\\Audio\\Drum1\\Layer1\\k.wav");
    // Unlike on a drum import, the root folder becomes a library reference here and not a full
    // path.
    EXPECT_EQ (copy->getDrumAttribute (1, kRootPacked), kPackedInLibrary);
    EXPECT_EQ (copy->getDrumAttribute (1, kRootPath), "User\\Orig\\Audio\\Drum2");
    EXPECT_TRUE (copy->isModified());
    EXPECT_FALSE (copy->getDeleteSamples());
}

TEST_F (ProductPreset, SnapshotInTheTempFolderDeletesOnlyItsOwnFolder)
{
    const auto temp = finder()->getTempFolder();
    const auto template_ = temp.getChildFile ("temp_1.krm_default_preset");
    writeBytes (template_, bytesOf ("the New Project template"));
    auto current = newKit ("Live Set");
    ASSERT_TRUE (current->save (&mChunk, false));

    auto base = current->duplicateAsUserPreset (temp, {});
    ASSERT_NE (base, nullptr);
    ASSERT_TRUE (base->saveAs (&mChunk, base->getFile()));
    EXPECT_TRUE (base->getFile().isAChildOf (temp));
    // The snapshot needs a folder of its own: deleting takes the preset's folder, which would
    // otherwise be the whole temp folder.
    EXPECT_NE (base->getFolder(), temp);
    EXPECT_TRUE (base->deleteFile());
    EXPECT_FALSE (base->getFolder().exists());
    EXPECT_TRUE (template_.existsAsFile()) << "the rest of the temp folder stays";

    // Bound directly to a file in the temp folder, a snapshot takes only that file.
    KRMPreset direct (*current);
    // Now the file lies in the temp folder itself. The kit has no packed samples that would hold
    // its folder, so the delete must recognise the temp folder and spare it.
    ASSERT_TRUE (direct.saveAs (&mChunk, temp.getChildFile (direct.getFileName())));
    EXPECT_TRUE (direct.deleteFile());
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_TRUE (template_.existsAsFile());
}

TEST_F (ProductPreset, MovesBetweenHalvesKeepFilesWhenTheyCannotBeMade)
{
    auto kit = newKit ("Mover");
    ASSERT_TRUE (kit->save (&mChunk, false));
    // A file beside the preset shows whether the move takes the whole folder or only the .dat
    // file.
    writeBytes (kit->getFolder().getChildFile ("Audio/Drum1/Layer1/s.wav"), bytesOf ("RIFF"));

    ASSERT_TRUE (kit->moveToFactoryLibrary()) << kit->getLastProblem();
    EXPECT_EQ (kit->getFile(), mLibrary.getChildFile ("Factory/Mover/Mover.dat"));
    EXPECT_TRUE (mLibrary.getChildFile ("Factory/Mover/Audio/Drum1/Layer1/s.wav").existsAsFile());
    EXPECT_FALSE (mLibrary.getChildFile ("User/Mover").exists());
    KRMPreset header (&mOwner, kit->getFile(), "KRMProject");
    header.readXmlFromFile();
    EXPECT_EQ (header.getAttribute (kFactUser), kFactory) << "derived from the folder";

    // A user folder of the same name is in the way: nothing moves.
    writeBytes (mLibrary.getChildFile ("User/Mover/other.txt"), bytesOf ("someone else's"));
    // Moving would mix two folders named Mover, so the call fails and leaves both the file and the
    // half attribute as they were.
    EXPECT_FALSE (kit->moveToUserLibrary());
    EXPECT_TRUE (kit->getFile().existsAsFile());
    EXPECT_EQ (kit->getAttribute (kFactUser), kFactory);

    // The value names neither half; the move is refused and the file keeps its place.
    kit->setAttribute (kFactUser, "Elsewhere", false);
    EXPECT_FALSE (kit->moveToUserLibrary());
    EXPECT_TRUE (kit->getFile().existsAsFile());
}
