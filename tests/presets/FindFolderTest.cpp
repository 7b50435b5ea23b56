// The folder finder, the preferred-preset list and the preference-file helpers.
#include "platform/Platform.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferedPresetManager.h"
#include "presets/VeltrumPreferenceFile.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

using namespace VELTRUM;

namespace
{
// Each test gets its own configuration home, so the settings folder, the
// library path setting and the default library root are fresh.
class FindFolderTest : public ::testing::Test
{
protected:
    // The configuration home must be set before a finder exists, and an instance left from earlier
    // is deleted so that the next getInstance() starts from the new home.
    void SetUp() override
    {
        // The counter gives each test its own folder, "findfolder-1", "findfolder-2" and so on,
        // since the tests of one run share the process temp folder.
        static int counter = 0;
        mHome = platform::processTempFolder().getChildFile ("findfolder-" + juce::String (++counter));
        mHome.createDirectory();
        setenv ("XDG_CONFIG_HOME", mHome.getFullPathName().toRawUTF8(), 1);
        VeltrumFindFolder::deleteInstance();

        VeltrumFindFolder::LocateDialogs dialogs;
        // The question and the folder chooser are answered from the lists of the fixture, so no
        // window opens. Title and message are joined with "|" for a single comparison.
        dialogs.askToLocate = [this] (const juce::String& title, const juce::String& message, juce::LookAndFeel*) {
            mAsked.add (title + "|" + message);
            // Answers are used up from the front; 0 means Cancel and any other number Locate. With
            // none left the question is cancelled, which keeps a test from asking for ever.
            return mLocateAnswers.isEmpty() ? false : mLocateAnswers.removeAndReturn (0) != 0;
        };
        dialogs.chooseFolder = [this] (const juce::String& title, const juce::File&, juce::File& chosen) {
            mChooserTitles.add (title);
            // An empty list stands for a cancelled chooser, and chosen is then left alone.
            if (mChosen.isEmpty())
                return false;
            chosen = juce::File (mChosen[0]);
            mChosen.remove (0);
            return true;
        };
        VeltrumFindFolder::setLocateDialogs (dialogs);
    }

    void TearDown() override
    {
        VeltrumFindFolder::deleteInstance();
        // The dialogs hold this, so they must be taken out before the fixture is destroyed.
        VeltrumFindFolder::resetLocateDialogs();
    }

    // Just builds the path; nothing is created, so a test can check whether the folder exists.
    juce::File settings() const { return mHome.getChildFile ("Veltrum").getChildFile ("Kelvo Ostrovan"); }

    juce::File mHome;
    // mAsked and mChooserTitles record what was shown; mChosen holds the paths the chooser will
    // give, in order.
    juce::StringArray mAsked, mChooserTitles, mChosen;
    juce::Array<int> mLocateAnswers;
};
} // namespace

TEST_F (FindFolderTest, NamesEveryFileInsideTheSettingsFolder)
{
    auto* finder = VeltrumFindFolder::getInstance();
    EXPECT_EQ (finder->getSettingsFolder(), settings());
    EXPECT_EQ (finder->getStandalonePrefsFile(), settings().getChildFile ("standalone.prefs"));
    EXPECT_EQ (finder->getLastPresetPrefsFile(), settings().getChildFile ("last_preset.prefs"));
    EXPECT_EQ (finder->getPluginPrefsFile(), settings().getChildFile ("plugin.prefs"));
    EXPECT_EQ (finder->getMidiPrefsFile(), settings().getChildFile ("midi.prefs"));
    EXPECT_EQ (finder->getPresetEditPrefsFile(), settings().getChildFile ("preset_edit.prefs"));
    EXPECT_EQ (finder->getResourcesFolder(), settings().getChildFile ("Resources"));
    EXPECT_FALSE (settings().exists()) << "the settings folder is not created by the finder";
    EXPECT_EQ (VeltrumFindFolder::getRegistryKeyPath(), "HKEY_CURRENT_USER\\SOFTWARE\\Veltrum\\Kelvo Ostrovan\\LIB_PATH");
}

