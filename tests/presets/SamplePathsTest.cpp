// Sample paths of each kind, grid cells of multi-sampled drums, packing a
// sample into the user library, the sample-file test and author images.
#include "PresetTestSupport.h"

#include "kernel/KernelServices.h"

#include <juce_graphics/juce_graphics.h>

using namespace VELTRUM;
using namespace VELTRUM::test;
using namespace VELTRUM::krmattr;

namespace
{
// Answers ids 2480 to 2495 from values, one entry for each drum index, so a test picks a drum's
// generator by writing values[drum]. The range check keeps the index inside the array: 2495 reads
// values[15], 2496 gives 0.
struct Generators : ParameterReaderInterface
{
    float values[16] {};
    float getParameter (int id) override { return id >= 2480 && id < 2496 ? values[id - 2480] : 0.0f; }
};

class SamplePaths : public LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        mManager = std::make_unique<KRMPresetManager> (finder());
        mKit = std::make_unique<KRMPreset> (mManager.get(), "KRMProject", ".dat", mLibrary);
        mKit->rename ("MyKit");
    }
    void TearDown() override
    {
        // The kit was built with a raw pointer to the manager, so it has to go first.
        mKit.reset();
        mManager.reset();
        LibraryFixture::TearDown();
    }

    // Stores a 4 by 3 image, black but for a red pixel at (1, 1), as PNG or JPEG. The pixel's
    // exact colour is compared only for the PNG, because JPEG is lossy; the JPEG is recognised by
    // its width.
    void writeImage (const juce::File& file, bool png)
    {
        juce::Image image (juce::Image::RGB, 4, 3, true);
        image.setPixelAt (1, 1, juce::Colours::red);
        juce::MemoryOutputStream out;
        if (png)
            juce::PNGImageFormat().writeImageToStream (image, out);
        else
            juce::JPEGImageFormat().writeImageToStream (image, out);
        writeBytes (file, out.getMemoryBlock());
    }

    std::unique_ptr<KRMPresetManager> mManager;
    std::unique_ptr<KRMPreset> mKit;
};
} // namespace

TEST_F (SamplePaths, EachKindOfStoredPathResolves)
{
    const auto lib = mLibrary.getFullPathName();
    struct Case
    {
        const char* half;
        const char* packed;
        juce::String expected;
    };
    // Drum and slot arguments count from 0 and folder names from 1, so drum 4, slot 2 belongs to
    // Drum5/Layer3. The half matters only for samples packed in the preset. An unknown packed
    // value is treated like kFullPath, and this relative text then comes back with its backslashes
    // untouched.
    const Case cases[] = {
        { "User", kPackedInPreset, lib + "/User/MyKit/Audio/Drum5/Layer3/snare.wav" },
        { "Factory", kPackedInPreset, lib + "/Factory/MyKit/Audio/Drum5/Layer3/snare.wav" },
        { "User", kPackedInLibrary, lib + "/Audio/Drum5/Layer3/snare.wav" },
        { "User", kFullPath, "Audio\\Drum5\\Layer3\\snare.wav" },
        { "User", "anything else", "Audio\\Drum5\\Layer3\\snare.wav" },
    };
    for (const auto& c : cases)
    {
        mKit->setAttribute (kFactUser, c.half, false);
        mKit->setDrumAttribute (4, samplePacked (2), c.packed, false);
        mKit->setDrumAttribute (4, samplePath (2), "Audio\\Drum5\\Layer3\\snare.wav", false);
        EXPECT_EQ (mManager->getSampleFilePath (*mKit, 4, 2), c.expected) << c.half << " " << c.packed;
    }

    // Slot -1 is the drum's sample folder, read through the unsuffixed names.
    mKit->setDrumAttribute (6, kRootPacked, kPackedInLibrary, false);
    mKit->setDrumAttribute (6, kRootPath, "Multi\\Piano", false);
    EXPECT_EQ (mManager->getSampleFilePath (*mKit, 6, -1), lib + "/Multi/Piano");
    EXPECT_EQ (mManager->getSampleFilePath (*mKit, 7, 0), "") << "a drum without attributes";

    // A library made elsewhere may differ in letter case.
    writeBytes (mLibrary.getChildFile ("User/MyKit/audio/drum5/LAYER3/Snare.WAV"), bytesOf ("RIFF"));
    // The path and the "User" half are still those left by the last table row. With a file now on
    // disk, the answer has to use the spelling found there, since a case-sensitive file system
    // would not open the stored one.
    mKit->setDrumAttribute (4, samplePacked (2), kPackedInPreset, false);
    EXPECT_EQ (mManager->getSampleFilePath (*mKit, 4, 2), lib + "/User/MyKit/audio/drum5/LAYER3/Snare.WAV");

    mKit->setDrumAttribute (4, samplePacked (2), kFullPath, false);
    mKit->setDrumAttribute (4, samplePath (2), "\\home\\me\\kick.wav", false);
    EXPECT_EQ (mManager->getSampleFilePath (*mKit, 4, 2), "/home/me/kick.wav");

    // This is the form kept in the path attribute: backslashes, and numbers one higher than the
    // arguments, so 15 and 5 give Drum16 and Layer6.
    EXPECT_EQ (KRMPresetManager::getSampleFolderPath ("x.wav", 15, 5), "Audio\\Drum16\\Layer6\\x.wav");
    EXPECT_EQ (KRMPresetManager::getSampleFolderPath ("x.wav", 2, 0), "Audio\\Drum3\\Layer1\\x.wav");
}