TEST_F (FindFolderTest, CreateGetDeleteKeepOneInstance)
{
    EXPECT_FALSE (VeltrumFindFolder::hasInstance());
    VeltrumFindFolder::createInstance();
    auto* first = VeltrumFindFolder::getInstance();
    // A second create must keep the first instance, or pointers already handed out would no longer
    // be valid.
    VeltrumFindFolder::createInstance();
    EXPECT_EQ (VeltrumFindFolder::getInstance(), first);
    VeltrumFindFolder::deleteInstance();
    EXPECT_FALSE (VeltrumFindFolder::hasInstance());
    VeltrumFindFolder::deleteInstance(); // no-op
}

TEST_F (FindFolderTest, TemporaryFolderIsPrivateEmptiedAtStartAndRemovedAtEnd)
{
    const auto expected = platform::processTempFolder().getChildFile ("Kelvo Ostrovan");
    expected.createDirectory();
    // The file is put there before the finder is made, so the count of 0 below shows that a start
    // clears what an earlier run left.
    expected.getChildFile ("leftover.dat").replaceWithText ("old");

    auto* finder = VeltrumFindFolder::getInstance();
    const auto temp = finder->getTempFolder();
    EXPECT_EQ (temp, expected);
    EXPECT_TRUE (temp.isDirectory());
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // A link planted inside is removed, its target is not followed.
    const auto outside = mHome.getChildFile ("outside");
    outside.createDirectory();
    outside.getChildFile ("keep.txt").replaceWithText ("keep");
    outside.createSymbolicLink (temp.getChildFile ("link"), true);

    VeltrumFindFolder::deleteInstance();
    // Both checks are needed: the folder with the link in it must go, and the file behind the link
    // must stay.
    EXPECT_FALSE (temp.exists());
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile());
}

TEST_F (FindFolderTest, MissingLibraryLocatedOnceThenFoundSilently)
{
    const auto chosen = mHome.getChildFile ("MyLibrary");
    chosen.createDirectory();
    // One Locate answer and one path are enough for one round. A second question would be
    // cancelled and would show up in mAsked.
    mLocateAnswers.add (1);
    mChosen.add (chosen.getFullPathName());

    EXPECT_EQ (VeltrumFindFolder::getInstance()->getLibraryFolder(), chosen);
    ASSERT_EQ (mAsked.size(), 1);
    EXPECT_EQ (mAsked[0], "Error|Can not find Kelvo Ostrovan Library folder:\n"
                              + settings().getChildFile ("Kelvo Ostrovan Library").getFullPathName());
    EXPECT_EQ (mChooserTitles[0], "Please select your Kelvo Ostrovan Library Folder");
    EXPECT_EQ (platform::readLibPath(), chosen.getFullPathName());

    // Deleting the instance plays the part of a restart: the cached folder is lost and the stored
    // library path remains.
    VeltrumFindFolder::deleteInstance();
    EXPECT_EQ (VeltrumFindFolder::getInstance()->getLibraryFolder(), chosen);
    EXPECT_EQ (mAsked.size(), 1) << "the next start finds the library without asking";
}

TEST_F (FindFolderTest, CancelKeepsAndCachesTheInvalidDefault)
{
    const auto defaultRoot = settings().getChildFile ("Kelvo Ostrovan Library");
    // No answer is queued, so the question is cancelled at once.
    auto* finder = VeltrumFindFolder::getInstance();
    EXPECT_EQ (finder->getLibraryFolder(), defaultRoot);
    // The second call must return the cached folder; asking again would raise the count to 2.
    EXPECT_EQ (finder->getLibraryFolder(), defaultRoot);
    EXPECT_EQ (mAsked.size(), 1);
    // The cancelled default is not written to the setting, so a later start is not tied to it.
    EXPECT_TRUE (platform::readLibPath().isEmpty());
}

TEST_F (FindFolderTest, CancelledChooserAsksAgainUntilCancel)
{
    // No path is queued, so the chooser opened by this answer is cancelled and the question comes
    // back. Two questions and one chooser are therefore expected.
    mLocateAnswers.add (1); // Locate, then the chooser is cancelled
    mLocateAnswers.add (0); // Cancel
    const auto root = VeltrumFindFolder::getInstance()->getLibraryFolder();
    EXPECT_EQ (root, settings().getChildFile ("Kelvo Ostrovan Library"));
    EXPECT_EQ (mAsked.size(), 2);
    EXPECT_EQ (mChooserTitles.size(), 1);
}

TEST_F (FindFolderTest, ExistingDefaultAndSetLibraryFolder)
{
    // The default root has to exist before the library is first asked for, since the answer is
    // cached.
    settings().getChildFile ("Kelvo Ostrovan Library").createDirectory();
    auto* finder = VeltrumFindFolder::getInstance();
    EXPECT_EQ (finder->getLibraryFolder(), settings().getChildFile ("Kelvo Ostrovan Library"));
    EXPECT_TRUE (mAsked.isEmpty());

    const auto moved = mHome.getChildFile ("Moved");
    moved.createDirectory();
    EXPECT_TRUE (finder->setLibraryFolder (moved.getFullPathName()));
    EXPECT_EQ (platform::readLibPath(), moved.getFullPathName());
    // The new folder replaces the one already cached, without a restart and without a question.
    EXPECT_EQ (finder->getLibraryFolder(), moved);
    EXPECT_TRUE (mAsked.isEmpty());
}

//==============================================================================
namespace
{
// A record is a 4-byte position followed by the id and its zero byte; the + 1 writes that zero,
// which separates the id from the next record.
void appendRecord (juce::MemoryOutputStream& out, int32_t position, const char* id)
{
    out.writeInt (position);
    out.write (id, std::strlen (id) + 1);
}

// Creates the folder if needed and returns the file, so that the call can stand inside the
// constructor of a list.
juce::File writeList (const juce::File& file, const juce::MemoryOutputStream& out)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}
} // namespace

TEST_F (FindFolderTest, PreferredListInsertsAtPositionsAndAppendsPastTheEnd)
{
    juce::MemoryOutputStream out;
    // The records are applied in file order. B goes into an empty list although it asks for place
    // 1, A goes in before it at 0, and C asks for 7 in a list of two and lands at the end: A, B,
    // C.
    appendRecord (out, 1, "B");
    appendRecord (out, 0, "A");
    appendRecord (out, 7, "C");
    VeltrumPreferedPresetManager list (writeList (mHome.getChildFile ("list.prefs"), out));
    ASSERT_EQ (list.getNumPreferredPresets(), 3);
    EXPECT_EQ (list.getPreferredPresetId (0), "A");
    EXPECT_EQ (list.getPreferredPresetId (1), "B");
    EXPECT_EQ (list.getPreferredPresetId (2), "C");
    // An index below 0 or past the last entry gives an empty id.
    EXPECT_EQ (list.getPreferredPresetId (-1), "");
    EXPECT_EQ (list.getPreferredPresetId (3), "");
}

TEST_F (FindFolderTest, PreferredListMissingEmptyOrCutShort)
{
    EXPECT_EQ (VeltrumPreferedPresetManager (mHome.getChildFile ("none.prefs")).getNumPreferredPresets(), 0);

    juce::MemoryOutputStream empty;
    EXPECT_EQ (VeltrumPreferedPresetManager (writeList (mHome.getChildFile ("empty.prefs"), empty)).getNumPreferredPresets(), 0);

    // An id without its zero byte is taken as far as it goes.
    juce::MemoryOutputStream cut;
    appendRecord (cut, 0, "First");
    // Written by hand instead of through appendRecord, because the id must end without its zero
    // byte.
    cut.writeInt (0);
    cut.write ("Sec", 3);
    VeltrumPreferedPresetManager list (writeList (mHome.getChildFile ("cut.prefs"), cut));
    ASSERT_EQ (list.getNumPreferredPresets(), 2);
    // Both records ask for position 0, so the later one pushes the earlier one to place 1.
    EXPECT_EQ (list.getPreferredPresetId (0), "Sec");
    EXPECT_EQ (list.getPreferredPresetId (1), "First");
}