TEST_F (SamplePaths, GridCellsAreFoundByTheirThreePatternsInOrder)
{
    const auto folder = mHome.getChildFile ("Library/Multi");
    EXPECT_FALSE (KRMPresetManager::findLayerSampleFile (folder, 0, 11, 2).exists());
    // The arguments 0, 11, 2 are looked up as 001, 012 and velo_003. The z_ name has the velocity
    // first and the piano_ name has it in the middle, which are the second and third patterns. The
    // other_ name is laid out like the first pattern but carries 002, so it must not be taken.
    for (const char* name : { "piano_001_velo_003_x_012.wav", "z_velo_003_a_001_b_012.wav", "other_002_x_012_velo_003.wav" })
        writeBytes (folder.getChildFile (name), bytesOf ("RIFF"));
    folder.getChildFile ("dir_001_x_012_velo_003.wav").createDirectory();
    EXPECT_EQ (KRMPresetManager::findLayerSampleFile (folder, 0, 11, 2).getFileName(), "z_velo_003_a_001_b_012.wav")
        << "the second pattern matches before the third; folders never match";
    writeBytes (folder.getChildFile ("PIANO_001_X_012_VELO_003.WAV"), bytesOf ("RIFF"));
    EXPECT_EQ (KRMPresetManager::findLayerSampleFile (folder, 0, 11, 2).getFileName(), "PIANO_001_X_012_VELO_003.WAV")
        << "the first pattern wins, ignoring letter case";
    // Three digits are a minimum width, not a limit: index 1000 is looked up as 1001.
    writeBytes (folder.getChildFile ("big_1001_x_002_velo_001.wav"), bytesOf ("RIFF"));
    EXPECT_EQ (KRMPresetManager::findLayerSampleFile (folder, 1000, 1, 0).getFileName(), "big_1001_x_002_velo_001.wav");
    EXPECT_FALSE (KRMPresetManager::findLayerSampleFile (folder, 5, 5, 5).exists());
}

TEST_F (SamplePaths, PackingCopiesFirstAndThenPointsTheSlotThere)
{
    const auto sample = mHome.getChildFile ("Library/Factory/Loose/hat.wav");
    writeBytes (sample, bytesOf ("RIFF hat"));
    mKit->setDrumAttribute (2, samplePath (0), sample.getFullPathName(), false);
    const auto rel = mManager->packSampleIntoLibrary (*mKit, sample, "MyKit", 2, 0);
    EXPECT_EQ (rel, "Audio\\Drum3\\Layer1\\hat.wav");
    EXPECT_EQ (mLibrary.getChildFile ("User/MyKit/Audio/Drum3/Layer1/hat.wav").loadFileAsString(), "RIFF hat");
    EXPECT_EQ (mKit->getDrumAttribute (2, samplePacked (0)), kPackedInPreset);
    EXPECT_EQ (mKit->getDrumAttribute (2, samplePath (0)), rel);
    // A sample packed in the preset resolves against the half named by kFactUser. The copy went
    // under User, so the half has to be set before the path is asked for.
    mKit->setAttribute (kFactUser, kUser, false);
    EXPECT_EQ (mManager->getSampleFilePath (*mKit, 2, 0), mLibrary.getFullPathName() + "/User/MyKit/Audio/Drum3/Layer1/hat.wav");

    // A sample that cannot be read leaves the old reference in place.
    mKit->setDrumAttribute (2, samplePacked (1), kFullPath, false);
    mKit->setDrumAttribute (2, samplePath (1), "/nowhere/gone.wav", false);
    // The copy comes before any attribute changes, so a failed one returns an empty string and has
    // nothing to undo.
    EXPECT_EQ (mManager->packSampleIntoLibrary (*mKit, juce::File ("/nowhere/gone.wav"), "MyKit", 2, 1), "");
    EXPECT_EQ (mKit->getDrumAttribute (2, samplePath (1)), "/nowhere/gone.wav");
    EXPECT_EQ (mKit->getDrumAttribute (2, samplePacked (1)), kFullPath);
}