TEST_F (FindFolderTest, PreferredListOfAKindLivesInTheLibraryRoot)
{
    const auto library = mHome.getChildFile ("Lib");
    library.createDirectory();
    ASSERT_TRUE (VeltrumFindFolder::getInstance()->setLibraryFolder (library.getFullPathName()));

    // The same file name is written to both folders with different ids, so the id that comes back
    // tells which folder was read.
    juce::MemoryOutputStream inLibrary, inSettings;
    appendRecord (inLibrary, 0, "from-library");
    appendRecord (inSettings, 0, "from-settings");
    writeList (library.getChildFile ("prefered_preset_0.prefs"), inLibrary);
    writeList (settings().getChildFile ("prefered_preset_0.prefs"), inSettings);

    VeltrumPreferedPresetManager list (0);
    EXPECT_EQ (list.getPreferredPresetId (0), "from-library");
    // The number selects the file, and neither folder has one for 1, so the list is empty.
    EXPECT_EQ (VeltrumPreferedPresetManager (1).getNumPreferredPresets(), 0);
}

//==============================================================================
TEST (PreferenceFile, NumbersAreCLocaleTextThatReadsBackExactly)
{
    EXPECT_EQ (prefs::formatNumber (0.5), "0.5");
    EXPECT_EQ (prefs::formatNumber (15.0), "15");
    EXPECT_EQ (prefs::formatNumber (-0.25), "-0.25");
    // The float is widened to double for the text, and what is read back is narrowed again.
    // Equality holds only if the text keeps enough digits.
    const float odd = 0.78947f;
    double back = 0.0;
    ASSERT_TRUE (prefs::parseNumber (prefs::formatNumber (odd), back));
    EXPECT_EQ ((float) back, odd);
}

TEST (PreferenceFile, MalformedNumbersAreRefused)
{
    // Blanks around a number and a leading plus are accepted. A decimal comma, trailing letters
    // and the words nan and inf are refused, and so is 1e400, which is beyond the largest double
    // of about 1.8e308.
    struct Case { const char* text; bool ok; double value; };
    const Case cases[] = {
        { "0.5", true, 0.5 }, { " 2 ", true, 2.0 }, { "+3", true, 3.0 }, { "1e-3", true, 0.001 },
        { "", false, 0 }, { "0,5", false, 0 }, { "1.5x", false, 0 }, { "abc", false, 0 },
        { "nan", false, 0 }, { "inf", false, 0 }, { "1e400", false, 0 },
    };
    for (const auto& c : cases)
    {
        double v = -1.0;
        EXPECT_EQ (prefs::parseNumber (c.text, v), c.ok) << c.text;
        // The value is compared on success alone; for a refused text the test asks nothing of v.
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ (v, c.value) << c.text;
        }
    }
}

TEST (PreferenceFile, ReadNumberFallsBackOutsideTheRange)
{
    // The arguments of readNumber below are the lowest and highest value allowed and then the
    // fallback. The fallback 9 lies outside 0 to 1, so it cannot be mistaken for a value that was
    // read.
    auto props = prefs::openPreferenceFile (platform::processTempFolder().getChildFile ("range.prefs"));
    props->setValue ("in", "0.25");
    props->setValue ("high", "3");
    props->setValue ("bad", "x");
    EXPECT_DOUBLE_EQ (prefs::readNumber (*props, "in", 0, 1, 9), 0.25);
    // A 3 is not pulled in to the upper end 1 but replaced by the fallback.
    EXPECT_DOUBLE_EQ (prefs::readNumber (*props, "high", 0, 1, 9), 9);
    EXPECT_DOUBLE_EQ (prefs::readNumber (*props, "bad", 0, 1, 9), 9);
    EXPECT_DOUBLE_EQ (prefs::readNumber (*props, "absent", 0, 1, 9), 9);
}

TEST (PreferenceFile, MemoryBlockTextDecodesOnlyWhenWholeAndBounded)
{
    const char id[] = "Factory-Kit-7";
    // sizeof counts the closing zero, so the block has 14 bytes: within the bound of 64, and
    // beyond the bound of 8 used further down.
    const juce::MemoryBlock original (id, sizeof (id));
    juce::MemoryBlock back;
    ASSERT_TRUE (prefs::decodeMemoryBlock (original.toBase64Encoding(), back, 64));
    EXPECT_EQ (back, original);
    // A length of 0 with nothing behind the dot is a whole, empty block and not a damaged one.
    EXPECT_TRUE (prefs::decodeMemoryBlock ("0.", back, 64));
    EXPECT_EQ (back.getSize(), 0u);

    EXPECT_FALSE (prefs::decodeMemoryBlock (original.toBase64Encoding(), back, 8)) << "beyond the bound";
    // The text is a byte count, a dot and the coded bytes, six bits to a character. One byte needs
    // two characters and three need four, so "3.A" is cut short. The last entry is 2 to the power
    // 64 plus 1, which would wrap round to 1 in 64 bits.
    for (const char* damaged : { "-1.A", "", ".", "1", "1A", "+1.AA", " 1.AA", "1x.AA", "3.A", "18446744073709551617.A" })
        EXPECT_FALSE (prefs::decodeMemoryBlock (damaged, back, 64)) << damaged;
}

TEST (PreferenceFile, AFileTheXmlReaderCannotTakeSafelyOpensEmptyAndIsKeptAside)
{
    const auto folder = platform::processTempFolder().getChildFile ("damaged-prefs");
    // Clears what an earlier run may have left, so a kept copy found below was made by this test.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    // The lengths are given by hand because the bytes include a NUL, where a string length would
    // stop. The third literal is split so that its question marks do not form a trigraph.
    const Case cases[] = {
        { "invalid UTF-8 in the declaration", juce::MemoryBlock ("<?xml version=\"1.0\" <?xm\xff\xff\xff\xff", 27) },
        { "bytes behind a NUL", juce::MemoryBlock ("<PROPERTIES/>\0\xff", 15) },
        { "an instruction inside the element", juce::MemoryBlock ("<PROPERTIES><?" "?>m", 17) },
    };
    for (const auto& c : cases)
    {
        // Each case uses the same file name, so the copy kept from the case before must be
        // replaced.
        const auto file = folder.getChildFile ("plugin.prefs");
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        auto props = prefs::openPreferenceFile (file);
        EXPECT_TRUE (props->getAllProperties().getAllKeys().isEmpty()) << c.what;
        juce::MemoryBlock kept;
        EXPECT_TRUE (folder.getChildFile ("plugin.prefs.damaged").loadFileAsData (kept)) << c.what;
        // The copy must hold the damaged bytes unchanged, and those of the present case.
        EXPECT_EQ (kept, c.bytes) << c.what;

        // The next save writes a clean file that reads back.
        prefs::writeNumber (*props, "volume", 0.5);
        juce::String error;
        ASSERT_TRUE (prefs::saveIfNeeded (*props, error)) << error;
        // Opens the file afresh, so the 0.5 comes from the disk and not from props. The fallback 9
        // would show that the saved file could not be read.
        EXPECT_DOUBLE_EQ (prefs::readNumber (*prefs::openPreferenceFile (file), "volume", 0, 1, 9), 0.5) << c.what;
    }
}