TEST_F (SamplePaths, HasSampleFilesLooksAtEveryDrumByItsGenerator)
{
    Generators generators;
    EXPECT_FALSE (mManager->hasSampleFiles (*mKit, generators));
    const auto last = mLibrary.getChildFile ("Shared/last.wav");
    writeBytes (last, bytesOf ("RIFF"));
    // Only the last slot of the last drum is set, so a search that stopped at an earlier drum or
    // layer would miss the file.
    mKit->setDrumAttribute (15, samplePacked (5), kPackedInLibrary, false);
    mKit->setDrumAttribute (15, samplePath (5), "Shared\\last.wav", false);
    generators.values[15] = 3.0f;
    EXPECT_TRUE (mManager->hasSampleFiles (*mKit, generators));
    // The attributes stay as they are, so the answer can change only because the file is looked
    // for on disk.
    last.deleteFile();
    EXPECT_FALSE (mManager->hasSampleFiles (*mKit, generators));

    mKit->setDrumAttribute (0, kRootPacked, kFullPath, false);
    mKit->setDrumAttribute (0, kRootPath, mLibrary.getChildFile ("Shared").getFullPathName(), false);
    EXPECT_FALSE (mManager->hasSampleFiles (*mKit, generators)) << "a folder counts only for a Physical Model drum";
    // Rounding would give 3 instead, the value under which drum 15 was checked for layer files
    // above.
    generators.values[0] = 2.9f; // truncated to 2
    EXPECT_TRUE (mManager->hasSampleFiles (*mKit, generators));
}

TEST_F (SamplePaths, AuthorImagesFallBackFromAttributeToPngJpgAndDefault)
{
    FakeChunk chunk;
    mKit->setAttribute (kFactUser, kUser, false);
    ASSERT_TRUE (mKit->save (&chunk, false));
    const auto folder = mKit->getFolder();

    EXPECT_FALSE (mManager->getAuthorImage (nullptr, false).isValid());

    // No image anywhere: the default, which is missing here, gives the error box.
    EXPECT_FALSE (mManager->getAuthorImage (mKit.get(), false).isValid());
    // Having exactly one box also shows that the call with a null preset raised none.
    EXPECT_EQ (mErrorBoxes, juce::StringArray ({ "Error|Can not find ressource files, please reinstall the application" }));

    writeImage (folder.getChildFile ("MyKit.jpg"), false);
    const auto jpg = mManager->getAuthorImage (mKit.get(), false);
    ASSERT_TRUE (jpg.isValid());
    EXPECT_EQ (jpg.getWidth(), 4);
    EXPECT_EQ (mKit->getAttribute (kAuthorImage), "MyKit.jpg");
    // A second preset object reads the file itself, so this fails if the attribute was changed
    // only in memory.
    KRMPreset header (mManager.get(), mKit->getFile(), "KRMProject");
    header.readXmlFromFile();
    EXPECT_EQ (header.getAttribute (kAuthorImage), "MyKit.jpg") << "the next start finds it by its attribute";
    // juce::Image compares shared pixel data, not content, so equality means the same image was
    // handed out again; a second decoding would compare unequal.
    EXPECT_EQ (mManager->getAuthorImage (mKit.get(), false), jpg) << "cached";

    // A damaged named image loses the attribute and falls back to the png.
    writeBytes (folder.getChildFile ("broken.png"), bytesOf ("not an image"));
    writeImage (folder.getChildFile ("MyKit.png"), true);
    // MyKit.jpg is still in the folder, so ending up with MyKit.png also shows that the png is
    // tried before the jpg.
    mKit->setAttribute (kAuthorImage, "broken.png", false);
    const auto png = mManager->getAuthorImage (mKit.get(), true);
    ASSERT_TRUE (png.isValid());
    EXPECT_EQ (mKit->getAttribute (kAuthorImage), "MyKit.png");
    EXPECT_EQ (png.getPixelAt (1, 1).getRed(), 255);

    // A picture cut short never reaches the framework's decoders, which do
    // not survive one: it too loses the attribute.
    for (const bool pngForm : { true, false })
    {
        const auto cut = folder.getChildFile (pngForm ? "cut.png" : "cut.jpg");
        writeImage (cut, pngForm);
        juce::MemoryBlock whole;
        ASSERT_TRUE (cut.loadFileAsData (whole));
        // The last twelve bytes of a PNG are its whole closing IEND chunk, and in a JPEG they
        // include the end marker. The start of each file still looks like a real picture, so
        // checking the signature alone would not catch it.
        writeBytes (cut, juce::MemoryBlock (whole.getData(), whole.getSize() - 12));
        mKit->setAttribute (kAuthorImage, cut.getFileName(), false);
        EXPECT_TRUE (mManager->getAuthorImage (mKit.get(), true).isValid()) << cut.getFileName();
        EXPECT_EQ (mKit->getAttribute (kAuthorImage), "MyKit.png") << cut.getFileName();
    }

    // The default image of the resources.
    writeImage (finder()->getResourcesFolder().getChildFile ("Project/DefaultProject.png"), true);
    KRMPreset bare (mManager.get(), mLibrary.getChildFile ("User/Bare/Bare.dat"), "KRMProject");
    EXPECT_TRUE (mManager->getAuthorImage (&bare, false).isValid());
    // Still the one box from the missing default: the damaged and cut images fell back silently.
    EXPECT_EQ (mErrorBoxes.size(), 1);
}
